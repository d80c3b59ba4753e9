#pragma once

#include <opencv2/video/tracking.hpp>

#include <array>
#include <memory>

// Scalar smoothing filters of trackable poses and camera vector poses. Every filter
// smooths two channels at once (A and B) and adapts to the size of the change: small
// changes are smoothed strongly, large ones pass through. A bank owns one filter of each
// kind and runs the selected one; banks are used on one thread at a time.
//
// The Default filter keeps two weights shared by every Default filter of the process
// (guarded, so banks on different threads stay well defined).

// Regularised incomplete beta function I(x; a, b) in single precision: 0 outside 0..1.
float IncompleteBeta(float x, float a, float b);

class CSmoothing {
 public:
  explicit CSmoothing(const char* name = "None") : mName(name) {}
  virtual ~CSmoothing() = default;

  // On entry *outA, *outB hold the previous outputs; the new outputs are written there.
  virtual void Smooth(double a, double b, double* outA, double* outB, double thresholdA,
                      double thresholdB);
  virtual void Reset(double a, double b) { (void)a, (void)b; }
  virtual void ResetWithNoise(double a, double b, double noise) { (void)a, (void)b, (void)noise; }

  const char* Name() const { return mName; }

  double mSpread = 2.0;    // added to the Default filter's divisor
  double mStrength = 1.0;  // change scale of the New and Kalman filters
  float mShapeA = 2.0f;    // incomplete-beta shapes of New and Kalman
  float mShapeB = 0.5f;

 private:
  const char* mName;
};

class CDefaultSmoothing : public CSmoothing {
 public:
  CDefaultSmoothing() : CSmoothing("Default") {}
  void Smooth(double a, double b, double* outA, double* outB, double thresholdA,
              double thresholdB) override;
  // The process-wide weights (tests restart them).
  static void ResetSharedWeights();
};

class CNewSmoothing : public CSmoothing {
 public:
  CNewSmoothing() : CSmoothing("Default") {}
  void Smooth(double a, double b, double* outA, double* outB, double thresholdA,
              double thresholdB) override;
  double mGainA = 0.0;
  double mGainB = 0.0;
};

class COldSmoothing : public CSmoothing {
 public:
  COldSmoothing() : CSmoothing("Old") {}
  void Smooth(double a, double b, double* outA, double* outB, double thresholdA,
              double thresholdB) override;
};

class CBzSmoothing : public CSmoothing {
 public:
  CBzSmoothing() : CSmoothing("BZ") {}
  void Smooth(double a, double b, double* outA, double* outB, double thresholdA,
              double thresholdB) override;
  double mChangeClamp = 200.0;
};

class CRunningAverageSmoothing : public CSmoothing {
 public:
  CRunningAverageSmoothing() : CSmoothing("Running Average") {}
  void Smooth(double a, double b, double* outA, double* outB, double thresholdA,
              double thresholdB) override;
  void Reset(double a, double b) override;
  double mA = 0.0;
  double mB = 0.0;
  double mWindow = 5.0;  // kept with the filter, not used
};

// Linear Kalman filter of 4 states and 4 measurements whose process noise follows the
// size of the change.
class CKalmanSmoothing : public CSmoothing {
 public:
  CKalmanSmoothing();
  void Smooth(double a, double b, double* outA, double* outB, double thresholdA,
              double thresholdB) override;
  void Reset(double a, double b) override;
  void ResetWithNoise(double a, double b, double noise) override;

  // Process-noise elements (0,0) and (1,1) of the last step.
  float ProcessNoise(int i) const { return mKalman.processNoiseCov.at<float>(i, i); }

 private:
  cv::KalmanFilter mKalman;
  cv::Mat mMeasurement;
};

class CSmoothingBank {
 public:
  static constexpr int kFilterCount = 7;
  static constexpr int kKalman = 6;

  CSmoothingBank();

  void SetParameters(double strength, float shapeA, float shapeB);  // selected filter only
  // A threshold of exactly -1 means the bank's own threshold.
  void Smooth(double a, double b, double thresholdA = -1.0, double thresholdB = -1.0);
  void Reset(double a, double b);
  void ResetWithNoise(double a, double b, double noise);

  CSmoothing* Filter(int index) { return mFilters[index].get(); }
  CSmoothing* Selected() { return mFilters[ClampedSelection()].get(); }

  double mOutputA = 0.0;
  double mOutputB = 0.0;
  int mSelected = 0;  // written by the owner, 0..6
  double mThresholdA = 60.0;
  double mThresholdB = 60.0;

 private:
  int ClampedSelection() const { return mSelected < 0 || mSelected >= kFilterCount ? 4 : mSelected; }

  std::array<std::unique_ptr<CSmoothing>, kFilterCount> mFilters;
};
