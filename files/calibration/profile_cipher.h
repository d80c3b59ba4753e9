#pragma once

#include <array>
#include <cstdint>

// The cipher of the calibration profile inside a calibration file: a 16-round Blowfish
// with tables of the format's own, run on each 8-byte block independently, between two
// whitening passes. Block halves are read and written little-endian (byte 0 the least
// significant byte of the left half).
//
// The key material is no secret, only the format's obfuscation: files are exchanged
// between builds that share it. It is a setting with the format's values as default,
// so a site that must read files of another key can say so; no state survives a call.
struct ProfileKeyMaterial {
  std::array<uint8_t, 32> mKey{};
  std::array<uint8_t, 16> mPadA{};   // whitens before the blocks when enciphering
  std::array<uint8_t, 16> mPadB{};   // whitens after them
  std::array<uint8_t, 16> mWhitenTable{};
  uint8_t mWhitenStart = 0;
  std::array<uint32_t, 18> mInitialP{};
  std::array<uint32_t, 4 * 256> mInitialS{};  // S-box 0 first
};

// The format's key material, built once.
const ProfileKeyMaterial& DefaultProfileKeyMaterial();

class cProfileCipher {
 public:
  // Key schedule from the initial tables of the key material; 521 block encipherments.
  void SetKey(const ProfileKeyMaterial& material, const uint8_t* key, int keyLength);
  void EncipherBlock(uint32_t& left, uint32_t& right) const;
  void DecipherBlock(uint32_t& left, uint32_t& right) const;

 private:
  uint32_t F(uint32_t x) const;

  std::array<uint32_t, 18> mP{};
  std::array<std::array<uint32_t, 256>, 4> mS{};
};

// Both throw "Empty profile" for a null buffer and "Non 8-byte aligned profile" for a
// length that is not a multiple of 8, with the buffer untouched.
void EncipherProfile(uint8_t* buffer, int length,
                     const ProfileKeyMaterial& material = DefaultProfileKeyMaterial());
void DecipherProfile(uint8_t* buffer, int length,
                     const ProfileKeyMaterial& material = DefaultProfileKeyMaterial());

// XORs each byte with the pad, the whitening table and a running sum of the pad bytes;
// its own inverse for the same pad.
void WhitenProfile(uint8_t* buffer, int length, const uint8_t* pad, int padLength,
                   const ProfileKeyMaterial& material = DefaultProfileKeyMaterial());

// Destination byte i = source byte i with its two 4-bit halves exchanged.
void SwapNibbles(const uint8_t* source, uint8_t* destination, int length);
