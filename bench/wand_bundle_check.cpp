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
//
// Each tool is reported phase by phase (its cameras as published when a phase or pass
// ends), and a second adjustment runs on the frame groups of the tool's own working set,
// the samples the tool's later phases actually solve from. --start truth or perturbed
// runs the global phases alone from the true cameras (or from the truth moved by
// centimetres, degrees and a percent of focal length), to show where a phase itself
// settles; with --noise 0 the samples are exact. Columns: frame groups solved from,
// camera positions (mean, max) and orientations against the truth after the best
// similarity, its scale, mean focal error, largest aspect error, mean k1 and k2 (over
// the focal length), mean and RMS reprojection error on the solved samples, mean wand
// error, and for the first tool's result the mean reprojection error over every kept
// sample.
//
// Each tool's own cost then reads at the phases it went through, at its result, at the
// adjustment of its working set and at the truth, split into its reprojection and wand
// terms; and the tool's own search runs once more from the adjustment, to show whether
// its cost keeps it there (the search stopped short of the cost's minimum) or leads it
// away (the cost's minimum lies elsewhere). The intake's wand ends are checked against
// the truth too.
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/testing/engine_truth.h"
#include "modules/calibration/testing/wand_rig.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace CalibrationTesting;

namespace {

enum class Start { Solve, Truth, Perturbed };

struct Options {
  int cameras = 8;
  int frames = 2000;
  int quality = 1;
  int lensType = -2;       // the first tool's "Lens Type"
  bool distortion = true;  // the rig's lenses distort (k1 0.02, k2 -0.005)
  double noise = 0.1;      // pixels
  int finalRounds = 8;     // the first tool's final-phase rounds
  int lmPasses = 4;        // the second tool's refinement passes
  int stallSteps = 40;     // the first tool's stall window, in steps of its first global phase
  int tools = 3;           // bit 0 the first tool, bit 1 the second
  Start start = Start::Solve;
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

// A solution's cameras in the rig's camera order; distortion terms normalised by the
// focal length, as the rig's lenses are.
struct CameraSolution {
  Vec3 position{};
  std::array<double, 9> orientation{};
  double fx = 0.0, fy = 0.0, k1 = 0.0, k2 = 0.0;
  double cx = 0.0, cy = 0.0;
};

// One row of a table: a solution against the truth, with the solver's own figures.
struct Figures {
  int set = 0;              // frame groups solved from
  double meanError = 0.0;   // pixels, the solver's mean reprojection error
  double rms = 0.0;         // pixels, root mean square of the 2D reprojection errors
  double wand = 0.0;        // mm, mean wand-length error
  double all = -1.0;        // pixels, mean reprojection error over every kept sample (-1: not measured)
};

int RigIndexOf(cWandRig& rig, const Visorium::Camera* device) {
  for (int i = 0; i < rig.CameraCount(); ++i) {
    if (rig.Device(i) == device) return i;
  }
  return -1;
}

void PrintHeader() {
  std::printf("%-36s %5s %8s %8s %7s %7s %7s %7s %6s %7s %8s %7s %7s %8s %7s\n", "solution", "set", "pos mm", "max mm",
              "deg", "max deg", "scale", "|df| px", "asp %", "k1", "k2", "mean px", "rms px", "wand mm", "all px");
}

void PrintRow(const std::string& name, cWandRig& rig, const std::vector<CameraSolution>& cameras, const Figures& f) {
  const int n = rig.CameraCount();
  std::vector<Vec3> positions(static_cast<size_t>(n));
  std::vector<std::array<double, 9>> orientations(static_cast<size_t>(n));
  double focal = 0.0, aspect = 0.0, k1 = 0.0, k2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const CameraSolution& c = cameras[static_cast<size_t>(i)];
    positions[static_cast<size_t>(i)] = c.position;
    orientations[static_cast<size_t>(i)] = c.orientation;
    focal += std::fabs(c.fx - rig.Truth(i).fx) / n;
    if (c.fy > 0.0) aspect = std::max(aspect, 100.0 * std::fabs(c.fx / c.fy - 1.0));
    k1 += c.k1 / n;
    k2 += c.k2 / n;
  }
  const PoseComparison p = ComparePoses(rig, positions, orientations);
  std::printf("%-36s %5d %8.3f %8.3f %7.4f %7.4f %7.5f %7.3f %6.3f %7.4f %8.5f %7.4f %7.4f %8.3f", name.c_str(), f.set,
              p.meanPositionError * 1000.0, p.maxPositionError * 1000.0, p.meanAngleError, p.maxAngleError, p.scale,
              focal, aspect, k1, k2, f.meanError, f.rms, f.wand);
  if (f.all >= 0.0) std::printf(" %7.4f", f.all);
  std::printf("\n");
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

// Bundle adjustment of the frame groups listed; its cameras (empty without observations).
std::vector<CameraSolution> BundleAdjust(cWandRig& rig, const std::vector<int>& only, const std::string& name) {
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

  const std::vector<int>& frameList = only;
  ceres::Problem problem;
  std::vector<std::array<double, 5>> wands(frameList.size());
  const double along[3] = {config.wandLength, config.centreOffset, 0.0};  // far end, middle, near end
  int observations = 0;
  for (size_t w = 0; w < frameList.size(); ++w) {
    const int f = frameList[w];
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
    double* wand = wands[w].data();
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
  if (observations == 0) {
    std::printf("%s: no observations\n", name.c_str());
    return {};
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
  std::printf("  (%s: %d observations of %zu frame groups, %d iterations, %s)\n", name.c_str(), observations,
              frameList.size(), static_cast<int>(summary.iterations.size()),
              summary.termination_type == ceres::CONVERGENCE ? "converged" : "stopped");

  std::vector<CameraSolution> cameras(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    CameraSolution& c = cameras[static_cast<size_t>(i)];
    ToOrientation(poses[static_cast<size_t>(i)].data(), c.orientation);
    for (int k = 0; k < 3; ++k) c.position[static_cast<size_t>(k)] = poses[static_cast<size_t>(i)][static_cast<size_t>(3 + k)];
    const auto& lens = lenses[static_cast<size_t>(i)];
    c.fx = lens[0];
    c.fy = lens[1];
    c.k1 = lens[4];
    c.k2 = lens[5];
    c.cx = lens[2];
    c.cy = lens[3];
  }
  Figures f;
  f.set = static_cast<int>(frameList.size());
  f.rms = std::sqrt(2.0 * summary.final_cost / observations);
  f.meanError = f.rms;
  PrintRow(name, rig, cameras, f);
  return cameras;
}

// The rig's true cameras as a solution.
std::vector<CameraSolution> TrueSolution(cWandRig& rig) {
  std::vector<CameraSolution> out(static_cast<size_t>(rig.CameraCount()));
  for (int i = 0; i < rig.CameraCount(); ++i) {
    const RigCamera& t = rig.Truth(i);
    CameraSolution& c = out[static_cast<size_t>(i)];
    c.position = t.position;
    std::copy(std::begin(t.orientation), std::end(t.orientation), c.orientation.begin());
    c.fx = t.fx;
    c.fy = t.fy;
    c.cx = t.cx;
    c.cy = t.cy;
    c.k1 = t.k1;
    c.k2 = t.k2;
  }
  return out;
}

// Each tool's own cost, read at its result, at the bundle adjustment of its own working
// set and at the truth. Both costs measure pixels and a wand length, so they do not change
// when all cameras move rigidly together: the adjustment's and the truth's cameras are
// evaluated in their own frame, whose scale the wand's length fixes as it does the tool's.
void PrintCostHeader(const char* columns) {
  std::printf("  %-34s %s\n", "own cost at", columns);
}

// The wand's ends as the intake read them against the true projections of the frame
// group's far end (A) and near end (C): samples whose ends are swapped, and samples with
// an end farther than the match distance from where it belongs.
template <class Engine, class Found>
void PrintEndOrder(const char* whose, cWandRig& rig, Engine& engine, Found found) {
  int samples = 0, swapped = 0, astray = 0;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    const auto& camera = *engine.Camera(e);
    const int i = RigIndexOf(rig, camera.camera);
    if (i < 0) continue;
    const RigCamera& truth = rig.Truth(i);
    for (const auto& sample : camera.samples) {
      if (!found(sample)) continue;
      const WandPose wand = rig.Wand(sample.frameId);
      double ax, ay, cx, cy, depth;
      if (!truth.Observe(wand.a, ax, ay, depth) || !truth.Observe(wand.c, cx, cy, depth)) continue;
      ++samples;
      const double straight = std::hypot(sample.a[0] - ax, sample.a[1] - ay) + std::hypot(sample.c[0] - cx, sample.c[1] - cy);
      const double crossed = std::hypot(sample.a[0] - cx, sample.a[1] - cy) + std::hypot(sample.c[0] - ax, sample.c[1] - ay);
      if (crossed < straight) {
        ++swapped;
      } else if (std::hypot(sample.a[0] - ax, sample.a[1] - ay) > kMatchPixels ||
                 std::hypot(sample.c[0] - cx, sample.c[1] - cy) > kMatchPixels) {
        ++astray;
      }
    }
  }
  std::printf("  (%s wand ends against the truth: %d of %d kept samples swapped, %d more than %.1f px astray)\n", whose,
              swapped, samples, astray, kMatchPixels);
}

// --- the first tool ---

// The largest mean reprojection error of a result's cameras: what its report grades.
template <class Result>
float WorstCamera(const Result& result) {
  float worst = 0.0f;
  for (int e = 0; e < result.cameraCount; ++e) worst = std::max(worst, result.cameras[static_cast<size_t>(e)].meanError);
  return worst;
}

// What the report grades, over every kept sample: the worst camera, the mean reprojection
// error and the wand error, with their grades.
template <class Result>
void PrintReport(const char* whose, const Result& result) {
  const float worst = WorstCamera(result);
  std::printf("  (%s, graded by the report: worst camera %.4f px \"%s\", mean %.4f px \"%s\", wand %.3f mm \"%s\")\n",
              whose, worst, cCalibrationEngine::ErrorGrade(worst), result.meanError,
              cCalibrationEngine::ErrorGrade(result.meanError), result.wandMean,
              cCalibrationEngine::WandGrade(result.wandMean));
}

std::vector<CameraSolution> FirstSolution(cWandRig& rig, cCalibrationEngine& engine) {
  std::vector<CameraSolution> out(static_cast<size_t>(rig.CameraCount()));
  for (int e = 0; e < engine.CameraCount(); ++e) {
    const cCalibrationCamera& camera = *engine.Camera(e);
    const int i = RigIndexOf(rig, camera.camera);
    if (i < 0) continue;
    CameraSolution& c = out[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) c.position[static_cast<size_t>(k)] = camera.pose.position[k];
    for (int k = 0; k < 9; ++k) c.orientation[static_cast<size_t>(k)] = camera.pose.orientation[k];
    c.fx = camera.intrinsics.fx;
    c.fy = camera.intrinsics.fy;
    c.k1 = camera.intrinsics.k1;
    c.k2 = camera.intrinsics.k2;
    c.cx = camera.intrinsics.cx;
    c.cy = camera.intrinsics.cy;
  }
  return out;
}

std::vector<CameraSolution> FirstSolution(cWandRig& rig, const cCalibrationResult& result) {
  std::vector<CameraSolution> out(static_cast<size_t>(rig.CameraCount()));
  for (int e = 0; e < result.cameraCount; ++e) {
    const cCalibrationResult::CameraEntry& entry = result.cameras[static_cast<size_t>(e)];
    const int i = RigIndexOf(rig, entry.camera);
    if (i < 0) continue;
    CameraSolution& c = out[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) c.position[static_cast<size_t>(k)] = entry.pose.position[k];
    for (int k = 0; k < 9; ++k) c.orientation[static_cast<size_t>(k)] = entry.pose.orientation[k];
    c.fx = entry.intrinsics.fx;
    c.fy = entry.intrinsics.fy;
    c.k1 = entry.intrinsics.k1;
    c.k2 = entry.intrinsics.k2;
    c.cx = entry.intrinsics.cx;
    c.cy = entry.intrinsics.cy;
  }
  return out;
}

Figures FirstFigures(cCalibrationEngine& engine) {
  Figures f;
  f.set = engine.CameraCount() > 0 ? static_cast<int>(engine.Camera(0)->workingSet.size()) : 0;
  f.meanError = engine.MeanError();
  f.wand = engine.WandMean();
  double squares = 0.0;
  int count = 0;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    const cCalibrationCamera& camera = *engine.Camera(e);
    for (const cWandSample& sample : camera.workingSet) {
      if (!sample.found || !sample.projected) continue;
      squares += sample.errorA * sample.errorA + sample.errorC * sample.errorC;
      count += 2;
    }
  }
  f.rms = count > 0 ? std::sqrt(squares / count) : 0.0;
  return f;
}

Figures FirstFigures(const cCalibrationResult& result, int set) {
  Figures f;
  f.set = set;
  f.meanError = result.meanError;
  f.wand = result.wandMean;
  double squares = 0.0;
  int count = 0;
  for (int e = 0; e < result.cameraCount; ++e) {
    for (const cCalibrationResult::Drawing& d : result.cameras[static_cast<size_t>(e)].drawing) {
      for (int k = 0; k < 2; ++k) {
        squares += (d.correctedA[k] - d.projectionA[k]) * (d.correctedA[k] - d.projectionA[k]);
        squares += (d.correctedC[k] - d.projectionC[k]) * (d.correctedC[k] - d.projectionC[k]);
      }
      count += 2;
    }
  }
  f.rms = count > 0 ? std::sqrt(squares / count) : 0.0;
  return f;
}

template <class Sample>
std::vector<int> WorkingFrames(const std::deque<Sample>& list) {
  std::vector<int> frames;
  for (const Sample& sample : list) frames.push_back(sample.frameId);
  return frames;
}

// The first tool's cameras given a solution's poses and lenses (k3 0).
void SetFirst(cWandRig& rig, cCalibrationEngine& engine, const std::vector<CameraSolution>& solution) {
  for (int e = 0; e < engine.CameraCount(); ++e) {
    cCalibrationCamera& camera = *engine.Camera(e);
    const int i = RigIndexOf(rig, camera.camera);
    if (i < 0) continue;
    const CameraSolution& c = solution[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) camera.pose.position[k] = c.position[static_cast<size_t>(k)];
    for (int k = 0; k < 9; ++k) camera.pose.orientation[k] = c.orientation[static_cast<size_t>(k)];
    cIntrinsics& in = camera.intrinsics;
    in.fx = c.fx;
    in.fy = c.fy;
    in.cx = c.cx;
    in.cy = c.cy;
    in.k1 = c.k1;
    in.k2 = c.k2;
    in.k3 = 0.0;
  }
}

// The first tool's costs for its cameras as they stand, on its working set: the final
// phase's (10^6 x the mean over cameras of the squared mean square reprojection error,
// plus 10^3 x the wand's mean square error in mm^2) and the sum over cameras of the ray
// cost the refinement and the first global phase minimise (in mm^2), with its wand part.
struct FirstCosts {
  double total = 0.0, reprojection = 0.0, wand = 0.0;
  double rays = 0.0, rayWand = 0.0;
  double mean = 0.0, wandMm = 0.0;
};

FirstCosts MeasureFirst(cCalibrationEngine& engine, double wandLength) {
  engine.EvaluateError(false);
  FirstCosts c;
  c.total = engine.FinalCost();
  const int n = engine.CameraCount();
  for (int e = 0; e < n; ++e) {
    const cCalibrationCamera& camera = *engine.Camera(e);
    c.reprojection += 1.0e6 * camera.meanSquareError * camera.meanSquareError / n;
  }
  c.wand = 1000.0 * engine.WandMeanSquare();
  for (int e = 0; e < n; ++e) {
    cCalibrationCamera& camera = *engine.Camera(e);
    const double without = camera.RayCost(false, wandLength);
    const double with = camera.RayCost(true, wandLength);
    c.rays += 1.0e6 * with;
    c.rayWand += 1.0e6 * (with - without);
  }
  c.mean = engine.MeanError();
  c.wandMm = engine.WandMean();
  return c;
}

void PrintFirstCosts(const std::string& name, const FirstCosts& c) {
  std::printf("  %-34s %10.3f %10.3f %10.3f %12.6f %12.6f %8.4f %8.3f\n", name.c_str(), c.total, c.reprojection,
              c.wand, c.rays, c.rayWand, c.mean, c.wandMm);
}

// The first tool's own costs at its result, at the adjustment of its working set and at
// the truth; the cameras are put back afterwards.
void CompareFirstCosts(cWandRig& rig, cCalibrationEngine& engine, const std::vector<CameraSolution>& adjusted,
                       int rounds, const std::vector<std::pair<std::string, std::vector<CameraSolution>>>& phases) {
  const double wandLength = rig.Config().wandLength;
  std::vector<cCameraPose> poses;
  std::vector<cIntrinsics> lenses;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    poses.push_back(engine.Camera(e)->pose);
    lenses.push_back(engine.Camera(e)->intrinsics);
  }
  PrintCostHeader("     final  reproj.     wand  rays mm^2  of it wand  mean px  wand mm");
  // The phases as they were published, on the working set the run ended with.
  for (const auto& [name, solution] : phases) {
    if (name == "initial positions") continue;
    SetFirst(rig, engine, solution);
    PrintFirstCosts(name, MeasureFirst(engine, wandLength));
  }
  for (int e = 0; e < engine.CameraCount(); ++e) {
    engine.Camera(e)->pose = poses[static_cast<size_t>(e)];
    engine.Camera(e)->intrinsics = lenses[static_cast<size_t>(e)];
  }
  const FirstCosts result = MeasureFirst(engine, wandLength);
  PrintFirstCosts("the result", result);
  FirstCosts atAdjusted;
  if (!adjusted.empty()) {
    SetFirst(rig, engine, adjusted);
    atAdjusted = MeasureFirst(engine, wandLength);
    PrintFirstCosts("bundle adj. of its working set", atAdjusted);
  }
  SetFirst(rig, engine, TrueSolution(rig));
  PrintFirstCosts("the true cameras", MeasureFirst(engine, wandLength));
  if (!adjusted.empty()) {
    // The final phase's own search started at the adjustment: where its cost leads it.
    // (On the solver thread: the search ends at once on the stop request of the run before.)
    SetFirst(rig, engine, adjusted);
    engine.EvaluateError(false);
    const int first = engine.PassCounter();
    for (int round = 1; round <= rounds; round = round == rounds ? rounds + 1 : std::min(2 * round, rounds)) {
      engine.StartSolver();
      while (engine.PassCounter() < first + round && engine.State() == kCalibrationGlobalFinal) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      engine.StopSolver();
      const FirstCosts c = MeasureFirst(engine, wandLength);
      PrintRow("first: from the adj., final round " + std::to_string(round), rig, FirstSolution(rig, engine),
               FirstFigures(engine));
      PrintFirstCosts("  its own cost", c);
    }
  }
  for (int e = 0; e < engine.CameraCount(); ++e) {
    engine.Camera(e)->pose = poses[static_cast<size_t>(e)];
    engine.Camera(e)->intrinsics = lenses[static_cast<size_t>(e)];
  }
  engine.EvaluateError(false);
  if (!adjusted.empty()) {
    std::printf("  (final-phase cost at the adjustment / at the result: %.3f; ray cost: %.3f)\n",
                atAdjusted.total / result.total, atAdjusted.rays / result.rays);
  }
}

void FirstTool(cWandRig& rig, const Options& options) {
  const WandRigConfig& config = rig.Config();
  cCalibrationOptions settings;
  SetWand(settings, config, options);
  settings.lensType = options.lensType;
  cCalibrationEngine engine(&settings);
  engine.SetStallSteps(options.stallSteps);
  rig.Feed(engine, 0, options.frames);
  PrintEndOrder("first tool's", rig, engine, [](const cWandSample& s) { return s.found != 0; });
  engine.SetState(kCalibrationWandingComplete);
  const int g = rig.CameraCount();
  const int budget = cCalibrationEngine::Budget(options.quality, g);
  engine.StartSolver();
  // Each phase as the solver publishes it: the first publication of a state shows the
  // cameras the previous phase handed on; the refinement is shown at every re-pose, the
  // final phase after rounds 1, 2, 4, 8, ...
  int shownState = -1, shownPass = -1, nextRound = 1;
  cCalibrationResult last;
  bool haveLast = false;
  std::vector<std::pair<std::string, std::vector<CameraSolution>>> shown;
  auto show = [&](const std::string& name, const cCalibrationResult& result) {
    shown.emplace_back(name, FirstSolution(rig, result));
    PrintRow("first: " + name, rig, shown.back().second, FirstFigures(result, budget));
  };
  for (;;) {
    const int state = engine.State();
    if (state == kCalibrationError) break;
    if (state == kCalibrationGlobalFinal && engine.PassCounter() > options.finalRounds) break;
    cCalibrationResult copy = engine.ResultCopy();
    const int pass = engine.PassCounter();
    if (copy.state != shownState && copy.state >= kCalibrationRefineInitial) {
      if (haveLast && shownState == kCalibrationGlobalInitial) show("first global phase, last step", last);
      shownState = copy.state;
      shownPass = pass;
      show(copy.state == kCalibrationRefineInitial   ? "initial positions"
           : copy.state == kCalibrationGlobalInitial ? "refinement end"
                                                     : "first global phase end",
           copy);
    } else if (copy.state == kCalibrationRefineInitial && pass != shownPass && pass % (g + 10) == 0 && pass > 0) {
      shownPass = pass;
      show("refinement pass " + std::to_string(pass), copy);
    } else if (copy.state == kCalibrationGlobalFinal && pass >= nextRound && pass != shownPass) {
      shownPass = pass;
      show("final round " + std::to_string(pass), copy);
      nextRound *= 2;
    }
    last = std::move(copy);
    haveLast = true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  engine.StopSolver();
  if (engine.State() == kCalibrationError) {
    std::printf("first tool: calibration error %d\n", engine.ErrorCode());
    return;
  }
  engine.EvaluateError(false);
  Figures final = FirstFigures(engine);
  // Every kept sample, most of them never solved from: what the solution does away from
  // its working set.
  engine.EvaluateError(true);
  double sum = 0.0;
  int count = 0;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    const cCalibrationCamera& camera = *engine.Camera(e);
    for (const cWandSample& sample : camera.samples) {
      if (!sample.found || !sample.projected) continue;
      double a[2], c[2];
      camera.Correct(sample.a, a);
      camera.Correct(sample.c, c);
      sum += std::hypot(a[0] - sample.projectionA[0], a[1] - sample.projectionA[1]) +
             std::hypot(c[0] - sample.projectionC[0], c[1] - sample.projectionC[1]);
      count += 2;
    }
  }
  final.all = count > 0 ? sum / count : 0.0;
  engine.EvaluateError(false);
  PrintRow("first: final, " + std::to_string(options.finalRounds) + " rounds", rig, FirstSolution(rig, engine), final);
  engine.PublishResult();
  const float solved = WorstCamera(engine.ResultCopy());
  engine.EvaluateForReport();
  const float graded = WorstCamera(engine.ResultCopy());
  std::printf("  (worst camera: %.4f px \"%s\" on the working set, %.4f px \"%s\" in the report)\n", solved,
              cCalibrationEngine::ErrorGrade(solved), graded, cCalibrationEngine::ErrorGrade(graded));
  PrintReport("the result", engine.ResultCopy());
  const TruthScores truth = ScoreTruth(rig, engine);
  std::printf("  (the true cameras on this working set: mean %.4f px, wand %.3f mm)\n", truth.meanError, truth.wandMean);
  {
    std::vector<cCameraPose> poses;
    std::vector<cIntrinsics> lenses;
    for (int e = 0; e < engine.CameraCount(); ++e) {
      poses.push_back(engine.Camera(e)->pose);
      lenses.push_back(engine.Camera(e)->intrinsics);
    }
    SetToTruth(rig, engine);
    engine.EvaluateForReport();
    PrintReport("the true cameras", engine.ResultCopy());
    for (int e = 0; e < engine.CameraCount(); ++e) {
      engine.Camera(e)->pose = poses[static_cast<size_t>(e)];
      engine.Camera(e)->intrinsics = lenses[static_cast<size_t>(e)];
    }
    engine.EvaluateForReport();
  }
  const std::vector<CameraSolution> adjusted =
      BundleAdjust(rig, WorkingFrames(engine.Camera(0)->workingSet), "bundle adj., first's working set");
  CompareFirstCosts(rig, engine, adjusted, options.finalRounds, shown);
}

// --- the second tool ---

std::vector<CameraSolution> SecondSolution(cWandRig& rig, cCalibrationEngine2& engine) {
  std::vector<CameraSolution> out(static_cast<size_t>(rig.CameraCount()));
  for (int e = 0; e < engine.CameraCount(); ++e) {
    const Spanrig::cWandCamera& camera = *engine.Camera(e);
    const int i = RigIndexOf(rig, camera.camera);
    if (i < 0) continue;
    CameraSolution& c = out[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) c.position[static_cast<size_t>(k)] = camera.pose.position[k];
    for (int k = 0; k < 9; ++k) c.orientation[static_cast<size_t>(k)] = camera.pose.orientation[k];
    c.fx = camera.lens.fx;
    c.fy = camera.lens.fy;
    // Offsets over the image width here, over the focal length in the rig.
    const double s = camera.lens.fx / camera.lens.imageWidth;
    c.k1 = camera.lens.k1 * s * s;
    c.k2 = camera.lens.k2 * s * s * s * s;
  }
  return out;
}

Figures SecondFigures(cCalibrationEngine2& engine) {
  Figures f;
  f.set = engine.CameraCount() > 0 ? static_cast<int>(engine.Camera(0)->working.size()) : 0;
  f.meanError = engine.MeanError();
  f.wand = engine.WandMean();
  double squares = 0.0;
  int count = 0;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    for (const Spanrig::cWandSample& sample : engine.Camera(e)->working) {
      if (!sample.valid || !sample.in3D) continue;
      squares += sample.errorA * sample.errorA + sample.errorC * sample.errorC;
      count += 2;
    }
  }
  f.rms = count > 0 ? std::sqrt(squares / count) : 0.0;
  return f;
}

