#pragma once

#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"

#include <cmath>

// Small geometry helpers of the tracking core, next to the shared Vec3 and Mat4 (row
// vectors, translation in elements 12 to 14).

// Image coordinates and camera-model intermediates, pixels.
struct Vec2 {
  Vec2() = default;
  Vec2(float x, float y) : x(x), y(y) {}

  Vec2& Clear() {
    x = y = 0.0f;
    return *this;
  }
  Vec2& Set(float nx, float ny) {
    x = nx;
    y = ny;
    return *this;
  }
  void Sub(Vec2& out, const Vec2& other) const { out.Set(x - other.x, y - other.y); }
  float LengthSquared() const { return x * x + y * y; }
  void DivideInPlace(float s) {
    const float inverse = 1.0f / s;
    x *= inverse;
    y *= inverse;
  }

  float x = 0.0f;
  float y = 0.0f;
};

struct Plane {
  // nx (v.x + nx d) + ny (v.y + ny d) + nz (v.z + nz d): n.v + d for a unit normal.
  float SignedDistance(const Vec3& v) const {
    return nx * (v.x + nx * d) + ny * (v.y + ny * d) + nz * (v.z + nz * d);
  }

  float nx = 0.0f;
  float ny = 0.0f;
  float nz = 0.0f;
  float d = 0.0f;
};

// Left-handed perspective projection (vertical field of view in radians): element 0 =
// 1/tan(fovY/2)/aspect, 5 = 1/tan(fovY/2), 10 = far/(far - near), 11 = 1,
// 14 = -near far/(far - near), all others 0.
void Mat4Perspective(Mat4& out, float fovY, float aspect, float nearZ, float farZ);

// Left-handed view matrix: z = unit(at - eye), x = unit(up x z), y = z x x; columns 0
// to 2 are x, y, z and the translation row is (-x.eye, -y.eye, -z.eye).
void Mat4LookAt(Mat4& out, const Vec3& eye, const Vec3& at, const Vec3& up);

// Distance from point to the line through origin along a unit direction. A zero
// direction gives the distance to origin.
float DistanceToLine(const Vec3& point, const Vec3& origin, const Vec3& direction);

// v mapped by the rotation part of M only (no translation).
Vec3 TransformDirection(const Vec3& v, const Mat4& m);

// Two unit vectors square to the unit vector axis and to each other, side x up = axis:
// side from the world axis least along it, up = axis x side.
inline void AcrossAxis(const double axis[3], double side[3], double up[3]) {
  const int least = std::fabs(axis[0]) <= std::fabs(axis[1]) && std::fabs(axis[0]) <= std::fabs(axis[2]) ? 0
                    : std::fabs(axis[1]) <= std::fabs(axis[2])                                         ? 1
                                                                                                         : 2;
  double other[3] = {0.0, 0.0, 0.0};
  other[least] = 1.0;
  side[0] = axis[1] * other[2] - axis[2] * other[1];
  side[1] = axis[2] * other[0] - axis[0] * other[2];
  side[2] = axis[0] * other[1] - axis[1] * other[0];
  const double length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
  for (int k = 0; k < 3; ++k) side[k] /= length;
  up[0] = axis[1] * side[2] - axis[2] * side[1];
  up[1] = axis[2] * side[0] - axis[0] * side[2];
  up[2] = axis[0] * side[1] - axis[1] * side[0];
}
