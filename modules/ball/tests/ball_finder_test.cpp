/*
 * Runs BallFinder on rendered scenes and compares its results with the discs that were painted.
 * Most tests build a Scene, let Render turn it into pixels, set public members of a finder and
 * search through Find, then read the finder's candidate, result and rejection tables. A search may
 * change the image it is given, by filters and by the drawn ROI outline, so tests that compare
 * pixels or settings render afresh. Many tests are tables of cases, with SCOPED_TRACE naming the
 * one that failed.
 */
#include "modules/ball/ball_finder.h"
#include "modules/ball/ball_messages.h"
#include "modules/ball/tests/message_log.h"
#include "modules/ball/testing/synthetic_balls.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using BallTesting::Disc;
using BallTesting::Image;
using BallTesting::Render;
using BallTesting::Scene;

// A finder searching the whole image (the ROI covering it).
std::unique_ptr<BallFinder> WholeImageFinder(const Image& image) {
  auto finder = std::make_unique<BallFinder>();
  finder->mROILeft = 0;
  finder->mROITop = 0;
  finder->mROIWidth = image.width;
  finder->mROIHeight = image.height;
  return finder;
}

// The search gets the image's own pixels and may write to them. The table handed back is the
// finder's mResults, so the pointer must not outlive the finder.
int Find(BallFinder& finder, Image& image, CircleResult** results = nullptr) {
  CircleResult* table = nullptr;
  const int n = finder.FindCircles(image.pixels.data(), image.width, image.height, 8, image.Size(), &table);
  EXPECT_EQ(table, finder.mResults.data());
  if (results) *results = table;
  return n;
}

// Rows have no padding. The sides in use (32, 40, 64) are multiples of 4, so aligned and packed
// rows are the same layout.
Image Uniform(int side, uint8_t level) {
  Image image;
  image.width = image.height = image.stride = side;
  image.pixels.assign(static_cast<size_t>(side) * side, level);
  return image;
}

// Codes in the order they were recorded; comparing the whole vector also checks that there are no
// further rejections.
std::vector<int> RejectionCodes(const BallFinder& finder) {
  std::vector<int> codes;
  for (int i = 0; i < finder.mRejectionCount; ++i) codes.push_back(finder.mRejections[i].code);
  return codes;
}

