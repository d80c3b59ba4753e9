/*
 * Checks two static entry points of BallFinder: Canny, which fills an edge map and a list of
 * subpixel points, and LocateSubpixelEdges, which turns ready-made derivatives, edges and
 * directions into such points. The Canny tests mostly draw a synthetic scene with SceneImage and
 * compare the result with OpenCV or with a second run. The locating tests bypass the image and
 * fill a small Patch by hand, so the expected offsets can be computed on paper. Refused input is
 * held to its return value, to untouched outputs and, for Canny, to the messages captured by
 * MessageLog.
 */
#include "modules/ball/ball_finder.h"
#include "modules/ball/ball_messages.h"
#include "modules/ball/tests/message_log.h"
#include "modules/ball/testing/synthetic_balls.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

using BallTesting::Disc;
using BallTesting::Render;
using BallTesting::Scene;

// The cv::Mat built on the rendered pixels only borrows them, and the image holding them is local,
// so the clone is what keeps the returned data valid.
cv::Mat SceneImage(double noise) {
  Scene scene;
  scene.width = 160;
  scene.height = 120;
  scene.noiseSigma = noise;
  scene.discs = {{40.3, 50.6, 6.2, 220}, {100.7, 60.2, 9.5, 180}, {155.0, 10.0, 8.0, 240},
                 {80.0, 118.0, 12.0, 200}};
  BallTesting::Image image = Render(scene);
  return cv::Mat(image.height, image.width, CV_8UC1, image.pixels.data(), image.stride).clone();
}

// The edge map is OpenCV's own Canny, on whole images and on windows of them, for every
// aperture and with the thresholds in either order.
TEST(BallCanny, EdgeMapEqualsOpenCvCanny) {
  // The window is a view into the larger image, so its rows are not contiguous: a 100-pixel-wide
  // window still steps by the full 160-pixel row.
  struct Case {
    const char* name;
    double low, high;
    int aperture;
    cv::Rect window;
  };
  const Case cases[] = {
      {"defaults", 200, 400, 3, {0, 0, 160, 120}},
      {"swapped thresholds", 400, 200, 3, {0, 0, 160, 120}},
      {"low thresholds with noise", 40, 90, 3, {0, 0, 160, 120}},
      {"aperture 5", 1500, 3000, 5, {0, 0, 160, 120}},
      {"aperture 7", 20000, 40000, 7, {0, 0, 160, 120}},
      {"window inside the image", 200, 400, 3, {25, 30, 100, 70}},
      {"window at the corner", 150, 300, 5, {110, 0, 50, 40}},
  };
  const cv::Mat source = SceneImage(3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat edges(source.size(), CV_8UC1, cv::Scalar(0));
    // Shares its pixels with edges, so Canny writes into part of a larger map and must honour that
    // map's row step.
    cv::Mat edgesView = edges(c.window);
    std::vector<cv::Point2f> points;
    ASSERT_TRUE(BallFinder::Canny(source(c.window), edgesView, c.low, c.high, c.aperture, points));
    cv::Mat expected;
    cv::Canny(source(c.window), expected, c.low, c.high, c.aperture);
    EXPECT_EQ(cv::countNonZero(edgesView != expected), 0);
    // Without this, two blank edge maps would also count as equal.
    EXPECT_GT(cv::countNonZero(expected), 0);
    // One point per edge pixel off the window's border, each within a pixel of it.
    cv::Mat inner = edgesView(cv::Rect(1, 1, c.window.width - 2, c.window.height - 2));
    // Trimming one pixel per side leaves, for the 50 x 40 window, 48 x 38 pixels that may yield a
    // point.
    EXPECT_EQ(static_cast<int>(points.size()), cv::countNonZero(inner));
    for (const cv::Point2f& p : points) {
      // Points are relative to the window, not to the full image: at the corner window, which
      // starts at x = 110, x must still lie between 0 and 49.
      ASSERT_GE(p.x, 0.0f);
      ASSERT_GE(p.y, 0.0f);
      ASSERT_LE(p.x, c.window.width - 1.0f);
      ASSERT_LE(p.y, c.window.height - 1.0f);
    }
  }
}

