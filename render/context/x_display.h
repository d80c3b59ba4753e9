#pragma once

#include <string>

// Drawing needs an X display. Programs that may run without one (tests, benchmarks in CI)
// call EnsureDisplay: when DISPLAY is unset it starts a private virtual X server (Xvfb),
// points DISPLAY at it and stops it at exit. Call before any thread starts and before the
// first OpenGL call. Also keeps Mesa's software rasteriser on the calling thread and its
// shader cache off, so drawing starts no threads of its own.
// Returns false with the reason when no display can be had.
bool EnsureDisplay(std::string* error = nullptr);
