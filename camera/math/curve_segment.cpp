#include "camera/math/curve_segment.h"

namespace Visorium {

namespace {

// Unit direction; a zero vector (neighbour coinciding with the point) has no
// direction and contributes no tangent instead of NaN.
Vec3d Unit(Vec3d v) {
  const double length = v.Length();
  if (length == 0.0) return Vec3d();
  v.DivideInPlace(length);
  return v;
}

Vec3d Difference(const Vec3d& a, const Vec3d& b) { return Vec3d(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

void CurveSegment::Set(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3) {
  P0 = p0;
  P1 = p1;
  P2 = p2;
  P3 = p3;
}

Vec3d CurveSegment::Evaluate(double t) const {
  const float h = static_cast<float>(P1.Distance(P2)) / 2.0f;
  Vec3d a = Unit(Difference(P2, P0));
  a.ScaleInPlace(h * t);
  a.AddInPlace(P1);
  Vec3d b = Unit(Difference(P1, P3));
  b.ScaleInPlace(h * (1.0 - t));
  b.AddInPlace(P2);
  // A + (B - A) t
  Vec3d result = Difference(b, a);
  result.ScaleInPlace(t);
  result.AddInPlace(a);
  return result;
}

}  // namespace Visorium
