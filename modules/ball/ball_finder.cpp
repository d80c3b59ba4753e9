/*
 * Turns one 8-bit grayscale frame into a short list of circles. FindCircles wraps the caller's
 * pixels without copying them, clamps the window, then runs PreFilter, Detect, the contour search,
 * ExamineContours and FitCandidates in that order. The stages hand over their work in members: the
 * image and edge map, the contours and their hierarchy, the subpixel points, then the candidate
 * table. Contours, subpixel points and candidates are in window coordinates, and the window's
 * origin is added when a result or rejection is stored. Filters and diagnostic marks change the
 * caller's buffer, so a mark has to come after the measurement of the same pixels.
 */
#include "modules/ball/ball_finder.h"

#include "modules/ball/ball_messages.h"
#include "modules/ball/circle_fitter.h"
#include "modules/ball/numeric.h"
#include "platform/app_data.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The ROI never starts closer than this to the right or bottom edge of the image.
constexpr int kRoiEdgeMargin = 20;
// Contours with fewer or more points are not balls and produce no record.
constexpr int kMinContourPoints = 8;
// Must not exceed CircleCandidate::kMaxPoints, because ExamineContours copies a whole contour into
// that fixed array without another check.
constexpr int kMaxContourPoints = 100;
// Compared with height divided by width: a box 4 wide and 9 high gives 2.25 and is turned down.
constexpr float kMaxAspect = 2.0f;
constexpr int kGradientWindowMax = 50;
constexpr float kSharpPercent = 25.0f;
constexpr double kSharpCoreBrightness = 235.0;
constexpr int kMinInliers = 8;

// An OpenCV step that fails has already been reported through BallFinderErrorCallback;
// the search goes on with whatever the step left, as the finder always has.
template <class Step>
void RunStep(Step&& step) {
  // Only OpenCV's exceptions stop here; others, such as std::bad_alloc, still reach the caller.
  // Statements that must not run after a failure belong in the same step.
  try {
    step();
  } catch (const cv::Exception&) {
  }
}

// Corners are relative to the Mat passed in, and may lie outside it because polylines clips. On a
// window view nothing outside the window is touched.
void DrawClosed(cv::Mat& image, std::initializer_list<cv::Point> corners, int value) {
  const std::vector<cv::Point> polygon(corners);
  RunStep([&] { cv::polylines(image, polygon, true, cv::Scalar(value), 1, cv::LINE_8); });
}

void DrawPoint(cv::Mat& image, int x, int y, uint8_t value) {
  if (x >= 0 && y >= 0 && x < image.cols && y < image.rows) image.at<uint8_t>(y, x) = value;
}

}  // namespace

BallFinder::BallFinder() { cv::redirectError(BallFinderErrorCallback); }

// Only the settings base is copied, so mLog stays null and two finders cannot close the same FILE.
BallFinder::BallFinder(const BallFinder& source) : BallFinderSettings(source) {
  mLogOutputs = 0;
  cv::redirectError(BallFinderErrorCallback);
}

BallFinder::~BallFinder() {
  if (mLog) std::fclose(mLog);
}

// An empty result means there is no folder to write to; WriteLog then skips logging.
std::string BallFinder::LogPath() {
  const std::string data = Platform::LocalAppDataFolder(true);
  if (data.empty()) return {};
  const std::string folder = data + "/Lumetra";
  if (!Platform::MakeFolders(folder)) return {};
  return folder + "/circletracker.log";
}

