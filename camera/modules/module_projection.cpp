/*
 * Stores the projection settings and estimates a marker's 3D position from its apparent size,
 * adding each result to a point list.
 */
#include "camera/modules/module_projection.h"

#include "camera/modules/settings_record.h"

#include <cmath>

namespace Visorium {

void cModuleProjectionSettings::Reset() {
  mEnabled = false;
  mMarkerDiameter = 0.0;
  mImager = cStoredImager();
}

void cModuleProjectionSettings::Write(Core::cSerializer& out) const {
  out.WriteBool(mEnabled);
  WritePadding(out, 7);
  out.WriteDouble(mMarkerDiameter);
  mImager.Write(out);
}

bool cModuleProjectionSettings::Read(Core::cSerializer& in) {
  if (in.Remaining() < kRecordSize) return false;
  mEnabled = in.ReadBool();
  SkipPadding(in, 7);
  mMarkerDiameter = in.ReadDouble();
  // The size check above covers these bytes too: the imager fills the record from offset 16 to 64.
  mImager.Read(in);
  return true;
}

cModuleProjection::cModuleProjection() { mSettings.mMarkerDiameter = kDefaultMarkerDiameter; }

void cModuleProjection::AddPoint(float x, float y, float area) {
  // Once the list is full, further markers are dropped silently.
  if (mPoints.IsFull()) return;
  const cStoredImager& imager = mSettings.mImager;
  // Diameter x focal length / (apparent diameter in pixels x pixel height), in mm.
  const double apparentDiameter = 2.0 * std::sqrt(area / 3.1415927);
  // A 10 mm marker seen 10 pixels wide, with a 5 mm focal length and 1000 pixels over a 5 mm
  // imager height, gives 10 / 10 * 1000 = 1000 mm.
  const double distance = (mSettings.mMarkerDiameter / 1000.0 * imager.mFocalLength *
                           imager.mImageHeight / imager.mImagerHeight) /
                          apparentDiameter * 1000.0;
  double px, py, pz;
  PointAlongRay(imager.Geometry(), x, y, distance, px, py, pz);
  mPoints.Add(px, py, pz);
}

}  // namespace Visorium
