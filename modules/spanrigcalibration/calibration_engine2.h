#pragma once

#include "camera/util/lock.h"
#include "camera/util/thread.h"
#include "camera/util/timer.h"
#include "modules/calibration/calibration_random.h"
#include "modules/calibration/wand_frame_intake.h"
#include "modules/spanrigcalibration/calibration_settings2.h"
#include "modules/spanrigcalibration/spanrig_records.h"
#include "modules/spanrigcalibration/wand_camera.h"
#include "tracking/core/work_pool.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Visorium {
class Frame;
}

namespace Spanrig {

enum : int32_t {
  kStateReady = 0,
  kStateWanding = 1,
  kStateWandingComplete = 2,
  kStateInitialPosition = 3,
  kStateRefineInitial = 4,
  kStateGlobalInitial = 5,
  kStateGlobalPhase2 = 6,
  kStateGlobalFinal = 7,
  kStateComplete = 8,
  kStateError = 9,
};

enum : int32_t {
  kNoError = 0,
  kErrorSynchronisation = 1,
  kErrorDuplicateIdentifier = 2,
  kErrorInsufficientData = 3,
  kErrorInsufficientEvaluation = 4,
  kErrorIdentifierChanged = 5,
  kErrorTimeStamps = 6,
  kErrorNoHierarchy = 7,
  kErrorNoCameras = 8,
};

// The camera-mode warning codes of the intake.
constexpr int32_t kWarningPrecisionMode = 4;
constexpr int32_t kWarningObjectMode = 2;

// Whether the engine core plays back a take (frame groups are then not live and the
// camera-mode test is skipped). Until the host facade answers it, the application sets
// it here; unset means live.
void SetPlaybackQuery(bool (*query)());
bool PlaybackActive();

}  // namespace Spanrig

// The span-rig wand calibration of one camera group. The user-interface thread creates
// it when wanding starts and feeds it frame groups under the context lock while the
// state is "Wanding"; "Calculate" starts the solver thread, which places the cameras,
// refines them and publishes its live solution under the result lock; ApplySolution
// hands the published solution to the application. Nothing throws: a failure is state
// 9 with an error code. Intake and solving never overlap.
class cCalibrationEngine2 {
 public:
  static constexpr int kPoseParameters = 7;
  static constexpr int kLogLines = 1000;

  explicit cCalibrationEngine2(cCalibrationSettings2* settings);
  ~cCalibrationEngine2();  // stops and waits for the solver thread
  cCalibrationEngine2(const cCalibrationEngine2&) = delete;
  cCalibrationEngine2& operator=(const cCalibrationEngine2&) = delete;
  // Unique in the process: tells a replacement engine from the one it replaced, even at
  // the same address (a pane that let the tick run keeps the number, not the pointer).
  uint64_t Serial() const { return mSerial; }

  // --- intake (user-interface thread, context lock held) ---
  void AddFrameGroup(double time, int group, int count, Visorium::Frame** frames);
  void AddCamera(Visorium::Frame* frame);
  void SetInitialIntrinsics();

  // --- solver thread ---
  void StartSolver(int priority = -1);  // -1 leaves the thread's priority as it is
  // The solver's copy of the settings, taken under their write lock; the solver thread
  // takes it at its start and before each pass, so a pass sees one consistent record.
  void TakeSettings();
  void StopSolver();                    // request and wait
  bool SolverRunning() const { return mSolverThread.IsRunning(); }
  static uint32_t SolverThreadProc(Visorium::cThread* thread);
  void Solve();
  bool SelectWorkingSamples(int target);
  void CheckConvergence();
  static int WorkingTarget(int quality, int cameras);

  // --- initial position ---
  void InitialPosition();
  void FindRootCamera();
  void BuildOverlapHierarchy();
  void PreFitLenses();
  void SelectRootSubsets(int target);
  void SolveHierarchyPoses();
  void EstimateChildPose(int parent, int child);

  // --- evaluation ---
  void EvaluateError(int publish);
  void Retriangulate();
  void SummarizeErrors(double sum, double squares, int count);
  void PublishResults(int skipArrays);

  // --- global optimisation ---
  void BuildParameterList();
  void CoordinateDescentSweep(int unused = 0);
  void RefineWithLM();
  double MarkerResidual(Spanrig::cWandMarker3D& marker);
  // What a refinement pass minimises, for the cameras as they stand, over the marker
  // list of the last EvaluateError (0): the sum of the squared marker residuals, and
  // the sums the reprojection parts and the wand-length parts would give alone (the
  // rest is their cross term). Only while no solver runs.
  struct RefinementCostTerms {
    double total = 0.0;
    double reprojection = 0.0;
    double wand = 0.0;
  };
  RefinementCostTerms RefinementCost();

