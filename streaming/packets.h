#pragma once

#include <atomic>
#include <cstdint>

// Orbicast datagrams and the records the engine fills for them.
//
// A datagram is a 4-byte header (u16 message id, u16 payload byte count) and exactly
// byte-count payload bytes; every number is little-endian, texts end with a zero
// byte and take exactly their length plus the terminator. The records below are the
// engine's; the writers only read them.

enum OrbicastMessage : uint16_t {
  kMessagePing = 0,
  kMessageServerInfo = 1,
  kMessageRequest = 2,
  kMessageResponse = 3,
  kMessageRequestDescriptions = 4,
  kMessageDataDescriptions = 5,
  kMessageFrameOfMocapData = 7,
  kMessageString = 8,
  kMessageUnrecognizedRequest = 100,
};

constexpr int kMaxPacketPayload = 20000;
constexpr int kPacketHeaderBytes = 4;
constexpr int kMaxDatagramBytes = kPacketHeaderBytes + kMaxPacketPayload;
constexpr int kMaxNameLength = 256;          // name fields, terminator included
constexpr int kServerInfoBytes = 264;
constexpr int kMaxMarkerSets = 200;
constexpr int kMaxRigidBodies = 1000;
constexpr int kMaxSkeletons = 100;
constexpr int kMaxLabeledMarkers = 1000;
constexpr int kMaxDescriptions = 200;
constexpr int kMaxSkeletonRigidBodies = 200;
constexpr char kLibraryName[] = "OrbicastLib";

struct sPacket {
  uint16_t messageId = 0;
  uint16_t byteCount = 0;   // payload bytes in use, at most kMaxPacketPayload
  uint8_t payload[kMaxPacketPayload];
};

using MarkerData = float[3];   // x, y, z

struct sMarkerSetFrame {
  char name[kMaxNameLength];
  int32_t markerCount;
  MarkerData* markers;
};

struct sRigidBodyFrame {
  int32_t id;
  float x, y, z;
  float qx, qy, qz, qw;
  int32_t markerCount;
  MarkerData* markers;
  int32_t* markerIds;     // may be null
  float* markerSizes;     // may be null
  float meanError;
};

struct sSkeletonFrame {
  int32_t id;
  int32_t rigidBodyCount;
  sRigidBodyFrame* rigidBodies;
};

struct sLabeledMarker {
  int32_t id;
  float x, y, z;
  float size;
};

struct sFrameOfMocapData {
  int32_t frameNumber;
  int32_t markerSetCount;
  sMarkerSetFrame markerSets[kMaxMarkerSets];
  int32_t otherMarkerCount;
  MarkerData* otherMarkers;
  int32_t rigidBodyCount;
  sRigidBodyFrame rigidBodies[kMaxRigidBodies];
  int32_t skeletonCount;
  sSkeletonFrame skeletons[kMaxSkeletons];
  int32_t labeledMarkerCount;
  sLabeledMarker labeledMarkers[kMaxLabeledMarkers];
  float latency;
  uint32_t timecode;          // hours in the top byte, then minutes, seconds, frames
  uint32_t timecodeSubframe;
};

enum DescriptionType : int32_t { kDescriptionMarkerSet = 0, kDescriptionRigidBody = 1, kDescriptionSkeleton = 2 };

struct sMarkerSetDef {
  char name[kMaxNameLength];
  int32_t markerCount;
  char** markerNames;
};

struct sRigidBodyDef {
  char name[kMaxNameLength];
  int32_t id;
  int32_t parentId;
  float offsetX, offsetY, offsetZ;
};

struct sSkeletonDef {
  char name[kMaxNameLength];
  int32_t id;
  int32_t rigidBodyCount;
  sRigidBodyDef rigidBodies[kMaxSkeletonRigidBodies];
};

struct sDescriptionEntry {
  int32_t type;
  union {
    sMarkerSetDef* markerSet;
    sRigidBodyDef* rigidBody;
    sSkeletonDef* skeleton;
  };
};

struct sDataDescriptions {
  int32_t descriptionCount;
  sDescriptionEntry descriptions[kMaxDescriptions];
};

// The protocol version a client reported in its last identifying ping (major first).
// Major 0 selects the newest layout.
struct ClientVersion {
  int major = 0, minor = 0, build = 0, revision = 0;

  bool RigidBodyExtras() const { return major == 0 || major >= 2; }
  bool Skeletons() const { return major == 0 || major >= 3 || (major == 2 && minor >= 1); }
  bool LabeledMarkers() const { return major == 0 || major >= 3 || (major == 2 && minor >= 3); }
  bool RigidBodyNames() const { return major == 0 || major >= 2; }
};

// The stored client version, written by a listener thread and read once per packet by
// the engine's thread: one word, so a packet never sees half of an update.
class cClientVersionStore {
 public:
  ClientVersion Load() const;
  void Store(const ClientVersion& version);

 private:
  std::atomic<uint32_t> mPacked{0};
};

// Message 7 from a frame, in the client's layout. Counts beyond the records'
// capacities, negative counts and null arrays count as empty; a frame that would not
// fit in the payload is cut at a whole item (marker set, marker, rigid body, skeleton,
// labelled marker), its counts saying what was written, and every later item left
// out. Returns the number of items left out (0 when the frame fit).
int PacketizeFrame(const sFrameOfMocapData& frame, sPacket& packet, const ClientVersion& version);
// Message 5 from descriptions, cut at a whole entry the same way.
int PacketizeDescriptions(const sDataDescriptions& descriptions, sPacket& packet, const ClientVersion& version);
// Message 1: name "OrbicastLib" (rest of the name field zero), versions 2, 3, 0, 0.
void MakeServerInfo(sPacket& packet);

// A received datagram into a packet: false (packet untouched) when it is shorter than
// the header, longer than a datagram, or its byte count exceeds the bytes received.
// Bytes beyond the byte count are ignored.
bool ParseDatagram(const uint8_t* data, int length, sPacket& packet);
// True and the version when the payload holds a client identification: "OrbicastLib"
// and its terminator at byte 0 and the version at bytes 256 to 259 within the byte
// count.
bool ReadClientIdentification(const sPacket& packet, ClientVersion& version);
// The header and payload as they go on the wire; the length, or 0 when the byte count
// exceeds the payload.
int DatagramBytes(const sPacket& packet, uint8_t* out, int capacity);
