// Mesa's own code (the software rasteriser loaded at run time, its GLX and LLVM) keeps
// allocations and threads that the sanitizers would report; only those libraries are
// excused, never this project's code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libLLVM\n"
         "leak:add_to_global_resize\n"
         "leak:_dlerror_run\n"
         "leak:_dl_exception_create\n";
}

// LeakSanitizer's tracer crashes at exit while scanning thread-local storage after the
// 2D view's drawing tests ("Tracer caught signal 11"; without that scan the check runs
// through), so this binary's leak check leaves thread-local storage out; the loader's
// scope array and dlerror state, then reachable from nowhere it scans, are excused above.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libGLX_mesa.so\n"
         "race:libLLVM\n"
         "called_from_lib:swrast_dri.so\n";
}
