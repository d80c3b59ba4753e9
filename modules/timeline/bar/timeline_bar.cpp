/*
 * Turns pixels, buttons and wheel steps into frame numbers for a timeline bar and for a range
 * slider. Each operation changes the public fields at once and returns a FrameSignals record,
 * which leaves emitting and repainting to the caller. Width and take length come from outside and
 * must be current before a pixel is converted. Press decides what is being dragged, and Move does
 * nothing without it; the bar changes its range only when the middle button is released, the
 * slider during the drag. The two classes share no state, so the caller has to carry a range from
 * one to the other.
 */
#include "modules/timeline/bar/timeline_bar.h"

#include "modules/timeline/graph/tick_step.h"
#include "modules/timeline/graph/truncated_int.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The tick numbers are drawn in a box this wide right of their tick.
constexpr int kTickTextWidth = 24;

}  // namespace

// ---- timeline bar ----

int TimelineBarState::X(int frame) const {
  // With a width of 220, margins of 10 and a range of 100 to 200, each frame takes 2 pixels and
  // frame 150 lands on 10 + 2 * 50 = 110. Frames outside the range give pixels outside the
  // margins; nothing is clamped.
  const int pixels = width - leftMargin - rightMargin;
  const int span = rangeStop - rangeStart;
  // The setters keep the span positive; before the first range is set it is taken as 1.
  return leftMargin + TruncatedInt(static_cast<double>(pixels) / (span > 0 ? span : 1) * (frame - rangeStart));
}

int TimelineBarState::Frame(int pixel) const {
  // At least one pixel, so that a bar narrower than its margins does not divide by zero. The
  // result is not limited to the range; callers clamp it.
  const int pixels = std::max(width - leftMargin - rightMargin, 1);
  return rangeStart + TruncatedInt(static_cast<double>(rangeStop - rangeStart) / pixels * (pixel - leftMargin));
}

int TimelineBarState::TickStep() const {
  int step = 0;
  ChooseTickStep(1, rangeStop - rangeStart + 1, width - leftMargin - rightMargin, step);
  return step;
}

std::vector<int> TimelineBarState::TickFrames() const {
  std::vector<int> frames;
  const int step = TickStep();
  // The step must not be zero here. A take of 100 frames with a step of 10 gives 11 candidates, 0
  // to 100.
  const int count = totalFrames / step + 1;
  for (int i = 0; i < count; ++i) {
    const int x = X(i * step);
    // Pixels grow with the frame, so the first tick past the right edge ends the search. On the
    // left a tick is kept while its number can still reach into the bar.
    if (x > width) break;
    if (x >= -kTickTextWidth) frames.push_back(i * step);
  }
  return frames;
}

FrameSignals TimelineBarState::SetCurrentFrame(int v) {
  FrameSignals out;
  // std::clamp needs its upper bound not below the lower one, hence the max for a negative take
  // length.
  v = std::clamp(v, 0, std::max(totalFrames, 0));
  if (v != currentFrame) {
    currentFrame = v;
    out.Emit(FrameSignals::CurrentFrame, v);
  }
  return out;
}

void TimelineBarState::StoreStart(int v, FrameSignals& out) {
  v = std::max(v, 0);
  // The start gives way to the stop: with a stop of 200, a start of 250 becomes 199.
  if (v >= rangeStop) v = rangeStop - 1;
  if (v != rangeStart) {
    rangeStart = v;
    out.repaint = true;
    out.Emit(FrameSignals::StartFrame, v);
  }
}

void TimelineBarState::StoreStop(int v, FrameSignals& out) {
  v = std::max(v, 0);
  // Here the stop gives way: with a start of 100, a stop of 80 becomes 101. It is not limited to
  // totalFrames.
  if (rangeStart >= v) v = rangeStart + 1;
  rangeStop = v;
  out.repaint = true;
  out.Emit(FrameSignals::StopFrame, v);
}

FrameSignals TimelineBarState::SetRangeStartFrame(int v) {
  FrameSignals out;
  StoreStart(v, out);
  return out;
}

FrameSignals TimelineBarState::SetRangeStopFrame(int v) {
  FrameSignals out;
  StoreStop(v, out);
  return out;
}

