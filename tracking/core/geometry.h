#pragma once

#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"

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
