/*
 * Runs a ball search as a chain of timed steps on top of the ball tracker. Start remembers and
 * switches the cameras and begins a run; Poll waits for the run to complete or time out;
 * EndAttempt then finishes or starts another run. All endings except destruction go through
 * Finish, which restores the cameras before it queues the result. The attempt counter steers both
 * the retries and the search mode that is reported, so the order in which it is read and raised
 * matters.
 */
#include "modules/club/ui/ball_search.h"

#include "camera/core/camera.h"
#include "core/modules/module_interface.h"
#include "modules/ball/tracker/ball_tracker_module.h"

#include <algorithm>
#include <cmath>

namespace {

// A setting read from the project as a whole number the cameras accept.
int WholeSetting(double value) {
  // NaN and infinity become 0. The clamp must come before the cast, because converting a double
  // outside the int range is undefined; fractions are cut off, so 59.9 gives 59.
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -1.0e9, 1.0e9));
}

}  // namespace

// Looked up anew at each step instead of being kept, so a module that disappears during a search
// is noticed as null. The cast also gives null if the ID belongs to another type.
cModuleBallTracker* cBallSearch::BallTracker() {
  return dynamic_cast<cModuleBallTracker*>(cModuleInterface::Instance()->ModuleByID(cModuleBallTracker::kModuleID));
}

cBallSearch::cBallSearch(QObject* parent) : QObject(parent) {
  qRegisterMetaType<BallSearchResult>();
  mPoll.setInterval(kPollMilliseconds);
  connect(&mPoll, &QTimer::timeout, this, [this] { Poll(); });
}

cBallSearch::~cBallSearch() {
  // Destruction restores the cameras without emitting Finished. After a completed search mRunning
  // is false, and settings changed since then are left alone.
  if (mRunning) RestoreCameras();
}

bool cBallSearch::Start(const ClubTrackerSettings& settings) {
  cModuleBallTracker* tracker = BallTracker();
  if (mRunning || !tracker) return false;
  mSettings = settings;
  tracker->mAnnotateImages = false;
  if (settings.searchMode != tracker->mMode) {
    // A restart is needed just when the tracker changes into mode 1; if it is already in that
    // mode, its current selection is kept.
    if (settings.searchMode == 1) tracker->RestartCameraSelection(true);
    tracker->mMode = settings.searchMode;
  }
  tracker->SetSearchPoint(static_cast<float>(settings.searchOrigin[0]), static_cast<float>(settings.searchOrigin[1]),
                          static_cast<float>(settings.searchOrigin[2]));
  const float radius = static_cast<float>(settings.searchRadius);
  // Compared after narrowing to float, the tracker's own precision, so an unchanged radius does
  // not mark the finders' windows stale.
  if (tracker->mSearchRadius != radius) {
    tracker->mSearchRadius = radius;
    for (const auto& finder : tracker->mFinders) finder->mSearchWindowStale = true;
  }

  cModuleInterface* facade = cModuleInterface::Instance();
  mCameras.clear();
  const int count = std::min(facade->CameraCount(), kMaxCameras);
  for (int i = 0; i < count; ++i) {
    Visorium::Camera* camera = facade->CameraByIndex(i);
    if (!camera) continue;
    BallSearchCameraState state;
    // The state has to be read before the setters below run, or the search's own values would be
    // restored later.
    state.serial = camera->Serial();
    state.videoType = camera->VideoType();
    state.exposure = camera->Exposure();
    state.frameRate = camera->FrameRate();
    state.highPower = camera->HighPowerMode();
    state.agc = camera->AGC();
    state.intensity = camera->Intensity();
    state.irFilter = camera->IRFilter();
    mCameras.push_back(state);
    camera->SetFrameRate(WholeSetting(settings.frameRate));
    camera->SetIRFilter(true);
    camera->SetIntensity(15);
    camera->SetHighPowerMode(true);
    camera->SetExposure(WholeSetting(settings.cameraExposure));
    camera->SetMJPEGQuality(100);
    camera->SetVideoType(Visorium::kVideoTypeMJPEG);
  }

  // Set before StartAttempt, which can end the search through Finish; setting it afterwards would
  // leave the search marked as running.
  mRunning = true;
  mAttempt = 0;
  mRetried = false;
  mResult = BallSearchResult();
  StartAttempt();
  return true;
}

