// Wand sample intake: while the engine is "Wanding", frame groups of the calibrated
// camera group become one wand sample per camera.

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/wand_frame_intake.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <algorithm>
#include <cmath>

using namespace Spanrig;

namespace {

// Turns frame groups into wand samples and keeps the coverage figures published while wanding.
// AddFrameGroup filters a group, registers its cameras through AddCamera, pairs each frame with
// its record, and appends one sample per camera so that equal list positions mean the same moment.
// FindRecord links frames to records by serial and gives null for an unknown camera.
// RefreshCoverage then measures one camera's spread per call. Figures for readers go into mResult
// under mResultLock, while the records themselves are changed outside that lock.
cWandCamera* FindRecord(std::vector<std::unique_ptr<cWandCamera>>& cameras, int serial) {
  for (auto& record : cameras) {
    if (record->serial == serial) return record.get();
  }
  return nullptr;
}

}  // namespace

void cCalibrationEngine2::AddFrameGroup(double t, int group, int n, Visorium::Frame** frames) {
  if (mState != kStateWanding || group != mSettings->cameraGroup) return;
  // A frame group always carries one frame per camera; a broken one is not taken.
  if (!WholeFrameGroup(n, frames, kMaxCameras)) return;
  // Until mCameraModeWarningShown is set, a single live camera outside precision mode drops the
  // whole group and leaves a warning pending. Playback passes whatever the mode.
  if (!mCameraModeWarningShown) {
    for (int i = 0; i < n; ++i) {
      if (frames[i]->Camera()->VideoType() != Visorium::kVideoTypePrecision && !PlaybackActive()) {
        mCameraModeWarning = kWarningPrecisionMode;
        mCameraModeWarningPending = true;
        return;
      }
    }
  }

  auto find = [this](Visorium::Frame* frame) { return FindRecord(mCameras, frame->Camera()->Serial()); };
  // A refusal returns before a camera is registered or a sample list changes.
  if (!OfferFrameGroup(mIntake, mCameras, t, group, n, frames, mSettings->samplingSpeed, find)) return;

  if (!SameFrameIds(n, frames)) return Fail(kErrorSynchronisation);

  int added = 0;
  for (int i = 0; i < n; ++i) {
    if (FindRecord(mCameras, frames[i]->Camera()->Serial())) continue;
    // AddCamera returns silently when kMaxCameras is reached, so the list size is what tells
    // whether a record was made.
    const size_t before = mCameras.size();
    AddCamera(frames[i]);
    if (mCameras.size() == before) continue;
    ++added;
    for (size_t a = 0; a < mCameras.size(); ++a) {
      for (size_t b = a + 1; b < mCameras.size(); ++b) {
        if (mCameras[a]->hardwareId == mCameras[b]->hardwareId) return Fail(kErrorDuplicateIdentifier);
      }
    }
  }
  // Cameras join all together or not at all: with four frames, 0 or 4 new records pass, while 1 to
  // 3 stop the calibration.
  if (added > 0 && added < n) return Fail(kErrorSynchronisation);

  // Read from this group's frames: a recorded camera that went may already be freed.
  for (int i = 0; i < n; ++i) {
    const cWandCamera* record = FindRecord(mCameras, frames[i]->Camera()->Serial());
    if (record && record->hardwareId != frames[i]->Camera()->HardwareID()) return Fail(kErrorIdentifierChanged);
  }
  // One pass of neighbour swaps per group, so the order by hardware id may need several groups: 3,
  // 2, 1 becomes 2, 1, 3 now and 1, 2, 3 next time. Whole records move, so samples stay with their
  // camera.
  for (size_t i = 0; i + 1 < mCameras.size(); ++i) {
    if (mCameras[i]->hardwareId > mCameras[i + 1]->hardwareId) std::swap(mCameras[i], mCameras[i + 1]);
  }

  // Every record takes a sample of this group, so the lists of all cameras stay in step;
  // a group that lacks a frame of a recorded camera is not taken.
  const int cameras = CameraCount();
  // Built after the swaps, because index k must mean the same record here and in the loops below.
  // The first frame with a matching serial wins.
  std::vector<Visorium::Frame*> byRecord(cameras, nullptr);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < cameras; ++k) {
      if (mCameras[k]->serial == frames[i]->Camera()->Serial() && !byRecord[k]) byRecord[k] = frames[i];
    }
  }
  // Checked for all records before the first TakeFrame, so a group with a gap changes no record's
  // samples.
  for (int k = 0; k < cameras; ++k) {
    if (!byRecord[k]) return;
  }
  std::vector<cWandSample> fresh(cameras);
  int visible = 0, single = 0;
  for (int k = 0; k < cameras; ++k) {
    fresh[k] = mCameras[k]->TakeFrame(t, byRecord[k], mIntake.offered);
    if (fresh[k].valid) ++visible;
    if (mCameras[k]->validMarkers == 1) ++single;
  }
  mSingleMarker = single >= cameras / 2;

  // The limit is a percentage and equality passes: with a minimum of 50 and 8 cameras, 4 seeing
  // the wand is enough and 3 is not. A group below it stores nothing, but the figures further down
  // are still refreshed.
  if (!(mSettings->minimumCoverage / 100.0 > static_cast<double>(visible) / cameras)) {
    const size_t cap = static_cast<size_t>(std::max(1, mSettings->fullListCap));
    for (int k = 0; k < cameras; ++k) {
      fresh[k].visibleCount = visible;
      fresh[k].visibleFraction = static_cast<float>(visible) / cameras;
      mCameras[k]->samples.push_back(fresh[k]);
      // The oldest entry leaves every list in the same group, which keeps the lists aligned by
      // index.
      if (mCameras[k]->samples.size() > cap) mCameras[k]->samples.pop_front();
    }
    mIntake.hasLast = true;
    mIntake.lastTime = t;
    ++mAccepted;
  }

  {
    Visorium::cLockGuard guard(mResultLock);
    mResult.cameraCount = cameras;
  }
  ++mCoverageCalls;
  // The refresh walks a camera's whole list, so it runs on each group only early on. With 8
  // cameras that lasts until 250 groups are accepted, then every fourth call does it.
  if (mAccepted < 2000 / cameras || mCoverageCalls % 4 == 0) RefreshCoverage();

  if (mIntakeTimer.Elapsed() > mGradeInterval) {
    // The camera with the fewest valid samples sets the grade, so one badly covered camera holds
    // it down: 250 valid samples there give grade 1.
    int fewest = 1000;
    for (auto& record : mCameras) {
      const int valid = static_cast<int>(std::count_if(record->samples.begin(), record->samples.end(),
                                                       [](const cWandSample& s) { return s.valid != 0; }));
      fewest = std::min(fewest, valid);
    }
    // This guard ends with the block, before the same lock is taken again below.
    Visorium::cLockGuard guard(mResultLock);
    if (fewest == 0) mResult.coverageGrade = -2;
    else if (fewest < 100) mResult.coverageGrade = -1;
    else if (fewest < 200) mResult.coverageGrade = 0;
    else if (fewest < 300) mResult.coverageGrade = 1;
    else if (fewest < 400) mResult.coverageGrade = 2;
    else if (fewest < 500) mResult.coverageGrade = 3;
    mIntakeTimer.Start();
  }

  Visorium::cLockGuard guard(mResultLock);
  mResult.colours[0] = mResult.colours[1] = mResult.colours[2] = 0xDCDCDC;
  mResult.colours[3] = 0xAAAAAA;
  mResult.meanError = mResult.deviation = mResult.wandMean = mResult.wandDeviation = 0.0;
}

