// Device entries, the model registry and the streamed-trackable handles.
#include "core/devices/device_entry.h"
#include "core/devices/model_manager.h"
#include "core/devices/streamable_trackable.h"
#include "core/tests/core_test_support.h"

#include "camera/console/module_console.h"

#include <gtest/gtest.h>

namespace {

using namespace CoreTesting;

TEST(ModelManager, LoadsEachPathOnceIgnoringCaseAndForgetsFailures) {
  ModelManager registry;
  int loads = 0;
  bool fail = true;
  registry.SetLoader([&](const char* path) -> std::unique_ptr<cLoadedModel> {
    ++loads;
    if (fail) throw "Unable to open file";
    (void)path;
    return std::make_unique<cLoadedModel>();
  });
  EXPECT_EQ(registry.FindOrLoad(""), nullptr);
  EXPECT_EQ(registry.FindOrLoad(nullptr), nullptr);
  EXPECT_EQ(registry.FindOrLoad("/models/Wand.3ds"), nullptr);
  EXPECT_EQ(loads, 1);
  fail = false;
  ModelEntry* entry = registry.FindOrLoad("/models/Wand.3ds");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(loads, 2) << "a failed load was remembered";
  EXPECT_EQ(registry.FindOrLoad("/MODELS/wand.3DS"), entry);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(registry.Count(), 1);
}

TEST(DeviceEntry, ConsoleAttachesOnceAndAFinishedOneIsDropped) {
  CameraSet cameras;
  TestCamera* hub = cameras.Make(3);
  Visorium::cModuleConsole::SetListenAddress("127.0.0.1");
  {
    DeviceEntry entry(hub);
    EXPECT_EQ(entry.ActiveConsole(), nullptr);
    entry.AttachConsole();
    Visorium::cModuleConsole* console = entry.ActiveConsole();
    ASSERT_NE(console, nullptr);
    entry.AttachConsole();
    EXPECT_EQ(entry.ActiveConsole(), console);
    console->RequestStop();
    for (int i = 0; i < 500 && !console->IsFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (console->IsFinished()) { EXPECT_EQ(entry.ActiveConsole(), nullptr); }
    entry.DetachConsole();
    entry.DetachConsole();
  }
  EXPECT_EQ(hub->UseCount(), 0) << "the entry kept its use of the device";
}

TEST(StreamableTrackable, ReleasingHandlesTwiceIsHarmless) {
  const Marker model[3] = {{0, 0, 0, 1, 0, 0}, {0.1f, 0, 0, 1, 0, 0}, {0, 0.1f, 0, 1, 0, 0}};
  cStreamableTrackable trackable(3, model, false);
  trackable.SetVRPNTracker(std::make_unique<cTrackableOutput>());
  trackable.SetTrackdTracker(std::make_unique<cTrackableOutput>(), 4);
  EXPECT_EQ(trackable.TrackdSensor(), 4);
  trackable.ReleaseTrackdTracker();
  trackable.ReleaseTrackdTracker();
  EXPECT_EQ(trackable.TrackdSensor(), -1);
  EXPECT_EQ(trackable.TrackdTracker(), nullptr);
  trackable.ReleaseVRPNTracker();
  EXPECT_EQ(trackable.VRPNTracker(), nullptr);
}

}  // namespace
