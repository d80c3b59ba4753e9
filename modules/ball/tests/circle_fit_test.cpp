/*
 * Tests circle fitting at two levels: LMFitter alone, and BallFinder::FitCircle with its RANSAC
 * search off and on. Most inputs come from Arc, so the expected centre and radius are known
 * exactly and the tolerances can be tight. The centre and radius arguments carry the starting
 * guess in and the result out, so the tests set them again before each fit. The remaining cases
 * pin down what callers may rely on when nothing can be fitted, and how many quadrants a set of
 * points must reach.
 */
#include "modules/ball/ball_finder.h"
#include "modules/ball/circle_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// count points on an arc of a circle, from angle `from` over `span` (radians).
std::vector<cv::Point2d> Arc(double cx, double cy, double r, int count, double from = 0.0,
                             double span = 2.0 * std::numbers::pi) {
  std::vector<cv::Point2d> points;
  for (int i = 0; i < count; ++i) {
    // Dividing by count leaves the end angle out, so a full turn does not repeat its first point:
    // four points over 2 pi land at 0, 90, 180 and 270 degrees. A partial arc stops one step short
    // of from + span.
    const double a = from + span * i / count;
    points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return points;
}

TEST(LMFitter, FitsAPerfectCircleFromAnyReasonableStart) {
  struct Case {
    const char* name;
    cv::Point2d centre;
    double radius;
  };
  const Case starts[] = {
      {"on the centre", {12.0, -3.0}, 5.0},
      {"on a point, radius 1", {17.0, -3.0}, 1.0},
      {"outside the circle", {25.0, 10.0}, 2.0},
      {"far away", {0.0, 0.0}, 1.0},
  };
  // The points are 2 pi / 40 = 0.157 radians apart, so the 0.3 offset keeps them off the axes. The
  // start at (17, -3) is therefore on the circle without coinciding with a sample.
  const std::vector<cv::Point2d> points = Arc(12.0, -3.0, 5.0, 40, 0.3);
  for (const Case& c : starts) {
    SCOPED_TRACE(c.name);
    LMFitter fitter;
    cv::Point2d centre = c.centre;
    double radius = c.radius;
    const int iterations = fitter.Fit(points.data(), static_cast<int>(points.size()), centre, radius);
    // A successful fit returns its iteration count; the next test shows that failure is -1.
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, LMFitter::kMaxIterations);
    EXPECT_NEAR(centre.x, 12.0, 1e-6);
    EXPECT_NEAR(centre.y, -3.0, 1e-6);
    EXPECT_NEAR(radius, 5.0, 1e-6);
    EXPECT_LT(fitter.rms, 1e-6);
  }
}