// Takes the next camera in turn, so n calls are needed to renew the figures of n cameras. The
// wands are solved first because the spread is measured on the resulting a points.
void cCalibrationEngine2::RefreshCoverage() {
  const int cameras = CameraCount();
  if (cameras == 0) return;
  mCoverageCamera = (mCoverageCamera + 1) % cameras;
  cWandCamera& record = *mCameras[mCoverageCamera];
  record.SolveAllSampleWands();
  int k = 0;
  double sumX = 0.0, sumY = 0.0;
  for (const cWandSample& s : record.samples) {
    if (!s.valid) continue;
    sumX += static_cast<float>(s.a[0]);
    sumY += static_cast<float>(s.a[1]);
    ++k;
  }
  double sx = 0.0, sy = 0.0;
  // A sample deviation divides by k - 1, so fewer than two valid samples leave the spread, and
  // with it the coverage, at zero.
  if (k >= 2) {
    const double meanX = sumX / k, meanY = sumY / k;
    for (const cWandSample& s : record.samples) {
      if (!s.valid) continue;
      sx += (static_cast<float>(s.a[0]) - meanX) * (static_cast<float>(s.a[0]) - meanX);
      sy += (static_cast<float>(s.a[1]) - meanY) * (static_cast<float>(s.a[1]) - meanY);
    }
    sx = std::sqrt(sx / (k - 1));
    sy = std::sqrt(sy / (k - 1));
  }
  double coverage = 0.0;
  if (k > 0) {
    // For a 1000 by 1000 image with sx 200 and sy 100 this gives 0.2 + 0.1 + 0.12 = 0.42. Larger
    // sums are capped at 1.
    coverage = std::min(1.0, sx / record.lens.imageWidth + sy / record.lens.imageHeight +
                                 12.0 * std::sqrt(sy) / record.lens.imageHeight);
  }
  Visorium::cLockGuard guard(mResultLock);
  cCameraResult& slot = mResult.cameras[mCoverageCamera];
  slot.serial = record.serial;
  slot.hardwareId = record.hardwareId;
  slot.sampleCount = k;
  slot.coverage = static_cast<float>(coverage);
  slot.meanError = slot.deviation = 0.0f;
  slot.colour = 0xDCDCDC;
}

