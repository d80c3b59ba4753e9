// Frame synchroniser: hardware and software groups, partial groups, the group pool,
// registration limits, group times and concurrent delivery.
#include "camera/tests/manager/manager_test_support.h"

#include "camera/frames/bitmap.h"
#include "camera/frames/time_stamp.h"
#include "camera/manager/frame_group.h"
#include "camera/manager/module_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <string>

namespace Visorium {
namespace {

using namespace Testing;

// Cameras registered with one synchroniser; the synchroniser goes first on destruction.
struct Rig {
  explicit Rig(int cameras, bool partial = false) {
    for (int i = 0; i < cameras; ++i) mCameras.push_back(std::make_unique<FakeCamera>());
    mSync = std::make_unique<cModuleSync>();
    mSync->SetAllowPartialGroups(partial);
    mSync->AddListener(&mListener);
    for (int i = 0; i < cameras; ++i) mSync->AddCamera(mCameras[i].get(), 100 + i);
  }
  ~Rig() { mSync.reset(); }

  struct Arrival {
    int camera;
    int id;
  };
  // Time stamps follow the id at 100 per second unless given.
  void Deliver(const std::vector<Arrival>& arrivals) {
    for (const Arrival& a : arrivals) mCameras[a.camera]->Deliver(a.id, a.id * 0.01);
  }
  std::vector<int> GroupIDs() {
    std::vector<int> ids;
    for (const GroupSummary& g : DrainGroups(*mSync)) {
      ids.push_back(g.mIDs.empty() ? -1 : g.mIDs[0]);
    }
    return ids;
  }

