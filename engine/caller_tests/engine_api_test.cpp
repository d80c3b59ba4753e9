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

// TearDown runs after every test of this fixture, even one that SetUp skipped, so LM_Shutdown has
// to tolerate an engine that was never started.
class EngineLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip ends SetUp and keeps the test body from running, so no LM_Initialize in a body can
    // send discovery traffic to a real network.
    if (!gIsolated) GTEST_SKIP() << "no private network namespace";
  }
  // A failed ASSERT leaves a test body early; shutting down here keeps its engine from running on
  // into the next test.
  void TearDown() override { LM_Shutdown(); }
};

// A plain TEST without the fixture: the texts need neither an engine nor the private network, so
// this runs even where the other tests are skipped.
TEST(EngineResultStrings, TextsAsTabled) {
  // The rows include the gap at 11 inside the range, the first code past its end (16), a negative
  // code and a very large one, so a lookup that indexes without a bounds check would show up here.
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Unknown"}, {1, "File not found"}, {2, "Load failed"}, {3, "Failed"},
      {4, "Cameras already started"}, {5, "Cameras not running"}, {6, "Profile already loaded"},
      {7, "Cameras running"}, {8, "Invalid file"}, {9, "Invalid profile camera count"},
      {10, "Unable to initialize cameras"}, {11, "Unknown"}, {12, "No profile loaded"},
      {13, "Point Cloud Library not initialized"}, {14, "No frame available"},
      {15, "Unable to access cameras"}, {16, "Unknown"}, {-1, "Unknown"}, {1 << 30, "Unknown"},
  };
  // EXPECT_STREQ compares the characters rather than the pointers and reports a null result as a
  // failure; the streamed code tells which row went wrong.
  for (const auto& [code, text] : cases) EXPECT_STREQ(LM_GetResultString(code), text) << code;
}

// One row per export: the call with the given camera index, and whether it reported
// failure (false, 0, null) and left the caller's outputs untouched.
struct Call {
  const char* name;
  // True means the export behaved as expected. The group, marker and trackable tables reuse this
  // type, so the argument is then a group, marker or trackable index despite its name.
  std::function<bool(int camera)> failsUntouched;
};

// Not zero, so an export that clears its outputs on failure is caught too, and exactly
// representable as a float, so comparing with == is reliable.
constexpr float kSentinel = 12345.0f;

// With null outputs the locals are never handed to the export, so this holds trivially; such a
// pass checks the returned value and that the call survives the null pointers.
bool Untouched(float a, float b) { return a == kSentinel && b == kSentinel; }

