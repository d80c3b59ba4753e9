#pragma once

#include "modules/spanrigcalibration/spanrig_records.h"

#include <deque>
#include <vector>

namespace Spanrig {

// Pre-fit of a lens's distortion from the straightness of the wand: the three wand
// markers lie on one line, so after the right correction the measured A lies on the
// line through the corrected B and C. Needs no pose.
class cLensFit {
 public:
  // About 100 valid samples spread evenly over the list (at most 4000).
  cLensFit(const cLensModel& lens, const std::deque<cWandSample>& samples);

  // Levenberg-Marquardt over the lens's free parameters; the result is in Lens().
  void Solve();
  // Distance (pixels) of corrected A from the line through corrected B and C.
  double Residual(int sample, const double* parameters);
  const cLensModel& Lens() const { return mLens; }
  int SampleCount() const { return static_cast<int>(mPoints.size()); }

 private:
  struct Points {
    double a[2], b[2], c[2];
  };
  cLensModel mLens;
  std::vector<Points> mPoints;
};

// MINPACK's lmdif with the solver's controls: tolerances and the forward-difference
// step 30 machine epsilons, step bound 100, `iterations` Jacobians at most, scaling
// on. `residuals(x, fvec, m)` fills all m residuals (false stops the fit);
// `progress(sum of squares)` hears every iteration. Returns lmdif's info.
template <class Residuals, class Progress>
int MinimiseLM(int m, int n, double* x, int iterations, Residuals&& residuals, Progress&& progress);

}  // namespace Spanrig

#include "modules/spanrigcalibration/levenberg_marquardt.inl"
