// Accuracy against the truth across the whole capture volume, for both reconstruction
// engines: the simulated Ethernet cameras' images (exact centroids through the true lens,
// whose correction the calibration carries) of 27 still markers on a grid over the volume
// (floor to head height, +-1.6 m across) and three moving four-marker bodies, on rings of
// 8, 16 and 32 cameras. Each engine runs with a camera group's default settings (10 mm
// residual, 5 degrees, 2 rays; engine 2 with the size test on), fed as the group feeds it.
//
// Counters: marker error mean and maximum (mm, every true marker to its nearest
// reconstruction), markers missing (no reconstruction within 10 mm) and extra (none of
// the truth within 10 mm) per frame, and each body's pose error: the rigid fit of the
// true markers onto their reconstructions, as translation of the body's centre (mm) and
// rotation (degrees), mean and maximum. The time per frame is the intake and the solve.
// The context at the top gives the thread count and the machine's load when the run
// started.

#include "bench/load_average.h"
#include "core/tests/simulated_views.h"
#include "tracking/core/calibration_record.h"
#include "tracking/core/work_pool.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/point_cloud_rig.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using EthernetSim::cSyntheticScene;
using EthernetSim::SimulatedView;

constexpr double kResidualMm = 10.0;
constexpr double kMinimumAngle = 5.0;
constexpr int kMinimumRays = 2;
constexpr double kFrameRate = 120.0;

const bool kContext = [] {
  benchmark::AddCustomContext("load_average_at_start", LoadAverage());
  benchmark::AddCustomContext("threads", std::to_string(cWorkPool::Shared().ThreadCount()) +
                                             " (the work pool's default)");
  return true;
}();

struct Point {
  double x, y, z;
};

// Simulator millimetres (y up) to the engine's metres (z negated).
Point EngineOf(const ::Vec3d& m) { return {m.x / 1000.0, m.y / 1000.0, -m.z / 1000.0}; }

double Distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

class Engine {
 public:
  virtual ~Engine() = default;
  virtual void Solve(const std::vector<std::vector<EthernetSim::ImageMarker>>& images, int frame) = 0;
  virtual std::vector<Point> Markers() const = 0;
};

class PointCloudEngine : public Engine {
 public:
  explicit PointCloudEngine(int cameras) : mCameras(cameras) {
    PointCloudTesting::BlockBuilder block(2, cameras);
    block.Settings(kMinimumRays, static_cast<float>(kResidualMm / 1000.0), 0.2f, 10.0f,
                   static_cast<float>(kMinimumAngle * M_PI / 180.0));
    for (int i = 0; i < cameras; ++i) {
      const cCameraModel m = CoreTesting::TrueModel(i, cameras);
      const SimulatedView view = SimulatedView::OnRing(i, cameras);
      std::array<float, 9> rotation;
      std::array<float, 3> position;
      std::copy(std::begin(m.orientation), std::end(m.orientation), rotation.begin());
      std::copy(std::begin(m.position), std::end(m.position), position.begin());
      block.Camera(i, 100 + i,
                   CameraCalibrationRecord::FromCameraModel(
                       view.width, view.height, static_cast<float>(m.focalX), static_cast<float>(m.focalY),
                       static_cast<float>(m.principalX), static_cast<float>(m.principalY),
                       static_cast<float>(m.k1), static_cast<float>(m.k2), static_cast<float>(m.k3), rotation,
                       position));
    }
    mCloud.SetFrameSelectionMode(2);
    mCloud.LoadCalibration(block.Bytes().data(), block.Bytes().size());
  }
  void Solve(const std::vector<std::vector<EthernetSim::ImageMarker>>& images, int frame) override {
    for (int i = 0; i < mCameras; ++i) {
      const auto& image = images[static_cast<size_t>(i)];
      const int n = std::min(static_cast<int>(image.size()), CPointCloud::kCapacity - 1);
      C2DPointSet* set = mCloud.BeginCameraFrame(100 + i, n);
      if (!set) continue;
      for (int k = 0; k < n; ++k) set->SetPoint(k, k + 1, image[k].x, image[k].y, 0);
      set->SetSize(n);
      set->SetTime(static_cast<float>(frame / kFrameRate));
      set->SetFrameId(frame & 0xFF);
      set->SetCameraId(100 + i);
      mCloud.EndCameraFrame(100 + i);
    }
    mCloud.Solve();
  }
  std::vector<Point> Markers() const override {
    std::vector<Point> out;
    for (int i = 0; i < mCloud.MarkerCount(); ++i) {
      const Vec3& p = mCloud.MarkerAt(i)->GetPosition();
      out.push_back({p.x, p.y, p.z});
    }
    return out;
  }

