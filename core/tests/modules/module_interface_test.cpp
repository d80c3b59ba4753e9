// The module facade: what it forwards and what it answers for things that do not exist.
#include "core/modules/module_interface.h"

#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "core/timeline/timeline.h"

#include <gtest/gtest.h>

namespace {

using namespace CoreTesting;

// Asks for things just past the valid range and for negative indices, and expects null, zero or
// false with the caller's output left alone.
TEST(ModuleInterface, MissingGroupsCamerasAndTimelinesGiveNothing) {
  CameraSet cameras;
  OfflineEngine engine;
  cModuleInterface* host = cModuleInterface::Instance();
  TestCamera* camera = cameras.Make(5);
  engine->AddCamera(new TrackerCamera(camera));
  // A camera added to the engine lands in group 0, at the first place.
  EXPECT_EQ(host->CameraInGroup(0, 0), camera);
  EXPECT_EQ(host->CameraInGroup(0, 1), nullptr);
  EXPECT_EQ(host->CameraInGroup(2, 0), nullptr);
  EXPECT_EQ(host->CameraInGroup(-1, 0), nullptr);
  EXPECT_EQ(host->CameraCountInGroup(0), 1);
  EXPECT_EQ(host->CameraCountInGroup(16), 0);
  EXPECT_EQ(host->Timeline(1), nullptr);
  EXPECT_EQ(host->Timeline(0), engine->Timeline());
  EXPECT_EQ(host->CameraBySerial(5), camera);
  EXPECT_EQ(host->CameraBySerial(6), nullptr);
  // The engine starts with two groups, so index 2 used above is the first one past the end.
  EXPECT_EQ(host->CameraGroupCount(), 2);
  EXPECT_EQ(host->BlockVisibleMarkers(), 2);
  EXPECT_FALSE(host->HubConnected());
  EXPECT_EQ(host->TrackableState(0), nullptr);
  EXPECT_EQ(host->ModuleByID(2), engine->ModuleByID(2));

  Visorium::LensDistortion lens;
  // The -1 here and in `position` are marks that a refused call must leave in place; they are
  // checked at the end.
  lens.cx = -1;
  double position[3] = {-1, -1, -1};
  double orientation[9] = {};
  // A real camera that was never added to the engine, so the refusal comes from the lookup and not
  // from a null pointer.
  TestCamera* unknown = cameras.Make(6);
  EXPECT_FALSE(host->GetCameraCalibration(unknown, lens, position, orientation));
  EXPECT_FALSE(host->GetCameraCalibration(nullptr, lens, position, orientation));
  EXPECT_EQ(lens.cx, -1);
  EXPECT_EQ(position[0], -1);
}

// The ground plane through the facade spends the marker selection whichever three
// markers the group took; a refusal leaves the selection as it was.
TEST(ModuleInterface, GroundPlaneEmptiesTheSelectionOnceSetAndKeepsItWhenRefused) {
  // An L of unequal legs: corner, short end, long end.
  const ::Marker plane[] = {{0, 0, 0, 0.01f, 1, 0}, {0.3f, 0, 0, 0.01f, 2, 0}, {0, 0, 0.6f, 0.01f, 3, 0},
                            {0.2f, 1, 0.2f, 0.01f, 4, 0}};
  // Each case sets up the two possible sources of the three markers separately: those of the group
  // and those selected.
  struct Case {
    const char* name;
    int groupMarkers;  // the group's own markers
    int selected;      // markers selected beforehand
    bool set;
  };
  const Case cases[] = {
      {"the group's own three markers", 3, 2, true},
      {"three selected markers", 0, 3, true},
      {"two selected, none of the group's", 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineEngine engine;
    cModuleInterface* host = cModuleInterface::Instance();
    // All four markers go into the frame first, because the selection below is made by index into
    // them.
    engine->SetFrameMarkers(plane, 4);
    for (int i = 0; i < c.selected; ++i) engine->SelectMarker(i);
    ASSERT_EQ(engine->SelectedMarkerCount(), c.selected);
    // Passes only the first groupMarkers entries; with 0 the group has none of its own and the
    // selection must supply all three.
    engine->SyncGroupByIndex(0)->SetMarkers(plane, c.groupMarkers);
    if (c.set) {
      EXPECT_NO_THROW(host->SetGroundPlane(0));
      // In the first case the two selected markers were not the ones used, and the selection is
      // emptied all the same.
      EXPECT_EQ(engine->SelectedMarkerCount(), 0);
    } else {
      EXPECT_ANY_THROW(host->SetGroundPlane(0));
      EXPECT_EQ(engine->SelectedMarkerCount(), c.selected);
    }
  }
}

// Writes a calibration through the facade, then checks the group's settings, the notification and
// the values read back.
TEST(ModuleInterface, CalibrationWrittenIsReadBackAndTurnsReconstructionOn) {
  CameraSet cameras;
  OfflineEngine engine;
  CountingListener listener;
  engine->SetListener(&listener);
  cModuleInterface* host = cModuleInterface::Instance();
  TestCamera* camera = cameras.Make(8);
  engine->AddCamera(new TrackerCamera(camera));

  Visorium::LensDistortion lens;
  lens.cx = 410;
  lens.cy = 230;
  lens.fx = 850;
  lens.fy = 851;
  lens.k1 = 0.01;
  lens.p1 = 0.002;
  const float position[3] = {1.0f, 2.0f, 3.0f};
  // A quarter turn, whose entries 1 and 3 differ in sign, so a transposed matrix would read back
  // -1 instead of 1 at entry 1.
  const float orientation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  ASSERT_TRUE(host->SetCameraCalibration(camera, lens, position, orientation, 0.004f));
  const cCameraGroupSettings& settings = engine->SyncGroupByIndex(0)->GetSettings();
  EXPECT_EQ(settings.reconstructionEnabled, 1);
  // The residual is stored a thousand times larger than it was passed: 0.004 becomes 4.
  EXPECT_NEAR(settings.residual, 4.0, 1e-6);
  EXPECT_EQ(listener.groupSettingsChanged, 1);

  Visorium::LensDistortion back;
  // Differs from the 0.002 written above, so reading it back unchanged proves that the call does
  // not fill this field.
  back.p1 = 9.0;
  double p[3], o[9];
  ASSERT_TRUE(host->GetCameraCalibration(camera, back, p, o));
  EXPECT_EQ(back.cx, 410);
  EXPECT_EQ(back.fy, 851);
  EXPECT_NEAR(back.k1, 0.01, 1e-12);
  EXPECT_EQ(back.p1, 9.0) << "tangential terms are the caller's";
  EXPECT_EQ(p[2], 3.0);
  EXPECT_EQ(o[1], 1.0);
  // The listener is declared after the engine and so destroyed before it; the engine must let go
  // of it first.
  engine->SetListener(nullptr);
}

TEST(ModuleInterface, ProjectsWorldPointsThroughTheCameraModel) {
  CameraSet cameras;
  OfflineEngine engine;
  TestCamera* camera = cameras.Make(9);
  auto* tracker = new TrackerCamera(camera);
  engine->AddCamera(tracker);
  cCameraModel model;  // identity orientation at the origin: z is the depth
  model.principalX = 400;
  model.principalY = 300;
  // The horizontal focal length is negative and is subtracted: x / z is 0.25, so u is 400 + 800 *
  // 0.25 = 600. Vertically y / z is -0.125, so v is 300 - 100 = 200.
  model.focalX = -800;
  model.focalY = 800;
  tracker->SetCameraModel(model);
  float u = -1, v = -1;
  cModuleInterface::Instance()->ProjectToCamera(9, 0.5f, -0.25f, 2.0f, &u, &v);
  EXPECT_NEAR(u, 600.0f, 1e-3);
  EXPECT_NEAR(v, 200.0f, 1e-3);
  u = -1;
  // No camera has serial 10, so u must keep the -1 set just before.
  cModuleInterface::Instance()->ProjectToCamera(10, 0.5f, -0.25f, 2.0f, &u, &v);
  EXPECT_EQ(u, -1.0f);
  // In the camera's own plane (depth 0) there is no image point to give.
  v = -1;
  cModuleInterface::Instance()->ProjectToCamera(9, 0.5f, -0.25f, 0.0f, &u, &v);
  EXPECT_EQ(u, -1.0f);
  EXPECT_EQ(v, -1.0f);
}

TEST(ModuleInterface, FrameRateAndExposureChecksThrowTheirTexts) {
  CameraSet cameras;
  OfflineEngine engine;
  cModuleInterface* host = cModuleInterface::Instance();
  TestCamera* a = cameras.Make(1);
  TestCamera* b = cameras.Make(2);
  a->SetFrameRateValue(100);
  b->SetFrameRateValue(100);
  // The exposures differ from the start, so the first frame rate check also shows that it does not
  // look at them.
  a->SetExposure(30);
  b->SetExposure(31);
  engine->AddCamera(new TrackerCamera(a));
  engine->AddCamera(new TrackerCamera(b));
  EXPECT_EQ(host->CommonFrameRate(), 100);
  b->SetFrameRateValue(120);
  try {
    host->CommonFrameRate();
    // Reached only if nothing was thrown; without it a silent return would pass the test.
    ADD_FAILURE();
  } catch (const char* text) {
    EXPECT_STREQ(text, "Camera must all be set to the same frame rate");
  }
  // Both members have the same signature, so one loop can call them. The frame rates differ as
  // well by now, yet the text must name the exposure.
  for (auto check : {&cModuleInterface::CheckShutterGogglesCameras, &cModuleInterface::CommonExposure}) {
    try {
      (host->*check)();
      ADD_FAILURE();
    } catch (const char* text) {
      EXPECT_STREQ(text, "Camera must all be set to the same exposure");
    }
  }
  // The synchronisation settings take the shared exposure whatever the frame rates.
  b->SetExposure(30);
  // The cameras still run at 100 and 120, so the answer of 30 depends on the exposures alone.
  EXPECT_EQ(host->CommonExposure(), 30);
}

TEST(ModuleInterface, RecordingStopsThroughTheFacade) {
  OfflineEngine engine;
  cModuleInterface* host = cModuleInterface::Instance();
  host->StartRecording();
  EXPECT_TRUE(engine->IsTimelineRecording());
  EXPECT_FALSE(host->IsPlayingBack());
  host->StopRecording();
  EXPECT_FALSE(engine->IsTimelineRecording());
  // Pausing the timeline counts as playback for the facade, unlike recording, for which
  // IsPlayingBack was false above.
  engine->Timeline()->SetMode(cTimeline::kModePaused);
  bool paused = false, playback = false;
  float rates[6];
  bool a[6], b[6];
  // The result is false because no sync status is available, but the two timeline flags are filled
  // in nevertheless.
  EXPECT_FALSE(host->GetSyncStatus(rates, a, b, &paused, &playback));
  EXPECT_TRUE(paused && playback);
  EXPECT_TRUE(host->IsPlayingBack());
}

}  // namespace

namespace {

TEST(ModuleInterface, WithoutAnEngineCoreAnswersNothingAndBuildsNone) {
  // The test means nothing while a core is alive, so it stops here if an earlier one was left
  // behind.
  ASSERT_EQ(cAppCore::Existing(), nullptr);
  cModuleInterface* host = cModuleInterface::Instance();
  EXPECT_EQ(host->CameraCount(), 0);
  EXPECT_FALSE(host->IsPlayingBack());
  EXPECT_FALSE(host->SyncDeviceActive());
  EXPECT_EQ(host->CameraInGroup(0, 0), nullptr);
  Visorium::LensDistortion lens;
  double p[3], o[9];
  EXPECT_FALSE(host->GetCameraCalibration(nullptr, lens, p, o));
  // These two return nothing to check; they must simply get by without a core.
  host->NotifyCameraSettingsChanged();
  host->StopRecording();
  // Existing() reports a core without making one, so null here shows that none of the calls above
  // built it.
  EXPECT_EQ(cAppCore::Existing(), nullptr);
}

}  // namespace
