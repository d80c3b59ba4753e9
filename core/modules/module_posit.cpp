/*
 * Estimates the pose of a fixed four-point pattern from one camera's 2D markers. NextFrame and
 * AddMarker feed the marker tracker, and Update lets its selector pick four markers, shifts them
 * to the principal point and passes them to Posit. The pose found there carries the model points
 * into the camera's frame, where ResultPoint reads them. Selector order and model row order must
 * agree, because point i of the one is paired with point i of the other.
 */
#include "core/modules/module_posit.h"

#include "camera/markers/camera_marker_tracker.h"
#include "camera/markers/linear_wand_plus_one_selector.h"

#include <opencv2/core.hpp>

#include <cmath>

namespace Visorium {

namespace {

// Moves the pattern's centroid to the origin, so the translation Posit returns is the centroid's
// position. For x the mean is 108.96492 / 4 = 27.24123, which makes the first point's x 23.05418.
struct PatternModel {
  float points[4][3];
  PatternModel() {
    const float raw[4][3] = {{50.29541f, 106.04160f, -681.19708f},
                             {29.59129f, 120.60500f, -621.19415f},
                             {-16.95929f, 107.04352f, -659.79767f},
                             {46.03751f, 171.62225f, -580.19391f}};
    float mean[3] = {0.0f, 0.0f, 0.0f};
    for (const auto& p : raw) {
      for (int k = 0; k < 3; ++k) mean[k] += p[k];
    }
    for (float& m : mean) m /= 4.0f;
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 3; ++k) points[i][k] = raw[i][k] - mean[k];
    }
  }
};

// Built on the first call and kept for the program's life, so the reference Model returns stays
// valid.
const PatternModel& Pattern() {
  static const PatternModel model;
  return model;
}

}  // namespace

const float (&cModulePOSIT::Model())[4][3] { return Pattern().points; }

cModulePOSIT::cModulePOSIT() : mTracker(std::make_unique<Core::cCameraMarkerTracker>()) {
  mTracker->SetSelector(new Core::cLinearWandPlusOneSelector());
  SetSettings(mSettings);
}

cModulePOSIT::~cModulePOSIT() = default;

void cModulePOSIT::SetSettings(const cModulePOSITSettings& settings) { mSettings = settings; }

// Only the results are emptied; ImagePoint goes on giving the earlier image points until Update
// stores new ones.
void cModulePOSIT::NextFrame() {
  mTracker->NextFrame();
  mResultCount = 0;
}

float cModulePOSIT::AddMarker(float x, float y, float area, int width, int height) {
  return mTracker->AddMarker(x, y, area, width, height);
}

void cModulePOSIT::Update() {
  mTracker->Update();
  Core::cMarkerSelector* selector = mTracker->Selector();
  if (!selector || selector->Count() != 4) return;
  float image[4][2];
  for (int i = 0; i < 4; ++i) {
    const Core::TrackedMarker* marker = selector->Marker(i);
    if (!marker) return;
    // Stored before the pose is solved, so ImagePoint can show this frame's markers while
    // ResultCount is still 0.
    mImagePoints[i][0] = marker->x;
    mImagePoints[i][1] = marker->y;
    // With the principal point at x = 320, a marker at x = 400 enters as -80.
    image[i][0] = -(marker->x - static_cast<float>(mSettings.principalX));
    image[i][1] = -(marker->y - static_cast<float>(mSettings.principalY));
  }
  if (mSettings.imagerWidthMM <= 0.0) return;  // no focal length in pixels to be had
  // Focal length in pixels, taken from the width alone and used for both axes. 640 pixels across
  // 4.8 mm with a 4.5 mm lens give 600. An image width of 0 gives 0, which Posit refuses.
  const double focal = mSettings.imageWidth * mSettings.focalLengthMM / mSettings.imagerWidthMM;
  double rotation[9];
  double translation[3];
  if (!Posit(image, focal, rotation, translation)) return;
  const auto& model = Model();
  // Appends to the results, so a second Update without NextFrame adds four more points, up to
  // kMaxResults.
  for (int i = 0; i < 4 && mResultCount < kMaxResults; ++i) {
    for (int r = 0; r < 3; ++r) {
      mResults[r][mResultCount] = static_cast<float>(rotation[3 * r] * model[i][0] + rotation[3 * r + 1] * model[i][1] +
                                                     rotation[3 * r + 2] * model[i][2] + translation[r]);
    }
    ++mResultCount;
  }
}

void cModulePOSIT::ResultPoint(int index, float& x, float& y, float& z) const {
  if (index < 0 || index >= mResultCount) {
    x = y = z = 0.0f;
    return;
  }
  x = mResults[0][index];
  y = mResults[1][index];
  z = mResults[2][index];
}

void cModulePOSIT::ImagePoint(int which, float& x, float& y) const {
  const int i = which >= 0 && which <= 2 ? which : 3;
  x = mImagePoints[i][0];
  y = mImagePoints[i][1];
}

