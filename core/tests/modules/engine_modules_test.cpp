// The engine's own modules: marker history trails, marker identification, the
// single-camera pose module and the point-cloud module's intake.
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "core/modules/module_history.h"
#include "core/modules/module_identify.h"
#include "core/modules/module_point_cloud.h"
#include "core/modules/module_posit.h"
#include "core/groups/sync_group.h"
#include "core/tests/core_test_support.h"
#include "tracking/core/work_pool.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/rig_fed_camera.h"
#include "tracking/testing/synthetic_rig.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CoreTesting;

Marker At(float x, float y, float z, int label) { return Marker{x, y, z, 4.0f, label, 0.0f}; }

template <class T>
T* Module(cAppCore* core, int id) {
  return dynamic_cast<T*>(core->ModuleByID(id));
}

TEST(MarkerHistory, TrailsFollowLabelledMarkersAndKeep250Positions) {
  OfflineEngine engine;
  engine->DisplaySettings().selectedHistoryOnly = 0;
  auto* history = Module<cModuleHistory>(engine.core, cModuleHistory::kID);
  ASSERT_NE(history, nullptr);
  RecordingDrawing drawing;
  engine->SetDrawing(&drawing);

  for (int frame = 0; frame < 251; ++frame) {
    Marker markers[2] = {At(static_cast<float>(frame), 0, 0, 1001), At(0, 0, 0, 0)};
    history->FrameUpdate(frame, 2, markers);
  }
  ASSERT_EQ(history->ActiveTrailCount(), 1) << "an unlabelled marker got a trail";
  EXPECT_EQ(history->Trail(0).fill, 250);
  EXPECT_EQ(history->Trail(0).Newest(0).x, 250.0f);
  EXPECT_EQ(history->Trail(0).Newest(249).x, 1.0f) << "the 251st did not overwrite the oldest";
  history->Draw3D();
  ASSERT_EQ(drawing.strips.size(), 1u);
  ASSERT_EQ(drawing.strips[0].size(), 250u);
  EXPECT_FLOAT_EQ(drawing.strips[0][0], 1.0f);
  EXPECT_FLOAT_EQ(drawing.strips[0][249], 1.0f / 250.0f);

  // A label gone for one frame loses its trail; its return starts a fresh one.
  Marker other = At(5, 5, 5, 1002);
  history->FrameUpdate(0, 1, &other);
  ASSERT_EQ(history->ActiveTrailCount(), 1);
  EXPECT_EQ(history->Trail(0).label, 1002);
  EXPECT_EQ(history->Trail(0).fill, 1);

  engine->DisplaySettings().markerHistory = 0;
  history->FrameUpdate(0, 1, &other);
  EXPECT_EQ(history->ActiveTrailCount(), 0);
  engine->DisplaySettings().markerHistory = 1;
  history->FrameUpdate(0, 1, &other);
  EXPECT_EQ(history->Trail(0).fill, 1);
  engine->SetDrawing(nullptr);
}

TEST(MarkerIdentify, LabelsPersistAndActiveLabellingLeavesThemAlone) {
  OfflineEngine engine;
  auto* identify = Module<cModuleIdentify>(engine.core, cModuleIdentify::kID);
  ASSERT_NE(identify, nullptr);
  Marker markers[2] = {At(0, 0, 0, 0), At(1, 0, 0, 0)};
  identify->PreTrackingUpdate(2, markers);
  const int a = markers[0].label;
  const int b = markers[1].label;
  EXPECT_GE(a, 1001);
  EXPECT_GE(b, 1001);
  EXPECT_NE(a, b);
  Marker next[2] = {At(0.001f, 0, 0, 0), At(1.001f, 0, 0, 0)};
  identify->PreTrackingUpdate(2, next);
  EXPECT_EQ(next[0].label, a);
  EXPECT_EQ(next[1].label, b);

  engine->ApplicationSettings().activeLabelling = 1;
  const double time = identify->ProcessingTime();
  Marker own[1] = {At(0, 0, 0, 7)};
  identify->PreTrackingUpdate(1, own);
  identify->PostTrackingUpdate(1, own);
  EXPECT_EQ(own[0].label, 7);
  EXPECT_EQ(identify->ProcessingTime(), time);
  // The engine keeps the switch for the next run (other test processes included).
  engine->ApplicationSettings().activeLabelling = 0;
}

