/*
 * Answers the requests of streaming clients and owns the server and the frame builder. State
 * reaches the answers through snapshots: PublishPendingState replaces the current one with an
 * immutable copy of mPending when the two differ, and Answer reads whichever snapshot is current.
 * The lock guards only the snapshot pointer, so a reader holding an older snapshot keeps it alive
 * and unchanged while a new one is published.
 */
#include "core/streaming/orbicast_output.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr char kServerName[] = "Lumetra";
constexpr uint8_t kApplicationVersion[2] = {2, 53};
constexpr float kUnitsToMillimeters = 1000.0f;

// Equal without regard to letter case.
bool SameText(std::string_view text, const char* word) {
  // The length is compared first because strncasecmp looks only at text.size() letters: without it
  // "FrameRat" would match "FrameRate".
  return text.size() == std::strlen(word) && strncasecmp(text.data(), word, text.size()) == 0;
}

void AnswerFloat(sPacket& response, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // Sends the lowest byte first whatever the host's order: 1000.0f is 0x447A0000 and goes out as
  // 00 00 7A 44.
  for (int i = 0; i < 4; ++i) response.payload[i] = static_cast<uint8_t>(bits >> (8 * i));
  response.messageId = kMessageResponse;
  response.byteCount = 4;
}

void AnswerUnrecognised(sPacket& response) {
  response.messageId = kMessageUnrecognizedRequest;
  response.byteCount = 0;
}

// Rigid-body then marker-set descriptions of every trackable, packetised by the server
// into response (which cuts the list at a whole entry when the packet is full).
void AnswerDescriptions(const cOrbicastRequestState& state, OrbicastServer& server, sPacket& response) {
  // Each trackable needs two descriptions, so only half the limit can be served; trackables beyond
  // it are left out.
  const size_t count = std::min(state.trackables.size(), static_cast<size_t>(kMaxDescriptions / 2));
  auto markersOf = [](const cOrbicastRequestState::Trackable& t) {
    return std::clamp(t.markerCount, 0, cOrbicastFrameBuilder::kMaxTrackableMarkers);
  };
  size_t markerNames = 0;
  // Names are counted ahead so that the vectors get their final size at once. Pointers into them
  // are handed out below, and resizing would break those.
  for (size_t i = 0; i < count; ++i) markerNames += static_cast<size_t>(markersOf(state.trackables[i]));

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
    set.markerCount = markersOf(t);
    // next runs on across trackables: with 3 and 4 markers, the second set's names begin at index
    // 3.
    set.markerNames = namePointers.data() + next;
    for (int m = 0; m < set.markerCount; ++m, ++next) {
      names[next].fill(0);
      // Numbering restarts at 0 for each trackable.
      std::snprintf(names[next].data(), kMaxNameLength, "Marker %d", m);
      namePointers[next] = names[next].data();
    }
    // Sets follow all the bodies: with 3 trackables, entries 0 to 2 are bodies and 3 to 5 are
    // sets.
    descriptions->descriptions[count + i].type = kDescriptionMarkerSet;
    descriptions->descriptions[count + i].markerSet = &set;
  }
  // The descriptions point into local vectors, so nothing may hold on to them after this call.
  server.PacketizeDataDescriptions(descriptions.get(), &response);
}

}  // namespace

// The snapshot starts as an empty state rather than null, so requests can be answered before
// anything is published.
cOrbicastOutput::cOrbicastOutput()
    : mPacket(std::make_unique<sPacket>()), mSnapshot(std::make_shared<const cOrbicastRequestState>()) {}

cOrbicastOutput::~cOrbicastOutput() { Stop(); }

void cOrbicastOutput::SetServer(std::unique_ptr<OrbicastServer> server) {
  // The old server is shut down before the new one takes its place. Passing null just leaves the
  // output without a server.
  Stop();
  mServer = std::move(server);
}

void cOrbicastOutput::Stop() {
  if (!mServer) return;
  mServer->Uninitialize();
  mServer.reset();
}

void cOrbicastOutput::PublishPendingState() {
  // Only this thread replaces the snapshot, so it may read it without the lock.
  if (*mSnapshot == mPending) return;
  // Copied before the lock is taken, so readers wait only for the pointer swap and not for the
  // copy.
  auto fresh = std::make_shared<const cOrbicastRequestState>(mPending);
  std::lock_guard<std::mutex> guard(mSnapshotLock);
  mSnapshot = std::move(fresh);
}

std::shared_ptr<const cOrbicastRequestState> cOrbicastOutput::Snapshot() const {
  // Copying the shared pointer needs the lock too, since PublishPendingState may be assigning it
  // at that moment.
  std::lock_guard<std::mutex> guard(mSnapshotLock);
  return mSnapshot;
}

cOrbicastFrameBuilder& cOrbicastOutput::Frame() {
  if (!mFrame) mFrame = std::make_unique<cOrbicastFrameBuilder>();
  return *mFrame;
}

// Returns 1 when the request was handled and 0 for an unknown message or for descriptions without
// a server. An unknown text still returns 1, with the unrecognised reply filled in.
int cOrbicastOutput::Answer(const sPacket& request, sPacket& response) const {
  switch (request.messageId) {
    case kMessagePing:
      // The library's server information under the engine's own name and version.
      std::memset(response.payload, 0, kMaxNameLength);
      std::memcpy(response.payload, kServerName, sizeof(kServerName));
      // The version bytes sit right behind the fixed-length, zero-padded name field.
      response.payload[kMaxNameLength] = kApplicationVersion[0];
      response.payload[kMaxNameLength + 1] = kApplicationVersion[1];
      response.messageId = kMessageServerInfo;
      response.byteCount = kServerInfoBytes;
      return 1;
    case kMessageRequest: {
      // The text need not be terminated: it ends at the byte count.
      const char* payload = reinterpret_cast<const char*>(request.payload);
      // Stops at the first zero byte, the byte count or the payload's size, whichever comes first:
      // "FrameRate" sent with its terminator has byte count 10 and gives 9 letters.
      const std::string_view text(payload, strnlen(payload, std::min<size_t>(request.byteCount, kMaxPacketPayload)));
      if (SameText(text, "UnitsToMillimeters")) {
        AnswerFloat(response, kUnitsToMillimeters);
      } else if (SameText(text, "FrameRate")) {
        // Without a camera there is no rate to give: 0.
        AnswerFloat(response, Snapshot()->frameRate);
      } else {
        AnswerUnrecognised(response);
      }
      return 1;
    }
    case kMessageRequestDescriptions:
      if (!mServer) return 0;
      // The temporary returned by Snapshot lives until the call ends, which keeps the referenced
      // state alive throughout.
      AnswerDescriptions(*Snapshot(), *mServer, response);
      return 1;
    default:
      AnswerUnrecognised(response);
      return 0;
  }
}
