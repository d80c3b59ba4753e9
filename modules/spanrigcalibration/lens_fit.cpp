/*
 * Fits a lens's distortion to wand points and wraps MINPACK's lmdif. The constructor resets the
 * lens to a fixed start and thins the samples; Solve then hands the free parameters to MinimiseLM,
 * which calls Residual for each point. Trial values are written into mLens itself, so it is both
 * working state and result.
 */
#include "modules/spanrigcalibration/lens_fit.h"

#include <cminpack.h>

#include <cmath>

namespace Spanrig {

int RunLmdif(LMFunction fcn, void* context, int m, int n, double* x, int maxEvaluations) {
  if (n <= 0 || m < n) return 0;  // lmdif's own refusal, without touching x
  std::vector<double> fvec(m), diag(n), fjac(static_cast<size_t>(m) * n), qtf(n), wa1(n), wa2(n), wa3(n),
      wa4(m);
  std::vector<int> ipvt(n);
  int evaluations = 0;
  return lmdif(fcn, context, m, n, x, fvec.data(), kLMTolerance, kLMTolerance, kLMTolerance, maxEvaluations,
               kLMTolerance, diag.data(), 1, kLMStepBound, 1, &evaluations, fjac.data(), m, ipvt.data(),
               qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
}

cLensFit::cLensFit(const cLensModel& lens, const std::deque<cWandSample>& samples) : mLens(lens) {
  mLens.kind = 0;
  mLens.fx = 605.0;
  mLens.cx = mLens.imageWidth * 0.5;
  mLens.cy = mLens.imageHeight * 0.5;
  mLens.k3 = 0.0;
  mLens.aspect = 1.0;
  mLens.freeFocal = 0;
  mLens.BuildFreeList();
  mLens.freePrincipalPoint = 0;
  mLens.BuildFreeList();
  mLens.tieFocal = 0;
  mLens.BuildFreeList();
  mLens.freeK3 = 1;
  mLens.BuildFreeList();
  // No rebuild is needed after this: with freeFocal off, the free list does not depend on the
  // focal layout. Correct now uses the aspect of 1.
  mLens.separateFocal = 0;

  int valid = 0;
  for (const cWandSample& s : samples) valid += s.valid ? 1 : 0;
  double total = 0.0;
  for (const cWandSample& s : samples) {
    if (!s.valid) continue;
    // With 400 valid samples each adds 0.25, so the 1st, 5th, 9th and so on are kept; with fewer
    // than 100, all are.
    total += 100.0 / valid;
    if (total > static_cast<double>(mPoints.size()) && mPoints.size() < 4000) {
      mPoints.push_back({{s.a[0], s.a[1]}, {s.b[0], s.b[1]}, {s.c[0], s.c[1]}});
    }
  }
}

double cLensFit::Residual(int sample, const double* parameters) {
  for (int i = 0; i < mLens.freeCount; ++i) mLens.SetParameter(mLens.freeList[i], parameters[i]);
  const Points& p = mPoints[sample];
  double a[2], b[2], c[2];
  mLens.Correct(p.a[0], p.a[1], a[0], a[1]);
  mLens.Correct(p.b[0], p.b[1], b[0], b[1]);
  mLens.Correct(p.c[0], p.c[1], c[0], c[1]);
  const double dx = c[0] - b[0], dy = c[1] - b[1];
  // Cross product over the length of BC: B (0,0), C (10,0) and A (5,3) give 30 / 10 = 3.
  const double distance = std::fabs(dx * (a[1] - b[1]) - dy * (a[0] - b[0])) / std::hypot(dx, dy);
  // Coincident B and C give no line: no information rather than a NaN in the fit.
  return std::isfinite(distance) ? distance : 0.0;
}

void cLensFit::Solve() {
  const int n = mLens.freeCount;
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = mLens.GetParameter(mLens.freeList[i]);
  MinimiseLM(
      SampleCount(), n, x.data(), 10000,
      [this](const double* p, double* fvec, int m) {
        for (int i = 0; i < m; ++i) fvec[i] = Residual(i, p);
        return true;
      },
      [](double) {});
  // The last evaluation may have been a trial step that lmdif turned down, so the accepted values
  // are written back.
  for (int i = 0; i < n; ++i) mLens.SetParameter(mLens.freeList[i], x[i]);
}

}  // namespace Spanrig
