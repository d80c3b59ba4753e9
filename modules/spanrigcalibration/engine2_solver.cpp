// The solver thread: phases, working-sample selection and the convergence rule.

#include "modules/spanrigcalibration/calibration_engine2.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

using namespace Spanrig;

// Gives the number of frame groups the working lists should hold for n cameras;
// SelectWorkingSamples stops at this size. With ten cameras the results are 15, 25, 280 for
// quality 3 and 130 for other values.
int cCalibrationEngine2::WorkingTarget(int quality, int n) {
  switch (quality) {
    case 0: return n + 5;
    case 1: return 2 * n + 5;
    case 3: return 8 * n + 200;
    default: return 3 * n + 100;
  }
}

void cCalibrationEngine2::StartSolver(int priority) {
  // A running solver is left alone: starting again would hold the caller until it ends.
  if (mSolverThread.IsRunning()) return;
  mSolverThread.Start(&cCalibrationEngine2::SolverThreadProc, this);
  if (priority == 0) mSolverThread.SetPriorityNormal();
  if (priority == 1) mSolverThread.SetPriorityAboveNormal();
  if (priority == 2) mSolverThread.SetPriorityHighest();
}

uint32_t cCalibrationEngine2::SolverThreadProc(Visorium::cThread* thread) {
  static_cast<cCalibrationEngine2*>(thread->Data())->Solve();
  thread->SetRunning(false);
  return 0;
}

// The state at entry picks the route: up to kStateWandingComplete the whole start-up runs, a
// global phase resumes directly in the loop, and other states only close the timing. Start-up goes
// straight to kStateGlobalFinal, so the descent phases are reached through QualityChange or by
// resuming in one.
void cCalibrationEngine2::Solve() {
  {
    Visorium::cLockGuard guard(mTimingLock);
    mSolveTimer.Start();
    mSolving = true;
  }
  mDisplayTimer.Start();
  TakeSettings();
  const int entry = mState;
  bool run = true;
  if (entry <= kStateWandingComplete) {
    if (mCameras.empty()) {
      Fail(kErrorNoCameras);
      run = false;
    } else {
      mLastLensType = mSolve.lensType;
      mQuality = mSettings->quality.Get();
      mState = kStateInitialPosition;
      Log("initial position");
      InitialPosition();
      if (mState == kStateError) {
        run = false;
      } else if (!SelectWorkingSamples(WorkingTarget(mQuality, CameraCount()))) {
        // SelectWorkingSamples may already have failed with its own error; that one is kept.
        if (mState != kStateError) Fail(kErrorInsufficientData);
        run = false;
      } else {
        mState = kStateRefineInitial;
        EvaluateError(0);
        if (!mGroundPlaneSet) MoveOriginToMarkers();
        EvaluateError(1);
        EvaluateError(0);
        if (mState != kStateError) mState = kStateGlobalFinal;
      }
    }
  } else if (entry < kStateGlobalInitial || entry > kStateGlobalFinal) {
    run = false;
  }

  bool convergenceStarted = false;
  while (run && !StopRequested()) {
    // One copy serves the whole pass. When QualityChange sets mState back to kStateGlobalInitial,
    // this pass still finishes with RefineWithLM and the descent starts in the next one.
    const int state = mState;
    if (state < kStateGlobalInitial || state > kStateGlobalFinal) break;
    TakeSettings();
    BuildParameterList();
    if (mSettings->showSolverVisualizations == 1 && mSettings->showProjectionError == 1) {
      const double interval = state == kStateGlobalFinal ? 3.5 : state == kStateGlobalPhase2 ? 2.5 : 1.5;
      // A larger spacing shortens the wait between refreshes: in the final phase a spacing of 2
      // gives 3.5 / 2 = 1.75. The lower bound of 1 prevents a division by zero.
      const int spacing = std::max(1, mSettings->sampleSpacing.Get());
      if (mDisplayTimer.Elapsed() > interval / spacing || mSettings->refreshRequest != 0) {
        mSettings->refreshRequest = 0;
        EvaluateError(1);
        mDisplayTimer.Start();
      }
    } else if (mSettings->refreshRequest != 0) {
      mSettings->refreshRequest = 0;
      EvaluateError(1);
      mDisplayTimer.Start();
    }
    if (state == kStateGlobalFinal) {
      if (mSettings->quality != mQuality) QualityChange();
      if (mState == kStateError) break;
      RefineWithLM();
    } else {
      // Changed settings make the old best error incomparable, so the baseline is taken anew
      // instead of being checked against.
      if (!convergenceStarted || mSettings->settingsChanged != 0) {
        convergenceStarted = true;
        if (mSettings->quality != mQuality) QualityChange();
        if (mState == kStateError) break;
        StartConvergence();
        mSettings->settingsChanged = 0;
      } else {
        CheckConvergence();
      }
      CoordinateDescentSweep(0);
    }
  }

  // Held until return, so the added time and the cleared flag become visible together to whoever
  // takes mTimingLock. The time accumulates over several runs.
  Visorium::cLockGuard guard(mTimingLock);
  mSolvingTime += mSolveTimer.Elapsed();
  mSolving = false;
}

