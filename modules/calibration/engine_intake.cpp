// Wand sample intake: frame groups of the camera group being calibrated become one wand
// sample per camera while the engine is "Wanding".

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/wand_frame_intake.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns synchronized frame groups into rows of wand samples while the engine is wanding.
// AddFrameGroup filters the groups, creates camera records from the first accepted one, checks the
// identifiers and runs the wand detection. It then appends either one sample to each record or
// none, which keeps the lists aligned by frame group for the later triangulation. Afterwards
// WandingSpread and UpdateGrade refresh the user's progress figures. Both take the engine lock
// themselves, so AddFrameGroup holds it only in short sections around its own writes.
cCalibrationCamera* FindRecord(std::vector<std::unique_ptr<cCalibrationCamera>>& cameras, int cameraId) {
  for (auto& record : cameras) {
    if (record->cameraId == cameraId) return record.get();
  }
  return nullptr;
}

// Ramp of the cameras' display colours, red through yellow, green, cyan and blue, then
// red to magenta for the last step.
void RampColour(float f, float rgb[3]) {
  auto set = [rgb](float r, float g, float b) {
    rgb[0] = r / 255.0f;
    rgb[1] = g / 255.0f;
    rgb[2] = b / 255.0f;
  };
  // The negated test also sends NaN to red.
  if (!(f > 0.0f)) return set(255, 0, 0);
  if (f < 0.1f) {
    const float t = f / 0.1f;
    return set(255, 255 * t, 0);
  }
  if (f < 0.2f) {
    const float t = (f - 0.1f) / 0.1f;
    return set(255 - 255 * t, 255, 0);
  }
  if (f < 0.3f) {
    const float t = (f - 0.2f) / 0.1f;
    return set(0, 255, 255 * t);
  }
  if (f < 0.4f) {
    const float t = (f - 0.3f) / 0.1f;
    return set(0, 255 - 255 * t, 255);
  }
  const float t = std::min((f - 0.4f) / 0.1f, 1.0f);
  set(255, 0, 255 * t);
}

}  // namespace

