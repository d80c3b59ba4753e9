// Camera groups: types and membership, settings that reach cameras only when changed,
// the capture volume, most-common values, the engine core's group rules, the ground
// plane's checks, and the frame step's candidate selection for both engines.
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/groups/groups_test_support.h"
#include "render/scene/capture_volume_grid.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/reconstruction/reconstructor_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using namespace CoreTesting;

TEST(SyncGroup, TypeFollowsTheFirstCameraAndTheLimitIs256) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  SyncGroup group(engine.core);
  TrackerCamera ethernet(cameras.Make(1, true));
  group.AddCamera(&ethernet);
  EXPECT_EQ(group.GroupType(), SyncGroup::kTypeEthernet);
  EXPECT_EQ(group.GetSettings().cameraColor, SyncGroup::kEthernetColor);
  EXPECT_EQ(ethernet.Group(), &group);
  group.RemoveCamera(&ethernet);
  EXPECT_EQ(group.GroupType(), SyncGroup::kTypeAny);
  EXPECT_EQ(ethernet.Group(), nullptr);
  TrackerCamera usb(cameras.Make(2, false));
  group.AddCamera(&usb);
  EXPECT_EQ(group.GroupType(), SyncGroup::kTypeUSB);
  group.RemoveCamera(&usb);

  // Membership counts tracker cameras: one camera object behind all of them keeps this
  // quick.
  ImagingCamera* shared = cameras.Make(100);
  std::vector<std::unique_ptr<TrackerCamera>> members;
  for (int i = 0; i < SyncGroup::kMaxCameras; ++i) {
    shared->AddUser();
    members.push_back(std::make_unique<TrackerCamera>(shared));
    group.AddCamera(members.back().get());
  }
  EXPECT_EQ(group.CameraCount(), 256);
  TrackerCamera extra(cameras.Make(999));
  try {
    group.AddCamera(&extra);
    ADD_FAILURE() << "the 257th camera was accepted";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unable to add cameras: max cameras reached");
  }
  EXPECT_EQ(extra.Group(), nullptr);
  while (group.CameraCount() > 0) group.RemoveCamera(group.Camera(0));
}

TEST(SyncGroup, MostCommonValuesLimitsAndBulkStatesOfEmptyAndFullGroups) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  SyncGroup group(engine.core);
  EXPECT_EQ(group.MostCommonExposure(), 1);
  EXPECT_EQ(group.MaxOfMaximumFrameRates(), 1);
  EXPECT_EQ(group.MaxOfMinimumFrameRates(), 1);
  EXPECT_EQ(group.MaxOfMaximumExposures(), 399);
  EXPECT_EQ(group.MaxOfMinimumExposures(), 1);
  EXPECT_EQ(group.QuietModeState(), 0);
  EXPECT_EQ(group.ContinuousIRState(), 1);
  EXPECT_EQ(group.IRFilterState(), 3);

  std::vector<std::unique_ptr<TrackerCamera>> members;
  for (int exposure : {10, 20, 20, 10}) {
    ImagingCamera* camera = cameras.Make(static_cast<int>(members.size()) + 1);
    camera->SetExposure(exposure);
    members.push_back(std::make_unique<TrackerCamera>(camera));
    group.AddCamera(members.back().get());
  }
  EXPECT_EQ(group.MostCommonExposure(), 10);  // a tie goes to the value seen first
  EXPECT_EQ(group.MaxOfMaximumExposures(), 399);
  while (group.CameraCount() > 0) group.RemoveCamera(group.Camera(0));
}

