#include "camera/markers/linear_wand_selector.h"

#include "camera/math/angle.h"
#include "camera/math/vec3d.h"

#include <cmath>

namespace Core {

namespace {

constexpr double kMaxBendDegrees = 5.0;  // angle between (b - a) and (c - a)
constexpr double kRatioTolerance = 0.05;

Vec3d Between(const TrackedMarker& from, const TrackedMarker& to) {
  return Vec3d(static_cast<double>(to.x) - from.x, static_cast<double>(to.y) - from.y, 0.0);
}

}  // namespace

TrackedMarker* cLinearWandSelector::Marker(int i) {
  if (i < 0 || i >= mCount) return nullptr;
  return mSelected[i];
}

bool cLinearWandSelector::Accepts(const TrackedMarker& a, const TrackedMarker& b,
                                  const TrackedMarker& c) const {
  const Vec3d u = Between(a, b);
  const Vec3d w = Between(a, c);
  // AngleTo clamps the cosine and guards a zero length (it then reads 90 degrees).
  if (!(Visorium::RadiansToDegrees(u.AngleTo(w)) < kMaxBendDegrees)) return false;
  const double lengthU = u.Length();
  const double lengthW = w.Length();
  if (!(lengthU > Between(c, b).Length())) return false;
  if (!(lengthU < lengthW)) return false;  // also keeps lengthW above zero
  // A wand of zero length gives no ratio to compare with: nothing matches.
  if (mWandLength == 0.0f) return false;
  const double ratio = (static_cast<double>(mWandLength) - mWandOffset) / mWandLength;
  if (!(std::fabs(ratio - lengthU / lengthW) < kRatioTolerance)) return false;
  return lengthW > mMinimumLength;
}

void cLinearWandSelector::Select(TrackedFrame& frame) {
  mCount = 0;
  mSelected[0] = mSelected[1] = mSelected[2] = nullptr;
  if (frame.count != 3) return;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      for (int c = 0; c < 3; ++c) {
        if (a == b || b == c || a == c) continue;
        TrackedMarker& ma = frame.markers[a];
        TrackedMarker& mb = frame.markers[b];
        TrackedMarker& mc = frame.markers[c];
        if (!Accepts(ma, mb, mc)) continue;
        mSelected[0] = &ma;
        mSelected[1] = &mb;
        mSelected[2] = &mc;
        mCount = 3;
        return;
      }
    }
  }
}

}  // namespace Core
