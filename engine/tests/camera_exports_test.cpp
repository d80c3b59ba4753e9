// The camera and listener exports over an engine core with test cameras: capability
// tests, geometry, the current frame, the caller's raster and the marker hand-over.
#include "QVLumetrax64.h"

#include "camera/core/camera_command.h"
#include "camera/frames/frame.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "engine/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using CoreTesting::TestCamera;

// A camera whose capabilities the test sets; it counts the commands it is sent.
class CapabilityCamera : public TestCamera {
 public:
  explicit CapabilityCamera(int serial) : TestCamera(serial) {}
  void QueueCommand(Visorium::cCameraCommand* command) override {
    ++queued;
    command->Release();
  }
  bool HasAEC() override { return aec; }
  bool HasAGC() override { return agc; }
  bool HasIRFilterSwitch() override { return filter; }
  bool HasMJPEGQuality() override { return mjpeg; }
  bool HasHighPowerMode() override { return highPower; }
  bool HighPowerAvailable() override { return highPowerAvailable; }
  void SetHighPowerMode(bool) override { ++queued; }

  void RemoveCapabilities() { aec = agc = filter = mjpeg = highPower = highPowerAvailable = false; }

  std::atomic<int> queued{0};
  bool aec = false, agc = false, filter = false, mjpeg = false, highPower = false, highPowerAvailable = false;
};

// The engine with test cameras whose capabilities the tests set.
class EngineWithCameras : public EngineTest {
 protected:
  void TearDown() override {
    EngineTest::TearDown();
    for (CapabilityCamera* camera : cameras) delete camera;
  }
  CapabilityCamera* AddCamera() {
    cameras.push_back(new CapabilityCamera(100 + static_cast<int>(cameras.size())));
    cameras.back()->AddUser();
    EXPECT_TRUE(core->AddCamera(new TrackerCamera(cameras.back())));
    return cameras.back();
  }
  TrackerCamera* Tracker(int index) { return core->CameraByIndex(index); }

  std::vector<CapabilityCamera*> cameras;
};

TEST_F(EngineWithCameras, SettersAskTheCameraFirstAndSendNothingWithoutTheFeature) {
  struct Case {
    const char* name;
    std::function<void(CapabilityCamera&)> grant;
    std::function<bool()> call;
  };
  const Case cases[] = {
      {"AEC", [](CapabilityCamera& c) { c.aec = true; }, [] { return LM_SetCameraAEC(0, true); }},
      {"AGC", [](CapabilityCamera& c) { c.agc = true; }, [] { return LM_SetCameraAGC(0, true); }},
      {"filter switch", [](CapabilityCamera& c) { c.filter = true; },
       [] { return LM_SetCameraFilterSwitch(0, false); }},
      {"MJPEG quality", [](CapabilityCamera& c) { c.mjpeg = true; },
       [] { return LM_SetCameraMJPEGHighQuality(0, 77); }},
      {"high power needs both answers",
       [](CapabilityCamera& c) {
         c.highPower = true;
         c.highPowerAvailable = true;
       },
       [] { return LM_SetCameraHighPower(0, true); }},
  };
  CapabilityCamera* camera = AddCamera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera->RemoveCapabilities();
    const int before = camera->queued;
    EXPECT_FALSE(c.call());
    EXPECT_EQ(camera->queued, before);
    c.grant(*camera);
    EXPECT_TRUE(c.call());
    EXPECT_GT(camera->queued, before);
  }
  // One of the two high-power answers is not enough.
  camera->highPowerAvailable = false;
  EXPECT_FALSE(LM_SetCameraHighPower(0, true));
}

// A camera 2 m along +z looking back at the origin (its -z axis along world -z), with a
// lens of the given radial term.
void SetLookingCamera(int camera, float k1) {
  const float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(LM_CameraModel(camera, 0.1f, -0.2f, 2.0f, orientation, 320, 240, 500, 510, k1, 0, 0, 0, 0));
}

TEST_F(EngineWithCameras, ModelRayAndBackprojectionAgree) {
  AddCamera();
  SetLookingCamera(0, 0.0f);
  EXPECT_FLOAT_EQ(LM_CameraXLocation(0), 0.1f);
  EXPECT_FLOAT_EQ(LM_CameraYLocation(0), -0.2f);
  EXPECT_FLOAT_EQ(LM_CameraZLocation(0), 2.0f);
  EXPECT_FLOAT_EQ(LM_CameraOrientationMatrix(0, 8), 1.0f);
  for (int index : {-1, 9}) EXPECT_EQ(LM_CameraOrientationMatrix(0, index), 0.0f) << index;

  float r[6];
  EXPECT_FALSE(LM_CameraRay(0, 400, 300, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]));  // no frame yet
  Visorium::Frame frame;
  frame.AddRef();
  Tracker(0)->ProcessFrame(&frame);
  const float points[][2] = {{400, 300}, {320, 240}, {0, 0}, {639, 479}};
  for (const auto& p : points) {
    ASSERT_TRUE(LM_CameraRay(0, p[0], p[1], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]));
    EXPECT_FLOAT_EQ(r[0], 0.1f);
    EXPECT_FLOAT_EQ(r[2], 2.0f);
    EXPECT_FLOAT_EQ(r[5], 1.0f);  // unit depth in front of the camera
    float u = 0, v = 0;
    LM_CameraBackproject(0, r[3], r[4], r[5], &u, &v);
    EXPECT_NEAR(u, p[0], 1e-3);
    EXPECT_NEAR(v, p[1], 1e-3);
  }
  LM_Shutdown();  // the tracker camera lets its frame go before the frame goes
}

