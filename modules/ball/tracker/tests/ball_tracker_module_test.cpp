#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/ball/tracker/ray_consensus.h"
#include "modules/ball/tracker/tests/tracker_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace TrackerTesting;

// Frame groups until the run completes; the number fed.
int RunToCompletion(cModuleBallTracker& tracker, Rig& rig, Vec ball, int limit = 100) {
  int fed = 0;
  while (!tracker.mRunComplete && fed < limit) {
    Process(tracker, rig.Shoot(ball));
    ++fed;
  }
  return fed;
}

// Where the rays of the tracker's stationary image positions meet: the mean of the
// pairwise closest points.
bool Triangulate(cModuleBallTracker& tracker, Rig& rig, const std::vector<int>& serials, Vec& at) {
  struct Line {
    double origin[3], through[3];
  };
  std::vector<Line> lines;
  for (int serial : serials) {
    float u = 0, v = 0;
    if (!tracker.StationaryBallPosition(serial, u, v)) return false;
    Visorium::Camera* camera = rig.Facade().CameraBySerial(serial);
    const Calibration& c = rig.Facade().mCameras[camera];
    const double xn = (u - kWidth / 2.0) / kFocal, yn = (v - kHeight / 2.0) / kFocal;
    Line line{{c.position.x, c.position.y, c.position.z}, {}};
    for (int k = 0; k < 3; ++k)
      line.through[k] = line.origin[k] + c.orientation[3 * k] * xn + c.orientation[3 * k + 1] * yn + c.orientation[3 * k + 2];
    lines.push_back(line);
  }
  Vec sum;
  int n = 0;
  for (size_t a = 0; a < lines.size(); ++a)
    for (size_t b = a + 1; b < lines.size(); ++b) {
      double pa[3], pb[3], mua, mub;
      if (!ClosestPointsOfTwoLines(lines[a].origin, lines[a].through, lines[b].origin, lines[b].through, pa, pb, mua, mub))
        continue;
      sum = Add(sum, Vec{(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2, (pa[2] + pb[2]) / 2});
      ++n;
    }
  if (n == 0) return false;
  at = Scale(sum, 1.0 / n);
  return true;
}

// A run in camera-selection mode over five simulated cameras, one of which sees a
// reflection 25 pixels beside the ball: the three kept cameras are good ones, each
// reports the ball standing still, and their rays meet within 2 cm of the ball.
TEST(BallTrackerRun, SelectsAgreeingCamerasAndFindsTheBallIn3D) {
  Rig rig;
  const Vec ball{0.30, -0.20, 0.0214};
  rig.AddRing(4, 201, ball, 2.5, 2.2);
  rig.AddCamera(205, LookingAt({-2.0, 1.5, 2.4}, ball), 11, 25.0);
  cModuleBallTracker tracker;
  tracker.mMode = 1;
  tracker.RestartCameraSelection(true);
  tracker.SetSearchPoint(0.33f, -0.18f, 0.0f);  // a few centimetres off, as a user's guess
  tracker.StartTracking(10);
  EXPECT_EQ(RunToCompletion(tracker, rig, ball), 15);

  EXPECT_FALSE(tracker.mCollectingCameras);
  ASSERT_EQ(tracker.mSelectedCameras.size(), 3u);
  for (int serial : tracker.mSelectedCameras) EXPECT_NE(serial, 205);
  float u = 0, v = 0;
  EXPECT_FALSE(tracker.StationaryBallPosition(205, u, v)) << "an unselected camera records nothing";
  Vec found;
  ASSERT_TRUE(Triangulate(tracker, rig, tracker.mSelectedCameras, found));
  EXPECT_LT(Length(Sub(found, ball)), 0.02) << found.x << ", " << found.y << ", " << found.z;
}

// Recording mode: every camera is searched and records; the stationary position is the
// ball's projection to a fraction of a pixel; the results table lists one row per circle.
TEST(BallTrackerRun, RecordsEveryCameraAndReportsItsStationaryBall) {
  Rig rig;
  const Vec ball{0.0, 0.0, 0.0214};
  rig.AddRing(3, 301, ball, 2.0, 2.0);
  cModuleBallTracker tracker;
  tracker.SetSearchPoint(0.0f, 0.0f, 0.02f);
  tracker.StartTracking(10);
  int fed = 0;
  while (tracker.mFrameCounter < 14) Process(tracker, rig.Shoot(ball)), ++fed;
  EXPECT_EQ(BallTrackerResultCount, 3);
  EXPECT_FALSE(tracker.mRunComplete);
  Process(tracker, rig.Shoot(ball));
  EXPECT_TRUE(tracker.mRunComplete) << "completes on the 15th frame group";
  EXPECT_EQ(BallTrackerResultCount, 0);
  for (int i = 0; i < 3; ++i) {
    const int serial = 301 + i;
    SCOPED_TRACE(serial);
    EXPECT_EQ(tracker.mHistory[serial].count, 9) << "frame groups 6 to 14 are searched";
    float u = 0, v = 0;
    ASSERT_TRUE(tracker.StationaryBallPosition(serial, u, v));
    double tu = 0, tv = 0;
    Project(rig.CalibrationOf(i), ball, tu, tv);
    EXPECT_NEAR(u, tu, 0.2);
    EXPECT_NEAR(v, tv, 0.2);
  }
  // A finished run processes nothing more.
  Process(tracker, rig.Shoot(ball));
  EXPECT_EQ(tracker.mHistory[301].count, 9);
}

// Stationary positions from recorded histories: stability needs more than half the run's
// searched frame groups, and one spot only.
TEST(BallTrackerRun, StationaryBallNeedsOneSpotInMoreThanHalfTheRun) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> detections;
    bool found;
    double x, y;
  };
  const Case cases[] = {
      {"6 of 9 at one place", {{10, 10}, {10.2, 10}, {10, 10.2}, {10.1, 10.1}, {10, 10}, {10.3, 10}, {50, 50}, {90, 9}},
       true, (10 + 10.2 + 10 + 10.1 + 10 + 10.3) / 6, (10 + 10 + 10.2 + 10.1 + 10 + 10) / 6},
      {"5 are not enough", {{10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {40, 40}}, false, 0, 0},
      {"two stable spots", {{10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10},
                            {40, 40}, {40, 40}, {40, 40}, {40, 40}, {40, 40}, {40, 40}}, false, 0, 0},
      {"1.9 pixels away joins", {{10, 10}, {11.9, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}}, true,
       (10 * 5 + 11.9) / 6, 10},
      {"2.0 pixels away starts its own", {{10, 10}, {12, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}}, false, 0, 0},
      {"no detections", {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cModuleBallTracker tracker;
    tracker.StartTracking(10);  // stable above (15 - 5) div 2 = 5 members
    BallDetectionHistory& history = tracker.mHistory[7];
    for (const auto& [x, y] : c.detections) history.x[history.count] = x, history.y[history.count++] = y;
    float x = -1, y = -1;
    EXPECT_EQ(tracker.StationaryBallPosition(7, x, y), c.found);
    EXPECT_NEAR(x, c.x, 1e-4);
    EXPECT_NEAR(y, c.y, 1e-4);
  }
}

// The search window: the projection of the search point and of the circle of the search
// radius around it; the quarter-size fallback for a camera that cannot project it.
TEST(BallTrackerRun, SearchWindowFollowsTheProjectedSearchPoint) {
  Rig rig;
  rig.AddCamera(401, LookingAt({0, -3, 1}, {0, 0, 0}));
  Calibration uncalibrated = LookingAt({0, 3, 1}, {0, 0, 0});
  uncalibrated.position.z = 0.0;
  rig.AddCamera(402, uncalibrated);
  Calibration unreadable = LookingAt({3, 0, 1}, {0, 0, 0});
  unreadable.readable = false;
  rig.AddCamera(403, unreadable);
  cModuleBallTracker tracker;
  tracker.mWarmUpFrames = 0;
  tracker.SetSearchPoint(0.0f, 0.0f, 0.0f);
  tracker.StartTracking(10);
  Process(tracker, rig.Shoot({5, 5, 5}));

  BallFinder* calibrated = tracker.FinderForCamera(401, false);
  ASSERT_NE(calibrated, nullptr);
  double u = 0, v = 0;
  Project(rig.CalibrationOf(0), {0, 0, 0}, u, v);
  EXPECT_NEAR(calibrated->mSearchCenterX, u, 1e-3);
  EXPECT_NEAR(calibrated->mSearchCenterY, v, 1e-3);
  // 0.5 m at about 3.16 m: half-extent about 95 pixels across.
  EXPECT_NEAR(calibrated->mROIWidth, 2 * 0.5 * kFocal / std::sqrt(10.0), 4);
  EXPECT_FALSE(calibrated->mSearchWindowStale);
  for (int serial : {402, 403}) {
    SCOPED_TRACE(serial);
    BallFinder* finder = tracker.FinderForCamera(serial, false);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->mSearchCenterX, 320);
    EXPECT_EQ(finder->mSearchCenterY, 240);
    EXPECT_EQ(finder->mROILeft, 160);
    EXPECT_EQ(finder->mROITop, 120);
    EXPECT_EQ(finder->mROIWidth, 160);
    EXPECT_EQ(finder->mROIHeight, 120);
  }
  // A moved search point marks every window stale; the same point does not.
  tracker.SetSearchPoint(0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(calibrated->mSearchWindowStale);
  tracker.SetSearchPoint(0.1f, 0.0f, 0.0f);
  EXPECT_TRUE(calibrated->mSearchWindowStale);
}

// Frames the tracker must leave alone, the template finder for serial 999, revision 11's
// consensus threshold and mode 3's frame objects.
TEST(BallTrackerRun, FramesAndModes) {
  Rig rig;
  const Vec ball{0.0, 0.0, 0.0214};
  rig.AddCamera(501, LookingAt({2.5, 0, 2}, ball), 7);  // made from the template before 999 changes it
  rig.AddCamera(999, LookingAt({0, -2.5, 2}, ball), 11);
  rig.AddCamera(502, LookingAt({-2.5, 0, 2}, ball), 11);
  cModuleBallTracker tracker;
  tracker.mRawTracking = true;
  tracker.mWarmUpFrames = 0;
  tracker.mMode = 3;
  tracker.SetSearchPoint(0.0f, 0.0f, 0.02f);
  tracker.FinderForCamera(502, true)->mEnabled = 0;

  std::vector<Visorium::Frame*> frames = rig.Shoot(ball);
  frames.insert(frames.begin() + 1, nullptr);
  Visorium::Frame objects;  // an object frame of no camera
  objects.SetFrameType(Visorium::Frame::kTypeObject);
  frames.push_back(&objects);
  Process(tracker, frames);

  EXPECT_EQ(tracker.mFinders.size(), 2u) << "999 is the template, not a camera finder";
  EXPECT_EQ(tracker.mTemplateFinder->mRansacConsensusThreshold, static_cast<double>(0.6f));
  EXPECT_EQ(tracker.FinderForCamera(501, false)->mRansacConsensusThreshold, static_cast<double>(0.7f));
  EXPECT_EQ(BallTrackerResultCount, 2);
  EXPECT_EQ(rig.FrameOf(2).ObjectCount(), 0) << "a disabled finder searches nothing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(rig.FrameOf(i).ObjectCount(), 1);
    double u = 0, v = 0;
    Project(rig.CalibrationOf(i), ball, u, v);
    EXPECT_FLOAT_EQ(rig.FrameOf(i).Object(0)->X(), std::trunc(BallTrackerResults[i].x));
    EXPECT_NEAR(rig.FrameOf(i).Object(0)->X(), u, 1.0);
    EXPECT_FLOAT_EQ(rig.FrameOf(i).Object(0)->Area(), 1.0f);
  }
  EXPECT_TRUE(tracker.mHistory.empty()) << "mode 3 records nothing";
}

// Results and annotations can be switched off; the processing time is averaged.
TEST(BallTrackerRun, ReportAndAnnotateSwitches) {
  Rig rig;
  const Vec ball{0.0, 0.0, 0.0214};
  rig.AddCamera(601, LookingAt({0, -2.5, 2}, ball));
  cModuleBallTracker tracker;
  tracker.mRawTracking = true;
  tracker.SetSearchPoint(0.0f, 0.0f, 0.02f);
  tracker.mReportResults = false;
  tracker.mAnnotateImages = false;
  tracker.StartTracking(10);
  for (int i = 0; i < 8; ++i) Process(tracker, rig.Shoot(ball));
  EXPECT_EQ(BallTrackerResultCount, 0);
  EXPECT_EQ(tracker.mHistory[601].count, 3);
  EXPECT_GT(AverageProcessingTime, 0.0);
  EXPECT_EQ(tracker.mProcessingTimeIndex, 3);

  // With annotations on, the text goes into the image below the search window.
  tracker.mAnnotateImages = true;
  std::vector<Visorium::Frame*> frames = rig.Shoot(ball);
  Process(tracker, frames);
  const BallFinder* finder = tracker.FinderForCamera(601, false);
  const int row = finder->mROITop + finder->mROIHeight + 5;
  int bright = 0;
  for (int y = row; y < row + 8 && y < kHeight; ++y)
    for (int x = finder->mROILeft; x < finder->mROILeft + 100 && x < kWidth; ++x)
      bright += frames[0]->ImageBuffer()[y * kWidth + x] == 255;
  EXPECT_GT(bright, 20);
}

}  // namespace

