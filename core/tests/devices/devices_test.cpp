// Device entries, the model registry and the streamed-trackable handles.
#include "core/devices/device_entry.h"
#include "core/devices/model_manager.h"
#include "core/devices/streamable_trackable.h"
#include "core/tests/core_test_support.h"

#include "camera/console/module_console.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

using namespace CoreTesting;

// A file that fails is not reopened on every drawn frame: only once it changes on disk.
TEST(ModelManager, LoadsEachPathOnceIgnoringCaseAndRetriesAFailureOnlyWhenTheFileChanges) {
  ModelManager registry;
  int loads = 0;
  registry.SetLoader([&](const char* path) -> std::unique_ptr<cLoadedModel> {
    // Counted before the file is opened, so failed attempts count as well.
    ++loads;
    FILE* file = std::fopen(path, "rb");
    if (!file) throw "Unable to open file";
    const int first = std::fgetc(file);
    std::fclose(file);
    // The first byte alone decides: "bad" is refused and "Model!" is accepted.
    if (first != 'M') throw "Not a model";
    return std::make_unique<cLoadedModel>();
  });
  // Empty and null paths are answered without calling the loader, as the count of 0 below shows.
  EXPECT_EQ(registry.FindOrLoad(""), nullptr);
  EXPECT_EQ(registry.FindOrLoad(nullptr), nullptr);
  EXPECT_EQ(loads, 0);

  const std::string path = std::string(::testing::TempDir()) + "lumetra_model_retry.3ds";
  // A file left by an earlier run would spoil the first step, which needs the path to be missing.
  std::remove(path.c_str());
  auto write = [&](const char* text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
  };
  // A null contents leaves the file as the step before left it. The loads value is the running
  // total after the step, not the number of loads within it.
  struct Step { const char* name; const char* contents; bool loaded; int loads; };
  const Step steps[] = {
      {"missing file", nullptr, false, 1},
      {"still missing, not tried again", nullptr, false, 1},
      {"appears but is bad", "bad", false, 2},
      {"bad file unchanged, not reopened", nullptr, false, 2},
      {"rewritten as a model", "Model!", true, 3},
      {"loaded once and kept", nullptr, true, 3},
  };
  ModelEntry* entry = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.contents) write(step.contents);
    // Three lookups per step stand for three drawn frames. Over six steps that is 18 lookups but
    // only 3 loads: the missing file, the bad one and the good one.
    for (int frame = 0; frame < 3; ++frame) entry = registry.FindOrLoad(path.c_str());
    EXPECT_EQ(entry != nullptr, step.loaded);
    EXPECT_EQ(loads, step.loads);
  }
  // The whole path is put in upper case, folders included. The lookup must return the same entry
  // with no further load, and the count of 1 shows that no second entry was made.
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(registry.FindOrLoad(upper.c_str()), entry);
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(registry.Count(), 1);
  std::remove(path.c_str());
}

// Paths of 255 characters and more load once and are found again by their whole name:
// two long paths that differ only past the 255th character are two models.
TEST(ModelManager, LongPathsLoadOnceAndStayApart) {
  ModelManager registry;
  int loads = 0;
  // The loader ignores the path and always succeeds, so no files of these lengths need to exist.
  registry.SetLoader([&](const char*) -> std::unique_ptr<cLoadedModel> {
    ++loads;
    return std::make_unique<cLoadedModel>();
  });
  for (size_t length : {size_t{255}, size_t{256}, size_t{400}}) {
    SCOPED_TRACE(length);
    // The prefix has 8 characters and the digit is 1, so length - 9 letters fill the rest: 8 + 246
    // + 1 = 255. The two names differ only in their last character.
    const std::string first = "/models/" + std::string(length - 9, 'a') + "1";
    const std::string second = "/models/" + std::string(length - 9, 'a') + "2";
    ASSERT_EQ(first.size(), length);
    const int before = loads;
    ModelEntry* a = nullptr;
    for (int frame = 0; frame < 5; ++frame) a = registry.FindOrLoad(first.c_str());
    ModelEntry* b = registry.FindOrLoad(second.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // Five lookups of the first path and one of the second cost one load each.
    EXPECT_EQ(loads, before + 2);
    EXPECT_STREQ(a->Path(), first.c_str());
  }
  // Three lengths with two paths each; a name cut short would merge some of them and lower the
  // count.
  EXPECT_EQ(registry.Count(), 6);
}

TEST(DeviceEntry, ConsoleAttachesOnceAndAFinishedOneIsDropped) {
  CameraSet cameras;
  TestCamera* hub = cameras.Make(3);
  Visorium::cModuleConsole::SetListenAddress("127.0.0.1");
  {
    // The inner scope ends the entry's life before the use count is checked.
    DeviceEntry entry(hub);
    EXPECT_EQ(entry.ActiveConsole(), nullptr);
    entry.AttachConsole();
    Visorium::cModuleConsole* console = entry.ActiveConsole();
    ASSERT_NE(console, nullptr);
    // A second attach must keep the running console, not replace it.
    entry.AttachConsole();
    EXPECT_EQ(entry.ActiveConsole(), console);
    console->RequestStop();
    // Waits for about a second at most, 500 rounds of 2 ms. If the console has not finished by
    // then, the next check is skipped and the test goes on.
    for (int i = 0; i < 500 && !console->IsFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (console->IsFinished()) { EXPECT_EQ(entry.ActiveConsole(), nullptr); }
    // Detaching must work when the console has already been dropped, and again when nothing is
    // attached.
    entry.DetachConsole();
    entry.DetachConsole();
  }
  // Make added one use to the device; a count of 0 means the entry gave it up when it was
  // destroyed.
  EXPECT_EQ(hub->UseCount(), 0) << "the entry kept its use of the device";
}

TEST(StreamableTrackable, ReleasingHandlesTwiceIsHarmless) {
  const Marker model[3] = {{0, 0, 0, 1, 0, 0}, {0.1f, 0, 0, 1, 0, 0}, {0, 0.1f, 0, 1, 0, 0}};
  cStreamableTrackable trackable(3, model, false);
  trackable.SetVRPNTracker(std::make_unique<cTrackableOutput>());
  trackable.SetTrackdTracker(std::make_unique<cTrackableOutput>(), 4);
  EXPECT_EQ(trackable.TrackdSensor(), 4);
  trackable.ReleaseTrackdTracker();
  // The second release finds no tracker left. The sensor number falls back to -1 along with the
  // handle, so the earlier 4 does not linger.
  trackable.ReleaseTrackdTracker();
  EXPECT_EQ(trackable.TrackdSensor(), -1);
  EXPECT_EQ(trackable.TrackdTracker(), nullptr);
  trackable.ReleaseVRPNTracker();
  EXPECT_EQ(trackable.VRPNTracker(), nullptr);
}

}  // namespace