TEST(MarkerIdentify, TrackableLabelsWithoutTheirTrackableBecomePlainAgain) {
  OfflineEngine engine;
  engine->ApplicationSettings().activeLabelling = 0;  // another test process may have left it on
  auto* identify = Module<cModuleIdentify>(engine.core, cModuleIdentify::kID);
  // A tracked trackable's found marker takes the trackable label 10 i + j + 1.
  const Marker model[3] = {At(0, 0, 0, 0), At(0.1f, 0, 0, 0), At(0, 0.15f, 0, 0)};
  ASSERT_TRUE(engine->AddTrackable(std::make_unique<cStreamableTrackable>(3, model, false)));
  // A held clock: a solve put off past its deadline on a busy machine finds nothing.
  engine->Trackables()->SetClock([] { return 0.0; });
  Marker frame[3] = {model[0], model[1], model[2]};
  for (int round = 0; round < 3; ++round) {
    identify->PreTrackingUpdate(3, frame);
    engine->Trackables()->BeginFrame();
    for (const Marker& m : frame) engine->Trackables()->AddMarker(m);
    engine->Trackables()->Solve();
    identify->PostTrackingUpdate(3, frame);
  }
  ASSERT_TRUE(engine->Trackables()->GetTrackable(0)->State().tracked);
  std::vector<int> labels = {frame[0].label, frame[1].label, frame[2].label};
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<int>{1, 2, 3}));

  engine->RemoveAllTrackables();
  identify->PreTrackingUpdate(3, frame);
  identify->PostTrackingUpdate(3, frame);
  identify->PreTrackingUpdate(3, frame);
  for (const Marker& m : frame) EXPECT_GE(m.label, 1001);
}

// Which frames continue the trajectories: frames much later than the usual spacing, or
// going back in time, break them (their predictions were made for the next frame).
TEST(MarkerIdentify, FramesFarFromTheUsualSpacingBreakTheTrajectories) {
  struct Case {
    const char* name;
    std::vector<double> times;
    std::vector<bool> follows;
  };
  const Case cases[] = {
      {"steady 100 Hz", {1.00, 1.01, 1.02, 1.03}, {true, true, true, true}},
      {"a frame missed now and then", {1.00, 1.01, 1.02, 1.04, 1.05, 1.07}, {true, true, true, true, true, true}},
      {"a pause while the trackables load", {1.00, 1.01, 1.02, 1.29, 1.30, 1.31},
       {true, true, true, false, true, true}},
      {"a frame older than the last", {1.00, 1.01, 1.02, 1.005, 1.03}, {true, true, true, false, false}},
      {"played backward", {2.00, 1.99, 1.98, 1.97}, {true, true, true, true}},
      {"forward, then backward", {1.00, 1.01, 1.02, 1.01, 1.00}, {true, true, true, false, true}},
      {"the rate drops to 30 Hz", {1.00, 1.01, 1.02, 1.0533, 1.0867, 1.12, 1.1533},
       {true, true, true, false, true, true, true}},
      {"a slow first spacing, then the rate", {0.0, 0.7, 0.71, 0.72, 0.76}, {true, true, true, true, false}},
      {"no time known", {0.0, 0.0, 0.0}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cFrameSpacing spacing;
    std::vector<bool> follows;
    for (double t : c.times) follows.push_back(spacing.Follows(t));
    EXPECT_EQ(follows, c.follows);
  }
}

// A pose of the pattern in front of a camera, projected with OpenCV; POSIT recovers the
// camera-space points, in its frame of flipped x and y.
TEST(PositModule, RecoversPosesProjectedByOpenCV) {
  const auto& model = Visorium::cModulePOSIT::Model();
  const double focal = 832.0 * 4.61 / 4.5;
  struct Pose {
    double rx, ry, rz, tx, ty, tz;
  };
  const Pose poses[] = {{0.1, -0.2, 0.05, 20, -30, 1500}, {-0.4, 0.3, 1.2, -100, 50, 2500}, {0.0, 0.0, 0.0, 0, 0, 900}};
  for (const Pose& p : poses) {
    SCOPED_TRACE(p.tz);
    std::vector<cv::Point3f> object;
    for (const auto& m : model) object.emplace_back(m[0], m[1], m[2]);
    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << p.rx, p.ry, p.rz);
    const cv::Mat tvec = (cv::Mat_<double>(3, 1) << p.tx, p.ty, p.tz);
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << focal, 0, 416, 0, focal, 224, 0, 0, 1);
    std::vector<cv::Point2f> pixels;
    cv::projectPoints(object, rvec, tvec, camera, cv::noArray(), pixels);
    float image[4][2];
    for (int i = 0; i < 4; ++i) {
      image[i][0] = -(pixels[static_cast<size_t>(i)].x - 416.0f);
      image[i][1] = -(pixels[static_cast<size_t>(i)].y - 224.0f);
    }
    double rotation[9], translation[3];
    ASSERT_TRUE(Visorium::cModulePOSIT::Posit(image, focal, rotation, translation));
    cv::Mat r;
    cv::Rodrigues(rvec, r);
    for (int i = 0; i < 4; ++i) {
      const cv::Mat point = r * (cv::Mat_<double>(3, 1) << model[i][0], model[i][1], model[i][2]) + tvec;
      double found[3];
      for (int k = 0; k < 3; ++k) {
        found[k] = rotation[3 * k] * model[i][0] + rotation[3 * k + 1] * model[i][1] + rotation[3 * k + 2] * model[i][2] +
                   translation[k];
      }
      const double tolerance = 0.01 * p.tz;  // POSIT's approximation, well inside 1 % of the range
      EXPECT_NEAR(found[0], -point.at<double>(0), tolerance);
      EXPECT_NEAR(found[1], -point.at<double>(1), tolerance);
      EXPECT_NEAR(found[2], point.at<double>(2), tolerance);
    }
  }
}