void SecondRow(const std::string& name, cWandRig& rig, cCalibrationEngine2& engine) {
  PrintRow("second: " + name, rig, SecondSolution(rig, engine), SecondFigures(engine));
}

// The pass's own account: lmdif's info and the sizes of the problem.
void PrintPassEnd(cCalibrationEngine2& engine) {
  const std::vector<std::string> lines = engine.LogLines();
  auto end = lines.rbegin();
  while (end != lines.rend() && end->find("ended") == std::string::npos) ++end;
  if (end == lines.rend()) return;
  // This pass's progress lines, "refinement P, iteration K: sum of squared residuals S".
  int iterations = 0;
  std::string first, last;
  for (auto it = std::next(end); it != lines.rend() && it->find(", iteration ") != std::string::npos; ++it) {
    const std::string sum = it->substr(it->rfind(' ') + 1);
    if (last.empty()) last = sum;
    first = sum;
    ++iterations;
  }
  std::printf("  (%s; %d progress reports, sum of squares %s -> %s)\n", end->c_str(), iterations, first.c_str(),
              last.c_str());
}

void SecondToTruth(cWandRig& rig, cCalibrationEngine2& engine, bool perturbed);

// The pre-fitted lenses where the wand was seen: each camera's radial factor at the
// farthest working sample from the image centre, the range over the cameras, and the
// largest |k3|. The pre-fit sees only the wand's straightness, so on lenses without
// distortion this shows how much false distortion the refinement starts from.
void PrintPreFit(cCalibrationEngine2& engine) {
  double low = 1.0, high = 1.0, k3 = 0.0, rim = 0.0;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    const Spanrig::cWandCamera& camera = *engine.Camera(e);
    const Spanrig::cLensModel& lens = camera.lens;
    const double w = lens.imageWidth, h = w / (lens.separateFocal ? lens.fx / lens.fy : lens.aspect);
    double r2 = 0.0;
    for (const Spanrig::cWandSample& sample : camera.working) {
      if (!sample.valid) continue;
      for (const double* q : {sample.a, sample.c}) {
        const double x = (q[0] - lens.cx) / w, y = (q[1] - lens.cy) / h;
        r2 = std::max(r2, x * x + y * y);
      }
    }
    const double factor = 1.0 + lens.k1 * r2 + lens.k2 * r2 * r2 + lens.k3 * r2 * r2 * r2;
    low = std::min(low, factor);
    high = std::max(high, factor);
    k3 = std::max(k3, std::fabs(lens.k3));
    rim = std::max(rim, std::sqrt(r2) * w);
  }
  std::printf("  (pre-fitted lenses: radial factor %.4f to %.4f at the farthest sample, up to %.0f px from the centre; "
              "largest |k3| %.1f, over the image width)\n",
              low, high, rim, k3);
}