// Starts from a projection without perspective, solves for rotation and depth, uses them to
// correct the image points, and repeats until the corrections settle.
bool cModulePOSIT::Posit(const float image[4][2], double focal, double rotation[9], double translation[3]) {
  // Written as a negated comparison so that a NaN focal length is refused too.
  if (!(focal > 0.0) || !std::isfinite(focal)) return false;
  const auto& model = Model();
  // Object vectors from the reference point (model point 0) and their pseudo-inverse.
  cv::Mat objects(3, 3, CV_64F);
  for (int i = 1; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) objects.at<double>(i - 1, k) = model[i][k] - model[0][k];
  }
  cv::Mat inverse;
  // With DECOMP_SVD the return value is the ratio of the smallest to the largest singular value; 0
  // means the object vectors do not span space.
  if (cv::invert(objects, inverse, cv::DECOMP_SVD) == 0.0) return false;

  // Each point's depth offset from point 0, as a fraction of point 0's depth. Entry 0 stays 0, and
  // all zeros is the case without perspective.
  double epsilon[4] = {0.0, 0.0, 0.0, 0.0};
  double I[3], J[3], i3[3], j3[3], k3[3];
  double z0 = 0.0;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    double xs[3], ys[3];
    for (int i = 1; i < 4; ++i) {
      // Undoes the perspective shrinking before taking the offset from point 0: at 100 with
      // epsilon 0.05 and a reference of 20, the offset is 105 - 20 = 85 instead of 80.
      xs[i - 1] = image[i][0] * (1.0 + epsilon[i]) - image[0][0];
      ys[i - 1] = image[i][1] * (1.0 + epsilon[i]) - image[0][1];
    }
    for (int r = 0; r < 3; ++r) {
      I[r] = J[r] = 0.0;
      for (int c = 0; c < 3; ++c) {
        I[r] += inverse.at<double>(r, c) * xs[c];
        J[r] += inverse.at<double>(r, c) * ys[c];
      }
    }
    const double normI = std::sqrt(I[0] * I[0] + I[1] * I[1] + I[2] * I[2]);
    const double normJ = std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2]);
    if (!(normI > 0.0) || !(normJ > 0.0)) return false;
    for (int r = 0; r < 3; ++r) {
      i3[r] = I[r] / normI;
      j3[r] = J[r] / normJ;
    }
    // With measured points i and j are not quite perpendicular, so their cross product is shorter
    // than 1 and needs normalising. It vanishes when they are parallel, which leaves no pose.
    k3[0] = i3[1] * j3[2] - i3[2] * j3[1];
    k3[1] = i3[2] * j3[0] - i3[0] * j3[2];
    k3[2] = i3[0] * j3[1] - i3[1] * j3[0];
    const double normK = std::sqrt(k3[0] * k3[0] + k3[1] * k3[1] + k3[2] * k3[2]);
    if (!(normK > 0.0)) return false;
    for (double& v : k3) v /= normK;
    const double scale = 0.5 * (normI + normJ);
    z0 = focal / scale;
    double change = 0.0;
    for (int i = 1; i < 4; ++i) {
      // A point 50 mm beyond point 0 along k, at a depth of 2000 mm, gets 0.025.
      const double next = ((model[i][0] - model[0][0]) * k3[0] + (model[i][1] - model[0][1]) * k3[1] +
                           (model[i][2] - model[0][2]) * k3[2]) / z0;
      change = std::max(change, std::fabs(next - epsilon[i]));
      epsilon[i] = next;
    }
    // Running out of iterations is no failure; the last estimate is then used.
    if (change < kEpsilon) break;
  }
  // An orthonormal frame: j from k and i.
  j3[0] = k3[1] * i3[2] - k3[2] * i3[1];
  j3[1] = k3[2] * i3[0] - k3[0] * i3[2];
  j3[2] = k3[0] * i3[1] - k3[1] * i3[0];
  for (int c = 0; c < 3; ++c) {
    rotation[c] = i3[c];
    rotation[3 + c] = j3[c];
    rotation[6 + c] = k3[c];
  }
  // Point 0 projected back to its depth: 60 pixels at 2000 mm with a focal length of 600 is 200
  // mm. Taking away the rotated model point 0 leaves the translation.
  const double reference[3] = {image[0][0] * z0 / focal, image[0][1] * z0 / focal, z0};
  for (int r = 0; r < 3; ++r) {
    translation[r] = reference[r] - (rotation[3 * r] * model[0][0] + rotation[3 * r + 1] * model[0][1] +
                                     rotation[3 * r + 2] * model[0][2]);
  }
  for (int k = 0; k < 9; ++k) {
    if (!std::isfinite(rotation[k])) return false;
  }
  return std::isfinite(translation[0]) && std::isfinite(translation[1]) && std::isfinite(translation[2]);
}

}  // namespace Visorium
