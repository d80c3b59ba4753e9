#include "camera/util/rate_meters.h"

#include <gtest/gtest.h>

namespace {

// Meters driven by a clock the test moves by hand.
class ManualDataRateMeter : public Visorium::cDataRateMeter {
 public:
  double now = 0;

 protected:
  double Now() override { return now; }
};

class ManualFrameRateMeter : public Visorium::cFrameRateMeter {
 public:
  ManualFrameRateMeter() { Reset(); }
  void Advance(double seconds) { mClock += seconds; }

 protected:
  double Now() override { return mClock - mStart; }
  void RestartClock() override { mStart = mClock; }

 private:
  double mClock = 100.0;
  double mStart = 0;
};

TEST(DataRateMeter, RateNeedsTwoRecentSamples) {
  ManualDataRateMeter meter;
  EXPECT_EQ(meter.Rate(), 0.0f);
  meter.AddPacket(1000);
  EXPECT_EQ(meter.Rate(), 0.0f);
  meter.now = 0.5;
  meter.AddPacket(1000);
  EXPECT_FLOAT_EQ(meter.Rate(), 4000.0f);
  EXPECT_FLOAT_EQ(meter.AverageBytes(), 1000.0f);
  meter.now = 1.5;  // exactly 1 s after the newest: still shown
  EXPECT_FLOAT_EQ(meter.Rate(), 4000.0f);
  meter.now = 2.0;  // 1.5 s after the newest
  EXPECT_EQ(meter.Rate(), 0.0f);
}

TEST(DataRateMeter, KeepsTheLastTenSamples) {
  ManualDataRateMeter meter;
  for (int i = 0; i < 25; ++i) {
    meter.now = 0.1 * i;
    meter.AddPacket(i < 15 ? 1 : 100);  // the last ten are 100 bytes each
  }
  EXPECT_FLOAT_EQ(meter.AverageBytes(), 100.0f);
  // 1000 bytes between t = 1.5 and t = 2.4.
  EXPECT_NEAR(meter.Rate(), 1000.0 / 0.9, 0.01);
}

TEST(DataRateMeter, SamplesWithinOneTickGiveNoRate) {
  ManualDataRateMeter meter;
  meter.AddPacket(10);
  meter.AddPacket(10);
  EXPECT_EQ(meter.Rate(), 0.0f);
  EXPECT_FLOAT_EQ(meter.AverageBytes(), 10.0f);
}

TEST(FrameRateMeter, ZeroBeforeAnySlotIsFinished) {
  ManualFrameRateMeter meter;
  EXPECT_EQ(meter.Rate(), 0.0f);
  meter.AddFrames(5);
  EXPECT_EQ(meter.Rate(), 0.0f);
}

TEST(FrameRateMeter, ASlotCountsOnceTheNextCallShiftsIt) {
  ManualFrameRateMeter meter;
  meter.Advance(0.2);
  meter.AddFrames(1);  // finishes the empty first slot; this frame opens the next
  for (int i = 0; i < 14; ++i) {
    meter.Advance(0.01);
    meter.AddFrames(1);
  }
  // 15 frames held over 0.14 s, but the slot is still being filled.
  EXPECT_EQ(meter.Rate(), 0.0f);
  meter.Advance(0.06);
  meter.AddFrames(1);  // 0.2 s after the last shift: the slot is finished
  // Finished slots: 15 frames over 0.2 s and the empty first slot of 0.2 s.
  EXPECT_NEAR(meter.Rate(), 15.0 / 0.4, 0.01);
}

TEST(FrameRateMeter, SteadyRateAndOldSlotsDropOut) {
  ManualFrameRateMeter meter;
  // 100 frames per second for 10 s, added every 10 ms.
  for (int i = 0; i < 1000; ++i) {
    meter.Advance(0.01);
    meter.AddFrames(1);
  }
  EXPECT_NEAR(meter.Rate(), 100.0, 2.0);
  // Then 50 per second: after 30 slots the old rate is gone entirely.
  for (int i = 0; i < 1000; ++i) {
    meter.Advance(0.02);
    meter.AddFrames(1);
  }
  EXPECT_NEAR(meter.Rate(), 50.0, 1.0);
  meter.Reset();
  EXPECT_EQ(meter.Rate(), 0.0f);
}

}  // namespace
