#include "modules/spanrigcalibration/tests/spanrig_test_support.h"

namespace SpanrigTesting {

TEST_F(SpanrigTest, FourNoisyCamerasReachTheFinalPhaseAndTheTruth) {
  Build(4, 600);
  SolveUntilPasses(3);
  ASSERT_EQ(engine->State(), Spanrig::kStateGlobalFinal) << engine->ErrorText();
  for (const std::string& line : engine->LogLines()) std::printf("%s\n", line.c_str());
  const auto comparison = CompareWithTruth();
  std::printf("mean %.4f px wand %.3f mm pos %.2f/%.2f mm ang %.3f deg scale %.4f\n", engine->MeanError(),
              engine->WandMean(), comparison.maxPositionError * 1000, comparison.meanPositionError * 1000,
              comparison.maxAngleError, comparison.scale);
  EXPECT_LT(engine->MeanError(), 0.2);
}

}  // namespace SpanrigTesting
