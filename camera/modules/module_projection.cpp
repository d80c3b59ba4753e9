#include "camera/modules/module_projection.h"

#include "camera/modules/settings_record.h"

#include <initializer_list>
#include <cmath>

namespace Visorium {

void cModuleProjectionSettings::Reset() {
  mEnabled = false;
  mMarkerDiameter = 0.0;
  mImagerWidth = 0.0;
  mImagerHeight = 0.0;
  mFocalLength = 0.0;
  mPrincipalX = 0.0;
  mPrincipalY = 0.0;
  mImageWidth = 0;
  mImageHeight = 0;
}

void cModuleProjectionSettings::Write(Core::cSerializer& out) const {
  out.WriteBool(mEnabled);
  WritePadding(out, 7);
  for (double value : {mMarkerDiameter, mImagerWidth, mImagerHeight, mFocalLength, mPrincipalX,
                       mPrincipalY}) {
    out.WriteDouble(value);
  }
  out.WriteInt(mImageWidth);
  out.WriteInt(mImageHeight);
}

bool cModuleProjectionSettings::Read(Core::cSerializer& in) {
  if (in.Remaining() < kRecordSize) return false;
  mEnabled = in.ReadBool();
  SkipPadding(in, 7);
  for (double* value : {&mMarkerDiameter, &mImagerWidth, &mImagerHeight, &mFocalLength,
                        &mPrincipalX, &mPrincipalY}) {
    *value = in.ReadDouble();
  }
  mImageWidth = in.ReadInt();
  mImageHeight = in.ReadInt();
  return true;
}

ImagerGeometry cModuleProjectionSettings::Imager() const {
  return {mImagerWidth, mImagerHeight, mFocalLength, mPrincipalX,
          mPrincipalY,  static_cast<double>(mImageWidth), static_cast<double>(mImageHeight)};
}

cModuleProjection::cModuleProjection() { mSettings.mMarkerDiameter = kDefaultMarkerDiameter; }

void cModuleProjection::AddPoint(float x, float y, float area) {
  if (mPoints.IsFull()) return;
  const cModuleProjectionSettings& s = mSettings;
  // Diameter x focal length / (apparent diameter in pixels x pixel height), in mm.
  const double apparentDiameter = 2.0 * std::sqrt(area / 3.1415927);
  const double distance =
      (s.mMarkerDiameter / 1000.0 * s.mFocalLength * s.mImageHeight / s.mImagerHeight) /
      apparentDiameter * 1000.0;
  double px, py, pz;
  PointAlongRay(s.Imager(), x, y, distance, px, py, pz);
  mPoints.Add(px, py, pz);
}

}  // namespace Visorium
