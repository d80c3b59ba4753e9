#include "modules/ball/ball_finder.h"
#include "modules/ball/ball_messages.h"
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

int Find(BallFinder& finder, Image& image, CircleResult** results = nullptr) {
  CircleResult* table = nullptr;
  const int n = finder.FindCircles(image.pixels.data(), image.width, image.height, 8, image.Size(), &table);
  EXPECT_EQ(table, finder.mResults.data());
  if (results) *results = table;
  return n;
}

std::vector<int> RejectionCodes(const BallFinder& finder) {
  std::vector<int> codes;
  for (int i = 0; i < finder.mRejectionCount; ++i) codes.push_back(finder.mRejections[i].code);
  return codes;
}

// Captures the finder's messages instead of printing them.
class MessageLog {
 public:
  MessageLog() {
    mPrevious = SetBallMessageHandler([this](const std::string& text, const std::string& caption,
                                             BallMessageButtons) {
      texts.push_back(caption + ": " + text);
      return true;
    });
  }
  ~MessageLog() { SetBallMessageHandler(mPrevious); }
  std::vector<std::string> texts;

 private:
  BallMessageHandler mPrevious;
};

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
    scene.discs.insert(scene.discs.end(), c.others.begin(), c.others.end());
    Image image = Render(scene);
    std::unique_ptr<BallFinder> finder =
        c.wholeImage ? WholeImageFinder(image) : std::make_unique<BallFinder>();
    finder->mUseRANSAC = c.ransac;
    CircleResult* results = nullptr;
    const int n = Find(*finder, image, &results);
    ASSERT_EQ(n, static_cast<int>(c.balls.size())) << ::testing::PrintToString(RejectionCodes(*finder)) << " candidates " << finder->mCandidateCount;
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
      const CircleCandidate& candidate = finder->mCandidates[finder->mResultCandidate[i]];
      EXPECT_GE(candidate.inlierCount, 8);
      EXPECT_LE(candidate.rms, finder->mCircleRMSThreshold);
    }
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
    cv::Point2d position;            // of the first rejection, image pixels
  };
  auto threshold = [](BallFinder& f) {
    f.mDetectorMode = 1;
    f.mParam1 = 100.0;
  };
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
         f.mUseRANSAC = 1;
         f.mRansacInlierThreshold = 0.0;
         f.mRansacConsensusThreshold = 0.0;
         f.mMinCircleRadius = 0.0;
         f.mMaxCircleRadius = 1e9;
       },
       {9}, {-1, -1}},
      {"top half covers two quadrants", {}, {{60.3, 60.2, 6.0, 220}},
       [](BallFinder& f) { f.mTopHalfPointsOnly = 1; }, {10}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.width = 120;
    scene.height = 120;
    scene.blurSigma = std::string(c.name) == "sharp saturated blob" ? 0.0 : 0.6;
    scene.discs = c.discs;
    Image image = Render(scene);
    cv::Mat view(image.height, image.width, CV_8UC1, image.pixels.data(), image.stride);
    for (const cv::Rect& block : c.blocks) view(block).setTo(200);
    if (std::string(c.name) == "centres 3 px apart") {
      view(cv::Rect(12, 12, 12, 12)).setTo(20);  // the ring's hole
      view(cv::Rect(15, 19, 6, 4)).setTo(200);   // centre (18, 21); the ring's is (18, 18)
    }
    if (std::string(c.name) == "ellipse") {
      cv::Mat canvas(view.size(), CV_8UC1, cv::Scalar(20));
      cv::ellipse(canvas, cv::Point(60, 60), cv::Size(9, 5), 0.0, 0.0, 360.0, cv::Scalar(220), -1,
                  cv::LINE_AA);
      cv::GaussianBlur(canvas, view, cv::Size(0, 0), 0.6);
    }
    std::unique_ptr<BallFinder> finder = WholeImageFinder(image);
    if (c.setup) c.setup(*finder);
    EXPECT_EQ(Find(*finder, image), 0);
    EXPECT_EQ(RejectionCodes(*finder), c.codes);
    if (finder->mRejectionCount == 0) continue;
    const RejectedCandidate& rejection = finder->mRejections[0];
    if (c.position.x == -2) {
      // Whichever of the two comes second is rejected at its own centre.
      ASSERT_EQ(finder->mCandidateCount, 1);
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
      EXPECT_EQ(rejection.x, candidate.points[0].x);
      EXPECT_EQ(rejection.y, candidate.points[0].y);
      EXPECT_NEAR(std::hypot(rejection.x - 60.3, rejection.y - 60.2), c.discs.empty() ? 7.0 : c.discs[0].radius, 2.0);
    }
  }
}

}  // namespace
