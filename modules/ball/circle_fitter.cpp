#include "modules/ball/circle_fitter.h"

#include <cminpack-1/cminpack.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct FitData {
  const double* x;
  const double* y;
  const double* sigma;
  int jacobianColumns = 0;  // finite-difference evaluations so far
  int iterationStarts = 0;
  bool hitLimit = false;
};

constexpr int kParameters = 3;
// Only a safety net against a solver that cannot progress on unusual numbers: the
// iteration limit ends every ordinary fit long before.
constexpr int kMaxEvaluations = 100000;

}  // namespace

int LMFitter::CircleResiduals(void* data, int m, int /*n*/, const double* parameters,
                              double* residuals, int flag) {
  auto* fit = static_cast<FitData*>(data);
  if (flag == 0) {
    // Called once per iteration after its Jacobian (and once before returning) with the
    // accepted parameters and their residuals; stopping here keeps both intact.
    if (fit->hitLimit) return -1;
    if (++fit->iterationStarts > kMaxIterations) {
      fit->hitLimit = true;
      return -1;
    }
    return 0;
  }
  if (flag == 2) ++fit->jacobianColumns;  // exactly n of these per iteration
  const double cx = parameters[0];
  const double cy = parameters[1];
  const double r = parameters[2];
  for (int i = 0; i < m; ++i) {
    const double dx = fit->x[i] - cx;
    const double dy = fit->y[i] - cy;
    residuals[i] = (std::sqrt(dx * dx + dy * dy) - r) / fit->sigma[i];
  }
  return 0;
}

int LMFitter::Fit(const cv::Point2d* points, int count, cv::Point2d& centre, double& radius) {
  if (count < 3 || points == nullptr) return -1;
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radius)) return -1;
  std::vector<double> x(count), y(count), sigma(count, 1.0), residuals(count);
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return -1;
    x[i] = points[i].x;
    y[i] = points[i].y;
  }
  FitData data{x.data(), y.data(), sigma.data()};
  double parameters[kParameters] = {centre.x, centre.y, radius};
  double diag[kParameters], qtf[kParameters], wa1[kParameters], wa2[kParameters], wa3[kParameters];
  int ipvt[kParameters];
  std::vector<double> jacobian(static_cast<size_t>(count) * kParameters), wa4(count);
  int evaluations = 0;
  // Forward-difference step: the square root of the machine epsilon times each parameter.
  const int info =
      lmdif(&LMFitter::CircleResiduals, &data, count, kParameters, parameters, residuals.data(),
            kTolerance, kTolerance, kTolerance, kMaxEvaluations, DBL_EPSILON, diag, 1, kStepFactor,
            1, &evaluations, jacobian.data(), count, ipvt, qtf, wa1, wa2, wa3, wa4.data());
  // Stopping at the iteration limit is a result (the last accepted parameters), as a
  // solver with an iteration limit of its own reports it.
  if (info <= 0 && !data.hitLimit) return -1;
  double sum = 0.0;
  for (double r : residuals) sum += r * r;
  const double newRms = std::sqrt(sum / count);
  if (!std::isfinite(parameters[0]) || !std::isfinite(parameters[1]) ||
      !std::isfinite(parameters[2]) || !std::isfinite(newRms)) {
    return -1;
  }
  centre = {parameters[0], parameters[1]};
  radius = parameters[2];
  rms = newRms;
  return data.hitLimit ? kMaxIterations : data.jacobianColumns / kParameters;
}
