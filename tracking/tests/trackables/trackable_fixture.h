#pragma once

#include "camera/math/matrixd.h"
#include "common/src/types/marker.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <array>
#include <functional>
#include <vector>

// Small scenes for the trackable tests: marker patterns with distinct pair distances,
// placed in the world at a pose (yaw, pitch, roll in degrees; a model point M lies at
// transpose(R) M + position, R = FromEulerDegrees(yaw, pitch, roll)).

namespace TrackableTesting {

struct Pose {
  double yaw = 0.0, pitch = 0.0, roll = 0.0;
  double x = 0.0, y = 0.0, z = 0.0;
};

inline Marker MakeMarker(double x, double y, double z, int label = 0) {
  Marker m{};
  m.x = static_cast<float>(x);
  m.y = static_cast<float>(y);
  m.z = static_cast<float>(z);
  m.size = 0.012f;
  m.label = label;
  m.residual = 0.0f;
  return m;
}

// n markers (2..7) of an irregular pattern some 5 to 12 cm across, centred near 0.
inline std::vector<Marker> Pattern(int n, double scale = 1.0) {
  static const double points[7][3] = {{0.00, 0.00, 0.00},  {0.071, 0.00, 0.00},  {0.013, 0.052, 0.00},
                                      {0.021, 0.017, 0.063}, {-0.048, 0.029, 0.011}, {0.054, 0.066, 0.037},
                                      {-0.027, -0.041, 0.046}};
  std::vector<Marker> markers;
  for (int i = 0; i < n; ++i) {
    markers.push_back(MakeMarker(points[i][0] * scale - 0.01, points[i][1] * scale - 0.02, points[i][2] * scale - 0.02));
  }
  return markers;
}

inline Marker Place(const Marker& model, const Pose& pose, int label = 0) {
  Matrixd r;
  r.FromEulerDegrees(pose.yaw, pose.pitch, pose.roll);
  const double* m = r.mData;
  return MakeMarker(m[0] * model.x + m[3] * model.y + m[6] * model.z + pose.x,
                    m[1] * model.x + m[4] * model.y + m[7] * model.z + pose.y,
                    m[2] * model.x + m[5] * model.y + m[8] * model.z + pose.z, label);
}

inline std::vector<Marker> PlaceAll(const std::vector<Marker>& model, const Pose& pose) {
  std::vector<Marker> out;
  for (const Marker& m : model) out.push_back(Place(m, pose));
  return out;
}

inline void Frame(cTrackableList& list, const std::vector<Marker>& markers) {
  list.BeginFrame();
  for (const Marker& m : markers) list.AddMarker(m);
  list.Solve();
}

// A stopped clock: deadlines never pass unless a test moves it.
struct FakeClock {
  double now = 100.0;
  std::function<double()> Function() {
    return [this] { return now; };
  }
};

// A list on a stopped clock: its searches run to their try cap whatever the machine's
// load, so a test reads the same solve every run.
struct HeldClockList : cTrackableList {
  FakeClock clock;
  HeldClockList() { SetClock(clock.Function()); }
};

}  // namespace TrackableTesting
