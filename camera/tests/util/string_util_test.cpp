/*
 * Checks the text, memory, number and atomic helpers at their edges: null and empty strings,
 * buffers that are too small, characters just outside a range and several threads at once. Buffers
 * are filled with a marker beforehand where a stray write has to show.
 */
#include "camera/util/string_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace Visorium;

TEST(StringUtil, ContainsNoCase) {
  // An empty needle is found in "x" but not in an empty haystack. A null needle counts as found in
  // "abc", and a null haystack contains nothing.
  struct Case { const char* needle; const char* haystack; bool found; };
  const Case cases[] = {
      {"MARKER", "active marker labeling", true},
      {"marker", "ActiveMarkerLabeling", true},
      {"", "x", true},
      {"", "", false},
      {"x", "", false},
      {"abc", "ab", false},
      {"abc", "abC", true},
      {"aab", "aaab", true},   // the match starts after a false start
      {"[", "{", false},       // only letters fold: '[' and '{' differ by 32 too
      {"@", "`", false},
      {"\xC4", "\xE4", false}, // no folding outside ASCII
      {nullptr, "abc", true},
      {"a", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.needle ? c.needle : "(null)") + " in " +
                 (c.haystack ? c.haystack : "(null)"));
    EXPECT_EQ(StringContainsNoCase(c.needle, c.haystack), c.found);
  }
}

TEST(StringUtil, EqualityWithAndWithoutCase) {
  EXPECT_TRUE(StringEqualNoCase("GroundPlaneVertOffset", "groundplanevertoffset"));
  // Both orders are tried, so that each side is once the one that runs out first.
  EXPECT_FALSE(StringEqualNoCase("abc", "abcd"));
  EXPECT_FALSE(StringEqualNoCase("abcd", "abc"));
  EXPECT_FALSE(StringEqualNoCase("[", "{"));
  EXPECT_TRUE(StringEqualNoCase("", ""));
  EXPECT_TRUE(StringEqual("abc", "abc"));
  EXPECT_FALSE(StringEqual("abc", "ABC"));
  EXPECT_FALSE(StringEqual("abc", "ab"));
}

TEST(StringUtil, StringCopyNeverWritesPastTheBuffer) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  StringCopy(buffer, "abc", 8);
  EXPECT_STREQ(buffer, "abc");
  std::memset(buffer, 'x', sizeof buffer);
  // The size includes the terminator: 4 leaves room for "012" and the zero at index 3, and index 4
  // must keep its marker.
  StringCopy(buffer, "0123456789", 4);
  EXPECT_STREQ(buffer, "012");
  EXPECT_EQ(buffer[4], 'x');
  StringCopy(buffer, "abc", 0);  // no room: untouched
  EXPECT_STREQ(buffer, "012");
}

TEST(StringUtil, HexDigitValue) {
  const char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(HexDigitValue(digits[i]), i);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('f'), 15);
  // These include the direct neighbours of the three digit ranges, such as '/' and ':' around '0'
  // to '9'. The result 0 does not tell an invalid character from '0'.
  for (char c : {'g', 'G', 'z', ' ', '\0', '/', ':', '@', '`', '\xFF'}) EXPECT_EQ(HexDigitValue(c), 0);
}

TEST(StringUtil, FormatHex24WritesLowByteFirst) {
  struct Case { uint32_t value; const char* text; };
  const Case cases[] = {
      {0x012345, "452301"},
      {0x000000, "000000"},
      {0xABCDEF, "EFCDAB"},
      {0xFF0A0B0C, "0C0B0A"},  // the top byte is not shown
  };
  for (const Case& c : cases) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    FormatHex24(c.value, out);
    EXPECT_STREQ(out, c.text);
    // Six digits and the terminator take indexes 0 to 6, so index 7 must be untouched.
    EXPECT_EQ(out[7], 'x');
  }
}

TEST(StringUtil, SmallNumberHelpers) {
  EXPECT_FLOAT_EQ(Lerp(2.0f, 4.0f, 0.25f), 2.5f);
  // The factor is not clamped to 1: 2 + 2 * (4 - 2) = 6.
  EXPECT_FLOAT_EQ(Lerp(2.0f, 4.0f, 2.0f), 6.0f);
  EXPECT_EQ(MinInt(-3, 2), -3);
  EXPECT_EQ(MaxInt(-3, 2), 2);
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  MemoryCopy(bytes + 1, bytes, 4);  // overlapping copies are safe
  // The array is now 1 1 2 3 4 6. A plain forward byte loop would have spread the first 1 and left
  // 1 here.
  EXPECT_EQ(bytes[4], 4);
  MemorySet(bytes, 9, 2);
  EXPECT_EQ(bytes[1], 9);
  EXPECT_EQ(bytes[2], 2);
}

TEST(StringUtil, AtomicCountersUnderContention) {
  int32_t counter = 0;
  std::vector<std::thread> threads;
  // Each pass adds one net, so four threads with 10000 passes each give 40000. A lost update would
  // change the total.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        AtomicIncrement(&counter);
        AtomicIncrement(&counter);
        AtomicDecrement(&counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  // Both functions return the value after the change.
  EXPECT_EQ(AtomicIncrement(&counter), 40001);
  EXPECT_EQ(AtomicDecrement(&counter), 40000);
}

}  // namespace
