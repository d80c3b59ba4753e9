#pragma once

// Mesa's own code (the software rasteriser loaded at run time, its GLX and LLVM) keeps
// allocations and threads that the sanitizers would report. Test programs that draw
// return these from their sanitizer hooks; only those libraries are excused, never this
// project's code.
namespace RenderTesting {

inline constexpr const char* kMesaLeakSuppressions =
    "leak:swrast_dri.so\n"
    "leak:libGLX_mesa.so\n"
    "leak:libLLVM\n"
    "leak:add_to_global_resize\n"
    "leak:_dlerror_run\n"
    "leak:_dl_exception_create\n";

inline constexpr const char* kMesaRaceSuppressions =
    "race:swrast_dri.so\n"
    "race:libGLX_mesa.so\n"
    "race:libLLVM\n"
    "called_from_lib:swrast_dri.so\n";

}  // namespace RenderTesting
