#pragma once

// Include in exactly one source of a GUI test program that shows several OpenGL views.
//
// Mesa's software rasteriser compiles shaders through LLVM while views' contexts come and
// go; the locks it leaves marked as held pass ThreadSanitizer's deadlock detector's limit
// of 64 per thread after a few views, which stops the run with a CHECK inside the
// rasteriser. Races are still reported. Asked while the runtime starts: nothing
// instrumented here.
extern "C" __attribute__((no_sanitize("thread"))) const char* __tsan_default_options() {
  return "detect_deadlocks=0";
}