TEST(BallCanny, SwappedThresholdsGiveTheSamePoints) {
  const cv::Mat source = SceneImage(2.0);
  // Neither map is initialised, so the comparison below relies on Canny writing every pixel.
  cv::Mat a(source.size(), CV_8UC1), b(source.size(), CV_8UC1);
  std::vector<cv::Point2f> pointsA, pointsB;
  ASSERT_TRUE(BallFinder::Canny(source, a, 200, 400, 3, pointsA));
  ASSERT_TRUE(BallFinder::Canny(source, b, 400, 200, 3, pointsB));
  EXPECT_EQ(cv::countNonZero(a != b), 0);
  // Compares exact floats in order, so the sequence of points must match as well as their
  // positions.
  EXPECT_EQ(pointsA, pointsB);
}

TEST(BallCanny, BadInputReturnsFalseAndWritesNothing) {
  const cv::Mat source = SceneImage(0.0);
  struct Case {
    const char* name;
    cv::Mat source;
    cv::Mat edges;
    int aperture;
  };
  // The fill value 7 is neither 0 nor 255, the two values of an edge map, so a stray write shows
  // up.
  const Case cases[] = {
      {"aperture 4", source, cv::Mat(source.size(), CV_8UC1, cv::Scalar(7)), 4},
      {"aperture 9", source, cv::Mat(source.size(), CV_8UC1, cv::Scalar(7)), 9},
      {"aperture 1", source, cv::Mat(source.size(), CV_8UC1, cv::Scalar(7)), 1},
      {"16-bit source", cv::Mat(source.size(), CV_16UC1, cv::Scalar(9)),
       cv::Mat(source.size(), CV_8UC1, cv::Scalar(7)), 3},
      {"colour edges", source, cv::Mat(source.size(), CV_8UC3, cv::Scalar(7, 7, 7)), 3},
      {"sizes differ", source, cv::Mat(10, 10, CV_8UC1, cv::Scalar(7)), 3},
  };
  MessageLog messages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying a cv::Mat shares its pixels; the clone keeps c.edges as an unmodified reference.
    cv::Mat edges = c.edges.clone();
    std::vector<cv::Point2f> points;
    EXPECT_FALSE(BallFinder::Canny(c.source, edges, 200, 400, c.aperture, points));
    EXPECT_EQ(cv::norm(edges, c.edges, cv::NORM_INF), 0.0);
    EXPECT_TRUE(points.empty());
  }
  // These refusals are silent; below, an empty source is refused too but leaves exactly one
  // message.
  EXPECT_TRUE(messages.texts.empty());

  cv::Mat empty, emptyEdges;
  std::vector<cv::Point2f> points;
  EXPECT_FALSE(BallFinder::Canny(empty, emptyEdges, 200, 400, 3, points));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"BallTracker: CannyGetSize alloc error."});
}

// Hand-made derivatives around one edge pixel at (1, 1) of a 3 x 3 patch.
struct Patch {
  int16_t dx[3][3] = {};
  int16_t dy[3][3] = {};
  uint8_t edges[3][3] = {};
  uint8_t directions[3][3] = {};

  std::vector<cv::Point2f> Locate() {
    std::vector<cv::Point2f> points;
    // Steps are in bytes: three int16_t make 6, three uint8_t make 3. EXPECT is used because
    // gtest's ASSERT macros cannot appear in a function that returns a value.
    EXPECT_EQ(BallFinder::LocateSubpixelEdges(&dx[0][0], 6, &dy[0][0], 6, &edges[0][0], 3,
                                              cv::Size(3, 3), &directions[0][0], points),
              0);
    return points;
  }
};