void cCalibrationEngine2::QualityChange() {
  mQuality = mSettings->quality.Get();
  Log("quality " + std::to_string(mQuality.load()) + ": new working samples");
  if (!SelectWorkingSamples(WorkingTarget(mQuality, CameraCount()))) {
    if (mState != kStateError) Fail(kErrorInsufficientData);
    return;
  }
  // The first evaluation supplies the errors RejectOutliers judges by; the second brings them up
  // to date without the rejected samples.
  EvaluateError(0);
  RejectOutliers();
  EvaluateError(0);
  if (mState != kStateError) mState = kStateGlobalInitial;
}

// Working samples whose reprojection error exceeds five deviations of their camera are
// dropped, together with the same frame group's sample in the full list.
void cCalibrationEngine2::RejectOutliers() {
  for (auto& camera : mCameras) {
    const double limit = 5.0 * camera->deviation;
    // Written as a negation so that a NaN deviation is skipped as well. With a limit of zero,
    // every sample with some error would be dropped.
    if (!(limit > 0.0)) continue;
    std::unordered_map<int32_t, cWandSample*> byCounter;
    for (cWandSample& s : camera->samples) byCounter[s.counter] = &s;
    for (cWandSample& s : camera->working) {
      // A deviation of 0.4 gives a limit of 2.0, so an error of 2.1 at either end is enough to
      // reject. A NaN error fails the comparison and is rejected too.
      if (!s.valid || !s.in3D || (s.errorA <= limit && s.errorC <= limit)) continue;
      // The sample is flagged and not erased: erasing would shift one camera's list against the
      // others, which share their indices.
      s.valid = 0;
      auto it = byCounter.find(s.counter);
      if (it != byCounter.end()) it->second->valid = 0;
    }
  }
}

void cCalibrationEngine2::AppendToWorking(cWandCamera& camera, const cWandSample& sample) {
  camera.working.push_back(sample);
  camera.working.back().markerA = camera.working.back().markerC = nullptr;
  // Raised to at least 1 before the cast, since a negative cap would turn into a huge size. A cap
  // below the selection target keeps the lists from ever reaching it, and SelectWorkingSamples
  // then returns false.
  const size_t cap = static_cast<size_t>(std::max(1, mSolve.workingListCap));
  while (camera.working.size() > cap) camera.working.pop_front();
}

// Fills the lists in two stages: an even walk along the recording aims at half the target, then
// random picks favour the camera with the fewest valid samples. Success means the first camera's
// list reached the target.
bool cCalibrationEngine2::SelectWorkingSamples(int target) {
  const int n = CameraCount();
  if (n == 0) {
    Fail(kErrorNoCameras);
    return false;
  }
  // The markers point into the working lists that are about to be rebuilt.
  ClearMarkers();
  // The fixed seed makes the selection repeatable for the same samples and target.
  mRandom.Seed(0);
  std::vector<int> count(n, 0);
  for (int k = 0; k < n; ++k) {
    for (const cWandSample& s : mCameras[k]->samples) count[k] += s.valid ? 1 : 0;
  }
  const int h = target / 2;
  std::vector<float> step(n), phase(n);
  for (int k = 0; k < n; ++k) {
    // Each camera should pick about h / n positions, so it picks once per n * count / h of its
    // valid samples. With n = 4, h = 56 and 560 valid samples the step is 40, giving 14 picks per
    // camera and 56 together.
    step[k] = (h == 0 || count[k] < h / n) ? static_cast<float>(n)
                                           : static_cast<float>(n) * count[k] / static_cast<float>(h);
  }
  for (int k = 0; k < n; ++k) {
    // A random start within the first step keeps the cameras from all picking at the same
    // positions.
    phase[k] = static_cast<float>(mRandom.Next() % 1000) / 1000.0f * step[k];
    mCameras[k]->working.clear();
  }
  const int positions = Positions(false);
  auto copyPosition = [this, n](int index) {
    // Every camera gets the position, even where its own sample is invalid, so index i means the
    // same frame group in all working lists. The index must exist in every camera's list.
    for (int c = 0; c < n; ++c) AppendToWorking(*mCameras[c], mCameras[c]->samples[index]);
  };
  for (int i = 0; i < positions; ++i) {
    for (int k = 0; k < n; ++k) {
      if (!mCameras[k]->samples[i].valid) continue;
      const bool picks = phase[k] <= 0.0f;
      if (picks) phase[k] += step[k];
      phase[k] -= 1.0f;
      if (picks) {
        copyPosition(i);
        // Leaving the loop keeps a position from being copied twice; the cameras after k do not
        // count it towards their own step.
        break;
      }
    }
  }
  // Bounds the random stage, because picks that are already held are discarded and could otherwise
  // repeat forever.
  const int attempts = 10 * target;
  for (int attempt = 0; attempt < attempts && static_cast<int>(mCameras[0]->working.size()) < target; ++attempt) {
    int b = 0, fewest = -1;
    for (int k = 0; k < n; ++k) {
      const int valid = static_cast<int>(std::count_if(mCameras[k]->working.begin(), mCameras[k]->working.end(),
                                                       [](const cWandSample& s) { return s.valid != 0; }));
      if (fewest < 0 || valid < fewest) {
        fewest = valid;
        b = k;
      }
    }
    if (count[b] < 5) return false;
    int pick = mRandom.Next() % count[b];
    int index = -1;
    for (int i = 0; i < positions; ++i) {
      if (!mCameras[b]->samples[i].valid) continue;
      if (pick-- == 0) {
        index = i;
        break;
      }
    }
    // count covers the camera's whole list while the search ends at the shortest list, so the pick
    // can run past the end.
    if (index < 0) continue;
    const int32_t counter = mCameras[b]->samples[index].counter;
    bool held = false;
    for (const cWandSample& s : mCameras[b]->working) held = held || s.counter == counter;
    if (held) continue;
    bool everywhere = true;
    // The index is copied from all cameras, so each must hold the same frame group there.
    for (int c = 0; c < n; ++c) {
      everywhere = everywhere && index < static_cast<int>(mCameras[c]->samples.size()) &&
                   mCameras[c]->samples[index].counter == counter;
    }
    if (!everywhere) continue;
    copyPosition(index);
  }
  return static_cast<int>(mCameras[0]->working.size()) >= target;
}

