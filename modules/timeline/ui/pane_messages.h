#pragma once

#include <functional>

// The two requests a module's Qt panel makes of the main window, handled before the
// call returns: a pane size (the module's docking pane forced to width x height once,
// then given back its own limits) and an immediate tick (so a transport action shows
// without waiting for the timer). Both go to the main window when one exists (its
// SetModulePaneSize and its tick); a handler installed here takes them instead.
// User-interface thread only.
namespace ModulePaneMessages {

using PaneSizeHandler = std::function<void(int moduleId, int width, int height)>;
using TickHandler = std::function<void()>;

// Each returns the handler it replaces, so a test can put it back.
PaneSizeHandler SetPaneSizeHandler(PaneSizeHandler handler);
TickHandler SetTickHandler(TickHandler handler);

void RequestPaneSize(int moduleId, int width, int height);
void TickNow();

}  // namespace ModulePaneMessages
