// The solver thread: phases from the initial positions to the final global
// optimisation, the working sets, the active parameters, convergence and applying the
// solution.

#include "camera/core/camera.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDisplayRefreshInitial = 1.5;  // seconds, divided by the sample spacing
constexpr double kDisplayRefreshFinal = 3.5;
constexpr int kTopUpMinimumFound = 5;
constexpr double kOutlierDeviations = 5.0;

// Index of the row holding a frame number in a list ordered by frame number, or -1.
int RowOf(const std::deque<cWandSample>& list, int frameNumber) {
  // The binary search stops at the first number not below the wanted one: among frames 10 and 20 a
  // search for 15 stops at 20, and the check after it answers -1.
  auto it = std::lower_bound(list.begin(), list.end(), frameNumber,
                             [](const cWandSample& s, int number) { return s.frameNumber < number; });
  if (it == list.end() || it->frameNumber != frameNumber) return -1;
  return static_cast<int>(it - list.begin());
}

}  // namespace

// Gives the number of rows wanted in the working set for g cameras: with 8 cameras 13, 21, 74 and
// 132 rows at quality 0 to 3. Other quality values get the smallest budget.
int cCalibrationEngine::Budget(int quality, int g) {
  switch (quality) {
    case 1:
      return 2 * g + 5;
    case 2:
      return 3 * g + 50;
    case 3:
      return 4 * g + 100;
    default:
      return g + 5;
  }
}

void cCalibrationEngine::StartSolver() {
  if (mSolverThread.IsRunning()) return;
  mSolverThread.Start(&cCalibrationEngine::SolverThreadProc, this);
  switch (mOptions->solverThreadPriority) {
    case 1:
      mSolverThread.SetPriorityAboveNormal();
      break;
    case 2:
      mSolverThread.SetPriorityHighest();
      break;
    default:
      mSolverThread.SetPriorityNormal();
      break;
  }
}

void cCalibrationEngine::StopSolver() { mSolverThread.Stop(); }

uint32_t cCalibrationEngine::SolverThreadProc(Visorium::cThread* thread) {
  static_cast<cCalibrationEngine*>(thread->Data())->Solve();
  // Comes last, because StartSolver accepts a new run once the thread no longer counts as running.
  thread->SetRunning(false);
  return 0;
}

void cCalibrationEngine::TakeSnapshot(Snapshot& snapshot) const {
  snapshot.poses.clear();
  snapshot.intrinsics.clear();
  for (const auto& camera : mCameras) {
    snapshot.poses.push_back(camera->pose);
    snapshot.intrinsics.push_back(camera->intrinsics);
  }
}

// Does nothing if the number of cameras has changed since the snapshot. Errors and points are not
// part of a snapshot, so they have to be worked out again after a restore.
void cCalibrationEngine::RestoreSnapshot(const Snapshot& snapshot) {
  if (snapshot.poses.size() != mCameras.size()) return;
  for (size_t i = 0; i < mCameras.size(); ++i) {
    mCameras[i]->pose = snapshot.poses[i];
    mCameras[i]->intrinsics = snapshot.intrinsics[i];
  }
}

// Stores the hypotheses as offsets from the camera's present position, rejected ones included.
// mEngineLock covers the change because ApplySolution reads mResult under the same lock.
void cCalibrationEngine::CopyHypothesesToResult(int index) {
  const cCalibrationCamera& camera = *mCameras[index];
  Visorium::cLockGuard guard(mEngineLock);
  std::vector<std::array<float, 3>>& out = mResult.cameras[index].hypotheses;
  out.clear();
  for (int h = 0; h < mHypothesisCount; ++h) {
    const double* p = mHypotheses[h].result.position;
    out.push_back({static_cast<float>(p[0] - camera.pose.position[0]),
                   static_cast<float>(p[1] - camera.pose.position[1]),
                   static_cast<float>(p[2] - camera.pose.position[2])});
  }
}

// Relies on errors from an earlier EvaluateError. The limit is five times the camera's errorSd, so
// 0.2 gives 1.0, and one wand end above it is enough to drop the sample. A camera with a zero or
// NaN deviation is skipped.
void cCalibrationEngine::RejectOutliers() {
  for (auto& camera : mCameras) {
    const double limit = kOutlierDeviations * camera->errorSd;
    if (!(limit > 0.0)) continue;
    for (cWandSample& sample : camera->workingSet) {
      if (!sample.found || !sample.projected) continue;
      if (!(sample.errorA > limit || sample.errorC > limit)) continue;
      sample.found = 0;
      // The full recording is marked too; otherwise a later SelectSolverSamples could count and
      // pick the same sample again.
      const int row = RowOf(camera->samples, sample.frameNumber);
      if (row >= 0) camera->samples[row].found = 0;
    }
  }
}

