/*
 * Implements 3-vector arithmetic and the projection of points onto lines and segments.
 * ProjectionParameter finds where a point falls along a line and PointOnLine turns that parameter
 * into a position. The segment methods then test the parameter against [0, 1], while the line
 * methods accept any value.
 */
#include "camera/math/vec3d.h"

#include "camera/math/matrixd.h"

#include <algorithm>
#include <cmath>

namespace {

Vec3d Minus(const Vec3d& a, const Vec3d& b) { return Vec3d(a.x - b.x, a.y - b.y, a.z - b.z); }

// Line parameter of point's projection on a + t (b - a). A zero-length line has no
// direction: its only point is a, so t is 0 rather than 0/0.
double ProjectionParameter(const Vec3d& point, const Vec3d& a, const Vec3d& b) {
  const Vec3d ab = Minus(b, a);
  const double lengthSquared = ab.Dot(ab);
  if (lengthSquared == 0.0) return 0.0;
  // For point (3, 4, 0) on the line from the origin to (10, 0, 0) this is 30 / 100 = 0.3.
  return Minus(point, a).Dot(ab) / lengthSquared;
}

Vec3d PointOnLine(const Vec3d& a, const Vec3d& b, double t) {
  return Vec3d(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
}

}  // namespace

void Vec3d::AddInPlace(const Vec3d& v) {
  x += v.x;
  y += v.y;
  z += v.z;
}

void Vec3d::SubtractInPlace(const Vec3d& v) {
  x -= v.x;
  y -= v.y;
  z -= v.z;
}

void Vec3d::ScaleInPlace(double s) {
  x *= s;
  y *= s;
  z *= s;
}

void Vec3d::DivideInPlace(double s) {
  x /= s;
  y /= s;
  z /= s;
}

void Vec3d::Cross(const Vec3d& a, const Vec3d& b) {
  // The locals hold the result until all three components are known, since writing x early would
  // spoil the next two when a or b is this.
  const double cx = a.y * b.z - a.z * b.y;
  const double cy = a.z * b.x - a.x * b.z;
  const double cz = a.x * b.y - a.y * b.x;
  x = cx;
  y = cy;
  z = cz;
}

double Vec3d::Length() const { return std::sqrt(x * x + y * y + z * z); }

double Vec3d::Distance(const Vec3d& v) const { return Minus(*this, v).Length(); }

double Vec3d::Normalize() {
  const double length = Length();
  DivideInPlace(length);
  return length;
}

double Vec3d::NormalizeSafe() {
  const double length = Length();
  // A shorter vector keeps its value, so the caller must check the returned length before relying
  // on a unit vector.
  if (length > 1e-8) DivideInPlace(length);
  return length;
}

double Vec3d::AngleTo(const Vec3d& v) const {
  // The floor of about 1e-6 keeps zero vectors from dividing 0 by 0; it also replaces any smaller
  // product of lengths.
  const double denominator = std::max(Length() * v.Length(), 9.999999974752427e-7);
  // Rounding can carry the cosine of parallel vectors slightly past 1, where acos would return
  // NaN.
  const double cosine = std::clamp(Dot(v) / denominator, -1.0, 1.0);
  return std::acos(cosine);
}

void Vec3d::Rotate(const Matrixd& m) {
  // Checked before mData is read, as nine entries are used below. The thrown value is a string
  // literal, so a handler must catch const char*.
  if (m.mRows != 3 || m.mCols != 3) throw "Rotation matrix must be 3 x 3";
  const double* e = m.mData;
  const double rx = e[0] * x + e[1] * y + e[2] * z;
  const double ry = e[3] * x + e[4] * y + e[5] * z;
  const double rz = e[6] * x + e[7] * y + e[8] * z;
  x = rx;
  y = ry;
  z = rz;
}

bool Vec3d::DistanceToSegment(const Vec3d& a, const Vec3d& b, float& d) const {
  const double t = ProjectionParameter(*this, a, b);
  // Written as a negated range test so that a NaN parameter is rejected too.
  if (!(t >= 0.0 && t <= 1.0)) return false;
  d = static_cast<float>(Distance(PointOnLine(a, b, t)));
  return true;
}

bool Vec3d::ProjectOntoSegment(const Vec3d& point, const Vec3d& a, const Vec3d& b,
                               Vec3d& p) {
  const double t = ProjectionParameter(point, a, b);
  p = PointOnLine(a, b, t);
  return t >= 0.0 && t <= 1.0;
}

void Vec3d::ClosestPointOnLine(Vec3d& p, const Vec3d& point, const Vec3d& a,
                               const Vec3d& b) {
  p = PointOnLine(a, b, ProjectionParameter(point, a, b));
}

double Vec3d::DistanceToLine(const Vec3d& point, const Vec3d& a, const Vec3d& b) {
  Vec3d p;
  ClosestPointOnLine(p, point, a, b);
  return point.Distance(p);
}

float Vec3d::LineDistance(const Vec3d& a, const Vec3d& b) const {
  return static_cast<float>(DistanceToLine(*this, a, b));
}

bool Vec3d::ClosestPointsOfLines(const Vec3d& p1, const Vec3d& q1, const Vec3d& p2,
                                 const Vec3d& q2, Vec3d& c1, Vec3d& c2) {
  const Vec3d d1 = Minus(q1, p1);
  const Vec3d d2 = Minus(q2, p2);
  const Vec3d w = Minus(p1, p2);
  const double b = d1.Dot(d2);
  const double e = d2.Dot(w);
  const double c = d2.Dot(d2);
  // s and t minimize the distance between the lines and are not clamped, so the points may lie
  // outside the given pairs. With the x axis through (0, 0, 0) and (1, 0, 0), and a line through
  // (2, 1, 3) and (2, 2, 3), s = 2 and t = -1, giving (2, 0, 0) and (2, 0, 3).
  const double s = (b * e - d1.Dot(w) * c) / (d1.Dot(d1) * c - b * b);
  const double t = (s * b + e) / c;
  // c1 is stored before the second line is read, so it must not be the same object as p2 or q2.
  c1 = PointOnLine(p1, q1, s);
  c2 = PointOnLine(p2, q2, t);
  return true;
}
