// The engine core's Orbicast output: the server's start, stop and restart on setting
// changes, one frame-of-mocap record per processed frame, and the request callback
// (answered by cOrbicastOutput from the state the frame step publishes).
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/live_frame_count.h"
#include "core/timeline/timeline.h"
#include "streaming/orbicast_helper.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kNoNetwork = "Unable to detect local network.  Exiting";
constexpr const char* kInitializeFailed = "Error initializing server.  See log for details.  Exiting";
constexpr const char* kStreamFailed = "Failed to stream";
constexpr int kLocalAddressRoom = 10;

bool ValidPort(int port) { return port > 0 && port <= 0xFFFF; }

}  // namespace

void cAppCore::EnableOrbicastStreaming(bool on, int unused1, int unused2) {
  (void)unused1, (void)unused2;
  // A running server is replaced whole rather than initialised a second time.
  StopOrbicastServer();
  if (on) StartOrbicastServer();
}

void cAppCore::StartOrbicastServer() {
  mOrbicast.Stop();
  auto server = std::make_unique<OrbicastServer>(mMulticast ? 0 : 1);
  char text[32] = {};
  AddressToString(mMulticastAddress, text, sizeof(text));
  server->SetMulticastAddress(text);
  // Requests are answered from the state of the engine at the start until frames flow.
  TakeOrbicastRequestState();
  server->SetMessageResponseCallback(&cAppCore::HandleOrbicastRequest, &mOrbicast);
  // In place before its listener starts, which reads it.
  mOrbicast.SetServer(std::move(server));

  unsigned long local[kLocalAddressRoom] = {};
  if (OrbicastServer::GetLocalIPAddresses(local, kLocalAddressRoom) <= 0) {
    mOrbicast.Stop();
    throw kNoNetwork;
  }
  // Interface 0 serves every address of the machine (the group is then fed through the
  // first local one, loopback last), not only the first: that is "lo" on most machines.
  AddressToString(mInterfaceAddress, text, sizeof(text));
  std::printf("Starting Orbicast server [IP:%s]...\n", text);
  std::fflush(stdout);

  // Out-of-range ports would wrap to another port (or 0, the library's default).
  if (!ValidPort(mCommandPort) || !ValidPort(mDataPort) ||
      mOrbicast.Server()->Initialize(text, static_cast<unsigned short>(mCommandPort),
                                     static_cast<unsigned short>(mDataPort)) != 0) {
    mOrbicast.Stop();
    throw kInitializeFailed;
  }
}

void cAppCore::StopOrbicastServer() { mOrbicast.Stop(); }

void cAppCore::RestartOrbicastServer() {
  if (!mOrbicast.Running()) return;
  StopOrbicastServer();
  StartOrbicastServer();
}

template <class T>
void cAppCore::ChangeOrbicastSetting(T& setting, T value) {
  if (value == setting) return;
  setting = value;
  RestartOrbicastServer();
}

void cAppCore::SetOrbicastDataPort(int port) { ChangeOrbicastSetting(mDataPort, port); }

void cAppCore::SetOrbicastCommandPort(int port) { ChangeOrbicastSetting(mCommandPort, port); }

void cAppCore::SetOrbicastMulticast(bool on) { ChangeOrbicastSetting(mMulticast, on); }

void cAppCore::SetOrbicastInterface(uint32_t address) {
  const uint32_t* begin = mLocalAddresses;
  const uint32_t* end = begin + LocalAddressCount();
  ChangeOrbicastSetting(mInterfaceAddress, std::find(begin, end, address) != end ? address : 0u);
}

void cAppCore::SetMulticastAddress(uint32_t address) {
  if (address == mMulticastAddress) return;
  mMulticastAddress = address;
  if (OrbicastServer* server = mOrbicast.Server()) {
    char text[32] = {};
    AddressToString(address, text, sizeof(text));
    server->SetMulticastAddress(text);
  }
}

