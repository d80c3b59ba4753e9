// The engine library through its exports alone: life cycle, result texts, every camera
// export with null pointers, bad indices and no engine, and the API listener.
#include "QVLumetrax64.h"
#include "private_network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The whole binary runs without a network: discovery in LM_Initialize finds nothing.
const bool gIsolated = LumetraEnterPrivateNetwork() == 1;

class EngineLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gIsolated) GTEST_SKIP() << "no private network namespace";
  }
  void TearDown() override { LM_Shutdown(); }
};

TEST(EngineResultStrings, TextsAsTabled) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Unknown"}, {1, "File not found"}, {2, "Load failed"}, {3, "Failed"},
      {4, "Cameras already started"}, {5, "Cameras not running"}, {6, "Profile already loaded"},
      {7, "Cameras running"}, {8, "Invalid file"}, {9, "Invalid profile camera count"},
      {10, "Unable to initialize cameras"}, {11, "Unknown"}, {12, "No profile loaded"},
      {13, "Point Cloud Library not initialized"}, {14, "No frame available"},
      {15, "Unable to access cameras"}, {16, "Unknown"}, {-1, "Unknown"}, {1 << 30, "Unknown"},
  };
  for (const auto& [code, text] : cases) EXPECT_STREQ(LM_GetResultString(code), text) << code;
}

// One row per export: the call with the given camera index, and whether it reported
// failure (false, 0, null) and left the caller's outputs untouched.
struct Call {
  const char* name;
  std::function<bool(int camera)> failsUntouched;
};

constexpr float kSentinel = 12345.0f;

bool Untouched(float a, float b) { return a == kSentinel && b == kSentinel; }

std::vector<Call> CameraCalls(bool nullOutputs) {
  // With nullOutputs every out pointer is null; otherwise they point at sentinels.
  auto out = [nullOutputs](float& value) { return nullOutputs ? nullptr : &value; };
  const float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return {
      {"LM_GetCamera", [](int c) { return LM_GetCamera(c) == nullptr; }},
      {"LM_CameraName", [](int c) { return LM_CameraName(c) == nullptr; }},
      {"LM_CameraMarkerCount", [](int c) { return LM_CameraMarkerCount(c) == 0; }},
      {"LM_CameraMarker",
       [out](int c) {
         float x = kSentinel, y = kSentinel;
         return !LM_CameraMarker(c, 0, out(x), out(y)) && Untouched(x, y);
       }},
      {"LM_CameraMarkerPredistorted",
       [out](int c) {
         float x = kSentinel, y = kSentinel;
         return !LM_CameraMarkerPredistorted(c, 0, out(x), out(y)) && Untouched(x, y);
       }},
      {"LM_CameraXLocation", [](int c) { return LM_CameraXLocation(c) == 0.0f; }},
      {"LM_CameraYLocation", [](int c) { return LM_CameraYLocation(c) == 0.0f; }},
      {"LM_CameraZLocation", [](int c) { return LM_CameraZLocation(c) == 0.0f; }},
      {"LM_CameraOrientationMatrix", [](int c) { return LM_CameraOrientationMatrix(c, 0) == 0.0f; }},
      {"LM_CameraRay",
       [out](int c) {
         float a = kSentinel, b = kSentinel, d = kSentinel, e = kSentinel, f = kSentinel, g = kSentinel;
         return !LM_CameraRay(c, 1, 2, out(a), out(b), out(d), out(e), out(f), out(g)) && Untouched(a, b) &&
                Untouched(d, e) && Untouched(f, g);
       }},
      {"LM_CameraBackproject",
       [out](int c) {
         float x = kSentinel, y = kSentinel;
         LM_CameraBackproject(c, 1, 2, 3, out(x), out(y));
         return Untouched(x, y);
       }},
      {"LM_CameraDistort2DPoint",
       [out](int c) {
         float x = kSentinel, y = kSentinel;
         LM_CameraDistort2DPoint(c, out(x), out(y));
         return Untouched(x, y);
       }},
      {"LM_CameraUndistort2DPoint",
       [out](int c) {
         float x = kSentinel, y = kSentinel;
         LM_CameraUndistort2DPoint(c, out(x), out(y));
         return Untouched(x, y);
       }},
      {"LM_CameraModel",
       [nullOutputs, orientation](int c) {
         return !LM_CameraModel(c, 0, 0, 0, nullOutputs ? nullptr : orientation, 1, 1, 1, 1, 0, 0, 0, 0, 0);
       }},
      {"LM_SetCameraSettings", [](int c) { return !LM_SetCameraSettings(c, 2, 100, 200, 15); }},
      {"LM_SetCameraGrayscaleDecimation", [](int c) { return !LM_SetCameraGrayscaleDecimation(c, 2); }},
      {"LM_CameraGrayscaleDecimation", [](int c) { return LM_CameraGrayscaleDecimation(c) == 0; }},
      {"LM_SetCameraMJPEGHighQuality", [](int c) { return !LM_SetCameraMJPEGHighQuality(c, 1); }},
      {"LM_SetCameraHighPower", [](int c) { return !LM_SetCameraHighPower(c, true); }},
      {"LM_SetCameraAEC", [](int c) { return !LM_SetCameraAEC(c, true); }},
      {"LM_SetCameraAGC", [](int c) { return !LM_SetCameraAGC(c, true); }},
      {"LM_SetCameraFilterSwitch", [](int c) { return !LM_SetCameraFilterSwitch(c, true); }},
      {"LM_CameraFrameBuffer",
       [nullOutputs](int c) {
         unsigned char pixels[4 * 4 * 4];
         std::memset(pixels, 0xAB, sizeof pixels);
         const bool failed = !LM_CameraFrameBuffer(c, 4, 4, 0, 32, nullOutputs ? nullptr : pixels);
         return failed && pixels[0] == 0xAB && pixels[sizeof pixels - 1] == 0xAB;
       }},
      {"LM_AttachCameraModule",
       [](int c) {
         LM_AttachCameraModule(c, nullptr);
         return true;
       }},
      {"LM_DetachCameraModule",
       [](int c) {
         LM_DetachCameraModule(c, nullptr);
         return true;
       }},
  };
}