  std::vector<std::unique_ptr<FakeCamera>> mCameras;
  std::unique_ptr<cModuleSync> mSync;
  CountingSyncListener mListener;
};

TEST(FrameSynchroniser, GroupsFormWhenEveryCameraHoldsTheId) {
  struct Case {
    const char* name;
    std::vector<Rig::Arrival> arrivals;
    std::vector<int> groups;
  };
  const Case cases[] = {
      {"all in order", {{0, 5}, {1, 5}, {2, 5}}, {5}},
      {"late camera", {{0, 5}, {1, 5}, {0, 6}, {1, 6}, {2, 5}, {2, 6}}, {5, 6}},
      {"id wraps at 8 bits",
       {{0, 255}, {1, 255}, {2, 255}, {0, 256}, {1, 256}, {2, 256}},
       {255, 0}},
      {"missing camera holds the group back", {{0, 7}, {1, 7}}, {}},
      {"frame pushed out of a 4-deep ring",
       {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 1}, {2, 1}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(3);
    rig.Deliver(c.arrivals);
    EXPECT_EQ(rig.GroupIDs(), c.groups);
    EXPECT_EQ(rig.mListener.mGroups.load(), static_cast<int>(c.groups.size()));
  }
}

TEST(FrameSynchroniser, HardwareGroupCarriesFramesTagsAndTimes) {
  Rig rig(2);
  rig.mCameras[0]->Deliver(5, 10.000);
  rig.mCameras[1]->Deliver(5, 10.004);
  FrameGroup* group = rig.mSync->NextFrameGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->FrameCount(), 2);
  EXPECT_EQ(group->SyncKind(), FrameGroup::kSyncHardware);
  EXPECT_EQ(group->CameraTag(0), 100);
  EXPECT_EQ(group->CameraTag(1), 101);
  EXPECT_EQ(group->CameraTag(2), 0);
  EXPECT_EQ(group->Frame(2), nullptr);
  EXPECT_NEAR(group->TimeStamp(), 10.002, 1e-9);
  EXPECT_NEAR(group->FirstFrameTime(), 10.000, 1e-9);
  EXPECT_NEAR(group->Spread(), 0.004, 1e-9);
  EXPECT_NEAR(group->TimeOffset(0), -0.002, 1e-9);
  EXPECT_NEAR(group->TimeOffset(1), 0.002, 1e-9);
  EXPECT_EQ(rig.mSync->LastSyncKind(), FrameGroup::kSyncHardware);
  EXPECT_NEAR(rig.mSync->LastSpread(), 0.004, 1e-9);
  // Frames go back to their camera's pool with the last release of the group.
  EXPECT_EQ(rig.mCameras[0]->FreeFrameCount(), 9);
  group->Release();
  EXPECT_EQ(rig.mCameras[0]->FreeFrameCount(), 10);
  EXPECT_EQ(rig.mSync->FreeGroupCount(), cModuleSync::kPoolSize);
}

TEST(FrameSynchroniser, InvalidFramesAndUnregisteredCamerasAreReleasedAtOnce) {
  Rig rig(1);
  FakeCamera stranger;
  stranger.AttachModule(rig.mSync.get());
  Frame frame;
  frame.SetCamera(&stranger);
  frame.SetInvalid(false);
  EXPECT_TRUE(rig.mSync->PostFrame(&stranger, &frame));
  EXPECT_EQ(frame.RefCount(), 0);
  frame.SetCamera(rig.mCameras[0].get());
  frame.SetInvalid(true);
  EXPECT_TRUE(rig.mSync->PostFrame(rig.mCameras[0].get(), &frame));
  EXPECT_EQ(frame.RefCount(), 0);
  stranger.DetachModule(rig.mSync.get());
  frame.SetCamera(nullptr);
}

TEST(FrameSynchroniser, StalledCameraIsDroppedFromSoftwareGroupsUntilIdsMatchAgain) {
  Rig rig(2, /*partial=*/true);
  // Both cameras deliver ids 0..3 together, then camera 1 stalls.
  for (int id = 0; id < 4; ++id) rig.Deliver({{0, id}, {1, id}});
  EXPECT_EQ(DrainGroups(*rig.mSync).size(), 4u);
  // Camera 1 holds one last frame (id 200) that matches nothing camera 0 will send.
  rig.mCameras[1]->Deliver(200, 0.04);
  for (int id = 4; id <= 24; ++id) rig.mCameras[0]->Deliver(id, id * 0.01);
  // 21 frames since the last group > 2 cameras x 10: timestamp grouping from now on.
  std::vector<GroupSummary> groups = DrainGroups(*rig.mSync);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0].mKind, FrameGroup::kSyncSoftware);
  EXPECT_EQ(groups[0].mCount, 2);   // the stalled camera's last frame first
  rig.mCameras[0]->Deliver(25, 0.25);
  rig.mCameras[0]->Deliver(26, 0.26);
  groups = DrainGroups(*rig.mSync);
  ASSERT_FALSE(groups.empty());
  for (const GroupSummary& g : groups) {
    EXPECT_EQ(g.mKind, FrameGroup::kSyncSoftware);
    EXPECT_EQ(g.mCount, 1);
    EXPECT_EQ(g.mTags, std::vector<int>({100}));
  }
  EXPECT_EQ(rig.mSync->LastSyncKind(), FrameGroup::kSyncSoftware);
  // The stalled camera comes back in step: the next id match builds a hardware group.
  rig.Deliver({{0, 27}, {1, 27}});
  groups = DrainGroups(*rig.mSync);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.back().mKind, FrameGroup::kSyncHardware);
  EXPECT_EQ(groups.back().mCount, 2);
  // Hardware mode again: single frames no longer make groups.
  rig.mCameras[0]->Deliver(28, 0.28);
  rig.mCameras[0]->Deliver(29, 0.29);
  EXPECT_TRUE(DrainGroups(*rig.mSync).empty());
}

TEST(FrameSynchroniser, WithoutPartialGroupsAStalledCameraBlocksSoftwareGroups) {
  Rig rig(2, /*partial=*/false);
  for (int id = 0; id <= 30; ++id) rig.mCameras[0]->Deliver(id, id * 0.01);
  EXPECT_TRUE(DrainGroups(*rig.mSync).empty());
}