void cAppCore::TakeOrbicastRequestState() {
  cOrbicastRequestState& state = mOrbicast.PendingState();
  state.frameRate = 0.0f;
  if (mCameraCount > 0 && mCameras[0] != nullptr && mCameras[0]->Camera() != nullptr) {
    state.frameRate = static_cast<float>(mCameras[0]->Camera()->EffectiveFrameRate());
  }
  const int count = TrackableCount();
  state.trackables.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const cTrackable* trackable = TrackableByIndex(i);
    cOrbicastRequestState::Trackable& t = state.trackables[static_cast<size_t>(i)];
    t = {};
    if (!trackable) continue;
    const char* name = trackable->Settings().name;
    std::memcpy(t.name, name, strnlen(name, sizeof(t.name) - 1));
    t.id = trackable->Settings().id;
    t.markerCount = trackable->MarkerCount();
  }
  mOrbicast.PublishPendingState();
}

// The frame's place in track 0 of the take (-1 while it is empty; 0 without a track).
// The frame step may deliver several recorded frames in one step while the position
// already shows the playback clock, so playback numbers the frame the track delivered
// last, and recording the frame just added; live frames take the position's.
int32_t cAppCore::OrbicastFrameNumber() const {
  const cTimelineTrack* track = mTimeline ? mTimeline->Track(0) : nullptr;
  if (!track) return 0;
  switch (mTimeline->Mode()) {
    case cTimeline::kModeRecording:
      return track->FrameCount() - 1;
    case cTimeline::kModePaused:
    case cTimeline::kModeForward:
    case cTimeline::kModeBackward:
      if (track->ReadCursor() >= 0 && track->ReadCursor() < track->FrameCount()) return track->ReadCursor();
      break;
    case cTimeline::kModeLive:
      // A take's position says nothing of a live frame: live frames count on their own.
      return LiveFrameCount::Newest();
    default:
      break;
  }
  return track->FindIndex(mTimeline->Position());
}

void cAppCore::StreamOrbicastFrame() {
  OrbicastServer* server = mOrbicast.Server();
  if (!server) throw kStreamFailed;

  cOrbicastFrameBuilder& frame = mOrbicast.Frame();
  cOrbicastFrameBuilder::Content content;
  content.markers = mStreamMarkers;
  content.rigidBodies = mStreamRigidBodies;
  content.labelledMarkers = mStreamLabelledMarkers;
  content.flipUpAxis = mApplicationSettings.rightHandedSystem != 0;
  frame.Begin(content);
  for (int g = 0; g < mGroupCount; ++g) {
    SyncGroup* group = mGroups[g];
    if (group && group->MarkerCount() > 0) frame.AddGroupMarkers(group->Marker(0), group->MarkerCount());
  }
  for (int i = 0; i < TrackableCount(); ++i) {
    if (const cTrackable* trackable = TrackableByIndex(i)) frame.AddTrackable(*trackable);
  }

  const int32_t frameNumber = OrbicastFrameNumber();
  float latency = 0.0f;
  uint32_t timecode = 0, subframe = 0;
  if (SyncGroup* group = SyncGroupByIndex(0)) {
    latency = static_cast<float>(group->Timestamp());
    cSyncStatus status;
    group->SyncStatus(status);
    if (status.hasSyncValues) {
      timecode = status.timecodeWord;
      subframe = status.timecodeSubframe;
    }
  }
  frame.Finish(frameNumber, latency, timecode, subframe);

  sPacket& packet = mOrbicast.Packet();
  server->PacketizeFrameOfMocapData(&frame.Frame(), &packet);
  server->SendPacket(&packet);
  TakeOrbicastRequestState();
}

int cAppCore::HandleOrbicastRequest(sPacket* request, sPacket* response, void* user) {
  auto* output = static_cast<cOrbicastOutput*>(user);
  return request && response && output ? output->Answer(*request, *response) : 0;
}