TEST(SyncGroup, SettingsReachTheCamerasOnlyWhenTheyChange) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  CountingListener listener;
  engine->SetListener(&listener);
  SyncGroup group(engine.core);
  ImagingCamera* camera = cameras.Make(1);
  TrackerCamera member(camera);
  group.AddCamera(&member);

  const int before = camera->commands;
  group.SetSettings(group.GetSettings());
  EXPECT_EQ(camera->commands, before);
  EXPECT_EQ(listener.syncGroupsChanged, 0);

  cCameraGroupSettings settings = group.GetSettings();
  settings.shutterOffset = 250;
  settings.objectMargin = 5;
  group.SetSettings(settings);
  EXPECT_EQ(camera->commands, before + 2);
  EXPECT_EQ(listener.syncGroupsChanged, 1);
  int a, b, c, d, e, f;
  camera->GetObjectModeSettings(a, b, c, d, e, f);
  EXPECT_EQ(d, 255);

  // The capture volume: the overlap alone keeps it, a bound drops it.
  member.SetCameraModel(ModelAt(0.0f));
  settings.volumeResolution = 4;
  settings.volumeCameraOverlap = 1;
  group.SetSettings(settings);
  group.BuildCaptureVolume();
  ASSERT_TRUE(group.HasCaptureVolume());
  EXPECT_GT(group.CaptureVolumeCellsShown(), 0);
  EXPECT_GT(group.CaptureVolume()->SurfaceCount(), 0);
  settings.volumeCameraOverlap = 2;
  group.SetSettings(settings);
  EXPECT_TRUE(group.HasCaptureVolume());
  EXPECT_EQ(group.CaptureVolumeCellsShown(), 0);  // one camera never makes two
  EXPECT_EQ(group.CaptureVolume()->SurfaceCount(), 0) << "the drawn shell follows the new overlap";
  // Overlaps from a project past the int range: no cell has that many cameras.
  for (double overlap : {1e12, 4294967296.0}) {
    settings.volumeCameraOverlap = overlap;
    group.SetSettings(settings);
    EXPECT_EQ(group.CaptureVolumeCellsShown(), 0) << overlap;
  }
  settings.boundsMaxY = 5.0;
  group.SetSettings(settings);
  EXPECT_FALSE(group.HasCaptureVolume());
  group.RemoveCamera(&member);
  engine->SetListener(nullptr);
}

TEST(SyncGroup, EngineCoreKeepsItsLastGroupAndReHomesTheCamerasOfARemovedOne) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  CountingListener listener;
  engine->SetListener(&listener);
  ASSERT_EQ(engine->SyncGroupCount(), 2);
  auto* tracker = new TrackerCamera(cameras.Make(1));
  ASSERT_TRUE(engine->AddCamera(tracker));
  SyncGroup* first = engine->SyncGroupByIndex(0);
  SyncGroup* second = engine->SyncGroupByIndex(1);
  ASSERT_EQ(tracker->Group(), first);

  struct Refusal {
    const char* name;
    TrackerCamera* camera;
    int index;
    const char* text;
  };
  TrackerCamera loose(cameras.Make(2));
  const Refusal refusals[] = {
      {"index", tracker, 2, "Unable to move camera to sync group (sync group out of range)"},
      {"negative", tracker, -1, "Unable to move camera to sync group (sync group out of range)"},
      {"no group", &loose, 1, "Camera not associated with a sync group"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    try {
      engine->MoveCameraToSyncGroup(r.camera, r.index);
      ADD_FAILURE() << "moved";
    } catch (const char* text) {
      EXPECT_STREQ(text, r.text);
    }
  }
  const int notices = listener.syncGroupsChanged;
  engine->MoveCameraToSyncGroup(tracker, 0);  // already there
  EXPECT_EQ(listener.syncGroupsChanged, notices);
  engine->MoveCameraToSyncGroup(tracker, 1);
  EXPECT_EQ(tracker->Group(), second);
  EXPECT_EQ(listener.syncGroupsChanged, notices + 1);

  // The group goes; its camera must not keep pointing at it.
  engine->SelectSyncGroup(1);
  engine->RemoveSyncGroup(second, false);
  EXPECT_EQ(engine->SyncGroupCount(), 1);
  EXPECT_EQ(engine->CurrentSyncGroupIndex(), 0);
  EXPECT_EQ(tracker->Group(), first);
  EXPECT_EQ(first->CameraCount(), 1);
  engine->RemoveSyncGroup(first, false);  // the last group stays
  EXPECT_EQ(engine->SyncGroupCount(), 1);
  engine->RemoveSyncGroup(first, true);
  EXPECT_EQ(engine->SyncGroupCount(), 0);
  EXPECT_EQ(tracker->Group(), nullptr);
  engine->SetListener(nullptr);
}

