/*
 * Pins the memory layout of a marker record: six 4-byte fields with no padding, 24 bytes each, so
 * two fill 48. A plain copy must match the source byte for byte.
 */
#include "common/src/types/marker.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

TEST(Marker, SixWordsInFieldOrder) {
  static_assert(offsetof(Marker, x) == 0);
  static_assert(offsetof(Marker, y) == 4);
  static_assert(offsetof(Marker, z) == 8);
  static_assert(offsetof(Marker, size) == 12);
  static_assert(offsetof(Marker, label) == 16);
  static_assert(offsetof(Marker, residual) == 20);
  Marker markers[2];
  EXPECT_EQ(sizeof(markers), 48u);
  Marker a{1.5f, -2.0f, 3.25f, 0.012f, 42, 0.0004f};
  Marker b = a;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(Marker)), 0);
  EXPECT_EQ(b.label, 42);
  EXPECT_EQ(b.residual, 0.0004f);
}

}  // namespace
