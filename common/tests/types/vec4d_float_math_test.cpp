// Vec4d and the single-precision maths wrappers.
#include "common/src/types/float_math.h"
#include "common/src/types/vec4d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

TEST(Vec4d, ClearIndexCopyAndDot) {
  // Four doubles with no padding.
  static_assert(sizeof(Vec4d) == 32 && std::is_trivially_copyable_v<Vec4d>);
  Vec4d a(1, 2, 3, 4);
  Vec4d b = a;
  b[3] = -1;
  EXPECT_EQ(a[3], 4);  // the copy is separate
  // The last product is 4 x -1, so the sum is 10.
  EXPECT_DOUBLE_EQ(a.Dot(b), 1 + 4 + 9 - 4);
  b.Clear();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], 0.0);
}

TEST(FloatMath, WrappersComputeInSinglePrecisionAndNeverFail) {
  static_assert(std::is_same_v<decltype(SinF(0.0f)), float>);
  // Unlike the other wrappers, AbsF returns double.
  static_assert(std::is_same_v<decltype(AbsF(0.0f)), double>);
  EXPECT_FLOAT_EQ(SinF(0.5f), std::sin(0.5f));
  EXPECT_FLOAT_EQ(CosF(0.5f), std::cos(0.5f));
  EXPECT_FLOAT_EQ(SqrtF(2.0f), std::sqrt(2.0f));
  // The point (-1, 1) lies in the second quadrant, so the angle is 135 degrees; a plain arctangent
  // of y / x would give -45.
  EXPECT_FLOAT_EQ(ATan2F(1.0f, -1.0f), 2.3561945f);
  EXPECT_EQ(AbsF(-1.5f), 1.5);
  // Input outside the domain gives NaN without an error, so callers must check.
  EXPECT_TRUE(std::isnan(SqrtF(-1.0f)));
  EXPECT_TRUE(std::isnan(ACosF(1.5f)));
}