TEST_F(EngineWithCameras, LensCorrectionAndItsInverseRoundTrip) {
  AddCamera();
  float x = 600, y = 50;
  LM_CameraUndistort2DPoint(0, &x, &y);
  EXPECT_FLOAT_EQ(x, 600);  // a camera without a lens model leaves points alone
  SetLookingCamera(0, -0.2f);
  LM_CameraUndistort2DPoint(0, &x, &y);
  EXPECT_GT(std::fabs(x - 600) + std::fabs(y - 50), 1.0f);
  LM_CameraDistort2DPoint(0, &x, &y);
  EXPECT_NEAR(x, 600, 0.5);
  EXPECT_NEAR(y, 50, 0.5);
}

TEST_F(EngineWithCameras, NewModelTurnsReconstructionOnForTheWholeGroup) {
  AddCamera();
  SyncGroup* group = Tracker(0)->Group();
  ASSERT_NE(group, nullptr);
  cCameraGroupSettings settings = group->GetSettings();
  settings.reconstructionEnabled = 0;
  settings.residual = 7.5;
  group->SetSettings(settings);
  SetLookingCamera(0, 0.0f);
  EXPECT_EQ(group->GetSettings().reconstructionEnabled, 1);
  EXPECT_EQ(group->GetSettings().residual, 7.5);  // the rest of the record as it was
  EXPECT_DOUBLE_EQ(Tracker(0)->CameraModel().focalY, 510.0);
}

TEST_F(EngineWithCameras, CurrentFrameObjectsAndRaster) {
  AddCamera();
  EXPECT_EQ(LM_CameraMarkerCount(0), 0);
  unsigned char pixel[4] = {};
  EXPECT_FALSE(LM_CameraFrameBuffer(0, 1, 1, 0, 8, pixel));  // no frame

  Visorium::Frame frame;
  frame.SetObjectCount(2);
  frame.Object(0)->SetCentroid(100.5f, 50.25f, 12.0f, 16);
  frame.Object(1)->SetCentroid(600.0f, 40.0f, 9.0f, 16);
  frame.AddRef();
  Tracker(0)->ProcessFrame(&frame);
  SetLookingCamera(0, -0.2f);

  EXPECT_EQ(LM_CameraMarkerCount(0), 2);
  float x = 0, y = 0;
  ASSERT_TRUE(LM_CameraMarker(0, 0, &x, &y));
  EXPECT_NEAR(x, 100.5f, 0.01);
  EXPECT_NEAR(y, 50.25f, 0.01);
  float px = 0, py = 0;
  ASSERT_TRUE(LM_CameraMarkerPredistorted(0, 1, &px, &py));
  float ex = 600, ey = 40;
  LM_CameraUndistort2DPoint(0, &ex, &ey);
  EXPECT_FLOAT_EQ(px, ex);
  EXPECT_FLOAT_EQ(py, ey);
  x = y = -7;
  EXPECT_FALSE(LM_CameraMarker(0, 2, &x, &y));
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, -7);

  // The raster: depths other than 8, 16, 24, 32 and spans shorter than a row are refused
  // before anything is drawn; span 0 means packed rows.
  constexpr int kWidth = 8, kHeight = 4, kGuard = 16;
  std::vector<unsigned char> raster(kWidth * 4 * kHeight + kGuard, 0xAB);
  EXPECT_FALSE(LM_CameraFrameBuffer(0, kWidth, kHeight, 0, 12, raster.data()));
  EXPECT_FALSE(LM_CameraFrameBuffer(0, kWidth, kHeight, kWidth * 3 - 1, 24, raster.data()));
  EXPECT_EQ(raster[0], 0xAB);
  ASSERT_TRUE(LM_CameraFrameBuffer(0, kWidth, kHeight, 0, 24, raster.data()));
  for (size_t i = kWidth * 3 * kHeight; i < raster.size(); ++i) ASSERT_EQ(raster[i], 0xAB) << i;
  LM_Shutdown();
}

// A listener that leaves a fixed count and moves the first marker.
class EditingListener : public cLMAPIListener {
 public:
  void InitialPointCloud(Marker* markers, int& count, int max) override {
    seenMax = max;
    if (count > 0) markers[0].x = 9.0f;
    count = leave;
  }
  int leave = 0;
  int seenMax = 0;
};

TEST_F(EngineWithCameras, ListenerEditsMarkersAndCountsOutsideTheArrayAreClamped) {
  std::vector<Marker> markers(3, Marker{1, 2, 3, 0.01f, 0, 0});
  const struct {
    int leave;
    int kept;
  } cases[] = {{2, 2}, {0, 0}, {-5, 0}, {512, 512}, {513, 512}, {1 << 30, 512}};
  EditingListener listener;
  LM_AttachListener(&listener);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leave);
    core->SetFrameMarkers(markers.data(), 3);
    listener.leave = c.leave;
    core->OfferMarkersToAPIListener();
    EXPECT_EQ(listener.seenMax, 512);
    EXPECT_EQ(core->MarkerCount(), c.kept);
  }
  core->SetFrameMarkers(markers.data(), 3);
  listener.leave = 1;
  core->OfferMarkersToAPIListener();
  EXPECT_EQ(core->Marker(0)->x, 9.0f);

  // Detaching another listener keeps this one; detaching this one brings the default back.
  EditingListener other;
  LM_DetachListener(&other);
  EXPECT_EQ(core->APIListener(), &listener);
  LM_DetachListener(&listener);
  EXPECT_NE(core->APIListener(), &listener);
  core->SetFrameMarkers(markers.data(), 3);
  core->OfferMarkersToAPIListener();
  EXPECT_EQ(core->MarkerCount(), 3);
  LM_AttachListener(&listener);
  LM_AttachListener(nullptr);  // null means the built-in listener, never a null call
  core->OfferMarkersToAPIListener();
  EXPECT_EQ(core->MarkerCount(), 3);
}

}  // namespace
