// The graph drawing tests load Mesa, whose own leaks and races the sanitizers would report.
#include "render/testing/mesa_suppressions.h"

extern "C" const char* __lsan_default_suppressions() { return RenderTesting::kMesaLeakSuppressions; }
extern "C" const char* __tsan_default_suppressions() { return RenderTesting::kMesaRaceSuppressions; }
