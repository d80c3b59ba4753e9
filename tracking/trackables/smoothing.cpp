/*
 * Smooths a pair of values, such as a position on two axes, with a choice of filters behind one
 * interface. CSmoothingBank owns one filter of each kind and passes calls to the selected one,
 * along with its own last outputs. Most filters read those outputs as the previous result and then
 * overwrite them, so they must be set before the first Smooth; the running average and Kalman
 * filters also keep state that Reset must seed. Small changes are generally held back and large
 * ones let through. CDefaultSmoothing differs in sharing its weights among all its instances.
 */
#include "tracking/trackables/smoothing.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Natural log of the gamma function for positive x, by the Lanczos series. Working in logs lets
// IncompleteBeta combine gamma values that would overflow a float on their own. At x = 1 the terms
// cancel to about 0.
float LogGamma(float x) {
  const double y0 = x - 1.0;
  const double t = y0 + 5.5;
  const double coefficients[6] = {76.18009173,    -86.50532033,  24.01409822,
                                  -1.231739516,   0.00120858003, -0.00000536382};
  double series = 1.0;
  double y = y0;
  for (double c : coefficients) {
    y += 1.0;
    series += c / y;
  }
  return static_cast<float>(std::log(2.50662827465 * series) - t + (y0 + 0.5) * std::log(t));
}

// Continued fraction of the incomplete beta function, modified Lentz method.
float BetaContinuedFraction(float a, float b, float x) {
  constexpr int kIterations = 100;
  constexpr float kEpsilon = 3.0e-7f;
  constexpr float kTiny = 1.0e-30f;
  const float qab = a + b, qap = a + 1.0f, qam = a - 1.0f;
  float c = 1.0f;
  float d = 1.0f - qab * x / qap;
  // Here and below, a denominator near zero is replaced by a tiny value so the next division stays
  // finite.
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0f / d;
  float h = d;
  // Each pass applies one even and one odd term of the fraction. It stops once the odd step
  // changes the product by less than kEpsilon; after 100 passes the latest value is returned as it
  // is.
  for (int m = 1; m <= kIterations; ++m) {
    const float m2 = 2.0f * m;
    float aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0f + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0f + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0f / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0f + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0f + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0f / d;
    const float delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0f) < kEpsilon) break;
  }
  return h;
}

// Previous output p, input v, weight w: w = 0 passes the input, a large w holds p.
double Weighted(double w, double p, double v) { return (w * p + v) / (w + 1.0); }

// One pair of weights for the whole process, so every CDefaultSmoothing influences the others.
// Both values are read and written under the lock.
std::mutex gSharedWeightsLock;
double gSharedWeightA = 0.0;
double gSharedWeightB = 0.0;

}  // namespace

// Regularized incomplete beta: rises from 0 at x = 0 to 1 at x = 1, and gives 0 outside that
// range. The filters use it as an S-shaped curve from change to gain. Both shapes must be
// positive; with both at 1 it is a straight line, so x = 0.5 gives 0.5.
float IncompleteBeta(float x, float a, float b) {
  if (x < 0.0f || x > 1.0f) return 0.0f;
  float bt = 0.0f;
  // The end points keep bt at 0, which avoids log(0) and yields exactly 0 and 1 below.
  if (x != 0.0f && x != 1.0f) {
    bt = std::exp(LogGamma(a + b) - LogGamma(a) - LogGamma(b) + a * std::log(x) +
                  b * std::log(1.0f - x));
  }
  // The fraction converges quickly only below this point. Above it the symmetry 1 - I(1 - x; b, a)
  // is used, with the shapes swapped.
  if (x < (a + 1.0f) / (a + b + 2.0f)) return bt * BetaContinuedFraction(a, b, x) / a;
  return 1.0f - bt * BetaContinuedFraction(b, a, 1.0f - x) / b;
}

// Passes the input straight through. Overrides may read outA and outB as the previous output
// before writing them.
void CSmoothing::Smooth(double a, double b, double* outA, double* outB, double, double) {
  *outA = a;
  *outB = b;
}

void CDefaultSmoothing::ResetSharedWeights() {
  std::lock_guard<std::mutex> lock(gSharedWeightsLock);
  gSharedWeightA = 0.0;
  gSharedWeightB = 0.0;
}

