#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// The machine's load when a benchmark starts: on a shared machine its figures mean little
// without it.
inline std::string LoadAverage() {
  double load[3] = {0.0, 0.0, 0.0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f (1, 5, 15 min) on %d hardware threads", load[0], load[1],
                load[2], static_cast<int>(std::thread::hardware_concurrency()));
  return text;
}
