// The drawing tests load Mesa, whose own leaks and races the sanitizers would report.
#include "render/testing/mesa_suppressions.h"

extern "C" const char* __lsan_default_suppressions() { return RenderTesting::kMesaLeakSuppressions; }

// LeakSanitizer's tracer crashes at exit while scanning thread-local storage after the
// 2D view's drawing tests ("Tracer caught signal 11"; without that scan the check runs
// through), so this binary's leak check leaves thread-local storage out; the loader's
// scope array and dlerror state, then reachable from nowhere it scans, are excused above.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

extern "C" const char* __tsan_default_suppressions() { return RenderTesting::kMesaRaceSuppressions; }