// The first evaluation gives RejectOutliers its deviations for the new rows, and the second
// accounts for what it removed. Going back to the global initial state lets the solution settle on
// the new set before the final state.
void cCalibrationEngine::ReselectForQuality() {
  mQualityInUse = mOptions->quality.load();
  SelectSolverSamples(Budget(mQualityInUse, CameraCount()));
  EvaluateError(false);
  RejectOutliers();
  EvaluateError(false);
  mState = kCalibrationGlobalInitial;
  mPassCounter = 0;
}

// Runs on the solver thread. A state up to wanding complete starts from the beginning; a later one
// resumes with the poses and lenses as they are. Type 0 builds initial poses, refines them and
// then optimises globally; type 1 takes the poses as they stand and joins at the global phase;
// type 2 evaluates them and is complete. The global phases go on until a stop is requested or the
// state leaves their range.
void cCalibrationEngine::Solve() {
  {
    Visorium::cLockGuard guard(mStatusLock);
    mSolveTimer.Start();
    mBusy = true;
  }
  TakeOptions();
  const int g = CameraCount();
  const int type = mSolve.calibrationType;
  if (mState <= kCalibrationWandingComplete) {
    mLensTypeInUse = mOptions->lensType.load();
    mQualityInUse = mOptions->quality.load();
    mState = kCalibrationInitialPosition;
    mPassCounter = 0;
    if (type == 1 || type == 2) {
      mLensTypeInUse = -1;
      for (auto& camera : mCameras) camera->EstimateWands();
      ComputeOverlap();
      BuildHierarchy();
    } else {
      auto initialise = [this](int lens) {
        ResetCameraPoses();
        InitialIntrinsics(lens);
        for (auto& camera : mCameras) camera->EstimateWands();
        InitialPositions();
      };
      ResetCameraPoses();
      for (auto& camera : mCameras) camera->EstimateWands();
      ComputeOverlap();
      BuildHierarchy();
      if (mLensTypeInUse == -2) {
        // Every candidate starts from the same state: the cameras' own lenses (a lens of
        // the table sets only some terms) and fresh pair samples (estimating the wand
        // clears their flags, which would leave a later candidate less to be judged on).
        auto fromCleanStart = [&](int lens) {
          for (auto& camera : mCameras) camera->intrinsics = camera->initialIntrinsics;
          SelectPairSamples();
          initialise(lens);
        };
        // Candidates in trial order: lens 2 (twice), lens 1, then the automatic default.
        const int candidates[4] = {2, 2, 1, 0};
        double errors[4];
        for (int c = 0; c < 4; ++c) {
          fromCleanStart(candidates[c]);
          EvaluateError(false);
          errors[c] = mWandMeanSquare;
        }
        int choice = 0;
        // Errors are indexed by trial, not by lens: errors[3] is lens 0, errors[2] lens 1 and
        // errors[1] the second run of lens 2. Lens 0 stays unless another is strictly better; with
        // 0.5 for lens 0, 0.3 for lens 1 and 0.4 for lens 2 the choice is 1.
        double best = errors[3];
        if (errors[2] < best) {
          choice = 1;
          best = errors[2];
        }
        if (errors[1] < best) choice = 2;
        // The last trial was lens 0's: the chosen lens starts again from the clean state.
        fromCleanStart(choice);
        mLensTypeInUse = choice;
      } else {
        SelectPairSamples();
        initialise(-1);
      }
    }
    if (!SelectSolverSamples(Budget(mQualityInUse, g))) {
      // No cameras keeps its own code; everything else is too little data.
      const int code = mErrorCode == kCalibrationErrorNoCameras && g == 0 ? kCalibrationErrorNoCameras
                                                                           : kCalibrationErrorInsufficientData;
      Fail(code);
      // The run is over: no status view may show a busy solver from now on.
      Visorium::cLockGuard guard(mStatusLock);
      mSolveTime += mSolveTimer.Elapsed();
      mBusy = false;
      return;
    }
    mState = kCalibrationRefineInitial;
    mPassCounter = 0;
    EvaluateError(false);
    if (type == 0) {
      CentreVolume();
      EvaluateError(true);
      EvaluateError(false);
    } else if (type == 1) {
      mState = kCalibrationGlobalInitial;
      mPassCounter = 0;
      EvaluateError(true);
      PublishResult();
    } else if (type == 2) {
      EvaluateError(true);
      mState = kCalibrationComplete;
      PublishResult();
    }
  }

  mDisplayTimer.Start();
  if (mState == kCalibrationRefineInitial) {
    int iteration = 0;
    bool withFocal = false;
    double bestWorst = 1e20;
    double previousMean = 9999999.0, previousWorst = 9999999.0;
    Snapshot snapshot;
    TakeSnapshot(snapshot);
    while (mState == kCalibrationRefineInitial && !StopRequested()) {
      SearchStep(withFocal);
      if (StopRequested()) break;
      double worst = 0.0;
      // The phase is judged by its worst camera: the snapshot kept is the one whose largest ray
      // cost was smallest.
      for (auto& camera : mCameras) worst = std::max(worst, camera->rayCost);
      if (worst < bestWorst) {
        TakeSnapshot(snapshot);
        bestWorst = worst;
      }
      // With 8 cameras this falls on iterations 0, 18, 36 and so on. The lenses go back to their
      // starting values and each camera is posed afresh against the triangulated points, so the
      // search does not depend on small steps alone.
      if (iteration % (g + 10) == 0) {
        for (auto& camera : mCameras) camera->intrinsics = camera->initialIntrinsics;
        InitialIntrinsics(-1);
        EvaluateError(false);
        for (int i = 0; i < g; ++i) {
          RePoseCamera(i);
          CopyHypothesesToResult(i);
        }
        withFocal = !withFocal;
        // Ends the phase early when, since the last re-posing, the mean error fell by no more than
        // 0.001 and the worst camera got worse: the huge count trips the limit below. For 8
        // cameras that limit is 5 * 8 + 51 = 91 steps.
        if (!(previousMean - mMeanError > 0.001) && worst > previousWorst) mPassCounter = 999999;
        previousMean = mMeanError;
        previousWorst = worst;
      }
      ++iteration;
      if (++mPassCounter > 5 * g + 51) {
        {
          Visorium::cLockGuard guard(mEngineLock);
          RestoreSnapshot(snapshot);
          for (int i = 0; i < g; ++i) mResult.cameras[i].hypotheses.clear();
        }
        mState = kCalibrationGlobalInitial;
        mPassCounter = 0;
        EvaluateError(false);
        CentreVolume();
        EvaluateError(false);
        RejectOutliers();
        EvaluateError(true);
      }
    }
  }

  bool firstPass = true;
  while (mState >= kCalibrationGlobalInitial && mState <= kCalibrationGlobalFinal && !StopRequested()) {
    TakeOptions();
    SelectParameters();
    const double spacing = std::max(1, mSolve.sampleSpacing);
    const double refresh = (mState == kCalibrationGlobalInitial ? kDisplayRefreshInitial : kDisplayRefreshFinal) / spacing;
    const bool shown = mSolve.solverVisualizations && mSolve.showProjectionError;
    if ((shown && mDisplayTimer.Elapsed() > refresh) || mOptions->refreshRequest.load()) {
      mOptions->refreshRequest = 0;
      EvaluateError(true);
      mDisplayTimer.Start();
    }
    const int lens = mOptions->lensType;
    // A lens chosen during the run takes effect at once; negative settings, such as the -2 that
    // runs the trials, are ignored here.
    if (lens >= 0 && lens != mLensTypeInUse && type == 0) {
      mLensTypeInUse = lens;
      InitialIntrinsics(-1);
    }
    if (mState == kCalibrationGlobalFinal) {
      if (mOptions->quality != mQualityInUse) ReselectForQuality();
      FinalSearchStep();
    } else if (mState == kCalibrationGlobalInitial) {
      if (firstPass || mOptions->restartRequest.load()) {
        if (mOptions->quality != mQualityInUse) ReselectForQuality();
        RestartStallWindow();
        mBest = mReference = mMeanError;
        mFiltered = 0.0;
        TakeSnapshot(mBestSolution);
        mOptions->restartRequest = 0;
        firstPass = false;
      } else {
        CheckConvergence();
      }
      SearchStep(false);
    }
  }

  Visorium::cLockGuard guard(mStatusLock);
  mSolveTime += mSolveTimer.Elapsed();
  mBusy = false;
}