// Indices no engine holds: before initialisation every index is bad; after it, with no
// cameras discovered, so is 0.
const int kBadIndices[] = {-1, 0, 1, 255, 256, -2147483647 - 1, 2147483647};

void ExpectEveryCallFails(const char* when) {
  for (bool nullOutputs : {false, true}) {
    for (const Call& call : CameraCalls(nullOutputs)) {
      for (int index : kBadIndices) {
        EXPECT_TRUE(call.failsUntouched(index))
            << call.name << " camera " << index << (nullOutputs ? " null outputs" : "") << " " << when;
      }
    }
  }
}

TEST_F(EngineLibrary, EveryCameraExportFailsQuietlyWithoutEngineOrCamera) {
  ExpectEveryCallFails("before initialisation");
  EXPECT_EQ(LM_CameraCount(), 0);
  EXPECT_EQ(LM_Update(), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_UpdateSingleFrame(), LM_NOT_INITIALIZED);
  LM_AttachListener(nullptr);
  LM_DetachListener(nullptr);

  ASSERT_EQ(LM_Initialize(), LM_SUCCESS);
  ASSERT_EQ(LM_CameraCount(), 0);
  ExpectEveryCallFails("with no cameras");

  ASSERT_EQ(LM_Shutdown(), LM_SUCCESS);
  ExpectEveryCallFails("after shutdown");
  EXPECT_EQ(LM_Update(), LM_NOT_INITIALIZED);
}

TEST_F(EngineLibrary, LifeCycleRepeatsAndToleratesStrayCalls) {
  EXPECT_EQ(LM_Shutdown(), LM_SUCCESS);  // nothing to shut down
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(LM_Initialize(), LM_SUCCESS);
    EXPECT_EQ(LM_Initialize(), LM_SUCCESS);  // a second call changes nothing
    EXPECT_EQ(LM_Update(), LM_NO_FRAME_AVAILABLE);
    EXPECT_EQ(LM_UpdateSingleFrame(), LM_NO_FRAME_AVAILABLE);
    EXPECT_EQ(LM_Shutdown(), LM_SUCCESS);
    EXPECT_EQ(LM_Shutdown(), LM_SUCCESS);
  }
  // After the final clean-up a new manager and engine can be made.
  EXPECT_EQ(LM_FinalCleanup(), LM_SUCCESS);
  EXPECT_NE(LM_GetCameraManager(), nullptr);
  ASSERT_EQ(LM_Initialize(), LM_SUCCESS);
  EXPECT_EQ(LM_Update(), LM_NO_FRAME_AVAILABLE);
  EXPECT_EQ(LM_FinalCleanup(), LM_SUCCESS);
  EXPECT_EQ(LM_CameraCount(), 0);
}

TEST_F(EngineLibrary, FilterSwitchSettingWorksWithoutEngine) {
  const bool before = LM_IsFilterSwitchEnabled();
  EXPECT_EQ(LM_SetEnabledFilterSwitch(!before), LM_SUCCESS);
  EXPECT_EQ(LM_IsFilterSwitchEnabled(), !before);
  EXPECT_EQ(LM_SetEnabledFilterSwitch(before), LM_SUCCESS);
  EXPECT_EQ(LM_IsFilterSwitchEnabled(), before);
}

}  // namespace