TEST(FrameSynchroniser, PartialGroupsSkipCamerasThatDoNotExpectTheId) {
  struct Case {
    const char* name;
    bool partial;
    std::vector<int> groupSizes;
  };
  const Case cases[] = {
      {"partial allowed", true, {2, 3}},
      {"partial not allowed", false, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(3, c.partial);
    rig.mCameras[2]->mRejectedIDs = {4};   // decimated camera: no frame 4
    rig.Deliver({{0, 4}, {1, 4}, {0, 5}, {1, 5}, {2, 5}});
    std::vector<int> sizes;
    for (const GroupSummary& g : DrainGroups(*rig.mSync)) sizes.push_back(g.mCount);
    EXPECT_EQ(sizes, c.groupSizes);
  }
}

// Cameras start one after another and their frames arrive out of order now and then.
// Groups by frame id must form from the first frames on: a camera that has not sent yet
// holds back only the group of the newest id, so no group waits for it until the time-stamp
// fallback mixes frames of different ids.
TEST(FrameSynchroniser, CamerasStartingOneAfterAnotherFormWholeGroupsOfOneId) {
  struct Case {
    const char* name;
    std::vector<int> firstIds;   // per camera
  };
  const Case cases[] = {
      {"all start on one id", {5, 5, 5, 5}},
      {"staggered start", {1, 1, 20, 35}},
      {"the first camera starts last", {30, 2, 2, 12}},
  };
  constexpr int kLastId = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int cameras = static_cast<int>(c.firstIds.size());
    Rig rig(cameras, /*partial=*/true);
    std::vector<std::vector<Rig::Arrival>> byId(kLastId + 1);
    for (int id = 1; id <= kLastId; ++id) {
      for (int k = 0; k < cameras; ++k) {
        const int i = (k + id) % cameras;   // the order changes from id to id
        if (id >= c.firstIds[static_cast<size_t>(i)]) byId[static_cast<size_t>(id)].push_back({i, id});
      }
    }
    std::vector<Rig::Arrival> arrivals;
    for (int id = 1; id <= kLastId; ++id) {
      std::vector<Rig::Arrival>& these = byId[static_cast<size_t>(id)];
      std::vector<Rig::Arrival>& next = id < kLastId ? byId[static_cast<size_t>(id) + 1] : these;
      // Now and then a camera's frame arrives after another camera's next one (never a
      // camera's first frame: a group does not wait for a camera that has yet to start).
      if (id % 7 == 0 && these.size() >= 2 && &next != &these && !next.empty() &&
          c.firstIds[static_cast<size_t>(these.back().camera)] < id) {
        next.insert(next.begin() + 1, these.back());
        these.pop_back();
      }
      arrivals.insert(arrivals.end(), these.begin(), these.end());
    }
    std::vector<GroupSummary> groups;
    for (const Rig::Arrival& a : arrivals) {
      rig.Deliver({a});
      for (GroupSummary& g : DrainGroups(*rig.mSync)) groups.push_back(std::move(g));
    }
    const int firstId = *std::min_element(c.firstIds.begin(), c.firstIds.end());
    ASSERT_EQ(static_cast<int>(groups.size()), kLastId - firstId + 1);
    for (size_t n = 0; n < groups.size(); ++n) {
      const int id = firstId + static_cast<int>(n);
      SCOPED_TRACE(id);
      const GroupSummary& g = groups[n];
      EXPECT_EQ(g.mKind, FrameGroup::kSyncHardware);
      EXPECT_EQ(g.mIDs, std::vector<int>(static_cast<size_t>(g.mCount), id));
      int started = 0;
      for (int first : c.firstIds) started += id >= first ? 1 : 0;
      EXPECT_EQ(g.mCount, started);
    }
  }
}

TEST(FrameSynchroniser, ExpectedFrameCountCompletesTheNextGroupOnce) {
  Rig rig(3);
  rig.mSync->SetExpectedFrameCount(1);
  rig.mCameras[0]->Deliver(8, 0.08);
  std::vector<GroupSummary> groups = DrainGroups(*rig.mSync);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].mCount, 1);
  // One-shot: the next single frame makes no group.
  rig.mCameras[0]->Deliver(9, 0.09);
  EXPECT_TRUE(DrainGroups(*rig.mSync).empty());
}

