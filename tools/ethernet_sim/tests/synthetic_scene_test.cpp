// The simulated cameras' lens: what they image, the engine's correction (the lens
// polynomial applied to observed pixels) carries back to the pinhole's pixel.
#include "tools/ethernet_sim/synthetic_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using EthernetSim::ObservedPixel;
using EthernetSim::SimulatedView;

TEST(SimulatedLens, TheEnginesCorrectionOfEveryObservedPixelGivesTheIdealPixel) {
  const SimulatedView view = SimulatedView::LookingAt({0, 2500, 4000}, {0, 800, 0});
  Visorium::LensDistortion tangential = view.lens;  // the correction's other terms too
  tangential.p1 = 2e-4;
  tangential.p2 = -3e-4;
  for (const Visorium::LensDistortion& lens : {view.lens, tangential}) {
    double worst = 0.0, moved = 0.0;
    for (int i = 0; i <= 16; ++i) {
      for (int j = 0; j <= 16; ++j) {
        const double ideal[2] = {view.width * i / 16.0, view.height * j / 16.0};
        double x, y;
        ASSERT_TRUE(ObservedPixel(lens, ideal[0], ideal[1], x, y)) << i << ", " << j;
        moved = std::max(moved, std::hypot(x - ideal[0], y - ideal[1]));
        float cx = static_cast<float>(x), cy = static_cast<float>(y);
        lens.Distort(cx, cy);  // the engine's correction of an observed centroid
        worst = std::max(worst, std::hypot(cx - ideal[0], cy - ideal[1]));
      }
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_GT(moved, 10.0);  // the lens does bend the corners
  }
}

TEST(SimulatedLens, AnOffLensAndAPointNoLensReachesAreHandled) {
  Visorium::LensDistortion off;
  double x, y;
  EXPECT_TRUE(ObservedPixel(off, 12.5, 30.25, x, y));
  EXPECT_EQ(x, 12.5);
  EXPECT_EQ(y, 30.25);
  // A strongly negative polynomial has no observed pixel far out: refused, not garbage.
  Visorium::LensDistortion strong = SimulatedView::LookingAt({0, 0, 4000}, {0, 0, 0}).lens;
  strong.k1 = -2.0;
  strong.k2 = 0.0;
  strong.k3 = 0.0;
  EXPECT_FALSE(ObservedPixel(strong, 416.0 + 5000.0, 416.0 + 5000.0, x, y));
}

}  // namespace
