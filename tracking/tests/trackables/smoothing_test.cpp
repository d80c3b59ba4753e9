#include "tracking/trackables/smoothing.h"
#include "tracking/trackables/smoothing_vector_processing.h"
#include "tracking/trackables/image_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(IncompleteBeta, EndsAndOutsideAndKnownValues) {
  EXPECT_EQ(IncompleteBeta(0.0f, 3.0f, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(IncompleteBeta(1.0f, 3.0f, 0.5f), 1.0f);
  EXPECT_EQ(IncompleteBeta(-0.1f, 3.0f, 0.5f), 0.0f);
  EXPECT_EQ(IncompleteBeta(1.1f, 3.0f, 0.5f), 0.0f);
  // I(x; 1, 1) = x and I(x; 2, 1) = x^2; both branches of the continued fraction.
  for (float x : {0.1f, 0.3f, 0.6f, 0.9f}) {
    EXPECT_NEAR(IncompleteBeta(x, 1.0f, 1.0f), x, 1e-5f);
    EXPECT_NEAR(IncompleteBeta(x, 2.0f, 1.0f), x * x, 1e-5f);
  }
  // Symmetry I(x; a, b) = 1 - I(1 - x; b, a).
  EXPECT_NEAR(IncompleteBeta(0.4f, 3.0f, 0.5f), 1.0f - IncompleteBeta(0.6f, 0.5f, 3.0f), 1e-5f);
}

TEST(SmoothingBank, NoneOldAndBzFollowTheirWeights) {
  CSmoothingBank bank;
  bank.mSelected = 4;  // None
  bank.Reset(1.0, 2.0);
  bank.Smooth(5.0, -3.0);
  EXPECT_EQ(bank.mOutputA, 5.0);
  EXPECT_EQ(bank.mOutputB, -3.0);

  // Old with threshold 60: no change gives weight 2^(60 / 8.6667) - 1, a change of 60 or
  // more passes the input.
  struct Case {
    double previous, input, expected;
  };
  const double w = std::pow(2.0, 60.0 / (60.0 / 9.0 + 2.0)) - 1.0;
  const Case old[] = {{10.0, 10.0, 10.0}, {0.0, 60.0, 60.0}, {0.0, 90.0, 90.0},
                      {0.0, 30.0, 30.0 / (std::pow(2.0, 30.0 / (60.0 / 9.0 + 2.0)) - 1.0 + 1.0)}};
  bank.mSelected = 2;
  for (const Case& c : old) {
    bank.Reset(c.previous, c.previous);
    bank.Smooth(c.input, c.input);
    EXPECT_NEAR(bank.mOutputA, c.expected, 1e-9) << c.input;
  }
  EXPECT_NEAR(w, 120.0, 1.0);

  // BZ passes the input when the previous output is negative.
  bank.mSelected = 3;
  bank.Reset(-1.0, 5.0);
  bank.Smooth(7.0, 5.5);
  EXPECT_EQ(bank.mOutputA, 7.0);
  EXPECT_NEAR(bank.mOutputB, 5.0, 0.05);  // a small change is held strongly
}

TEST(SmoothingBank, ThresholdMinusOneMeansTheBanksOwn) {
  CSmoothingBank bank;
  bank.mSelected = 5;  // running average: the thresholds are the old value's weights
  bank.mThresholdA = 0.25;
  bank.Reset(0.0, 0.0);
  bank.Smooth(1.0, 1.0, -1.0, 0.5);
  EXPECT_DOUBLE_EQ(bank.mOutputA, 0.75);
  EXPECT_DOUBLE_EQ(bank.mOutputB, 0.5);
  bank.mThresholdA = 60.0;
  bank.mSelected = 2;
  bank.Reset(0.0, 0.0);  // Old, threshold 60 vs 30: a change of 40 is held only under 60
  bank.Smooth(40.0, 0.0, -1.0, -1.0);
  EXPECT_LT(bank.mOutputA, 40.0);
  bank.Reset(0.0, 0.0);
  bank.Smooth(40.0, 0.0, 30.0, 30.0);
  EXPECT_EQ(bank.mOutputA, 40.0);
}

TEST(SmoothingBank, KalmanNoiseFollowsTheChange) {
  CSmoothingBank bank;
  bank.mSelected = CSmoothingBank::kKalman;
  bank.SetParameters(0.5, 3.0f, 0.5f);
  auto* kalman = static_cast<CKalmanSmoothing*>(bank.Filter(CSmoothingBank::kKalman));

  bank.Reset(1.0, 0.0);
  bank.Smooth(1.0, 0.0);
  EXPECT_EQ(kalman->ProcessNoise(0), 0.0f);
  EXPECT_NEAR(bank.mOutputA, 1.0, 1e-6);
  // A tiny change keeps the output near the previous one.
  for (int i = 0; i < 5; ++i) bank.Smooth(1.001, 0.0);
  EXPECT_LT(bank.mOutputA, 1.0009);

  // A change at or beyond the strength gets the full process noise 0.01.
  for (double change : {0.5, 2.0}) {
    bank.Reset(1.0, 0.0);
    bank.Smooth(1.0 + change, 0.0);
    EXPECT_NEAR(kalman->ProcessNoise(0), 0.01f, 1e-6f) << change;
  }
  // Followed long enough, the output reaches a step it was given.
  bank.Reset(0.0, 0.0);
  for (int i = 0; i < 200; ++i) bank.Smooth(3.0, 0.0);
  EXPECT_NEAR(bank.mOutputA, 3.0, 0.05);

  // Only the selected filter takes parameters.
  EXPECT_EQ(bank.Filter(2)->mStrength, 1.0);
  EXPECT_EQ(bank.Filter(0)->mSpread, 2.0);
}

TEST(SmoothingVectorProcessing, SettingsResetAndSwitchedOffChannels) {
  Visorium::cModuleSmoothingVectorProcessing module;
  EXPECT_DOUBLE_EQ(module.Bank(0).Selected()->mStrength, 0.2);
  std::vector<uint8_t> record(Visorium::cModuleSmoothingVectorProcessing::kSettingsSize, 0);
  const double values[4] = {4.0, 8.0, 0.0, 20.0};
  for (int i = 0; i < 4; ++i) TrackableImage::PutF64(record.data() + 8 + 8 * i, values[i]);
  module.SetSettings(record.data());
  EXPECT_DOUBLE_EQ(module.Bank(0).Selected()->mStrength, 2.0 * 0.1 * 0.1);
  EXPECT_DOUBLE_EQ(module.Bank(1).Selected()->mStrength, 2.0 * 0.2 * 0.2);
  EXPECT_DOUBLE_EQ(module.Bank(5).Selected()->mStrength, 2.0 * 0.5 * 0.5);
  EXPECT_EQ(module.Bank(4).mSelected, CSmoothingBank::kKalman);
  EXPECT_EQ(module.Settings().mSmoothY, 8.0);  // the base module keeps the record's values

  // The base's settings operation reaches the banks too.
  Visorium::cModuleVectorProcessing& base = module;
  Visorium::cModuleVectorProcessingSettings settings = base.Settings();
  settings.mSmoothX = 40.0;
  base.SetSettings(settings);
  EXPECT_DOUBLE_EQ(module.Bank(0).Selected()->mStrength, 2.0);
  EXPECT_DOUBLE_EQ(module.Strength(0), 40.0);

  module.mPose[0] = 20000.0;
  module.mPose[1] = 5.0;
  module.mPose[3] = -std::nan("");
  module.Reset();
  EXPECT_EQ(module.mPose[0], 0.0);
  EXPECT_EQ(module.mPose[3], 0.0);
  EXPECT_EQ(module.Bank(1).mOutputA, 5.0);

  double x = 0.001, y = 5.001, z = 7.0, yaw = 0.0, pitch = 0.0, roll = 0.0;
  base.SmoothPose(1.0f, 1.0f, 0.0f, 0.0f, &x, &y, &z, &yaw, &pitch, &roll);
  EXPECT_EQ(z, 7.0);  // strength 0: unsmoothed
  EXPECT_LT(y, 5.001);
  EXPECT_GT(y, 4.999);
}