 private:
  int mCameras;
  CPointCloud mCloud;
};

class ReconstructorEngine : public Engine {
 public:
  explicit ReconstructorEngine(int cameras) : mCameras(cameras) {
    cMarkerReconstructorSettings& settings = mReconstructor.GetSettings();
    settings.rayLength = 10.0f;
    settings.minimumRayLength = 0.2f;
    settings.maximumGap = static_cast<float>(kResidualMm / 1000.0);
    settings.minimumAngle = static_cast<float>(kMinimumAngle);
    settings.minimumRays = kMinimumRays;
    settings.sizeTest = true;
    CoreTesting::SetTrueRingCameras(mReconstructor, cameras);
  }
  void Solve(const std::vector<std::vector<EthernetSim::ImageMarker>>& images, int) override {
    mReconstructor.BeginFrame();
    for (int i = 0; i < mCameras; ++i) {
      cReconstructorCamera* camera = mReconstructor.FindCamera(100 + i);
      for (const auto& m : images[static_cast<size_t>(i)]) {
        camera->AddObservation(0, m.x, m.y, static_cast<float>(M_PI * m.radius * m.radius));
      }
    }
    mReconstructor.Reconstruct();
  }
  std::vector<Point> Markers() const override {
    std::vector<Point> out;
    for (int i = 0; i < mReconstructor.GetMarkerCount(); ++i) {
      const Marker m = mReconstructor.GetMarker(i);
      out.push_back({m.x, m.y, m.z});
    }
    return out;
  }

 private:
  int mCameras;
  cMarkerReconstructor mReconstructor;
};

struct Tally {
  double markerSum = 0.0, markerMax = 0.0;
  int64_t markers = 0, missing = 0, extra = 0;
  double shiftSum = 0.0, shiftMax = 0.0, turnSum = 0.0, turnMax = 0.0;
  int64_t poses = 0, lostPoses = 0, frames = 0;
};

// Rotation (degrees) and the centre's shift (mm) of the rigid fit taking the true markers
// onto the reconstructions (the pose error of a body tracked from them).
void PoseError(const std::vector<Point>& truth, const std::vector<Point>& seen, double& shift, double& turn) {
  Point a{0, 0, 0}, b{0, 0, 0};
  for (size_t i = 0; i < truth.size(); ++i) {
    a = {a.x + truth[i].x, a.y + truth[i].y, a.z + truth[i].z};
    b = {b.x + seen[i].x, b.y + seen[i].y, b.z + seen[i].z};
  }
  const double n = static_cast<double>(truth.size());
  a = {a.x / n, a.y / n, a.z / n};
  b = {b.x / n, b.y / n, b.z / n};
  cv::Matx33d h = cv::Matx33d::zeros();
  for (size_t i = 0; i < truth.size(); ++i) {
    const double p[3] = {truth[i].x - a.x, truth[i].y - a.y, truth[i].z - a.z};
    const double q[3] = {seen[i].x - b.x, seen[i].y - b.y, seen[i].z - b.z};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) h(r, c) += p[r] * q[c];
    }
  }
  cv::Mat w, u, vt;
  cv::SVD::compute(cv::Mat(h), w, u, vt);
  cv::Matx33d rotation = cv::Matx33d(cv::Mat(vt.t() * u.t()));
  if (cv::determinant(rotation) < 0) {
    cv::Mat v = vt.t();
    v.col(2) *= -1.0;
    rotation = cv::Matx33d(cv::Mat(v * u.t()));
  }
  const double trace = rotation(0, 0) + rotation(1, 1) + rotation(2, 2);
  turn = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
  shift = Distance(a, b) * 1000.0;
}

