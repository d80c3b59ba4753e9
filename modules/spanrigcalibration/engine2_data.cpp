// Construction and destruction, texts, colours, the log and the timing readers.

#include "modules/spanrigcalibration/first_tool_shared.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <algorithm>
#include <cmath>

// The overlap table is a flat square with kMaxCameras columns per row, whatever the real camera
// count. The display list gets its full size here, so EvaluateError can copy entries into it
// without growing it.
cCalibrationEngine2::cCalibrationEngine2(cCalibrationSettings2* settings)
    : mOverlap(Spanrig::kMaxCameras * Spanrig::kMaxCameras, 0),
      mSettings(settings),
      mSolve(*settings),
      mHypotheses(Spanrig::kMaxHypotheses) {
  mResult.display.resize(Spanrig::kMaxDisplayEntries);
  mCameras.reserve(Spanrig::kMaxCameras);
  mIntakeTimer.Start();
  mApplyTimer.Start();
}

// The solver thread must end before the members it works on are destroyed.
cCalibrationEngine2::~cCalibrationEngine2() { StopSolver(); }

void cCalibrationEngine2::TakeSettings() {
  // The pane writes the whole record under this same lock, so the copy cannot mix old and new
  // fields.
  Visorium::cLockGuard guard(mSettings->writeLock.Lock());
  mSolve = *mSettings;
}

void cCalibrationEngine2::StopSolver() {
  if (mSolverThread.IsRunning()) mSolverThread.Stop();
}

// Failure is reported through mState, not a return value; callers such as InitialPosition test for
// kStateError after each step that may fail.
void cCalibrationEngine2::Fail(int code) {
  mErrorCode = code;
  mState = Spanrig::kStateError;
  Log(std::string("error: ") + ErrorText(code));
}

void cCalibrationEngine2::Log(const std::string& line) {
  Visorium::cLockGuard guard(mLogLock);
  mLog.push_back(line);
  while (mLog.size() > static_cast<size_t>(kLogLines)) mLog.pop_front();
}

std::vector<std::string> cCalibrationEngine2::LogLines() {
  Visorium::cLockGuard guard(mLogLock);
  return std::vector<std::string>(mLog.begin(), mLog.end());
}

double cCalibrationEngine2::SolveTime() {
  Visorium::cLockGuard guard(mTimingLock);
  // Finished solving time plus the stretch still running; both are read under one lock so that a
  // stretch is not counted twice or missed.
  return mSolvingTime + (mSolving ? mSolveTimer.Elapsed() : 0.0);
}

bool cCalibrationEngine2::Solving() {
  Visorium::cLockGuard guard(mTimingLock);
  return mSolving;
}

Spanrig::cCalibrationResult cCalibrationEngine2::ResultCopy() {
  // The returned copy is complete before the guard releases the lock.
  Visorium::cLockGuard guard(mResultLock);
  return mResult;
}

const char* cCalibrationEngine2::StateName(int state) { return Spanrig::EngineStateName(state); }

const char* cCalibrationEngine2::ErrorText(int code) {
  switch (code) {
    case 1: return "Hardware camera synchronization required.  Ensure all cameras are synchronized and active.";
    case 2: return "All cameras must have a unique identifier.  Ensure all cameras are synchronized and have a unique identifier.";
    case 3: return "Insufficient data for calculation.  Ensure all cameras receive sufficient wanding data.";
    case 4: return "Insufficient data for calculation.";
    case 5: return "Camera identifier changed during wanding process.  Ensure all cameras are properly synchronized.";
    case 6: return "Frame data time stamps must be increasing in time.";
    case 7: return "Unable to find camera overlap hierarchy.";
    case 8: return "No cameras to calibrate.";
    default: return "No error";
  }
}

// Bounds are exclusive: an error of exactly 0.2 is "Great", not "Excellent".
const char* cCalibrationEngine2::QualityName(double error) {
  if (error < 0.15) return "Exceptional";
  if (error < 0.2) return "Excellent";
  if (error < 0.3) return "Great";
  if (error < 0.4) return "Good";
  if (error < 0.5) return "Fair";
  return "Poor";
}

uint32_t cCalibrationEngine2::RampColour(double x) {
  static const uint32_t kStops[] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF};
  static const double kStarts[] = {0.0, 0.1, 0.2, 0.3, 0.4};
  // Written as a negation so that NaN also gets the first colour.
  if (!(x > 0.0)) return kStops[0];
  // Searches down from the last stretch. For x = 0.25 it stops at 2 and blends 0x00FF00 towards
  // 0xFFFF00 about halfway; from 0.5 on, the blend stays at the last stop.
  int stretch = 4;
  while (stretch > 0 && x < kStarts[stretch]) --stretch;
  return Spanrig::BlendColour(x, kStarts[stretch], kStarts[stretch] + 0.1, kStops[stretch],
                                         kStops[stretch + 1]);
}

namespace Spanrig {

namespace {
bool (*gPlaybackQuery)() = nullptr;
}

void SetPlaybackQuery(bool (*query)()) { gPlaybackQuery = query; }
// With no query installed, playback counts as inactive.
bool PlaybackActive() { return gPlaybackQuery && gPlaybackQuery(); }

}  // namespace Spanrig
