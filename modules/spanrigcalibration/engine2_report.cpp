// Report figures, applying the published solution and the ground-plane refresh.

#include "camera/lens/lens_distortion.h"
#include "modules/calibration/module_interface.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Spanrig;

void cCalibrationEngine2::EvaluateForReport() {
  const int n = CameraCount();
  const int positions = Positions(false);
  double maximum = 0.0, mean = 0.0, spread = 0.0;
  int distances = 0;
  std::vector<Vec3d> points;
  // The report grades the calibration by every kept sample, not by the working samples
  // the solver fitted: a solve that explains those alone must not read better than it is.
  struct CameraErrors {
    double sum = 0.0, squares = 0.0;
    int count = 0;
  };
  std::vector<CameraErrors> cameraErrors(n);
  std::vector<double> wandErrors;
  // Walk 0 finds the mean and maximum (and the reprojection and wand errors), walk 1 the
  // spread about that mean.
  for (int walk = 0; walk < 2; ++walk) {
    double sums[2] = {0.0, 0.0};
    int counts[2] = {0, 0};
    for (int p = 0; p < positions; ++p) {
      Vec3d centres[2];
      bool made[2] = {false, false};
      for (int m = 0; m < 2; ++m) {
        points.clear();
        for (int i = 0; i < n; ++i) {
          const cWandSample& si = mCameras[i]->samples[p];
          if (!si.valid) continue;
          for (int j = i + 1; j < n; ++j) {
            const cWandSample& sj = mCameras[j]->samples[p];
            if (!sj.valid) continue;
            cRayPair pair{mCameras[i].get(), mCameras[j].get(), p, i, j, const_cast<cWandSample*>(&si),
                          const_cast<cWandSample*>(&sj), m == 0 ? 1 : 3};
            Vec3d a, b;
            if (!PairPoints(pair, a, b)) continue;
            points.push_back(a);
            points.push_back(b);
          }
        }
        if (points.empty()) continue;
        Vec3d centre;
        for (const Vec3d& point : points) centre.AddInPlace(point);
        centre.DivideInPlace(static_cast<double>(points.size()));
        for (const Vec3d& point : points) {
          const double d = point.Distance(centre);
          if (walk == 0) {
            maximum = std::max(maximum, d);
            sums[m] += d;
            ++counts[m];
          } else {
            spread += (mean - d) * (mean - d);
            ++distances;
          }
        }
        if (walk != 0) continue;
        centres[m] = centre;
        made[m] = true;
        for (int i = 0; i < n; ++i) {
          const cWandSample& sample = mCameras[i]->samples[p];
          if (!sample.valid) continue;
          const double* measured = m == 0 ? sample.a : sample.c;
          double u, v, x, y;
          mCameras[i]->Project(centre, u, v);
          mCameras[i]->lens.Correct(measured[0], measured[1], x, y);
          const double e = std::hypot(x - u, y - v);
          if (!std::isfinite(e)) continue;
          cameraErrors[i].sum += e;
          cameraErrors[i].squares += e * e;
          ++cameraErrors[i].count;
        }
      }
      if (walk == 0 && made[0] && made[1]) {
        wandErrors.push_back(std::fabs(centres[0].Distance(centres[1]) - mSolve.wandLength));
      }
    }
    if (walk == 0) mean = counts[0] > 0 && counts[1] > 0 ? 0.5 * (sums[1] / counts[1] + sums[0] / counts[0]) : 0.0;
  }
  const double deviation = distances >= 2 ? std::sqrt(spread / (distances - 1)) : 0.0;
  Visorium::cLockGuard guard(mResultLock);
  mResult.residualMean = mean;
  mResult.residualMaximum = maximum;
  mResult.residualDeviation = deviation;
  mResult.suggestedResidual = std::min(0.01, 100.0 * deviation + mean + 0.005);
  // The camera and wand figures as SummarizeErrors makes them, over every kept sample.
  double means = 0.0, variances = 0.0;
  for (int i = 0; i < n && i < static_cast<int>(mResult.cameras.size()); ++i) {
    const CameraErrors& e = cameraErrors[i];
    const double cameraMean = e.count > 0 ? e.sum / e.count : 0.0;
    const double variance = e.count > 1 ? std::max(0.0, (e.squares - e.sum * cameraMean) / (e.count - 1)) : 0.0;
    mResult.cameras[i].meanError = static_cast<float>(cameraMean);
    mResult.cameras[i].deviation = static_cast<float>(std::sqrt(variance));
    means += cameraMean;
    variances += variance;
  }
  mResult.meanError = n > 0 ? means / n : 0.0;
  mResult.deviation = n >= 2 ? std::sqrt(variances) / n : 0.0;
  if (!wandErrors.empty()) {
    double sum = 0.0;
    for (double e : wandErrors) sum += e;
    const double wandMean = sum / wandErrors.size() * 1000.0;
    double wandSpread = 0.0;
    for (double e : wandErrors) wandSpread += (wandMean - e * 1000.0) * (wandMean - e * 1000.0);
    mResult.wandMean = wandMean;
    mResult.wandDeviation = wandErrors.size() > 1 ? std::sqrt(wandSpread) / (wandErrors.size() - 1) : 0.0;
  }
}

void cCalibrationEngine2::ApplySolution(float residual) {
  if (mState < kStateInitialPosition) return;
  // The published solution is copied under the result lock and applied after it is left:
  // an apply may wait on the engine, and the frame path's drawing only tries the lock.
  struct Apply {
    int serial;
    Visorium::LensDistortion lens;
    float position[3], orientation[9];
  };
  std::vector<Apply> applies;
  {
    Visorium::cLockGuard guard(mResultLock);
    applies.reserve(static_cast<size_t>(std::max(0, mResult.cameraCount)));
    for (int k = 0; k < mResult.cameraCount; ++k) {
      const cCameraResult& slot = mResult.cameras[k];
      // Only published solutions: a slot that was never published holds no calibration.
      if (!slot.valid || !slot.camera) continue;
      Apply& apply = applies.emplace_back();
      apply.serial = slot.serial;
      slot.lens.ToLensDistortion(apply.lens);
      for (int i = 0; i < 3; ++i) apply.position[i] = static_cast<float>(slot.pose.position[i]);
      for (int i = 0; i < 9; ++i) apply.orientation[i] = static_cast<float>(slot.pose.orientation[i]);
    }
  }
  cModuleInterface* host = cModuleInterface::Instance();
  // Found again by its serial: a camera gone since the solve (and freed) gets nothing.
  for (const Apply& apply : applies) {
    if (Visorium::Camera* camera = host->CameraBySerial(apply.serial))
      host->SetCameraCalibration(camera, apply.lens, apply.position, apply.orientation, residual);
  }
}