int TimelineBarState::PickedFrame(int x) const {
  return std::min(std::max(std::min(Frame(x), rangeStop), 0), totalFrames);
}

// Limited to the visible stop, which lets Release store the start before the stop: the new start
// cannot lie beyond the old stop.
int TimelineBarState::BandFrame(int x) const { return std::min(rangeStop, std::max(0, Frame(x))); }

void TimelineBarState::PickCurrent(int x, FrameSignals& out) {
  const int f = PickedFrame(x);
  if (f != currentFrame) {
    currentFrame = f;
    out.Emit(FrameSignals::CurrentFrame, f);
  }
  out.repaint = true;
}

FrameSignals TimelineBarState::Press(Button button, int x) {
  FrameSignals out;
  if (button == Left) {
    PickCurrent(x, out);
    pressX = x;
    dragging = true;
  } else if (button == Middle) {
    bandActive = true;
    bandStart = bandEnd = BandFrame(x);
  }
  return out;
}

FrameSignals TimelineBarState::Move(bool leftHeld, bool middleHeld, int x) {
  FrameSignals out;
  // The flag is needed besides the held button, because the button may have been pressed outside
  // the bar.
  if (leftHeld && dragging) PickCurrent(x, out);
  if (middleHeld && bandActive) {
    bandEnd = BandFrame(x);
    out.repaint = true;
  }
  return out;
}

FrameSignals TimelineBarState::Release(Button button, int x) {
  FrameSignals out;
  if (button == Left && dragging) {
    PickCurrent(x, out);
    dragging = false;
  } else if (button == Middle && bandActive) {
    // The difference is in frames, not pixels: 100 to 104 resets to the whole take, 100 to 105 is
    // kept. The end is the one from the last Move; x is not used.
    if (std::abs(bandEnd - bandStart) < kBandClick) {
      bandStart = 0;
      bandEnd = totalFrames;
    }
    // A band drawn leftwards selects the same frames as one drawn rightwards.
    StoreStart(std::min(bandStart, bandEnd), out);
    StoreStop(std::max(bandStart, bandEnd), out);
    bandActive = false;
    out.repaint = true;
  }
  return out;
}

FrameSignals TimelineBarState::Wheel(int delta) {
  FrameSignals out;
  if (delta == 0) return out;
  // Turning the wheel up goes back one frame.
  const int v = std::clamp(currentFrame + (delta > 0 ? -1 : 1), 0, std::max(totalFrames, 0));
  if (v != currentFrame) {
    currentFrame = v;
    out.Emit(FrameSignals::CurrentFrame, v);
  }
  out.repaint = true;
  return out;
}

// ---- range slider ----

int RangeSliderState::SliderLeft() const {
  if (totalFrames <= 0) return 0;
  return TruncatedInt(static_cast<double>(width) / totalFrames * rangeStart);
}

int RangeSliderState::SliderRight() const {
  if (totalFrames <= 0) return 0;
  return TruncatedInt(static_cast<double>(width) / totalFrames * rangeStop);
}

int RangeSliderState::MinimumSpan() const { return TruncatedInt(totalFrames * 0.05); }

int RangeSliderState::FrameAt(int x) const {
  if (width <= 0) return 0;
  return TruncatedInt(static_cast<double>(x) * totalFrames / width);
}

FrameSignals RangeSliderState::SetCurrentFrame(int v) {
  currentFrame = std::min(std::max(v, 0), totalFrames);
  return {};
}

FrameSignals RangeSliderState::SetRangeStartFrame(int v) {
  FrameSignals out;
  // The limit from the stop is applied last and so wins over the 0.
  v = std::min(std::max(v, 0), rangeStop - MinimumSpan());
  if (v != rangeStart) {
    rangeStart = v;
    out.repaint = true;
    out.Emit(FrameSignals::StartFrame, v);
  }
  return out;
}

FrameSignals RangeSliderState::SetRangeStopFrame(int v) {
  FrameSignals out;
  v = std::max(rangeStart + MinimumSpan(), std::min(v, totalFrames));
  if (v != rangeStop) {
    rangeStop = v;
    out.repaint = true;
    out.Emit(FrameSignals::StopFrame, v);
  }
  return out;
}

