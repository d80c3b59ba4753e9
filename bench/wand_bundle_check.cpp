// An independent check of the two wand calibrations: a bundle adjustment (Ceres) of the
// wand-waving rig's samples, reported beside both calibration tools solved from the same
// frame groups, all against the rig's true cameras after the best similarity transform.
//
// The adjustment's unknowns: per camera its pose, fx, fy, cx, cy, k1 and k2 (camera 0's
// pose held, which fixes the frame; the wand's length fixes the scale); per frame group
// the wand's near end and direction (its three markers on one line at the known offsets).
// The residual is the rig's lens model exactly: the observed pixel corrected by the
// radial factor, minus the projection, in pixels. The blobs of the wand are told from
// stray and stationary blobs by the nearest true projection (within 1.5 px), which the
// tools find on their own; the start is the truth moved by a few centimetres and degrees,
// the lenses at 740 px without distortion. Where it converges is the best any solve of
// these samples could give, so the tools' figures read against it.
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/testing/engine_truth.h"
#include "modules/calibration/testing/wand_rig.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace CalibrationTesting;

namespace {

struct Options {
  int cameras = 8;
  int frames = 2000;
  int quality = 1;
};

constexpr double kMatchPixels = 1.5;

// Residual of one observed wand marker in one camera.
struct WandMarkerResidual {
  WandMarkerResidual(double x, double y, double along) : mX(x), mY(y), mAlong(along) {}

  template <class T>
  bool operator()(const T* pose, const T* lens, const T* wand, T* residual) const {
    // Wand marker in the world: near end + along * direction (spherical angles).
    const T dir[3] = {ceres::cos(wand[3]) * ceres::cos(wand[4]), ceres::sin(wand[4]),
                      ceres::sin(wand[3]) * ceres::cos(wand[4])};
    const T world[3] = {wand[0] + T(mAlong) * dir[0], wand[1] + T(mAlong) * dir[1], wand[2] + T(mAlong) * dir[2]};
    // pose: world-to-camera angle-axis, then the camera centre.
    const T offset[3] = {world[0] - pose[3], world[1] - pose[4], world[2] - pose[5]};
    T c[3];
    ceres::AngleAxisRotatePoint(pose, offset, c);
    const T px = c[0] / c[2], py = c[1] / c[2];
    // lens: fx, fy, cx, cy, k1, k2; the observed pixel corrected to the ideal one.
    const T qx = (T(mX) - lens[2]) / lens[0], qy = (T(mY) - lens[3]) / lens[1];
    const T r2 = qx * qx + qy * qy;
    const T s = T(1.0) + lens[4] * r2 + lens[5] * r2 * r2;
    residual[0] = (qx * s - px) * lens[0];
    residual[1] = (qy * s - py) * lens[1];
    return true;
  }

  double mX, mY, mAlong;
};

// Rotation matrix (row-major, camera to world) from a world-to-camera angle-axis, and back.
void ToOrientation(const double* angleAxis, std::array<double, 9>& orientation) {
  double worldToCamera[9];  // column-major from ceres
  ceres::AngleAxisToRotationMatrix(angleAxis, worldToCamera);
  // Column-major W: W[r + 3c]. Camera to world = transpose(W), row-major [r*3+c] = W[c][r] = W[c + 3r].
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) orientation[static_cast<size_t>(r * 3 + c)] = worldToCamera[c + 3 * r];
  }
}

void FromOrientation(const double* orientation, double* angleAxis) {
  // Row-major camera-to-world R; world-to-camera W = transpose(R), column-major W[r + 3c] = W(r,c) = R(c,r).
  double worldToCamera[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) worldToCamera[r + 3 * c] = orientation[c * 3 + r];
  }
  ceres::RotationMatrixToAngleAxis(worldToCamera, angleAxis);
}

void Print(const char* name, const PoseComparison& c, double reprojection, double wand) {
  std::printf("%-34s pos mean %7.3f mm  max %7.3f mm  angle mean %6.4f  max %6.4f deg  scale %.5f  reproj %.4f px  wand %.3f mm\n",
              name, c.meanPositionError * 1000.0, c.maxPositionError * 1000.0, c.meanAngleError, c.maxAngleError,
              c.scale, reprojection, wand);
  std::fflush(stdout);
}

// The rig's wand and the run's quality, in either tool's settings.
template <class Settings>
void SetWand(Settings& settings, const WandRigConfig& config, const Options& options) {
  settings.samplingSpeed = 100;
  settings.quality = options.quality;
  settings.wandType = 3;
  settings.wandLength = config.wandLength;
  settings.centreOffset = config.centreOffset;
}