// A take keeps the groups the time-stamp fallback made: replayed, their frames of
// different ids are grouped by camera and time stamp, and a live frame posted meanwhile
// stays out. Frames an id already grouped are not grouped twice.
TEST(FrameSynchroniser, ReplayedFramesGroupByCameraAndTimeWhateverTheirIds) {
  struct Case {
    const char* name;
    std::vector<int> ids;  // per camera
    bool groupedById;
  };
  const Case cases[] = {{"one id", {10, 10, 10}, true},
                        {"ids of a time-stamp group", {10, 10, 12}, false},
                        {"every id different", {10, 11, 12}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(3);
    std::vector<cModuleSync::HeldFrame> replayed;
    for (int i = 0; i < 3; ++i) {
      rig.mSync->SetExpectedFrameCount(3);
      const double stamp = 0.1 + 0.001 * i;
      rig.mCameras[static_cast<size_t>(i)]->Deliver(c.ids[static_cast<size_t>(i)], stamp);
      replayed.push_back({rig.mCameras[static_cast<size_t>(i)].get(), stamp});
      if (i == 1) rig.mCameras[1]->Deliver(90, 5.0);  // a live frame in flight
    }
    rig.mSync->SetExpectedFrameCount(1);  // as for a fourth record that did not decode
    EXPECT_EQ(rig.mSync->GroupHeldFrames(replayed.data(), 3), !c.groupedById);
    const std::vector<GroupSummary> groups = DrainGroups(*rig.mSync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].mCount, 3);
    EXPECT_EQ(groups[0].mIDs, c.ids);
    EXPECT_EQ(groups[0].mTags, (std::vector<int>{100, 101, 102}));
    EXPECT_NEAR(groups[0].mTimeStamp, 0.101, 1e-12);
    EXPECT_NEAR(groups[0].mSpread, 0.002, 1e-12);
    EXPECT_FALSE(rig.mSync->GroupHeldFrames(replayed.data(), 3)) << "nothing of the replay is held any more";
    // The override ended with the replay: a live frame alone completes no group.
    rig.mCameras[0]->Deliver(91, 5.01);
    EXPECT_TRUE(DrainGroups(*rig.mSync).empty());
  }
}

// Frames outside any camera pool, so the test can fill every group record.
struct LooseFrames {
  Frame* Make(int id, double time) {
    mFrames.push_back(std::make_unique<Frame>());
    Frame* frame = mFrames.back().get();
    frame->SetInvalid(false);
    frame->SetFrameID(id);
    frame->SetTimeStamp(time);
    return frame;
  }
  std::vector<std::unique_ptr<Frame>> mFrames;
};

bool ShowsOverflow(FakeCamera& camera) {
  for (int i = 0; i < camera.Status().MessageCount(); ++i) {
    if (std::string(camera.Status().MessageText(i)) == "Frame Group Queue Overflow") return true;
  }
  return false;
}

TEST(FrameSynchroniser, FullPoolPostsOverflowOnEveryCameraAndRecovers) {
  LooseFrames frames;
  Rig rig(3);
  auto postAll = [&](int id) {
    for (int c = 0; c < 3; ++c) {
      rig.mSync->PostFrame(rig.mCameras[c].get(), frames.Make(id, id * 0.01));
    }
  };
  std::vector<FrameGroup*> held;
  for (int id = 0; id < cModuleSync::kPoolSize; ++id) {
    postAll(id);
    held.push_back(rig.mSync->NextFrameGroup());
    ASSERT_NE(held.back(), nullptr);
  }
  EXPECT_EQ(rig.mSync->FreeGroupCount(), 0);
  for (auto& camera : rig.mCameras) EXPECT_FALSE(ShowsOverflow(*camera));

  postAll(10);
  EXPECT_EQ(rig.mSync->NextFrameGroup(), nullptr);
  for (auto& camera : rig.mCameras) EXPECT_TRUE(ShowsOverflow(*camera));
  EXPECT_EQ(rig.mListener.mGroups.load(), cModuleSync::kPoolSize);

  // Matching frames go on arriving while the pool is full, more than ten per camera: the
  // ids match, so no time-stamp grouping follows.
  for (int id = 11; id <= 25; ++id) postAll(id);
  // The frames stay in the rings: once a record is free the next match builds a group.
  held.front()->Release();
  held.erase(held.begin());
  postAll(26);
  std::vector<GroupSummary> groups = DrainGroups(*rig.mSync);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].mKind, FrameGroup::kSyncHardware);
  EXPECT_EQ(groups[0].mIDs, std::vector<int>({26, 26, 26}));
  for (FrameGroup* group : held) group->Release();
  EXPECT_EQ(rig.mSync->FreeGroupCount(), cModuleSync::kPoolSize);
}