// Removing a group moves the last group into its place: the current group stays the
// current one wherever it went, and whenever the current group or its place changes the
// listeners hear of it.
TEST(SyncGroup, RemovingAGroupKeepsTheCurrentGroupAndSaysWhenItChanges) {
  struct Case {
    const char* name;
    int current;    // of groups 0, 1, 2
    int removed;
    int expected;   // the group (by its first index) current afterwards
    bool notified;
  };
  const Case cases[] = {
      {"current is last, first removed", 2, 0, 2, true},
      {"current is first, first removed", 0, 0, 2, true},
      {"current removed from the middle", 1, 1, 0, true},
      {"current is first, last removed", 0, 2, 0, false},
      {"current in the middle, last removed", 1, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineEngine engine;
    while (engine->SyncGroupCount() < 3) ASSERT_TRUE(engine->CreateSyncGroup());
    SyncGroup* groups[3] = {engine->SyncGroupByIndex(0), engine->SyncGroupByIndex(1), engine->SyncGroupByIndex(2)};
    engine->SelectSyncGroup(c.current);
    CountingListener listener;
    engine->SetListener(&listener);
    engine->RemoveSyncGroup(groups[c.removed], false);
    EXPECT_EQ(engine->CurrentSyncGroup(), groups[c.expected]);
    EXPECT_EQ(listener.groupSettingsChanged > 0, c.notified);
    engine->SetListener(nullptr);
  }
}

TEST(SyncGroup, GroundPlaneNeedsThreeOrderableMarkers) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  SyncGroup* group = engine->SyncGroupByIndex(0);
  auto* tracker = new TrackerCamera(cameras.Make(1));
  ASSERT_TRUE(engine->AddCamera(tracker));
  tracker->SetCameraModel(ModelAt(1.0f));

  // Without a tool size the cameras turn and move but keep their scale: a 3-4-5 triangle
  // twice the size with its corner at (1, 0, 0), long leg along +x, short leg along -z.
  engine->ClearSelection();
  const Marker tool[] = {{1, 0, 0, 0, 1, 0}, {1.8f, 0, 0, 0, 2, 0}, {1, 0, -0.6f, 0, 3, 0}};
  engine->SetFrameMarkers(tool, 3);
  for (int i = 0; i < 3; ++i) engine->SelectMarker(i);
  try {
    group->SetGroundPlane(0.0, 100.0);
  } catch (const char* text) {
    FAIL() << text;
  }
  EXPECT_EQ(engine->SelectedMarkerCount(), 0);
  EXPECT_EQ(group->MarkerCount(), 0);
  // The camera at (1, 0, 3): 3 m from the corner along the tool's -short leg, which
  // becomes -x; 0.1 m raised.
  const float* p = tracker->CameraModel().position;
  EXPECT_NEAR(p[0], -3.0f, 1e-5);
  EXPECT_NEAR(p[1], 0.1f, 1e-5);
  EXPECT_NEAR(p[2], 0.0f, 1e-5);

  // Refusals leave the cameras where they are.
  struct Case {
    const char* name;
    std::vector<Marker> markers;
    const char* text;
  };
  const Case cases[] = {
      {"two selected", {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 2, 0}}, "Need exactly 3 markers.  Select the ground plane "
                                                                  "markers manually to avoid issues with spurious markers"},
      {"isosceles", {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 2, 0}, {0, 0, 1, 0, 3, 0}},
       "unable to sort markers for ground plane calculation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->ClearSelection();
    engine->SetFrameMarkers(c.markers.data(), static_cast<int>(c.markers.size()));
    for (int i = 0; i < static_cast<int>(c.markers.size()); ++i) engine->SelectMarker(i);
    try {
      group->SetGroundPlane(400.0, 0.0);
      ADD_FAILURE() << "accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.text);
    }
    EXPECT_NEAR(tracker->CameraModel().position[0], -3.0f, 1e-5);  // untouched
  }

}