// The second tool's cameras given a solution's poses and lenses (terms over the image
// width; k3, p1 and p2 0).
void SetSecond(cWandRig& rig, cCalibrationEngine2& engine, const std::vector<CameraSolution>& solution) {
  for (int e = 0; e < engine.CameraCount(); ++e) {
    Spanrig::cWandCamera& camera = *engine.Camera(e);
    const int i = RigIndexOf(rig, camera.camera);
    if (i < 0) continue;
    const CameraSolution& c = solution[static_cast<size_t>(i)];
    Spanrig::cLensModel& lens = camera.lens;
    lens.fx = c.fx;
    lens.fy = c.fy;
    lens.cx = c.cx;
    lens.cy = c.cy;
    const double w = lens.imageWidth / c.fx;
    lens.k1 = c.k1 * w * w;
    lens.k2 = c.k2 * w * w * w * w;
    lens.k3 = lens.p1 = lens.p2 = 0.0;
    lens.separateFocal = 1;
    for (int k = 0; k < 3; ++k) camera.pose.position[k] = c.position[static_cast<size_t>(k)];
    for (int k = 0; k < 9; ++k) camera.pose.orientation[k] = c.orientation[static_cast<size_t>(k)];
  }
}

struct SecondCosts {
  cCalibrationEngine2::RefinementCostTerms terms;
  double mean = 0.0, wandMm = 0.0;
};