TEST(PositModule, SelectionsOtherThanFourMarkersAddNoResults) {
  Visorium::cModulePOSIT posit;
  Visorium::cModulePOSITSettings settings;
  settings.imagerWidthMM = 4.5;
  settings.imageWidth = 832;
  posit.SetSettings(settings);
  for (int count : {3, 5}) {
    SCOPED_TRACE(count);
    for (int frame = 0; frame < 5; ++frame) {
      posit.NextFrame();
      for (int i = 0; i < count; ++i) posit.AddMarker(100.0f + 50 * i + 3 * frame, 200.0f, 20.0f, 5, 5);
      posit.Update();
      EXPECT_EQ(posit.ResultCount(), 0);
    }
  }
  float x = 1, y = 1, z = 1;
  posit.ResultPoint(0, x, y, z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
  posit.ResultPoint(-1, x, y, z);
  EXPECT_EQ(z, 0.0f);
}

TEST(PointCloudModule, OnlyRoundObjectsOfCalibratedCamerasBecomeRays) {
  CameraSet cameras;
  OfflineEngine engine;
  auto* module = Module<cModulePointCloud>(engine.core, cModulePointCloud::kID);
  ASSERT_NE(module, nullptr);
  TestCamera* camera = cameras.Make(31);
  auto* tracker = new TrackerCamera(camera);
  cCameraModel model;
  model.principalX = 416;
  model.principalY = 224;
  model.focalX = model.focalY = 850;
  tracker->SetCameraModel(model);
  engine->AddCamera(tracker);
  TestCamera* stranger = cameras.Make(32);

  auto frame = std::make_unique<Visorium::Frame>();
  frame->SetCamera(camera);
  const float roundness[] = {0.9f, 0.6f, 0.3f, 0.61f};
  for (int i = 0; i < 4; ++i) {
    Visorium::Object* object = frame->Object(i);
    object->SetCentroid(100.0f + 40 * i, 120.0f, 12.0f, 1);
    object->SetRoundness(roundness[i]);
  }
  frame->SetObjectCount(4);
  auto unknown = std::make_unique<Visorium::Frame>();
  unknown->SetCamera(stranger);
  Visorium::Frame* frames[2] = {frame.get(), unknown.get()};
  module->ProcessFrameGroup(0.0, 0, 2, frames);
  ASSERT_EQ(module->Reconstructor().GetCameraCount(), 1) << "an uncalibrated camera joined";
  EXPECT_EQ(module->Reconstructor().GetCamera(0)->GetRayCount(), 2);
}

cCameraModel ModelOf(const SyntheticRig::RigCamera& c) {
  cCameraModel model;
  for (int a = 0; a < 3; ++a) model.position[a] = static_cast<float>(c.position[static_cast<size_t>(a)]);
  for (int k = 0; k < 9; ++k) model.orientation[k] = static_cast<float>(c.orientation[k]);
  model.focalX = c.fx;
  model.focalY = c.fy;
  model.principalX = c.px;
  model.principalY = c.py;
  model.k1 = c.k1;
  model.k2 = c.k2;
  return model;
}

// The markers of one frame step, as bytes: equal only when every bit is.
std::vector<uint8_t> Bytes(const std::vector<Marker>& markers) {
  std::vector<uint8_t> bytes(markers.size() * sizeof(Marker));
  if (!markers.empty()) std::memcpy(bytes.data(), markers.data(), bytes.size());
  return bytes;
}

struct StepResults {
  std::vector<std::vector<uint8_t>> module;  // the point-cloud module's markers, per step
  std::vector<std::vector<uint8_t>> engine;  // the frame's markers, per step
};

// Frame steps of a ring rig through a whole engine core with the group on the given
// engine; the pool either runs everything in place or splits every loop and sends the
// module's solve to a worker beside the group's reconstruction and the trackables. With
// two groups the cameras alternate between them and both reconstruct. Arriving cameras
// come as the device check hands them over: with their point-cloud storage made on a
// thread of their own, and their calibration loaded after the group was set up (a
// second build of its point cloud, on the first one's storage).
// onStep, when given, sees the engine and the module once before the first step (step
// -1) and after each step's results were read.
using StepWatch = std::function<void(cAppCore&, cModulePointCloud&, int step)>;

StepResults RunSteps(int reconstruction, bool beside, int groups = 1, bool arriving = false,
                     const StepWatch& onStep = {}) {
  SyntheticRig::RigConfig config;
  config.cameras = 8;
  config.markers = 60;
  config.seed = 21;
  config.k3 = config.p1 = config.p2 = 0.0;
  const SyntheticRig::cSyntheticRig rig(config);

  cWorkPool& pool = cWorkPool::Shared();
  pool.SetThreadCount(4);
  pool.SetLoadCheck(false);
  pool.SetMinimumSplitWork(beside ? 0 : INT64_MAX);
  StepResults results;
  {
    std::vector<std::unique_ptr<SyntheticRig::RigFedCamera>> cameras;
    OfflineEngine engine;
    engine->SetLibraryMode(true);
    for (int index = 0; arriving && index < groups; ++index) {
      CPointCloud::Stock stock;
      std::thread([&stock, &rig] { stock = CPointCloud::Stock(rig.CameraCount()); }).join();
      engine->SyncGroupByIndex(index)->AddPointCloudStock(std::move(stock));
    }
    for (int c = 0; c < rig.CameraCount(); ++c) {
      cameras.push_back(std::make_unique<SyntheticRig::RigFedCamera>(rig.Camera(c)));
      cameras.back()->AddUser();
      auto* tracker = new TrackerCamera(cameras.back().get());
      EXPECT_TRUE(engine->AddCamera(tracker));
      const int index = c % groups;
      if (tracker->Group() != engine->SyncGroupByIndex(index)) engine->MoveCameraToSyncGroup(tracker, index);
      tracker->SetCameraModel(ModelOf(rig.Camera(c)));
    }
    EXPECT_GE(engine->SyncGroupCount(), groups);
    for (int index = 0; index < groups; ++index) {
      SyncGroup* group = engine->SyncGroupByIndex(index);
      group->ResetReconstruction(0.0);
      cCameraGroupSettings settings = group->GetSettings();
      settings.reconstructionEnabled = 1;
      settings.pointCloudEngine = reconstruction;
      group->SetSettings(settings);
      if (arriving) group->ResetReconstruction(0.0);
    }
    auto* module = Module<cModulePointCloud>(engine.core, cModulePointCloud::kID);
    EXPECT_NE(module, nullptr);
    if (!module) return results;
    if (onStep) onStep(*engine.core, *module, -1);
    for (int step = 0; step < 12; ++step) {
      const SyntheticRig::RigFrame frame = rig.Frame(step);
      for (size_t c = 0; c < cameras.size(); ++c) cameras[c]->Deliver(step, 1.0 + step / 200.0, frame.observations[c]);
      EXPECT_TRUE(engine->Update(true)) << "step " << step;
      std::vector<Marker> own;
      for (int i = 0; i < module->MarkerCount(); ++i) own.push_back(module->GetMarker(i));
      std::vector<Marker> frameMarkers;
      for (int i = 0; i < engine->MarkerCount(); ++i) frameMarkers.push_back(*engine->Marker(i));
      results.module.push_back(Bytes(own));
      results.engine.push_back(Bytes(frameMarkers));
      for (int index = 0; index < groups; ++index) {
        EXPECT_GT(engine->SyncGroupByIndex(index)->MarkerCount(), 0) << "group " << index << ", step " << step;
      }
      if (onStep) onStep(*engine.core, *module, step);
    }
  }
  pool.SetMinimumSplitWork(cWorkPool::kDefaultMinimumSplitWork);
  pool.SetLoadCheck(true);
  pool.SetThreadCount(0);
  return results;
}

// The module's solve runs as a task beside the group's own reconstruction and the
// trackables and is joined where its markers are read: the module's and the frame's
// markers are the same bits as with every solve in place, with either engine on the
// group.
TEST(PointCloudModule, SolveBesideTheFrameStepGivesTheSameMarkersAsInPlace) {
  for (int reconstruction : {1, 2}) {
    SCOPED_TRACE(reconstruction);
    const StepResults inPlace = RunSteps(reconstruction, false);
    const int64_t tasksBefore = cWorkPool::Shared().TasksOffThread();
    const StepResults beside = RunSteps(reconstruction, true);
    EXPECT_GT(cWorkPool::Shared().TasksOffThread(), tasksBefore) << "no solve went beside the step";
    ASSERT_EQ(inPlace.module.size(), beside.module.size());
    for (size_t step = 0; step < inPlace.module.size(); ++step) {
      EXPECT_FALSE(inPlace.module[step].empty()) << "step " << step << ": the module found nothing";
      EXPECT_EQ(inPlace.module[step], beside.module[step]) << "module markers, step " << step;
      EXPECT_EQ(inPlace.engine[step], beside.engine[step]) << "frame markers, step " << step;
    }
  }
}

// Notes which reconstructor resolved an ambiguous ray, in the order they did.
class SolveOrder : public cCandidateFilter {
 public:
  SolveOrder(std::string* log, std::mutex* mutex, char mark) : mLog(log), mMutex(mutex), mMark(mark) {}
  void FilterCandidates(const ReconstructorRay&, bool*) override {
    std::lock_guard<std::mutex> lock(*mMutex);
    if (mLog->empty() || mLog->back() != mMark) mLog->push_back(mMark);
  }

 private:
  std::string* mLog;
  std::mutex* mMutex;
  char mMark;
};

// The step's caller waits for the group's reconstruction, not for the module's solve:
// the module solves a frame group only once the group has reconstructed it, whether
// its solve runs in place or on a worker (the markers are checked above).
TEST(PointCloudModule, SolvesAFrameGroupOnlyAfterTheGroupReconstructedIt) {
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "beside" : "in place");
    std::string log;  // per step: 'g' group, 'm' module, '|' step end
    std::mutex mutex;
    SolveOrder group(&log, &mutex, 'g');
    SolveOrder own(&log, &mutex, 'm');
    RunSteps(2, beside, 1, false, [&](cAppCore& core, cModulePointCloud& module, int step) {
      if (step < 0) {
        core.SyncGroupByIndex(0)->Reconstructor().SetCandidateFilter(&group);
        module.Reconstructor().SetCandidateFilter(&own);
        return;
      }
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back('|');
    });
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::count(log.begin(), log.end(), 'g'), 12) << log;
    EXPECT_EQ(log.find("mg"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), 'm'), 12) << log;
  }
}