  // --- report, apply, ground plane ---
  // The result report's figures: the triangulation residuals, and every camera's
  // reprojection error and the wand error over all kept samples (not only the working
  // samples the solver fitted), published into the result.
  void EvaluateForReport();
  void ApplySolution(float residual);

  // --- texts ---
  static const char* StateName(int state);
  const char* StateName() const { return StateName(mState.load()); }
  static const char* ErrorText(int code);
  const char* ErrorText() const { return ErrorText(mErrorCode.load()); }
  static const char* QualityName(double error);
  // The camera colour ramp: red, yellow, green, cyan, blue, magenta over 0 .. 0.5.
  static uint32_t RampColour(double x);

  // --- readers ---
  int State() const { return mState.load(); }
  void SetState(int state) { mState.store(state); }
  int ErrorCode() const { return mErrorCode.load(); }
  int CameraCount() const { return static_cast<int>(mCameras.size()); }
  Spanrig::cWandCamera* Camera(int i) { return mCameras[i].get(); }
  int RootCamera() const { return mRoot; }
  int Overlap(int i, int j) const { return mOverlap[i * Spanrig::kMaxCameras + j]; }
  const std::vector<int>& ParameterList() const { return mParameters; }
  const std::deque<Spanrig::cWandMarker3D>& Markers() const { return mMarkers; }
  bool HierarchySolved() const { return mHierarchySolved; }
  double MeanError() const { return mMeanError; }
  double CameraDeviation() const { return mCameraDeviation; }
  double WandMean() const { return mWandMean; }              // mm
  double WandMeanSquare() const { return mWandMeanSquare; }  // mm^2
  double WandDeviation() const { return mWandDeviation; }    // mm
  int OfferedCount() const { return mIntake.offered; }
  int AcceptedCount() const { return mAccepted; }
  int LMPasses() const { return mLMPasses.load(); }
  int Sweeps() const { return mSweeps.load(); }
  int FocalTrialWinner() const { return mFocalWinner; }
  int RememberedQuality() const { return mQuality.load(); }

  // Elapsed solving time: the accumulated runs plus the running one.
  double SolveTime();
  bool Solving();
  Visorium::cLock& ResultLock() { return mResultLock; }
  Spanrig::cCalibrationResult& Result() { return mResult; }  // under ResultLock
  Spanrig::cCalibrationResult ResultCopy();

  // Warnings for the pane.
  int CameraModeWarning() const { return mCameraModeWarning; }
  bool CameraModeWarningPending() const { return mCameraModeWarningPending; }
  void SetCameraModeWarningShown(bool shown) { mCameraModeWarningShown = shown; }
  bool CameraModeWarningShownFlag() const { return mCameraModeWarningShown; }
  bool ExtraMarkers() const { return mIntake.extraMarkers; }
  void ClearExtraMarkers() { mIntake.extraMarkers = false; }
  bool SingleMarkerCameras() const { return mSingleMarker; }
  void SetGroundPlaneSet(bool set) { mGroundPlaneSet.store(set); }
  bool GroundPlaneSet() const { return mGroundPlaneSet.load(); }
  // Continuous apply's stopwatch (the module's tick and the 3D drawing restart it).
  Visorium::cTimer& ApplyTimer() { return mApplyTimer; }

  // Solver progress lines (Levenberg-Marquardt and the phases), newest last.
  std::vector<std::string> LogLines();

  // Threads of the residual loop, the solver's own included (1 = no split).
  void SetThreadCount(int threads) { mPool.SetThreadCount(threads); }
  int ThreadCount() const { return mPool.ThreadCount(); }
  // Residual loops below this work (nanoseconds of one thread) run on the solver thread.
  void SetMinimumSplitWork(int64_t work) { mPool.SetMinimumSplitWork(work); }
  // Refinement residuals recompute only the camera pairs whose cameras changed since
  // the last evaluation (on by default; the results are the same either way).
  void SetResidualCache(bool on) { mUseResidualCache = on; }
  // Convergence stall window (15 s) and the intake's coverage-grade interval (1 s);
  // tests shorten them.
  void SetStallSeconds(double seconds) { mStallSeconds = seconds; }
  void SetGradeInterval(double seconds) { mGradeInterval = seconds; }

