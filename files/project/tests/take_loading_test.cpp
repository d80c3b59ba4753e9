// Recorded takes loaded into the engine: groups per track, cameras into their track's
// group, virtual cameras and devices for what is not connected.
#include "core/devices/device_entry.h"
#include "core/tests/timeline/timeline_test_support.h"
#include "core/timeline/timeline.h"
#include "files/project/take_loading.h"
#include "files/project/tests/project_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ProjectTesting;
using namespace TimelineTesting;

class TakeModule : public cApplicationModule {
 public:
  void TakeChanged() override { ++takeChanges; }
  int takeChanges = 0;
};

// The take as a stream, as the file would hold it.
std::unique_ptr<Core::cSerializer> Stream(const cTimeline& take) {
  const Bytes bytes = ToBytes(take);
  auto stream = std::make_unique<Core::cSerializer>(static_cast<int>(bytes.size()) + 1);
  stream->WriteData(bytes.data(), static_cast<int>(bytes.size()));
  return stream;
}

std::string LoadRefusal(cAppCore& core, Core::cSerializer& stream) {
  try {
    LoadTimelineFromStream(core, stream);
  } catch (const char* text) {
    return text;
  }
  return "";
}

constexpr int kImagerTwoSerial = (1 << 30) + 5;  // the second imager of device 5

TEST(TakeLoading, TracksBringTheirGroupsCamerasAndDevices) {
  ProjectEngine rig;
  cAppCore& core = rig.Core();
  auto* module = new TakeModule;
  core.AddModule(module);
  TrackerCamera* connected = rig.AddCamera(500);
  ASSERT_EQ(connected->Group(), core.SyncGroupByIndex(0));

  // Three groups recorded; the connected camera was in the second, two cameras and the
  // synchronisation device are not here.
  cTimeline take;
  take.AddTrack(TrackOf({0.0, 0.01}, {{kImagerTwoSerial, 21}, {77, 23}}));
  take.AddTrack(TrackOf({0.0, 0.01}, {{500, 11}}));
  take.AddTrack(TrackOf({0.005}, {{600, 0}, {77, 23}}));
  auto stream = Stream(take);
  ASSERT_EQ(LoadRefusal(core, *stream), "");

  // Placing a camera of a kind no group takes may open groups of its own before the
  // camera moves on; every group still has its track.
  ASSERT_GE(core.SyncGroupCount(), 3);
  ASSERT_EQ(core.Timeline()->TrackCount(), core.SyncGroupCount());
  for (int i = 0; i < core.SyncGroupCount(); ++i) {
    EXPECT_EQ(core.SyncGroupByIndex(i)->TimelineTrack(), core.Timeline()->Track(i)) << i;
    EXPECT_EQ(core.Timeline()->Track(i)->ReadCursor(), -1) << i;
  }
  EXPECT_EQ(core.CameraCount(), 3);  // the connected one is not doubled
  EXPECT_EQ(connected->Group(), core.SyncGroupByIndex(1));

  TrackerCamera* pelquin = core.CameraBySerial(kImagerTwoSerial);
  ASSERT_NE(pelquin, nullptr);
  EXPECT_EQ(pelquin->Group(), core.SyncGroupByIndex(0));
  EXPECT_EQ(pelquin->Camera()->Name(), "Virtual Pelquin #5");
  EXPECT_EQ(pelquin->Camera()->PhysicalWidth(), 1280);
  TrackerCamera* tarvik = core.CameraBySerial(600);
  ASSERT_NE(tarvik, nullptr);
  EXPECT_EQ(tarvik->Group(), core.SyncGroupByIndex(2));
  EXPECT_EQ(tarvik->Camera()->Revision(), 7);

  // One device for the serial both tracks name; it feeds every group.
  ASSERT_EQ(core.DeviceCount(), 1);
  EXPECT_EQ(core.DeviceByIndex(0)->Device()->Serial(), 77);
  EXPECT_EQ(core.DeviceByIndex(0)->Device()->Name(), "Virtual Ludrin #77");
  EXPECT_EQ(core.SyncGroupByIndex(2)->DeviceCount(), 1);
  EXPECT_EQ(module->takeChanges, 1);

  // The same take again on this set-up changes no camera, group or device.
  const int groups = core.SyncGroupCount();
  auto again = Stream(take);
  ASSERT_EQ(LoadRefusal(core, *again), "");
  EXPECT_EQ(core.CameraCount(), 3);
  EXPECT_EQ(core.SyncGroupCount(), groups);
  EXPECT_EQ(core.DeviceCount(), 1);
  EXPECT_EQ(module->takeChanges, 2);
}