void BundleAdjust(cWandRig& rig, const Options& options) {
  const int n = rig.CameraCount();
  const WandRigConfig& config = rig.Config();
  std::vector<std::array<double, 6>> poses(static_cast<size_t>(n));
  std::vector<std::array<double, 6>> lenses(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const RigCamera& truth = rig.Truth(i);
    // A start a few centimetres and degrees from the truth, different per camera.
    double orientation[9];
    std::memcpy(orientation, truth.orientation, sizeof(orientation));
    double* pose = poses[static_cast<size_t>(i)].data();
    FromOrientation(orientation, pose);
    if (i > 0) {
      for (int k = 0; k < 3; ++k) pose[k] += 0.02 * std::sin(1.7 * i + 2.1 * k);
      for (int k = 0; k < 3; ++k) pose[3 + k] = truth.position[static_cast<size_t>(k)] + 0.05 * std::cos(1.3 * i + k);
    } else {
      for (int k = 0; k < 3; ++k) pose[3 + k] = truth.position[static_cast<size_t>(k)];
    }
    lenses[static_cast<size_t>(i)] = {740.0, 740.0, truth.width / 2.0, truth.height / 2.0, 0.0, 0.0};
  }

  ceres::Problem problem;
  std::vector<std::array<double, 5>> wands(static_cast<size_t>(options.frames));
  const double along[3] = {config.wandLength, config.centreOffset, 0.0};  // far end, middle, near end
  int observations = 0;
  for (int f = 0; f < options.frames; ++f) {
    const WandPose truth = rig.Wand(f);
    Visorium::Frame** frames = rig.FrameGroup(f);
    std::vector<std::array<int, 3>> found(static_cast<size_t>(n));
    std::vector<std::array<std::array<double, 2>, 3>> pixels(static_cast<size_t>(n));
    int seeing = 0;
    for (int i = 0; i < n; ++i) {
      const RigCamera& camera = rig.Truth(i);
      int markers = 0;
      const Vec3* points[3] = {&truth.a, &truth.b, &truth.c};
      for (int m = 0; m < 3; ++m) {
        found[static_cast<size_t>(i)][static_cast<size_t>(m)] = 0;
        double x, y, depth;
        if (!camera.Observe(*points[m], x, y, depth)) continue;
        int near = 0;
        for (int k = 0; k < frames[i]->ObjectCount(); ++k) {
          const Visorium::Object* object = frames[i]->Object(k);
          if (std::hypot(object->X() - x, object->Y() - y) > kMatchPixels) continue;
          ++near;
          pixels[static_cast<size_t>(i)][static_cast<size_t>(m)] = {object->X(), object->Y()};
        }
        if (near == 1) {
          found[static_cast<size_t>(i)][static_cast<size_t>(m)] = 1;
          ++markers;
        }
      }
      if (markers == 3) ++seeing;
    }
    if (seeing < 2) continue;
    // The wand's start: the true one, a centimetre and a few degrees off.
    double* wand = wands[static_cast<size_t>(f)].data();
    const Vec3 d = {truth.a[0] - truth.c[0], truth.a[1] - truth.c[1], truth.a[2] - truth.c[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) wand[k] = truth.c[static_cast<size_t>(k)] + 0.01 * std::sin(f + k);
    wand[3] = std::atan2(d[2], d[0]) + 0.03;
    wand[4] = std::asin(d[1] / length) - 0.02;
    for (int i = 0; i < n; ++i) {
      for (int m = 0; m < 3; ++m) {
        if (!found[static_cast<size_t>(i)][static_cast<size_t>(m)]) continue;
        const auto& p = pixels[static_cast<size_t>(i)][static_cast<size_t>(m)];
        auto* cost = new ceres::AutoDiffCostFunction<WandMarkerResidual, 2, 6, 6, 5>(
            new WandMarkerResidual(p[0], p[1], along[m]));
        problem.AddResidualBlock(cost, nullptr, poses[static_cast<size_t>(i)].data(),
                                 lenses[static_cast<size_t>(i)].data(), wand);
        ++observations;
      }
    }
  }
  problem.SetParameterBlockConstant(poses[0].data());

  ceres::Solver::Options solverOptions;
  solverOptions.linear_solver_type = ceres::SPARSE_SCHUR;
  solverOptions.max_num_iterations = 200;
  solverOptions.function_tolerance = 1e-12;
  solverOptions.parameter_tolerance = 1e-12;
  solverOptions.num_threads = 1;
  ceres::Solver::Summary summary;
  ceres::Solve(solverOptions, &problem, &summary);
  std::printf("bundle adjustment: %d observations, %d iterations, %s, final cost %.6g\n", observations,
              static_cast<int>(summary.iterations.size()), summary.termination_type == ceres::CONVERGENCE ? "converged" : "stopped",
              summary.final_cost);

  std::vector<Vec3> positions(static_cast<size_t>(n));
  std::vector<std::array<double, 9>> orientations(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ToOrientation(poses[static_cast<size_t>(i)].data(), orientations[static_cast<size_t>(i)]);
    for (int k = 0; k < 3; ++k) positions[static_cast<size_t>(i)][static_cast<size_t>(k)] = poses[static_cast<size_t>(i)][static_cast<size_t>(3 + k)];
  }
  const double rms = std::sqrt(2.0 * summary.final_cost / std::max(1, observations));
  Print("bundle adjustment (Ceres)", ComparePoses(rig, positions, orientations), rms / std::sqrt(2.0), 0.0);
  double focalError = 0.0;
  for (int i = 0; i < n; ++i) focalError = std::max(focalError, std::fabs(lenses[static_cast<size_t>(i)][0] - rig.Truth(i).fx));
  std::printf("  (bundle adjustment: reproj is the RMS per axis; largest focal error %.3f px)\n", focalError);
}

void FirstTool(cWandRig& rig, const Options& options) {
  const WandRigConfig& config = rig.Config();
  cCalibrationOptions settings;
  SetWand(settings, config, options);
  cCalibrationEngine engine(&settings);
  engine.SetStallSteps(40);
  rig.Feed(engine, 0, options.frames);
  engine.SetState(kCalibrationWandingComplete);
  engine.StartSolver();
  while (engine.State() != kCalibrationGlobalFinal && engine.State() != kCalibrationError) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Eight rounds of the final phase over every camera, as its benchmark runs it.
  const int until = engine.PassCounter() + 8;
  while (engine.State() == kCalibrationGlobalFinal && engine.PassCounter() <= until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  engine.StopSolver();
  engine.EvaluateError(false);
  Print("first tool (8 final rounds)", CompareEngine(rig, engine), engine.MeanError(), engine.WandMean());
}

void SecondTool(cWandRig& rig, const Options& options) {
  const WandRigConfig& config = rig.Config();
  cCalibrationSettings2 settings;
  SetWand(settings, config, options);
  cCalibrationEngine2 engine(&settings);
  engine.SetThreadCount(1);
  rig.Feed(engine, 0, options.frames);
  engine.SetState(Spanrig::kStateInitialPosition);
  engine.InitialPosition();
  if (!engine.SelectWorkingSamples(cCalibrationEngine2::WorkingTarget(options.quality, rig.CameraCount())) ||
      engine.State() == Spanrig::kStateError) {
    std::printf("second tool: no initial position\n");
    return;
  }
  engine.SetState(Spanrig::kStateRefineInitial);
  engine.EvaluateError(0);
  engine.SetState(Spanrig::kStateGlobalFinal);
  for (int pass = 0; pass < 4; ++pass) engine.RefineWithLM();
  Print("second tool (4 final passes)", CompareEngine(rig, engine), engine.MeanError(), engine.WandMean());
}

bool ReadWhole(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || end == text || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::printf(
          "usage: bench_wand_bundle_check [--cameras N] [--frames N] [--quality Q]\n"
          "  --cameras N   cameras on the wand-waving rig, 3 to 32 (default 8)\n"
          "  --frames N    frame groups of the waved wand, 100 to 20000 (default 2000)\n"
          "  --quality Q   the calibration tools' quality, 0 to 3 (default 1)\n"
          "Solves the rig's samples with a bundle adjustment and with both calibration tools and\n"
          "prints each one's cameras against the truth.\n");
      return 0;
    }
    int* target = option == "--cameras" ? &options.cameras
                  : option == "--frames" ? &options.frames
                  : option == "--quality" ? &options.quality
                                          : nullptr;
    const int low = option == "--cameras" ? 3 : option == "--frames" ? 100 : 0;
    const int high = option == "--cameras" ? 32 : option == "--frames" ? 20000 : 3;
    if (!target) {
      std::fprintf(stderr, "bench_wand_bundle_check: unknown option '%s' (see --help)\n", option.c_str());
      return 2;
    }
    if (i + 1 >= argc || !ReadWhole(argv[i + 1], low, high, *target)) {
      std::fprintf(stderr, "bench_wand_bundle_check: %s takes a whole number from %d to %d (see --help)\n",
                   option.c_str(), low, high);
      return 2;
    }
    ++i;
  }
  WandRigConfig config;
  config.cameras = options.cameras;
  config.seed = 11u + static_cast<uint32_t>(options.cameras);  // the calibration benchmarks' samples
  cWandRig rig(config);
  std::printf("%d cameras, %d frame groups, %.2f px noise, quality %d; cameras against the truth:\n", options.cameras,
              options.frames, config.noisePixels, options.quality);
  std::printf("solving: bundle adjustment ...\n");
  std::fflush(stdout);
  BundleAdjust(rig, options);
  std::printf("solving: first tool ...\n");
  std::fflush(stdout);
  FirstTool(rig, options);
  std::printf("solving: second tool ...\n");
  std::fflush(stdout);
  SecondTool(rig, options);
  return 0;
}
