/*
 * Passes a module's pane size request or immediate tick to a replaceable handler if one is set,
 * else to the main frame; with neither, the call does nothing.
 */
#include "modules/timeline/ui/pane_messages.h"

#include "app/shell/main_frame.h"

#include <utility>

namespace ModulePaneMessages {
namespace {

PaneSizeHandler& SizeHandler() {
  static PaneSizeHandler handler;
  return handler;
}

TickHandler& Tick() {
  static TickHandler handler;
  return handler;
}

}  // namespace

// Returns the handler it replaces, so a caller can put it back later; an empty handler restores
// the main frame route.
PaneSizeHandler SetPaneSizeHandler(PaneSizeHandler handler) { return std::exchange(SizeHandler(), std::move(handler)); }

TickHandler SetTickHandler(TickHandler handler) { return std::exchange(Tick(), std::move(handler)); }

void RequestPaneSize(int moduleId, int width, int height) {
  if (SizeHandler()) {
    SizeHandler()(moduleId, width, height);
  } else if (CMainFrame* frame = CMainFrame::GetMainFrame()) {
    frame->SetModulePaneSize(moduleId, width, height);
  }
}

void TickNow() {
  if (Tick()) {
    Tick()();
  } else if (CMainFrame* frame = CMainFrame::GetMainFrame()) {
    frame->OnTick();
  }
}

}  // namespace ModulePaneMessages