// Both channels use thresholdA. With thresholdA = 14.6 and mSpread = 2, g is 10 and h is 2.5, so a
// change of 5 gives a weight of 2^2 - 1 = 3 before blending, and a change of 10 or more gives 0.
void CDefaultSmoothing::Smooth(double a, double b, double* outA, double* outB, double thresholdA,
                               double) {
  const double pA = *outA, pB = *outB;
  const double dA = std::min(std::fabs(pA - a), 200.0);
  const double dB = std::min(std::fabs(pB - b), 200.0);
  const double g = thresholdA / 1.46;
  const double h = g / 20.0 + mSpread;
  double wA = g >= dA ? std::max(std::pow(2.0, (g - dA) / h) - 1.0, 0.0) : 0.0;
  double wB = g >= dB ? std::max(std::pow(2.0, (g - dB) / h) - 1.0, 0.0) : 0.0;
  {
    // Held from the read to the store, so that another instance cannot change the weights in
    // between.
    std::lock_guard<std::mutex> lock(gSharedWeightsLock);
    const double sharedA = gSharedWeightA, sharedB = gSharedWeightB;
    // A rising weight goes only halfway: shared 0 and new 3 give 1.5. The result is still above
    // the shared value, so the falling rule below does not apply as well.
    if (wA > sharedA) wA = (sharedA + wA) * 0.5;
    if (wB > sharedB) wB = (sharedB + wB) * 0.5;
    // A falling weight drops quickly but keeps a trace of the old one: shared 3 and new 0 give
    // 0.45 / 1.15, about 0.39.
    if (sharedA > wA) wA = (0.15 * sharedA + wA) / 1.15;
    if (sharedB > wB) wB = (0.15 * sharedB + wB) / 1.15;
    if (wA > sharedA && wB > wA) wB = 0.5 * wB + wA;
    if (sharedB > wB && wA > wB) wA = wA + 0.5 * wB;
    // Stores the weights after blending and coupling, so the next call on any instance starts from
    // them.
    gSharedWeightA = wA;
    gSharedWeightB = wB;
  }
  *outA = Weighted(wA, pA, a);
  *outB = Weighted(wB, pB, b);
}

// Here the gain is the share of the new input: the formula reduces to (1 - gain) * previous + gain
// * input, so 0.25 with 10 and 2 gives 8. The floor of 0.001 keeps 1 / gain finite and lets the
// output creep towards a steady input. mStrength is a divisor and must be positive.
void CNewSmoothing::Smooth(double a, double b, double* outA, double* outB, double, double) {
  const double pA = *outA, pB = *outB;
  const double d = std::fabs(pA - a);
  mGainA = std::max<double>(
      IncompleteBeta(static_cast<float>(std::min(d / mStrength, 1.0)), mShapeA, mShapeB), 0.001);
  // The second channel reaches full gain at 0.8 of the change the first one needs.
  mGainB = std::max<double>(
      IncompleteBeta(static_cast<float>(std::min(d / (0.8 * mStrength), 1.0)), mShapeA, mShapeB),
      0.001);
  *outA = ((1.0 / mGainA - 1.0) * pA + a) / (1.0 / mGainA);
  *outB = ((1.0 / mGainB - 1.0) * pB + b) / (1.0 / mGainB);
}

void COldSmoothing::Smooth(double a, double b, double* outA, double* outB, double thresholdA,
                           double) {
  const double pA = *outA, pB = *outB;
  const double dA = std::min(std::fabs(pA - a), 200.0);
  const double dB = std::min(std::fabs(pB - b), 200.0);
  // Example: thresholdA = 18 makes g = 4, so a change of 10 gives 2^2 - 1 = 3. Both channels share
  // this threshold, and no weight is carried between calls.
  const double g = thresholdA / 9.0 + 2.0;
  const double wA = dA <= thresholdA ? std::max(std::pow(2.0, (thresholdA - dA) / g) - 1.0, 0.0) : 0.0;
  const double wB = dB <= thresholdA ? std::max(std::pow(2.0, (thresholdA - dB) / g) - 1.0, 0.0) : 0.0;
  *outA = Weighted(wA, pA, a);
  *outB = Weighted(wB, pB, b);
}

void CBzSmoothing::Smooth(double a, double b, double* outA, double* outB, double thresholdA,
                          double thresholdB) {
  auto channel = [this](double p, double v, double threshold) {
    // A negative previous output counts as no history, and the input is taken unchanged.
    if (p < 0.0) return v;
    // If mChangeClamp is below the threshold, even a large jump counts as within it and keeps some
    // weight on the old value.
    const double d = std::min(std::fabs(v - p), mChangeClamp);
    const double w =
        d <= threshold ? std::max(std::pow(2.0, (threshold - d) / (threshold / 9.0 + 2.0)) - 1.0, 0.0)
                       : 0.0;
    return Weighted(w, p, v);
  };
  *outA = channel(*outA, a, thresholdA);
  *outB = channel(*outB, b, thresholdB);
}

void CRunningAverageSmoothing::Smooth(double a, double b, double* outA, double* outB,
                                      double thresholdA, double thresholdB) {
  // The thresholds act as the fraction of the old average to keep: 0.9 with an average of 10 and
  // an input of 20 gives 11. The average lives in mA and mB, not in the caller's outputs, so a new
  // start needs Reset.
  mA = (1.0 - thresholdA) * a + thresholdA * mA;
  mB = (1.0 - thresholdB) * b + thresholdB * mB;
  *outA = mA;
  *outB = mB;
}

void CRunningAverageSmoothing::Reset(double a, double b) {
  mA = a;
  mB = b;
}

