#pragma once

#include <opencv2/core/types.hpp>

// Least-squares circle fitting for the ball finder: centre and radius refined by
// Levenberg-Marquardt with forward-difference derivatives (MINPACK's lmdif), each point
// weighted 1. Coordinates are whatever the caller's points are in (the finder uses pixels
// of its search window).
class BaseCircleFitter {
 public:
  virtual ~BaseCircleFitter() = default;
  // centre and radius carry the start in and the fit out. Negative on failure, with the
  // outputs left alone.
  virtual int Fit(const cv::Point2d* points, int count, cv::Point2d& centre, double& radius) = 0;
};

class LMFitter : public BaseCircleFitter {
 public:
  // -1 when count < 3, when a point or the start is not finite, when the solver fails or
  // its result is not finite; otherwise the solver's iteration count, with `rms` set to
  // the root mean square of the final residuals.
  int Fit(const cv::Point2d* points, int count, cv::Point2d& centre, double& radius) override;

  // Residuals (distance to the centre minus the radius, over sigma) of the points held in
  // data for the parameters (cx, cy, r); the solver's callback. Returns 0, or -1 to stop
  // the solver when its iteration limit is reached.
  static int CircleResiduals(void* data, int m, int n, const double* parameters, double* residuals,
                             int flag);

  double rms = 0.0;

  // The solver's controls: its defaults for convergence, and at most this many
  // iterations (a step that is accepted or refused counts as one).
  static constexpr double kTolerance = 1e-10;       // relative change of sum, parameters, gradient
  static constexpr double kStepFactor = 100.0;      // initial step bound
  static constexpr int kMaxIterations = 200;
};