// Cameras arriving while engine 1 is selected (storage made elsewhere and reused by the
// rebuild their calibration brings) give the same markers, bit for bit, as cameras the
// group held from the start, with one group and with two.
TEST(CamerasArrivingOnEngine1, GiveTheMarkersOfCamerasPresentFromTheStart) {
  for (int groups : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << groups << " groups");
    const StepResults present = RunSteps(1, false, groups);
    const StepResults arrived = RunSteps(1, false, groups, true);
    ASSERT_EQ(present.engine.size(), arrived.engine.size());
    for (size_t step = 0; step < present.engine.size(); ++step) {
      EXPECT_FALSE(present.engine[step].empty()) << "step " << step;
      EXPECT_EQ(present.engine[step], arrived.engine[step]) << "frame markers, step " << step;
    }
  }
}

// Groups that are not interleaved reconstruct at once, each on its own thread, and are
// collected in index order: the frame's markers are the same bits as with the groups
// reconstructed one after another, with either engine.
TEST(FrameStepGroups, GroupsReconstructedAtOnceGiveTheSameMarkersAsInTurn) {
  for (int reconstruction : {1, 2}) {
    SCOPED_TRACE(reconstruction);
    const StepResults inTurn = RunSteps(reconstruction, false, 2);
    const StepResults atOnce = RunSteps(reconstruction, true, 2);
    ASSERT_EQ(inTurn.engine.size(), atOnce.engine.size());
    for (size_t step = 0; step < inTurn.engine.size(); ++step) {
      EXPECT_FALSE(inTurn.engine[step].empty()) << "step " << step;
      EXPECT_EQ(inTurn.engine[step], atOnce.engine[step]) << "frame markers, step " << step;
      EXPECT_EQ(inTurn.module[step], atOnce.module[step]) << "module markers, step " << step;
    }
  }
}

}  // namespace