FrameSignals RangeSliderState::SetTotalFrames(int v) {
  // Range and current frame are not adjusted to the new length here.
  totalFrames = std::max(v, 0);
  return {};
}

FrameSignals RangeSliderState::Press(int x) {
  const int l = SliderLeft(), r = SliderRight(), h = handleWidth;
  leftGrabbed = rightGrabbed = bodyGrabbed = false;
  if (l < x && x <= r && x < l + h) leftGrabbed = true;
  if (x <= r && r - h < x && x < r) rightGrabbed = true;
  // Body is also set for a press on the left handle; Move tests the left flag first, so the handle
  // wins. The fraction remembers where the body was held: 150 on a body from 100 to 300 gives
  // 0.25.
  if (!rightGrabbed) {
    bodyGrabbed = true;
    grabFraction = r != l ? static_cast<float>(x - l) / static_cast<float>(r - l) : 0.0f;
  }
  lastDragX = x;
  return {};
}

FrameSignals RangeSliderState::Move(int x) {
  FrameSignals out;
  const int m = MinimumSpan();
  const int frame = std::min(std::max(FrameAt(x), 0), totalFrames);
  if (leftGrabbed) {
    const int v = std::min(frame, rangeStop - m);
    out.repaint = true;
    if (v != rangeStart) {
      rangeStart = v;
      out.Emit(FrameSignals::StartFrame, v);
    }
  } else if (rightGrabbed) {
    const int v = std::max(frame, rangeStart + m);
    out.repaint = true;
    if (v != rangeStop) {
      rangeStop = v;
      out.Emit(FrameSignals::StopFrame, v);
    }
  } else if (bodyGrabbed) {
    const int l = SliderLeft(), r = SliderRight();
    // The body's new left edge. Held at 0.25 of 200 pixels and dragged to 190, it is 190 - 50 =
    // 140.
    const float n = static_cast<float>(x) - static_cast<float>(r - l) * grabFraction;
    if (n == static_cast<float>(l)) return out;
    const int span = rangeStop - rangeStart;
    int a = std::min(std::max(width > 0 ? TruncatedInt(static_cast<double>(n) * totalFrames / width) : 0, 0), totalFrames);
    int b = rangeStop + a - rangeStart;
    // At the take's end the start is worked back from the stop, so the span is kept.
    if (b >= totalFrames) {
      a = totalFrames + rangeStart - rangeStop;
      b = totalFrames;
    }
    // The start is negative only when the span is longer than the take; the body then begins at 0.
    const int stop = a < 0 ? span : b;
    auto append = [&](const FrameSignals& part) {
      for (int i = 0; i < part.count; ++i) out.Emit(part.items[i].kind, part.items[i].value);
    };
    // Moving right, the stop goes first so that the old stop does not hold the start back
    // (and the other way round): the body keeps its span.
    if (a > rangeStart) {
      // With a minimum span of 50, moving 100-200 to 400-500 start first would hold the start at
      // 150.
      append(SetRangeStopFrame(stop));
      append(SetRangeStartFrame(std::max(a, 0)));
    } else {
      append(SetRangeStartFrame(std::max(a, 0)));
      append(SetRangeStopFrame(stop));
    }
    out.repaint = true;
    lastDragX = x;
  }
  return out;
}

FrameSignals RangeSliderState::Release() {
  leftGrabbed = rightGrabbed = bodyGrabbed = false;
  return {};
}

FrameSignals RangeSliderState::Wheel(int delta) {
  FrameSignals out;
  const int m = MinimumSpan();
  int d = delta > 0 ? kWheelStep : -kWheelStep;
  // The whole range moves, and stops at the take's ends rather than shrinking there.
  d = d > 0 ? std::max(0, std::min(d, totalFrames - rangeStop)) : std::min(0, std::max(d, -rangeStart));
  const int start = std::min(std::max(rangeStart + d, 0), rangeStop - m);
  if (start != rangeStart) {
    rangeStart = start;
    out.Emit(FrameSignals::StartFrame, start);
  }
  const int stop = std::max(start + m, std::min(totalFrames, rangeStop + d));
  if (stop != rangeStop) {
    rangeStop = stop;
    out.Emit(FrameSignals::StopFrame, stop);
  }
  out.repaint = true;
  return out;
}
