#pragma once

// Single-precision 3-vector shared by tracking, the engine core and drawing. Points are
// row vectors mapped by a Mat4 as [x, y, z, 1] x M. Operations that produce a vector
// write into this record ("out.Add(a, b)"); the operands may be this record.
// Normalising a zero vector gives non-finite components, as every degenerate input does.

struct Mat4;

struct Vec3 {
  Vec3() = default;
  Vec3(float x, float y, float z) : x(x), y(y), z(z) {}

  void Clear() { x = y = z = 0.0f; }
  void Set(float nx, float ny, float nz) {
    x = nx;
    y = ny;
    z = nz;
  }
  void Copy(const Vec3& v) { *this = v; }

  void Add(const Vec3& a, const Vec3& b);
  void Sub(const Vec3& a, const Vec3& b);
  void Scale(const Vec3& a, float s);
  void Negate(const Vec3& a);
  void AddInPlace(const Vec3& b);
  void DivideInPlace(float s);  // multiplies by 1 / s
  void Cross(const Vec3& a, const Vec3& b);

  float Dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
  static float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  float LengthSquared() const { return x * x + y * y + z * z; }
  bool IsFinite() const;
  float Length() const;
  float DistanceSquared(const Vec3& v) const;
  float Distance(const Vec3& v) const;

  void Normalize();
  void Normalized(const Vec3& a);

  void TransformPoint(const Vec3& p, const Mat4& m);  // [p, 1] x M
  void TransformInPlace(const Mat4& m);

  // A unit vector perpendicular to a. Any finite non-zero a gets a finite answer; a
  // zero vector gets the x axis (every direction is perpendicular to it).
  void Perpendicular(const Vec3& a);

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

static_assert(sizeof(Vec3) == 12);
