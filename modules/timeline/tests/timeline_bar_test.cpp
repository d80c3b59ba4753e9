// The timeline bar's and the range slider's rules: frame <-> pixel, ticks, clamping and
// the signals each input gives.
#include "modules/timeline/bar/timeline_bar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Signal = FrameSignals::Signal;
constexpr auto kCurrent = FrameSignals::CurrentFrame;
constexpr auto kStart = FrameSignals::StartFrame;
constexpr auto kStop = FrameSignals::StopFrame;

// Copies just the first count items, so comparisons see the signals in the order given; repaint is
// outside them and is checked on its own.
std::vector<Signal> Signals(const FrameSignals& s) { return {s.items, s.items + s.count}; }

TimelineBarState Bar(int width, int start, int stop, int total) {
  TimelineBarState bar;
  bar.width = width;
  bar.rangeStart = start;
  bar.rangeStop = stop;
  bar.totalFrames = total;
  return bar;
}

RangeSliderState Slider(int width, int start, int stop, int total) {
  RangeSliderState slider;
  slider.width = width;
  slider.totalFrames = total;
  slider.rangeStart = start;
  slider.rangeStop = stop;
  return slider;
}

}  // namespace

TEST(TimelineBar, MapsFramesAndPixelsOverTheVisibleRange) {
  // 400 pixels over 200 frames make two pixels a frame, so frame 0, 100 frames before the range,
  // lies at -200, and pixel 399 (frame 299.5) gives 299.
  TimelineBarState bar = Bar(400, 100, 300, 1000);
  EXPECT_EQ(bar.X(100), 0);
  EXPECT_EQ(bar.X(200), 200);
  EXPECT_EQ(bar.X(0), -200);
  EXPECT_EQ(bar.Frame(0), 100);
  EXPECT_EQ(bar.Frame(399), 299);
  bar.leftMargin = 20;
  bar.rightMargin = 180;  // 200 pixels for 200 frames
  // With one pixel a frame the left margin is an offset: 20 + (150 - 100) = 70, and Frame() takes
  // the same offset off again.
  EXPECT_EQ(bar.X(150), 70);
  EXPECT_EQ(bar.Frame(70), 150);
  // Before any range is set (0, 0) the span is taken as one frame; no margin room: one pixel.
  TimelineBarState empty = Bar(400, 0, 0, 0);
  // 400 pixels for a span of one frame put frame 3 at 3 * 400 = 1200.
  EXPECT_EQ(empty.X(3), 1200);
  empty.leftMargin = 400;
  EXPECT_EQ(empty.Frame(500), 0);
}

