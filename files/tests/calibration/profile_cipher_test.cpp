#include "files/calibration/profile_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(ProfileCipher, DecipherRestoresEveryAlignedLength) {
  for (size_t length : {8u, 16u, 4104u}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> plain = RandomBytes(length, static_cast<unsigned>(length));
    std::vector<uint8_t> bytes = plain;
    EncipherProfile(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_NE(bytes, plain);
    DecipherProfile(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes, plain);
  }
}

TEST(ProfileCipher, RefusesNullAndUnalignedBuffersUntouched) {
  std::vector<uint8_t> bytes = RandomBytes(12, 1);
  const std::vector<uint8_t> before = bytes;
  for (auto run : {EncipherProfile, DecipherProfile}) {
    try {
      run(bytes.data(), 12, DefaultProfileKeyMaterial());
      ADD_FAILURE() << "12 bytes accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, "Non 8-byte aligned profile");
    }
    EXPECT_EQ(bytes, before);
    for (int length : {8, 12}) {
      try {
        run(nullptr, length, DefaultProfileKeyMaterial());
        ADD_FAILURE() << "null accepted";
      } catch (const char* text) {
        EXPECT_STREQ(text, "Empty profile");
      }
    }
  }
}

// Equal blocks at 0 and 8 differ only through the position-dependent whitening: with
// neutral whitening (zero pads, table and start) they encipher alike.
TEST(ProfileCipher, BlocksAreIndependentAndWhiteningDependsOnPosition) {
  std::vector<uint8_t> bytes(16, 0x5A);
  EncipherProfile(bytes.data(), 16);
  EXPECT_NE(std::memcmp(bytes.data(), bytes.data() + 8, 8), 0);

  ProfileKeyMaterial neutral = DefaultProfileKeyMaterial();
  neutral.mPadA.fill(0);
  neutral.mPadB.fill(0);
  neutral.mWhitenTable.fill(0);
  neutral.mWhitenStart = 0;
  std::vector<uint8_t> plain(16, 0x5A);
  EncipherProfile(plain.data(), 16, neutral);
  EXPECT_EQ(std::memcmp(plain.data(), plain.data() + 8, 8), 0);
  EXPECT_NE(plain[0], 0x5A);
}

