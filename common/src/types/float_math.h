#pragma once

#include <cmath>

// Single-precision maths of the shared float types: no failure path, degenerate input
// gives non-finite results (the square root of a negative, the arc cosine past 1).
inline float SinF(float radians) { return std::sin(radians); }
inline float CosF(float radians) { return std::cos(radians); }
inline float SqrtF(float value) { return std::sqrt(value); }
inline float ACosF(float value) { return std::acos(value); }
inline float ATan2F(float y, float x) { return std::atan2(y, x); }
// The absolute value widened to double.
inline double AbsF(float value) { return std::fabs(static_cast<double>(value)); }
