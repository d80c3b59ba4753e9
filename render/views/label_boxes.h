#pragma once

#include <vector>

// A label's box on the screen, in pixels with y down.
struct cLabelBox {
  float left = 0, top = 0, right = 0, bottom = 0;
};
// Moves labels up so that none covers another: each one, in order, goes just above every
// earlier label it would overlap (with `gap` pixels between), so close bodies' labels stack.
void SeparateLabels(std::vector<cLabelBox>& boxes, float gap = 2.0f);
