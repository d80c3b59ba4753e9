// Tracker cameras: the calibrated model and its calibration record, the geometry built
// on them, the blocking-mask copy and capture, initial settings taken from the cameras
// of the same model, camera events, camera replacement and the camera-side modules.
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/groups/groups_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

namespace {

using namespace CoreTesting;

CameraCalibrationRecord ProjectiveRecord(float k3, float k4) {
  CameraCalibrationRecord record;
  record.width = 640;
  record.height = 480;
  record.modelSelector = 1.0f;
  record.K = {-700.0f, 0.0f, 0.0f, k3, k4, 0.0f, -320.5f, -240.25f, -1.0f};
  record.R = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  record.position = {1.0f, 2.0f, 3.0f};
  record.D = {0.1f, -0.05f, 0.01f, 0.0f};
  return record;
}

TEST(TrackerCameraModel, CalibrationRecordsDeriveTheModel) {
  struct Case {
    const char* name;
    float k3, k4;
    double focalY, skew;
  };
  const double theta = std::atan(70.0 / -690.0);
  const Case cases[] = {
      {"no skew term", 0.0f, -690.0f, -690.0, -std::numeric_limits<double>::infinity()},
      {"skewed", 70.0f, -690.0f, -690.0 * std::cos(theta), -1.0 / std::tan(theta)},
  };
  ImagingCameraSet cameras;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerCamera tracker(cameras.Make(10));
    tracker.SetCalibrationRecord(ProjectiveRecord(c.k3, c.k4));
    const cCameraModel& m = tracker.CameraModel();
    EXPECT_FLOAT_EQ(m.focalX, -700.0);
    EXPECT_NEAR(m.focalY, c.focalY, 1e-3);
    EXPECT_FLOAT_EQ(m.skew, static_cast<float>(c.skew));
    EXPECT_NEAR(m.aspect, c.focalY / -700.0, 1e-6);
    EXPECT_NEAR(m.verticalFov, 2.0 * std::atan(std::fabs(480.0 / 2.0 / c.focalY)), 1e-6);
    EXPECT_NEAR(m.focalMM, (700.0 / 640 * 6.4 + std::fabs(c.focalY) / 480 * 4.8) / 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(m.principalX, 320.5);
    EXPECT_DOUBLE_EQ(m.principalY, 240.25);
    EXPECT_FLOAT_EQ(m.k1, 0.1f);
    EXPECT_FLOAT_EQ(m.position[2], 3.0f);
    EXPECT_FLOAT_EQ(m.orientation[2], 1.0f);
    EXPECT_FALSE(tracker.UsesLensModel());
  }
}

TEST(TrackerCameraModel, ModelsBuildLensRecordsAndMovesFollowTheRecord) {
  ImagingCameraSet cameras;
  TrackerCamera tracker(cameras.Make(11));
  EXPECT_EQ(tracker.CalibrationRecord(), nullptr);
  EXPECT_TRUE(tracker.UsesLensModel());
  // Without a record a move changes only the model.
  tracker.MovePosition(0.5, 0.0, 0.0);
  EXPECT_FLOAT_EQ(tracker.CameraModel().position[0], 0.5f);
  EXPECT_EQ(tracker.CalibrationRecord(), nullptr);

  cCameraModel model;
  model.focalX = 800;
  model.focalY = 790;
  model.principalX = 330;
  model.principalY = 250;
  model.k1 = 0.2;
  model.position[1] = 2.5f;
  tracker.SetCameraModel(model);
  const CameraCalibrationRecord* record = tracker.CalibrationRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(tracker.UsesLensModel());
  EXPECT_EQ(record->width, 640);
  const std::array<float, 9> K = {-800, 0, 0, 0, -790, 0, -330, -250, -1};
  const std::array<float, 9> L = {800, 0, -330, 0, 790, -250, 0, 0, -1};
  EXPECT_EQ(record->K, K);
  EXPECT_EQ(record->L, L);
  EXPECT_FLOAT_EQ(record->D[0], 0.2f);

  // With a record, a move goes through the record and the model is derived again.
  tracker.MovePosition(0.1, 0.0, -0.2);
  EXPECT_FLOAT_EQ(tracker.CalibrationRecord()->position[0], 0.1f);
  EXPECT_FLOAT_EQ(tracker.CameraModel().position[0], 0.1f);
  EXPECT_FLOAT_EQ(tracker.CameraModel().position[1], 2.5f);
  EXPECT_FLOAT_EQ(tracker.CameraModel().position[2], -0.2f);
  EXPECT_DOUBLE_EQ(tracker.CameraModel().principalX, 330.0);
}

TEST(TrackerCameraModel, TransformsFieldOfViewAndHorizon) {
  ImagingCameraSet cameras;
  TrackerCamera tracker(cameras.Make(12));
  cCameraModel model;
  model.focalX = model.focalY = 640;  // 6.4 mm imager over 640 pixels: 6.4 mm focal length
  model.principalX = 320;
  model.principalY = 240;
  model.position[0] = 1.0f;
  // A quarter turn about y: the camera's x axis is the world's -z.
  const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  std::copy(turn, turn + 9, model.orientation);
  tracker.SetCameraModel(model);
  tracker.SetCalibrationRecord(*tracker.CalibrationRecord());  // the model as the record gives it

  float x = 2.0f, y = 3.0f, z = 4.0f;
  tracker.WorldToCamera(x, y, z);
  EXPECT_FLOAT_EQ(x, -4.0f);
  EXPECT_FLOAT_EQ(y, 3.0f);
  EXPECT_FLOAT_EQ(z, 1.0f);
  tracker.CameraToWorld(x, y, z);
  EXPECT_FLOAT_EQ(x, 2.0f);
  EXPECT_FLOAT_EQ(y, 3.0f);
  EXPECT_FLOAT_EQ(z, 4.0f);

  struct Case {
    const char* name;
    float x, y, z, min, max;
    bool seen;
  };
  const Case cases[] = {
      {"ahead", 0.1f, 0.1f, 2.0f, 0.04f, 100.0f, true},
      {"behind", 0.0f, 0.0f, -2.0f, 0.0f, 1e9f, false},
      {"beside", 1.1f, 0.0f, 2.0f, 0.0f, 100.0f, false},  // half width at 2 m: 1 m
      {"too near", 0.0f, 0.0f, 0.1f, 0.04f, 100.0f, false},
      {"too far", 0.0f, 0.0f, 20.0f, 0.04f, 100.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tracker.IsInFieldOfView(c.x, c.y, c.z, c.min, c.max), c.seen);
  }

  // The camera's x axis raised by 30 degrees, then lowered.
  for (double degrees : {30.0, -30.0}) {
    const float a = static_cast<float>(degrees * M_PI / 180.0);
    const float tilt[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
    std::copy(tilt, tilt + 9, model.orientation);
    tracker.SetCameraModel(model);
    tracker.ComputeHorizonAngle();
    EXPECT_NEAR(tracker.HorizonAngle(), degrees, 1e-3);
  }
}

TEST(TrackerCameraMask, EditsChangeABlockOnceAndAreRefusedWhileTilted) {
  ImagingCameraSet cameras;
  ImagingCamera* camera = cameras.Make(20);
  TrackerCamera tracker(camera);
  ASSERT_EQ(tracker.MaskWidth(), 80);
  ASSERT_EQ(tracker.MaskHeight(), 60);
  // (0.5, 0.5) of 640 x 480 is pixel (320, 240): block (40, 30).
  tracker.EditMaskAt(0.5f, 0.5f, true);
  EXPECT_TRUE(tracker.IsMaskedAt(0.5f, 0.5f));
  EXPECT_TRUE(tracker.MaskChanged());
  tracker.SendMaskIfChanged();
  EXPECT_FALSE(tracker.MaskChanged());
  tracker.EditMaskAt(0.5f, 0.5f, true);  // already blocked: nothing to send
  EXPECT_FALSE(tracker.MaskChanged());
  uint8_t mask[80 * 60] = {};
  camera->GetBlockingMask(mask, sizeof(mask));
  EXPECT_NE(mask[30 * 80 + 40], 0);

  tracker.SetHorizonAngle(5.0f);
  tracker.EditMaskAt(0.1f, 0.1f, true);
  EXPECT_FALSE(tracker.IsMaskedAt(0.1f, 0.1f));
  tracker.SetHorizonAngle(0.0f);
  tracker.EditMaskAt(0.5f, 0.5f, false);
  EXPECT_FALSE(tracker.IsMaskedAt(0.5f, 0.5f));
  tracker.SendMaskIfChanged();
  // Points the views report just outside the image change nothing.
  tracker.EditMaskAt(1.2f, -0.1f, true);
  EXPECT_FALSE(tracker.MaskChanged());
}

// One object of one run: the capture widens the run by half the pad on each side.
TEST(TrackerCameraMask, CaptureWidensRunsAndRestoresObjectMode) {
  struct Case {
    const char* name;
    int videoType;
    int padX, padY;
    int left, row, right;
    std::vector<std::pair<int, int>> blocks;  // (column, row)
  };
  const Case cases[] = {
      {"object mode, pads 6", Visorium::kVideoTypeObject, 6, 6, 17, 20, 30, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
      {"precision, pads 0", Visorium::kVideoTypePrecision, 0, 0, 17, 20, 30, {{2, 2}, {3, 2}}},
      {"tall pad grows rows", Visorium::kVideoTypeSegment, 0, 32, 16, 20, 16, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagingCameraSet cameras;
    ImagingCamera* camera = cameras.Make(21);
    auto frame = std::make_unique<Visorium::Frame>();
    TrackerCamera tracker(camera);
    camera->SetVideoType(c.videoType);
    tracker.SetMaskCaptureSeconds(0.0);  // finishes with the first frame
    tracker.StartMaskCapture(c.padX, c.padY);
    EXPECT_TRUE(tracker.IsCapturingMask());
    const int during = camera->VideoType();
    EXPECT_EQ(during, c.videoType == Visorium::kVideoTypeObject ? Visorium::kVideoTypeSegment : c.videoType);

    frame->SetObjectCount(1);
    Visorium::Segment* run = frame->Segment(0);
    run->Set(c.left, c.row, c.right);
    frame->Object(0)->AddSegment(run);
    frame->AddRef();
    tracker.ProcessFrame(frame.get());
    EXPECT_FALSE(tracker.IsCapturingMask());
    EXPECT_EQ(camera->VideoType(), c.videoType);

    std::vector<std::pair<int, int>> blocked;
    for (int r = 0; r < tracker.MaskHeight(); ++r) {
      for (int col = 0; col < tracker.MaskWidth(); ++col) {
        if (tracker.MaskBitmap().GetPixel(col, r)) blocked.push_back({col, r});
      }
    }
    std::sort(blocked.begin(), blocked.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(blocked, c.blocks);
  }
}

TEST(TrackerCameraSettings, NewCamerasAdoptWhatTheirModelMostlyRuns) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  // Three configured cameras of revision 11, then changed by the user.
  const int exposures[] = {10, 20, 20};
  const int intensities[] = {5, 7, 9};
  std::vector<ImagingCamera*> peers;
  for (int i = 0; i < 3; ++i) {
    ImagingCamera* camera = cameras.Make(30 + i);
    camera->SetRevision(11);
    auto* tracker = new TrackerCamera(camera);
    ASSERT_TRUE(engine->AddCamera(tracker));
    tracker->ApplyInitialSettings();
    EXPECT_TRUE(tracker->SettingsApplied());
    peers.push_back(camera);
  }
  EXPECT_EQ(peers[0]->VideoType(), Visorium::kVideoTypePrecision);  // the model's default
  for (int i = 0; i < 3; ++i) {
    peers[static_cast<size_t>(i)]->SetExposure(exposures[i]);
    peers[static_cast<size_t>(i)]->SetIntensity(intensities[i]);
  }
  // The most common value wins; among equal counts the one seen first.
  ImagingCamera* fresh = cameras.Make(40);
  fresh->SetRevision(11);
  auto* tracker = new TrackerCamera(fresh);
  ASSERT_TRUE(engine->AddCamera(tracker));
  tracker->ApplyInitialSettings();
  EXPECT_EQ(fresh->Exposure(), 20);
  EXPECT_EQ(fresh->Intensity(), 5);

  // A camera of a model nobody runs yet takes the defaults: Object for revision 21.
  ImagingCamera* other = cameras.Make(41);
  other->SetRevision(21);
  auto* lone = new TrackerCamera(other);
  ASSERT_TRUE(engine->AddCamera(lone));
  lone->ApplyInitialSettings();
  EXPECT_EQ(other->VideoType(), Visorium::kVideoTypeObject);
}

TEST(TrackerCameraEvents, EventsOnTheInputThreadAreActedOnInTheFrameStep) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  ImagingCamera* camera = cameras.Make(50);
  auto* tracker = new TrackerCamera(camera);
  ASSERT_TRUE(engine->AddCamera(tracker));
  std::thread input([&] { camera->RaiseEvent(); });
  input.join();
  // Nothing of the engine's state changed on the input thread.
  EXPECT_FALSE(tracker->IsSelected());
  EXPECT_EQ(engine->AimedCamera(), nullptr);
  engine->Update(false);
  EXPECT_TRUE(tracker->IsSelected());
  EXPECT_TRUE(tracker->ViewRequest());
  EXPECT_EQ(engine->AimedCamera(), tracker);
  // A second event on the selected, aimed camera clears both.
  camera->RaiseEvent();
  engine->Update(false);
  EXPECT_FALSE(tracker->IsSelected());
  EXPECT_EQ(engine->AimedCamera(), nullptr);
}

TEST(TrackerCameraEvents, ReplacingTheCameraMovesTheListenerToTheNewOne) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  ImagingCamera* lost = cameras.Make(60);
  ImagingCamera* back = cameras.Make(61);
  auto* tracker = new TrackerCamera(lost);
  ASSERT_TRUE(engine->AddCamera(tracker));
  SyncGroup* group = tracker->Group();
  ASSERT_NE(group, nullptr);
  group->ReplaceCamera(tracker, back);
  EXPECT_EQ(tracker->Camera(), back);
  lost->RaiseEvent();
  EXPECT_FALSE(tracker->TakeCameraEvent());
  back->RaiseEvent();
  EXPECT_TRUE(tracker->TakeCameraEvent());
  // The new camera's frames reach the group, labelled by the modules that moved along.
  back->Deliver(1, 0.01, {{100, 100, 10}, {200, 100, 10}, {300, 100, 10}});
  EXPECT_EQ(group->ProcessFrameGroup(), 1);
  ASSERT_NE(tracker->CurrentFrame(), nullptr);
  EXPECT_EQ(tracker->CurrentFrame()->Camera(), back);
  EXPECT_EQ(tracker->CurrentFrame()->Object(2)->Label(), 2);
  // The old camera is no longer used by the engine (its use was given back).
  lost->Deliver(2, 0.02, {{100, 100, 10}});
  EXPECT_EQ(group->ProcessFrameGroup(), 0);
}

// Objects are numbered by the labelling module until active marker labelling is
// switched on; then the active labeller follows the tracks, and the numbering returns
// when it is switched off.
TEST(TrackerCameraModules, LabellingFollowsTheActiveLabellingSetting) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  ImagingCamera* camera = cameras.Make(62);
  auto* tracker = new TrackerCamera(camera);
  ASSERT_TRUE(engine->AddCamera(tracker));
  SyncGroup* group = tracker->Group();
  int id = 0;
  auto step = [&] {
    ++id;
    camera->Deliver(id, id * 0.01, {{100, 100, 10}, {200, 100, 10}, {300, 100, 10}});
    ASSERT_EQ(group->ProcessFrameGroup(), 1);
    ASSERT_NE(tracker->CurrentFrame(), nullptr);
  };
  step();
  EXPECT_EQ(tracker->CurrentFrame()->Object(1)->Label(), 1);
  EXPECT_FALSE(tracker->HasActiveLabel());

  engine->ApplicationSettings().activeLabelling = 1;
  step();  // the switch is seen after this frame
  EXPECT_TRUE(tracker->HasActiveLabel());
  step();  // new tracks
  step();  // seen again: each label is the track's visibility, this frame's bit
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tracker->CurrentFrame()->Object(i)->Label(), 1 << (id & 7)) << i;
  tracker->UpdateActiveLabel();

