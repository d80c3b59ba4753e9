#pragma once

#include "camera/util/lock.h"
#include "camera/util/thread.h"
#include "camera/util/timer.h"
#include "modules/calibration/calibration_camera.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/calibration_random.h"
#include "modules/calibration/calibration_records.h"
#include "modules/calibration/wand_frame_intake.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>


namespace Visorium {
class Frame;
}

// Engine states.
enum : int32_t {
  kCalibrationReady = 0,
  kCalibrationWanding = 1,
  kCalibrationWandingComplete = 2,
  kCalibrationInitialPosition = 3,
  kCalibrationRefineInitial = 4,
  kCalibrationGlobalInitial = 5,
  kCalibrationGlobalPhase2 = 6,
  kCalibrationGlobalFinal = 7,
  kCalibrationComplete = 8,
  kCalibrationError = 9,
};

// Error codes, set together with kCalibrationError.
enum : int32_t {
  kCalibrationNoError = 0,
  kCalibrationErrorFrameIds = 1,
  kCalibrationErrorDuplicateId = 2,
  kCalibrationErrorInsufficientData = 3,
  kCalibrationErrorNoRecords = 4,
  kCalibrationErrorIdChanged = 5,
  kCalibrationErrorTimeStamps = 6,
  kCalibrationErrorNoHierarchy = 7,
  kCalibrationErrorMultiImager = 8,
  kCalibrationErrorNoCameras = 9,
};

// The three-marker wand calibration of one camera group. The user-interface thread
// creates it when wanding starts and calls into it under the options lock: frame groups
// become wand samples (AddFrameGroup) while the state is "Wanding"; "Calculate" starts
// the solver thread, which moves the state through the solver phases and publishes its
// live result under the engine lock; ApplySolution hands the published poses and
// lenses to the application. Nothing throws: failures are state 9 with an error code.
// Intake and solving never overlap (samples are taken only in state 1, the solver runs
// in states 3 to 7).
class cCalibrationEngine {
 public:
  // Camera parameter indices of the search.
  static constexpr int kParameterCount = 14;

  explicit cCalibrationEngine(cCalibrationOptions* options);
  ~cCalibrationEngine();  // stops and waits for the solver thread
  cCalibrationEngine(const cCalibrationEngine&) = delete;
  cCalibrationEngine& operator=(const cCalibrationEngine&) = delete;
  // Unique in the process: tells a replacement engine from the one it replaced, even at
  // the same address (a pane that let the tick run keeps the number, not the pointer).
  uint64_t Serial() const { return mSerial; }

  // --- intake (user-interface thread, options lock held) ---
  void AddFrameGroup(double time, int group, int count, Visorium::Frame** frames);
  void AddCamera(Visorium::Frame* frame);

  // --- solver thread ---
  void StartSolver();
  void StopSolver();  // request and wait
  bool SolverRunning() const { return mSolverThread.IsRunning(); }
  static uint32_t SolverThreadProc(Visorium::cThread* thread);
  void Solve();
  // The solver's copy of the options; the solver thread takes it at its start and before
  // each pass, so the pane's edits reach the next pass and never half of one.
  void TakeOptions();
  bool SelectSolverSamples(int target);
  void SelectParameters();
  void CheckConvergence();
  void ApplySolution(float value);
  static int Budget(int quality, int cameras);

  // --- initial positions ---
  void ComputeOverlap();
  void BuildHierarchy();
  void SelectPairSamples();
  void InitialPositions();
  void RelativePose(int parent, int child);
  void RePoseCamera(int index);
  void CentreVolume();

  // --- triangulation and errors ---
  void EvaluateError(bool allSamples);
  void UpdateReconstruction();
  void SummariseErrors(double wandSum, double wandSquareSum, int count);
  // The result report's figures: the triangulation residuals, and every camera's
  // reprojection error and the wand error over all kept samples (not only the working
  // sets the solver fitted), published into the live result.
  void EvaluateForReport();
  void PublishResult();

  // --- parameter search ---
  void SearchStep(bool withFocal);
  void FinalSearchStep();
  // The cost the final phase minimises, for the cameras as they stand (re-triangulates
  // the point list of the last EvaluateError). Only while no solver runs.
  double FinalCost() { return GlobalCost(true); }

