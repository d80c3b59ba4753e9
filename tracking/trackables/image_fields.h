#pragma once

#include "camera/util/little_endian.h"
#include "common/src/types/marker.h"

#include <cstdint>
#include <cstring>

// Little-endian fields of the trackable and flex-link stream images, at byte addresses
// inside a buffer the caller has sized.

namespace TrackableImage {

inline void PutI32(uint8_t* at, int32_t v) { Visorium::PutU32(at, static_cast<uint32_t>(v)); }
inline int32_t I32(const uint8_t* at) { return static_cast<int32_t>(Visorium::U32(at)); }
inline void PutF32(uint8_t* at, float v) { Visorium::PutU32(at, Visorium::FloatBits(v)); }
inline float F32(const uint8_t* at) { return Visorium::F32(at); }
inline void PutBool(uint8_t* at, bool v) { *at = v ? 1 : 0; }
inline bool Bool(const uint8_t* at) { return *at != 0; }

inline void PutF64(uint8_t* at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}
inline double F64(const uint8_t* at) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(at[i]) << (8 * i);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

constexpr int kMarkerSize = 24;

inline void PutMarker(uint8_t* at, const Marker& m) {
  PutF32(at, m.x);
  PutF32(at + 4, m.y);
  PutF32(at + 8, m.z);
  PutF32(at + 12, m.size);
  PutI32(at + 16, m.label);
  PutF32(at + 20, m.residual);
}
inline Marker GetMarker(const uint8_t* at) {
  Marker m;
  m.x = F32(at);
  m.y = F32(at + 4);
  m.z = F32(at + 8);
  m.size = F32(at + 12);
  m.label = I32(at + 16);
  m.residual = F32(at + 20);
  return m;
}

// A text field is usable when a terminator lies within it.
inline bool Terminated(const uint8_t* at, int size) { return std::memchr(at, 0, size) != nullptr; }

}  // namespace TrackableImage
