/*
 * Turns the pixel width into a tick limit, then tries one row's steps in ascending order until one
 * fits.
 */
#include "modules/timeline/graph/tick_step.h"

#include <algorithm>

namespace {

constexpr int kTickSteps[4][4] = {
    {10, 25, 50, 100},
    {10, 30, 60, 120},
    {50, 100, 150, 200},
    {5, 10, 30, 60},
};

int MostTicks(int row, int pixels) {
  if (pixels < 100) return 5;
  if (pixels < 400) return 10;
  if (pixels < 900) return 20;
  if (pixels < (row == 1 ? 1600 : 1500)) return 40;
  return 100;
}

}  // namespace

int ChooseTickStep(int row, int range, int pixels, int& step) {
  row = std::clamp(row, 0, 3);
  const int* steps = kTickSteps[row];
  const int most = MostTicks(row, pixels);
  step = steps[3];
  for (int i = 0; i < 4; ++i) {
    // Row 1, range 1200, 797 pixels: the limit is 20, so 60 fails with 20 ticks and 120 passes.
    if (range / steps[i] < most) {
      step = steps[i];
      break;
    }
  }
  return range / steps[3];
}
