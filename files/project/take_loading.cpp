#include "files/project/take_loading.h"

#include "camera/core/camera.h"
#include "camera/frames/compressed_frame.h"
#include "camera/manager/module_sync.h"
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"
#include "files/calibration/virtual_camera.h"

#include <memory>
#include <set>
#include <vector>

namespace {

TrackerCamera* FindOrCreateCamera(cAppCore& core, int serial, int revision) {
  if (TrackerCamera* camera = core.CameraBySerial(serial)) return camera;
  // A full camera list leaves the frames of this serial without a camera to replay into.
  if (core.CameraCount() >= cAppCore::kMaxCameras) return nullptr;
  Visorium::Camera* camera = CreateVirtualCamera(revision, serial);
  return camera ? core.AddVirtualCamera(camera) : nullptr;
}

void EnsureSyncDevice(cAppCore& core, int serial) {
  if (core.DeviceByID(serial) || core.DeviceCount() >= cAppCore::kMaxDevices) return;
  Visorium::Camera* device = CreateVirtualCamera(cAppCore::kEthernetSyncRevision, serial);
  if (!device) return;
  device->AddUser();  // the entry's use; the camera manager owns the camera
  auto entry = std::make_unique<DeviceEntry>(device);
  if (core.AddDevice(entry.get())) entry.release();
}

// A take names its cameras and devices in the first frame of each track. Everything it
// would add is counted against the engine's limits before anything is created, so a
// take that cannot fit fails whole and leaves the engine as it was.
void CheckTakeFits(cAppCore& core, cTimeline& take) {
  if (take.TrackCount() > cAppCore::kMaxGroups) throw "Unable to add sync group: max sync groups reached";
  std::set<int> cameras, devices, allDevices;
  std::vector<int> perTrack;
  for (int i = 0; i < core.DeviceCount(); ++i) {
    if (DeviceEntry* entry = core.DeviceByIndex(i); entry && entry->Device()) allDevices.insert(entry->Device()->Serial());
  }
  for (int i = 0; i < take.TrackCount(); ++i) {
    const cTimelineFrame* first = take.Track(i)->Frame(0);
    std::set<int> inTrack;
    for (int k = 0; first && k < first->CameraFrameCount(); ++k) {
      const Visorium::CompressedFrame* frame = first->CameraFrame(k);
      if (!frame) continue;
      const int serial = frame->Serial();
      if (frame->Revision() == cAppCore::kEthernetSyncRevision) {
        allDevices.insert(serial);
        if (!core.DeviceByID(serial)) devices.insert(serial);
      } else {
        inTrack.insert(serial);
        if (!core.CameraBySerial(serial)) cameras.insert(serial);
      }
    }
    perTrack.push_back(static_cast<int>(inTrack.size()));
  }
  if (core.CameraCount() + static_cast<int>(cameras.size()) > cAppCore::kMaxCameras ||
      core.DeviceCount() + static_cast<int>(devices.size()) > cAppCore::kMaxDevices) {
    throw "Unable to add cameras: max cameras reached";
  }
  // Every device joins every group, and a group synchronises its cameras and the devices
  // together.
  for (int count : perTrack) {
    if (count + static_cast<int>(allDevices.size()) > Visorium::cModuleSync::kMaxCameras) {
      throw "Unable to add cameras: max cameras reached";
    }
  }
}

void MoveIntoGroup(cAppCore& core, TrackerCamera* camera, int index) {
  if (camera->Group()) {
    core.MoveCameraToSyncGroup(camera, index);
  } else {
    core.SyncGroupByIndex(index)->AddCamera(camera);
  }
}

// The cameras of the track's first recorded frame group join the track's group.
void PlaceTrackCameras(cAppCore& core, cTimelineTrack& track, int index) {
  const cTimelineFrame* first = track.Frame(0);
  if (!first) return;
  for (int k = 0; k < first->CameraFrameCount(); ++k) {
    const Visorium::CompressedFrame* frame = first->CameraFrame(k);
    if (!frame) continue;
    if (frame->Revision() == cAppCore::kEthernetSyncRevision) {
      EnsureSyncDevice(core, frame->Serial());
    } else if (TrackerCamera* camera = FindOrCreateCamera(core, frame->Serial(), frame->Revision())) {
      MoveIntoGroup(core, camera, index);
    }
  }
}

void InstallTake(cAppCore& core, std::unique_ptr<cTimeline> timeline) {
  CheckTakeFits(core, *timeline);
  // Cameras stopped for playback or marked for recording would stay so under a take
  // that starts live.
  if (core.Timeline()->Mode() != cTimeline::kModeLive) core.GoLive();
  core.SetTimeline(std::move(timeline));
  cTimeline& take = *core.Timeline();
  while (core.SyncGroupCount() < take.TrackCount()) {
    auto group = std::make_unique<SyncGroup>(&core);
    if (!core.AddSyncGroup(group.get(), take.Track(core.SyncGroupCount()))) break;
    group.release();
  }
  for (int i = 0; i < take.TrackCount() && i < core.SyncGroupCount(); ++i) {
    // SetTimeline and AddSyncGroup bound group i to track i.
    cTimelineTrack* track = take.Track(i);
    track->Frame(-1);  // nothing delivered yet: the first paused frame shows
    PlaceTrackCameras(core, *track, i);
  }
  core.NotifyModulesTakeChanged();
}

}  // namespace

void LoadTimeline(cAppCore& core, const std::string& path) { InstallTake(core, cTimeline::Load(path)); }

void LoadTimelineFromStream(cAppCore& core, Core::cSerializer& stream) {
  InstallTake(core, std::make_unique<cTimeline>(stream));
}