TEST(FrameSynchroniser, CameraPastTheLimitIsRefusedAndLeftDetached) {
  LooseFrames frames;
  std::vector<std::unique_ptr<FakeCamera>> cameras;
  for (int i = 0; i <= cModuleSync::kMaxCameras; ++i) {
    cameras.push_back(std::make_unique<FakeCamera>());
  }
  {
    cModuleSync sync;
    for (int i = 0; i < cModuleSync::kMaxCameras; ++i) sync.AddCamera(cameras[i].get(), i);
    FakeCamera* refused = cameras.back().get();
    try {
      sync.AddCamera(refused, 999);
      ADD_FAILURE() << "no refusal";
    } catch (const char* text) {
      EXPECT_STREQ(text, "Unable to add cameras: max cameras reached");
    }
    EXPECT_EQ(sync.CameraCount(), cModuleSync::kMaxCameras);
    EXPECT_EQ(sync.CameraIndex(refused), -1);
    EXPECT_EQ(refused->ModuleCount(), 0);
    // Registered cameras go on forming groups (255 frames at most per group).
    for (int i = 0; i < cModuleSync::kMaxCameras; ++i) {
      sync.PostFrame(cameras[i].get(), frames.Make(3, 0.03));
    }
    FrameGroup* group = sync.NextFrameGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->FrameCount(), FrameGroup::kMaxFrames);
    group->Release();
    // Adding a registered camera again attaches it only once.
    sync.AddCamera(cameras[0].get(), 7);
    EXPECT_EQ(cameras[0]->ModuleCount(), 1);
  }
  for (auto& camera : cameras) EXPECT_EQ(camera->ModuleCount(), 0);
  for (auto& frame : frames.mFrames) EXPECT_EQ(frame->RefCount(), 0);
}

TEST(FrameSynchroniser, RemoveCameraDetachesAndReleasesHeldFrames) {
  Rig rig(3);
  rig.Deliver({{0, 1}, {1, 1}});
  EXPECT_EQ(rig.mCameras[0]->FreeFrameCount(), 9);
  rig.mSync->RemoveCamera(rig.mCameras[2].get());
  EXPECT_EQ(rig.mCameras[0]->FreeFrameCount(), 10);
  EXPECT_EQ(rig.mCameras[2]->ModuleCount(), 0);
  EXPECT_EQ(rig.mSync->CameraCount(), 2);
  rig.Deliver({{0, 2}, {1, 2}});
  EXPECT_EQ(rig.GroupIDs(), std::vector<int>({2}));
  rig.mSync->RemoveAllCameras();
  EXPECT_EQ(rig.mSync->CameraCount(), 0);
  for (auto& camera : rig.mCameras) EXPECT_EQ(camera->ModuleCount(), 0);
}

// A removed camera may be destroyed right after: groups still waiting to be taken give
// its frames back, and groups of the other cameras stay queued in order.
TEST(FrameSynchroniser, RemoveCameraDropsQueuedGroupsHoldingItsFrames) {
  Rig rig(2);
  rig.Deliver({{0, 1}, {1, 1}, {0, 2}, {1, 2}});
  ASSERT_EQ(rig.mCameras[1]->FreeFrameCount(), 8);
  rig.mSync->RemoveCamera(rig.mCameras[1].get());
  EXPECT_EQ(rig.mCameras[1]->FreeFrameCount(), 10) << "the removed camera's frames are all back";
  EXPECT_EQ(rig.mCameras[0]->FreeFrameCount(), 10);
  EXPECT_EQ(rig.mSync->NextFrameGroup(), nullptr);
  rig.mCameras[1].reset();
  rig.Deliver({{0, 3}, {0, 4}});
  EXPECT_EQ(rig.GroupIDs(), std::vector<int>({3, 4})) << "the remaining camera's groups keep their order";
  EXPECT_EQ(rig.mSync->FreeGroupCount(), cModuleSync::kPoolSize);
}

