/*
 * Builds projection and view matrices for row vectors, and computes point-to-line distances and
 * rotated directions.
 */
#include "tracking/core/geometry.h"

#include <cmath>

void Mat4Perspective(Mat4& out, float fovY, float aspect, float nearZ, float farZ) {
  const float yScale = 1.0f / std::tan(fovY / 2.0f);
  out = Mat4();
  out.m[0] = yScale / aspect;
  out.m[5] = yScale;
  // Depth runs from 0 at nearZ to 1 at farZ after division by w, which element 11 makes equal to
  // z; the two distances must differ.
  out.m[10] = farZ / (farZ - nearZ);
  out.m[11] = 1.0f;
  out.m[14] = -nearZ * farZ / (farZ - nearZ);
}

void Mat4LookAt(Mat4& out, const Vec3& eye, const Vec3& at, const Vec3& up) {
  Vec3 z;
  z.Sub(at, eye);
  z.Normalize();
  Vec3 x;
  // up must not be parallel to z, or the cross product is zero and gives no x axis.
  x.Cross(up, z);
  x.Normalize();
  Vec3 y;
  y.Cross(z, x);
  y.Normalize();
  out.Set(x.x, y.x, z.x, 0.0f,  //
          x.y, y.y, z.y, 0.0f,  //
          x.z, y.z, z.z, 0.0f,  //
          -x.Dot(eye), -y.Dot(eye), -z.Dot(eye), 1.0f);
}

float DistanceToLine(const Vec3& point, const Vec3& origin, const Vec3& direction) {
  Vec3 offset;
  offset.Sub(point, origin);
  // t is a distance along the line only for a unit direction; it may be negative.
  const float t = offset.Dot(direction);
  const Vec3 foot(origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z);
  return foot.Distance(point);
}

Vec3 TransformDirection(const Vec3& v, const Mat4& m) {
  return Vec3(v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
              v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]);
}