TEST(BallCanny, PeakInterpolationAlongTheGradient) {
  // Peak of a parabola through the logarithms of three gradient magnitudes: 0.5 * ln(towards /
  // away) / (ln(centre / towards) + ln(centre / away)). With 20 at the centre, 15 towards and 10
  // away this is 0.2027 / 0.9808. Diagonal cases scale all three magnitudes by the same factor, so
  // the ratios and the offset stay the same.
  const double example = 0.5 * std::log(1.5) / (std::log(4.0 / 3.0) + std::log(2.0));  // 0.2067
  struct Case {
    const char* name;
    // 0 compares left and right neighbours, 2 above and below, 1 the pair (0, 0) and (2, 2), 3 the
    // pair (2, 0) and (0, 2). The derivative signs then decide which of the two is the towards
    // side.
    uint8_t direction;
    int16_t centre[2];             // dx, dy of the centre pixel
    int16_t towards[2], away[2];   // dx, dy of the neighbours the gradient points to and from
    int towardsAt[2], awayAt[2];   // their (x, y)
    double expectX, expectY;
  };
  const Case cases[] = {
      {"horizontal, dx > 0", 0, {20, 0}, {15, 0}, {10, 0}, {2, 1}, {0, 1}, 1 + example, 1},
      {"horizontal, dx < 0", 0, {-20, 0}, {-15, 0}, {-10, 0}, {0, 1}, {2, 1}, 1 - example, 1},
      {"vertical, dy > 0", 2, {0, 20}, {0, 15}, {0, 10}, {1, 2}, {1, 0}, 1, 1 + example},
      {"equal sides stay on the pixel", 0, {20, 0}, {12, 0}, {12, 0}, {2, 1}, {0, 1}, 1, 1},
      {"diagonal moves both axes", 1, {20, 20}, {15, 15}, {10, 10}, {2, 2}, {0, 0},
       1 + example, 1 + example},
      {"falling diagonal", 3, {20, -20}, {15, -15}, {10, -10}, {2, 0}, {0, 2}, 1 + example,
       1 - example},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Patch patch;
    patch.edges[1][1] = 255;
    patch.directions[1][1] = c.direction;
    patch.dx[1][1] = c.centre[0];
    patch.dy[1][1] = c.centre[1];
    // The arrays are indexed row first while the positions are stored as (x, y), hence element 1
    // before element 0.
    patch.dx[c.towardsAt[1]][c.towardsAt[0]] = c.towards[0];
    patch.dy[c.towardsAt[1]][c.towardsAt[0]] = c.towards[1];
    patch.dx[c.awayAt[1]][c.awayAt[0]] = c.away[0];
    patch.dy[c.awayAt[1]][c.awayAt[0]] = c.away[1];
    const std::vector<cv::Point2f> points = patch.Locate();
    ASSERT_EQ(points.size(), 1u);
    // Points are floats, spaced about 1.2e-7 apart near 1.2, so the tolerance leaves room for
    // rounding only.
    EXPECT_NEAR(points[0].x, c.expectX, 1e-6);
    EXPECT_NEAR(points[0].y, c.expectY, 1e-6);
  }
}

// A null dx or dy yields -2 and a zero width yields -1; the points vector is shared by all three
// calls, so one check at the end covers them.
TEST(BallCanny, LocateRefusesMissingDerivativesAndEmptySizes) {
  Patch patch;
  std::vector<cv::Point2f> points;
  EXPECT_EQ(BallFinder::LocateSubpixelEdges(nullptr, 6, &patch.dy[0][0], 6, &patch.edges[0][0], 3,
                                            cv::Size(3, 3), &patch.directions[0][0], points),
            -2);
  EXPECT_EQ(BallFinder::LocateSubpixelEdges(&patch.dx[0][0], 6, nullptr, 6, &patch.edges[0][0], 3,
                                            cv::Size(3, 3), &patch.directions[0][0], points),
            -2);
  EXPECT_EQ(BallFinder::LocateSubpixelEdges(&patch.dx[0][0], 6, &patch.dy[0][0], 6,
                                            &patch.edges[0][0], 3, cv::Size(0, 3),
                                            &patch.directions[0][0], points),
            -1);
  EXPECT_TRUE(points.empty());
}

// Edge pixels on the first and last rows and columns give no points; a symmetric ramp
// gives points exactly on its middle column.
TEST(BallCanny, BorderPixelsGiveNoPointsAndSymmetricEdgesStayOnTheColumn) {
  cv::Mat ramp(12, 9, CV_8UC1);
  // With aperture 3 the horizontal derivative is 4 * (right - left): 400, 800 and 400 on columns
  // 3, 4 and 5. Columns 3 and 5 also exceed the high threshold of 300 but are not peaks, so only
  // column 4 survives, and its equal neighbours give an offset of zero.
  const uint8_t columns[9] = {0, 0, 0, 0, 100, 200, 200, 200, 200};
  for (int y = 0; y < ramp.rows; ++y) {
    for (int x = 0; x < ramp.cols; ++x) ramp.at<uint8_t>(y, x) = columns[x];
  }
  cv::Mat edges(ramp.size(), CV_8UC1);
  std::vector<cv::Point2f> points;
  ASSERT_TRUE(BallFinder::Canny(ramp, edges, 100, 300, 3, points));
  EXPECT_EQ(cv::countNonZero(edges.col(4)), ramp.rows);     // the edge runs the full height
  ASSERT_EQ(static_cast<int>(points.size()), ramp.rows - 2);  // but its ends are on the border
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].x, 4.0f);
    // Points come in row order from row 1, so the 12 rows give y = 1 to 10.
    EXPECT_EQ(points[i].y, static_cast<float>(i + 1));
  }
}

}  // namespace