  engine->ApplicationSettings().activeLabelling = 0;
  step();
  EXPECT_FALSE(tracker->HasActiveLabel());
  step();
  EXPECT_EQ(tracker->CurrentFrame()->Object(2)->Label(), 2);
}

// The file output and the logger record what the camera receives: starting one must
// switch the camera's traffic taps on, or the recording stays empty.
TEST(TrackerCameraModules, FileOutputAndLoggerRecordTheCamerasTraffic) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  ImagingCamera* camera = cameras.Make(63);
  auto* tracker = new TrackerCamera(camera);
  ASSERT_TRUE(engine->AddCamera(tracker));
  const std::string folder = ::testing::TempDir();
  const std::string recording = folder + "tracker_camera_traffic.bin";
  const std::string log = folder + "tracker_camera_traffic.txt";
  std::filesystem::remove(recording);
  std::filesystem::remove(log);

  tracker->StartFileOutput(recording.c_str());
  tracker->StartLogger(log.c_str());
  EXPECT_TRUE(tracker->IsRecordingToFile());
  EXPECT_TRUE(tracker->HasLogger());
  EXPECT_EQ(engine->FileOutputCount(), 1);
  const uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  camera->RawDataReceived(block, sizeof(block));
  tracker->StopFileOutput();
  tracker->StopLogger();
  EXPECT_FALSE(tracker->IsRecordingToFile());
  EXPECT_FALSE(tracker->HasLogger());
  EXPECT_EQ(engine->FileOutputCount(), 0);

  ASSERT_TRUE(std::filesystem::exists(recording));
  EXPECT_EQ(std::filesystem::file_size(recording), 16u + sizeof(block));
  ASSERT_TRUE(std::filesystem::exists(log));
  EXPECT_GT(std::filesystem::file_size(log), 0u);
  std::filesystem::remove(recording);
  std::filesystem::remove(log);
}

}  // namespace
