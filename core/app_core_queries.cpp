// Counts, look-ups, addresses, colours and small settings of the engine core.
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"
#include "platform/net_adapters.h"
#include "tracking/trackables/trackable_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Process-wide, as the camera configuration checks set and clear it.
std::atomic<bool> gCameraSettingsValid{false};

constexpr const char* kVRPNVersionText = "vrpn: ver. 07.20";

}  // namespace

TrackerCamera* cAppCore::CameraByIndex(int index) const {
  return index >= 0 && index < mCameraCount ? mCameras[index] : nullptr;
}

// An entry that has no camera behind it is passed over rather than ending the search.
TrackerCamera* cAppCore::CameraBySerial(int serial) const {
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera() && mCameras[i]->Camera()->Serial() == serial) return mCameras[i];
  }
  return nullptr;
}

TrackerCamera* cAppCore::TrackerCameraOf(Visorium::Camera* camera) const {
  // Without this check a null argument would match the first entry whose own camera is null.
  if (!camera) return nullptr;
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera() == camera) return mCameras[i];
  }
  return nullptr;
}

SyncGroup* cAppCore::SyncGroupByIndex(int index) const {
  return index >= 0 && index < mGroupCount ? mGroups[index] : nullptr;
}

int cAppCore::SyncGroupIndex(const SyncGroup* group) const {
  for (int i = 0; i < mGroupCount; ++i) {
    if (mGroups[i] == group) return i;
  }
  return -1;
}

void cAppCore::SelectSyncGroup(int index) {
  // Choosing the current group again is no change, so it raises no notification.
  if (index < 0 || index >= mGroupCount || index == mCurrentGroup) return;
  mCurrentGroup = index;
  NotifySyncGroupSettingsChanged();
}

DeviceEntry* cAppCore::DeviceByIndex(int index) const {
  return index >= 0 && index < mDeviceCount ? mDevices[index] : nullptr;
}

::Marker* cAppCore::Marker(int index) {
  return index >= 0 && index < mFrameMarkerCount ? &mFrameMarkers[index] : nullptr;
}

::Marker* cAppCore::SelectedMarker(int index) {
  return index >= 0 && index < mSelectedCount ? &mSelected[index] : nullptr;
}

// Compares labels, because the selection is an array of its own: a frame marker's index says
// nothing about its place there.
bool cAppCore::FindSelectedMarker(int markerIndex) const {
  if (markerIndex < 0 || markerIndex >= mFrameMarkerCount) return false;
  for (int i = 0; i < mSelectedCount; ++i) {
    if (mSelected[i].label == mFrameMarkers[markerIndex].label) return true;
  }
  return false;
}

// The count is capped at kMaxPickHits so that a larger one cannot index past the stored names; -1
// means no such hit.
int cAppCore::PickHit(int index) const {
  return index >= 0 && index < std::min(mPickHitCount, kMaxPickHits) ? mPickNames[index] : -1;
}

bool cAppCore::CameraSettingsValid() const { return gCameraSettingsValid.load(); }

void cAppCore::SetCameraSettingsValid(bool valid) { gCameraSettingsValid = valid; }

// 355 is a floor: a largest sensor width of 0 gives 355, one of 640 gives 640. The height below
// works the same way with 288.
int cAppCore::MaxImageWidth() const { return std::max(mLargestSensorWidth, 355); }

int cAppCore::MaxImageHeight() const { return std::max(mLargestSensorHeight, 288); }

// Needs the device check done, no camera still initialising, and more than kStartupSeconds since
// construction. A disconnected camera does not hold startup back, nor does an entry without a
// camera.
bool cAppCore::StartupComplete() const {
  if (!mDeviceCheckDone) return false;
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* c = mCameras[i]->Camera();
    if (c && !c->IsInitialized() && !c->IsDisconnected()) return false;
  }
  return mConstructionTimer.Elapsed() > kStartupSeconds;
}

int cAppCore::FileOutputCount() const {
  int count = 0;
  for (int i = 0; i < mCameraCount; ++i) count += mCameras[i]->IsRecordingToFile() ? 1 : 0;
  return count;
}

// Answers 0 until the list exists, so loops over the trackables need no null check of their own.
int cAppCore::TrackableCount() const { return mTrackables ? mTrackables->Count() : 0; }

cTrackable* cAppCore::TrackableByIndex(int index) const {
  return mTrackables && index >= 0 && index < mTrackables->Count() ? mTrackables->GetTrackable(index) : nullptr;
}

