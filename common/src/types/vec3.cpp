#include "common/src/types/vec3.h"

#include "common/src/types/mat4.h"

#include <cmath>

void Vec3::Add(const Vec3& a, const Vec3& b) { Set(a.x + b.x, a.y + b.y, a.z + b.z); }

void Vec3::Sub(const Vec3& a, const Vec3& b) { Set(a.x - b.x, a.y - b.y, a.z - b.z); }

void Vec3::Scale(const Vec3& a, float s) { Set(a.x * s, a.y * s, a.z * s); }

void Vec3::Negate(const Vec3& a) { Set(-a.x, -a.y, -a.z); }

void Vec3::AddInPlace(const Vec3& b) { Add(*this, b); }

void Vec3::DivideInPlace(float s) {
  const float inverse = 1.0f / s;
  Scale(*this, inverse);
}

void Vec3::Cross(const Vec3& a, const Vec3& b) {
  Set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Vec3::Length() const { return std::sqrt(LengthSquared()); }

float Vec3::DistanceSquared(const Vec3& v) const {
  const float dx = x - v.x, dy = y - v.y, dz = z - v.z;
  return dx * dx + dy * dy + dz * dz;
}

float Vec3::Distance(const Vec3& v) const { return std::sqrt(DistanceSquared(v)); }

void Vec3::Normalize() { Normalized(*this); }

void Vec3::Normalized(const Vec3& a) {
  const float length = a.Length();
  Set(a.x / length, a.y / length, a.z / length);
}

void Vec3::TransformPoint(const Vec3& p, const Mat4& m) {
  // The translation row of Translation(p) x M.
  const float* e = m.m;
  Set(p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12],
      p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
      p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]);
}

void Vec3::TransformInPlace(const Mat4& m) { TransformPoint(*this, m); }

void Vec3::Perpendicular(const Vec3& a) {
  Vec3 n;
  n.Normalized(a);
  // The axis whose component of n is strictly the smallest (signed); none on a tie.
  Vec3 e(0.0f, 0.0f, 0.0f);
  if (n.y > n.x && n.x < n.z) {
    e.x = 1.0f;
  } else if (n.z > n.y && n.y < n.x) {
    e.y = 1.0f;
  } else if (n.x > n.z && n.z < n.y) {
    e.z = 1.0f;
  }
  Vec3 r;
  r.Scale(n, n.Dot(e));
  r.Sub(r, e);
  r.Normalize();
  if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z)) {
    *this = r;
    return;
  }

  // The rule above fails for a along a negative axis and for tied components (it
  // normalises a zero vector). Cross a with the axis of its smallest absolute component
  // instead, after scaling a so its largest component is +-1 (no underflow on tiny a).
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) {
    *this = r;  // non-finite input has no direction to keep
    return;
  }
  const float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
  const float largest = std::fmax(ax, std::fmax(ay, az));
  if (largest == 0.0f) {
    Set(1.0f, 0.0f, 0.0f);
    return;
  }
  const Vec3 s(a.x / largest, a.y / largest, a.z / largest);
  Vec3 axis(0.0f, 0.0f, 0.0f);
  if (ax <= ay && ax <= az) {
    axis.x = 1.0f;
  } else if (ay <= az) {
    axis.y = 1.0f;
  } else {
    axis.z = 1.0f;
  }
  Cross(s, axis);
  Normalize();
}

bool Vec3::IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
