// Construction, the result record, colours, texts and the lens tables of the engine.

#include "camera/core/camera.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"

#include <cmath>

// Sets up and tears down the engine, guards its shared result and status, and holds its fixed
// tables of texts, colours and starting lens values. The engine keeps two views of the options:
// mSolve, a snapshot taken at construction and renewed by TakeOptions, and the live mOptions,
// which InitialIntrinsics reads directly. Readers get mResult through the engine lock, while the
// busy flag and solve time sit behind a separate status lock. The lens tables write into the
// camera records, so records must exist before they have an effect.
void cCalibrationEngine::TakeOptions() { mSolve = mOptions->SolverCopy(); }

// The overlap table has 256 * 256 = 65536 cells, enough for one per ordered pair of cameras, and
// the other tables are also sized for the limits. Nothing here needs to grow when cameras join
// later.
cCalibrationEngine::cCalibrationEngine(cCalibrationOptions* options)
    : mOverlap(kMaxCalibrationCameras * kMaxCalibrationCameras, 0),
      mOverlapSum(kMaxCalibrationCameras, 0),
      mNeighbours(kMaxCalibrationCameras, 0),
      mOptions(options),
      mSolve(options->SolverCopy()),
      mHypotheses(kMaxPoseHypotheses) {
  InitData(mResult);
  InitData(mApplied);
  mResult.statusColours[0] = mResult.statusColours[1] = 0xDCDCDC;
  mResult.wandingColours[0] = 0xDCDCDC;
  mResult.wandingColours[1] = 0xAAAAAA;
  mResult.wandingGrade = -2;
  mState = kCalibrationWanding;
}

cCalibrationEngine::~cCalibrationEngine() {
  // The thread must have stopped before the points go, because the solver works on mPoints and on
  // the sample links that ClearPoints resets.
  if (mSolverThread.IsRunning()) mSolverThread.Stop();
  ClearPoints();
}

// Resets the per-camera solution and lists but keeps identity, colour and error figures, so
// callers that need those cleared must do it themselves, as the constructor does for the colours.
void cCalibrationEngine::InitData(cCalibrationResult& result) const {
  for (cCalibrationResult::CameraEntry& entry : result.cameras) {
    entry.foundSamples = 0;
    entry.hypotheses.clear();
    entry.drawing.clear();
    entry.pose.SetIdentity();
    entry.hasSolution = 0;
  }
  result.cameraCount = 0;
  result.display.clear();
}

void cCalibrationEngine::ResetCameraPoses() {
  for (auto& camera : mCameras) camera->pose.SetIdentity();
}

// Returns a full copy made while the lock is held, so the caller can read it at leisure without
// seeing a half-written result.
cCalibrationResult cCalibrationEngine::ResultCopy() {
  Visorium::cLockGuard guard(mEngineLock);
  return mResult;
}

double cCalibrationEngine::SolveTime() {
  Visorium::cLockGuard guard(mStatusLock);
  return mSolveTime;
}

double cCalibrationEngine::ElapsedSolveTime() {
  Visorium::cLockGuard guard(mStatusLock);
  // While busy, the running timer is added to the time already banked. Both are read under one
  // lock so that a finished run is not counted twice.
  return mBusy ? mSolveTime + mSolveTimer.Elapsed() : mSolveTime;
}

bool cCalibrationEngine::SolverBusy() {
  Visorium::cLockGuard guard(mStatusLock);
  return mBusy;
}

int cCalibrationEngine::WandingGrade() {
  Visorium::cLockGuard guard(mEngineLock);
  return mResult.wandingGrade;
}

// Returns nothing, so callers can leave with "return Fail(code)". Leaving the wanding state also
// stops the intake, since AddFrameGroup ignores groups in any other state.
void cCalibrationEngine::Fail(int code) {
  mState = kCalibrationError;
  mPassCounter = 0;
  mErrorCode = code;
}

uint32_t cCalibrationEngine::BlendColour(double value, double low, double high, uint32_t a, uint32_t b) {
  const double t = (value - low) / (high - low);
  // Equal bounds make t infinite or NaN, which this line catches before t is used; the negated
  // comparison also sends a NaN value to colour a.
  if (high == low || !(t > 0.0)) return a;
  if (t >= 1.0) return b;
  uint32_t out = 0;
  // Blends each byte on its own and truncates. Halfway from 0xAAFFAA to 0xAAFFFF the low byte runs
  // 170 to 255, giving 212, so the result is 0xAAFFD4.
  for (int shift = 0; shift < 32; shift += 8) {
    const double from = (a >> shift) & 0xFF;
    const double to = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(static_cast<int>(from + (to - from) * t) & 0xFF) << shift;
  }
  return out;
}

const char* cCalibrationEngine::QualityName(int level) {
  static const char* const kNames[] = {"Low", "Medium", "High", "Very High"};
  return level >= 0 && level <= 3 ? kNames[level] : "";
}

