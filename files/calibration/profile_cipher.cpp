/*
 * Enciphers and deciphers a profile buffer in place. Both directions run through RunProfile, which
 * whitens the buffer, passes each 8-byte block through the block cipher and whitens again. The
 * cipher works from tables that SetKey derives from the key material, so it must be keyed before
 * any block is run. The default material and its key schedule are each built on first use and then
 * kept as constants; a schedule for other material lives only as long as the call.
 */
#include "files/calibration/profile_cipher.h"

#include <algorithm>

namespace {

// The format's key, pads and whitening table, held nibble-swapped as the format keeps
// them; DefaultProfileKeyMaterial restores them.
constexpr uint8_t kSwappedKey[32] = {0x45, 0x17, 0x38, 0x3F, 0x55, 0xB8, 0x16, 0x3B, 0xE7, 0xBF, 0x74,
                                     0xEB, 0x83, 0x19, 0x5B, 0x39, 0xDC, 0xC6, 0x8B, 0x2A, 0xDE, 0xE3,
                                     0x98, 0x39, 0xF1, 0xB7, 0xC9, 0x60, 0xFC, 0x77, 0xD0, 0x6A};
constexpr uint8_t kSwappedPadA[16] = {0x3A, 0x7F, 0xEC, 0x0B, 0x66, 0xA5, 0x34, 0x63,
                                      0x2F, 0x6A, 0x84, 0x62, 0xC1, 0x84, 0x8C, 0xEC};
constexpr uint8_t kSwappedPadB[16] = {0x57, 0xE4, 0x95, 0xBD, 0x25, 0x27, 0x1F, 0x70,
                                      0x3B, 0x2C, 0x8A, 0x48, 0x20, 0xEA, 0xCD, 0x9C};
constexpr uint8_t kSwappedWhitenTable[16] = {0x41, 0x44, 0x93, 0xD6, 0x58, 0xA9, 0x32, 0x3B,
                                             0x68, 0xA6, 0x62, 0x99, 0xEE, 0x95, 0x00, 0x15};
constexpr uint8_t kWhitenStart = 0x68;
// The initial P and S tables are the words of one SplitMix64 stream from this seed,
// P first, then S-boxes 0 to 3 (low word of each output, then high word).
constexpr uint64_t kTableSeed = 0x26206C62CD17E2EEull;

// Advances the caller's state, so successive calls give successive outputs. The unsigned
// arithmetic is meant to wrap at 64 bits.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

ProfileKeyMaterial BuildDefaultMaterial() {
  ProfileKeyMaterial m;
  SwapNibbles(kSwappedKey, m.mKey.data(), 32);
  SwapNibbles(kSwappedPadA, m.mPadA.data(), 16);
  SwapNibbles(kSwappedPadB, m.mPadB.data(), 16);
  SwapNibbles(kSwappedWhitenTable, m.mWhitenTable.data(), 16);
  m.mWhitenStart = kWhitenStart;
  uint64_t state = kTableSeed;
  uint32_t words[18 + 1024];
  // Fills two words per step: 1042 words take 521 outputs. The total is even, so the i + 1 below
  // stays inside the array.
  for (size_t i = 0; i < std::size(words); i += 2) {
    const uint64_t value = SplitMix64(state);
    words[i] = static_cast<uint32_t>(value);
    words[i + 1] = static_cast<uint32_t>(value >> 32);
  }
  std::copy(words, words + 18, m.mInitialP.begin());
  std::copy(words + 18, words + 18 + 1024, m.mInitialS.begin());
  return m;
}

uint32_t LoadLE(const uint8_t* at) {
  // Shifts make the result independent of the host's byte order: 01 02 03 04 loads as 0x04030201.
  // Without the casts, a top byte of 0x80 or more would be shifted into the sign bit of an int.
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void StoreLE(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void CheckProfile(const uint8_t* buffer, int length) {
  if (!buffer) throw "Empty profile";
  // The sign needs its own test, as -8 % 8 is also 0. A length of 0 passes and leaves nothing to
  // do.
  if (length < 0 || length % 8 != 0) throw "Non 8-byte aligned profile";
}

}  // namespace

const ProfileKeyMaterial& DefaultProfileKeyMaterial() {
  // Initialised on the first call; the language makes concurrent first callers wait for it.
  static const ProfileKeyMaterial material = BuildDefaultMaterial();
  return material;
}

uint32_t cProfileCipher::F(uint32_t x) const {
  // Every index is a byte: the boxes are read through their data, unchecked, as this
  // runs 16 times for every 8 bytes of a profile.
  const uint32_t* s0 = mS[0].data();
  const uint32_t* s1 = mS[1].data();
  const uint32_t* s2 = mS[2].data();
  const uint32_t* s3 = mS[3].data();
  // Each byte of x, highest first, selects from its own box: 0x01020304 reads s0[1], s1[2], s2[3]
  // and s3[4]. The sums wrap at 32 bits.
  return ((s0[x >> 24] + s1[(x >> 16) & 0xFF]) ^ s2[(x >> 8) & 0xFF]) + s3[x & 0xFF];
}

void cProfileCipher::EncipherBlock(uint32_t& left, uint32_t& right) const {
  const uint32_t* p = mP.data();
  uint32_t l = left, r = right;
  // Each round changes one half by an XOR that depends only on the other, which is why F itself
  // need not be invertible.
  for (int i = 0; i < 16; ++i) {
    l ^= p[i];
    r ^= F(l);
    std::swap(l, r);
  }
  // Takes back the swap of the last round, so that p[16] and p[17] meet the halves from which
  // DecipherBlock removes them.
  std::swap(l, r);
  r ^= p[16];
  l ^= p[17];
  left = l;
  right = r;
}

void cProfileCipher::DecipherBlock(uint32_t& left, uint32_t& right) const {
  const uint32_t* p = mP.data();
  uint32_t l = left, r = right;
  // The same rounds with the P entries in reverse, 17 down to 2, leaving p[1] and p[0] for the
  // end.
  for (int i = 17; i > 1; --i) {
    l ^= p[i];
    r ^= F(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= p[1];
  l ^= p[0];
  left = l;
  right = r;
}

void cProfileCipher::SetKey(const ProfileKeyMaterial& material, const uint8_t* key, int keyLength) {
  for (int box = 0; box < 4; ++box) {
    std::copy_n(material.mInitialS.begin() + box * 256, 256, mS[box].begin());
  }
  int at = 0;
  for (int i = 0; i < 18; ++i) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      // Key bytes enter highest first, unlike the block halves: 01 02 03 04 gives 0x01020304. The
      // 18 words take 72 bytes, so a 32-byte key is used twice and then its first 8 bytes again. A
      // length of 0 leaves the initial P as it is.
      word = (word << 8) | (keyLength > 0 ? key[at] : 0);
      if (keyLength > 0) at = (at + 1) % keyLength;
    }
    mP[i] = material.mInitialP[i] ^ word;
  }
  // The pair is carried from one encipherment to the next, through P and on into the boxes, and
  // each call already uses the entries just replaced. The order is therefore part of the result: 9
  // calls for P, then 128 for each box.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherBlock(left, right);
    mP[i] = left;
    mP[i + 1] = right;
  }
  for (auto& box : mS) {
    for (int j = 0; j < 256; j += 2) {
      EncipherBlock(left, right);
      box[j] = left;
      box[j + 1] = right;
    }
  }
}

void WhitenProfile(uint8_t* buffer, int length, const uint8_t* pad, int padLength,
                   const ProfileKeyMaterial& material) {
  // Leaves the buffer as it is, without an error. A padLength of 0 would otherwise never match k
  // and run past the pad.
  if (!buffer || !pad || padLength <= 0) return;
  const uint8_t* table = material.mWhitenTable.data();
  uint8_t sum = material.mWhitenStart;
  int k = 0;
  for (int i = 0; i < length; ++i) {
    // The sum takes in pad bytes, not data, so a second pass produces the same mask and cancels
    // the first. It wraps at 256: 0xF0 + 0x20 gives 0x10.
    sum = static_cast<uint8_t>(sum + pad[k]);
    buffer[i] ^= static_cast<uint8_t>(pad[k] ^ table[i & 15] ^ sum);
    if (++k == padLength) k = 0;
  }
}

void SwapNibbles(const uint8_t* source, uint8_t* destination, int length) {
  for (int i = 0; i < length; ++i) {
    // The cast drops what the left shift pushes above eight bits: 0x12 gives 0x120 | 0x01, stored
    // as 0x21. Swapping twice restores the byte.
    destination[i] = static_cast<uint8_t>((source[i] << 4) | (source[i] >> 4));
  }
}

namespace {

// Whitening, the blocks each on their own, whitening again: the two directions differ
// only in the order of the pads and the direction of the block cipher.
// The key schedule of the format's own material, made once: it costs as much as
// deciphering a profile of four kilobytes, and every file of the format needs it.
const cProfileCipher& ScheduleOf(const ProfileKeyMaterial& material, cProfileCipher& other) {
  static const cProfileCipher standard = [] {
    const ProfileKeyMaterial& m = DefaultProfileKeyMaterial();
    cProfileCipher cipher;
    cipher.SetKey(m, m.mKey.data(), 32);
    return cipher;
  }();
  const ProfileKeyMaterial& d = DefaultProfileKeyMaterial();
  // Compares just what SetKey uses; material differing only in pads or whitening can share the
  // standard schedule.
  if (material.mKey == d.mKey && material.mInitialP == d.mInitialP && material.mInitialS == d.mInitialS) {
    return standard;
  }
  // The result refers to the caller's object, which has to outlive its use.
  other.SetKey(material, material.mKey.data(), 32);
  return other;
}

void RunProfile(uint8_t* buffer, int length, const ProfileKeyMaterial& material, bool encipher) {
  CheckProfile(buffer, length);
  // Enciphering puts pad B on last, so deciphering must take it off first and pad A at the end.
  const uint8_t* first = encipher ? material.mPadA.data() : material.mPadB.data();
  const uint8_t* second = encipher ? material.mPadB.data() : material.mPadA.data();
  WhitenProfile(buffer, length, first, 16, material);
  cProfileCipher own;
  const cProfileCipher& cipher = ScheduleOf(material, own);
  // No block depends on another, so equal blocks after whitening give equal results. CheckProfile
  // has ensured that the last block is whole.
  for (int at = 0; at < length; at += 8) {
    uint32_t left = LoadLE(buffer + at), right = LoadLE(buffer + at + 4);
    if (encipher) {
      cipher.EncipherBlock(left, right);
    } else {
      cipher.DecipherBlock(left, right);
    }
    StoreLE(buffer + at, left);
    StoreLE(buffer + at + 4, right);
  }
  WhitenProfile(buffer, length, second, 16, material);
}

}  // namespace

void EncipherProfile(uint8_t* buffer, int length, const ProfileKeyMaterial& material) {
  RunProfile(buffer, length, material, true);
}

void DecipherProfile(uint8_t* buffer, int length, const ProfileKeyMaterial& material) {
  RunProfile(buffer, length, material, false);
}
