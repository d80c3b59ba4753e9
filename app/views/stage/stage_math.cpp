/*
 * Computes the stage view's vector, plane, matrix and picking results as free functions that keep
 * no state and write through their first argument. The larger ones build on the smaller: the
 * triangle test makes its planes with PlaneFromThreePoints and finishes in IntersectLinePlane, and
 * the line distance starts from ProjectPointOnLine. Nothing checks for degenerate input, so
 * callers must rule out zero lengths, parallel lines and singular matrices.
 */
#include "app/views/stage/stage_math.h"

#include <cmath>

float Vec3Normalize(Vec3& out, const Vec3& in) {
  // Measured before the write, because callers such as MatrixLookAtLH pass one vector as both out
  // and in.
  const float length = in.Length();
  out.Normalized(in);
  return length;
}

void IntersectLinePlane(Vec3& out, const float plane[4], const Vec3& p0, const Vec3& p1) {
  const Vec3 n(plane[0], plane[1], plane[2]);
  Vec3 d;
  d.Sub(p1, p0);
  // t is not clamped, so the point may lie outside p0..p1; a line parallel to the plane divides by
  // zero.
  const float t = -(plane[3] + n.Dot(p0)) / n.Dot(d);
  out.Set(p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z);
}

void ProjectPointOnLine(const Vec3& point, Vec3& out, const Vec3& linePoint, const Vec3& direction) {
  Vec3 d;
  d.Sub(point, linePoint);
  // A direction of length 2 would put the foot four times too far along, since it enters both t
  // and the offset.
  const float t = direction.Dot(d);
  out.Set(linePoint.x + direction.x * t, linePoint.y + direction.y * t, linePoint.z + direction.z * t);
}

void MatrixRotationX(Mat4& out, float angle) {
  // Angles are in radians; with row vectors a positive one turns +y towards +z.
  const float c = std::cos(angle), s = std::sin(angle);
  out.Set(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

void MatrixRotationY(Mat4& out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  out.Set(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

void MatrixRotationZ(Mat4& out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  out.Set(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

void MatrixInverseAffine(Mat4& out, const Mat4& in) {
  // Only the 3 x 3 block and the translation are read; the last column is taken to be 0, 0, 0, 1.
  const float* a = in.m;
  // Adjugate of the upper 3 x 3 block (rows 0..2, columns 0..2).
  const float c00 = a[5] * a[10] - a[6] * a[9];
  const float c01 = a[2] * a[9] - a[1] * a[10];
  const float c02 = a[1] * a[6] - a[2] * a[5];
  const float c10 = a[6] * a[8] - a[4] * a[10];
  const float c11 = a[0] * a[10] - a[2] * a[8];
  const float c12 = a[2] * a[4] - a[0] * a[6];
  const float c20 = a[4] * a[9] - a[5] * a[8];
  const float c21 = a[1] * a[8] - a[0] * a[9];
  const float c22 = a[0] * a[5] - a[1] * a[4];
  const float det = a[0] * c00 + a[1] * c10 + a[2] * c20;
  const float k = 1.0f / det;
  float r[16] = {c00 * k, c01 * k, c02 * k, 0, c10 * k, c11 * k, c12 * k, 0, c20 * k, c21 * k, c22 * k, 0, 0, 0, 0, 1};
  const float tx = a[12], ty = a[13], tz = a[14];
  // The inverse translation is -t times the inverted block: scale 2 with x offset 6 gives 0.5 and
  // -3.
  r[12] = -(tx * r[0] + ty * r[4] + tz * r[8]);
  r[13] = -(tx * r[1] + ty * r[5] + tz * r[9]);
  r[14] = -(tx * r[2] + ty * r[6] + tz * r[10]);
  out.Set(r);
}

void MatrixPerspectiveFovLH(Mat4& out, float fovY, float aspect, float zNear, float zFar) {
  const float ys = 1.0f / std::tan(fovY * 0.5f);
  const float xs = ys / aspect;
  // Depth after the divide by w = z is q (1 - zNear / z): with planes 1 and 11, q is 1.1, giving 0
  // at z = 1 and 1 at z = 11.
  const float q = zFar / (zFar - zNear);
  out.Set(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zNear * q, 0);
}

void MatrixLookAtLH(Mat4& out, const Vec3& eye, const Vec3& target, const Vec3& up) {
  Vec3 z, x, y;
  z.Sub(target, eye);
  Vec3Normalize(z, z);
  // up need not be unit or square to the view, but must not be parallel to it, or this cross
  // product is zero.
  x.Cross(up, z);
  Vec3Normalize(x, x);
  y.Cross(z, x);
  out.Set(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -x.Dot(eye), -y.Dot(eye), -z.Dot(eye), 1);
}

void PlaneFromThreePoints(float out[4], const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  // The order of the points sets the normal's sign: (0,0,0), (1,0,0), (0,1,0) give +z, and
  // swapping two gives -z.
  const Vec3* p[3] = {&p0, &p1, &p2};
  Vec3 n(0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    const Vec3& a = *p[i];
    const Vec3& b = *p[(i + 1) % 3];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  Vec3Normalize(n, n);
  const Vec3 c((p0.x + p1.x + p2.x) / 3.0f, (p0.y + p1.y + p2.y) / 3.0f, (p0.z + p1.z + p2.z) / 3.0f);
  out[0] = n.x;
  out[1] = n.y;
  out[2] = n.z;
  out[3] = -n.Dot(c);
}

void Vec3Transform(Vec3& out, const Vec3& in, const Mat4& m) { out.TransformPoint(in, m); }

void Vec3TransformInPlace(Vec3& v, const Mat4& m) { Vec3Transform(v, v, m); }

void MultiplyMatrixInPlace(Mat4& a, const Mat4& b) { Mat4::Multiply(a, a, b); }

bool IntersectRayTriangle(Vec3& out, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& origin,
                          const Vec3& direction) {
  Vec3 s;
  s.Add(origin, direction);
  const Vec3* p[3] = {&p0, &p1, &p2};
  for (int i = 0; i < 3; ++i) {
    const Vec3& a = *p[i];
    const Vec3& b = *p[(i + 1) % 3];
    const Vec3& third = *p[(i + 2) % 3];
    float plane[4];
    // Each plane holds one edge and the origin, so the ray stays on one side of it whatever the
    // length of direction. A hit needs s on the third vertex's side of all three; a triangle
    // behind the origin fails this.
    PlaneFromThreePoints(plane, a, b, origin);
    const float atThird = plane[0] * third.x + plane[1] * third.y + plane[2] * third.z + plane[3];
    const float atS = plane[0] * s.x + plane[1] * s.y + plane[2] * s.z + plane[3];
    // Strictly less, so a zero product on an edge still counts; on a miss out is left unwritten.
    if (atThird * atS < 0.0f) return false;
  }
  float plane[4];
  PlaneFromThreePoints(plane, p0, p1, p2);
  IntersectLinePlane(out, plane, origin, s);
  return true;
}

float DistanceToLineSquared(const Vec3& point, const Vec3& linePoint, const Vec3& unitDirection) {
  Vec3 foot, d;
  ProjectPointOnLine(point, foot, linePoint, unitDirection);
  d.Sub(point, foot);
  return d.LengthSquared();
}

void QuaternionMultiply(Quat& out, const Quat& a, const Quat& b) { out.Multiply(a, b); }

void QuaternionMultiplyInPlace(Quat& q, const Quat& b) { QuaternionMultiply(q, q, b); }

void QuaternionRotationAxis(Quat& out, const Vec3& axis, float angle) { out.FromAxisAngle(axis, angle); }
