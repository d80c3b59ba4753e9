#pragma once

// Double-precision 3-vector of the camera library's geometry kit. A plain value:
// no allocation, no locking. Rotations multiply column vectors from the left
// (v' = M v with M a row-major 3 x 3 Matrixd).

class Matrixd;

class Vec3d {
 public:
  Vec3d() = default;
  Vec3d(double x, double y, double z) : x(x), y(y), z(z) {}

  double X() const { return x; }
  double Y() const { return y; }
  double Z() const { return z; }

  void Clear() { x = y = z = 0.0; }
  void Set(double nx, double ny, double nz) {
    x = nx;
    y = ny;
    z = nz;
  }

  double Dot(const Vec3d& v) const { return x * v.x + y * v.y + z * v.z; }
  void AddInPlace(const Vec3d& v);
  void SubtractInPlace(const Vec3d& v);
  void ScaleInPlace(double s);
  void DivideInPlace(double s);
  void Cross(const Vec3d& a, const Vec3d& b);  // this = a x b; a or b may be this

  double Length() const;
  double Norm() const { return Length(); }
  double Distance(const Vec3d& v) const;

  // Divides by the length with no zero test (a zero vector becomes non-finite).
  double Normalize();
  // Divides only when the length exceeds 1e-8; returns the length either way.
  double NormalizeSafe();

  // Radians in [0, pi]; a zero vector gives pi/2.
  double AngleTo(const Vec3d& v) const;

  // this = M this; M must be 3 x 3 (throws otherwise).
  void Rotate(const Matrixd& m);

  // Distance (as float) to the segment a-b when this projects inside it; false and d
  // untouched when the projection falls outside. A zero-length segment is its point a.
  bool DistanceToSegment(const Vec3d& a, const Vec3d& b, float& d) const;
  // p = projection of point on the line a-b (written always); true when it lies
  // within the segment. A zero-length segment projects to a.
  static bool ProjectOntoSegment(const Vec3d& point, const Vec3d& a, const Vec3d& b,
                                 Vec3d& p);
  // Projection on the infinite line through a and b (a when a == b).
  static void ClosestPointOnLine(Vec3d& p, const Vec3d& point, const Vec3d& a,
                                 const Vec3d& b);
  static double DistanceToLine(const Vec3d& point, const Vec3d& a, const Vec3d& b);
  float LineDistance(const Vec3d& a, const Vec3d& b) const;

  // Closest points of the lines p1-q1 and p2-q2. Parallel lines are not detected
  // (they divide by zero); always returns true.
  static bool ClosestPointsOfLines(const Vec3d& p1, const Vec3d& q1, const Vec3d& p2,
                                   const Vec3d& q2, Vec3d& c1, Vec3d& c2);

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
