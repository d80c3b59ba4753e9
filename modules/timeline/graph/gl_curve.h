#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// One plotted channel of a graph, built and owned by the timeline panel. x holds the
// sample index for the panel's curves; y holds the values, 0.0 marking a missing sample
// (a gap). Samples whose x or y is 0 or not finite are not drawn.
struct glCurve {
  std::vector<double> x;
  std::vector<double> y;
  char name[256] = "";  // marker name (hover label, gap view)
  int32_t id = 0;       // index of the marker in its source
  bool selected = false;
  int32_t highlighted = -1;  // sample under the pointer, -1 for none
  float colour[4] = {1, 1, 1, 1};
  bool hovered = false;

  // Samples that both arrays hold.
  int Count() const { return static_cast<int>(std::min(x.size(), y.size())); }
};
