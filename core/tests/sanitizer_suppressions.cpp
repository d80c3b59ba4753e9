// The texture tests load Mesa (its software rasteriser, GLX and LLVM), which keeps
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

extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libGLX_mesa.so\n"
         "race:libLLVM\n"
         "called_from_lib:swrast_dri.so\n";
}
