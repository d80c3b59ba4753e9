#pragma once

#include "modules/timeline/bar/frame_signals.h"

// Turns the outcome of a timeline bar or range slider operation into the widget's
// repaint and its frame signals, in order. Both widgets declare the same three signals.
template <typename Widget>
void EmitFrameSignals(Widget* widget, const FrameSignals& out) {
  if (out.repaint) widget->update();
  for (int i = 0; i < out.count; ++i) {
    const int value = out.items[i].value;
    switch (out.items[i].kind) {
      case FrameSignals::CurrentFrame: emit widget->currentFrameChanged(value); break;
      case FrameSignals::StartFrame: emit widget->startFrameChanged(value); break;
      case FrameSignals::StopFrame: emit widget->stopFrameChanged(value); break;
    }
  }
}