// Fills the working sets with at least target rows, or returns false. The first pass spreads about
// half the target over the recording; the second adds random rows for whichever camera has the
// fewest found samples. The fixed seed makes a repeated selection on the same data come out the
// same. If maximumSolverSet is below target, the sets cannot reach it.
bool cCalibrationEngine::SelectSolverSamples(int target) {
  mRandom.Seed(0);
  const int n = CameraCount();
  if (n == 0) {
    Fail(kCalibrationErrorNoCameras);
    return false;
  }
  ClearPoints();
  const int rows = SampleRows(false);
  std::vector<int> found(n, 0);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < rows; ++r) found[i] += mCameras[i]->samples[r].found;
  }
  const int half = target / 2;
  std::vector<float> step(n), phase(n);
  for (int i = 0; i < n; ++i) {
    // A camera aims for about half / n rows of its own. With 4 cameras, half = 40 and 200 found
    // rows, the step is 4 * (200 / 40) = 20, which asks for roughly 10 rows. A camera with fewer
    // found rows than its share gets the step n.
    step[i] = (half <= 0 || half / n > found[i]) ? static_cast<float>(n)
                                                 : static_cast<float>(n) * (static_cast<float>(found[i]) / half);
    phase[i] = static_cast<float>(mRandom.Next() % 1000) / 1000.0f * step[i];
  }
  for (auto& camera : mCameras) camera->workingSet.clear();
  auto copyRow = [this, n](int row) {
    for (int k = 0; k < n; ++k) AppendToWorkingSet(*mCameras[k], mCameras[k]->samples[row]);
  };
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < n; ++i) {
      if (!mCameras[i]->samples[r].found) continue;
      const bool take = phase[i] <= 0.0f;
      if (take) {
        phase[i] += step[i];
        copyRow(r);
      }
      phase[i] -= 1.0f;
      // The row is now in every camera's set; going on could add it a second time for another
      // camera.
      if (take) break;
    }
  }
  for (int attempt = 0; attempt < 10 * target && static_cast<int>(mCameras[0]->workingSet.size()) < target;
       ++attempt) {
    int weakest = 0, weakestCount = -1;
    for (int i = 0; i < n; ++i) {
      int count = 0;
      for (const cWandSample& sample : mCameras[i]->workingSet) count += sample.found;
      if (weakestCount < 0 || count < weakestCount) {
        weakest = i;
        weakestCount = count;
      }
    }
    if (found[weakest] < kTopUpMinimumFound) return false;
    int pick = mRandom.Next() % found[weakest];
    int row = -1;
    for (int r = 0; r < rows; ++r) {
      if (!mCameras[weakest]->samples[r].found) continue;
      if (pick-- == 0) {
        row = r;
        break;
      }
    }
    if (row < 0) continue;
    const int frameNumber = mCameras[weakest]->samples[row].frameNumber;
    bool held = false;
    for (const cWandSample& sample : mCameras[weakest]->workingSet) held = held || sample.frameNumber == frameNumber;
    if (held) continue;
    bool everywhere = true;
    // copyRow uses one index for all cameras, so the frame must sit at that index in each list;
    // otherwise one row would mix different moments.
    for (int k = 0; k < n && everywhere; ++k) everywhere = RowOf(mCameras[k]->samples, frameNumber) == row;
    if (everywhere) copyRow(row);
  }
  return static_cast<int>(mCameras[0]->workingSet.size()) >= target;
}