// Every ball reported within 0.1 px of its centre and radius, and nothing else: clean and
// noisy images, several balls, balls cut by the image's edge or partly hidden behind
// another ball, in and out of the default ROI.
TEST(BallFinder, FindsEveryBallWithinATenthOfAPixel) {
  struct Case {
    const char* name;
    std::vector<Disc> balls;     // to be found
    std::vector<Disc> others;    // painted after the balls, not to be found
    double noise;
    bool ransac;
    bool wholeImage;
  };
  // The dark disc has the background's level 20 and overlaps its ball: the centres are 9.7 px
  // apart and the radii add up to 11.5. It bites a piece out of the outline, and RANSAC has to
  // leave those points out. The balls cut by the edges reach beyond the image, for instance from x
  // = -4.4 to 9.6.
  const Case cases[] = {
      {"one ball in the default ROI", {{183.3, 241.7, 6.0, 220}}, {}, 0.0, false, false},
      {"noise", {{176.6, 228.2, 5.0, 220}}, {}, 3.0, false, false},
      {"small ball", {{190.45, 250.1, 5.5, 230}}, {}, 2.0, false, false},
      {"large ball", {{170.2, 232.9, 9.5, 200}}, {}, 2.0, false, false},
      {"RANSAC", {{183.3, 241.7, 7.0, 220}}, {}, 2.0, true, false},
      {"outside the ROI is not searched", {}, {{60.3, 60.2, 6.0, 220}}, 0.0, false, false},
      {"five balls",
       {{40.2, 30.7, 6.0, 220}, {120.9, 40.1, 6.0, 200}, {200.5, 60.5, 7.5, 240},
        {70.3, 150.6, 8.0, 180}, {260.1, 170.2, 6.5, 220}},
       {}, 2.0, false, true},
      {"cut by the left and bottom edges", {{2.6, 100.3, 7.0, 220}, {150.2, 296.5, 7.0, 220}}, {},
       1.0, false, true},
      {"partly behind a dark ball",
       {{160.4, 120.3, 8.0, 200}},
       {{169.9, 118.3, 3.5, 20}}, 1.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.width = 320;
    scene.height = 300;
    scene.blurSigma = 0.6;
    scene.noiseSigma = c.noise;
    scene.discs = c.balls;
    // Appended last, so these discs are painted over the balls.
    scene.discs.insert(scene.discs.end(), c.others.begin(), c.others.end());
    Image image = Render(scene);
    // Without wholeImage the finder keeps the ROI it was constructed with, which is what the cases
    // about the default ROI rely on.
    std::unique_ptr<BallFinder> finder =
        c.wholeImage ? WholeImageFinder(image) : std::make_unique<BallFinder>();
    finder->mUseRANSAC = c.ransac;
    CircleResult* results = nullptr;
    const int n = Find(*finder, image, &results);
    // A wrong count ends the test here and prints the rejection codes, which tell at which check a
    // ball was lost.
    ASSERT_EQ(n, static_cast<int>(c.balls.size())) << ::testing::PrintToString(RejectionCodes(*finder)) << " candidates " << finder->mCandidateCount;
    // The order of the results is not assumed. As the count is right and the balls lie far apart,
    // a match for each ball also means that nothing else was reported.
    for (const Disc& ball : c.balls) {
      bool found = false;
      for (int i = 0; i < n; ++i) {
        if (std::hypot(results[i].x - ball.x, results[i].y - ball.y) < 0.1 &&
            std::fabs(results[i].radius - ball.radius) < 0.1) {
          found = true;
        }
      }
      std::ostringstream seen;
      for (int i = 0; i < n; ++i) seen << " (" << results[i].x << ", " << results[i].y << ", " << results[i].radius << ")";
      EXPECT_TRUE(found) << "ball at " << ball.x << ", " << ball.y << " radius " << ball.radius
                         << "; found" << seen.str();
    }
    for (int i = 0; i < n; ++i) {
      // mResultCandidate leads from a result to the candidate it was fitted from, where the
      // inliers and the RMS are kept.
      const CircleCandidate& candidate = finder->mCandidates[finder->mResultCandidate[i]];
      EXPECT_GE(candidate.inlierCount, 8);
      EXPECT_LE(candidate.rms, finder->mCircleRMSThreshold);
    }
  }
}

// The RANSAC gate's first fit over all points must not lose balls far from the ROI's
// corner (started there, the solver settles on huge circles through them).
TEST(BallFinder, RansacKeepsBallsFarFromTheRoiCorner) {
  Scene scene;
  scene.noiseSigma = 1.0;
  scene.blurSigma = 0.6;
  // On the default 640 x 480 image this makes 6 columns and 4 rows, the last row holding two
  // balls.
  scene.discs = BallTesting::DiscGrid(20, 6.0, 0, 0, scene.width, scene.height);
  Image image = Render(scene);
  std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
  finder->mUseRANSAC = 1;
  CircleResult* results = nullptr;
  // Must stop the test on another count, because the loop below reads 20 results.
  ASSERT_EQ(Find(*finder, image, &results), 20);
  for (const Disc& ball : scene.discs) {
    int matches = 0;
    for (int i = 0; i < 20; ++i) {
      // RANSAC fits a subset of the outline: a little looser than fits over all of it.
      matches += std::hypot(results[i].x - ball.x, results[i].y - ball.y) < 0.15 &&
                 std::fabs(results[i].radius - ball.radius) < 0.15;
    }
    // Exactly one match, so a ball reported twice in place of a missing one fails as well.
    EXPECT_EQ(matches, 1) << "ball at " << ball.x << ", " << ball.y;
  }
}

// Blobs that are not balls end with the code of the first test they fail.
TEST(BallFinder, RejectsBlobsThatAreNoBallsWithTheirCode) {
  struct Case {
    const char* name;
    std::vector<cv::Rect> blocks;    // solid blocks of level 200
    std::vector<Disc> discs;
    void (*setup)(BallFinder&);
    std::vector<int> codes;
    // A negative x selects another check: -2 stands for the pair of close centres, -1 for a
    // rejection placed at the candidate's first outline point.
    cv::Point2d position;            // of the first rejection, image pixels
  };
  // Level 100 lies between the background's 20 and the blocks' 200, so a block's outline follows
  // its pixels exactly. The unary plus in the table turns this lambda into the plain function
  // pointer that setup holds.
  auto threshold = [](BallFinder& f) {
    f.mDetectorMode = 1;
    f.mParam1 = 100.0;
  };
  // Positions are left + width / 2 of the bounding box: the 30 x 12 block at (40, 50) gives (55,
  // 56). A disc centred on pixel 60 gives 60.5, because a box counts whole pixels: 54 to 66 is a
  // box at 54 of width 13, and 54 + 6.5 = 60.5.
  const Case cases[] = {
      {"area above the maximum", {}, {{60.0, 60.0, 12.0, 200}}, nullptr, {0}, {60.5, 60.5}},
      {"area below the minimum", {{50, 50, 4, 4}}, {}, +threshold, {1}, {52.0, 52.0}},
      {"30 x 12 is too wide before its aspect counts", {{40, 50, 30, 12}}, {}, +threshold, {2},
       {55.0, 56.0}},
      {"8 x 18 is inside the root but too slim", {{40, 50, 8, 18}}, {},
       +threshold, {4}, {44.0, 59.0}},
      {"12 x 30 is too tall", {{40, 40, 12, 30}}, {}, +threshold, {3}, {46.0, 55.0}},
      // A square ring with a block in its hole: both are outer contours, 3 px apart.
      {"centres 3 px apart",
       {{10, 10, 16, 16}},
       {},
       [](BallFinder& f) {
         f.mDetectorMode = 1;
         f.mParam1 = 100.0;
         // With circle fitting off, the contour that is kept adds no rejection from a fit, so code
         // 5 stands alone.
         f.mEnableCircleFinder = 0;
       },
       {5},
       {-2, -2}},
      {"sharp saturated blob", {}, {{60.0, 60.0, 5.0, 255}}, [](BallFinder&) {}, {6}, {60.5, 60.5}},
      {"radius above the maximum", {}, {{60.3, 60.2, 6.0, 200}},
       [](BallFinder& f) { f.mMaxCircleRadius = 4.0; }, {7}, {-1, -1}},
      {"ellipse", {}, {}, nullptr, {8}, {-1, -1}},
      // A consensus of the three samples alone: an exact circle through too few points.
      {"three inliers", {}, {{60.3, 60.2, 6.0, 220}},
       [](BallFinder& f) {
         // An inlier threshold of 0 admits nobody beyond the three samples, and a consensus share
         // of 0 lets 3 > 0 pass. The opened radius limits keep the radius test from rejecting
         // first with code 7.
         f.mUseRANSAC = 1;
         f.mRansacInlierThreshold = 0.0;
         f.mRansacConsensusThreshold = 0.0;
         f.mMinCircleRadius = 0.0;
         f.mMaxCircleRadius = 1e9;
       },
       {9}, {-1, -1}},
      {"RANSAC without iterations gives radius 0", {}, {{60.3, 60.2, 6.0, 220}},
       [](BallFinder& f) {
         // With no rounds FitCircle reports radius 0 and status 0, not a failure, so it is the
         // radius test that turns the candidate away.
         f.mUseRANSAC = 1;
         f.mRansacIterations = 0;
       },
       {7}, {-1, -1}},
      {"top half covers two quadrants", {}, {{60.3, 60.2, 6.0, 220}},
       [](BallFinder& f) { f.mTopHalfPointsOnly = 1; }, {10}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.width = 120;
    scene.height = 120;
    // The case's name steers the drawing here and in two places below, so renaming a case means
    // changing the matching comparison too.
    scene.blurSigma = std::string(c.name) == "sharp saturated blob" ? 0.0 : 0.6;
    scene.discs = c.discs;
    Image image = Render(scene);
    cv::Mat view(image.height, image.width, CV_8UC1, image.pixels.data(), image.stride);
    // Painted after Render, so the blocks are not blurred and their edges stay on whole pixels.
    for (const cv::Rect& block : c.blocks) view(block).setTo(200);
    if (std::string(c.name) == "centres 3 px apart") {
      // The hole spans 12 to 23, which leaves a ring 2 px thick. The block inside ends at row 22,
      // so one dark row still separates it from the ring.
      view(cv::Rect(12, 12, 12, 12)).setTo(20);  // the ring's hole
      view(cv::Rect(15, 19, 6, 4)).setTo(200);   // centre (18, 21); the ring's is (18, 18)
    }
    if (std::string(c.name) == "ellipse") {
      // Half-axes 9 and 5: the best circle has a radius near 7 and misses the ends of both axes by
      // about 2 px, which is far too much for the RMS test.
      cv::Mat canvas(view.size(), CV_8UC1, cv::Scalar(20));
      cv::ellipse(canvas, cv::Point(60, 60), cv::Size(9, 5), 0.0, 0.0, 360.0, cv::Scalar(220), -1,
                  cv::LINE_AA);
      // The view already has the right size and type, so the blur writes into the image's own
      // pixels.
      cv::GaussianBlur(canvas, view, cv::Size(0, 0), 0.6);
    }
    std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
    if (c.setup) c.setup(*finder);
    EXPECT_EQ(Find(*finder, image), 0);
    EXPECT_EQ(RejectionCodes(*finder), c.codes);
    // The comparison above has already failed in that case; this avoids reading an entry that was
    // not recorded.
    if (finder->mRejectionCount == 0) continue;
    const RejectedCandidate& rejection = finder->mRejections[0];
    if (c.position.x == -2) {
      // Whichever of the two comes second is rejected at its own centre.
      ASSERT_EQ(finder->mCandidateCount, 1);
      // The order in which OpenCV returns the two contours is left open: either may be kept, as
      // long as the other is rejected.
      const cv::Point2d kept(finder->mCandidates[0].x, finder->mCandidates[0].y);
      const cv::Point2d dropped(rejection.x, rejection.y);
      EXPECT_TRUE((kept == cv::Point2d(18, 18) && dropped == cv::Point2d(18, 21)) ||
                  (kept == cv::Point2d(18, 21) && dropped == cv::Point2d(18, 18)))
          << kept << " " << dropped;
    } else if (c.position.x >= 0) {
      // The blob's bounding-box centre.
      EXPECT_EQ(rejection.x, c.position.x);
      EXPECT_EQ(rejection.y, c.position.y);
    } else {
      // The candidate's first point, on its outline.
      const CircleCandidate& candidate = finder->mCandidates[0];
      // The ROI starts at (0, 0), so ROI and image coordinates are the same here.
      EXPECT_EQ(rejection.x, candidate.points[0].x);
      EXPECT_EQ(rejection.y, candidate.points[0].y);
      // The first point has to lie near the rim. The ellipse has no disc to ask, so 7, midway
      // between its half-axes, stands in; 2 px of slack covers both ends.
      EXPECT_NEAR(std::hypot(rejection.x - 60.3, rejection.y - 60.2), c.discs.empty() ? 7.0 : c.discs[0].radius, 2.0);
    }
  }
}


TEST(BallFinder, RoiIsClampedIntoTheImageAndResultsAreInImagePixels) {
  struct Case {
    const char* name;
    int width, height;
    cv::Rect roi;
    cv::Rect clamped;
  };
  // A start is moved to at most size - 20 and at least 0, then the size is cut to what remains. So
  // 1010 becomes 1024 - 20 = 1004 with width 20, and 950 keeps its place with width 1024 - 950 =
  // 74. A negative start moves to 0 without shrinking the size. For INT_MAX, start plus size would
  // overflow an int.
  const Case cases[] = {
      {"runs past the right edge", 1024, 200, {950, 10, 100, 100}, {950, 10, 74, 100}},
      {"starts past width - 20", 1024, 200, {1010, 150, 100, 100}, {1004, 150, 20, 50}},
      {"starts before the image", 320, 200, {-5, -7, 60, 60}, {0, 0, 60, 60}},
      {"huge size", 320, 200, {10, 20, INT_MAX, INT_MAX}, {10, 20, 310, 180}},
      {"image narrower than the margin", 10, 8, {130, 190, 100, 100}, {0, 0, 10, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.width = c.width;
    scene.height = c.height;
    // The ball sits just off the middle of the expected window: for (1004, 150, 20, 50) at
    // (1014.3, 175.2), with about 4 px left on either side of radius 6.
    const cv::Point2d ball(c.clamped.x + c.clamped.width * 0.5 + 0.3, c.clamped.y + c.clamped.height * 0.5 + 0.2);
    // The 10 x 8 image cannot hold a ball of radius 6; there only the clamped ROI is checked and
    // nothing may be found.
    const bool roomForABall = c.clamped.width >= 20 && c.clamped.height >= 20;
    if (roomForABall) scene.discs = {{ball.x, ball.y, 6.0, 220}};
    Image image = Render(scene);
    BallFinder finder;
    finder.mROILeft = c.roi.x;
    finder.mROITop = c.roi.y;
    finder.mROIWidth = c.roi.width;
    finder.mROIHeight = c.roi.height;
    CircleResult* results = nullptr;
    const int n = Find(finder, image, &results);
    // The finder writes the clamped rectangle back into its own members.
    EXPECT_EQ(cv::Rect(finder.mROILeft, finder.mROITop, finder.mROIWidth, finder.mROIHeight), c.clamped);
    ASSERT_EQ(n, roomForABall ? 1 : 0);
    if (n == 1) {
      // Image coordinates, not window ones: 1014.3 and not 10.3 in the second case.
      EXPECT_NEAR(results[0].x, ball.x, 0.1);
      EXPECT_NEAR(results[0].y, ball.y, 0.1);
    }
  }
}

// Without a ROI the whole image is searched and results are image pixels.
TEST(BallFinder, EmptyRoiSearchesTheWholeImage) {
  Scene scene;
  scene.width = 200;
  scene.height = 150;
  scene.discs = {{20.4, 130.7, 6.0, 220}, {170.2, 15.6, 7.0, 220}};
  // One side of zero or less is enough to count as no ROI, even though the other is 100.
  for (cv::Size roi : {cv::Size(0, 100), cv::Size(100, -1)}) {
    Image image = Render(scene);
    BallFinder finder;
    finder.mROIWidth = roi.width;
    finder.mROIHeight = roi.height;
    CircleResult* results = nullptr;
    ASSERT_EQ(Find(finder, image, &results), 2);
    for (int i = 0; i < 2; ++i) {
      // The balls lie in opposite corners, so x alone tells which one a result belongs to.
      const Disc& expected = results[i].x < 100 ? scene.discs[0] : scene.discs[1];
      EXPECT_NEAR(results[i].x, expected.x, 0.1);
      EXPECT_NEAR(results[i].y, expected.y, 0.1);
    }
    // Unlike a ROI that is merely out of bounds, an empty one is not rewritten.
    EXPECT_EQ(finder.mROIWidth, roi.width);  // left alone
  }
}

// Input that holds no image finds nothing and reads nothing past the buffer (the buffers
// here are exactly as long as the size given).
TEST(BallFinder, BadImagesFindNothing) {
  struct Case {
    const char* name;
    int width, height, depth, size;
    int fill;
  };
  // The 16-bit buffer has its full length, so the depth alone must cause the refusal; the short
  // buffer lacks just one row of 64 bytes. The last four cases are valid images without any ball.
  const Case cases[] = {
      {"no pixels", 64, 64, 8, 0, 0},
      {"zero width", 0, 64, 8, 64, 0},
      {"negative height", 64, -3, 8, 64, 0},
      {"16-bit depth", 64, 64, 16, 64 * 64 * 2, 0},
      {"buffer shorter than the image", 64, 64, 8, 64 * 63, 0},
      {"one pixel", 1, 1, 8, 1, 255},
      {"three by two", 3, 2, 8, 6, 255},
      {"all white", 64, 48, 8, 64 * 48, 255},
      {"all black", 64, 48, 8, 64 * 48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels(static_cast<size_t>(std::max(c.size, 0)), static_cast<uint8_t>(c.fill));
    BallFinder finder;
    // Both filters are switched on so that they also meet images of a few pixels and images of one
    // flat level.
    finder.mAutoGain = 1;
    finder.mNoiseReducer = 1;
    CircleResult* results = nullptr;
    EXPECT_EQ(finder.FindCircles(c.size > 0 ? pixels.data() : nullptr, c.width, c.height, c.depth,
                                 c.size, &results),
              0);
    // The table pointer is set even when the image is refused.
    EXPECT_EQ(results, finder.mResults.data());
    EXPECT_EQ(finder.mRejectionCount, 0);
  }
}

// Rows of a width that is no multiple of 4: the aligned layout when the buffer holds it,
// the packed one when only that fits.
TEST(BallFinder, ReadsAlignedAndPackedRows) {
  Scene scene;
  scene.width = 38;
  scene.height = 30;
  scene.discs = {{19.3, 14.6, 6.0, 220}};
  Image aligned = Render(scene);
  ASSERT_EQ(aligned.stride, 40);
  Image packed = aligned;
  // Packed rows make 38 · 30 = 1140 bytes against 40 · 30 = 1200 aligned ones. Find does not pass
  // the stride, so the buffer's size is all the finder has to tell the two layouts apart.
  packed.pixels.clear();
  for (int y = 0; y < aligned.height; ++y) {
    const uint8_t* row = aligned.pixels.data() + y * aligned.stride;
    packed.pixels.insert(packed.pixels.end(), row, row + aligned.width);
  }
  for (Image* image : {&aligned, &packed}) {
    std::unique_ptr<BallFinder> finder = WholeImageFinder(*image);
    CircleResult* results = nullptr;
    ASSERT_EQ(Find(*finder, *image, &results), 1);
    // Reading with the wrong row length would shift each row by 2 px against the one above and
    // shear the ball, so the position checks the layout.
    EXPECT_NEAR(results[0].x, 19.3, 0.1);
    EXPECT_NEAR(results[0].y, 14.6, 0.1);
  }
}

// Settings that are not numbers or out of every range never crash the search nor give
// results that are not numbers.
TEST(BallFinder, NonFiniteAndExtremeSettingsAreSafe) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  using Setup = void (*)(BallFinder&, double, double);
  struct Case {
    const char* name;
    Setup setup;
  };
  // Each setup receives NaN and infinity as its two numbers. The cases also reach zero, negative
  // and huge finite values and INT_MIN.
  const Case cases[] = {
      {"radius limits", [](BallFinder& f, double n, double i) { f.mMinCircleRadius = n; f.mMaxCircleRadius = i; }},
      {"zero radius limits", [](BallFinder& f, double, double) { f.mMinCircleRadius = 0; f.mMaxCircleRadius = 0; }},
      {"huge radius limits", [](BallFinder& f, double, double i) { f.mMinCircleRadius = -i; f.mMaxCircleRadius = 1e300; f.mCircleRMSThreshold = i; }},
      {"thresholds", [](BallFinder& f, double n, double i) { f.mParam1 = n; f.mParam2 = i; }},
      {"negative thresholds", [](BallFinder& f, double, double i) { f.mParam1 = -i; f.mParam2 = -1e300; }},
      {"aperture", [](BallFinder& f, double n, double) { f.mParam3 = n; }},
      {"areas", [](BallFinder& f, double n, double i) { f.mMaxContourArea = i; f.mMinContourArea = n; f.mContourCenterDistanceMinimum = n; }},
      {"RMS", [](BallFinder& f, double n, double) { f.mCircleRMSThreshold = n; }},
      {"RANSAC", [](BallFinder& f, double n, double i) { f.mUseRANSAC = 1; f.mRansacInlierThreshold = i; f.mRansacConsensusThreshold = n; }},
      {"RANSAC all", [](BallFinder& f, double, double i) { f.mUseRANSAC = 1; f.mRansacInlierThreshold = i; f.mRansacConsensusThreshold = -i; f.mCircleRMSThreshold = i; f.mMaxCircleRadius = i; f.mMinCircleRadius = -i; }},
      {"adaptive block", [](BallFinder& f, double n, double i) { f.mDetectorMode = 2; f.mParam1 = n; f.mParam2 = i; }},
      {"threshold mode", [](BallFinder& f, double n, double) { f.mDetectorMode = 1; f.mParam1 = n; }},
      {"draw everything", [](BallFinder& f, double, double i) { f.mDrawEllipses = 1; f.mDrawContours = 1; f.mCircleRMSThreshold = i; f.mMaxCircleRadius = i; f.mMinCircleRadius = -i; }},
      {"pre-filters", [](BallFinder& f, double, double) { f.mAutoGain = 1; f.mNoiseReducer = 1; f.mNoiseReducerWeight = INT_MIN; f.mCustomFilter = 1; f.mCustomOperation = 7; f.mCustomSetting = -5; }},
      {"detector mode out of range", [](BallFinder& f, double, double) { f.mDetectorMode = -1; }},
  };
  MessageLog messages;  // OpenCV's refusals of the settings, answered Yes
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  scene.noiseSigma = 2.0;
  // The third disc lies inside the second: the centres are 5 px apart and 5 + 3 < 9. It adds a
  // bright spot within a ball.
  scene.discs = {{40.3, 50.6, 6.2, 220}, {100.7, 60.2, 9.0, 180}, {104.0, 64.0, 3.0, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = Render(scene);
    std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
    c.setup(*finder, nan, inf);
    // The second search meets the working state left by the first and an image that was already
    // searched.
    for (int call = 0; call < 2; ++call) {
      CircleResult* results = nullptr;
      const int n = Find(*finder, image, &results);
      // How many balls are found is left open; the count must stay within the table and the values
      // must be finite.
      ASSERT_GE(n, 0);
      ASSERT_LE(n, BallFinder::kMaxResults);
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(results[i].x) && std::isfinite(results[i].y) &&
                    std::isfinite(results[i].radius));
      }
    }
  }
}

TEST(BallFinder, CircleFinderOffStillRecordsCandidatesAndBlobRejections) {
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  // The disc of radius 13 covers about 531 square pixels and is refused for its area, the one of
  // radius 6 covers about 113 and passes.
  scene.discs = {{40.3, 50.6, 6.0, 220}, {110.0, 60.0, 13.0, 220}};
  Image image = Render(scene);
  std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
  finder->mEnableCircleFinder = 0;
  EXPECT_EQ(Find(*finder, image), 0);
  EXPECT_EQ(RejectionCodes(*finder), std::vector<int>{BallFinder::kRejectAreaAboveMax});
  ASSERT_EQ(finder->mCandidateCount, 1);
  // Without a fit the position is that of the blob's box, hence a tolerance of a whole pixel
  // instead of a tenth.
  EXPECT_NEAR(finder->mCandidates[0].x, 40.3, 1.0);
  // A circle of radius 6 is about 38 px round, so 20 points mean that a good part of the outline
  // was recorded.
  EXPECT_GT(finder->mCandidates[0].pointCount, 20);
}

// Outlines of fewer than 8 or more than 100 points are passed over without a record.
TEST(BallFinder, ContoursOutsideThePointRangeLeaveNoRecord) {
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  scene.blurSigma = 0.0;
  // Radius 20 gives an outline of roughly 4 · 1.41 · 20 = 113 pixels, just above the upper end of
  // the range.
  scene.discs = {{100.0, 60.0, 20.0, 200}};
  Image image = Render(scene);
  cv::Mat view(image.height, image.width, CV_8UC1, image.pixels.data(), image.stride);
  view(cv::Rect(20, 20, 3, 2)).setTo(200);  // an outline of 6 points
  std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
  finder->mDetectorMode = 1;
  finder->mParam1 = 100.0;
  EXPECT_EQ(Find(*finder, image), 0);
  EXPECT_EQ(finder->mCandidateCount, 0);
  // Both blobs would fail the area limits too, so an empty table shows that the number of points
  // is tested before the area.
  EXPECT_EQ(finder->mRejectionCount, 0);
}

// A dim ball is below the edge thresholds until auto gain stretches it; a black image
// stays black.
TEST(BallFinder, AutoGainStretchesTheRoi) {
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  scene.background = 4;
  scene.discs = {{80.3, 60.6, 7.0, 70}};
  // The gain switch doubles as the expected count: 0 balls without it, 1 with it.
  for (int gain : {0, 1}) {
    Image image = Render(scene);
    std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
    finder->mAutoGain = gain;
    EXPECT_EQ(Find(*finder, image), gain);
  }
  // A flat image has no brightness range to stretch, so the gain must cope with its minimum and
  // maximum being equal.
  Image black = Uniform(64, 0);
  BallFinder finder;
  finder.mROILeft = 4;
  finder.mROITop = 4;
  finder.mROIWidth = 40;
  finder.mROIHeight = 30;
  finder.mAutoGain = 1;
  EXPECT_EQ(Find(finder, black), 0);
  cv::Mat view(64, 64, CV_8UC1, black.pixels.data());
  // The checked area runs over x 5 to 43 and y 5 to 33, the ROI without its first column and row.
  // The outline's right and bottom sides must therefore lie just outside the ROI.
  EXPECT_EQ(cv::countNonZero(view(cv::Rect(5, 5, 39, 29))), 0);  // inside the drawn outline
  EXPECT_EQ(view.at<uint8_t>(4, 4), 255);                         // the ROI outline
}

// The first search seeds the running average and leaves the image; later ones blend it.
TEST(BallFinder, NoiseReducerKeepsARunningAverage) {
  BallFinder finder;
  finder.mROILeft = 0;
  finder.mROITop = 0;
  finder.mROIWidth = 32;
  finder.mROIHeight = 32;
  finder.mNoiseReducer = 1;
  finder.mGradientFilter = 0;
  const int levels[] = {100, 200, 200};
  // Traced: 0.95 · 100 + 0.05 · 200 = 105, then 0.95 · 105 + 0.05 · 200 = 109.75, which rounds to
  // 110.
  const int expected[] = {100, 105, 110};  // 0.95 · previous + 0.05 · new, rounded
  for (int call = 0; call < 3; ++call) {
    Image image = Uniform(32, static_cast<uint8_t>(levels[call]));
    Find(finder, image);
    // A pixel in the middle of the ROI, away from the outline drawn along its border.
    EXPECT_EQ(image.pixels[16 * 32 + 16], expected[call]) << "call " << call;
    EXPECT_TRUE(finder.mNoiseReducerSeeded);
  }
  // Restarted by the tracker, or by an image of another size: seeded again.
  for (int side : {32, 40}) {
    // For side 40 the flag stays set, so the new image size alone has to restart the average.
    // Without a restart the first search at side 32 would give about 106 instead of 30.
    if (side == 32) finder.mNoiseReducerSeeded = false;
    Image image = Uniform(side, 30);
    Find(finder, image);
    EXPECT_EQ(image.pixels[16 * side + 16], 30) << "side " << side;
    image.pixels.assign(side * side, 130);
    Find(finder, image);
    // The second search blends again: 0.95 · 30 + 0.05 · 130 = 35.
    EXPECT_EQ(image.pixels[16 * side + 16], 35) << "side " << side;
  }
}

TEST(BallFinder, CopiesSettingsButNotStateOrLogging) {
  BallFinder source;
  source.mParam1 = 123.5;
  source.mRansacIterations = 17;
  source.mMaxCircleRadius = 44.0;
  source.mROILeft = 3;
  source.mUseRANSAC = 1;
  source.mLogOutputs = 1;
  source.mTag = 42;
  // State is set to values that a fresh copy must not show, so a plain member-by-member copy would
  // fail the checks below.
  source.mSearchWindowStale = false;
  source.mResultCount = 3;
  source.mNoiseReducerSeeded = true;
  const BallFinder copy(source);
  EXPECT_EQ(copy.mParam1, 123.5);
  EXPECT_EQ(copy.mRansacIterations, 17);
  EXPECT_EQ(copy.mMaxCircleRadius, 44.0);
  EXPECT_EQ(copy.mROILeft, 3);
  EXPECT_EQ(copy.mUseRANSAC, 1);
  EXPECT_EQ(copy.mLogOutputs, 0);
  // Tag, log switch, window flag and counters start over in the copy, while the search settings
  // above carry over.
  EXPECT_EQ(copy.mTag, -1);
  EXPECT_TRUE(copy.mSearchWindowStale);
  EXPECT_EQ(copy.mResultCount, 0);
  EXPECT_FALSE(copy.mNoiseReducerSeeded);
}

// OpenCV's refusals reach the user through the error callback and the search goes on; the
// Canny variant refuses quietly and leaves the previous edge map.
TEST(BallFinder, OpenCvErrorsAreReportedAndTheSearchGoesOn) {
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  scene.discs = {{40.3, 50.6, 6.0, 220}};
  MessageLog messages;
  {
    Image image = Render(scene);
    std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
    finder->mEnableSubpixel = 0;
    // Canny accepts the apertures 3, 5 and 7 only, so 4 makes OpenCV raise an error.
    finder->mParam3 = 4.0;
    EXPECT_EQ(Find(*finder, image), 0);
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts[0], "BallTracker: BallFinder internal cv error occurred");
  }
  // Cleared so that the last check covers just the searches that follow.
  messages.texts.clear();
  Image image = Render(scene);
  std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
  // This search with a valid aperture has to succeed first: it leaves behind the edge map that the
  // next one meets.
  ASSERT_EQ(Find(*finder, image), 1);
  finder->mParam3 = 4.0;
  finder->mGradientFilter = 0;
  // The new image holds no ball, so a candidate in it can only stem from the earlier edges.
  scene.discs.clear();
  Image blank = Render(scene);
  EXPECT_EQ(Find(*finder, blank), 0);
  EXPECT_EQ(finder->mCandidateCount, 1);  // the old edge map's outline, without points
  EXPECT_EQ(finder->mCandidates[0].pointCount, 0);
  EXPECT_TRUE(messages.texts.empty());
}

// Every pre-filter and detector runs on a ball scene; the smoothing ones and the threshold
// detector still find the ball.
TEST(BallFinder, EveryFilterAndDetectorRuns) {
  struct Case {
    const char* name;
    int customOperation, customSetting, detectorMode;
    double param1, param2;
    int found;  // -1: any number
  };
  // Rows with -1 just have to finish, since these operations may alter the outline. Two Gaussian
  // passes flatten the rim, so that row runs with halved edge thresholds. Erosion takes the
  // darkest neighbour, and after enough passes the background has swallowed the ball, hence 0.
  const Case cases[] = {
      {"no filter", 0, 1, 0, 200, 400, 1},
      {"opening", 1, 1, 0, 200, 400, -1},
      {"closing", 2, 1, 0, 200, 400, -1},
      {"gradient and closing", 3, 1, 0, 200, 400, -1},
      {"3 x 3 Gaussian", 4, 0, 0, 200, 400, 1},
      {"bilateral", 4, 1, 0, 200, 400, 1},
      {"median", 4, 2, 0, 200, 400, 1},
      {"two Gaussian passes", 5, 2, 0, 100, 200, 1},
      {"erosion", 6, 1, 0, 200, 400, -1},
      {"log and fourth power", 7, 1, 0, 200, 400, -1},
      {"erosion a million times", 6, 1000000, 0, 200, 400, 0},
      {"threshold to zero", 0, 1, 1, 100, 0, 1},
      {"adaptive threshold", 0, 1, 2, 15, -10, -1},
  };
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  scene.noiseSigma = 2.0;
  scene.discs = {{80.3, 60.6, 7.0, 220}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = Render(scene);
    std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
    finder->mCustomFilter = 1;
    finder->mCustomOperation = c.customOperation;
    finder->mCustomSetting = c.customSetting;
    finder->mDetectorMode = c.detectorMode;
    finder->mParam1 = c.param1;
    finder->mParam2 = c.param2;
    CircleResult* results = nullptr;
    const int n = Find(*finder, image, &results);
    if (c.found >= 0) {
      // Has to stop the case on a wrong count, as the lines below read the first result.
      ASSERT_EQ(n, c.found);
    }
    if (c.found == 1) {
      // Half a pixel instead of a tenth, because filters and thresholding can move the rim.
      EXPECT_NEAR(results[0].x, 80.3, 0.5);
      EXPECT_NEAR(results[0].y, 60.6, 0.5);
    }
  }
}

// The dump of edge pixels and subpixel points, only from the subpixel Canny detector.
TEST(BallFinder, LogOutputsDumpsEdgesAndPoints) {
  const std::string home = ::testing::TempDir() + "ball_finder_log";
  // Set before the path is asked for, so that the log lands in the test's temporary directory.
  ASSERT_EQ(setenv("XDG_DATA_HOME", home.c_str(), 1), 0);
  const std::string path = BallFinder::LogPath();
  ASSERT_FALSE(path.empty());
  // The log is appended to, so a file left by an earlier run would upset both the check that none
  // is written and the count of sections.
  std::remove(path.c_str());
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  scene.discs = {{40.3, 50.6, 6.0, 220}};
  {
    Image image = Render(scene);
    std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
    finder->mLogOutputs = 1;
    // With subpixel detection off the log switch must have no effect, not even an empty file.
    finder->mEnableSubpixel = 0;
    Find(*finder, image);
    EXPECT_FALSE(std::ifstream(path).good());
  }
  {
    std::unique_ptr<BallFinder> finder = std::make_unique<BallFinder>();
    // An offset ROI shows which coordinates are logged: the ball at (40.3, 50.6) appears at (20.3,
    // 20.6).
    finder->mROILeft = 20;
    finder->mROITop = 30;
    finder->mROIWidth = 60;
    finder->mROIHeight = 50;
    finder->mLogOutputs = 1;
    for (int call = 0; call < 2; ++call) {
      // Rendered for each call, so the second search does not see what the first drew.
      Image image = Render(scene);
      Find(*finder, image);
    }
  }
  std::ifstream log(path);
  ASSERT_TRUE(log.good());
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  int sections = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Looks for section headings; the entries of a section are passed over here again, as the
    // inner loop moves its own index.
    if (lines[i] != "[canny output]" && lines[i] != "[subpixel output]") continue;
    ++sections;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1], "y\tx");
    size_t j = i + 2;
    int entries = 0;
    // rfind with position 0 tests for a prefix, so a section runs up to its closing count line.
    for (; j < lines.size() && lines[j].rfind("count : ", 0) != 0; ++j) {
      // y is the first column and x the second, as the heading line says.
      double y = -1, x = -1;
      ASSERT_EQ(std::sscanf(lines[j].c_str(), "%lf\t%lf", &y, &x), 2) << lines[j];
      // ROI coordinates around the ball at (20.3, 20.6) of the ROI
      EXPECT_NEAR(std::hypot(x - 20.3, y - 20.6), 6.0, 1.5);
      ++entries;
    }
    // Reaching the end of the file would mean that the section has no count line.
    ASSERT_LT(j, lines.size());
    EXPECT_EQ(lines[j], "count : " + std::to_string(entries));
    EXPECT_GT(entries, 20);
  }
  // Each search writes one section of edge pixels and one of subpixel points, so 2 · 2 = 4.
  EXPECT_EQ(sections, 4);  // two calls appended to one file
  // The environment belongs to the whole process, so tests that run later must not inherit this
  // directory.
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
