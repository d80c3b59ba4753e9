#pragma once

#include "modules/timeline/bar/frame_signals.h"

#include <cstdint>
#include <vector>

// A gap of one marker track: its first frame, the first frame after it, the marker.
struct TimelineGap {
  int32_t first = 0;
  int32_t afterLast = 0;
  int32_t marker = 0;
  bool operator==(const TimelineGap&) const = default;
};

// A frame the panel flags (a detected spike).
struct TimelineMark {
  int32_t frame = 0;
};

// The timeline bar's state and input rules without a widget: frame <-> pixel over the
// visible range, the current frame picked with the left button, a rubber band with the
// middle button, the wheel stepping one frame. Pixels run from the bar's left edge; W is
// the bar's width. The setters keep range stop > range start.
class TimelineBarState {
 public:
  enum Button { Left, Middle, Other };
  static constexpr int kBandClick = 5;  // a band shorter than this resets the range

  int X(int frame) const;      // frame -> pixel
  int Frame(int pixel) const;  // pixel -> frame
  // Tick step (frames) and the ticks' frames for the bar's width: 0, step, 2 step, ...
  // up to the take's end, only those that can show.
  int TickStep() const;
  std::vector<int> TickFrames() const;

  FrameSignals SetCurrentFrame(int v);
  FrameSignals SetRangeStartFrame(int v);
  FrameSignals SetRangeStopFrame(int v);  // signals even when unchanged

  FrameSignals Press(Button button, int x);
  FrameSignals Move(bool leftHeld, bool middleHeld, int x);
  FrameSignals Release(Button button, int x);
  FrameSignals Wheel(int delta);

  int width = 1;  // W, pixels
  int leftMargin = 0, rightMargin = 0;
  int currentFrame = 0;
  int rangeStart = 0, rangeStop = 0;
  int totalFrames = 0;
  int pressX = 0;
  bool dragging = false;
  int bandStart = 0, bandEnd = 0;
  bool bandActive = false;

 private:
  int PickedFrame(int x) const;
  int BandFrame(int x) const;
  void PickCurrent(int x, FrameSignals& out);
  void StoreStart(int v, FrameSignals& out);
  void StoreStop(int v, FrameSignals& out);
};

// The range slider's state and input rules without a widget: a slider body over the
// whole take whose ends are the visible range; the left button drags a handle or the
// body, the wheel moves the range by 5 frames. The range keeps at least 5 % of the take.
class RangeSliderState {
 public:
  static constexpr int kWheelStep = 5;

  int SliderLeft() const;
  int SliderRight() const;
  int MinimumSpan() const;
  int FrameAt(int x) const;

  FrameSignals SetCurrentFrame(int v);
  FrameSignals SetRangeStartFrame(int v);
  FrameSignals SetRangeStopFrame(int v);
  FrameSignals SetTotalFrames(int v);

  FrameSignals Press(int x);  // left button
  FrameSignals Move(int x);   // left button held
  FrameSignals Release();
  FrameSignals Wheel(int delta);

  int width = 1;  // W, pixels
  int handleWidth = 16;
  int currentFrame = 1;
  int rangeStart = 0, rangeStop = 0;
  int totalFrames = 0;
  bool leftGrabbed = false, rightGrabbed = false, bodyGrabbed = false;
  int lastDragX = 0;
  float grabFraction = 0;
};
