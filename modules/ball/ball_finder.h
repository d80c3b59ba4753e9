#pragma once

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One accepted circle, full-image pixels.
struct CircleResult {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;
};

// A contour that passed the blob tests of one search; coordinates are pixels of the
// search window (ROI).
struct CircleCandidate {
  static constexpr int kMaxPoints = 100;
  double x = 0.0;  // bounding-box centre
  double y = 0.0;
  std::array<cv::Point2d, kMaxPoints> points{};
  int pointCount = 0;
  std::array<cv::Point2d, kMaxPoints> inliers{};  // the points the accepted fit used
  int inlierCount = 0;
  double rms = 0.0;
};

// A blob or circle turned down, with why (see the codes below); full-image pixels.
struct RejectedCandidate {
  double x = 0.0;
  double y = 0.0;
  int code = 0;
};

// The finder's settings, with the captions of the tracker's settings grid in quotes and
// the defaults of a new finder. Lengths are pixels, areas pixels².
struct BallFinderSettings {
  int mEnabled = 1;                        // "Enabled"
  int mEnableCircleFinder = 1;             // "Enable Circle Finder"
  int mROITop = 190;                       // "ROITop"
  int mROILeft = 130;                      // "ROILeft"
  int mROIWidth = 100;                     // "ROIWidth"
  int mROIHeight = 100;                    // "ROIHeight"
  int mCustomFilter = 0;                   // "Custom Filter"
  int mNoiseReducer = 0;                   // "Noise Reducer"
  int mNoiseReducerWeight = 5;             // "Noise Reducer Weight", percent
  int mAutoGain = 0;                       // "Auto Gain"
  int mCustomSetting = 1;                  // "Custom Setting"
  int mCustomOperation = 0;                // "Custom Operation"
  int mTopHalfPointsOnly = 0;              // "Top-Half Points Only"
  int mDetectorMode = 0;                   // "Detector Mode": 0 Canny, 1 to-zero, 2 adaptive
  double mParam1 = 200.0;                  // "Param1"
  double mParam2 = 400.0;                  // "Param2"
  double mParam3 = 3.0;                    // "Param3": Sobel aperture
  double mMaxContourArea = 500.0;          // "Max Contour Area", pixels²
  double mMinContourArea = 20.0;           // "Min Contour Area", pixels²
  double mContourCenterDistanceMinimum = 4.0;  // "Contour Center Distance Minimum"
  double mMinCircleRadius = 2.0;           // "Min Circle Radius"
  double mMaxCircleRadius = 15.0;          // "Max Circle Radius"
  double mCircleRMSThreshold = 0.7f;       // "Circle RMS Threshold" (a float's value)
  int mGradientFilter = 1;                 // "Gradient Filter"
  int mUseRANSAC = 0;                      // "Use RANSAC"
  int mRansacIterations = 300;             // "Ransac Iterations"
  double mRansacInlierThreshold = 0.3f;    // "Ransac Inlier Threshold (pixels)"
  double mRansacConsensusThreshold = 0.7f; // "Ransac Consensus Threshold"
  int mDrawContours = 0;                   // "Draw Contours"
  int mDrawEllipses = 0;                   // "Draw Ellipses"
  int mLogOutputs = 0;                     // "Log Outputs"
  int mEnableSubpixel = 1;                 // "Enable Subpixel"
};

// Finds small bright circles (golf balls) in one camera's 8-bit grayscale image inside a
// search window (ROI): optional pre-filters, an edge or threshold detector, contours
// tested as blobs, then a circle fit per blob tested for radius, fit RMS, inlier count
// and spread. One finder serves one camera on one thread; it keeps its working images
// between calls and allocates again only when the image size changes. Every constructor
// points OpenCV's process-wide error reporting at BallFinderErrorCallback.
class BallFinder : public BallFinderSettings {
 public:
  static constexpr int kMaxResults = 20;
  static constexpr int kMaxCandidates = 40;
  static constexpr int kMaxRejections = 1000;

  // Rejection codes.
  enum : int {
    kRejectAreaAboveMax = 0,
    kRejectAreaBelowMin = 1,
    kRejectTooWide = 2,
    kRejectTooTall = 3,
    kRejectAspect = 4,
    kRejectTooClose = 5,
    kRejectSharpAndBright = 6,
    kRejectRadius = 7,
    kRejectRms = 8,
    kRejectFewInliers = 9,
    kRejectQuadrants = 10,
  };

  BallFinder();
  // Copies the settings (all but "Log Outputs", which starts off); everything else starts
  // as in a new finder: empty tables, tag -1, search window stale.
  BallFinder(const BallFinder& source);
  BallFinder& operator=(const BallFinder&) = delete;
  ~BallFinder();

