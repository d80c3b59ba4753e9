// The 2D view's window onto the engine core's tracker cameras and groups.
#include "core/drawing/engine_camera_view_source.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/frame_group.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"

#include <algorithm>

// Presents one tracker camera to the view by forwarding each question to it at the time of the
// call. Nothing is cached and the camera is not owned, so an item is usable only while its tracker
// camera exists.
class cEngineCameraViewSource::Item : public cCameraViewItem {
 public:
  Item(cAppCore& core, TrackerCamera* camera) : mCore(core), mCamera(camera) {}
  TrackerCamera* Tracker() const { return mCamera; }

  Visorium::Camera* Device() override { return mCamera->Camera(); }
  Visorium::Frame* CurrentFrame() override { return mCamera->CurrentFrame(); }
  Surface* ImageSurface() override {
    // A surface without a current frame is not shown. The test comes before the texture call, so
    // no use is counted while there is nothing to display.
    if (!mCamera->CurrentFrame() || !mCamera->Surface()) return nullptr;
    mCamera->ImageTexture();  // counts the use, so the frame step paints new frames
    return mCamera->Surface();
  }
  bool IsSynchronized() override { return mCamera->IsSynchronized(); }
  bool IsSelected() override { return mCamera->IsSelected(); }
  int DisplayNumber() override { return mCamera->DisplayNumber(); }
  float HorizonAngle() override { return mCamera->HorizonAngle(); }
  double BlinkStart() override { return mCamera->BlinkStartTime(); }
  void StopBlink() override { mCamera->StopBlink(); }
  float VisualFrameRate() override { return mCamera->VisualFrameRate(); }
  bool ObjectPasses(Visorium::Object& object) override {
    SyncGroup* group = mCamera->Group();
    // A camera outside a group has no object filter, so each object passes.
    return !group || group->AcceptObject(object);
  }
  void FilterSizeRange(float& minimum, float& maximum) override {
    if (SyncGroup* group = mCamera->Group()) {
      minimum = static_cast<float>(group->GetSettings().minimumMarkerSize);
      maximum = static_cast<float>(group->GetSettings().maximumMarkerSize);
    } else {
      cCameraViewItem::FilterSizeRange(minimum, maximum);
    }
  }
  cGroupSyncView GroupSync() override {
    // The view keeps its default values for a camera without a group. For a grouped one, mode is 2
    // for hardware sync, 1 for software sync and 0 for other kinds; the spread and timestamp
    // belong to the group, while the offset is this camera's own.
    cGroupSyncView view;
    if (SyncGroup* group = mCamera->Group()) {
      const int kind = group->SyncKind();
      view.mode = kind == Visorium::FrameGroup::kSyncHardware ? 2 : kind == Visorium::FrameGroup::kSyncSoftware ? 1 : 0;
      view.frameSpread = group->FrameSpread();
      view.timestamp = group->Timestamp();
      view.frameOffset = mCamera->FrameTimeOffset();
    }
    return view;
  }
  bool IsAutoMasking() override { return mCamera->IsCapturingMask(); }
  Surface* BlockingMaskSurface() override {
    if (!mCamera->IsMaskEnabled() || !mCamera->MaskSurface()) return nullptr;
    mCamera->MaskTexture();  // gives back textures of surfaces the camera retired
    return mCamera->MaskSurface();
  }
  bool Intrinsics(cCameraIntrinsicsView& out) override {
    // Without a calibration record out is left as it was, so the caller must test the result
    // before reading it.
    if (!mCamera->CalibrationRecord()) return false;
    const cCameraModel& m = mCamera->CameraModel();
    out = {m.focalX, m.focalY, m.principalX, m.principalY};
    return true;
  }
  void WorldToCamera(float& x, float& y, float& z) override { mCamera->WorldToCamera(x, y, z); }
  void DistortPoint(float& x, float& y) override { mCamera->DistortPoint(x, y); }
  void UndistortPoint(float& x, float& y) override { mCamera->UndistortPoint(x, y); }
  void DrawOverlay() override { mCamera->DrawMarks(); }
  void DrawModuleViews(Visorium::Frame* frame) override {
    if (Visorium::Camera* device = mCamera->Camera()) mCore.NotifyModulesDrawCameraView(device, frame);
  }

 private:
  cAppCore& mCore;
  TrackerCamera* mCamera;
};

cEngineCameraViewSource::cEngineCameraViewSource(cAppCore& core) : mCore(core) {}
cEngineCameraViewSource::~cEngineCameraViewSource() = default;

// Items follow the engine's list: kept for cameras still listed (in the new order),
// dropped for cameras that left, made for new ones. Cameras without a device are left
// out, since every listed item must have one.
void cEngineCameraViewSource::Follow() {
  std::vector<std::unique_ptr<Item>> items;
  const int count = mCore.CameraCount();
  items.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    TrackerCamera* camera = mCore.CameraByIndex(i);
    if (!camera || !camera->Camera()) continue;
    // An item taken over leaves a null pointer behind in the old list, hence the null test in the
    // search. Items are matched by tracker camera and moved, so their addresses stay the same.
    // With A, B and C listed and B gone, A and C are reused, and B's item is destroyed when the
    // new list replaces the old.
    auto found = std::find_if(mItems.begin(), mItems.end(),
                              [camera](const std::unique_ptr<Item>& item) { return item && item->Tracker() == camera; });
    items.push_back(found != mItems.end() ? std::move(*found) : std::make_unique<Item>(mCore, camera));
  }
  mItems = std::move(items);
}

