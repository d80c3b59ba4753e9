#pragma once

#include <cstdint>
#include <cstring>

namespace Visorium {

// Little-endian fields at a byte address, for device packets and file headers built in
// place. The caller keeps the address inside its buffer.

inline void PutU16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t U16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

inline uint32_t U32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// The IEEE-754 bits of a float, and back.
inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

inline float F32(const uint8_t* at) {
  const uint32_t bits = U32(at);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

inline void PutU64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t U64(const uint8_t* at) {
  return static_cast<uint64_t>(U32(at)) | (static_cast<uint64_t>(U32(at + 4)) << 32);
}

inline void PutF64(uint8_t* at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutU64(at, bits);
}

inline double F64(const uint8_t* at) {
  const uint64_t bits = U64(at);
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace Visorium