// Three markers in a line order by distance but span no plane: refused before any camera
// turns (the turn would give every camera a pose that is no number).
TEST(SyncGroup, GroundPlaneRefusesMarkersInALine) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  SyncGroup* group = engine->SyncGroupByIndex(0);
  auto* tracker = new TrackerCamera(cameras.Make(1));
  ASSERT_TRUE(engine->AddCamera(tracker));
  tracker->SetCameraModel(ModelAt(1.0f));
  const cCameraModel before = tracker->CameraModel();
  const Marker line[] = {{0, 0, 0, 0, 1, 0}, {0.4f, 0, 0, 0, 2, 0}, {0.9f, 0, 0, 0, 3, 0}};
  engine->SetFrameMarkers(line, 3);
  for (int i = 0; i < 3; ++i) engine->SelectMarker(i);
  try {
    group->SetGroundPlane(400.0, 0.0);
    ADD_FAILURE() << "accepted";
  } catch (const char* text) {
    EXPECT_STREQ(text, "unable to verify markers for ground plane calculation");
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tracker->CameraModel().position[i], before.position[i]);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(tracker->CameraModel().orientation[i], before.orientation[i]);
}

// Frames delivered into a group of two calibrated cameras, with one engine or the other.
class GroupFrameStep : public TwoCameraGroup {
 protected:
  void SetUp() override {
    TwoCameraGroup::SetUp();
    for (int i = 0; i < 2; ++i) tracker[i]->SetCameraModel(ModelAt(i == 0 ? -0.5f : 0.5f));
    group->ResetReconstruction(0.0);
    ASSERT_TRUE(group->HasPointCloud());
  }
  void Configure(int mode, int gutter, int maximumObjects) {
    cCameraGroupSettings settings = group->GetSettings();
    settings.reconstructionEnabled = 1;
    settings.pointCloudEngine = mode;
    settings.filterType = 0;
    settings.pixelGutter = gutter;
    settings.maximum2DObjects = maximumObjects;
    group->SetSettings(settings);
  }
  // One frame group of both cameras, camera 0 with these objects.
  int Step(int id, const std::vector<ImagingCamera::Blob>& blobs) {
    camera[0]->Deliver(id, id * 0.01, blobs);
    camera[1]->Deliver(id, id * 0.01, {{320, 240, 10}});
    return group->ProcessFrameGroup();
  }
};

TEST_F(GroupFrameStep, GutterAndObjectLimitChooseTheCandidates) {
  std::vector<ImagingCamera::Blob> many;
  for (int i = 0; i < 30; ++i) many.push_back({100.0f + i * 10, 100.0f, 10});
  many[3].x = 2.0f;  // inside the gutter: rejected, and still counted against the limit
  struct Case {
    const char* name;
    int gutter, maximum;
    std::vector<ImagingCamera::Blob> blobs;
    int candidates;
  };
  const Case cases[] = {
      {"gutter 5", 5, 512, {{4.9f, 100, 10}, {635.0f, 100, 10}, {5.0f, 100, 10}, {634.9f, 474.9f, 10}}, 2},
      {"no gutter", 0, 512, {{4.9f, 100, 10}, {320.0f, 300, 10}}, 2},
      {"limit 10 of 30", 5, 10, many, 9},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(2, c.gutter, c.maximum);
    ASSERT_EQ(Step(id++, c.blobs), 1);
    cReconstructorCamera* rc = group->Reconstructor().FindCamera(camera[0]->Serial());
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->GetRayCount(), c.candidates);
  }
}

// The first engine's 2D sets hold at most 254 points: a camera seeing more used to give
// no set at all and contribute nothing.
TEST_F(GroupFrameStep, CamerasSeeingMoreThanTheFirstEngineHoldsStillContribute) {
  std::vector<ImagingCamera::Blob> crowd;
  for (int i = 0; i < 300; ++i) crowd.push_back({20.0f + (i % 20) * 30, 20.0f + (i / 20) * 30, 10});
  Configure(1, 0, 512);
  ASSERT_EQ(Step(1, crowd), 1);
  const int serial = camera[0]->Serial();
  EXPECT_EQ(group->PointCloud()->GetRayCount(serial), 254);
}

