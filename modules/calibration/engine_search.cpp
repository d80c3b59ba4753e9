// Parameter search: a derivative-free coordinate search over one camera's pose and lens
// at a time, with step sizes that shrink by a fixed factor.

#include "camera/math/quatd.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"

#include <cmath>

namespace {

struct SearchConstants {
  double initialStep;
  double shrink;
  double minimumStep;
  int stepLimit;
};
constexpr SearchConstants kSearch = {1.0, 100.0, 1e-10, 1000};
constexpr SearchConstants kFinalSearch = {0.1, 10.0, 1e-13, 100};
constexpr int kRecentreCalls = 50;

bool IsFocal(int index) { return index == 7 || index == 8; }

}  // namespace

// The layout is quaternion in 0 to 3, position in 4 to 6, focal lengths in 7 and 8 and lens terms
// from 9. SetParameters, IsFocal, SearchParameter and SelectParameters rely on these indices, so a
// change has to reach them too.
void cCalibrationEngine::GetParameters(const cCalibrationCamera& camera, double p[kParameterCount]) const {
  Quatd q;
  q.FromMatrix(camera.pose.orientation);
  p[0] = q.x;
  p[1] = q.y;
  p[2] = q.z;
  p[3] = q.w;
  for (int i = 0; i < 3; ++i) p[4 + i] = camera.pose.position[i];
  const cIntrinsics& in = camera.intrinsics;
  p[7] = in.fx;
  p[8] = in.fy;
  p[9] = in.k1;
  p[10] = in.k2;
  p[11] = in.cx;
  p[12] = in.cy;
  p[13] = in.k3;
}

void cCalibrationEngine::SetParameters(cCalibrationCamera& camera, const double p[kParameterCount]) const {
  Quatd(p[0], p[1], p[2], p[3]).ToMatrix(camera.pose.orientation);
  for (int i = 0; i < 3; ++i) camera.pose.position[i] = p[4 + i];
  cIntrinsics& in = camera.intrinsics;
  in.fx = p[7];
  in.fy = mSolve.singleFocal ? p[7] : p[8];
  in.k1 = p[9];
  in.k2 = p[10];
  in.cx = p[11];
  in.cy = p[12];
  in.k3 = p[13];
}

// Writes the option constraints into the camera before GetParameters reads it, so the search
// starts from values that obey them.
void cCalibrationEngine::PrepareVector(cCalibrationCamera& camera, bool finalStep) const {
  cIntrinsics& in = camera.intrinsics;
  if (mSolve.lockPrincipalPoint) {
    in.cx = in.imageWidth / 2.0;
    in.cy = in.imageHeight / 2.0;
  }
  // thirdOrder 0 clears k3 in both kinds of step, 1 keeps it in both, and 2 keeps it for the final
  // step alone.
  if (finalStep ? mSolve.thirdOrder == 0 : mSolve.thirdOrder != 1) in.k3 = 0.0;
  if (mSolve.singleFocal) in.fy = in.fx;
}

// Reconstructs on each call, so that the cost reflects the trial parameters now held by the
// cameras.
double cCalibrationEngine::GlobalCost(bool finalStep) {
  UpdateReconstruction();
  double cost = 1000000.0 * mMeanSquareSquared;
  const bool wand = mSolve.wandConstraint == 2;
  if (wand) cost += 1000.0 * mWandMeanSquare;
  if (mSolve.spreadTerm == 1) {
    cost += mCameraSpread * (finalStep ? 1000.0 : 1000000.0);
    if (!finalStep && wand) cost += 1000.0 * mWandSpread;
  }
  return cost;
}

// The wand term follows the state: constraint 1 counts only in the default branch, while 2 counts
// in the global states as well.
double cCalibrationEngine::Cost(int camera, bool finalStep) {
  // The final step is always judged by the global error.
  if (finalStep) return GlobalCost(true);
  switch (mState) {
    case kCalibrationGlobalFinal:
      return GlobalCost(false);
    case kCalibrationGlobalInitial:
      return mCameras[camera]->RayCost(mSolve.wandConstraint == 2, mSolve.wandLength);
    default:
      return mCameras[camera]->RayCost(mSolve.wandConstraint == 1 || mSolve.wandConstraint == 2, mSolve.wandLength);
  }
}

