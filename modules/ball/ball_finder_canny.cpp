// The finder's Canny variant: OpenCV's edge map, then each edge pixel moved along its
// gradient to the peak of a Gaussian through the gradient magnitudes of the pixel and its
// two neighbours across the edge.
#include "modules/ball/ball_finder.h"

#include "modules/ball/ball_messages.h"
#include "modules/ball/numeric.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// tan 22.5° and tan 67.5°, scaled by 4096.
constexpr int kTan22 = 1697;
constexpr int kTan67 = 9889;
constexpr int kScale = 4096;

enum Direction : uint8_t { kHorizontal = 0, kRising = 1, kVertical = 2, kFalling = 3 };

uint8_t DirectionOf(int dx, int dy, int lowThreshold) {
  const int ax = std::abs(dx);
  const int ay = std::abs(dy);
  if (ax + ay <= lowThreshold) return kHorizontal;
  if (static_cast<int64_t>(ay) * kScale < static_cast<int64_t>(ax) * kTan22) return kHorizontal;
  if (static_cast<int64_t>(ay) * kScale > static_cast<int64_t>(ax) * kTan67) return kVertical;
  return ((dx < 0) == (dy < 0)) ? kRising : kFalling;
}

// Squares truncated to integers, summed, single-precision root: the magnitudes the
// interpolation was tuned with.
float Magnitude(int a, int b) {
  const float fa = static_cast<float>(a);
  const float fb = static_cast<float>(b);
  const int64_t sum = static_cast<int64_t>(fa * fa) + static_cast<int64_t>(fb * fb);
  return std::sqrt(static_cast<float>(sum));
}

// Offset of the Gaussian's peak from the centre sample, towards t.
double PeakOffset(double g0, double t, double v) {
  if (v == 0.0 || t == 0.0 || (t == g0 && v == g0)) return 0.0;
  return 0.5 * std::log(t / v) / (std::log(g0 / t) + std::log(g0 / v));
}

const int16_t* Row(const int16_t* base, int step, int y) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(base) +
                                          static_cast<ptrdiff_t>(step) * y);
}

}  // namespace

bool BallFinder::Canny(const cv::Mat& source, cv::Mat& edges, double lowThreshold,
                       double highThreshold, int aperture, std::vector<cv::Point2f>& points) {
  if (source.type() != CV_8UC1 || edges.type() != CV_8UC1 || source.size() != edges.size()) {
    return false;
  }
  if ((aperture & 1) == 0 || aperture < 3 || aperture > 7) return false;
  if (lowThreshold > highThreshold) std::swap(lowThreshold, highThreshold);
  if (source.cols <= 0 || source.rows <= 0) {
    ShowBallMessage("CannyGetSize alloc error.", "BallTracker", BallMessageButtons::kOk);
    return false;
  }
  // Derivatives as OpenCV's own Canny takes them (the view on its own, border replicated;
  // the 7 x 7 kernel scaled by 1/16, thresholds too, so sums stay inside 16 bits), so the
  // edge map is exactly cv::Canny's with these thresholds.
  const double scale = aperture == 7 ? 1.0 / 16.0 : 1.0;
  const double low = RoundToInt(lowThreshold) * scale;
  const double high = RoundToInt(highThreshold) * scale;
  cv::Mat dx, dy;
  const int border = cv::BORDER_REPLICATE | cv::BORDER_ISOLATED;
  cv::Sobel(source, dx, CV_16S, 1, 0, aperture, scale, 0.0, border);
  cv::Sobel(source, dy, CV_16S, 0, 1, aperture, scale, 0.0, border);
  cv::Canny(dx, dy, edges, low, high, false);

  // OpenCV keeps its direction codes to itself: the same rule, for the edge pixels only
  // (the only ones read).
  const int lowCut = TruncToInt(std::floor(low));
  const cv::Size size = source.size();
  cv::Mat directions = cv::Mat::zeros(size, CV_8UC1);
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* edgeRow = edges.ptr<uint8_t>(y);
    const int16_t* dxRow = dx.ptr<int16_t>(y);
    const int16_t* dyRow = dy.ptr<int16_t>(y);
    uint8_t* directionRow = directions.ptr<uint8_t>(y);
    for (int x = 0; x < size.width; ++x) {
      if (edgeRow[x] != 0) directionRow[x] = DirectionOf(dxRow[x], dyRow[x], lowCut);
    }
  }
  LocateSubpixelEdges(dx.ptr<int16_t>(), static_cast<int>(dx.step), dy.ptr<int16_t>(),
                      static_cast<int>(dy.step), edges.ptr<uint8_t>(), static_cast<int>(edges.step),
                      size, directions.ptr<uint8_t>(), points);
  return true;
}

