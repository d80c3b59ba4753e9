/*
 * Builds rotation quaternions from vectors, matrices, axis and angle, or triangles, and composes
 * them in the order they apply. Triangle alignment uses most of the rest: one vector-to-vector
 * rotation for the edges, a matrix to carry the normal along, a second rotation for the normals,
 * then a product of the two. Results pass through Set, whose arguments are computed before any
 * component changes, so an operand may be the destination.
 */
#include "common/src/types/quat.h"

#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"

#include <algorithm>
#include <cmath>

void Quat::Normalize() {
  const float length = std::sqrt(x * x + y * y + z * z + w * w);
  Set(x / length, y / length, z / length, w / length);
}

void Quat::Multiply(const Quat& a, const Quat& b) {
  Set(a.w * b.x + a.x * b.w + a.z * b.y - a.y * b.z,
      a.w * b.y + a.y * b.w + a.x * b.z - a.z * b.x,
      a.w * b.z + a.z * b.w + a.y * b.x - a.x * b.y,
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Uses the unit vector h halfway between the two: h x b has the sine of half the angle as its
// length and h . b is the cosine. For a = x and b = y, h is (0.7071, 0.7071, 0), giving z = w =
// 0.7071, a quarter turn about z.
void Quat::FromTwoVectors(const Vec3& a, const Vec3& b, const Vec3* hint) {
  Vec3 na, nb;
  na.Normalized(a);
  nb.Normalized(b);
  Vec3 h;
  h.Add(na, nb);
  // The squared length of the sum nears zero only for almost opposite directions, within about
  // 0.18 degrees, where h is too short to normalise reliably.
  if (h.LengthSquared() >= 1e-5f) {
    h.Normalize();
  } else {
    // Crossed with nb again below, this makes the turn's axis the part of hint at right angles to
    // nb: for nb = z and hint = x, h is y and the axis is x.
    if (hint) h.Cross(nb, *hint);
    // A hint parallel to b (or none) leaves no axis for the half turn; a zero axis
    // would give the zero quaternion, so fall back to a perpendicular of b.
    if (!hint || h.LengthSquared() == 0.0f) h.Perpendicular(nb);
  }
  Vec3 v;
  v.Cross(h, nb);
  Set(std::clamp(v.x, -1.0f, 1.0f), std::clamp(v.y, -1.0f, 1.0f), std::clamp(v.z, -1.0f, 1.0f),
      std::clamp(h.Dot(nb), -1.0f, 1.0f));
}

void Quat::FromMatrix(const Mat4& mat) {
  const float* m = mat.m;
  // For a rotation matrix these are 4w² - 1, 4x² - 1, 4y² - 1 and 4z² - 1, so the greatest marks
  // the largest component. Dividing by that one, at least 0.5 in size, avoids a near-zero divisor.
  const float c[4] = {m[0] + m[5] + m[10], m[0] - m[5] - m[10], m[5] - m[10] - m[0],
                      m[10] - m[0] - m[5]};
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (c[i] > c[best]) best = i;  // ties keep the lower index
  const float s = 0.5f * std::sqrt(c[best] + 1.0f);
  // The sums and differences below are four times a product with s, such as m[6] - m[9] = 4wx, so
  // 1 / (4s) leaves the other component.
  const float g = 0.25f / s;
  switch (best) {
    case 0:
      Set((m[6] - m[9]) * g, (m[8] - m[2]) * g, (m[1] - m[4]) * g, s);
      break;
    case 1:
      Set(s, (m[1] + m[4]) * g, (m[8] + m[2]) * g, (m[6] - m[9]) * g);
      break;
    case 2:
      Set((m[1] + m[4]) * g, s, (m[6] + m[9]) * g, (m[8] - m[2]) * g);
      break;
    default:
      Set((m[8] + m[2]) * g, (m[6] + m[9]) * g, s, (m[1] - m[4]) * g);
      break;
  }
}

void Quat::FromAxisAngle(const Vec3& axis, float angle) {
  const float h = angle / 2.0f;
  Vec3 n;
  n.Normalized(axis);
  const float s = std::sin(h);
  Set(n.x * s, n.y * s, n.z * s, std::cos(h));
}

// A negative w gives an angle past pi that is wrapped back: w = -0.7071 yields 4.712, then -1.571.
void Quat::ToAxisAngle(const Quat& q, Vec3& axis, float& angle) {
  Quat n = q;
  n.Normalize();
  // Normalising can leave |w| a rounding step above 1, where acos has no value.
  angle = 2.0f * std::acos(std::clamp(n.w, -1.0f, 1.0f));
  while (angle > 3.1415927f) angle -= 6.2831855f;
  while (angle < -3.1415927f) angle += 6.2831855f;
  axis.Set(n.x, n.y, n.z);
}

void Quat::FromTwoTriangles(const Vec3 a[3], const Vec3 b[3]) {
  Vec3 eA, eB, nA, nB, u, v;
  eA.Sub(a[1], a[0]);
  eA.Normalize();
  u.Sub(a[2], a[0]);
  v.Sub(a[1], a[0]);
  // Both triangles cross their edges in the same order, so the normals are comparable whichever
  // way they point.
  nA.Cross(u, v);
  nA.Normalize();
  eB.Sub(b[1], b[0]);
  eB.Normalize();
  u.Sub(b[2], b[0]);
  v.Sub(b[1], b[0]);
  nB.Cross(u, v);
  nB.Normalize();

  Quat q1;
  q1.FromTwoVectors(eA, eB);
  Mat4 r1;
  r1.FromQuat(q1);
  Vec3 rotatedNormal;
  rotatedNormal.TransformPoint(nA, r1);
  Quat q2;
  // Both normals are perpendicular to eB, so this turn runs about the edge and keeps it aligned.
  // Passing eB as the hint holds that for opposite normals too.
  q2.FromTwoVectors(rotatedNormal, nB, &eB);
  Multiply(q1, q2);
}
