/*
 * Stands in for the cameras and the source that a multi-camera view reads, with answers taken from
 * public fields. FakeSource owns the FakeItems, and each of these owns its SensorCamera, grey
 * image and optional frame. A test adds items, makes a frame before adding objects to it, and
 * changes fields between draws. The overrides mostly hand those fields straight back, so a change
 * shows at the next query.
 */
#pragma once

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/input/input_base.h"
#include "render/surfaces/surface.h"
#include "render/views/camera_view_source.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Cameras, frames and a view source that the test or benchmark sets up by hand, for the
// multi-camera view's tests and benchmarks: no device, no threads.

namespace ViewsTest {


// A camera of a given sensor that never talks to a device.
class SensorCamera : public Visorium::Camera {
 public:
  SensorCamera(int width, int height, int revision = 11) {
    mPhysicalWidth = width;
    mPhysicalHeight = height;
    mRevision = revision;
    // The far corner is given as the last pixel: 640 x 480 passes 639 and 479.
    Set(0, 0, width - 1, height - 1);
  }
  void SetVideoTypeValue(int type) { mVideoType = type; }
  void SetInput(Visorium::cInputBase* input) { mInput = input; }
  void SetRevisionValue(int revision) { mRevision = revision; }
  void SetVersions(const uint8_t fpga[4], const uint8_t firmware[4]) {
    for (int i = 0; i < 4; ++i) mFPGAVersion[i] = fpga[i], mFirmwareVersion[i] = firmware[i];
  }
};

// An input of a given transport that carries nothing.
class TransportOnly : public Visorium::cInputBase {
 public:
  explicit TransportOnly(int type) : mType(type) {}
  bool NoReplies() override { return true; }
  int InputType() override { return mType; }

 private:
  int mType;
};

// One tile's camera with a frame and picture the test sets.
class FakeItem : public cCameraViewItem {
 public:
  // The image has the sensor's size, so object positions and pixels share one coordinate range.
  FakeItem(int width, int height, int revision = 11)
      : camera(width, height, revision), image(width, height, false) {}

  // Replaces any earlier frame, which is destroyed together with its objects; references to it
  // must not be used afterwards.
  Visorium::Frame& MakeFrame(int type) {
    frame = std::make_unique<Visorium::Frame>();
    frame->SetFrameType(type);
    frame->SetInvalid(false);
    return *frame;
  }
  // An object of the given area at (x, y).
  void AddObject(float x, float y, float area) {
    // Needs a frame from MakeFrame: the pointer is null until then.
    Visorium::Frame& f = *frame;
    // The old count is the new object's index: with 2 objects the count becomes 3 and index 2 is
    // filled. The count is raised before that index is used.
    const int n = f.ObjectCount();
    f.SetObjectCount(n + 1);
    f.Object(n)->Clear();
    f.Object(n)->SetOwnerFrame(&f);
    f.Object(n)->SetCentroid(x, y, area, 4);
  }
  void FillImage(uint8_t grey) {
    for (int y = 0; y < image.Height(); ++y) {
      // Rows are RowPixels apart, the power-of-two texture width, not the image width. In a
      // 640-pixel-wide image the stride is 1024, so pixel (3, 2) is at 2 * 1024 + 3 = 2051.
      for (int x = 0; x < image.Width(); ++x) image.Data()[static_cast<size_t>(y) * image.RowPixels() + x] = grey;
    }
    // Writing through Data does not mark the surface; without this call a texture already uploaded
    // would keep the old pixels.
    image.SetChanged();
  }
  // x and y must lie inside the image; they are not checked here.
  void SetGrey(int x, int y, uint8_t grey) {
    image.Data()[static_cast<size_t>(y) * image.RowPixels() + x] = grey;
    image.SetChanged();
  }

  Visorium::Camera* Device() override { return &camera; }
  Visorium::Frame* CurrentFrame() override { return frame.get(); }
  Surface* ImageSurface() override { return &image; }
  bool IsSynchronized() override { return synchronized; }
  int DisplayNumber() override { return number; }
  double BlinkStart() override { return blinkStart; }
  void StopBlink() override { blinkStart = 0; }
  // The output is written even when the answer is false, so a caller has to go by the return
  // value.
  bool Intrinsics(cCameraIntrinsicsView& out) override {
    out = intrinsics;
    return hasIntrinsics;
  }
  // The limit itself passes: with passAtLeast 10 an area of 10 is kept and 9.5 is not. rejectAll
  // overrides the area.
  bool ObjectPasses(Visorium::Object& object) override { return !rejectAll && object.Area() >= passAtLeast; }
  void FilterSizeRange(float& minimum, float& maximum) override {
    minimum = passAtLeast;
    maximum = 1000;
  }
  cGroupSyncView GroupSync() override { return groupSync; }
  Surface* BlockingMaskSurface() override { return mask.get(); }
  void DrawModuleViews(Visorium::Frame* drawn) override {
    // An empty std::function throws when called, hence the test.
    if (moduleDrawing) moduleDrawing(drawn);
  }

  SensorCamera camera;
  cMonoSurface image;
  std::unique_ptr<Visorium::Frame> frame;
  bool synchronized = true;
  int number = -1;
  double blinkStart = 0;
  bool hasIntrinsics = false;
  cCameraIntrinsicsView intrinsics;
  float passAtLeast = 0;
  bool rejectAll = false;
  cGroupSyncView groupSync;
  std::unique_ptr<cMonoSurface> mask;  // one texel per block; null: none shown
  std::function<void(Visorium::Frame*)> moduleDrawing;  // what a program module draws
};

class FakeSource : public cCameraViewSource {
 public:
  // The reference stays valid as more cameras are added, because the vector moves the owning
  // pointers and not the items.
  FakeItem& Add(int width, int height, int revision = 11) {
    items.push_back(std::make_unique<FakeItem>(width, height, revision));
    return *items.back();
  }
  int CameraCount() override { return static_cast<int>(items.size()); }
  cCameraViewItem* CameraByIndex(int index) override {
    return index >= 0 && index < CameraCount() ? items[static_cast<size_t>(index)].get() : nullptr;
  }
  const cCameraViewSettings& Settings() override { return settings; }
  double Now() override { return now; }
  int MaxCameraImageWidth() override {
    // A lower bound that also answers for no cameras: a 320-pixel sensor alone gives 355, a
    // 640-pixel one gives 640. The height works likewise from 288.
    int w = 355;
    for (auto& i : items) w = std::max(w, i->camera.PhysicalWidth());
    return w;
  }
  int MaxCameraImageHeight() override {
    int h = 288;
    for (auto& i : items) h = std::max(h, i->camera.PhysicalHeight());
    return h;
  }
  int MarkerCount() override { return static_cast<int>(markers.size()); }
  // Valid until the vector is changed; with no markers the pointer may be null, so the count
  // decides.
  const Marker* Markers() override { return markers.data(); }
  int SelectedMarkerCount() override { return static_cast<int>(selected.size()); }
  const Marker* SelectedMarkers() override { return selected.data(); }
  bool SyncStatus(cSyncStatusView& out) override {
    out = sync;
    return hasSync;
  }

  std::vector<std::unique_ptr<FakeItem>> items;
  cCameraViewSettings settings;
  // The clock stands still until a test sets it, which keeps time-dependent drawing repeatable.
  double now = 100;
  std::vector<Marker> markers;
  std::vector<Marker> selected;
  bool hasSync = false;
  cSyncStatusView sync;
};

}  // namespace ViewsTest
