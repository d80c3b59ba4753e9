// Rigid-body pattern matching: one body of 4, 6 or 8 markers found by the exhaustive
// pattern search among 50 or 200 frame points (its own markers and distractors spread
// through a 3 m cube) at the default flexibility 0.1 and at 0.01, then its pose fitted
// and checked, as the tracker's pattern
// sub-pass does for a lost body. Sixteen frames at different poses are cycled. The time
// is per search; counters: the fraction of searches whose pose lands within 2 mm of the
// truth, and the thread count (1: the tracker runs on one thread).

#include "camera/math/matrixd.h"
#include "tracking/rigidbodies/rigid_body.h"
#include "tracking/testing/trackable_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kFrames = 16;

struct Scene {
  std::vector<std::unique_ptr<C3DPointSet>> frames;
  std::vector<Matrixd> rotations;
  std::vector<SyntheticRig::TrackablePose> truth;
};

Scene MakeScene(const SyntheticRig::cTrackableRig& rig, int points, std::mt19937& random) {
  Scene scene;
  std::uniform_real_distribution<float> cube(-1.5f, 1.5f);
  for (int f = 0; f < kFrames; ++f) {
    const SyntheticRig::TrackableFrame frame = rig.Frame(f * 20);
    auto set = std::make_unique<C3DPointSet>();
    int label = 1;
    for (const Marker& m : frame.markers) set->Add(new C3DPoint(label++, m.x, m.y, m.z));
    while (set->GetCount() < points) set->Add(new C3DPoint(label++, cube(random), 1.0f + cube(random), cube(random)));
    // The body's markers somewhere in the set, not first.
    for (int i = 0; i < set->GetCount(); ++i) set->Swap(i, static_cast<int>(random() % set->GetCount()));
    scene.truth.push_back(frame.truth[0]);
    Matrixd r;
    r.FromEulerDegrees(frame.truth[0].yaw, frame.truth[0].pitch, frame.truth[0].roll);
    scene.rotations.push_back(r);
    scene.frames.push_back(std::move(set));
  }
  return scene;
}

// Largest distance of a model point between the fitted pose and the truth, metres.
double PoseError(const CRigidBody& body, const Matrixd& r, const SyntheticRig::TrackablePose& truth) {
  double worst = 0.0;
  for (int j = 0; j < body.ModelPointCount(); ++j) {
    const Vec3& p = body.ModelPoint(j)->GetWorking();
    const double* m = r.mData;
    Vec3 fitted;
    fitted.TransformPoint(p, body.GetMatrix());
    const double dx = fitted.x - (m[0] * p.x + m[3] * p.y + m[6] * p.z + truth.x);
    const double dy = fitted.y - (m[1] * p.x + m[4] * p.y + m[7] * p.z + truth.y);
    const double dz = fitted.z - (m[2] * p.x + m[5] * p.y + m[8] * p.z + truth.z);
    worst = std::max(worst, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  return worst;
}

void BM_FindPattern(benchmark::State& state) {
  const int markers = static_cast<int>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  const float flexibility = static_cast<float>(state.range(2)) / 100.0f;
  SyntheticRig::TrackableRigConfig config;
  config.trackables = 1;
  config.minMarkers = markers;
  config.maxMarkers = markers;
  config.seed = 5;
  const SyntheticRig::cTrackableRig rig(config);
  std::mt19937 random(static_cast<uint32_t>(markers * 1000 + points));
  const Scene scene = MakeScene(rig, points, random);

  CRigidBody body;
  {
    C3DPointSet model;
    int number = 1;
    for (const Marker& m : rig.Model(0)) model.Add(new C3DPoint(number++, m.x, m.y, m.z));
    body.AddPoints(model);
  }
  body.SetFlexibility(flexibility);
  body.SortModelPoints();
  SetRigidBodyPass(0);

  int frame = 0;
  int64_t searches = 0, good = 0;
  for (auto _ : state) {
    const int f = frame++ % kFrames;
    body.ClearMatches();
    body.Reset();
    body.FindPattern(*scene.frames[f]);
    Vec3 position;
    Quat orientation;
    Mat4 matrix;
    bool accepted = body.ComputePose(position, orientation, matrix) && body.CheckDistances(matrix);
    if (accepted) body.SetPose(position, orientation, matrix);
    benchmark::DoNotOptimize(accepted);
    ++searches;
    if (accepted && PoseError(body, scene.rotations[f], scene.truth[f]) < 0.002) ++good;
  }
  state.counters["found_within_2mm"] = searches ? static_cast<double>(good) / static_cast<double>(searches) : 0.0;
  state.counters["threads"] = 1;
}

}  // namespace

BENCHMARK(BM_FindPattern)
    ->ArgsProduct({{4, 6, 8}, {50, 200}, {10, 1}})
    ->ArgNames({"markers", "points", "flex_pct"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