SecondCosts MeasureSecond(cCalibrationEngine2& engine) {
  engine.EvaluateError(0);
  SecondCosts c;
  c.terms = engine.RefinementCost();
  engine.Retriangulate();
  c.mean = engine.MeanError();
  c.wandMm = engine.WandMean();
  return c;
}

void PrintSecondCosts(const std::string& name, const SecondCosts& c) {
  std::printf("  %-34s %10.6f %10.6f %10.6f %10.6f %8.4f %8.3f\n", name.c_str(), c.terms.total, c.terms.reprojection,
              c.terms.wand, c.terms.total - c.terms.reprojection - c.terms.wand, c.mean, c.wandMm);
}

// The second tool's own cost (its refinement passes' sum of squared marker residuals) at
// its result, at the adjustment of its working samples and at the truth.
void CompareSecondCosts(cWandRig& rig, cCalibrationEngine2& engine, const std::vector<CameraSolution>& adjusted,
                        int passes) {
  std::vector<Spanrig::cLensModel> lenses;
  std::vector<Spanrig::cPoseBlock> poses;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    lenses.push_back(engine.Camera(e)->lens);
    poses.push_back(engine.Camera(e)->pose);
  }
  PrintCostHeader("  residuals  reproj.     wand      cross  mean px  wand mm");
  const SecondCosts result = MeasureSecond(engine);
  PrintSecondCosts("the result", result);
  SecondCosts atAdjusted;
  if (!adjusted.empty()) {
    SetSecond(rig, engine, adjusted);
    atAdjusted = MeasureSecond(engine);
    PrintSecondCosts("bundle adj. of its working samples", atAdjusted);
  }
  SetSecond(rig, engine, TrueSolution(rig));
  PrintSecondCosts("the true cameras", MeasureSecond(engine));
  if (!adjusted.empty()) {
    // The refinement's own passes started at the adjustment: where its cost leads it.
    SetSecond(rig, engine, adjusted);
    for (int pass = 1; pass <= passes; ++pass) {
      engine.EvaluateError(0);
      engine.RefineWithLM();
      SecondRow("from the adj., refinement pass " + std::to_string(pass), rig, engine);
      PrintSecondCosts("  its own cost", MeasureSecond(engine));
    }
  }
  for (int e = 0; e < engine.CameraCount(); ++e) {
    engine.Camera(e)->lens = lenses[static_cast<size_t>(e)];
    engine.Camera(e)->pose = poses[static_cast<size_t>(e)];
  }
  engine.EvaluateError(0);
  if (!adjusted.empty()) {
    std::printf("  (refinement cost at the adjustment / at the result: %.3f)\n", atAdjusted.terms.total / result.terms.total);
  }
}

