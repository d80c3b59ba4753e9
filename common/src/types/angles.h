#pragma once

// Degree/radian conversion of the shared float types: 57.29578 degrees per radian,
// applied in place (multiply for degrees, divide for radians).

inline constexpr float kDegreesPerRadian = 57.29578f;

inline void ToDegreesInPlace(float& radians) { radians *= kDegreesPerRadian; }
inline void ToRadiansInPlace(float& degrees) { degrees /= kDegreesPerRadian; }