 private:
  friend class cLMPass;
  struct Snapshot {
    std::vector<Spanrig::cPoseBlock> poses;
    std::vector<Spanrig::cLensModel> lenses;
  };
  void Fail(int code);
  void Log(const std::string& line);
  bool StopRequested() const { return mSolverThread.StopRequested(); }
  void TakeSnapshot();
  void RestoreSnapshot();
  void StartConvergence();
  void QualityChange();
  void RejectOutliers();
  void MoveOriginToMarkers();
  void RefreshCoverage();
  void ClearMarkers();
  void AppendToWorking(Spanrig::cWandCamera& camera, const Spanrig::cWandSample& sample);
  int Positions(bool working) const;
  // Closest points of the two rays of a pair through the corrected measured marker.
  bool PairPoints(const Spanrig::cRayPair& pair, Vec3d& first, Vec3d& second) const;
  // Re-triangulates one listed marker; false when no pair gave finite points.
  bool TriangulateMarker(Spanrig::cWandMarker3D& marker);
  // Descent parameter vector of one camera.
  void GetVector(const Spanrig::cWandCamera& camera, double v[14]) const;
  void SetVector(Spanrig::cWandCamera& camera, const double v[14]) const;
  void LineSearch(Spanrig::cWandCamera& camera, double v[14], int index, const double start[3]);
  void ResetPoses();
  double MarkerMeanDistance(bool working);

  // Warnings.
  int32_t mCameraModeWarning = 0;
  bool mCameraModeWarningPending = false;
  bool mCameraModeWarningShown = false;
  bool mSingleMarker = false;

  Visorium::cThread mSolverThread;
  Visorium::cLock mResultLock;
  Spanrig::cCalibrationResult mResult;
  std::vector<std::unique_ptr<Spanrig::cWandCamera>> mCameras;

  Visorium::cLock mTimingLock;  // guards the three below
  double mSolvingTime = 0.0;
  bool mSolving = false;
  Visorium::cTimer mSolveTimer;

  std::atomic<int32_t> mState{Spanrig::kStateWanding};
  std::vector<int> mParameters;
  int32_t mRoot = 0;
  std::vector<uint16_t> mOverlap;  // 256 x 256

  double mMeanError = 0.0;
  double mCameraDeviation = 0.0;
  double mWandMean = 0.0;
  double mWandMeanSquare = 0.0;
  double mWandDeviation = 0.0;

  double mBest = 0.0;
  double mSmoothed = 0.0;
  double mReference = 0.0;
  Visorium::cTimer mConvergenceTimer;
  double mStallSeconds = 15.0;
  Snapshot mSnapshot;

  bool mHierarchySolved = false;
  std::deque<Spanrig::cWandMarker3D> mMarkers;
  Visorium::cTimer mIntakeTimer;
  double mGradeInterval = 1.0;
  Visorium::cTimer mApplyTimer;
  Visorium::cTimer mDisplayTimer;
  cCalibrationSettings2* mSettings;
  cCalibrationSettings2 mSolve;  // what the solver thread reads (see TakeSettings)
  std::vector<Spanrig::cPoseHypothesis> mHypotheses;
  int32_t mHypothesisCount = 0;
  std::atomic<int32_t> mErrorCode{Spanrig::kNoError};
  std::atomic<bool> mGroundPlaneSet{false};
  int32_t mLastLensType = 0;
  std::atomic<int32_t> mQuality{0};

  // Levenberg-Marquardt pass.
  std::vector<Spanrig::cWandMarker3D*> mResidualMarkers;
  std::vector<double> mResiduals;
  int32_t mFirstCamera = 0;
  int32_t mPassCameras = 0;
  int32_t mResidualCount = 0;
  int32_t mParameterCount = 0;
  // Per residual marker, what the last evaluation computed from each camera pair and
  // each camera, so an evaluation redoes only what a changed camera touches.
  struct MarkerCache {
    std::vector<Vec3d> points;  // two closest points per ray pair
    std::vector<uint8_t> ok;
    std::vector<int> cameras;   // the marker's cameras, first-seen order
    std::vector<const Spanrig::cWandSample*> samples;
    std::vector<double> corrected;  // u, v per camera
    double residual = 0.0;
  };
  double CachedMarkerResidual(int index, const std::vector<uint8_t>& changed);
  std::vector<MarkerCache> mMarkerCache;
  bool mUseResidualCache = true;
  std::atomic<int32_t> mLMPasses{0};
  std::atomic<int32_t> mSweeps{0};
  cWorkPool mPool;

  WandIntakeCounts mIntake;
  int32_t mAccepted = 0;
  // Kept per engine rather than process-wide, so a solve depends only on its samples.
  int32_t mCoverageCalls = 0;
  int32_t mCoverageCamera = 0;
  int32_t mSweepCounter = 0;
  int32_t mFocalWinner = 0;
  bool mFirstLoopPass = true;
  cCalibrationRandom mRandom;

  Visorium::cLock mLogLock;
  std::deque<std::string> mLog;
  static inline std::atomic<uint64_t> sNextSerial{1};
  const uint64_t mSerial = sNextSerial++;
};
