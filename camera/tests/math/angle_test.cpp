/*
 * Checks degree and radian conversion, wrapping into (-180, 180], and the helpers that compare two
 * angles across the 180 degree seam. Wrapping and the wrapped arithmetic store their result in the
 * Angle as well as returning it, so successive calls on one object build on each other. The free
 * functions take plain doubles.
 */
#include "camera/math/angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using Visorium::Angle;

TEST(AngleConversion, FactorsTakePiAsTenDigits) {
  EXPECT_EQ(Visorium::DegreesToRadians(1.0), 0.017453292522222223);
  EXPECT_EQ(Visorium::RadiansToDegrees(1.0), 57.29577950560105);
  EXPECT_NEAR(Visorium::DegreesToRadians(180.0), 3.141592654, 1e-15);
  // The ten-digit constant exceeds pi by about 4.1e-10, so the two must differ.
  EXPECT_NE(Visorium::DegreesToRadians(180.0), std::numbers::pi);
  EXPECT_NEAR(Visorium::RadiansToDegrees(3.141592654), 180.0, 1e-12);
}

TEST(AngleWrap, BringsValuesIntoHalfOpenRange) {
  struct Case { double in; double out; };
  const Case cases[] = {
      {-180, 180}, {540, 180}, {181, -179}, {190, -170}, {180, 180}, {-179, -179},
      {0, 0},      {360, 0},   {-360, 0},   {-540, 180}, {720.5, 0.5}, {-900, 180},
      {1e6 + 10, -70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Angle a(c.in);
    EXPECT_DOUBLE_EQ(a.Wrap(), c.out);
    EXPECT_DOUBLE_EQ(a.Degrees(), c.out);
  }
}

TEST(AngleWrap, HugeAndNonFiniteValuesEndAtOnce) {
  // Neighbouring doubles near 1e300 lie far more than 360 apart, so a loop subtracting 360 would
  // never change the value.
  Angle huge(1e300);
  const double wrapped = huge.Wrap();
  EXPECT_GT(wrapped, -180.0);
  EXPECT_LE(wrapped, 180.0);
  EXPECT_TRUE(std::isnan(Angle(INFINITY).Wrap()));
  EXPECT_TRUE(std::isnan(Angle(NAN).Wrap()));
}

TEST(AngleWrap, WrappedArithmetic) {
  Angle a(170);
  EXPECT_DOUBLE_EQ(a.AddWrapped(20), -170);
  // Starts from the stored -170: -190 wraps to 170, then 340 to -20, then 200 to -160.
  EXPECT_DOUBLE_EQ(a.SubtractWrapped(20), 170);
  EXPECT_DOUBLE_EQ(a.MultiplyWrapped(2), -20);
  EXPECT_DOUBLE_EQ(a.DivideWrapped(-0.1), -160);
  EXPECT_DOUBLE_EQ(a.Set(45).Degrees(), 45);
}

TEST(AngleFromVector, UsesAtan2InDegrees) {
  Angle a;
  EXPECT_DOUBLE_EQ(a.SetFromVector(0, 1), std::atan2(1.0, 0.0) * 57.29577950560105);
  // 180 * pi / 3.141592654 falls about 2.4e-8 short of 180, hence the loose tolerance.
  EXPECT_NEAR(a.SetFromVector(-1, 0), 180.0, 1e-6);
  EXPECT_NEAR(a.SetFromVector(1, -1), -45.0, 1e-6);
}

TEST(AngleDifference, TakesTheShortWayRound) {
  EXPECT_DOUBLE_EQ(Visorium::AngleDifference(170, -170), 20);
  EXPECT_DOUBLE_EQ(Visorium::AngleDifference(-170, 170), 20);
  EXPECT_DOUBLE_EQ(Visorium::AngleDifference(10, 30), 20);
  EXPECT_DOUBLE_EQ(Visorium::AngleDifference(0, 180), 180);
}

TEST(AngleWrapOffset, ShiftBringsFirstAngleNearest) {
  struct Case { double a, b, offset; };
  // The offset is added to a: 170 - 360 = -190 lies 20 from -170, while 170 itself lies 340 away.
  const Case cases[] = {
      {170, -170, -360}, {-170, 170, 360}, {10, 30, 0},
      {0, 180, 360},   // 0 ties with +360 and must be strictly nearest to win
      {180, 0, -360},  // 0 ties with -360; +360 is farther
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_DOUBLE_EQ(Visorium::AngleWrapOffset(c.a, c.b), c.offset);
  }
}

}  // namespace
