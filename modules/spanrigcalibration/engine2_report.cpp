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
  // Walk 0 finds the mean and maximum, walk 1 the spread about that mean.
  for (int walk = 0; walk < 2; ++walk) {
    double sums[2] = {0.0, 0.0};
    int counts[2] = {0, 0};
    for (int p = 0; p < positions; ++p) {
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
