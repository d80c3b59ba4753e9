// Global optimisation: the coordinate-descent sweep of "Global Optimization: Initial"
// and the Levenberg-Marquardt pass of "Global Optimization: Final".

#include "camera/math/quatd.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/lens_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Spanrig;

namespace {

constexpr int kVectorSize = 14;
constexpr int kLMIterations = 100;
// Nanoseconds of one thread per camera pair of a marker and per reprojection, measured
// with the benchmark; the work pool splits a residual loop only when it pays.
constexpr int64_t kPairWork = 220;
constexpr int64_t kProjectionWork = 90;

}  // namespace

void cCalibrationEngine2::BuildParameterList() {
  mParameters.clear();
  const int last = mState == kStateRefineInitial ? 6 : 12;
  for (int i = 0; i <= last; ++i) mParameters.push_back(i);
}

void cCalibrationEngine2::GetVector(const cWandCamera& camera, double v[kVectorSize]) const {
  Quatd q;
  q.FromMatrix(camera.pose.orientation);
  v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
  for (int i = 0; i < 3; ++i) v[4 + i] = camera.pose.position[i];
  v[7] = camera.lens.fx;
  v[8] = mSettings->tieFocalLengths == 1 ? camera.lens.fx : camera.lens.fy;
  v[9] = camera.lens.k1;
  v[10] = camera.lens.k2;
  v[11] = mSettings->centrePrincipalPoint == 1 ? camera.lens.imageWidth * 0.5 : camera.lens.cx;
  v[12] = mSettings->centrePrincipalPoint == 1 ? camera.lens.imageHeight * 0.5 : camera.lens.cy;
  v[13] = mSettings->thirdRadialInDescent == 1 ? camera.lens.k3 : 0.0;
}

void cCalibrationEngine2::SetVector(cWandCamera& camera, const double v[kVectorSize]) const {
  const Quatd q(v[0], v[1], v[2], v[3]);
  q.ToMatrix(camera.pose.orientation);
  for (int i = 0; i < 3; ++i) camera.pose.position[i] = v[4 + i];
  camera.lens.fx = v[7];
  camera.lens.fy = mSettings->tieFocalLengths == 1 ? v[7] : v[8];
  camera.lens.k1 = v[9];
  camera.lens.k2 = v[10];
  camera.lens.cx = v[11];
  camera.lens.cy = v[12];
  camera.lens.k3 = v[13];
}

void cCalibrationEngine2::LineSearch(cWandCamera& camera, double v[kVectorSize], int index, const double start[3]) {
  const bool focal = index == 7 || index == 8;
  const double searchStart = v[index];
  auto cost = [&](double value) {
    v[index] = value;
    if (focal && searchStart != 0.0) {
      for (int i = 0; i < 3; ++i) v[4 + i] = value / searchStart * start[i];
    }
    SetVector(camera, v);
    return camera.Cost();
  };
  int steps = 0;
  double value = v[index];
  for (double s = 1.0; s > 1e-10; s /= 100.0) {
    const double k = cost(value);
    double best = k;
    for (const double direction : {1.0, -1.0}) {
      double trial = value + direction * s;
      double c = cost(trial);
      if (!(best > c)) continue;
      while (best > c) {
        best = c;
        value = trial;
        ++steps;
        trial += direction * s;
        c = cost(trial);
      }
      break;
    }
    cost(value);
    if (steps > 1000) break;
  }
}

void cCalibrationEngine2::CoordinateDescentSweep(int) {
  Retriangulate();
  BuildParameterList();
  mSweepCounter = (mSweepCounter + 1) % 50;
  PublishResults(0);
  const int n = CameraCount();
  std::vector<int> order;
  for (int k = 0; k < n; ++k) order.push_back(k);
  int worst = -1;
  for (int k = 0; k < n; ++k) {
    if (mCameras[k]->meanSquareError > 0.0 &&
        (worst < 0 || mCameras[k]->meanSquareError > mCameras[worst]->meanSquareError)) {
      worst = k;
    }
  }
  if (worst >= 0) {
    order.push_back(worst);
    order.push_back(worst);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int k : order) {
      cWandCamera& camera = *mCameras[k];
      double v[kVectorSize];
      GetVector(camera, v);
      const double start[3] = {camera.pose.position[0], camera.pose.position[1], camera.pose.position[2]};
      for (int index : mParameters) {
        if (StopRequested()) return;
        LineSearch(camera, v, index, start);
      }
      const double fx = camera.lens.fx, fy = camera.lens.fy;
      const double f = camera.Cost();
      camera.lens.fx = camera.lens.fy = fy;
      const double g = camera.Cost();
      camera.lens.fx = camera.lens.fy = fx;
      const double h = camera.Cost();
      if (f < g && f < h) {
        camera.lens.fx = fx;
        camera.lens.fy = fy;
      } else {
        camera.lens.fx = camera.lens.fy = g < h ? fy : fx;
      }
    }
  }
  ++mSweeps;
  if (mSweepCounter == 0) {
    Retriangulate();
    if (!mGroundPlaneSet) MoveOriginToMarkers();
  }
}