namespace {

using namespace TrackerTesting;

// MatchDetections on the module: each listed camera's latest circle becomes its ray.
// Fewer than three listed cameras change nothing; listed serials without a camera, a
// finder or a readable calibration give no ray and the rest are still matched.
TEST(BallTrackerRun, MatchDetectionsUsesEachListedCamerasLatestCircle) {
  struct Case {
    const char* name;
    std::vector<int> listed;
    bool selected;
    std::vector<int> kept;  // sorted
  };
  const Case cases[] = {
      {"two cameras are too few", {801, 802}, false, {801, 802}},
      {"three agreeing cameras", {801, 802, 803}, true, {801, 802, 803}},
      {"unknown, finderless and unreadable cameras give no ray", {77, 801, 805, 802, 804, 803}, true, {801, 802, 803}},
      {"the misplaced circle is dropped", {806, 801, 802, 803}, true, {801, 802, 803}},
      {"only two good rays leave the list alone", {801, 802, 806, 804}, false, {801, 802, 806, 804}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const Vec ball{0.1, 0.2, 0.0214};
    rig.AddRing(3, 801, ball, 2.5, 2.0);
    Calibration unreadable = LookingAt({-2, -2, 2}, ball);
    unreadable.readable = false;
    rig.AddCamera(804, unreadable);
    rig.AddCamera(805, LookingAt({2, 2, 2}, ball));         // never searched: no finder
    rig.AddCamera(806, LookingAt({-2, 2, 2.2}, ball));      // its circle lies 30 pixels off
    cModuleBallTracker tracker;
    for (int i : {0, 1, 2, 3, 5}) {
      BallFinder* finder = tracker.FinderForCamera(rig.Camera(i).Serial(), true);
      double u = 0, v = 0;
      Project(rig.CalibrationOf(i), ball, u, v);
      finder->mResults[0] = {u + (i == 5 ? 30.0 : 0.0), v, 4.0};
    }
    tracker.mSelectedCameras = c.listed;
    tracker.MatchDetections();
    EXPECT_EQ(tracker.mCollectingCameras, !c.selected);
    std::vector<int> kept = tracker.mSelectedCameras;
    if (c.selected) std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