void SecondTool(cWandRig& rig, const Options& options) {
  const WandRigConfig& config = rig.Config();
  cCalibrationSettings2 settings;
  SetWand(settings, config, options);
  cCalibrationEngine2 engine(&settings);
  engine.SetThreadCount(1);
  rig.Feed(engine, 0, options.frames);
  PrintEndOrder("second tool's", rig, engine, [](const Spanrig::cWandSample& s) { return s.valid != 0; });
  engine.TakeSettings();
  engine.SetState(Spanrig::kStateInitialPosition);
  engine.InitialPosition();
  if (!engine.SelectWorkingSamples(cCalibrationEngine2::WorkingTarget(options.quality, rig.CameraCount())) ||
      engine.State() == Spanrig::kStateError) {
    std::printf("second tool: no initial position\n");
    return;
  }
  engine.SetState(Spanrig::kStateRefineInitial);
  engine.EvaluateError(0);
  SecondRow("initial position", rig, engine);
  PrintPreFit(engine);
  engine.SetState(Spanrig::kStateGlobalFinal);
  for (int pass = 1; pass <= options.lmPasses; ++pass) {
    engine.RefineWithLM();
    SecondRow("refinement pass " + std::to_string(pass), rig, engine);
    PrintPassEnd(engine);
  }
  const float solved = WorstCamera(engine.ResultCopy());
  engine.EvaluateForReport();
  const float graded = WorstCamera(engine.ResultCopy());
  std::printf("  (worst camera: %.4f px \"%s\" on the working samples, %.4f px \"%s\" in the report)\n", solved,
              cCalibrationEngine2::QualityName(solved), graded, cCalibrationEngine2::QualityName(graded));
  PrintReport("the result", engine.ResultCopy());
  {
    std::vector<Spanrig::cLensModel> lenses;
    std::vector<Spanrig::cPoseBlock> poses;
    for (int e = 0; e < engine.CameraCount(); ++e) {
      lenses.push_back(engine.Camera(e)->lens);
      poses.push_back(engine.Camera(e)->pose);
    }
    SecondToTruth(rig, engine, false);
    engine.EvaluateForReport();
    PrintReport("the true cameras", engine.ResultCopy());
    for (int e = 0; e < engine.CameraCount(); ++e) {
      engine.Camera(e)->lens = lenses[static_cast<size_t>(e)];
      engine.Camera(e)->pose = poses[static_cast<size_t>(e)];
    }
    engine.EvaluateError(0);
    engine.EvaluateForReport();
  }
  const std::vector<CameraSolution> adjusted =
      BundleAdjust(rig, WorkingFrames(engine.Camera(0)->working), "bundle adj., second's working set");
  CompareSecondCosts(rig, engine, adjusted, options.lmPasses);
}