  // --- data of the engine ---
  void InitData(cCalibrationResult& result) const;
  void ResetCameraPoses();
  void InitialIntrinsics(int lens);
  static uint32_t BlendColour(double value, double low, double high, uint32_t a, uint32_t b);

  // --- texts ---
  static const char* QualityName(int level);
  const char* StateName() const { return StateName(mState.load()); }
  static const char* StateName(int state);
  const char* ErrorText() const { return ErrorText(mErrorCode.load()); }
  static const char* ErrorText(int code);
  static const char* ErrorGrade(double pixels);
  static const char* WandGrade(double millimetres);
  bool HasRev21CameraOutsideObjectMode() const;
  void SetRev21CameraVideoType(int type);

  // --- readers (any thread: plain integer reads, or the named lock) ---
  int State() const { return mState.load(); }
  void SetState(int state) { mState.store(state); }
  int ErrorCode() const { return mErrorCode.load(); }
  int PassCounter() const { return mPassCounter.load(); }
  int CameraCount() const { return static_cast<int>(mCameras.size()); }
  cCalibrationCamera* Camera(int i) { return mCameras[i].get(); }
  // A copy of the live result, taken under the engine lock.
  cCalibrationResult ResultCopy();
  // The live result itself, for drawing without a copy: only while holding the engine lock.
  const cCalibrationResult& PublishedResult() const { return mResult; }
  Visorium::cLock& EngineLock() { return mEngineLock; }
  double SolveTime();
  // The accumulated solve time plus the interval of a run in progress (status view).
  double ElapsedSolveTime();
  bool SolverBusy();
  int KeptFrameGroups() const { return mKeptCount; }
  int FrameGroupsSeen() const { return mIntake.offered; }
  int WandingGrade();
  int LensTypeInUse() const { return mLensTypeInUse; }
  int QualityInUse() const { return mQualityInUse; }
  int RootCamera() const { return mRoot; }
  int Overlap(int i, int j) const { return mOverlap[i * kMaxCalibrationCameras + j]; }
  int PointCount() const { return static_cast<int>(mPoints.size()); }
  const std::deque<cWandPoint>& Points() const { return mPoints; }
  const std::vector<int>& ActiveParameters() const { return mActive; }
  // Error statistics of the last evaluation.
  double MeanError() const { return mMeanError; }
  double WandMean() const { return mWandMean; }       // mm
  double WandMeanSquare() const { return mWandMeanSquare; }  // mm^2
  double WandSpread() const { return mWandSpread; }   // mm
  double CameraSpread() const { return mCameraSpread; }

  // Flags.
  bool ExtraneousMarkers() const { return mIntake.extraMarkers; }
  void ClearExtraneousMarkers() { mIntake.extraMarkers = false; }  // the pane has warned
  bool VideoModeWarning() const { return mVideoModeWarning; }
  bool VideoModeWarningShown() const { return mVideoModeWarningShown; }
  void SetVideoModeWarningShown(bool shown) { mVideoModeWarningShown = shown; }
  bool ExpectingThreeMarkerWand() const { return mExpectingWand; }
  int RequiredVideoMode() const { return mRequiredVideoMode; }
  void SetGroundPlaneSet(bool set) { mGroundPlaneSet = set; }
  bool GroundPlaneSet() const { return mGroundPlaneSet; }
  Visorium::cTimer& ApplyTimer() { return mApplyTimer; }

  // The stall time of the global optimisation (15 s) and the wanding grade's refresh
  // interval (1 s); tests shorten them.
  void SetStallSeconds(double seconds) { mStallSeconds = seconds; }
  // Measures the stall window in search steps of the first global phase instead of
  // seconds (0, the default, keeps seconds), so that a test's outcome does not depend
  // on how busy the machine is.
  void SetStallSteps(int steps) { mStallSteps = steps; }
  // The clock the stall window is measured on, in seconds (the solver thread reads it);
  // empty, the default, is the real clock. Tests run a faster one.
  void SetStallClock(std::function<double()> clock) { mStallClock = std::move(clock); }
  void SetGradeInterval(double seconds) { mGradeInterval = seconds; }

