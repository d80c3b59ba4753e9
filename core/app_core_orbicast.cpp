// The engine core's Orbicast output: the server's start, stop and restart on setting
// changes, one frame-of-mocap record per processed frame, and the answers to clients'
// requests (on the server's listener thread, from the state the frame step publishes).
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"
#include "streaming/orbicast_helper.h"
#include "tracking/trackables/trackable_list.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kNoNetwork = "Unable to detect local network.  Exiting";
constexpr const char* kInitializeFailed = "Error initializing server.  See log for details.  Exiting";
constexpr const char* kStreamFailed = "Failed to stream";
constexpr char kServerName[] = "Lumetra";
constexpr uint8_t kApplicationVersion[2] = {2, 53};
constexpr float kUnitsToMillimeters = 1000.0f;
constexpr int kLocalAddressRoom = 10;

bool ValidPort(int port) { return port > 0 && port <= 0xFFFF; }

// Equal without regard to letter case.
bool SameText(std::string_view text, const char* word) {
  return text.size() == std::strlen(word) && strncasecmp(text.data(), word, text.size()) == 0;
}

void PutFloat(uint8_t* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void AnswerFloat(sPacket& response, float value) {
  response.messageId = kMessageResponse;
  response.byteCount = 4;
  PutFloat(response.payload, value);
}

void AnswerUnrecognised(sPacket& response) {
  response.messageId = kMessageUnrecognizedRequest;
  response.byteCount = 0;
}

// Rigid-body then marker-set descriptions of every trackable, packetised by the server
// into response. The server clamps the list to what the packet holds.
void AnswerDescriptions(const cOrbicastRequestState& state, OrbicastServer& server, sPacket& response) {
  const size_t count = std::min(state.trackables.size(), static_cast<size_t>(kMaxDescriptions / 2));
  size_t markerNames = 0;
  for (size_t i = 0; i < count; ++i) markerNames += static_cast<size_t>(std::max(0, state.trackables[i].markerCount));

  auto descriptions = std::make_unique<sDataDescriptions>();
  std::vector<sRigidBodyDef> bodies(count);
  std::vector<sMarkerSetDef> sets(count);
  std::vector<std::array<char, kMaxNameLength>> names(markerNames);
  std::vector<char*> namePointers(markerNames);
  descriptions->descriptionCount = static_cast<int32_t>(2 * count);
  size_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    const cOrbicastRequestState::Trackable& t = state.trackables[i];
    sRigidBodyDef& body = bodies[i];
    std::memset(&body, 0, sizeof(body));
    std::memcpy(body.name, t.name, sizeof(t.name));
    body.id = t.id;
    body.parentId = -1;
    descriptions->descriptions[i].type = kDescriptionRigidBody;
    descriptions->descriptions[i].rigidBody = &body;

    sMarkerSetDef& set = sets[i];
    std::memset(&set, 0, sizeof(set));
    std::memcpy(set.name, t.name, sizeof(t.name));
    set.markerCount = std::max(0, t.markerCount);
    set.markerNames = namePointers.data() + next;
    for (int m = 0; m < set.markerCount; ++m, ++next) {
      names[next].fill(0);
      std::snprintf(names[next].data(), kMaxNameLength, "Marker %d", m);
      namePointers[next] = names[next].data();
    }
    descriptions->descriptions[count + i].type = kDescriptionMarkerSet;
    descriptions->descriptions[count + i].markerSet = &set;
  }
  server.PacketizeDataDescriptions(descriptions.get(), &response);
}

}  // namespace

void cAppCore::EnableOrbicastStreaming(bool on, int unused1, int unused2) {
  (void)unused1, (void)unused2;
  // A running server is replaced whole rather than initialised a second time.
  StopOrbicastServer();
  mOrbicastOn = on;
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
    mOrbicastOn = false;
    throw kNoNetwork;
  }
  const uint32_t address = mInterfaceAddress != 0 ? mInterfaceAddress : static_cast<uint32_t>(local[0]);
  AddressToString(address, text, sizeof(text));
  std::printf("Starting Orbicast server [IP:%s]...\n", text);
  std::fflush(stdout);

  // Out-of-range ports would wrap to another port (or 0, the library's default).
  if (!ValidPort(mCommandPort) || !ValidPort(mDataPort) ||
      mOrbicast.Server()->Initialize(text, static_cast<unsigned short>(mCommandPort),
                                     static_cast<unsigned short>(mDataPort)) != 0) {
    mOrbicast.Stop();
    mOrbicastOn = false;
    throw kInitializeFailed;
  }
}

void cAppCore::StopOrbicastServer() { mOrbicast.Stop(); }

void cAppCore::RestartOrbicastServer() {
  if (!mOrbicast.Running()) return;
  StopOrbicastServer();
  StartOrbicastServer();
}

void cAppCore::SetOrbicastDataPort(int port) {
  if (port == mDataPort) return;
  mDataPort = port;
  RestartOrbicastServer();
}

void cAppCore::SetOrbicastCommandPort(int port) {
  if (port == mCommandPort) return;
  mCommandPort = port;
  RestartOrbicastServer();
}

void cAppCore::SetOrbicastMulticast(bool on) {
  if (on == mMulticast) return;
  mMulticast = on;
  RestartOrbicastServer();
}

void cAppCore::SetOrbicastInterface(uint32_t address) {
  const uint32_t* begin = mLocalAddresses;
  const uint32_t* end = begin + LocalAddressCount();
  const uint32_t chosen = std::find(begin, end, address) != end ? address : 0;
  if (chosen == mInterfaceAddress) return;
  mInterfaceAddress = chosen;
  RestartOrbicastServer();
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
  state.hasCamera = false;
  state.frameRate = 0.0f;
  if (mCameraCount > 0 && mCameras[0] != nullptr && mCameras[0]->Camera() != nullptr) {
    state.hasCamera = true;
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

  int32_t frameNumber = 0;
  if (mTimeline && mTimeline->TrackCount() > 0) frameNumber = mTimeline->Track(0)->FindIndex(mTimeline->Position());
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
  if (!request || !response || !output) return 0;
  switch (request->messageId) {
    case kMessagePing:
      // The library's server information under the engine's own name and version.
      std::memset(response->payload, 0, kMaxNameLength);
      std::memcpy(response->payload, kServerName, sizeof(kServerName));
      response->payload[kMaxNameLength] = kApplicationVersion[0];
      response->payload[kMaxNameLength + 1] = kApplicationVersion[1];
      response->messageId = kMessageServerInfo;
      response->byteCount = kServerInfoBytes;
      return 1;
    case kMessageRequest: {
      // The text need not be terminated: it ends at the byte count.
      const char* payload = reinterpret_cast<const char*>(request->payload);
      const std::string_view text(payload, strnlen(payload, std::min<size_t>(request->byteCount, kMaxPacketPayload)));
      if (SameText(text, "UnitsToMillimeters")) {
        AnswerFloat(*response, kUnitsToMillimeters);
      } else if (SameText(text, "FrameRate")) {
        // Without a camera there is no rate to give: 0.
        AnswerFloat(*response, output->Snapshot()->frameRate);
      } else {
        AnswerUnrecognised(*response);
      }
      return 1;
    }
    case kMessageRequestDescriptions: {
      OrbicastServer* server = output->Server();
      if (!server) return 0;
      AnswerDescriptions(*output->Snapshot(), *server, *response);
      return 1;
    }
    default:
      AnswerUnrecognised(*response);
      return 0;
  }
}