// Five calibrated cameras whose frame ids never agree: the synchroniser falls back to
// grouping by time stamps, and a group's frames carry different ids. Only an exposure
// more than half of the frames share is reconstructed; two cameras of five sharing an id
// (the usual start-up case: cameras lagging, starting or changing rate one by one) feed
// nothing, as few rays cannot outvote one pulled by a touching blob.
TEST(SyncGroup, AGroupOfMixedIdsIsReconstructedOnlyFromAnExposureMostOfItsFramesShare) {
  constexpr int kCount = 5;
  ImagingCameraSet cameras;
  OfflineEngine engine;
  SyncGroup* group = engine->SyncGroupByIndex(0);
  ImagingCamera* camera[kCount];
  TrackerCamera* tracker[kCount];
  for (int i = 0; i < kCount; ++i) {
    camera[i] = cameras.Make(81 + i);
    tracker[i] = new TrackerCamera(camera[i]);
    ASSERT_TRUE(engine->AddCamera(tracker[i]));
    tracker[i]->SetCameraModel(ModelAt(-1.0f + 0.5f * static_cast<float>(i)));
  }
  group->ResetReconstruction(0.0);
  cCameraGroupSettings settings = group->GetSettings();
  settings.reconstructionEnabled = 1;
  settings.pointCloudEngine = 2;
  settings.filterType = 0;
  group->SetSettings(settings);

  // Ids per round: each camera counts from its own origin, 40 apart, so that no id is
  // ever held by every camera; some rounds give cameras a shared id instead.
  struct Round {
    const char* name;
    int ids[kCount];  // 0: the camera's own count
  };
  const Round rounds[] = {
      {"two of five share", {900, 900, 0, 0, 0}},
      {"three of five share", {910, 0, 910, 0, 910}},
      {"two and two", {920, 920, 0, 921, 921}},
      {"four of five share", {0, 930, 930, 930, 930}},
  };
  int processed = 0, checked = 0;
  auto drain = [&](const char* name) {
    while (group->ProcessFrameGroup() == 1) {
      ++processed;
      // Groups of every camera only (the first ones may lack a camera still starting).
      int ids[kCount];
      bool whole = true;
      for (int i = 0; i < kCount; ++i) {
        const Visorium::Frame* frame = tracker[i]->CurrentFrame();
        whole = whole && frame;
        ids[i] = frame ? frame->FrameID() : -1 - i;
      }
      if (!whole) continue;
      int most = 0, shared = -1;
      for (int i = 0; i < kCount; ++i) {
        const int held = static_cast<int>(std::count(ids, ids + kCount, ids[i]));
        if (held > most) most = held, shared = ids[i];
      }
      for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(testing::Message() << name << ", camera " << i << ", id " << ids[i] << ", shared " << shared
                                        << " by " << most);
        cReconstructorCamera* rc = group->Reconstructor().FindCamera(camera[i]->Serial());
        ASSERT_NE(rc, nullptr);
        const bool fed = most * 2 > kCount && ids[i] == shared;
        EXPECT_EQ(rc->GetRayCount(), fed ? 1 : 0);
      }
      if (most > 1) ++checked;
    }
  };
  int round = 1;
  auto deliver = [&](const int* ids) {
    for (int i = 0; i < kCount; ++i) {
      const int id = ids && ids[i] ? ids[i] : 40 * i + round;
      camera[i]->Deliver(id, round * 0.01, {{320, 240, 10}});
    }
    ++round;
  };
  // Enough rounds without a shared id for the time-stamp fallback to take over.
  for (int r = 0; r < 12; ++r) {
    deliver(nullptr);
    drain("own counts");
  }
  for (const Round& r : rounds) {
    deliver(r.ids);
    drain(r.name);
    // The group of a round is built a round or two later.
    for (int k = 0; k < 2; ++k) {
      deliver(nullptr);
      drain(r.name);
    }
  }
  EXPECT_GT(processed, 12);
  EXPECT_EQ(checked, static_cast<int>(std::size(rounds)));
}

TEST(SyncGroup, ALoneSynchronisationDeviceFrameOnlyUpdatesTheStatus) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  SyncGroup group(engine.core);
  ImagingCamera* hub = cameras.Make(90);
  hub->ownExposure = false;
  DeviceEntry device(hub);  // takes over the set's use
  hub->AddUser();           // the set frees the object
  group.AddDevice(&device);
  hub->Deliver(5, 0.05, {});
  EXPECT_EQ(group.ProcessFrameGroup(), 0);
  cSyncStatus status;
  group.SyncStatus(status);
  EXPECT_EQ(status.frameId, 5);
  EXPECT_EQ(group.LastStepTime(), 0.0f);
  EXPECT_EQ(group.Timestamp(), 0.0);
  group.RemoveDevice(&device);
}

}  // namespace