// Adding a camera clears the published slots, since they are matched to cameras by index, and
// recolours every record, since the colour steps depend on the count.
void cCalibrationEngine2::AddCamera(Visorium::Frame* frame) {
  if (CameraCount() >= kMaxCameras) return;
  mCameras.push_back(std::make_unique<cWandCamera>(mSettings, frame));
  {
    Visorium::cLockGuard guard(mResultLock);
    for (cCameraResult& slot : mResult.cameras) {
      slot.serial = slot.hardwareId = slot.sampleCount = 0;
      slot.coverage = slot.meanError = 0.0f;
      slot.valid = 0;
      slot.drawnCount = 0;
      slot.camera = nullptr;
    }
  }
  const int count = CameraCount();
  for (int i = 0; i < count; ++i) {
    // Spreads the cameras over the lower half of the ramp: three get 0, 0.25 and 0.5. A lone
    // camera gets 0, which avoids dividing by zero.
    const double x = count > 1 ? 0.5 * i / (count - 1) : 0.0;
    const uint32_t c = RampColour(x);
    mCameras[i]->colour[0] = (c & 0xFF) / 255.0f;
    mCameras[i]->colour[1] = ((c >> 8) & 0xFF) / 255.0f;
    mCameras[i]->colour[2] = ((c >> 16) & 0xFF) / 255.0f;
  }
  SetInitialIntrinsics();
}

// Runs over all records at each addition, so it also puts the focal lengths of cameras added
// earlier back to their starting values. Only revision 11 gets starting radial terms too.
void cCalibrationEngine2::SetInitialIntrinsics() {
  for (auto& record : mCameras) {
    const int revision = record->revision;
    cLensModel& lens = record->lens;
    if (revision > 11) {
      lens.fx = lens.fy = 740.0;
    } else if (revision <= 10) {
      lens.fx = lens.fy = 770.0;
    } else {
      lens.fx = lens.fy = 776.0;
      lens.k1 = 0.12066932;
      lens.k2 = -0.15053783;
      lens.k3 = 0.0049657;
    }
  }
}