TEST(TakeLoading, AShortTakeLeavesExtraGroupsWithEmptyTracks) {
  ProjectEngine rig;
  cAppCore& core = rig.Core();
  cTimeline take;
  take.AddTrack(TrackOf({0.0, 0.01}, {{900, 11}}));
  auto stream = Stream(take);
  ASSERT_EQ(LoadRefusal(core, *stream), "");
  EXPECT_EQ(core.SyncGroupCount(), 2);
  ASSERT_EQ(core.Timeline()->TrackCount(), 2);
  EXPECT_EQ(core.Timeline()->Track(0)->FrameCount(), 2);
  EXPECT_EQ(core.Timeline()->Track(1)->FrameCount(), 0);
  EXPECT_EQ(core.SyncGroupByIndex(1)->TimelineTrack(), core.Timeline()->Track(1));
}

TEST(TakeLoading, AnUnreadableTakeChangesNothing) {
  ProjectEngine rig;
  cAppCore& core = rig.Core();
  cTimeline* before = core.Timeline();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* refusal;
  };
  cTimeline take;
  take.AddTrack(TrackOf({0.0, 0.01}, {{900, 11}}));
  Bytes truncated = ToBytes(take);
  truncated.resize(truncated.size() - 5);
  Bytes longer = ToBytes(take);
  longer.push_back(0);
  const Case cases[] = {
      {"other markers", {0x6C, 0x1E, 0, 0, 0xAD, 0x26, 0, 0, 0, 0, 0, 0}, "Timeline file not supported"},
      {"cut short", truncated, "corrupt compressed frame"},
      {"one byte more", longer, "Timeline file is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Core::cSerializer stream(4096);
    stream.WriteData(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(LoadRefusal(core, stream), c.refusal);
    EXPECT_EQ(core.Timeline(), before);
    EXPECT_EQ(core.CameraCount(), 0);
    EXPECT_EQ(core.SyncGroupCount(), 2);
  }
}

// Takes naming more cameras or devices than the engine holds are refused before any
// camera, group or device is made.
TEST(TakeLoading, ATakeBeyondTheLimitsChangesNothing) {
  using Serials = std::vector<CameraId>;
  auto cameras = [](int first, int count, int revision) {
    Serials out;
    for (int k = 0; k < count; ++k) out.push_back({first + k, revision});
    return out;
  };
  auto join = [](Serials a, const Serials& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<Serials> tracks;
  };
  const int sync = cAppCore::kEthernetSyncRevision;
  const Case cases[] = {
      {"257 cameras in one group", {cameras(1000, 257, 11)}},
      {"300 cameras of mixed revisions over two groups",
       {join(cameras(1000, 150, 11), cameras(2000, 50, 21)), cameras(3000, 100, 23)}},
      {"a group of 255 cameras and two devices", {join(cameras(1000, 255, 11), cameras(5000, 2, sync))}},
  };
  ProjectEngine rig;
  cAppCore& core = rig.Core();
  cTimeline* before = core.Timeline();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cTimeline take;
    for (const Serials& track : c.tracks) take.AddTrack(TrackOf({0.0}, track));
    auto stream = Stream(take);
    EXPECT_EQ(LoadRefusal(core, *stream), "Unable to add cameras: max cameras reached");
    EXPECT_EQ(core.Timeline(), before);
    EXPECT_EQ(core.CameraCount(), 0);
    EXPECT_EQ(core.DeviceCount(), 0);
    EXPECT_EQ(core.SyncGroupCount(), 2);
  }
}