void cCalibrationEngine::AddFrameGroup(double time, int group, int n, Visorium::Frame** frames) {
  if (mState != kCalibrationWanding || group != mOptions->cameraGroup) return;
  // Frame groups always carry frames; an empty or broken one is not a frame group.
  if (!WholeFrameGroup(n, frames, kMaxCalibrationCameras)) return;
  cModuleInterface* host = cModuleInterface::Instance();

  for (int i = 0; i < n; ++i) {
    // A camera in another video mode stops the intake and raises the warning with the mode it
    // needs. Groups pass once the warning has been shown or while a sync device is active.
    if (frames[i]->Camera()->VideoType() != Visorium::kVideoTypePrecision && !mVideoModeWarningShown &&
        !host->SyncDeviceActive()) {
      mRequiredVideoMode = Visorium::kVideoTypePrecision;
      mVideoModeWarning = true;
      return;
    }
  }

  auto find = [this](Visorium::Frame* frame) { return FindRecord(mCameras, frame->Camera()->CameraID()); };
  if (!OfferFrameGroup(mIntake, mCameras, time, group, n, frames, mOptions->samplingSpeed, find)) return;

  if (!SameFrameIds(n, frames)) return Fail(kCalibrationErrorFrameIds);
  const int firstId = frames[0]->FrameID();

  int added = 0;
  for (int i = 0; i < n; ++i) {
    if (FindRecord(mCameras, frames[i]->Camera()->CameraID())) continue;
    const size_t before = mCameras.size();
    AddCamera(frames[i]);
    // AddCamera adds nothing at the camera limit, and the unchanged size reveals this, so the
    // frame is not counted as a new camera.
    if (mCameras.size() == before) continue;
    ++added;
    for (size_t a = 0; a < mCameras.size(); ++a) {
      for (size_t b = a + 1; b < mCameras.size(); ++b) {
        if (mCameras[a]->hardwareId == mCameras[b]->hardwareId) return Fail(kCalibrationErrorDuplicateId);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    if (frames[i]->Camera()->IsMultiImager()) return Fail(kCalibrationErrorMultiImager);
  }
  // Cameras may join only together. If eight are known and a ninth appears, one of nine is new and
  // the calibration fails, because the newcomer's list would not line up with the others.
  if (added > 0 && added < n) return Fail(kCalibrationErrorFrameIds);
  for (int i = 0; i < n; ++i) {
    cCalibrationCamera* record = FindRecord(mCameras, frames[i]->Camera()->CameraID());
    // The record was found by camera ID, so a differing hardware ID means that the camera behind
    // that ID has changed since its record was made.
    if (record && record->hardwareId != frames[i]->Camera()->HardwareID()) {
      return Fail(kCalibrationErrorIdChanged);
    }
  }
  // One pass of neighbour swaps per accepted group, so the order may take several groups to
  // settle: 3, 2, 1 becomes 2, 1, 3 and then 1, 2, 3. Samples move with their record.
  for (size_t i = 0; i + 1 < mCameras.size(); ++i) {
    if (mCameras[i]->hardwareId > mCameras[i + 1]->hardwareId) std::swap(mCameras[i], mCameras[i + 1]);
  }
  if (mCameras.empty()) return;

  // One new sample per camera record, in record order; a record whose camera sent no
  // frame this time gets a not-found sample so that every list stays aligned by frame
  // group.
  const int cameraCount = CameraCount();
  std::vector<cWandSample> fresh(cameraCount);
  std::vector<bool> hasFrame(cameraCount, false);
  int found = 0, singles = 0;
  for (int i = 0; i < n; ++i) {
    const int cameraId = frames[i]->Camera()->CameraID();
    for (int r = 0; r < cameraCount; ++r) {
      // The hasFrame test lets just the first frame of a camera count if a group holds two.
      if (mCameras[r]->cameraId != cameraId || hasFrame[r]) continue;
      fresh[r] = mCameras[r]->DetectWand(frames[i], mIntake.offered, time);
      hasFrame[r] = true;
      if (fresh[r].found) ++found;
      if (mCameras[r]->usableObjects == 1) ++singles;
      break;
    }
  }
  // Integer division rounds down, so with five cameras two that see exactly one usable object are
  // enough.
  mExpectingWand = cameraCount / 2 <= singles;

  const float share = static_cast<float>(found) / static_cast<float>(cameraCount);
  // The option is a percentage. At 50, a wand found by 3 of 8 cameras gives 0.375 and the whole
  // row is dropped, so no list grows.
  if (static_cast<float>(mOptions->minimumCoverage) / 100.0f <= share) {
    for (int r = 0; r < cameraCount; ++r) {
      cWandSample& sample = fresh[r];
      if (!hasFrame[r]) {
        sample = cWandSample();
        sample.frameNumber = mIntake.offered;
        sample.time = time;
        sample.frameId = firstId;
      }
      sample.foundCount = found;
      sample.coverage = share;
      std::deque<cWandSample>& list = mCameras[r]->samples;
      list.push_back(sample);
      // Each list receives one sample and loses at most one per row, so the lists shed the same
      // frame group and stay aligned.
      if (static_cast<int>(list.size()) > std::max(1, mOptions->maximumSamplesPerCamera)) list.pop_front();
    }
    // Only kept groups move the last time and the kept count; a group rejected for low coverage
    // leaves both unchanged.
    mIntake.lastTime = time;
    mIntake.hasLast = true;
    ++mKeptCount;
  }

  {
    Visorium::cLockGuard guard(mEngineLock);
    mResult.cameraCount = cameraCount;
  }
  WandingSpread();
  UpdateGrade();
  Visorium::cLockGuard guard(mEngineLock);
  mResult.wandingColours[0] = 0xDCDCDC;
  mResult.wandingColours[1] = 0xAAAAAA;
  mResult.statusColours[0] = mResult.statusColours[1] = 0xDCDCDC;
  // Clears the error figures so that values from an earlier solve are not shown while new samples
  // are collected.
  mResult.meanError = mResult.cameraSpread = mResult.wandMean = mResult.wandSpread = 0.0;
}

// Updates one camera per run in turn to limit the work per frame group. The caller has already
// returned if there are no cameras, so the divisions by cameraCount hold.
void cCalibrationEngine::WandingSpread() {
  const int cameraCount = CameraCount();
  ++mCoverageCounter;
  // With 8 cameras the limit is 250 kept groups. Below it each call updates a camera, from then on
  // every fourth call does, as the walks over the samples get longer.
  if (mKeptCount >= 2000 / cameraCount && mCoverageCounter % 4 != 0) return;
  mCoverageCamera = (mCoverageCamera + 1) % cameraCount;
  cCalibrationCamera& record = *mCameras[mCoverageCamera];
  record.EstimateWands();
  double sumX = 0.0, sumY = 0.0;
  int count = 0;
  for (const cWandSample& sample : record.samples) {
    if (!sample.found) continue;
    sumX += sample.a[0];
    sumY += sample.a[1];
    ++count;
  }
  double sdX = 0.0, sdY = 0.0;
  // The division by count - 1 needs two samples; with fewer, both deviations stay zero.
  if (count >= 2) {
    const double meanX = sumX / count, meanY = sumY / count;
    double devX = 0.0, devY = 0.0;
    for (const cWandSample& sample : record.samples) {
      if (!sample.found) continue;
      devX += (sample.a[0] - meanX) * (sample.a[0] - meanX);
      devY += (sample.a[1] - meanY) * (sample.a[1] - meanY);
    }
    sdX = std::sqrt(devX / (count - 1));
    sdY = std::sqrt(devY / (count - 1));
  }
  double score = 0.0;
  const double width = record.intrinsics.imageWidth, height = record.intrinsics.imageHeight;
  if (count > 0 && width > 0.0 && height > 0.0) {
    score = sdX / width + sdY / height + 12.0 * std::sqrt(sdY) / height;
  }
  Visorium::cLockGuard guard(mEngineLock);
  cCalibrationResult::CameraEntry& entry = mResult.cameras[mCoverageCamera];
  entry.cameraId = record.cameraId;
  entry.hardwareId = record.hardwareId;
  entry.foundSamples = count;
  entry.spread = static_cast<float>(std::min(score, 1.0));
  entry.meanError = entry.errorSd = 0.0f;
  entry.colour = 0xDCDCDC;
}

void cCalibrationEngine::UpdateGrade() {
  // Counting walks all samples of all cameras, so it runs only when the interval has passed.
  if (!(mGradeTimer.Elapsed() > mGradeInterval)) return;
  int poorest = 1000;
  for (const auto& record : mCameras) {
    int count = 0;
    for (const cWandSample& sample : record->samples) count += sample.found;
    poorest = std::min(poorest, count);
  }
  Visorium::cLockGuard guard(mEngineLock);
  int& grade = mResult.wandingGrade;
  // The camera with the fewest found samples decides. 250 gives grade 1 even if the others have
  // thousands, and 500 or more leaves the last grade standing.
  if (poorest == 0) grade = -2;
  else if (poorest < 100) grade = -1;
  else if (poorest < 200) grade = 0;
  else if (poorest < 300) grade = 1;
  else if (poorest < 400) grade = 2;
  else if (poorest < 500) grade = 3;
  mGradeTimer.Start();
}

void cCalibrationEngine::AddCamera(Visorium::Frame* frame) {
  if (CameraCount() < kMaxCalibrationCameras) {
    mCameras.push_back(std::make_unique<cCalibrationCamera>(mOptions, frame));
  }
  const int n = CameraCount();
  {
    Visorium::cLockGuard guard(mEngineLock);
    // Resets the entries of earlier cameras as well, because entries follow record positions and
    // those can shift when records are reordered.
    for (int i = 0; i < n; ++i) {
      cCalibrationResult::CameraEntry& entry = mResult.cameras[i];
      entry.foundSamples = 0;
      entry.cameraId = entry.hardwareId = 0;
      entry.spread = 0.0f;
      entry.meanError = entry.errorSd = 0.0f;
      entry.hasSolution = 0;
    }
  }
  for (int i = 0; i < n; ++i) {
    // Spreads the cameras over 0 to 0.5, the range of the ramp. Five cameras get 0, 0.125, 0.25,
    // 0.375 and 0.5, so existing colours change with each new camera.
    const float f = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) * 0.5f : 0.0f;
    RampColour(f, mCameras[i]->colour);
  }
  // Rewrites the starting lens values of all records, not just the new one.
  if (mOptions->calibrationType != 1 && mOptions->calibrationType != 2) InitialIntrinsics(-1);
}