  // Searches the image: rows of width pixels, each row starting at a multiple of 4 bytes
  // (as the cameras deliver them); a buffer of imageSize bytes that only holds packed
  // rows is read packed. depth must be 8. The pixels inside the ROI are changed (filters
  // and diagnostic marks). Returns the number of circles (0 to 20) and points results at
  // the finder's own table, valid until the next call. Bad input (no pixels, no area, a
  // buffer too short for the image, another depth) finds nothing and reads nothing.
  int FindCircles(uint8_t* pixels, int width, int height, int depth, int imageSize,
                  CircleResult** results);

  // Canny edge map of source into edges (both 8-bit single channel, equal size; views of
  // a larger image work on their own area), and an edge point per edge pixel, moved to
  // its gradient-magnitude peak to a fraction of a pixel, appended to points in the
  // view's coordinates. False, with nothing written, on another type, unequal sizes or
  // an aperture other than 3, 5 or 7; false after a message on an empty size.
  static bool Canny(const cv::Mat& source, cv::Mat& edges, double lowThreshold,
                    double highThreshold, int aperture, std::vector<cv::Point2f>& points);

  // The subpixel step of Canny on raw rows: steps in bytes, direction codes one byte per
  // pixel with a row length of size.width (0 near horizontal gradient, 2 near vertical,
  // 1 and 3 the diagonals with equal and opposite signs). -2 without dx or dy, -1 on a
  // size that is not positive, else 0.
  static int LocateSubpixelEdges(const int16_t* dx, int dxStep, const int16_t* dy, int dyStep,
                                 const uint8_t* edges, int edgesStep, cv::Size size,
                                 const uint8_t* directions, std::vector<cv::Point2f>& points);

  // Fits a circle to count points by the finder's RANSAC settings; cx, cy, radius carry
  // the start in and the fit out. inlierPoints must have room for count points. Negative
  // on failure.
  int FitCircle(const cv::Point2d* points, int count, double& cx, double& cy, double& radius,
                cv::Point2d* inlierPoints, int& inlierCount, double& rms) const;

  // True when at most one of the four quadrants around the centre holds no point.
  static bool CoversQuadrants(const cv::Point2d* points, int count, double cx, double cy);

  // -1, 0 or 1 as a's y is less than, equal to or greater than b's.
  static int ComparePointsByY(const cv::Point2d& a, const cv::Point2d& b);

  // Where "Log Outputs" writes: circletracker.log in the user's data folder.
  static std::string LogPath();

  // The tracker's bookkeeping.
  double mSearchCenterX = 0.0;             // image pixels
  double mSearchCenterY = 0.0;
  bool mSearchWindowStale = true;
  int mTag = -1;                           // serial of the camera served; 999 the template
  bool mNoiseReducerSeeded = false;        // cleared to restart the running average

  // Tables of the latest call.
  std::array<CircleResult, kMaxResults> mResults{};
  std::array<int, kMaxResults> mResultCandidate{};  // candidate index of each result
  int mResultCount = 0;
  std::array<CircleCandidate, kMaxCandidates> mCandidates{};
  int mCandidateCount = 0;
  std::array<RejectedCandidate, kMaxRejections> mRejections{};
  int mRejectionCount = 0;

  // The RANSAC search restarts its generator from this seed on every fit, so the same
  // points always give the same circle.
  static constexpr uint64_t kRansacSeed = 0x5EEDBA11u;

 private:
  void PrepareImages(uint8_t* pixels, int width, int height, size_t stride);
  cv::Rect ApplyRoi(int width, int height);  // clamps the ROI settings in place
  void PreFilter(const cv::Rect& roi);
  void CustomFilter(cv::Mat& image, cv::Mat& edges);
  void Detect(const cv::Rect& roi);
  int FirstTopLevel() const;  // first outer contour, -1 when none
  void ExamineContours(const cv::Rect& roi);
  bool SharpAndBright(const cv::Rect& roi, const cv::Rect& box, double cx, double cy);
  void SelectSubpixelPoints(CircleCandidate& candidate, const cv::Rect& box);
  void FitCandidates(cv::Mat& image, const cv::Point& offset);
  void DrawCircle(cv::Mat& image, const CircleCandidate& candidate, double cx, double cy,
                  double radius);
  void Reject(double x, double y, int code);
  void WriteLog(const cv::Mat& edges);

  cv::Mat mImage;        // wraps the caller's pixels
  cv::Mat mEdges;        // detector output, full image size
  cv::Mat mAccumulator;  // noise reducer's running average (32-bit float)
  cv::Mat mScratch;      // float work image of custom operation 7
  std::vector<cv::Point2f> mSubpixelPoints;          // from Canny, ROI coordinates
  bool mSubpixelFresh = false;                       // this call's detector filled them
  std::vector<std::vector<cv::Point>> mContours;
  std::vector<cv::Vec4i> mHierarchy;
  std::vector<cv::Point2d> mSelection;               // one candidate's points
  std::FILE* mLog = nullptr;
};