double cCalibrationEngine2::MarkerResidual(cWandMarker3D& marker) {
  TriangulateMarker(marker);
  double b = 0.0;
  if (marker.hasPartner && marker.partner) {
    const double d = marker.position.Distance(marker.partner->position) - mSettings->wandLength;
    b = d * d;
  }
  double squares = 0.0;
  int count = 0;
  uint32_t seen[kMaxCameras / 32] = {};
  for (const cRayPair& pair : marker.pairs) {
    const std::pair<int, cWandSample*> ends[2] = {{pair.firstIndex, pair.firstSample},
                                                  {pair.secondIndex, pair.secondSample}};
    for (const auto& [index, sample] : ends) {
      if (seen[index / 32] & (1u << (index % 32))) continue;
      seen[index / 32] |= 1u << (index % 32);
      const cWandCamera& camera = *mCameras[index];
      double* projection = marker.kind == 1 ? sample->projectionA : sample->projectionC;
      const double* measured = marker.kind == 1 ? sample->a : sample->c;
      camera.Project(marker.position, projection[0], projection[1]);
      double u, v;
      camera.lens.Correct(measured[0], measured[1], u, v);
      squares += (u - projection[0]) * (u - projection[0]) + (v - projection[1]) * (v - projection[1]);
      ++count;
    }
  }
  return (count > 0 ? squares / count : 0.0) + 100000.0 * b;
}

void cCalibrationEngine2::RefineWithLM() {
  mFirstCamera = 0;
  const int n = CameraCount();
  mPassCameras = n - mFirstCamera;
  int parameters = 0;
  for (int k = mFirstCamera; k < n; ++k) {
    cLensModel& lens = mCameras[k]->lens;
    lens.tieFocal = 0;
    lens.BuildFreeList();
    lens.separateFocal = 1;
    lens.BuildFreeList();
    lens.freeFocal = 1;
    lens.BuildFreeList();
    lens.freePrincipalPoint = 1;
    lens.BuildFreeList();
    // Take effect at the next pass's rebuild.
    lens.freeRadial = 1;
    lens.freeTangential = 1;
    parameters += lens.freeCount + kPoseParameters;
  }
  mParameterCount = parameters;
  if (static_cast<int>(mMarkers.size()) < parameters) {
    if (!SelectWorkingSamples(parameters + 10)) {
      Log("too few wand samples for the refinement's parameters");
    }
    EvaluateError(0);
    if (mState == kStateError) return;
  }
  mResidualMarkers.clear();
  for (cWandMarker3D& marker : mMarkers) mResidualMarkers.push_back(&marker);
  mResidualCount = static_cast<int>(mResidualMarkers.size());
  mResiduals.assign(mResidualCount, 0.0);

  // Jobs never split an A marker from the C marker that measures the wand against it.
  std::vector<int> unitStarts;
  for (int i = 0; i < mResidualCount; ++i) {
    if (!(mResidualMarkers[i]->hasPartner && i > 0 && mResidualMarkers[i]->partner == mResidualMarkers[i - 1])) {
      unitStarts.push_back(i);
    }
  }
  unitStarts.push_back(mResidualCount);
  const int units = static_cast<int>(unitStarts.size()) - 1;
  const int jobs = std::max(1, std::min(units, 8));
  int64_t work = 0;
  for (const cWandMarker3D* marker : mResidualMarkers) {
    work += static_cast<int64_t>(marker->pairs.size()) * kPairWork + 2 * kProjectionWork * marker->pairs.size();
  }

  std::vector<double> x;
  x.reserve(parameters);
  for (int k = mFirstCamera; k < n; ++k) {
    cWandCamera& camera = *mCameras[k];
    for (int i = 0; i < camera.lens.freeCount; ++i) x.push_back(camera.GetParameter(camera.lens.freeList[i]));
    Quatd q;
    q.FromMatrix(camera.pose.orientation);
    for (int i = 0; i < 3; ++i) camera.lmPosition[i] = camera.pose.position[i];
    camera.lmQuaternion[0] = q.x, camera.lmQuaternion[1] = q.y, camera.lmQuaternion[2] = q.z;
    camera.lmQuaternion[3] = q.w;
    for (int i = 0; i < 3; ++i) x.push_back(camera.lmPosition[i]);
    for (int i = 0; i < 4; ++i) x.push_back(camera.lmQuaternion[i]);
  }
  auto writeCameras = [this, n](const double* p) {
    int at = 0;
    for (int k = mFirstCamera; k < n; ++k) {
      cWandCamera& camera = *mCameras[k];
      for (int i = 0; i < camera.lens.freeCount; ++i) camera.SetParameter(camera.lens.freeList[i], p[at++]);
      for (int i = 0; i < 3; ++i) camera.pose.position[i] = camera.lmPosition[i] = p[at++];
      for (int i = 0; i < 4; ++i) camera.lmQuaternion[i] = p[at++];
      const Quatd q(camera.lmQuaternion[0], camera.lmQuaternion[1], camera.lmQuaternion[2], camera.lmQuaternion[3]);
      q.ToMatrix(camera.pose.orientation);
    }
  };

  int iteration = 0;
  const int pass = mLMPasses.load() + 1;
  const int info = MinimiseLM(
      mResidualCount, parameters, x.data(), kLMIterations,
      [&](const double* p, double* fvec, int m) {
        writeCameras(p);
        mPool.Run(jobs, work, [&](int job) {
          const int first = unitStarts[static_cast<int64_t>(units) * job / jobs];
          const int last = unitStarts[static_cast<int64_t>(units) * (job + 1) / jobs];
          for (int i = first; i < last; ++i) mResiduals[i] = MarkerResidual(*mResidualMarkers[i]);
        });
        PublishResults(1);
        for (int i = 0; i < m; ++i) fvec[i] = mResiduals[i];
        return true;
      },
      [&](double norm) {
        char line[160];
        std::snprintf(line, sizeof line, "refinement %d, iteration %d: sum of squared residuals %.9g", pass,
                      iteration++, norm);
        Log(line);
      });
  writeCameras(x.data());
  char line[160];
  std::snprintf(line, sizeof line, "refinement %d ended (lmdif info %d): %d parameters, %d residuals", pass, info,
                parameters, mResidualCount);
  Log(line);
  if (!mGroundPlaneSet) MoveOriginToMarkers();
  EvaluateError(0);
  PublishResults(0);
  ++mLMPasses;
}