 private:
  struct Snapshot {
    std::vector<cCameraPose> poses;
    std::vector<cIntrinsics> intrinsics;
  };
  void TakeSnapshot(Snapshot& snapshot) const;
  void RestoreSnapshot(const Snapshot& snapshot);
  void Fail(int code);
  void WandingSpread();
  void UpdateGrade();
  void RejectOutliers();
  void RestartStallWindow();
  bool StallWindowOver();
  void ReselectForQuality();
  void CopyHypothesesToResult(int camera);
  bool StopRequested() const { return mSolverThread.StopRequested(); }
  int SampleRows(bool workingSets) const;
  std::deque<cWandSample>& List(cCalibrationCamera& camera, bool workingSets) const;
  void AppendFrameGroup(int row, bool fromWorkingSets);
  void AppendToWorkingSet(cCalibrationCamera& camera, const cWandSample& sample);
  void ClearPoints();
  void PoseFromHypotheses(cCalibrationCamera& camera, int rounds);
  int MakeHypotheses(const std::vector<Vec3d>& pointsA, const std::vector<Vec3d>& pointsB,
                     const cCameraPose& cameraA);

  // Parameter search.
  void GetParameters(const cCalibrationCamera& camera, double p[kParameterCount]) const;
  void SetParameters(cCalibrationCamera& camera, const double p[kParameterCount]) const;
  double Cost(int camera, bool finalStep);
  void SearchParameter(int camera, int index, double p[kParameterCount], bool finalStep);
  void PrepareVector(cCalibrationCamera& camera, bool finalStep) const;
  void BalanceFocals(int camera);
  double GlobalCost(bool finalStep);

  int32_t mRequiredVideoMode = 4;
  bool mVideoModeWarning = false;
  bool mVideoModeWarningShown = false;
  bool mExpectingWand = false;
  Visorium::cThread mSolverThread;
  Visorium::cLock mEngineLock;  // guards mResult
  cCalibrationResult mResult;
  std::vector<std::unique_ptr<cCalibrationCamera>> mCameras;
  std::vector<uint16_t> mOverlap;  // 256 x 256
  std::vector<int32_t> mOverlapSum;
  std::vector<uint16_t> mNeighbours;
  int32_t mRoot = 0;
  Visorium::cLock mStatusLock;  // guards the four below
  double mSolveTime = 0.0;
  bool mBusy = false;
  Visorium::cTimer mSolveTimer;
  std::atomic<int32_t> mState{kCalibrationWanding};
  std::atomic<int32_t> mPassCounter{0};
  std::vector<int> mActive;
  // Error statistics.
  double mMeanError = 0.0;
  double mMeanSquareSquared = 0.0;
  double mCameraSpread = 0.0;
  double mWandMean = 0.0;
  double mWandMeanSquare = 0.0;
  double mWandSpread = 0.0;
  // Convergence bookkeeping.
  double mBest = 0.0;
  double mFiltered = 0.0;
  double mReference = 0.0;
  Visorium::cTimer mStallTimer;
  double mStallSeconds = 15.0;
  std::function<double()> mStallClock;
  double mStallStart = 0.0;  // on mStallClock
  int32_t mStallSteps = 0;
  int32_t mStepsInWindow = 0;
  Snapshot mBestSolution;
  cCalibrationResult mApplied;
  std::deque<cWandPoint> mPoints;
  Visorium::cTimer mGradeTimer;
  double mGradeInterval = 1.0;
  cCalibrationOptions* mOptions;
  cSolverOptions mSolve;  // what the solver thread reads (see TakeOptions)
  std::vector<cPoseHypothesis> mHypotheses;
  int32_t mHypothesisCount = 0;
  std::atomic<int32_t> mErrorCode{kCalibrationNoError};
  std::atomic<int32_t> mQualityInUse{0};   // read by the pane while solving
  std::atomic<int32_t> mLensTypeInUse{0};
  WandIntakeCounts mIntake;
  int32_t mKeptCount = 0;
  bool mGroundPlaneSet = false;
  Visorium::cTimer mApplyTimer;
  // Solver-run bookkeeping kept across a stop and a restart.
  Visorium::cTimer mDisplayTimer;
  // Counters kept per engine (not shared across engines), so that a solve
  // depends only on its own samples.
  int32_t mCoverageCounter = 0;
  int32_t mCoverageCamera = -1;
  int32_t mSearchCalls = 0;
  int32_t mFinalCamera = 0;
  cCalibrationRandom mRandom;
  static inline std::atomic<uint64_t> sNextSerial{1};
  const uint64_t mSerial = sNextSerial++;
};