// --- the global phases alone, from the truth or near it ---

void Perturb(int i, double position[3], double orientation[9], double& fx, double& fy) {
  // A turn of about half a degree about an axis of its own, two centimetres, 1 % focal.
  const double axis[3] = {std::sin(1.1 * i + 0.3), std::cos(0.7 * i + 1.0), std::sin(2.3 * i + 2.0)};
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double angle = 0.5 * 3.14159265358979323846 / 180.0;
  double k[3];
  for (int r = 0; r < 3; ++r) k[r] = axis[r] / length;
  const double c = std::cos(angle), s = std::sin(angle);
  double turn[9];
  for (int r = 0; r < 3; ++r) {
    for (int q = 0; q < 3; ++q) turn[r * 3 + q] = (r == q ? c : 0.0) + (1.0 - c) * k[r] * k[q];
  }
  turn[1] -= s * k[2];
  turn[2] += s * k[1];
  turn[3] += s * k[2];
  turn[5] -= s * k[0];
  turn[6] -= s * k[1];
  turn[7] += s * k[0];
  double turned[9];
  for (int r = 0; r < 3; ++r) {
    for (int q = 0; q < 3; ++q) {
      turned[r * 3 + q] = 0.0;
      for (int m = 0; m < 3; ++m) turned[r * 3 + q] += turn[r * 3 + m] * orientation[m * 3 + q];
    }
  }
  std::memcpy(orientation, turned, sizeof(turned));
  for (int r = 0; r < 3; ++r) position[r] += 0.02 * std::cos(1.3 * i + 2.0 * r);
  const double scale = 1.0 + 0.01 * std::sin(0.9 * i + 0.4);
  fx *= scale;
  fy *= scale;
}