// A take file with one byte after its last track is refused as a file too, before the
// engine changes.
TEST(TakeLoading, AFileWithABytePastItsTakeIsRefused) {
  TempFolder folder;
  cTimeline take;
  take.AddTrack(TrackOf({0.0, 0.01}, {{900, 11}}));
  Bytes bytes = ToBytes(take);
  bytes.push_back(0x2A);
  const std::string path = folder.File("longer.tim");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ProjectEngine rig;
  cAppCore& core = rig.Core();
  cTimeline* before = core.Timeline();
  try {
    LoadTimeline(core, path);
    ADD_FAILURE() << "a take with a byte more loaded";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Timeline file is corrupt");
  }
  EXPECT_EQ(core.Timeline(), before);
  EXPECT_EQ(core.CameraCount(), 0);
}

// A take loaded through the engine and saved with no change is the same file, whatever
// groups the engine had to add or already had beside the take's tracks; played first,
// too. Tracks the file held stay, empty ones included.
TEST(TakeLoading, ATakeSavedUnchangedKeepsItsBytes) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> tracks;   // frame times per track; empty: no frames
    int groupsBefore;                          // the engine's groups before the load
  };
  const Case cases[] = {
      {"one track into an engine of two groups", {{0.0, 0.01, 0.02}}, 2},
      {"one track into an engine of four groups", {{0.0, 0.01}}, 4},
      {"two tracks", {{0.0, 0.01}, {0.005, 0.015}}, 2},
      {"three tracks: a group is added", {{0.0}, {0.01}, {0.02}}, 2},
      {"an empty track of the file's last", {{0.0, 0.01}, {}}, 2},
      {"an empty track of the file's between", {{0.0, 0.01}, {}, {0.005}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    cTimeline take;
    int serial = 700;
    for (const auto& times : c.tracks) {
      take.AddTrack(times.empty() ? new cTimelineTrack : TrackOf(times, {{serial++, 11}}));
    }
    const Bytes bytes = ToBytes(take);
    const std::string path = folder.File("take.tim");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (bool played : {false, true}) {
      SCOPED_TRACE(played ? "played" : "not played");
      ProjectEngine rig;
      cAppCore& core = rig.Core();
      while (core.SyncGroupCount() < c.groupsBefore) ASSERT_TRUE(core.CreateSyncGroup());
      LoadTimeline(core, path);
      ASSERT_GE(core.Timeline()->TrackCount(), core.SyncGroupCount());
      if (played) {
        core.PlayForward();
        for (int i = 0; i < 5; ++i) core.Update(false);
        core.SeekToEnd();
      }
      const std::string again = folder.File(played ? "played.tim" : "again.tim");
      core.SaveTimeline(again.c_str());
      EXPECT_EQ(FileBytes(again), bytes);
    }
  }
}

TEST(TakeLoading, ASavedTakeLoadsFromItsFileAndPlays) {
  TempFolder folder;
  const std::string path = folder.File("take.tim");
  Bytes saved;
  {
    ProjectEngine rig;
    rig.AddCamera(300);
    rig.Core().Timeline()->Track(0)->Append(FrameOf(0.0, {{300, 11}}));
    rig.Core().Timeline()->Track(0)->Append(FrameOf(0.5, {{300, 11}}));
    rig.Core().SaveTimeline(path.c_str());
    saved = ToBytes(*rig.Core().Timeline());
  }
  ProjectEngine rig;
  cAppCore& core = rig.Core();
  try {
    LoadTimeline(core, folder.File("missing.tim"));
    ADD_FAILURE() << "a missing file loaded";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unable to open file");
  }
  core.SeekToEnd();  // playing a take: the loaded one starts live
  LoadTimeline(core, path);
  EXPECT_EQ(core.Timeline()->Mode(), cTimeline::kModeLive);
  EXPECT_EQ(ToBytes(*core.Timeline()), saved);
  ASSERT_NE(core.CameraBySerial(300), nullptr);
  core.PlayForward();
  EXPECT_EQ(core.Timeline()->Mode(), cTimeline::kModeForward);
}

}  // namespace