// Group times from frame ids (time-base mode 1) at the nominal 100 per second.
TEST(FrameSynchroniser, FrameIdTimesKeepIncreasingAcrossIdWraps) {
  struct Case {
    const char* name;
    std::vector<int> ids;
    std::vector<double> times;
  };
  const Case cases[] = {
      {"8-bit ids wrap at 256", {254, 255, 0, 1}, {0.0, 0.01, 0.02, 0.03}},
      {"full ids wrap at 2^24", {16777214, 16777215, 0}, {0.0, 0.01, 0.02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LooseFrames frames;
    Rig rig(1);
    rig.mSync->SetTimeBaseMode(1);
    rig.mSync->RequestRebase();
    std::vector<double> times;
    for (int id : c.ids) {
      rig.mSync->PostFrame(rig.mCameras[0].get(), frames.Make(id, 0.0));
      for (const GroupSummary& g : DrainGroups(*rig.mSync)) times.push_back(g.mTimeStamp);
    }
    ASSERT_EQ(times.size(), c.times.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.times[i], 1e-9);
  }
}

TEST(FrameSynchroniser, RebaseInTimestampModeMakesTheGroupTimeZero) {
  Rig rig(2);
  rig.mSync->RequestRebase();
  rig.mCameras[0]->Deliver(1, 5.0);
  rig.mCameras[1]->Deliver(1, 5.002);
  rig.mCameras[0]->Deliver(2, 5.010);
  rig.mCameras[1]->Deliver(2, 5.012);
  std::vector<GroupSummary> groups = DrainGroups(*rig.mSync);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_DOUBLE_EQ(groups[0].mTimeStamp, 0.0);
  EXPECT_NEAR(groups[0].mFirstFrameTime, -0.001, 1e-9);
  EXPECT_NEAR(groups[1].mTimeStamp, 0.010, 1e-9);
}

// Cameras on their own threads deliver in step; every id forms one hardware group with
// a frame of every camera. Groups are taken between steps.
TEST(FrameSynchroniser, CamerasOnTheirOwnThreadsFormHardwareGroups) {
  for (int cameraCount : {2, 8, 64}) {
    SCOPED_TRACE(cameraCount);
    Rig rig(cameraCount);
    constexpr int kFrames = 300;
    std::vector<GroupSummary> groups;
    std::barrier step(cameraCount, [&]() noexcept {
      for (GroupSummary& g : DrainGroups(*rig.mSync)) groups.push_back(std::move(g));
    });
    std::vector<std::thread> threads;
    for (int c = 0; c < cameraCount; ++c) {
      threads.emplace_back([&, c] {
        for (int id = 0; id < kFrames; ++id) {
          rig.mCameras[c]->Deliver(id, id * 0.01 + c * 1e-5);
          step.arrive_and_wait();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(groups.size(), static_cast<size_t>(kFrames));
    for (int id = 0; id < kFrames; ++id) {
      const GroupSummary& g = groups[id];
      EXPECT_EQ(g.mKind, FrameGroup::kSyncHardware);
      ASSERT_EQ(g.mCount, cameraCount);
      EXPECT_EQ(std::set<int>(g.mIDs.begin(), g.mIDs.end()), std::set<int>({id & 0xFF}));
      std::set<int> tags(g.mTags.begin(), g.mTags.end());
      EXPECT_EQ(static_cast<int>(tags.size()), cameraCount);
    }
    for (auto& camera : rig.mCameras) EXPECT_EQ(camera->FreeFrameCount(), 10);
  }
}

// Free-running cameras and a consumer thread: whatever groups form are well formed and
// every frame returns to its pool.
TEST(FrameSynchroniser, FreeRunningCamerasAndConsumerStayConsistent) {
  for (int cameraCount : {2, 16, 64}) {
    SCOPED_TRACE(cameraCount);
    Rig rig(cameraCount, /*partial=*/true);
    std::atomic<bool> done{false};
    std::atomic<int> badGroups{0};
    std::atomic<int> taken{0};
    std::thread consumer([&] {
      while (!done.load() || rig.mSync->FreeGroupCount() != cModuleSync::kPoolSize) {
        FrameGroup* group = rig.mSync->NextFrameGroup();
        if (!group) {
          if (done.load()) break;
          std::this_thread::yield();
          continue;
        }
        std::set<int> ids;
        for (int i = 0; i < group->FrameCount(); ++i) {
          Frame* frame = group->Frame(i);
          ids.insert(frame->FrameID() & 0xFF);
          frame->Release();
        }
        if (group->SyncKind() == FrameGroup::kSyncHardware && ids.size() != 1) ++badGroups;
        group->Release();
        ++taken;
      }
    });
    std::vector<std::thread> threads;
    for (int c = 0; c < cameraCount; ++c) {
      threads.emplace_back([&, c] {
        for (int id = 0; id < 400; ++id) {
          rig.mCameras[c]->Deliver(id, id * 0.01);
          if ((id + c) % 7 == 0) std::this_thread::yield();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    done = true;
    consumer.join();
    while (FrameGroup* group = rig.mSync->NextFrameGroup()) group->Release();
    EXPECT_EQ(badGroups.load(), 0);
    EXPECT_GT(taken.load() + rig.mListener.mGroups.load(), 0);
    EXPECT_EQ(rig.mSync->FreeGroupCount(), cModuleSync::kPoolSize);
    rig.mSync->RemoveAllCameras();
    for (auto& camera : rig.mCameras) EXPECT_EQ(camera->FreeFrameCount(), 10);
  }
}

std::atomic<double> gManagerClock{0.0};
double ManagerClock() { return gManagerClock.load(); }

// The frame step's latency is the manager's clock now minus the newest group's time: that
// time is the manager's clock at the group's completion, whichever clock the group's own
// time stamp follows (frame ids, frame time stamps, or the software clock, which runs
// ahead of the manager's after a hardware group and made the latency negative).
TEST(FrameSynchroniser, CompletionIsOnTheManagersClockForEveryKindOfGroup) {
  SetTimeStampSource(&ManagerClock);
  struct Case {
    const char* name;
    int timeBaseMode;
  };
  for (const Case& c : {Case{"time stamps", 0}, Case{"frame ids", 1}}) {
    SCOPED_TRACE(c.name);
    gManagerClock = 50.0;
    Rig rig(2, /*partial=*/true);
    rig.mSync->SetTimeBaseMode(c.timeBaseMode);
    EXPECT_EQ(rig.mSync->LastGroupTime(), 0.0);
    // Frame ids far ahead of the manager's clock, as cameras that ran before it started.
    for (int id = 9000; id < 9004; ++id) {
      gManagerClock = gManagerClock + 0.01;
      rig.mCameras[0]->Deliver(id, gManagerClock - 0.004);
      rig.mCameras[1]->Deliver(id, gManagerClock - 0.002);
      EXPECT_EQ(rig.mSync->LastGroupTime(), gManagerClock.load());
      EXPECT_EQ(rig.mSync->LastSyncKind(), FrameGroup::kSyncHardware);
    }
    DrainGroups(*rig.mSync);
    // Camera 1 stalls; camera 0's frames are grouped by time from the 21st frame on.
    rig.mCameras[1]->Deliver(77, gManagerClock.load());
    gManagerClock = gManagerClock + 2.0;
    for (int id = 9004; id < 9030; ++id) {
      gManagerClock = gManagerClock + 0.01;
      rig.mCameras[0]->Deliver(id, gManagerClock - 0.004);
    }
    ASSERT_EQ(rig.mSync->LastSyncKind(), FrameGroup::kSyncSoftware);
    EXPECT_EQ(rig.mSync->LastGroupTime(), gManagerClock.load());
    DrainGroups(*rig.mSync);
  }
  SetTimeStampSource(nullptr);
}

TEST(FrameSynchroniser, OverlayNamesTheLastSyncKind) {
  Rig rig(2);
  Bitmap bitmap(320, 240, 0, 8);
  rig.mCameras[0]->SetTextOverlay(false);
  rig.mSync->DrawOverlay(rig.mCameras[0].get(), nullptr, bitmap);
  bool anyLit = false;
  for (int y = 0; y < 240 && !anyLit; ++y)
    for (int x = 0; x < 320 && !anyLit; ++x) anyLit = bitmap.GetPixel(x, y) != 0;
  EXPECT_FALSE(anyLit);
  rig.mCameras[0]->SetTextOverlay(true);
  rig.mSync->DrawOverlay(rig.mCameras[0].get(), nullptr, bitmap);
  // "Sync: None" right-aligned 15 pixels from the edge, from row height - 26.
  const int left = 320 - 8 * 10 - 15;
  bool litInBox = false;
  for (int y = 240 - 26; y < 240 - 14 && !litInBox; ++y)
    for (int x = left; x < 320 - 15 && !litInBox; ++x) litInBox = bitmap.GetPixel(x, y) != 0;
  EXPECT_TRUE(litInBox);
}

}  // namespace
}  // namespace Visorium