void FirstFromStart(cWandRig& rig, const Options& options) {
  const WandRigConfig& config = rig.Config();
  cCalibrationOptions settings;
  SetWand(settings, config, options);
  cCalibrationEngine engine(&settings);
  rig.Feed(engine, 0, options.frames);
  engine.TakeOptions();
  const int g = rig.CameraCount();
  if (!engine.SelectSolverSamples(cCalibrationEngine::Budget(options.quality, g))) {
    std::printf("first tool: too few samples\n");
    return;
  }
  const bool perturbed = options.start == Start::Perturbed;
  auto start = [&]() {
    SetToTruth(rig, engine);
    if (perturbed) {
      for (int e = 0; e < engine.CameraCount(); ++e) {
        cCalibrationCamera& camera = *engine.Camera(e);
        Perturb(e, camera.pose.position, camera.pose.orientation, camera.intrinsics.fx, camera.intrinsics.fy);
      }
    }
    engine.EvaluateError(false);
  };
  const std::string from = perturbed ? "from perturbed truth" : "from the truth";
  engine.SetState(kCalibrationGlobalInitial);
  start();
  PrintRow("first: start, " + from, rig, FirstSolution(rig, engine), FirstFigures(engine));
  for (int step = 1; step <= 64; ++step) {
    engine.SearchStep(false);
    if ((step & (step - 1)) != 0) continue;
    engine.UpdateReconstruction();
    PrintRow("first: global initial, step " + std::to_string(step), rig, FirstSolution(rig, engine),
             FirstFigures(engine));
  }
  engine.SetState(kCalibrationGlobalFinal);
  engine.SelectParameters();
  start();
  for (int round = 1; round <= options.finalRounds; ++round) {
    for (int k = 0; k < g; ++k) engine.FinalSearchStep();
    if ((round & (round - 1)) != 0) continue;
    engine.UpdateReconstruction();
    PrintRow("first: final, round " + std::to_string(round), rig, FirstSolution(rig, engine), FirstFigures(engine));
  }
}

void SecondToTruth(cWandRig& rig, cCalibrationEngine2& engine, bool perturbed) {
  for (int e = 0; e < engine.CameraCount(); ++e) {
    Spanrig::cWandCamera& camera = *engine.Camera(e);
    const int i = RigIndexOf(rig, camera.camera);
    if (i < 0) continue;
    const RigCamera& t = rig.Truth(i);
    Spanrig::cLensModel& lens = camera.lens;
    lens.fx = t.fx;
    lens.fy = t.fy;
    lens.cx = t.cx;
    lens.cy = t.cy;
    const double w = lens.imageWidth / t.fx;
    lens.k1 = t.k1 * w * w;
    lens.k2 = t.k2 * w * w * w * w;
    lens.k3 = lens.p1 = lens.p2 = 0.0;
    lens.separateFocal = 1;
    for (int k = 0; k < 3; ++k) camera.pose.position[k] = t.position[static_cast<size_t>(k)];
    for (int k = 0; k < 9; ++k) camera.pose.orientation[k] = t.orientation[k];
    if (perturbed) Perturb(e, camera.pose.position, camera.pose.orientation, lens.fx, lens.fy);
  }
  engine.EvaluateError(0);
}