// Length of the shortest list, the range in which an index is valid for every camera; 0 without
// cameras.
int cCalibrationEngine2::Positions(bool working) const {
  size_t positions = 0;
  for (size_t k = 0; k < mCameras.size(); ++k) {
    const size_t size = working ? mCameras[k]->working.size() : mCameras[k]->samples.size();
    positions = k == 0 ? size : std::min(positions, size);
  }
  return static_cast<int>(positions);
}

void cCalibrationEngine2::TakeSnapshot() {
  mSnapshot.poses.clear();
  mSnapshot.lenses.clear();
  for (auto& camera : mCameras) {
    mSnapshot.poses.push_back(camera->pose);
    mSnapshot.lenses.push_back(camera->lens);
  }
}

void cCalibrationEngine2::RestoreSnapshot() {
  for (size_t k = 0; k < mCameras.size() && k < mSnapshot.poses.size(); ++k) {
    mCameras[k]->pose = mSnapshot.poses[k];
    mCameras[k]->lens = mSnapshot.lenses[k];
  }
}

void cCalibrationEngine2::StartConvergence() {
  mConvergenceTimer.Start();
  mBest = mReference = mMeanError;
  // Starting from zero, the average needs many sweeps to approach the error, which keeps the rise
  // test in CheckConvergence quiet at first.
  mSmoothed = 0.0;
  TakeSnapshot();
}

// Ends the descent when the error climbs again or stalls, and goes back to the best cameras seen.
void cCalibrationEngine2::CheckConvergence() {
  const double current = mMeanError;
  mSmoothed = 0.9 * mSmoothed + 0.1 * current;
  if (current < mBest) {
    mBest = current;
    TakeSnapshot();
  }
  bool stalled = false;
  if (mConvergenceTimer.Elapsed() > mStallSeconds) {
    // From a reference of 0.50 the best must fall below 0.495 within the time window; 0.494 opens
    // a new window, 0.496 counts as stalled.
    if (mBest < 0.99 * mReference) {
      mReference = mBest;
      mConvergenceTimer.Start();
    } else {
      stalled = true;
    }
  }
  // With a best of 0.40 the average must exceed 0.42 and the current error must lie above the
  // average, so a single bad sweep that is already recovering does not end the descent.
  if (!((mSmoothed > 1.05 * mBest && current > mSmoothed) || stalled)) return;
  RestoreSnapshot();
  if (mState == kStateGlobalInitial || mState == kStateGlobalPhase2) mState = kStateGlobalFinal;
  Log("descent converged: final phase");
  // The restored poses and lenses differ from those of the last sweep, so whatever was derived
  // from them is rebuilt before the final phase.
  BuildParameterList();
  Retriangulate();
  mBest = mReference = mMeanError;
  mSmoothed = 0.0;
  mConvergenceTimer.Start();
}
