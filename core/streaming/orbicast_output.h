#pragma once

#include "common/src/types/marker.h"
#include "streaming/orbicast_server.h"
#include "streaming/packets.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class cTrackable;

// One Orbicast frame-of-mocap record, rebuilt in place for every processed frame: the
// record and every array it points to live as long as the builder, so a frame allocates
// nothing once the builder has seen its largest trackable list. Positions in metres;
// with the up-axis flip every z and each rigid body's qz are negated.
//
// A frame is Begin, the camera groups' 3D markers in group order, the trackables in list
// order, then Finish. Counts stay within the record's capacities: 256 other markers,
// 1000 labelled markers, 200 marker sets, 1000 rigid bodies, 7 markers per trackable.
class cOrbicastFrameBuilder {
 public:
  static constexpr int kMaxOtherMarkers = 256;
  static constexpr int kMaxTrackableMarkers = 7;

  struct Content {
    bool markers = true;          // other markers and the tracked trackables' marker sets
    bool rigidBodies = true;
    bool labelledMarkers = true;
    bool flipUpAxis = true;
  };

  cOrbicastFrameBuilder() : mFrame(std::make_unique<sFrameOfMocapData>()) {
    std::memset(mFrame.get(), 0, sizeof(sFrameOfMocapData));
  }
  cOrbicastFrameBuilder(const cOrbicastFrameBuilder&) = delete;
  cOrbicastFrameBuilder& operator=(const cOrbicastFrameBuilder&) = delete;

  void Begin(const Content& content);
  void AddGroupMarkers(const Marker* markers, int count);
  // A marker set when it is tracked in this frame; a rigid body either way (zero pose
  // and markers when untracked).
  void AddTrackable(const cTrackable& trackable);
  void Finish(int32_t frameNumber, float latency, uint32_t timecode, uint32_t subframe);

  const sFrameOfMocapData& Frame() const { return *mFrame; }

 private:
  // The arrays one trackable's entries point to.
  struct TrackableArrays {
    MarkerData setMarkers[kMaxTrackableMarkers];
    MarkerData bodyMarkers[kMaxTrackableMarkers];
    int32_t ids[kMaxTrackableMarkers];
    float sizes[kMaxTrackableMarkers];
  };

  float Z(float z) const { return mContent.flipUpAxis ? -z : z; }

  Content mContent;
  std::unique_ptr<sFrameOfMocapData> mFrame;
  MarkerData mOtherMarkers[kMaxOtherMarkers] = {};
  int mGroupMarkerTotal = 0;
  int mTrackableIndex = 0;
  std::deque<TrackableArrays> mArrays;   // grows only; entries never move
};

// What the engine answers Orbicast requests from: the trackables (name, id, marker
// count) and camera 0's effective frame rate (0 without a camera), taken on the
// frame-step thread.
struct cOrbicastRequestState {
  struct Trackable {
    char name[32] = {};
    int32_t id = 0;
    int32_t markerCount = 0;
    bool operator==(const Trackable&) const = default;
  };
  float frameRate = 0.0f;
  std::vector<Trackable> trackables;
  bool operator==(const cOrbicastRequestState&) const = default;
};

// The engine core's Orbicast output: the running server, the frame builder and packet
// the frame step reuses, and the request state the listener thread answers from.
//
// Threads: everything but Snapshot and Server runs on the frame-step thread. The
// server's listener reads the state through Snapshot, a shared copy swapped under a
// lock, so it never sees the trackables the frame step is changing; a new copy is made
// only when the state changed. The server pointer changes only while no listener runs
// (a server's listener is joined before the server goes; a new one starts after it is
// set).
class cOrbicastOutput {
 public:
  cOrbicastOutput();
  ~cOrbicastOutput();
  cOrbicastOutput(const cOrbicastOutput&) = delete;
  cOrbicastOutput& operator=(const cOrbicastOutput&) = delete;

  bool Running() const { return mServer != nullptr; }
  OrbicastServer* Server() const { return mServer.get(); }
  // Takes a created server; the old one, if any, is stopped and deleted first.
  void SetServer(std::unique_ptr<OrbicastServer> server);
  // Uninitialises and deletes the server (its listener is joined first).
  void Stop();

  // Fills the state the frame-step thread passes in place (its lists reused).
  cOrbicastRequestState& PendingState() { return mPending; }
  // Makes the pending state the one requests see, when it differs from it.
  void PublishPendingState();
  std::shared_ptr<const cOrbicastRequestState> Snapshot() const;

  cOrbicastFrameBuilder& Frame();
  sPacket& Packet() { return *mPacket; }

  // A client's request, on the server's listener thread. response holds the library's
  // server information on entry. Nonzero: send response as filled (ping: the engine's
  // name and version; "UnitsToMillimeters", "FrameRate" in any letter case: one float;
  // descriptions: the trackables' rigid bodies, then their marker sets; other texts:
  // message 100). 0 leaves the answer to the library.
  int Answer(const sPacket& request, sPacket& response) const;

 private:
  std::unique_ptr<OrbicastServer> mServer;
  std::unique_ptr<cOrbicastFrameBuilder> mFrame;   // made on the first frame
  std::unique_ptr<sPacket> mPacket;
  cOrbicastRequestState mPending;
  mutable std::mutex mSnapshotLock;   // guards mSnapshot (the pointer, not the state)
  std::shared_ptr<const cOrbicastRequestState> mSnapshot;
};
