#pragma once

// What a timeline bar or range slider operation asks its widget to do: the frame signals
// to emit, in order, and whether to repaint.
struct FrameSignals {
  enum Kind { CurrentFrame, StartFrame, StopFrame };
  struct Signal {
    Kind kind;
    int value;
    bool operator==(const Signal&) const = default;
  };
  static constexpr int kMax = 4;

  void Emit(Kind kind, int value) {
    if (count < kMax) items[count++] = {kind, value};
  }

  Signal items[kMax] = {};
  int count = 0;
  bool repaint = false;
};