// Lists the vector indices the search may change. solverScope 1 is the pose alone, 2 the lens
// alone, 3 the pose with the focal length, and 0 everything the other options leave free. During
// refinement the list stops at the pose, and SearchStep adds focal lengths itself for scope 0.
void cCalibrationEngine::SelectParameters() {
  mActive.clear();
  const int scope = mSolve.solverScope;
  const int state = mState;
  if (scope == 0 || scope == 1 || scope == 3) {
    for (int i = 0; i <= 6; ++i) mActive.push_back(i);
  }
  if (state == kCalibrationRefineInitial) return;
  if (scope == 0 || scope == 2 || scope == 3) {
    mActive.push_back(7);
    if (!mSolve.singleFocal) mActive.push_back(8);
  }
  if ((scope == 0 || scope == 2) && state >= kCalibrationGlobalInitial) {
    mActive.push_back(9);
    mActive.push_back(10);
    if (!mSolve.lockPrincipalPoint) {
      mActive.push_back(11);
      mActive.push_back(12);
    }
    if (mSolve.thirdOrder == 1 || (mSolve.thirdOrder == 2 && state == kCalibrationGlobalFinal)) {
      mActive.push_back(13);
    }
  }
}

void cCalibrationEngine::RestartStallWindow() {
  mStallTimer.Start();
  if (mStallClock) mStallStart = mStallClock();
  mStepsInWindow = 0;
}