int BallFinder::FindCircles(uint8_t* pixels, int width, int height, int depth, int imageSize,
                            CircleResult** results) {
  // Reset before the input checks, so bad input also reports zero circles instead of the last
  // call's count.
  mResultCount = 0;
  if (results) *results = mResults.data();
  auto nothingFound = [this] {
    mCandidateCount = 0;
    mRejectionCount = 0;
    return 0;
  };
  if (pixels == nullptr || width <= 0 || height <= 0 || depth != 8 || imageSize <= 0) {
    return nothingFound();
  }
  // Rows start at multiples of 4 bytes; a buffer that is too short for that but holds the
  // packed rows is read packed, and one too short for either is not read at all.
  const size_t aligned = (static_cast<size_t>(width) + 3) & ~size_t{3};
  const size_t available = static_cast<size_t>(imageSize);
  size_t stride = aligned;
  // The last row needs no padding. For 101 x 10 pixels aligned is 104, so 104 * 9 + 101 = 1037
  // bytes or more are read as padded rows, 1010 to 1036 bytes as packed rows, and fewer are
  // refused.
  if (available < aligned * (static_cast<size_t>(height) - 1) + static_cast<size_t>(width)) {
    if (available < static_cast<size_t>(width) * static_cast<size_t>(height)) return nothingFound();
    stride = static_cast<size_t>(width);
  }
  PrepareImages(pixels, width, height, stride);
  const bool roiApplied = mROIWidth > 0 && mROIHeight > 0;
  const cv::Rect roi = ApplyRoi(width, height);
  // Both are views that share memory with the full images, so whatever the stages write through
  // them lands in mImage, the caller's buffer, and in mEdges.
  cv::Mat image = mImage(roi);
  cv::Mat edges = mEdges(roi);

  PreFilter(roi);
  Detect(roi);

  // Emptied first so that a failing findContours leaves no contours of the previous frame;
  // FirstTopLevel then returns -1 and the loops over contours end at once.
  mContours.clear();
  mHierarchy.clear();
  RunStep([&] {
    // RETR_CCOMP puts outer borders on the top level and holes below them. CHAIN_APPROX_NONE keeps
    // each border pixel, so the point limits measure border length and the fit gets the full
    // outline.
    cv::findContours(edges, mContours, mHierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
  });
  mRejectionCount = 0;
  mCandidateCount = 0;
  const cv::Point offset = roi.tl();
  ExamineContours(roi);
  if (mEnableCircleFinder) FitCandidates(image, offset);

  // Runs after the blob tests and fits because the white lines would change the brightness that
  // SharpAndBright measures.
  if (mDrawContours) {
    for (int i = FirstTopLevel(); i >= 0; i = mHierarchy[i][0]) {
      RunStep([&] { cv::drawContours(image, mContours, i, cv::Scalar(255), 1, cv::LINE_8); });
    }
  }
  // Uses the clamped window. When it reaches the right edge, mROILeft + mROIWidth equals the image
  // width, one past the last column, so that side is clipped away.
  if (roiApplied) {
    DrawClosed(mImage,
               {{mROILeft, mROITop}, {mROILeft + mROIWidth, mROITop},
                {mROILeft + mROIWidth, mROITop + mROIHeight}, {mROILeft, mROITop + mROIHeight}},
               255);
  }
  return mResultCount;
}

void BallFinder::PrepareImages(uint8_t* pixels, int width, int height, size_t stride) {
  // A header over the caller's memory, which the finder does not own. It is rewrapped on each
  // valid call, and the pixels behind it must outlive the search.
  mImage = cv::Mat(height, width, CV_8UC1, pixels, stride);
  const cv::Size size(width, height);
  if (mEdges.size() != size) mEdges = cv::Mat::zeros(size, CV_8UC1);
  // The float images are four times the image: made when a setting first needs them.
  if (!mAccumulator.empty() && mAccumulator.size() != size) mAccumulator.release();
  if (!mScratch.empty() && mScratch.size() != size) mScratch.release();
}

cv::Rect BallFinder::ApplyRoi(int width, int height) {
  if (mROIWidth <= 0 || mROIHeight <= 0) return {0, 0, width, height};
  // Clamped in place, as the tracker reads the window back. On an image narrower than the
  // margin the window starts at 0 rather than before the image.
  mROILeft = std::max(0, std::min(std::max(mROILeft, 0), width - kRoiEdgeMargin));
  mROITop = std::max(0, std::min(std::max(mROITop, 0), height - kRoiEdgeMargin));
  // With a 640-pixel-wide image, left 700 and width 100, left becomes 620 and width 20. The sum is
  // taken in 64 bits because a large width setting could overflow int. The result is never empty:
  // at least 20 pixels remain, or the whole width of a narrower image.
  if (static_cast<int64_t>(mROILeft) + mROIWidth > width) mROIWidth = width - mROILeft;
  if (static_cast<int64_t>(mROITop) + mROIHeight > height) mROIHeight = height - mROITop;
  return {mROILeft, mROITop, mROIWidth, mROIHeight};
}

void BallFinder::PreFilter(const cv::Rect& roi) {
  cv::Mat image = mImage(roi);
  cv::Mat edges = mEdges(roi);
  if (mNoiseReducer) {
    if (mAccumulator.empty()) {
      // New, or dropped for another image size: a running average starts again.
      mAccumulator = cv::Mat::zeros(mImage.size(), CV_32FC1);
      mNoiseReducerSeeded = false;
    }
    // The accumulator spans the full image, but seeding and averaging touch only the current
    // window's part of it.
    cv::Mat accumulator = mAccumulator(roi);
    if (!mNoiseReducerSeeded) {
      // The view already has the right size and type, so convertTo writes into mAccumulator
      // instead of allocating a separate array. The seeding frame itself passes on unchanged.
      RunStep([&] { image.convertTo(accumulator, CV_32F, 1.0); });
      mNoiseReducerSeeded = true;
    } else {
      // The weight is the new frame's share: at 5 percent, an average of 100 and a new pixel of
      // 200 give 0.95 * 100 + 0.05 * 200 = 105. That average then replaces the pixel for the later
      // stages.
      const float weight = static_cast<float>(mNoiseReducerWeight) / 100.0f;
      RunStep([&] { cv::accumulateWeighted(image, accumulator, weight); });
      RunStep([&] { accumulator.convertTo(image, CV_8U, 1.0); });
    }
  }
  // Scales the window so that its brightest pixel becomes 255: with a maximum of 200 the factor is
  // 1.275 and a pixel of 40 becomes 51. If minMaxLoc fails, maximum stays 0 and the image is left
  // alone.
  if (mAutoGain) {
    double maximum = 0.0;
    RunStep([&] { cv::minMaxLoc(image, nullptr, &maximum); });
    // An all-black window has nothing to stretch (and 255 / 0 is no scale).
    if (maximum > 0.0) RunStep([&] { image.convertTo(image, -1, 255.0 / maximum, 0.0); });
  }
  if (mCustomFilter) CustomFilter(image, edges);
}

void BallFinder::CustomFilter(cv::Mat& image, cv::Mat& edges) {
  const int n = mCustomSetting;
  // n erosions or dilations with the 3 x 3 square settle once the window has spread over
  // the whole image, so larger counts change nothing.
  const int morphCount = std::min(n, std::max(image.cols, image.rows) + 1);
  const cv::Point anchor(-1, -1);
  // Strength comes from repetition, not kernel size: n passes of the 3 x 3 kernel mix in pixels up
  // to n away. A count of zero or less does nothing.
  auto gaussianPasses = [&](int passes) {
    for (int i = 0; i < passes; ++i) {
      RunStep([&] { cv::GaussianBlur(image, image, cv::Size(3, 3), 0.0, 0.0, cv::BORDER_REPLICATE); });
    }
  };
  switch (mCustomOperation) {
    case 1:  // opening
      if (morphCount > 0) {
        // The same count both ways lets larger blobs regain roughly their size, while bright
        // specks that do not survive the erosions are gone. Closing reverses the order and fills
        // small dark gaps instead.
        RunStep([&] { cv::erode(image, image, cv::Mat(), anchor, morphCount); });
        RunStep([&] { cv::dilate(image, image, cv::Mat(), anchor, morphCount); });
      }
      break;
    case 2:  // closing
      if (morphCount > 0) {
        RunStep([&] { cv::dilate(image, image, cv::Mat(), anchor, morphCount); });
        RunStep([&] { cv::erode(image, image, cv::Mat(), anchor, morphCount); });
      }
      break;
    case 3:
      if (morphCount > 0) {
        // The gradient (dilated minus eroded) leaves only outlines; the closing that follows
        // bridges small breaks in them.
        RunStep([&] {
          cv::morphologyEx(image, image, cv::MORPH_GRADIENT, cv::Mat(), anchor, morphCount);
        });
        RunStep([&] {
          cv::morphologyEx(image, image, cv::MORPH_CLOSE, cv::Mat(), anchor, morphCount);
        });
      }
      break;
    // Here the setting selects a filter instead of a strength; values other than 0, 1 and 2 leave
    // the image as it is.
    case 4:
      if (n == 0) {
        gaussianPasses(1);
      } else if (n == 1) {
        RunStep([&] {
          // bilateralFilter cannot work in place, so the edge map serves as temporary storage
          // before Detect runs. Filter and copy share one step, so a failed filter does not copy
          // old edge data over the image.
          cv::bilateralFilter(image, edges, 3, 3.0, 0.0);
          edges.copyTo(image);
        });
      } else if (n == 2) {
        RunStep([&] {
          cv::medianBlur(image, edges, 3);
          edges.copyTo(image);
        });
      }
      break;
    case 5:
      gaussianPasses(n);
      break;
    case 6:
      if (morphCount > 0) RunStep([&] { cv::erode(image, image, cv::Mat(), anchor, morphCount); });
      break;
    case 7: {
      gaussianPasses(n);
      if (mScratch.empty()) mScratch = cv::Mat::zeros(mImage.size(), CV_32FC1);
      // Taken from the corner, not the window's position, because nothing in the scratch image is
      // kept between calls. It has the full image's size, so any window fits.
      cv::Mat scratch = mScratch(cv::Rect(0, 0, image.cols, image.rows));
      RunStep([&] {
        // Maps a pixel p of 1 or more to ln(p) to the fourth power: 10 becomes 28, 20 becomes 81,
        // and from 55 upwards the result saturates at 255. It must run in float, as the logarithms
        // would lose their fractions in 8 bits.
        image.convertTo(scratch, CV_32F, 1.0);
        cv::log(scratch, scratch);
        cv::pow(scratch, 4.0, scratch);
        scratch.convertTo(image, CV_8U, 1.0);
      });
      break;
    }
    default:
      break;
  }
}

void BallFinder::Detect(const cv::Rect& roi) {
  cv::Mat image = mImage(roi);
  cv::Mat edges = mEdges(roi);
  // Keeps ExamineContours from using points of an earlier frame when this call's detector does not
  // produce any.
  mSubpixelFresh = false;
  switch (mDetectorMode) {
    case 0: {
      // Canny appends to the vector, so it has to be emptied first.
      mSubpixelPoints.clear();
      const int aperture = TruncToInt(mParam3);
      if (mEnableSubpixel) {
        RunStep([&] { Canny(image, edges, mParam1, mParam2, aperture, mSubpixelPoints); });
        // Set even if the step failed. The list is then empty, candidates end up with no points,
        // and FitCandidates skips them.
        mSubpixelFresh = true;
        if (mLogOutputs) WriteLog(edges);
      } else {
        RunStep([&] { cv::Canny(image, edges, mParam1, mParam2, aperture); });
      }
      break;
    }
    case 1:
      // Pixels at or below mParam1 become 0 and the rest keep their value. findContours takes any
      // nonzero pixel as set, so this mode outlines solid blobs instead of edge lines.
      RunStep([&] { cv::threshold(image, image, mParam1, 255.0, cv::THRESH_TOZERO); });
      RunStep([&] { image.copyTo(edges); });
      break;
    case 2:
      RunStep([&] {
        // In this mode mParam1 is the neighbourhood size, which OpenCV requires to be odd and
        // above 1, and mParam2 is subtracted from the local mean: mean 100 and mParam2 -20 set
        // pixels above 120.
        cv::adaptiveThreshold(image, edges, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                              TruncToInt(mParam1), TruncToInt(mParam2));
      });
      // From here on the image holds only 0 and 255, and the brightness test works on those
      // values.
      RunStep([&] { edges.copyTo(image); });
      break;
    default:
      break;
  }
}

// A hierarchy entry is next, previous, first child, parent. No previous and no parent marks the
// head of the outer contours; callers follow entry 0 from there and so pass over the holes.
int BallFinder::FirstTopLevel() const {
  for (size_t i = 0; i < mHierarchy.size(); ++i) {
    if (mHierarchy[i][1] < 0 && mHierarchy[i][3] < 0) return static_cast<int>(i);
  }
  return -1;
}

void BallFinder::Reject(double x, double y, int code) {
  // Once the table is full, further rejections are dropped without a sign; the search itself is
  // not affected.
  if (mRejectionCount >= kMaxRejections) return;
  mRejections[mRejectionCount++] = {x, y, code};
}

void BallFinder::ExamineContours(const cv::Rect& roi) {
  // Side limit of a square with the maximum area: 500 gives 22.36, so a box 23 wide and 10 high is
  // too wide although its area of 230 is allowed.
  const float widestSide = std::sqrt(static_cast<float>(TruncToInt(mMaxContourArea)));
  // Stops when the candidate table is full; the remaining contours are neither tested nor recorded
  // as rejected.
  for (int i = FirstTopLevel(); i >= 0 && mCandidateCount < kMaxCandidates;
       i = mHierarchy[i][0]) {
    const std::vector<cv::Point>& contour = mContours[i];
    const int pointCount = static_cast<int>(contour.size());
    if (pointCount < kMinContourPoints || pointCount > kMaxContourPoints) continue;
    const cv::Rect box = cv::boundingRect(contour);
    const double cx = box.x + box.width * 0.5f;
    const double cy = box.y + box.height * 0.5f;
    // Area of the bounding box, not of the contour, so a 5 x 4 box counts as 20 whatever its
    // shape. The tests below run in order and only the first that fails gives the code.
    const int area = box.width * box.height;
    int code = -1;
    if (area > mMaxContourArea) {
      code = kRejectAreaAboveMax;
    } else if (area < mMinContourArea) {
      code = kRejectAreaBelowMin;
    } else if (static_cast<float>(box.width) > widestSide) {
      code = kRejectTooWide;
    } else if (static_cast<float>(box.height) > widestSide) {
      code = kRejectTooTall;
    } else if (static_cast<float>(box.height) / static_cast<float>(box.width) > kMaxAspect) {
      code = kRejectAspect;
    } else {
      // Compares with blobs already accepted, so of two close ones the first in contour order
      // stays. Centres (10, 10) and (12, 13) are 3.6 apart, too close for a minimum of 4.
      for (int j = 0; j < mCandidateCount; ++j) {
        if (std::hypot(cx - mCandidates[j].x, cy - mCandidates[j].y) <
            mContourCenterDistanceMinimum) {
          code = kRejectTooClose;
          break;
        }
      }
    }
    // Comes last because it is the costliest test and draws on the image; blobs already turned
    // down are spared both.
    if (code < 0 && mGradientFilter && SharpAndBright(roi, box, cx, cy)) {
      code = kRejectSharpAndBright;
    }
    if (code >= 0) {
      Reject(roi.x + cx, roi.y + cy, code);
      continue;
    }
    // Slots are reused from call to call, so the fit results of an earlier frame are reset here.
    CircleCandidate& candidate = mCandidates[mCandidateCount++];
    candidate.x = cx;
    candidate.y = cy;
    candidate.inlierCount = 0;
    candidate.rms = 0.0;
    candidate.pointCount = pointCount;
    for (int k = 0; k < pointCount; ++k) candidate.points[k] = cv::Point2d(contour[k]);
    // Replaces the whole-pixel contour points just copied.
    if (mSubpixelFresh) SelectSubpixelPoints(candidate, box);
  }
}

// True for a blob that has both many steep brightness changes and a very bright core;
// ExamineContours then rejects it. The box and centre are in window coordinates, while pixels are
// read from the full image, so the margin may reach beyond the window.
bool BallFinder::SharpAndBright(const cv::Rect& roi, const cv::Rect& box, double cx, double cy) {
  cv::Mat view = mImage(roi);
  const cv::Rect whole(0, 0, mImage.cols, mImage.rows);
  const int windowWidth = std::min(box.width + 2, kGradientWindowMax);
  const int windowHeight = std::min(box.height + 2, kGradientWindowMax);
  // A blob at the image's edge gets the part of the window that lies on the image.
  const cv::Rect window =
      cv::Rect(roi.x + box.x - 1, roi.y + box.y - 1, windowWidth, windowHeight) & whole;
  bool sharp = false;
  if (!window.empty()) {
    const cv::Mat pixels = mImage(window);
    const int aperture = TruncToInt(mParam3);
    cv::Mat d2x, d2y;
    double maximum = 0.0;
    RunStep([&] { cv::Sobel(pixels, d2x, CV_16S, 2, 0, aperture); });
    RunStep([&] { cv::Sobel(pixels, d2y, CV_16S, 0, 2, aperture); });
    RunStep([&] { cv::minMaxLoc(pixels, nullptr, &maximum); });
    // The brightest pixel is the yardstick, which makes the steepness test relative to the blob's
    // own brightness.
    const int limit = TruncToInt(maximum);
    int steep = 0;
    for (const cv::Mat* d : {&d2x, &d2y}) {
      for (int r = 0; r < d->rows; ++r) {
        const int16_t* row = d->ptr<int16_t>(r);
        // A pixel is counted once per direction, so the share computed below can exceed 100
        // percent. If a Sobel step failed, its matrix is empty and adds nothing.
        for (int c = 0; c < d->cols; ++c) steep += std::abs(row[c]) > limit;
      }
    }
    // A 10 x 10 box away from the image's edge has a window of 144 pixels, so 37 steep samples are
    // needed: 36 is exactly 25 percent and does not pass.
    sharp = static_cast<float>(steep) / static_cast<float>(window.area()) * 100.0f > kSharpPercent;
  }
  // Drawn after the derivatives are taken and just outside the window: for box.x 10 and width 10
  // the window covers columns 9 to 20 and the frame lies on 8 and 22.
  DrawClosed(view,
             {{box.x - 2, box.y - 2}, {box.x + windowWidth, box.y - 2},
              {box.x + windowWidth, box.y + windowHeight}, {box.x - 2, box.y + windowHeight}},
             0);
  if (!sharp) return false;
  // An eighth of the box width but at least 1, so that narrow blobs still get a core of one pixel.
  const float s = std::max(box.width * 0.5f * 0.25f, 1.0f);
  const int a = TruncToInt(cx - s);
  const int b = TruncToInt(cy - s);
  const int k = TruncToInt(s);
  const int twoS = TruncToInt(2.0 * s);
  const cv::Rect core = cv::Rect(roi.x + a, roi.y + b, k, k) & whole;
  double mean = 0.0;
  // Measured before the second frame is drawn. If the core is empty or the step fails, mean stays
  // 0 and the blob is kept.
  if (!core.empty()) RunStep([&] { mean = cv::mean(mImage(core))[0]; });
  DrawClosed(view,
             {{a - 1, b - 1}, {a + twoS + 1, b - 1}, {a + twoS + 1, b + twoS + 1}, {a - 1, b + twoS + 1}},
             0);
  return mean > kSharpCoreBrightness;
}

void BallFinder::SelectSubpixelPoints(CircleCandidate& candidate, const cv::Rect& box) {
  // The box is widened by one pixel on each side because the subpixel step can move an edge point
  // off its pixel and past the contour's box.
  const float left = static_cast<float>(box.x - 1);
  const float right = static_cast<float>(box.x + box.width);
  const float top = static_cast<float>(box.y - 1);
  const float bottom = static_cast<float>(box.y + box.height);
  mSelection.clear();
  for (const cv::Point2f& p : mSubpixelPoints) {
    if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) mSelection.emplace_back(p);
  }
  if (mTopHalfPointsOnly) {
    std::stable_sort(mSelection.begin(), mSelection.end(),
                     [](const cv::Point2d& a, const cv::Point2d& b) { return ComparePointsByY(a, b) < 0; });
    // y grows downwards, so the first half after sorting is the upper one. An odd count rounds
    // down: 17 points leave 8.
    mSelection.resize(mSelection.size() / 2);
  }
  // More points than the table holds: keep an even spread over the sequence (rows top to
  // bottom) so the outline keeps all its sides.
  const size_t count = mSelection.size();
  const size_t kept = std::min<size_t>(count, CircleCandidate::kMaxPoints);
  // With 250 points and 100 kept, the indices run 0, 2, 5, 7 up to 247; with 100 or fewer, k *
  // count / kept is just k. When nothing was selected the loop does not run, so there is no
  // division by zero.
  for (size_t k = 0; k < kept; ++k) candidate.points[k] = mSelection[k * count / kept];
  candidate.pointCount = static_cast<int>(kept);
}