void SecondFromStart(cWandRig& rig, const Options& options) {
  const WandRigConfig& config = rig.Config();
  cCalibrationSettings2 settings;
  SetWand(settings, config, options);
  cCalibrationEngine2 engine(&settings);
  engine.SetThreadCount(1);
  rig.Feed(engine, 0, options.frames);
  engine.TakeSettings();
  for (int e = 0; e < engine.CameraCount(); ++e) engine.Camera(e)->SolveAllSampleWands();
  if (!engine.SelectWorkingSamples(cCalibrationEngine2::WorkingTarget(options.quality, rig.CameraCount()))) {
    std::printf("second tool: too few samples\n");
    return;
  }
  const bool perturbed = options.start == Start::Perturbed;
  const std::string from = perturbed ? "from perturbed truth" : "from the truth";
  engine.SetState(Spanrig::kStateGlobalFinal);
  SecondToTruth(rig, engine, perturbed);
  SecondRow("start, " + from, rig, engine);
  for (int pass = 1; pass <= options.lmPasses; ++pass) {
    engine.RefineWithLM();
    SecondRow("refinement pass " + std::to_string(pass), rig, engine);
  }
  engine.SetState(Spanrig::kStateGlobalInitial);
  SecondToTruth(rig, engine, perturbed);
  for (int sweep = 1; sweep <= 64; ++sweep) {
    engine.CoordinateDescentSweep(0);
    if ((sweep & (sweep - 1)) != 0) continue;
    engine.Retriangulate();
    SecondRow("descent, sweep " + std::to_string(sweep), rig, engine);
  }
}

bool ReadWhole(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || end == text || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

bool ReadNumber(const char* text, double low, double high, double& out) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (!end || *end != '\0' || end == text || !(value >= low && value <= high)) return false;
  out = value;
  return true;
}

constexpr const char* kUsage =
    "usage: bench_wand_bundle_check [options]\n"
    "  --cameras N       cameras on the wand-waving rig, 3 to 32 (default 8)\n"
    "  --frames N        frame groups of the waved wand, 100 to 20000 (default 2000)\n"
    "  --quality Q       the calibration tools' quality, 0 to 3 (default 1)\n"
    "  --lens-type L     the first tool's lens type: -2 automatic, 0 to 4 a fixed lens (default -2)\n"
    "  --distortion D    1: the rig's lenses distort (k1 0.02, k2 -0.005), 0: they do not (default 1)\n"
    "  --noise P         centroid noise in pixels, 0 to 2 (default 0.1)\n"
    "  --final-rounds N  the first tool's final-phase rounds, 1 to 64 (default 8)\n"
    "  --lm-passes N     the second tool's refinement passes, 1 to 32 (default 4)\n"
    "  --stall-steps N   the first tool's stall window in search steps of its first global\n"
    "                    phase (the program's 15 s), 1 to 10000 (default 40)\n"
    "  --tool T          first, second or both (default both)\n"
    "  --start S         solve: the tools' whole runs; truth or perturbed: their global phases\n"
    "                    alone from the true cameras or from the truth moved (default solve)\n"
    "Solves the rig's samples with a bundle adjustment and with both calibration tools and\n"
    "prints each one's cameras against the truth, phase by phase.\n";

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::printf("%s", kUsage);
      return 0;
    }
    static const char* const kKnown[] = {"--cameras", "--frames", "--quality", "--lens-type", "--distortion",
                                         "--noise", "--final-rounds", "--lm-passes", "--stall-steps", "--tool",
                                         "--start"};
    if (std::find(std::begin(kKnown), std::end(kKnown), option) == std::end(kKnown)) {
      std::fprintf(stderr, "bench_wand_bundle_check: unknown option '%s' (see --help)\n", option.c_str());
      return 2;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    int flag = 0;
    if (!ok) {
    } else if (option == "--cameras") {
      ok = ReadWhole(value, 3, 32, options.cameras);
    } else if (option == "--frames") {
      ok = ReadWhole(value, 100, 20000, options.frames);
    } else if (option == "--quality") {
      ok = ReadWhole(value, 0, 3, options.quality);
    } else if (option == "--lens-type") {
      ok = ReadWhole(value, -2, 4, options.lensType) && options.lensType != -1;
    } else if (option == "--distortion") {
      ok = ReadWhole(value, 0, 1, flag);
      options.distortion = flag != 0;
    } else if (option == "--noise") {
      ok = ReadNumber(value, 0.0, 2.0, options.noise);
    } else if (option == "--final-rounds") {
      ok = ReadWhole(value, 1, 64, options.finalRounds);
    } else if (option == "--stall-steps") {
      ok = ReadWhole(value, 1, 10000, options.stallSteps);
    } else if (option == "--lm-passes") {
      ok = ReadWhole(value, 1, 32, options.lmPasses);
    } else if (option == "--tool") {
      const std::string t = value;
      options.tools = t == "first" ? 1 : t == "second" ? 2 : t == "both" ? 3 : 0;
      ok = options.tools != 0;
    } else if (option == "--start") {
      const std::string s = value;
      ok = s == "solve" || s == "truth" || s == "perturbed";
      options.start = s == "truth" ? Start::Truth : s == "perturbed" ? Start::Perturbed : Start::Solve;
    }
    if (!ok) {
      std::fprintf(stderr, "bench_wand_bundle_check: bad or missing value for %s (see --help)\n", option.c_str());
      return 2;
    }
    ++i;
  }
  WandRigConfig config;
  config.cameras = options.cameras;
  config.seed = 11u + static_cast<uint32_t>(options.cameras);  // the calibration benchmarks' samples
  config.noisePixels = options.noise;
  if (!options.distortion) config.k1 = config.k2 = 0.0;
  cWandRig rig(config);
  std::printf("%d cameras, %d frame groups, %.2f px noise, quality %d, lens type %d, rig lenses %s; cameras against "
              "the truth:\n",
              options.cameras, options.frames, config.noisePixels, options.quality, options.lensType,
              options.distortion ? "distorting" : "distortion-free");
  PrintHeader();
  if (options.start != Start::Solve) {
    if (options.tools & 1) FirstFromStart(rig, options);
    if (options.tools & 2) SecondFromStart(rig, options);
    return 0;
  }
  std::vector<int> all;
  for (int f = 0; f < options.frames; ++f) all.push_back(f);
  BundleAdjust(rig, all, "bundle adjustment, all frame groups");
  if (options.tools & 1) FirstTool(rig, options);
  if (options.tools & 2) SecondTool(rig, options);
  return 0;
}
