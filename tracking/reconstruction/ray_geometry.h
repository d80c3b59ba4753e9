#pragma once

#include "tracking/reconstruction/reconstruction_records.h"

#include <cmath>

// Line geometry of reconstructor rays. A ray stands for the infinite line through its
// origin and far point; segment tests are the caller's. Worked in double: the rays are
// metres long and the gaps that matter are fractions of a millimetre.

namespace ReconstructionGeometry {

// Inline forms of the Vec3 operations of the hot loops: the same float operations in the
// same order as Vec3's own, so the same bits, without a call each.
inline float SquaredDistance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
inline float Distance(const Vec3& a, const Vec3& b) { return std::sqrt(SquaredDistance(a, b)); }
inline Vec3 Midpoint(const Vec3& a, const Vec3& b) {
  return Vec3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
}
inline void AddTo(Vec3& sum, const Vec3& b) { sum.Set(sum.x + b.x, sum.y + b.y, sum.z + b.z); }

// Closest points of the two lines: pa on a's line, pb on b's. False (outputs untouched)
// for parallel or degenerate lines.
inline bool ClosestPoints(const ReconstructorRay& a, const ReconstructorRay& b, Vec3& pa, Vec3& pb) {
  const double ux = a.farPoint.x - a.origin.x, uy = a.farPoint.y - a.origin.y, uz = a.farPoint.z - a.origin.z;
  const double vx = b.farPoint.x - b.origin.x, vy = b.farPoint.y - b.origin.y, vz = b.farPoint.z - b.origin.z;
  const double wx = a.origin.x - b.origin.x, wy = a.origin.y - b.origin.y, wz = a.origin.z - b.origin.z;
  const double uu = ux * ux + uy * uy + uz * uz;
  const double uv = ux * vx + uy * vy + uz * vz;
  const double vv = vx * vx + vy * vy + vz * vz;
  const double uw = ux * wx + uy * wy + uz * wz;
  const double vw = vx * wx + vy * wy + vz * wz;
  const double denominator = uu * vv - uv * uv;
  // Below about 0.002 degrees the lines count as parallel.
  if (!(denominator > 1e-12 * uu * vv)) return false;
  const double s = (uv * vw - vv * uw) / denominator;
  const double t = (uu * vw - uv * uw) / denominator;
  pa.Set(static_cast<float>(a.origin.x + s * ux), static_cast<float>(a.origin.y + s * uy),
         static_cast<float>(a.origin.z + s * uz));
  pb.Set(static_cast<float>(b.origin.x + t * vx), static_cast<float>(b.origin.y + t * vy),
         static_cast<float>(b.origin.z + t * vz));
  return true;
}

// Squared distance from p to the ray's line and the foot of the perpendicular. A
// degenerate ray (origin on its far point) measures to the origin.
inline float SquaredDistanceToLine(const ReconstructorRay& ray, const Vec3& p, Vec3& foot) {
  const double ux = ray.farPoint.x - ray.origin.x, uy = ray.farPoint.y - ray.origin.y,
               uz = ray.farPoint.z - ray.origin.z;
  const double px = p.x - ray.origin.x, py = p.y - ray.origin.y, pz = p.z - ray.origin.z;
  const double uu = ux * ux + uy * uy + uz * uz;
  const double t = uu > 0.0 ? (px * ux + py * uy + pz * uz) / uu : 0.0;
  const double fx = ray.origin.x + t * ux, fy = ray.origin.y + t * uy, fz = ray.origin.z + t * uz;
  foot.Set(static_cast<float>(fx), static_cast<float>(fy), static_cast<float>(fz));
  const double dx = p.x - fx, dy = p.y - fy, dz = p.z - fz;
  return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

// Squared closest-approach gap of two lines; parallel lines measure the distance of b's
// origin from a's line.
inline float SquaredLineGap(const ReconstructorRay& a, const ReconstructorRay& b) {
  Vec3 pa, pb;
  if (ClosestPoints(a, b, pa, pb)) return SquaredDistance(pa, pb);
  Vec3 foot;
  return SquaredDistanceToLine(a, b.origin, foot);
}

// Parameter of p projected onto the segment origin..far point (0 at the origin, 1 at the
// far point); -1 for a degenerate segment.
inline float SegmentParameter(const ReconstructorRay& ray, const Vec3& p) {
  const double ux = ray.farPoint.x - ray.origin.x, uy = ray.farPoint.y - ray.origin.y,
               uz = ray.farPoint.z - ray.origin.z;
  const double uu = ux * ux + uy * uy + uz * uz;
  if (!(uu > 0.0)) return -1.0f;
  const double px = p.x - ray.origin.x, py = p.y - ray.origin.y, pz = p.z - ray.origin.z;
  return static_cast<float>((px * ux + py * uy + pz * uz) / uu);
}

}  // namespace ReconstructionGeometry