TEST(LMFitter, FailureLeavesOutputsAndRmsAlone) {
  const std::vector<cv::Point2d> circle = Arc(0.0, 0.0, 3.0, 12);
  LMFitter fitter;
  cv::Point2d centre(1.0, 1.0);
  double radius = 1.0;
  // This fit must succeed first: it gives rms a real value, which the failing calls below, made on
  // the same fitter, must not overwrite.
  ASSERT_GE(fitter.Fit(circle.data(), 12, centre, radius), 0);
  const double rms = fitter.rms;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<cv::Point2d> withNan = circle;
  // One bad coordinate in one of twelve points is enough to make the whole fit fail.
  withNan[4].y = nan;
  struct Case {
    const char* name;
    const cv::Point2d* points;
    int count;
    cv::Point2d centre;
    double radius;
  };
  const Case cases[] = {
      {"two points", circle.data(), 2, {7.0, 8.0}, 9.0},
      {"no points", nullptr, 0, {7.0, 8.0}, 9.0},
      {"a point is not a number", withNan.data(), 12, {7.0, 8.0}, 9.0},
      {"start is not a number", circle.data(), 12, {nan, 8.0}, 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Point2d outCentre = c.centre;
    double outRadius = c.radius;
    EXPECT_EQ(fitter.Fit(c.points, c.count, outCentre, outRadius), -1);
    // NaN never equals itself, so the case that starts from a NaN x would fail the plain
    // comparison; isnan accepts it. The y is 8.0 in each case and can be compared directly.
    EXPECT_TRUE(outCentre == c.centre || std::isnan(outCentre.x));
    EXPECT_EQ(outCentre.y, c.centre.y);
    EXPECT_EQ(outRadius, c.radius);
    EXPECT_EQ(fitter.rms, rms);
  }
}

// A ball's outline with a bite taken out of it (another ball in front): RANSAC keeps the
// round part only and finds the true circle where a fit over all points is pulled off.
TEST(BallFinderFit, RansacIgnoresAnOccludedPartOfTheOutline) {
  // The ball's arc runs from 36 degrees over 288 degrees in 6-degree steps, which leaves a gap
  // facing +x.
  std::vector<cv::Point2d> points = Arc(50.0, 40.0, 8.0, 48, 0.2 * std::numbers::pi, 1.6 * std::numbers::pi);
  // The bite is centred on the ball's rightmost point, (58, 40), and takes only the left side of
  // its small circle, so it curves into the ball as far as (55, 40).
  const std::vector<cv::Point2d> bite =
      Arc(58.0, 40.0, 3.0, 12, 0.6 * std::numbers::pi, 0.8 * std::numbers::pi);
  points.insert(points.end(), bite.begin(), bite.end());
  const int count = static_cast<int>(points.size());

  BallFinder finder;
  std::vector<cv::Point2d> inliers(count);
  int inlierCount = 0;
  double cx = points[0].x, cy = points[0].y, radius = 1.0, rms = 0.0;
  ASSERT_GE(finder.FitCircle(points.data(), count, cx, cy, radius, inliers.data(), inlierCount, rms), 0);
  EXPECT_EQ(inlierCount, count);  // without RANSAC every point is used
  // Centre error plus radius error. It proves that the bite really spoils the plain fit, without
  // which the RANSAC checks below would show nothing.
  EXPECT_GT(std::hypot(cx - 50.0, cy - 40.0) + std::fabs(radius - 8.0), 0.3);

  finder.mUseRANSAC = 1;
  // The ball's own points are 48 of 60, a share of 0.8, so the true circle clears this threshold
  // with room to spare.
  finder.mRansacConsensusThreshold = 0.5;
  double ransacResult[3];
  for (int run = 0; run < 2; ++run) {
    // The previous fit left its result in these variables; without the reset the second run would
    // start from the answer and the comparison would not be like for like.
    cx = points[0].x, cy = points[0].y, radius = 1.0;
    ASSERT_GE(finder.FitCircle(points.data(), count, cx, cy, radius, inliers.data(), inlierCount, rms), 0);
    EXPECT_NEAR(cx, 50.0, 1e-6);
    EXPECT_NEAR(cy, 40.0, 1e-6);
    EXPECT_NEAR(radius, 8.0, 1e-6);
    EXPECT_LT(rms, 1e-6);
    EXPECT_EQ(inlierCount, 48);
    if (run == 0) {
      ransacResult[0] = cx, ransacResult[1] = cy, ransacResult[2] = radius;
    } else {
      // Seeded: the same points give the same circle.
      EXPECT_EQ(cx, ransacResult[0]);
      EXPECT_EQ(cy, ransacResult[1]);
      EXPECT_EQ(radius, ransacResult[2]);
    }
  }
}

// Searches that refine nothing report the zero circle with RMS 999999 and leave the
// inlier outputs as they were.
TEST(BallFinderFit, RansacWithoutAQualifyingSampleGivesTheZeroCircle) {
  const std::vector<cv::Point2d> circle = Arc(10.0, 10.0, 5.0, 30);
  std::vector<cv::Point2d> line;
  for (int i = 0; i < 30; ++i) line.emplace_back(i, 2.0 * i + 1.0);
  struct Case {
    const char* name;
    const std::vector<cv::Point2d>* points;
    int iterations;
    double consensus;
  };
  // The three cases fail for different reasons: a threshold that even a perfect circle does not
  // satisfy, no samples drawn at all, and samples of three points on one line, through which no
  // circle passes.
  const Case cases[] = {
      {"consensus of every point", &circle, 300, 1.0},
      {"no iterations", &circle, 0, 0.7},
      {"collinear points", &line, 300, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BallFinder finder;
    finder.mUseRANSAC = 1;
    finder.mRansacIterations = c.iterations;
    finder.mRansacConsensusThreshold = c.consensus;
    // The point (-1, -1) is in neither input and a count cannot be -7, so any write to the inlier
    // outputs would show.
    std::vector<cv::Point2d> inliers(c.points->size(), cv::Point2d(-1.0, -1.0));
    int inlierCount = -7;
    double cx = 3.0, cy = 4.0, radius = 1.0, rms = 0.0;
    // The result is 0, not the -1 of a failed fit, so a caller that only checks for a negative
    // value has to look at the radius or RMS as well.
    EXPECT_EQ(finder.FitCircle(c.points->data(), static_cast<int>(c.points->size()), cx, cy, radius,
                               inliers.data(), inlierCount, rms),
              0);
    EXPECT_EQ(cx, 0.0);
    EXPECT_EQ(cy, 0.0);
    EXPECT_EQ(radius, 0.0);
    EXPECT_EQ(rms, 999999.0);
    EXPECT_EQ(inlierCount, -7);
    EXPECT_EQ(inliers[0], cv::Point2d(-1.0, -1.0));
  }
}

TEST(BallFinderFit, QuadrantCoverage) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* name;
    std::vector<cv::Point2d> points;
    bool covered;
  };
  // The cases sit on both sides of the limit: the three-quarter arc reaches three quadrants and
  // counts as covered, while the right half, from -81 degrees up to 67.5, reaches two and does
  // not.
  const Case cases[] = {
      {"whole circle", Arc(5, 5, 3, 16), true},
      {"three quarters", Arc(5, 5, 3, 12, 0.1, 1.4 * pi), true},
      {"right half", Arc(5, 5, 3, 12, -0.45 * pi, 0.9 * pi), false},
      {"one quadrant", Arc(5, 5, 3, 6, 0.1, 0.4 * pi), false},
      {"no points", {}, false},
      // On an axis counts as left and above: these four are all left-above.
      {"on the axes", {{5, 5}, {5, 2}, {2, 5}, {4, 4}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BallFinder::CoversQuadrants(c.points.data(), static_cast<int>(c.points.size()), 5, 5),
              c.covered);
  }
}

}  // namespace