int cEngineCameraViewSource::CameraCount() {
  Follow();
  return static_cast<int>(mItems.size());
}

// Reads the list as the last CameraCount call left it, so that call has to come first; before it,
// each index gives null. The returned item stays owned by this source and lasts until a later
// CameraCount finds its camera gone.
cCameraViewItem* cEngineCameraViewSource::CameraByIndex(int index) {
  if (index < 0 || index >= static_cast<int>(mItems.size())) return nullptr;
  // A camera that left since the list was followed is never handed out.
  Item* item = mItems[static_cast<size_t>(index)].get();
  return mCore.CameraByIndex(index) == item->Tracker() ? item : nullptr;
}

// Refills the one stored settings object from the engine's display and application settings on
// each call. The reference stays valid for the life of this source, but its values change with the
// next call. Integer switches become true for each non-zero value.
const cCameraViewSettings& cEngineCameraViewSource::Settings() {
  const cDisplaySettings& d = mCore.DisplaySettings();
  const cApplicationSettings& a = mCore.ApplicationSettings();
  cCameraViewSettings& s = mSettings;
  s.objectCentroids = d.objectCentroids != 0;
  s.objectFilter = d.objectFilter != 0;
  s.objectRoundness = d.objectRoundness != 0;
  s.showDistortion = d.showDistortion != 0;
  s.showObjectIndices = d.showObjectIndices != 0;
  s.cameraInfoOverlay = d.cameraInfoOverlay != 0;
  s.objectExtents = d.objectExtents != 0;
  s.showCameraOverlay = d.showCameraOverlay != 0;
  s.paneGap = static_cast<float>(d.paneGap);
  s.lodThreshold = static_cast<float>(d.lodThreshold);
  s.cameraViewDisplayMode = d.cameraViewDisplayMode;
  s.overlayColor = d.overlayColor;
  s.cameraViewBackgroundColor = d.cameraViewBackgroundColor;
  s.missingRayThreshold = static_cast<float>(d.missingRayThreshold);
  s.overlayTransparency = static_cast<float>(d.overlayTransparency);
  s.overlayResolution = static_cast<float>(d.overlayResolution);
  s.showAsPredistortion = d.showAsPredistortion != 0;
  s.cameraReticle = d.cameraReticle != 0;
  s.verboseCameraInfo = d.verboseCameraInfo != 0;
  s.cameraHealthInfo = d.cameraHealthInfo != 0;
  s.backprojectMarkers = d.backprojectMarkers != 0;
  s.pixelInspection = d.pixelInspection != 0;
  s.objectCoordinates = d.objectCoordinates != 0;
  s.objectAspectRatio = d.objectAspectRatio != 0;
  s.objectSize = d.objectSize != 0;
  s.objectLabel = d.objectLabel != 0;
  s.trackSelectedMarkers = a.trackSelectedMarkers != 0;
  s.activeLabelling = a.activeLabelling != 0;
  return s;
}

double cEngineCameraViewSource::Now() { return Visorium::CameraManager::ExistingTimeStamp(); }

int cEngineCameraViewSource::MaxCameraImageWidth() { return mCore.MaxImageWidth(); }
int cEngineCameraViewSource::MaxCameraImageHeight() { return mCore.MaxImageHeight(); }

int cEngineCameraViewSource::MarkerCount() { return mCore.MarkerCount(); }
// An empty list gives null, and marker 0 is not asked for. Otherwise the pointer is to the first
// marker, to be used with the count.
const Marker* cEngineCameraViewSource::Markers() { return mCore.MarkerCount() > 0 ? mCore.Marker(0) : nullptr; }
int cEngineCameraViewSource::SelectedMarkerCount() { return mCore.SelectedMarkerCount(); }
const Marker* cEngineCameraViewSource::SelectedMarkers() {
  return mCore.SelectedMarkerCount() > 0 ? mCore.SelectedMarker(0) : nullptr;
}

// Fills out only when there is a group and the engine reports sync values; on false it is
// untouched, valid flag included. The timecode word is passed on still packed, so timecodePresent
// has to be tested before it is decoded.
bool cEngineCameraViewSource::SyncStatus(cSyncStatusView& out) {
  if (mCore.SyncGroupCount() == 0) return false;
  cSyncStatus status;
  mCore.GetSyncStatus(status);
  if (!status.hasSyncValues) return false;
  out.valid = true;
  out.recording = status.syncState2 != 0;
  out.externalLock = status.syncState3 != 0;
  out.timecodePresent = status.timecodeValid != 0;
  out.timecode = status.timecodeWord;
  out.subframe = status.timecodeSubframe;
  return true;
}