TEST(TimelineBar, TickNumbersStartAtZeroWhateverTheRangeStart) {
  struct Case { int start, stop, width, step; };
  // At 800 pixels the first four cases space their ticks 80 pixels apart, for example 30 * 800 /
  // 300. The last case shows that the step stays at 120 for 5000 frames, although the ticks are
  // then about 19 pixels apart.
  const Case cases[] = {
      {0, 100, 800, 10}, {37, 337, 800, 30}, {1000, 1600, 800, 60}, {5, 1205, 800, 120}, {0, 5000, 800, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    TimelineBarState bar = Bar(c.width, c.start, c.stop, 10000);
    EXPECT_EQ(bar.TickStep(), c.step);
    const std::vector<int> ticks = bar.TickFrames();
    ASSERT_FALSE(ticks.empty());
    // Ticks are multiples of the step counted from frame 0, not from the range start. With the
    // range starting at 37 the first one is 30, about 19 pixels left of the edge and so still
    // inside the 24 pixels allowed.
    for (int f : ticks) EXPECT_EQ(f % c.step, 0) << f;
    // The first listed tick is the first whose number can show at the left edge.
    EXPECT_GE(bar.X(ticks.front()), -24);
    // A first tick at frame 0 has no tick before it to compare with.
    if (ticks.front() > 0) EXPECT_LT(bar.X(ticks.front() - c.step), -24);
    EXPECT_LE(bar.X(ticks.back()), c.width);
  }
}

TEST(TimelineBar, SettersKeepStopAfterStart) {
  // The calls below build on each other: each starts from the range the one before left behind.
  TimelineBarState bar = Bar(400, 10, 100, 500);
  EXPECT_EQ(Signals(bar.SetRangeStartFrame(-5)), (std::vector<Signal>{{kStart, 0}}));
  EXPECT_EQ(Signals(bar.SetRangeStartFrame(0)), std::vector<Signal>{});  // unchanged: silent
  // A start past the stop is held one frame before it: 100 - 1 = 99.
  EXPECT_EQ(Signals(bar.SetRangeStartFrame(250)), (std::vector<Signal>{{kStart, 99}}));
  // The stop is signalled even when it did not change.
  EXPECT_EQ(Signals(bar.SetRangeStopFrame(100)), (std::vector<Signal>{{kStop, 100}}));
  // The start is 99 by now, so a stop of 20 is raised to 99 + 1 = 100.
  EXPECT_EQ(Signals(bar.SetRangeStopFrame(20)), (std::vector<Signal>{{kStop, 100}}));
  EXPECT_TRUE(bar.SetRangeStopFrame(20).repaint);
  const FrameSignals current = bar.SetCurrentFrame(900);
  // The current frame is clamped to the take's 500 frames, not to the visible range, which ends at
  // 100.
  EXPECT_EQ(Signals(current), (std::vector<Signal>{{kCurrent, 500}}));
  EXPECT_FALSE(current.repaint);
  EXPECT_EQ(Signals(bar.SetCurrentFrame(500)), std::vector<Signal>{});
}

TEST(TimelineBar, LeftButtonPicksTheCurrentFrameClamped) {
  // Two pixels a frame, so pixel 100 is frame 50. The take ends at 150, inside the visible range,
  // which makes the take's end the upper limit.
  TimelineBarState bar = Bar(400, 0, 200, 150);  // range past the take's end
  EXPECT_EQ(Signals(bar.Press(TimelineBarState::Left, 100)), (std::vector<Signal>{{kCurrent, 50}}));
  EXPECT_TRUE(bar.dragging);
  EXPECT_EQ(Signals(bar.Move(true, false, 100)), std::vector<Signal>{});  // same frame: silent
  // Pixel -40 would be frame -20 and is clamped to 0; pixel 390 below would be 195 and is clamped
  // to 150.
  EXPECT_EQ(Signals(bar.Move(true, false, -40)), (std::vector<Signal>{{kCurrent, 0}}));
  EXPECT_EQ(Signals(bar.Move(true, false, 390)), (std::vector<Signal>{{kCurrent, 150}}));  // the take's end
  // The release picks a frame too, 60 / 2 = 30, before the drag ends.
  EXPECT_EQ(Signals(bar.Release(TimelineBarState::Left, 60)), (std::vector<Signal>{{kCurrent, 30}}));
  EXPECT_FALSE(bar.dragging);
  EXPECT_EQ(Signals(bar.Move(true, false, 10)), std::vector<Signal>{});  // no longer dragging
  // A positive wheel delta steps one frame back, a negative one steps forward; at frame 0 a step
  // back changes nothing and is silent.
  EXPECT_EQ(Signals(bar.Wheel(120)), (std::vector<Signal>{{kCurrent, 29}}));
  EXPECT_EQ(Signals(bar.Wheel(-120)), (std::vector<Signal>{{kCurrent, 30}}));
  bar.currentFrame = 0;
  EXPECT_EQ(Signals(bar.Wheel(120)), std::vector<Signal>{});
}

TEST(TimelineBar, MiddleButtonBandSetsTheVisibleRange) {
  struct Case { const char* name; int press, release; int start, stop; };
  // Two pixels a frame from frame 100: pixel 100 is 150 and pixel 300 is 250. Pixel 500 would be
  // 350 and is held at the stop, 300. The two pixels of travel in the first case still count as a
  // click.
  const Case cases[] = {
      {"a click resets to the whole take", 200, 202, 0, 1000},
      {"a band", 100, 300, 150, 250},
      {"a band drawn leftwards", 300, 100, 150, 250},
      {"clamped to the range stop", 100, 500, 150, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineBarState bar = Bar(400, 100, 300, 1000);
    bar.Press(TimelineBarState::Middle, c.press);
    EXPECT_TRUE(bar.Move(false, true, c.release).repaint);
    const FrameSignals out = bar.Release(TimelineBarState::Middle, c.release);
    std::vector<Signal> expected;
    // The start is expected only where it differs from the 100 set above. The stop is expected in
    // every case, also in the last one, where it stays 300.
    if (c.start != 100) expected.push_back({kStart, c.start});
    expected.push_back({kStop, c.stop});
    EXPECT_EQ(Signals(out), expected);
    EXPECT_EQ(bar.rangeStart, c.start);
    EXPECT_EQ(bar.rangeStop, c.stop);
    EXPECT_FALSE(bar.bandActive);
  }
}

TEST(RangeSlider, PressGrabsHandlesOrTheBody) {
  // 1000 pixels over 1000 frames: the slider covers 200..600.
  struct Case { const char* name; int x; bool left, right, body; float fraction; };
  // The fraction is the press position within the slider's 400 pixels: (205 - 200) / 400 = 0.0125,
  // and (100 - 200) / 400 = -0.25 for a press outside it. The left handle grabs the body as well,
  // the right handle does not, and a press exactly on the left end misses the handle.
  const Case cases[] = {
      {"left handle", 205, true, false, true, 0.0125f},
      {"right handle", 590, false, true, false, 0},
      {"middle of the body", 400, false, false, true, 0.5f},
      {"on the left end itself", 200, false, false, true, 0},
      {"left of the slider", 100, false, false, true, -0.25f},
      {"right of the slider", 700, false, false, true, 1.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeSliderState s = Slider(1000, 200, 600, 1000);
    s.Press(c.x);
    EXPECT_EQ(s.leftGrabbed, c.left);
    EXPECT_EQ(s.rightGrabbed, c.right);
    EXPECT_EQ(s.bodyGrabbed, c.body);
    if (c.body) EXPECT_FLOAT_EQ(s.grabFraction, c.fraction);
    s.Release();
    EXPECT_FALSE(s.leftGrabbed || s.rightGrabbed || s.bodyGrabbed);
  }
}

TEST(RangeSlider, KeepsFivePercentOfTheTakeBetweenItsEnds) {
  RangeSliderState s = Slider(600, 100, 400, 1200);  // two frames a pixel, at least 60 frames
  EXPECT_EQ(s.MinimumSpan(), 60);
  // The slider covers pixels 50 to 200. The press lands at 51 because the end pixel itself does
  // not grab the handle.
  s.Press(51);  // left handle
  // Pixel 190 is frame 380, held at 400 - 60 = 340. Pixel 195 ends at the same 340, so the next
  // move is silent.
  EXPECT_EQ(Signals(s.Move(190)), (std::vector<Signal>{{kStart, 340}}));
  EXPECT_EQ(Signals(s.Move(195)), std::vector<Signal>{});  // held 60 frames before the stop
  EXPECT_EQ(Signals(s.Move(-30)), (std::vector<Signal>{{kStart, 0}}));
  s.Release();
  s.Press(195);  // right handle
  EXPECT_EQ(Signals(s.Move(10)), (std::vector<Signal>{{kStop, 60}}));
  EXPECT_EQ(Signals(s.Move(900)), (std::vector<Signal>{{kStop, 1200}}));
  EXPECT_EQ(Signals(s.SetRangeStartFrame(1190)), (std::vector<Signal>{{kStart, 1140}}));
  // The start is 1140, so the stop is raised to 1200, which it already is. Unlike the bar, the
  // slider gives no signal for an unchanged stop.
  EXPECT_EQ(Signals(s.SetRangeStopFrame(0)), std::vector<Signal>{});  // already at start + 60
  EXPECT_EQ(s.rangeStop, 1200);
}

TEST(RangeSlider, WheelMovesTheWholeRangeAndStopsAtTheTakeEnds) {
  RangeSliderState s = Slider(600, 3, 103, 1200);
  // A positive delta moves the range forward, here by 5 frames, the opposite direction to the
  // bar's wheel.
  EXPECT_EQ(Signals(s.Wheel(120)), (std::vector<Signal>{{kStart, 8}, {kStop, 108}}));
  EXPECT_EQ(Signals(s.Wheel(-120)), (std::vector<Signal>{{kStart, 3}, {kStop, 103}}));
  // Only 3 frames are left before the start of the take, so both ends move by 3 and the span stays
  // 100.
  EXPECT_EQ(Signals(s.Wheel(-120)), (std::vector<Signal>{{kStart, 0}, {kStop, 100}}));
  EXPECT_EQ(Signals(s.Wheel(-120)), std::vector<Signal>{});
  s.rangeStart = 1098, s.rangeStop = 1198;
  EXPECT_EQ(Signals(s.Wheel(120)), (std::vector<Signal>{{kStart, 1100}, {kStop, 1200}}));
  EXPECT_EQ(Signals(s.Wheel(120)), std::vector<Signal>{});
  EXPECT_EQ(s.rangeStop - s.rangeStart, 100);
}

TEST(RangeSlider, DraggingTheBodyKeepsTheSpanAndPinsAtTheEnds) {
  struct Case { const char* name; int to; int start, stop; };
  const Case cases[] = {
      {"a little right", 260, 260, 660},
      {"far right in one move", 700, 600, 1000},  // past the end: pinned, span kept
      {"left", 150, 150, 550},
      {"past the start", -300, 0, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeSliderState s = Slider(1000, 200, 600, 1000);
    s.Press(400);
    // The press at 400 is 200 pixels into the slider, so moving to 200 + c.to asks for a left end
    // at c.to. For 700 that would put the stop at 1100, and the range is pinned at 600..1000.
    s.Move(400 + (c.to - 200));
    EXPECT_EQ(s.rangeStart, c.start);
    EXPECT_EQ(s.rangeStop, c.stop);
  }
  // No take: nothing divides by zero.
  RangeSliderState none = Slider(300, 0, 0, 0);
  none.Press(10);
  none.Move(50);
  none.Wheel(120);
  EXPECT_EQ(none.SliderLeft(), 0);
  EXPECT_EQ(none.SliderRight(), 0);
}