// The flag and the helper are captured by value, because the rows are called after this function
// has returned. A table is therefore fixed to one kind of output, and the caller builds one for
// each.
std::vector<Call> CameraCalls(bool nullOutputs) {
  // With nullOutputs every out pointer is null; otherwise they point at sentinels.
  auto out = [nullOutputs](float& value) { return nullOutputs ? nullptr : &value; };
  // An identity rotation, so a refusal by LM_CameraModel cannot be put down to a malformed matrix.
  // The lambda holds its own copy of the array.
  const float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return {
      {"LM_GetCamera", [](int c) { return LM_GetCamera(c) == nullptr; }},
      {"LM_CameraName", [](int c) { return LM_CameraName(c) == nullptr; }},
      {"LM_CameraMarkerCount", [](int c) { return LM_CameraMarkerCount(c) == 0; }},
      {"LM_CameraMarker",
       [out](int c) {
         // The sentinels are set afresh on each call, so a write made for one index cannot hide or
         // fake a result for the next.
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
         // The result of this call is not looked at, so the untouched outputs are the only
         // evidence; with null outputs the row just checks that the call returns.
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
         // Room for 4 x 4 pixels at 32 bits, which is 4 bytes each: 64 bytes, matching the size
         // and depth passed below.
         unsigned char pixels[4 * 4 * 4];
         std::memset(pixels, 0xAB, sizeof pixels);
         const bool failed = !LM_CameraFrameBuffer(c, 4, 4, 0, 32, nullOutputs ? nullptr : pixels);
         // Only the first and last byte (0 and 63) are compared, which is enough to notice a
         // cleared or fully filled image but not a write confined to the middle.
         return failed && pixels[0] == 0xAB && pixels[sizeof pixels - 1] == 0xAB;
       }},
      {"LM_AttachCameraModule",
       [](int c) {
         // Nothing is reported back here, so the row passes if the call returns at all with a null
         // module and a bad index.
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

// The group exports with a bad group index (the engine starts with two groups).
std::vector<Call> GroupCalls(bool nullOutputs) {
  return {
      {"LM_RemoveCameraGroup", [](int g) { return !LM_RemoveCameraGroup(g); }},
      {"LM_SetCameraGroup",
       [](int g) {
         // The bad value is tried first as the group and then as the camera. The last call uses it
         // as a camera index again, and -1 is the answer for a camera that does not exist.
         LM_SetCameraGroup(0, g);
         LM_SetCameraGroup(g, 0);
         return LM_CamerasGroup(g) == -1;
       }},
      {"LM_SetCameraGroupReconstruction", [](int g) { return LM_SetCameraGroupReconstruction(g, true) == LM_FAILED; }},
      {"LM_SetCameraGroupInterleaved", [](int g) { return LM_SetCameraGroupInterleaved(g, true) == LM_FAILED; }},
      {"LM_SetGroupInterleaved + LM_SetGroupShutterDelay",
       [](int g) {
         LM_SetGroupInterleaved(g, true);
         LM_SetGroupShutterDelay(g, 100);
         return true;
       }},
      {"LM_SetCameraGroupFilterSettings",
       [nullOutputs](int g) {
         cCameraGroupFilterSettings in;
         return LM_SetCameraGroupFilterSettings(g, nullOutputs ? nullptr : &in) == LM_FAILED;
       }},
      {"LM_CameraGroupFilterSettings",
       [nullOutputs](int g) {
         cCameraGroupFilterSettings settings;
         // A marker value that a write by the export would be likely to change; the check below
         // requires it to survive the failed read.
         settings.enabled = 7;
         return LM_CameraGroupFilterSettings(g, nullOutputs ? nullptr : &settings) == LM_FAILED &&
                settings.enabled == 7;
       }},
      {"LM_SetCameraGroupMarkerSize",
       [nullOutputs](int g) {
         cCameraGroupMarkerSizeSettings in;
         return LM_SetCameraGroupMarkerSize(g, nullOutputs ? nullptr : &in) == LM_FAILED;
       }},
      {"LM_CameraGroupMarkerSize",
       [nullOutputs](int g) {
         cCameraGroupMarkerSizeSettings settings;
         settings.markerSize = kSentinel;
         return LM_CameraGroupMarkerSize(g, nullOutputs ? nullptr : &settings) == LM_FAILED &&
                settings.markerSize == kSentinel;
       }},
  };
}

// The frame-marker and trackable exports with a bad marker or trackable index (the engine
// starts with none).
std::vector<Call> MarkerAndTrackableCalls(bool nullOutputs) {
  auto out = [nullOutputs](float& value) { return nullOutputs ? nullptr : &value; };
  return {
      {"LM_FrameMarkerX/Y/Z/Label",
       [](int m) {
         return LM_FrameMarkerX(m) == 0.0f && LM_FrameMarkerY(m) == 0.0f && LM_FrameMarkerZ(m) == 0.0f &&
                LM_FrameMarkerLabel(m) == 0;
       }},
      {"LM_FrameCameraCentroid",
       [out](int m) {
         // The bad index is tried in both positions, each time with 0 in the other. For m = 0 the
         // two calls are the same, and still have to fail because there are no markers.
         float x = kSentinel, y = kSentinel;
         return !LM_FrameCameraCentroid(m, 0, out(x), out(y)) && !LM_FrameCameraCentroid(0, m, out(x), out(y)) &&
                Untouched(x, y);
       }},
      {"LM_RemoveTrackable + LM_DeleteTrackable",
       [](int t) {
         // LM_DeleteTrackable goes first and its outcome is not checked; LM_RemoveTrackable must
         // then still report failure for the same index.
         LM_DeleteTrackable(t);
         return LM_RemoveTrackable(t) == LM_FAILED;
       }},
      {"LM_TrackableMarkerCount", [](int t) { return LM_TrackableMarkerCount(t) == 0; }},
      {"LM_TrackableMarker",
       [out](int t) {
         float x = kSentinel, y = kSentinel, z = kSentinel;
         LM_TrackableMarker(t, 0, out(x), out(y), out(z));
         return Untouched(x, y) && z == kSentinel;
       }},
      {"LM_TrackablePointCloudMarker",
       [out, nullOutputs](int t) {
         float x = kSentinel, y = kSentinel, z = kSentinel;
         // Starts as true so that even a write of false, the natural "not found" answer, counts as
         // touching the caller's output.
         bool found = true;
         LM_TrackablePointCloudMarker(t, 0, nullOutputs ? nullptr : &found, out(x), out(y), out(z));
         return Untouched(x, y) && z == kSentinel && found;
       }},
      {"LM_TrackableLocation",
       [out](int t) {
         // Ten outputs in the order of the call: three for the position, four for the quaternion
         // and three for the angles.
         float v[10];
         for (float& f : v) f = kSentinel;
         LM_TrackableLocation(t, out(v[0]), out(v[1]), out(v[2]), out(v[3]), out(v[4]), out(v[5]), out(v[6]),
                              out(v[7]), out(v[8]), out(v[9]));
         for (float f : v) {
           if (f != kSentinel) return false;
         }
         return true;
       }},
      {"LM_IsTrackableTracked", [](int t) { return !LM_IsTrackableTracked(t); }},
      {"LM_TrackableEnabled + LM_SetTrackableEnabled",
       [](int t) {
         // The setter asks for the opposite of what the getter must answer, so a stray write that
         // took effect for a missing trackable would be seen.
         LM_SetTrackableEnabled(t, true);
         return !LM_TrackableEnabled(t);
       }},
      {"LM_TrackableID + LM_SetTrackableID",
       [](int t) {
         LM_SetTrackableID(t, 5);
         return LM_TrackableID(t) == 0;
       }},
      {"LM_TrackableName", [](int t) { return LM_TrackableName(t) == nullptr; }},
      {"LM_TrackableSettings + LM_SetTrackableSettings",
       [nullOutputs](int t) {
         // A raw byte buffer of the full record size lets the first and last byte be checked
         // without relying on any field of the settings type.
         unsigned char record[LM_TRACKABLE_SETTINGS_SIZE];
         std::memset(record, 0xAB, sizeof record);
         auto* settings = nullOutputs ? nullptr : reinterpret_cast<cTrackableSettings*>(record);
         // The read comes first; if it fails as expected, the write is offered the 0xAB filling,
         // which has to be turned down as well.
         return LM_TrackableSettings(t, settings) == LM_FAILED && LM_SetTrackableSettings(t, settings) == LM_FAILED &&
                record[0] == 0xAB && record[sizeof record - 1] == 0xAB;
       }},
      {"LM_TrackableTranslatePivot", [](int t) { return LM_TrackableTranslatePivot(t, 1, 2, 3) == LM_FAILED; }},
      {"LM_AttachTrackableSolutionTest + LM_DetachTrackableSolutionTest",
       [nullOutputs](int t) {
         // The object lives only for this call, so the detach must stay in the same lambda: an
         // engine that had kept the pointer would otherwise be left with a dangling one.
         cTrackableSolutionTest test;
         LM_AttachTrackableSolutionTest(t, nullOutputs ? nullptr : &test);
         LM_DetachTrackableSolutionTest(t, nullOutputs ? nullptr : &test);
         return true;
       }},
  };
}

// 0 and 1 are left out because they are valid once the engine runs, which makes 2 the first bad
// index. The smallest int is written as a subtraction because 2147483648 does not fit an int
// literal.
const int kBadGroupIndices[] = {-1, 2, 16, 255, -2147483647 - 1, 2147483647};

// Runs in three engine states, and the text passed in tells them apart in the failure messages. It
// relies on there being no cameras, markers or trackables, since index 0 counts as bad for all of
// them.
void ExpectEveryCallFails(const char* when) {
  for (bool nullOutputs : {false, true}) {
    for (const Call& call : CameraCalls(nullOutputs)) {
      for (int index : kBadIndices) {
        // EXPECT rather than ASSERT, so one misbehaving export does not hide the rows and indices
        // after it.
        EXPECT_TRUE(call.failsUntouched(index))
            << call.name << " camera " << index << (nullOutputs ? " null outputs" : "") << " " << when;
      }
    }
    for (const Call& call : GroupCalls(nullOutputs)) {
      for (int index : kBadGroupIndices) {
        EXPECT_TRUE(call.failsUntouched(index))
            << call.name << " group " << index << (nullOutputs ? " null outputs" : "") << " " << when;
      }
    }
    for (const Call& call : MarkerAndTrackableCalls(nullOutputs)) {
      for (int index : kBadIndices) {
        EXPECT_TRUE(call.failsUntouched(index))
            << call.name << " index " << index << (nullOutputs ? " null outputs" : "") << " " << when;
      }
    }
  }
  // Checked after the tables have run, so a stray call that created a trackable or marker would be
  // noticed here.
  EXPECT_EQ(LM_TrackableCount(), 0) << when;
  EXPECT_EQ(LM_FrameMarkerCount(), 0) << when;
  EXPECT_EQ(LM_ClearTrackableList(), LM_SUCCESS) << when;
  // A negative marker count, then a count of 3 with no marker list. The count of trackables is
  // read again afterwards to show that neither attempt left a half-made one behind.
  EXPECT_EQ(LM_CreateTrackable("t", 1, -1, nullptr), LM_FAILED) << when;
  EXPECT_EQ(LM_CreateTrackable("t", 1, 3, nullptr), LM_FAILED) << when;
  EXPECT_EQ(LM_TrackableCount(), 0) << when;
  EXPECT_FALSE(LM_CameraFrameBufferSaveAsBMP(0, "never-written.bmp")) << when;
  EXPECT_FALSE(LM_CameraFrameBufferSaveAsBMP(0, nullptr)) << when;
}

// Before LM_Initialize and after LM_Shutdown the file and streaming exports touch nothing.
void ExpectFileAndStreamingCallsWaitForTheEngine() {
  // The missing files and null pointers are deliberate: the answer must be LM_NOT_INITIALIZED, not
  // a file or argument error, so the engine check has to come before any look at the arguments.
  EXPECT_EQ(LM_LoadCalibration("missing.cal"), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_LoadCalibrationFromMemory(nullptr, 10), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_LoadTrackables("missing.tra"), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_AddTrackables(nullptr), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_SaveTrackables("never-written.tra"), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_LoadProject("missing.lmp"), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_SaveProject("never-written.lmp"), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_StreamQV(true), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_StreamVRPN(true, 3883), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_StreamTrackd(true), LM_NOT_INITIALIZED);
  // These three have no result code to return, so the absence of an engine shows as zero or false.
  // A running engine would report its two starting groups here.
  EXPECT_EQ(LM_CameraGroupCount(), 0);
  EXPECT_FALSE(LM_CreateCameraGroup());
  EXPECT_EQ(LM_FrameTimeStamp(), 0.0);
}

// Walks through the states in order: never started, running without cameras, and shut down. The
// last repeats the checks of the first, so a shutdown that leaves state behind shows up as a
// difference.
TEST_F(EngineLibrary, EveryCameraExportFailsQuietlyWithoutEngineOrCamera) {
  ExpectEveryCallFails("before initialisation");
  ExpectFileAndStreamingCallsWaitForTheEngine();
  EXPECT_EQ(LM_CameraCount(), 0);
  EXPECT_EQ(LM_Update(), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_UpdateSingleFrame(), LM_NOT_INITIALIZED);
  LM_AttachListener(nullptr);
  LM_DetachListener(nullptr);

  ASSERT_EQ(LM_Initialize(), LM_SUCCESS);
  // A precondition for the next step: with a camera present, index 0 would be valid and the
  // bad-index checks would fail for the wrong reason.
  ASSERT_EQ(LM_CameraCount(), 0);
  // The file and streaming checks are not repeated in this state, because they expect
  // LM_NOT_INITIALIZED and an engine is now running.
  ExpectEveryCallFails("with no cameras");

  ASSERT_EQ(LM_Shutdown(), LM_SUCCESS);
  ExpectEveryCallFails("after shutdown");
  ExpectFileAndStreamingCallsWaitForTheEngine();
  EXPECT_EQ(LM_Update(), LM_NOT_INITIALIZED);
}

TEST_F(EngineLibrary, LifeCycleRepeatsAndToleratesStrayCalls) {
  EXPECT_EQ(LM_Shutdown(), LM_SUCCESS);  // nothing to shut down
  // The second round shows that an engine can be started again after a shutdown in the same
  // process.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(LM_Initialize(), LM_SUCCESS);
    EXPECT_EQ(LM_Initialize(), LM_SUCCESS);  // a second call changes nothing
    // With an engine but no cameras the answer is LM_NO_FRAME_AVAILABLE, which callers can tell
    // apart from the LM_NOT_INITIALIZED they get without an engine.
    EXPECT_EQ(LM_Update(), LM_NO_FRAME_AVAILABLE);
    EXPECT_EQ(LM_UpdateSingleFrame(), LM_NO_FRAME_AVAILABLE);
    EXPECT_EQ(LM_Shutdown(), LM_SUCCESS);
    EXPECT_EQ(LM_Shutdown(), LM_SUCCESS);
  }
  // After the final clean-up a new manager and engine can be made.
  EXPECT_EQ(LM_FinalCleanup(), LM_SUCCESS);
  // Asked for before LM_Initialize, so the manager has to be available without a running engine.
  EXPECT_NE(LM_GetCameraManager(), nullptr);
  ASSERT_EQ(LM_Initialize(), LM_SUCCESS);
  EXPECT_EQ(LM_Update(), LM_NO_FRAME_AVAILABLE);
  // Called with the engine still running and no LM_Shutdown before it, so the clean-up has to cope
  // with a live engine by itself.
  EXPECT_EQ(LM_FinalCleanup(), LM_SUCCESS);
  EXPECT_EQ(LM_CameraCount(), 0);
}

TEST_F(EngineLibrary, FilterSwitchSettingWorksWithoutEngine) {
  // Working from the current value makes the test independent of the default, and putting it back
  // at the end leaves later tests in this process unaffected.
  const bool before = LM_IsFilterSwitchEnabled();
  EXPECT_EQ(LM_SetEnabledFilterSwitch(!before), LM_SUCCESS);
  EXPECT_EQ(LM_IsFilterSwitchEnabled(), !before);
  EXPECT_EQ(LM_SetEnabledFilterSwitch(before), LM_SUCCESS);
  EXPECT_EQ(LM_IsFilterSwitchEnabled(), before);
}

}  // namespace