int BallFinder::LocateSubpixelEdges(const int16_t* dx, int dxStep, const int16_t* dy, int dyStep,
                                    const uint8_t* edges, int edgesStep, cv::Size size,
                                    const uint8_t* directions, std::vector<cv::Point2f>& points) {
  if (dx == nullptr || dy == nullptr) return -2;
  if (size.width <= 0 || size.height <= 0) return -1;
  for (int y = 1; y <= size.height - 2; ++y) {
    const uint8_t* edgeRow = edges + static_cast<ptrdiff_t>(edgesStep) * y;
    const uint8_t* directionRow = directions + static_cast<ptrdiff_t>(size.width) * y;
    const int16_t* dxUp = Row(dx, dxStep, y - 1);
    const int16_t* dxRow = Row(dx, dxStep, y);
    const int16_t* dxDown = Row(dx, dxStep, y + 1);
    const int16_t* dyUp = Row(dy, dyStep, y - 1);
    const int16_t* dyRow = Row(dy, dyStep, y);
    const int16_t* dyDown = Row(dy, dyStep, y + 1);
    for (int x = 1; x <= size.width - 2; ++x) {
      if (edgeRow[x] == 0) continue;
      const int gx = dxRow[x];
      const int gy = dyRow[x];
      const double g0 = Magnitude(gx, gy);
      // t: the neighbour the gradient points to; v: the one opposite. No gradient along
      // the direction's axis means no side to move to.
      double t = 0.0;
      double v = 0.0;
      bool across = true;
      switch (directionRow[x]) {
        case kHorizontal:
          if (gx == 0) {
            across = false;
          } else {
            const int towards = gx > 0 ? x + 1 : x - 1;
            const int away = gx > 0 ? x - 1 : x + 1;
            t = Magnitude(dxRow[towards], gy);
            v = Magnitude(dxRow[away], gy);
          }
          break;
        case kVertical:
          if (gy == 0) {
            across = false;
          } else {
            t = gy > 0 ? Magnitude(gx, dyDown[x]) : Magnitude(gx, dyUp[x]);
            v = gy > 0 ? Magnitude(gx, dyUp[x]) : Magnitude(gx, dyDown[x]);
          }
          break;
        case kRising: {
          if (gx == 0) {
            across = false;
          } else {
            const float upLeft = Magnitude(dxUp[x - 1], dyUp[x - 1]);
            const float downRight = Magnitude(dxDown[x + 1], dyDown[x + 1]);
            t = gx > 0 ? downRight : upLeft;
            v = gx > 0 ? upLeft : downRight;
          }
          break;
        }
        default: {
          if (gx == 0) {
            across = false;
          } else {
            const float upRight = Magnitude(dxUp[x + 1], dyUp[x + 1]);
            const float downLeft = Magnitude(dxDown[x - 1], dyDown[x - 1]);
            t = gx > 0 ? upRight : downLeft;
            v = gx > 0 ? downLeft : upRight;
          }
          break;
        }
      }
      const double delta = across ? PeakOffset(g0, t, v) : 0.0;
      const double offsetX = (gy != 0 && std::abs(gx) < std::abs(gy)) ? 0.0 : (gx > 0 ? delta : -delta);
      const double offsetY = (gx != 0 && std::abs(gy) < std::abs(gx)) ? 0.0 : (gy > 0 ? delta : -delta);
      points.emplace_back(static_cast<float>(x + offsetX), static_cast<float>(y + offsetY));
    }
  }
  return 0;
}
