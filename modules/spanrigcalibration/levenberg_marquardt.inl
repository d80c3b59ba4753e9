// MINPACK lmdif behind callables; included by lens_fit.h.
#pragma once

namespace Spanrig {

constexpr double kLMTolerance = 6.661338147750939e-15;  // 30 machine epsilons
constexpr double kLMStepBound = 100.0;

using LMFunction = int (*)(void* context, int m, int n, const double* x, double* fvec, int iflag);
// Declared here so that cminpack's header stays out of every includer.
int RunLmdif(LMFunction fcn, void* context, int m, int n, double* x, int maxEvaluations);

template <class Residuals, class Progress>
int MinimiseLM(int m, int n, double* x, int iterations, Residuals&& residuals, Progress&& progress) {
  struct Calls {
    Residuals& residuals;
    Progress& progress;
  } calls{residuals, progress};
  auto call = [](void* context, int mm, int, const double* xx, double* fvec, int iflag) -> int {
    Calls& c = *static_cast<Calls*>(context);
    if (iflag == 0) {
      double norm = 0.0;
      for (int i = 0; i < mm; ++i) norm += fvec[i] * fvec[i];
      c.progress(norm);
      return 0;
    }
    return c.residuals(xx, fvec, mm) ? 0 : -1;
  };
  // An iteration costs a Jacobian of n forward differences and a step.
  return RunLmdif(call, &calls, m, n, x, iterations * (n + 1));
}

}  // namespace Spanrig