bool cCalibrationEngine::StallWindowOver() {
  // Asking counts as a step, so this must be called once per convergence check. With mStallSteps
  // at 20 the window is over on the 21st call; without a step limit, mStallClock or else the timer
  // decides.
  if (mStallSteps > 0) return ++mStepsInWindow > mStallSteps;
  const double elapsed = mStallClock ? mStallClock() - mStallStart : mStallTimer.Elapsed();
  return elapsed > mStallSeconds;
}

// Ends the global initial phase in one of two ways. Either the error rises: the running average is
// over 1.05 times the best and the latest error is above that average. Or it stalls: a window
// improved the best by 1 percent or less, so from a reference of 1.0 a best of 0.985 earns another
// window and 0.995 does not. Both go back to the best snapshot before the final state starts.
void cCalibrationEngine::CheckConvergence() {
  const double e = mMeanError;
  // The average starts from 0 and so stays below a steady error, which keeps the rise test quiet
  // while the average builds up.
  mFiltered = 0.9 * mFiltered + 0.1 * e;
  if (e < mBest) {
    mBest = e;
    TakeSnapshot(mBestSolution);
  }
  bool stalled = false;
  if (StallWindowOver()) {
    if (mBest < 0.99 * mReference) {
      mReference = mBest;
      RestartStallWindow();
    } else {
      stalled = true;
    }
  }
  if (!((mFiltered > 1.05 * mBest && e > mFiltered) || stalled)) return;
  RestoreSnapshot(mBestSolution);
  if (mState != kCalibrationGlobalInitial) return;
  mState = kCalibrationGlobalFinal;
  mPassCounter = 0;
  SelectParameters();
  UpdateReconstruction();
  mBest = mReference = mMeanError;
  mFiltered = 0.0;
  RestartStallWindow();
}

// Hands the solved lenses and poses to the host, narrowed from double to float, with value passed
// on unchanged. The lock is held throughout so that the solver cannot change the hypotheses in
// mResult meanwhile.
void cCalibrationEngine::ApplySolution(float value) {
  // An error state has nothing sound to apply; entries not yet solved are skipped, so
  // no camera is ever given the identity pose of an empty entry.
  if (mState < kCalibrationInitialPosition || mState == kCalibrationError) return;
  cModuleInterface* host = cModuleInterface::Instance();
  Visorium::cLockGuard guard(mEngineLock);
  for (int i = 0; i < mResult.cameraCount; ++i) {
    const cCalibrationResult::CameraEntry& entry = mResult.cameras[i];
    if (!entry.camera || !entry.hasSolution) continue;
    // Found again by its serial: a camera gone since the solve (and freed) gets nothing.
    Visorium::Camera* camera = host->CameraBySerial(entry.serial);
    if (!camera) continue;
    const cIntrinsics& in = entry.intrinsics;
    Visorium::LensDistortion lens;
    lens.enabled = true;
    lens.cx = static_cast<float>(in.cx);
    lens.cy = static_cast<float>(in.cy);
    lens.fx = static_cast<float>(in.fx);
    lens.fy = static_cast<float>(in.fy);
    lens.k1 = static_cast<float>(in.k1);
    lens.k2 = static_cast<float>(in.k2);
    lens.k3 = static_cast<float>(in.k3);
    float position[3], orientation[9];
    for (int k = 0; k < 3; ++k) position[k] = static_cast<float>(entry.pose.position[k]);
    for (int k = 0; k < 9; ++k) orientation[k] = static_cast<float>(entry.pose.orientation[k]);
    host->SetCameraCalibration(camera, lens, position, orientation, value);
  }
}