// Copies the markers, dropping those beyond kMaxFrameMarkers. A negative count acts as 0, and only
// then or at 0 may the pointer be null.
void cAppCore::SetFrameMarkers(const ::Marker* markers, int count) {
  mFrameMarkerCount = std::clamp(count, 0, kMaxFrameMarkers);
  if (mFrameMarkerCount > 0) std::memcpy(mFrameMarkers, markers, sizeof(::Marker) * static_cast<size_t>(mFrameMarkerCount));
}

// --- addresses ---

void cAppCore::RefreshLocalAddresses() {
  // Set before the adapters are listed, so a failed listing is not retried by each query; calling
  // this method again reads them afresh.
  mLocalAddressesRead = true;
  mLocalAddressCount = 0;
  std::vector<Platform::NetAdapter> adapters;
  if (Platform::ListAdapters(adapters)) {
    for (const Platform::NetAdapter& adapter : adapters) {
      // Stops at nine to keep a place for the loopback address added after the loop, which makes
      // ten at most.
      if (mLocalAddressCount >= 9) break;
      uint32_t address = 0;
      // Loopback is left out here because it is added last; text that does not parse as IPv4 is
      // skipped.
      if (adapter.address == "127.0.0.1" || !AddressFromString(adapter.address.c_str(), &address)) continue;
      mLocalAddresses[mLocalAddressCount++] = address;
    }
  }
  // Added even when the listing fails, so the list has at least one entry and loopback is its
  // last.
  AddressFromString("127.0.0.1", &mLocalAddresses[mLocalAddressCount++]);
}

int cAppCore::LocalAddressCount() {
  if (!mLocalAddressesRead) RefreshLocalAddresses();
  return mLocalAddressCount;
}

// Reads the adapters on first use. An index out of range gives 0, the same value
// SetOrbicastInterface falls back to.
uint32_t cAppCore::LocalAddress(int index) {
  if (!mLocalAddressesRead) RefreshLocalAddresses();
  return index >= 0 && index < mLocalAddressCount ? mLocalAddresses[index] : 0;
}

// Accepts only dotted IPv4 text, not host names, and leaves the output untouched on failure.
bool cAppCore::AddressFromString(const char* text, uint32_t* out) {
  in_addr address{};
  if (!text || !out || inet_pton(AF_INET, text, &address) != 1) return false;
  *out = address.s_addr;  // first octet in the lowest byte, as the wire has it
  return true;
}

// Prints the lowest byte first, so 0x0100007F becomes 127.0.0.1. Text too long for the buffer is
// cut but still terminated.
void cAppCore::AddressToString(uint32_t address, char* text, int size) {
  if (!text || size <= 0) return;
  std::snprintf(text, static_cast<size_t>(size), "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                (address >> 16) & 0xFF, (address >> 24) & 0xFF);
}

// The next streamed frame picks these up, so unlike a port change they need no server restart.
void cAppCore::SetOrbicastContent(bool labelledMarkers, bool rigidBodies) {
  mStreamLabelledMarkers = labelledMarkers;
  mStreamRigidBodies = rigidBodies;
}

// Returns the text from its first digit on, here "07.20", or the whole text if it holds no digit.
std::string cAppCore::VRPNVersion() {
  const char* text = kVRPNVersionText;
  for (const char* p = text; *p; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p))) return p;
  }
  return text;
}

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128/255 (about 0.5) and blue 1. Bits
// above the lowest 24 are ignored.
void cAppCore::UnpackColorFloat(int color, float* r, float* g, float* b) {
  *r = static_cast<float>(color & 0xFF) / 255.0f;
  *g = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  *b = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
}

int cAppCore::UnpackColor(int color, int* r, int* g, int* b) {
  *r = color & 0xFF;
  *g = (color >> 8) & 0xFF;
  *b = (color >> 16) & 0xFF;
  // The result repeats the blue component; it is not a status.
  return *b;
}

// Notifies even when the value stays the same, so a listener must not set it again from
// DisplaySettingChanged without a check.
void cAppCore::SetCameraReticle(bool on) {
  mDisplaySettings.cameraReticle = on ? 1 : 0;
  Notify([](cAppCoreListener& l) { l.DisplaySettingChanged(); });
}

bool cAppCore::IsTimelineRecording() const { return mTimeline && mTimeline->Mode() == cTimeline::kModeRecording; }

bool cAppCore::IsTimelinePaused() const { return mTimeline && mTimeline->Mode() == cTimeline::kModePaused; }

// A range test on the mode's number, so the order of the timeline's modes matters: one added
// between these two would count as playback. A paused timeline counts too, so this and
// IsTimelinePaused can both be true.
bool cAppCore::IsTimelineInPlayback() const {
  return mTimeline && mTimeline->Mode() >= cTimeline::kModePaused && mTimeline->Mode() <= cTimeline::kModeBackward;
}