// The format's own key schedule is made once and kept: material differing from the
// format's in its key or in either initial table must still get its own schedule.
TEST(ProfileCipher, KeyAndInitialTablesOtherThanTheFormatsGetTheirOwnSchedule) {
  const std::vector<uint8_t> plain = RandomBytes(64, 11);
  std::vector<uint8_t> standard = plain;
  EncipherProfile(standard.data(), 64);
  struct Change {
    const char* name;
    void (*apply)(ProfileKeyMaterial&);
  };
  const Change changes[] = {
      {"key", [](ProfileKeyMaterial& m) { m.mKey[31] ^= 0x80; }},
      {"initial P", [](ProfileKeyMaterial& m) { m.mInitialP[17] ^= 1; }},
      {"initial S", [](ProfileKeyMaterial& m) { m.mInitialS[1023] ^= 1; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    ProfileKeyMaterial other = DefaultProfileKeyMaterial();
    c.apply(other);
    std::vector<uint8_t> bytes = plain;
    EncipherProfile(bytes.data(), 64, other);
    EXPECT_NE(bytes, standard);
    DecipherProfile(bytes.data(), 64, other);
    EXPECT_EQ(bytes, plain);
  }
  // And the format's own material, as a copy, still deciphers with the kept schedule.
  const ProfileKeyMaterial copy = DefaultProfileKeyMaterial();
  DecipherProfile(standard.data(), 64, copy);
  EXPECT_EQ(standard, plain);
}

TEST(ProfileCipher, WhiteningIsItsOwnInverse) {
  const ProfileKeyMaterial& m = DefaultProfileKeyMaterial();
  const std::vector<uint8_t> plain = RandomBytes(40, 7);
  std::vector<uint8_t> bytes = plain;
  WhitenProfile(bytes.data(), 40, m.mPadA.data(), 16);
  EXPECT_NE(bytes, plain);
  WhitenProfile(bytes.data(), 40, m.mPadA.data(), 16);
  EXPECT_EQ(bytes, plain);
  uint8_t swapped[2];
  const uint8_t source[2] = {0x1F, 0xA0};
  SwapNibbles(source, swapped, 2);
  EXPECT_EQ(swapped[0], 0xF1);
  EXPECT_EQ(swapped[1], 0x0A);
}

// The hexadecimal digits of pi's fraction, as 32-bit words (fixed point, Machin's
// formula): the published initial tables of the block cipher.
std::vector<uint32_t> PiFractionWords(size_t count) {
  const size_t n = count + 3;   // word 0 the integer part, two guard words
  using Big = std::vector<uint32_t>;
  auto divide = [n](Big& x, uint32_t d) {
    uint64_t rest = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t value = (rest << 32) | x[i];
      x[i] = static_cast<uint32_t>(value / d);
      rest = value % d;
    }
  };
  auto addScaled = [n](Big& sum, const Big& x, uint32_t factor, bool subtract) {
    Big scaled(n);
    uint64_t carry = 0;
    for (size_t i = n; i-- > 0;) {
      const uint64_t value = static_cast<uint64_t>(x[i]) * factor + carry;
      scaled[i] = static_cast<uint32_t>(value);
      carry = value >> 32;
    }
    int64_t c = 0;
    for (size_t i = n; i-- > 0;) {
      int64_t value = static_cast<int64_t>(sum[i]) + (subtract ? -static_cast<int64_t>(scaled[i]) : scaled[i]) + c;
      c = 0;
      if (value < 0) { value += (int64_t{1} << 32); c = -1; }
      if (value >= (int64_t{1} << 32)) { value -= (int64_t{1} << 32); c = 1; }
      sum[i] = static_cast<uint32_t>(value);
    }
  };
  auto isZero = [](const Big& x) {
    for (uint32_t w : x) if (w) return false;
    return true;
  };
  Big pi(n, 0);
  // pi = 16 atan(1/5) - 4 atan(1/239), each atan(1/x) = sum (-1)^k / ((2k+1) x^(2k+1)).
  for (auto [x, factor, negative] : {std::tuple{5u, 16u, false}, std::tuple{239u, 4u, true}}) {
    Big power(n, 0);
    power[0] = 1;
    divide(power, x);
    for (uint32_t k = 0; !isZero(power); ++k) {
      Big term = power;
      divide(term, 2 * k + 1);
      addScaled(pi, term, factor, negative != (k % 2 == 1));
      divide(power, x * x);
    }
  }
  return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + static_cast<long>(count));
}

// With the published tables the key schedule and the rounds give the published
// results (key and block as big-endian words there).
TEST(ProfileCipher, MatchesThePublishedCipherWithItsTables) {
  const std::vector<uint32_t> words = PiFractionWords(18 + 1024);
  ASSERT_EQ(words[0], 0x243F6A88u);
  ASSERT_EQ(words[18], 0xD1310BA6u);
  ProfileKeyMaterial published;
  std::copy_n(words.begin(), 18, published.mInitialP.begin());
  std::copy_n(words.begin() + 18, 1024, published.mInitialS.begin());

  struct Case { uint8_t keyByte; uint32_t left, right, wantLeft, wantRight; };
  const Case cases[] = {
      {0x00, 0x00000000u, 0x00000000u, 0x4EF99745u, 0x6198DD78u},
      {0xFF, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x51866FD5u, 0xB85ECB8Au},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyByte);
    const uint8_t key[8] = {c.keyByte, c.keyByte, c.keyByte, c.keyByte, c.keyByte, c.keyByte, c.keyByte, c.keyByte};
    cProfileCipher cipher;
    cipher.SetKey(published, key, 8);
    uint32_t left = c.left, right = c.right;
    cipher.EncipherBlock(left, right);
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_EQ(right, c.wantRight);
    cipher.DecipherBlock(left, right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
  // The format's own tables are not the published ones.
  EXPECT_NE(DefaultProfileKeyMaterial().mInitialP[0], 0x243F6A88u);
}

}  // namespace
