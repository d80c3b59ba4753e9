/*
 * Stores the linear wand's settings and turns one frame's markers into a wand pose. Markers go to
 * the tracker, whose selector picks out the wand's three, and Process hands those to the solver
 * and judges the tilt. The settings reach the solver only through SetSettings.
 */
#include "camera/modules/module_linear_wand.h"

#include "camera/markers/vector_selector.h"
#include "camera/modules/settings_record.h"

#include <initializer_list>

namespace Visorium {

void cModuleLinearWandSettings::Reset() {
  mEnabled = false;
  mOffset = 0.0;
  mLength = 0.0;
  mImagerWidth = 0.0;
  mImagerHeight = 0.0;
  mFocalX = 0.0;
  mFocalY = 0.0;
  mPrincipalX = 0.0;
  mPrincipalY = 0.0;
  mImageWidth = 0;
  mImageHeight = 0;
  mLargestTilt = 60.0;
}

void cModuleLinearWandSettings::Write(Core::cSerializer& out) const {
  out.WriteBool(mEnabled);
  // Seven bytes after the one-byte flag put the first double at offset 8. Eight doubles then end
  // at 72, two ints at 80 and the tilt at 88.
  WritePadding(out, 7);
  for (double value : {mOffset, mLength, mImagerWidth, mImagerHeight, mFocalX, mFocalY,
                       mPrincipalX, mPrincipalY}) {
    out.WriteDouble(value);
  }
  out.WriteInt(mImageWidth);
  out.WriteInt(mImageHeight);
  out.WriteDouble(mLargestTilt);
}

bool cModuleLinearWandSettings::Read(Core::cSerializer& in) {
  // One check up front covers all the reads below, so a short blob cannot leave a mix of old and
  // new fields.
  if (in.Remaining() < kRecordSize) return false;
  mEnabled = in.ReadBool();
  SkipPadding(in, 7);
  // This list must keep the same order as the one in Write, because the record carries no field
  // names.
  for (double* value : {&mOffset, &mLength, &mImagerWidth, &mImagerHeight, &mFocalX, &mFocalY,
                        &mPrincipalX, &mPrincipalY}) {
    *value = in.ReadDouble();
  }
  mImageWidth = in.ReadInt();
  mImageHeight = in.ReadInt();
  mLargestTilt = in.ReadDouble();
  return true;
}

cModuleLinearWand::cModuleLinearWand() : mSelector(new Core::cVectorSelector()) {
  mSettings.mOffset = kDefaultOffset;
  mSettings.mLength = kDefaultLength;
  mSelector->SetMode(Core::cVectorSelector::kModeStraightWand);
  // The tracker owns the selector from here on; mSelector is kept only to read the chosen markers
  // and must not be deleted here.
  mTracker.SetSelector(mSelector);
}

cModuleLinearWand::~cModuleLinearWand() = default;

void cModuleLinearWand::SetSettings(const cModuleLinearWandSettings& settings) {
  mSettings = settings;
  mSolver.SetWandDimensions(mSettings.mOffset, mSettings.mLength);
  // The solver takes the image size before the principal point, unlike the record. Numbers convert
  // silently, so a swapped pair would still compile.
  mSolver.SetIntrinsics(mSettings.mImagerWidth, mSettings.mImagerHeight, mSettings.mFocalX,
                        mSettings.mFocalY, mSettings.mImageWidth, mSettings.mImageHeight,
                        mSettings.mPrincipalX, mSettings.mPrincipalY);
}

void cModuleLinearWand::NextFrame() { mTracker.NextFrame(); }

void cModuleLinearWand::AddMarker(float x, float y, float area, int width, int height) {
  mTracker.AddMarker(x, y, area, width, height);
}

void cModuleLinearWand::Process() {
  mTracker.Update();
  // Without three markers the solver is not run, so GetResult and TiltAngle do not describe this
  // frame; check IsWandValid first.
  if (mSelector->Count() <= 2) {
    mWandValid = false;
    return;
  }
  // Selector order is near end, middle, far end; the solver takes the far end first.
  const Core::TrackedMarker* near = mSelector->Marker(0);
  const Core::TrackedMarker* middle = mSelector->Marker(1);
  const Core::TrackedMarker* far = mSelector->Marker(2);
  mSolver.Solve(far->x, far->y, middle->x, middle->y, near->x, near->y);
  const double tilt = mSolver.TiltAngle();
  // Both limits are exclusive: with 60 degrees a tilt of 59.9 passes and 60 fails. A NaN tilt
  // fails as well.
  mWandValid = -mSettings.mLargestTilt < tilt && tilt < mSettings.mLargestTilt;
}

void cModuleLinearWand::GetResult(double& ax, double& ay, double& az, double& bx, double& by,
                                  double& bz, double& cx, double& cy, double& cz) const {
  mSolver.GetResult(ax, ay, az, bx, by, bz, cx, cy, cz);
}

}  // namespace Visorium