const char* cCalibrationEngine::StateName(int state) {
  static const char* const kNames[] = {"Ready",
                                       "Wanding",
                                       "Wanding Complete",
                                       "Initial Position",
                                       "Refine Initial Solution",
                                       "Global Optimization: Initial",
                                       "Global Optimization: Phase 2",
                                       "Global Optimization: Final",
                                       "Calibration Complete",
                                       "Calibration Error"};
  return state >= 0 && state <= 9 ? kNames[state] : "";
}

const char* cCalibrationEngine::ErrorText(int code) {
  switch (code) {
    case 1:
      return "Hardware camera synchronization required.  Ensure all cameras are synchronized and active.";
    case 2:
      return "All cameras must have a unique identifier.  Ensure all cameras are synchronized and have a "
             "unique identifier.";
    case 3:
      return "Insufficient data for calculation.  Ensure all cameras receive sufficient wanding data.";
    case 4:
      return "Insufficient data for calculation.";
    case 5:
      return "Camera identifier changed during wanding process.  Ensure all cameras are properly "
             "synchronized.";
    case 6:
      return "Frame data time stamps must be increasing in time.";
    case 7:
      return "Unable to find camera overlap hierarchy.";
    case 8:
      return "Spanrig devices are pre-calibrated.  Calibration is performed at the factory and "
             "recalibration is not permitted.";
    case 9:
      return "No cameras to calibrate.";
    default:
      return "No error";
  }
}

namespace {

const char* Grade(double value, const float bounds[5]) {
  static const char* const kGrades[] = {"Exceptional", "Excellent", "Great", "Good", "Fair"};
  // Compared in float because the bounds are floats: a value of exactly 0.3 must not fall under
  // 0.3f, which is slightly larger than the double 0.3. It therefore grades as "Good", not
  // "Great". NaN passes no test and ends as "Poor".
  const float v = static_cast<float>(value);
  for (int i = 0; i < 5; ++i) {
    if (v < bounds[i]) return kGrades[i];
  }
  return "Poor";
}

}  // namespace

const char* cCalibrationEngine::ErrorGrade(double pixels) {
  static const float kBounds[5] = {0.15f, 0.2f, 0.3f, 0.4f, 0.5f};
  return Grade(pixels, kBounds);
}

const char* cCalibrationEngine::WandGrade(double millimetres) {
  static const float kBounds[5] = {0.5f, 1.0f, 1.5f, 2.0f, 5.0f};
  return Grade(millimetres, kBounds);
}

void cCalibrationEngine::InitialIntrinsics(int lens) {
  const int option = mOptions->lensType;
  // Without an explicit lens, a negative option leaves the records untouched, except -2, which
  // goes on with the lens type in use.
  if (lens <= 0 && option < 0 && option != -2) return;
  const int number = lens > 0 ? lens : mLensTypeInUse.load();
  for (auto& record : mCameras) {
    cIntrinsics& in = record->intrinsics;
    auto focal = [&in](double f) { in.fx = in.fy = f; };
    auto radial = [&in](double k1, double k2) {
      in.k1 = k1;
      in.k2 = k2;
    };
    const int revision = record->revision;
    // Revision 21 enters this switch too and is then handled again below, so coefficients that the
    // later branch does not set keep the values given here.
    if (revision >= 12) {
      switch (number) {
        case 1:
          focal(605);
          radial(0.09, 0.05);
          in.k3 = -0.209;
          break;
        case 2:
          focal(960);
          break;
        case 4:
          focal(373);
          radial(0.3, 0.3);
          break;
        default:
          focal(740);
          break;
      }
    }
    if (revision <= 10) focal(option == 1 ? 600 : option == 2 ? 960 : 770);
    if (revision == 11 || revision == 21) {
      if (option == 3) {
        focal(1054);
        radial(0.128, -0.158);
        in.k3 = 0.0;
      } else if (option == 4) {
        focal(405);
      } else if (revision == 11) {
        focal(776);
        radial(0.12066932, -0.15053783);
        in.k3 = 0.0049657;
      } else {
        focal(1206);
        radial(0.148853, -0.247609);
        in.k3 = 0.105524;
      }
    }
  }
}

bool cCalibrationEngine::HasRev21CameraOutsideObjectMode() const {
  for (const auto& record : mCameras) {
    if (record->revision != 21) continue;
    Visorium::Camera* camera = record->LiveCamera();
    // A record without a live camera is skipped and cannot make the answer true.
    if (camera && camera->VideoType() != 2) return true;
  }
  return false;
}

void cCalibrationEngine::SetRev21CameraVideoType(int type) {
  for (auto& record : mCameras) {
    if (record->revision != 21) continue;
    if (Visorium::Camera* camera = record->LiveCamera()) camera->SetVideoType(type);
  }
  // Sent once after the loop rather than per camera, and also when no camera matched.
  cModuleInterface::Instance()->NotifyCameraSettingsChanged();
}
