#pragma once

#include "camera/math/vec3d.h"
#include "common/src/types/marker.h"
#include "tracking/trackables/trackable.h"

#include <cmath>

// Small conversions of the club tracker between markers (floats), vectors (doubles) and
// a trackable's pose. Metres throughout.
namespace ClubGeometry {

constexpr float kMetresPerSecondToMph = 2.2369363f;
constexpr double kDegreesPerRadian = 57.29577950560105;

inline Vec3d ToVec(const Marker& m) { return Vec3d(m.x, m.y, m.z); }

// Position only: size, label and the last word are 0.
inline Marker ToMarker(const Vec3d& v) {
  Marker m{};
  m.x = static_cast<float>(v.x);
  m.y = static_cast<float>(v.y);
  m.z = static_cast<float>(v.z);
  return m;
}

inline bool Finite(const Marker& m) { return std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z); }
inline bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline double Distance(const Vec3d& a, const Vec3d& b) { return a.Distance(b); }

inline Vec3d Minus(const Vec3d& a, const Vec3d& b) { return Vec3d(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec3d Plus(const Vec3d& a, const Vec3d& b) { return Vec3d(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec3d Times(const Vec3d& a, double s) { return Vec3d(a.x * s, a.y * s, a.z * s); }

// Unit vector, or zero for a zero (or non-finite) vector, so that a head standing still
// gives no direction rather than a NaN.
inline Vec3d Normalised(const Vec3d& v) {
  const double length = v.Length();
  if (!(length > 0.0) || !std::isfinite(length)) return Vec3d(0.0, 0.0, 0.0);
  return Times(v, 1.0 / length);
}

// Angle between two vectors in degrees.
inline double AngleDegrees(const Vec3d& a, const Vec3d& b) { return a.AngleTo(b) * kDegreesPerRadian; }

inline Vec3d LocalToWorld(const CSolveState& state, const Vec3d& p) {
  float x = static_cast<float>(p.x), y = static_cast<float>(p.y), z = static_cast<float>(p.z);
  state.LocalToWorld(&x, &y, &z);
  return Vec3d(x, y, z);
}

inline Vec3d WorldToLocal(const CSolveState& state, const Vec3d& p) {
  float x = static_cast<float>(p.x), y = static_cast<float>(p.y), z = static_cast<float>(p.z);
  state.WorldToLocal(&x, &y, &z);
  return Vec3d(x, y, z);
}

inline Vec3d Position(const CSolveState& state) { return Vec3d(state.x, state.y, state.z); }

}  // namespace ClubGeometry