CKalmanSmoothing::CKalmanSmoothing()
    : CSmoothing("Kalman"), mKalman(4, 4, 0, CV_32F), mMeasurement(4, 1, CV_32F, cv::Scalar(0)) {
  // An identity transition means the prediction is simply the last corrected state. Only states 0
  // and 1 are measured; the zero rows for 2 and 3 keep the last two measurement entries from
  // moving the state.
  cv::setIdentity(mKalman.transitionMatrix);
  mKalman.measurementMatrix = cv::Mat::zeros(4, 4, CV_32F);
  mKalman.measurementMatrix.at<float>(0, 0) = 1.0f;
  mKalman.measurementMatrix.at<float>(1, 1) = 1.0f;
  cv::setIdentity(mKalman.processNoiseCov, cv::Scalar::all(1e-30));
  // The nonzero diagonal also keeps the matrix inverted in correct() regular despite those zero
  // rows.
  cv::setIdentity(mKalman.measurementNoiseCov, cv::Scalar::all(0.1));
  cv::setIdentity(mKalman.errorCovPost, cv::Scalar::all(0.1));
}

void CKalmanSmoothing::Smooth(double a, double b, double* outA, double* outB, double, double) {
  const double dA = std::fabs(*outA - a);
  const double dB = std::fabs(*outB - b);
  // Predicts before the process noise is updated, so noise derived from this change takes effect
  // at the next call's prediction.
  const cv::Mat& predicted = mKalman.predict();
  auto noise = [this](double change) {
    // The curve divided by 100 limits the noise to 0.01. A larger change means more noise, which
    // makes the filter follow the input more closely.
    const float n =
        IncompleteBeta(static_cast<float>(std::min(change / mStrength, 1.0)), mShapeA, mShapeB) /
        100.0f;
    return n < 1e-10f ? 0.0f : n;
  };
  mKalman.processNoiseCov.at<float>(0, 0) = noise(dA);
  mKalman.processNoiseCov.at<float>(1, 1) = noise(dB);
  mMeasurement.at<float>(0) = static_cast<float>(a);
  mMeasurement.at<float>(1) = static_cast<float>(b);
  mMeasurement.at<float>(2) = static_cast<float>(a - predicted.at<float>(0));
  mMeasurement.at<float>(3) = static_cast<float>(b - predicted.at<float>(1));
  const cv::Mat& corrected = mKalman.correct(mMeasurement);
  *outA = corrected.at<float>(0);
  *outB = corrected.at<float>(1);
}

void CKalmanSmoothing::Reset(double a, double b) {
  // Both states are seeded because predict() starts from statePost and correct() from statePre.
  // The covariances stay as they are.
  for (cv::Mat* state : {&mKalman.statePre, &mKalman.statePost}) {
    state->at<float>(0) = static_cast<float>(a);
    state->at<float>(1) = static_cast<float>(b);
  }
}

void CKalmanSmoothing::ResetWithNoise(double a, double b, double noise) {
  Reset(a, b);
  mKalman.processNoiseCov.at<float>(0, 0) = static_cast<float>(noise);
  mKalman.processNoiseCov.at<float>(1, 1) = static_cast<float>(noise);
  mMeasurement.at<float>(0) = static_cast<float>(a);
  mMeasurement.at<float>(1) = static_cast<float>(b);
  mMeasurement.at<float>(2) = 0.0f;
  mMeasurement.at<float>(3) = 0.0f;
  // Corrects without a prediction. The measurement equals the state just set, so the values stay
  // at a and b while the covariance is updated. The noise set above serves the prediction in the
  // next Smooth, which then replaces it.
  mKalman.correct(mMeasurement);
}

CSmoothingBank::CSmoothingBank() {
  mFilters[0] = std::make_unique<CDefaultSmoothing>();
  mFilters[1] = std::make_unique<CNewSmoothing>();
  mFilters[2] = std::make_unique<COldSmoothing>();
  mFilters[3] = std::make_unique<CBzSmoothing>();
  mFilters[4] = std::make_unique<CSmoothing>();
  mFilters[5] = std::make_unique<CRunningAverageSmoothing>();
  mFilters[6] = std::make_unique<CKalmanSmoothing>();
  // Gives all filters the same starting spread and strength; SetParameters later changes only the
  // selected one.
  for (auto& filter : mFilters) {
    filter->mSpread = 2.0;
    filter->mStrength = 1.0;
  }
}

void CSmoothingBank::SetParameters(double strength, float shapeA, float shapeB) {
  CSmoothing* filter = Selected();
  filter->mStrength = strength;
  filter->mShapeA = shapeA;
  filter->mShapeB = shapeB;
}

void CSmoothingBank::Smooth(double a, double b, double thresholdA, double thresholdB) {
  // The stored outputs go in as the previous result and come back as the new one. A threshold of
  // exactly -1 stands for the bank's own setting.
  Selected()->Smooth(a, b, &mOutputA, &mOutputB, thresholdA == -1.0 ? mThresholdA : thresholdA,
                     thresholdB == -1.0 ? mThresholdB : thresholdB);
}

void CSmoothingBank::Reset(double a, double b) {
  Selected()->Reset(a, b);
  // The outputs are set too, since most filters take them as their previous value; otherwise the
  // next Smooth would blend from the old position.
  mOutputA = a;
  mOutputB = b;
}

void CSmoothingBank::ResetWithNoise(double a, double b, double noise) {
  Selected()->ResetWithNoise(a, b, noise);
  mOutputA = a;
  mOutputB = b;
}