// Walks one parameter downhill: it tries a step up, then down, repeats the direction that helped
// while the cost falls, then shrinks the step. With the minimum at 2.3 and a start at 0, step 1
// accepts 1 and 2 and refuses 3, then step 0.01 goes on from 2. Both p and the camera end on the
// last accepted vector.
void cCalibrationEngine::SearchParameter(int camera, int index, double p[kParameterCount], bool finalStep) {
  const SearchConstants& k = finalStep ? kFinalSearch : kSearch;
  cCalibrationCamera& record = *mCameras[camera];
  double trial[kParameterCount];
  // A trial focal length carries the position with it (scaled about the world origin),
  // so the volume keeps its size in the image while the focal length moves.
  auto evaluate = [&](double value) {
    for (int i = 0; i < kParameterCount; ++i) trial[i] = p[i];
    trial[index] = value;
    if (IsFocal(index) && p[index] != 0.0) {
      // Measured from the last accepted vector, not the starting one: a focal length of 1.0 tried
      // at 1.1 moves a position of 2 to 2.2.
      const double ratio = value / p[index];
      for (int i = 4; i < 7; ++i) trial[i] = p[i] * ratio;
    }
    SetParameters(record, trial);
    return Cost(camera, finalStep);
  };
  auto accept = [&]() {
    for (int i = 0; i < kParameterCount; ++i) p[i] = trial[i];
  };

  double step = k.initialStep;
  int steps = 0;
  double cost = evaluate(p[index]);
  for (;;) {
    for (const double direction : {1.0, -1.0}) {
      double c = evaluate(p[index] + direction * step);
      if (!(c < cost)) continue;
      accept();
      cost = c;
      for (;;) {
        if (++steps > k.stepLimit) break;
        c = evaluate(p[index] + direction * step);
        if (!(c < cost)) break;
        accept();
        cost = c;
      }
      break;
    }
    // The camera may still hold a refused trial, so the accepted vector is put back.
    SetParameters(record, p);
    if (++steps > k.stepLimit) break;
    step /= k.shrink;
    if (!(step > k.minimumStep)) break;
  }
  SetParameters(record, p);
}

void cCalibrationEngine::BalanceFocals(int camera) {
  cIntrinsics& in = mCameras[camera]->intrinsics;
  const double fx = in.fx, fy = in.fy;
  const double both = Cost(camera, false);
  in.fx = in.fy = fy;
  const double asY = Cost(camera, false);
  in.fx = in.fy = fx;
  const double asX = Cost(camera, false);
  if (asY <= both || asX <= both) {
    in.fx = in.fy = asY < asX ? fy : fx;
  } else {
    in.fx = fx;
    in.fy = fy;
  }
}

// Runs two sweeps over the cameras, and within a sweep the camera with the largest error is
// searched twice more at the end: four cameras with 2 the worst go 0, 1, 2, 3, 2, 2.
void cCalibrationEngine::SearchStep(bool withFocal) {
  UpdateReconstruction();
  SelectParameters();
  mSearchCalls = (mSearchCalls + 1) % kRecentreCalls;
  PublishResult();

  const int n = CameraCount();
  std::vector<int> order;
  for (int i = 0; i < n; ++i) order.push_back(i);
  int worst = -1;
  for (int i = 0; i < n; ++i) {
    if (mCameras[i]->meanSquareError > 0.0 &&
        (worst < 0 || mCameras[i]->meanSquareError > mCameras[worst]->meanSquareError)) {
      worst = i;
    }
  }
  if (worst >= 0) {
    order.push_back(worst);
    order.push_back(worst);
  }

  std::vector<int> active = mActive;
  if (mState == kCalibrationRefineInitial && mSolve.solverScope == 0) {
    active.clear();
    const int last = withFocal ? (mSolve.singleFocal ? 7 : 8) : 6;
    for (int i = 0; i <= last; ++i) active.push_back(i);
  }
  double p[kParameterCount];
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (int camera : order) {
      if (StopRequested()) return;
      PrepareVector(*mCameras[camera], false);
      GetParameters(*mCameras[camera], p);
      if (mState == kCalibrationGlobalFinal) PublishResult();
      for (int index : active) {
        if (StopRequested()) return;
        SearchParameter(camera, index, p, false);
      }
      if (!mSolve.singleFocal) BalanceFocals(camera);
    }
  }
  // On every fiftieth call the counter is back at 0 and the volume is centred again, using points
  // triangulated from the latest poses.
  if (mSearchCalls == 0) {
    UpdateReconstruction();
    if (mSolve.calibrationType != 1) CentreVolume();
  }
}

// Searches one camera per call under the global cost, then moves on to the next and wraps after
// the last. A stop during the search returns before the index advances, so the same camera comes
// up again.
void cCalibrationEngine::FinalSearchStep() {
  UpdateReconstruction();
  PublishResult();
  const int n = CameraCount();
  if (n == 0) return;
  const int camera = mFinalCamera % n;
  cCalibrationCamera& record = *mCameras[camera];
  PrepareVector(record, true);
  double p[kParameterCount];
  GetParameters(record, p);
  for (int index : mActive) {
    if (StopRequested()) return;
    SearchParameter(camera, index, p, true);
  }
  if (camera == 0) {
    ++mPassCounter;
    if (mSolve.calibrationType == 0) {
      CentreVolume();
      UpdateReconstruction();
    }
  }
  mFinalCamera = (camera + 1) % n;
}