void Score(const cSyntheticScene& scene, const std::vector<::Vec3d>& markers, const std::vector<Point>& seen,
           Tally& tally) {
  ++tally.frames;
  std::vector<Point> nearest;
  std::vector<bool> found;
  for (const ::Vec3d& m : markers) {
    const Point t = EngineOf(m);
    double best = 1e9;
    Point at{0, 0, 0};
    for (const Point& p : seen) {
      const double d = Distance(p, t);
      if (d < best) {
        best = d;
        at = p;
      }
    }
    best *= 1000.0;
    nearest.push_back(at);
    found.push_back(best < kResidualMm);
    if (best >= kResidualMm) ++tally.missing;
    tally.markerSum += best;
    tally.markerMax = std::max(tally.markerMax, best);
    ++tally.markers;
  }
  for (const Point& p : seen) {
    bool near = false;
    for (const ::Vec3d& m : markers) near = near || Distance(p, EngineOf(m)) * 1000.0 < kResidualMm;
    if (!near) ++tally.extra;
  }
  size_t first = scene.staticMarkers.size();
  for (const auto& body : scene.bodies) {
    std::vector<Point> truth, fit;
    bool whole = true;
    for (size_t k = 0; k < body.markers.size(); ++k) {
      truth.push_back(EngineOf(markers[first + k]));
      fit.push_back(nearest[first + k]);
      whole = whole && found[first + k];
    }
    first += body.markers.size();
    if (!whole) {
      ++tally.lostPoses;
      continue;
    }
    double shift = 0.0, turn = 0.0;
    PoseError(truth, fit, shift, turn);
    tally.shiftSum += shift;
    tally.shiftMax = std::max(tally.shiftMax, shift);
    tally.turnSum += turn;
    tally.turnMax = std::max(tally.turnMax, turn);
    ++tally.poses;
  }
}

// Arguments: engine (1 or 2), cameras.
void BM_VolumeAccuracy(benchmark::State& state) {
  const int engineNumber = static_cast<int>(state.range(0));
  const int cameras = static_cast<int>(state.range(1));
  const cSyntheticScene scene = CoreTesting::VolumeScene();
  std::vector<SimulatedView> views;
  for (int i = 0; i < cameras; ++i) views.push_back(SimulatedView::OnRing(i, cameras));
  std::unique_ptr<Engine> engine;
  if (engineNumber == 1) {
    engine = std::make_unique<PointCloudEngine>(cameras);
  } else {
    engine = std::make_unique<ReconstructorEngine>(cameras);
  }
  // Ten seconds of motion at the frame rate, replayed; the first second is not scored
  // (both engines carry frame-to-frame memory that a cold start lacks).
  constexpr int kFrames = 1200;
  constexpr int kWarmUp = 120;
  std::vector<std::vector<::Vec3d>> truth(kFrames);
  std::vector<std::vector<std::vector<EthernetSim::ImageMarker>>> images(kFrames);
  for (int f = 0; f < kFrames; ++f) {
    scene.MarkersAt(f / kFrameRate, truth[static_cast<size_t>(f)]);
    images[static_cast<size_t>(f)].resize(static_cast<size_t>(cameras));
    for (int i = 0; i < cameras; ++i) {
      views[static_cast<size_t>(i)].Project(truth[static_cast<size_t>(f)], scene.markerDiameter,
                                            images[static_cast<size_t>(f)][static_cast<size_t>(i)]);
    }
  }
  Tally tally;
  int f = 0;
  for (auto _ : state) {
    engine->Solve(images[static_cast<size_t>(f % kFrames)], f);
    if (f % kFrames >= kWarmUp || f >= kFrames) {
      state.PauseTiming();
      Score(scene, truth[static_cast<size_t>(f % kFrames)], engine->Markers(), tally);
      state.ResumeTiming();
    }
    ++f;
  }
  const double markers = static_cast<double>(std::max<int64_t>(tally.markers, 1));
  const double poses = static_cast<double>(std::max<int64_t>(tally.poses, 1));
  const double frames = static_cast<double>(std::max<int64_t>(tally.frames, 1));
  state.counters["threads"] = cWorkPool::Shared().ThreadCount();
  state.counters["marker_mean_mm"] = tally.markerSum / markers;
  state.counters["marker_max_mm"] = tally.markerMax;
  state.counters["missing_per_frame"] = static_cast<double>(tally.missing) / frames;
  state.counters["extra_per_frame"] = static_cast<double>(tally.extra) / frames;
  state.counters["pose_shift_mean_mm"] = tally.shiftSum / poses;
  state.counters["pose_shift_max_mm"] = tally.shiftMax;
  state.counters["pose_turn_mean_deg"] = tally.turnSum / poses;
  state.counters["pose_turn_max_deg"] = tally.turnMax;
  state.counters["poses_lost"] = static_cast<double>(tally.lostPoses);
}

BENCHMARK(BM_VolumeAccuracy)
    ->ArgNames({"engine", "cameras"})
    ->ArgsProduct({{1, 2}, {8, 16, 32}})
    ->Iterations(1200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
