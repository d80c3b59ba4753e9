// Under ThreadSanitizer only: libgomp is not instrumented, so TSan cannot see how it
// hands the argument block of an OpenMP loop to its pooled threads, and reports the
// loop scaffolding of the marker reconstructor's parallel loops (the outlined function's
// own reads of that block). The suppression matches only races whose innermost frame is
// such an outlined loop body; the jobs it calls are separate functions and stay checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race_top:cMarkerReconstructor::Reconstruct*_omp_fn\n";
}
#endif