void BallFinder::FitCandidates(cv::Mat& image, const cv::Point& offset) {
  for (int j = 0; j < mCandidateCount; ++j) {
    CircleCandidate& candidate = mCandidates[j];
    const cv::Point2d* points = candidate.points.data();
    const int count = candidate.pointCount;
    // Fewer than three points fit no circle (the gate's fit below would fail and keep it).
    if (count < 3) continue;
    if (mUseRANSAC) {
      // A first fit over all points keeps RANSAC away from outlines that are no circle. It
      // starts from the points' centroid and mean distance: from the window's corner the
      // solver can settle on a huge circle through a far ball's outline and drop the ball.
      LMFitter fitter;
      cv::Point2d centre(0.0, 0.0);
      for (int k = 0; k < count; ++k) centre += points[k] * (1.0 / count);
      double radius = 0.0;
      for (int k = 0; k < count; ++k) radius += cv::norm(points[k] - centre) / count;
      fitter.Fit(points, count, centre, radius);
      // Leaves no rejection record, unlike the tests after the main fit.
      if (fitter.rms > mCircleRMSThreshold) continue;
    }
    double cx = points[0].x;
    double cy = points[0].y;
    double radius = 1.0;
    double rms = 0.0;
    const int status =
        FitCircle(points, count, cx, cy, radius, candidate.inliers.data(), candidate.inlierCount, rms);
    // A failed fit is skipped without a record too, and the candidate's rms stays 0.
    if (status < 0) continue;
    candidate.rms = rms;
    int code = -1;
    if (radius > mMaxCircleRadius || radius < mMinCircleRadius) {
      code = kRejectRadius;
    } else if (rms > mCircleRMSThreshold) {
      code = kRejectRms;
    } else if (candidate.inlierCount < kMinInliers) {
      code = kRejectFewInliers;
    } else if (!CoversQuadrants(candidate.inliers.data(), candidate.inlierCount, cx, cy)) {
      code = kRejectQuadrants;
    }
    if (code >= 0) {
      // Records the outline's first point, not the fitted centre, so the position lies on the blob
      // even when the fit went far off.
      Reject(offset.x + points[0].x, offset.y + points[0].y, code);
      continue;
    }
    // With the result table full, the remaining candidates are still fitted and their rejections
    // recorded; further circles are left out.
    if (mResultCount >= kMaxResults) continue;
    mResults[mResultCount] = {offset.x + cx, offset.y + cy, radius};
    // Rejected candidates leave gaps, so result and candidate indices differ; this links a circle
    // to its points and inliers.
    mResultCandidate[mResultCount] = j;
    ++mResultCount;
    // Fits work on stored points, not pixels, so these marks cannot influence the candidates still
    // to come.
    if (mDrawEllipses) DrawCircle(image, candidate, cx, cy, radius);
  }
}