void cBallSearch::StartAttempt() {
  cModuleBallTracker* tracker = BallTracker();
  if (!tracker) {
    Finish(BallSearchResult::kCancelled);
    return;
  }
  // mAttempt counts finished runs, so 2 means that the third is about to start.
  if (mAttempt == 2) tracker->mMode = 0;
  tracker->StartTracking(WholeSetting(mSettings.iterations));
  // Restarted for each run, so the timeout applies to one run and not to the whole search.
  mRunClock.start();
  mPoll.start();
}

void cBallSearch::Poll() {
  cModuleBallTracker* tracker = BallTracker();
  if (!mRunning) return;
  if (!tracker) {
    Finish(BallSearchResult::kCancelled);
    return;
  }
  // A run that times out is evaluated like a completed one: balls found up to then still count.
  if (!tracker->mRunComplete && mRunClock.elapsed() < mRunTimeoutMs) return;
  mPoll.stop();
  EndAttempt();
}

void cBallSearch::EndAttempt() {
  cModuleBallTracker* tracker = BallTracker();
  std::vector<int> serials;
  std::vector<float> xs, ys;
  for (const BallSearchCameraState& camera : mCameras) {
    float x = 0.0f, y = 0.0f;
    if (tracker->StationaryBallPosition(camera.serial, x, y)) {
      serials.push_back(camera.serial);
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  // Read before the increment. In the third run mAttempt is 2, so late is true and the counter
  // becomes 3, the value Finish looks for.
  const bool late = mAttempt >= 2;
  ++mAttempt;
  if (serials.size() > 2) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (cModuleInterface::Instance()->TriangulatePoint(static_cast<int>(serials.size()), serials.data(), xs.data(),
                                                       ys.data(), &x, &y, &z)) {
      // The offset is divided by 1000 before it is added to the position in metres: an offset of 5
      // moves the result by 0.005.
      mResult.position[0] = static_cast<float>(x + mSettings.ballOffset[0] / 1000.0);
      mResult.position[1] = static_cast<float>(y + mSettings.ballOffset[1] / 1000.0);
      mResult.position[2] = static_cast<float>(z + mSettings.ballOffset[2] / 1000.0);
      Finish(BallSearchResult::kFound);
      return;
    }
    if (late) {
      Finish(BallSearchResult::kTriangulationFailed);
      return;
    }
  } else {
    if (tracker->mMode == 0) {
      // In mode 0 too few cameras end the search even on the first run. Raising the counter to the
      // maximum makes Finish report mode 0.
      mAttempt = kMaxAttempts;
      Finish(BallSearchResult::kTooFewCameras);
      return;
    }
    if (late) {
      Finish(BallSearchResult::kTooFewCameras);
      return;
    }
  }
  // Reached when a run before the third gave too few cameras or could not be triangulated. The
  // selection is restarted first so that the next run chooses its cameras afresh.
  tracker->RestartCameraSelection(true);
  mRetried = true;
  StartAttempt();
}

void cBallSearch::Cancel() {
  if (mRunning) Finish(BallSearchResult::kCancelled);
}

void cBallSearch::Finish(BallSearchResult::Outcome outcome) {
  mPoll.stop();
  mResult.outcome = outcome;
  if (outcome != BallSearchResult::kFound)
    mResult.position[0] = mResult.position[1] = mResult.position[2] = 0.0f;
  int used = mSettings.searchMode;
  // A ball found in the first run reports the requested mode, in the second run 2 and in the third
  // 0.
  if (mAttempt == 2 && mRetried) used = 2;
  if (mAttempt == kMaxAttempts) used = 0;
  mResult.searchModeUsed = used;
  RestoreCameras();
  // Cleared before the signal goes out, so a handler of Finished can call Start again.
  mRunning = false;
  const BallSearchResult result = mResult;
  // The copy keeps this result intact if a new Start resets mResult before delivery. Queuing means
  // that no handler runs inside Start or Cancel, and with this object as context Qt drops the call
  // if the object is destroyed first.
  QMetaObject::invokeMethod(this, [this, result] { emit Finished(result); }, Qt::QueuedConnection);
}

void cBallSearch::RestoreCameras() {
  cModuleInterface* facade = cModuleInterface::Instance();
  for (const BallSearchCameraState& state : mCameras) {
    // Found by serial, since an index may point to a different camera if the set has changed
    // during the search.
    Visorium::Camera* camera = facade->CameraBySerial(state.serial);
    if (!camera) continue;  // gone meanwhile
    camera->SetExposure(state.exposure);
    camera->SetHighPowerMode(state.highPower);
    camera->SetVideoType(state.videoType);
    camera->SetFrameRate(state.frameRate);
    camera->SetAGC(state.agc);
    camera->SetIntensity(state.intensity);
    camera->SetIRFilter(state.irFilter);
  }
}