void BallFinder::DrawCircle(cv::Mat& image, const CircleCandidate& candidate, double cx, double cy,
                            double radius) {
  // Adding 0.5 before truncating rounds to the nearest pixel: 12.6 becomes 13, 12.4 becomes 12.
  const cv::Point centre(TruncToInt(cx + 0.5), TruncToInt(cy + 0.5));
  const int drawnRadius = TruncToInt(radius + 0.5);
  // A circle wider than the image's diagonal around a centre on it misses every pixel.
  const double diagonal = std::hypot(mImage.cols, mImage.rows) + 2.0;
  if (drawnRadius >= 0 && drawnRadius <= diagonal) {
    RunStep([&] { cv::circle(image, centre, drawnRadius, cv::Scalar(255), 1); });
  }
  DrawPoint(image, centre.x, centre.y, 0);
  // Drawn after the white circle so that the black inlier pixels stay visible on top of it.
  for (int k = 0; k < candidate.inlierCount; ++k) {
    DrawPoint(image, TruncToInt(candidate.inliers[k].x + 0.5), TruncToInt(candidate.inliers[k].y + 0.5), 0);
  }
}

void BallFinder::WriteLog(const cv::Mat& edges) {
  // Opened on the first write and kept open, so later searches append to the same file. If opening
  // fails, mLog stays null and the next logged search tries again.
  if (mLog == nullptr) {
    const std::string path = LogPath();
    if (path.empty()) return;
    // Mode w empties a log left by an earlier run; e closes the handle in programs started through
    // exec.
    mLog = std::fopen(path.c_str(), "we");
    if (mLog == nullptr) return;
  }
  // Rows are written y first, in window coordinates, whole edge pixels before their subpixel
  // positions.
  std::fprintf(mLog, "[canny output]\ny\tx\n");
  int lines = 0;
  for (int r = 0; r < edges.rows; ++r) {
    const uint8_t* row = edges.ptr<uint8_t>(r);
    for (int c = 0; c < edges.cols; ++c) {
      if (row[c] == 0) continue;
      std::fprintf(mLog, "%d\t%d\n", r, c);
      ++lines;
    }
  }
  std::fprintf(mLog, "count : %d\n", lines);
  std::fprintf(mLog, "[subpixel output]\ny\tx\n");
  for (const cv::Point2f& p : mSubpixelPoints) std::fprintf(mLog, "%3.2f\t%3.2f\n", p.y, p.x);
  std::fprintf(mLog, "count : %d\n", static_cast<int>(mSubpixelPoints.size()));
  // Pushes each search's block out of the stdio buffer, so it is not lost if the process ends
  // abruptly.
  std::fflush(mLog);
}
