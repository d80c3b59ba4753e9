// The timeline panel around frames: the current frame, range and time code kept in
// agreement across the child widgets, the engine followed during playback, and the
// transport, keys, wheel and trims that drive the engine's take. Every change of the
// engine's mode, every step and every trim goes through the engine core's commands.
#include "core/app_core.h"
#include "core/modules/module_interface.h"
#include "core/timeline/timeline.h"
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/ui/graph_view_widget.h"
#include "modules/timeline/ui/pane_messages.h"
#include "modules/timeline/ui/range_widget.h"
#include "modules/timeline/ui/timeline_panel.h"
#include "modules/timeline/ui/timeline_widget.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

cTimeline* cQTTimelineToolsGui::EngineTimeline() { return cModuleInterface::Instance()->Timeline(0); }

namespace {

// frame count x position + 0.5, truncated; a position that is not a number gives none.
bool FrameAtPosition(int frameCount, double position, int& frame) {
  // Adding 0.5 before the truncation rounds non-negative values to the nearest frame: 100 frames
  // at position 0.257 give 26.2, so frame 26.
  const double value = static_cast<double>(static_cast<float>(frameCount)) * position + 0.5;
  // The limits lie inside the range of a 32-bit int, so the cast below is defined; on failure
  // frame keeps the caller's value.
  if (!std::isfinite(value) || value < -2e9 || value > 2e9) return false;
  frame = static_cast<int>(value);
  return true;
}

}  // namespace

// Moves the engine to a fraction of the take, 0 being its start and 1 its end. A live timeline
// goes through the engine core, which also changes the mode; in any other mode the position is set
// directly and the mode stays.
void cQTTimelineToolsGui::SeekKeepingMode(double fraction) {
  cAppCore* core = cAppCore::Existing();
  cTimeline* timeline = EngineTimeline();
  if (!core || !timeline) return;
  if (timeline->Mode() == cTimeline::kModeLive) {
    // Live becomes paused there: the engine core stops the cameras for the playback.
    core->SetPlaybackPosition(fraction);
    return;
  }
  timeline->SetPosition(fraction);
  // Playing on from the new position, and listeners hear of the move.
  core->RestartPlaybackClock();
}

// Sets the panel's frame and passes it to the text fields, both bars and the graphs. Pass
// updateEngine as false when the frame came from the engine: at position 0.257 of 100 frames the
// panel shows 26, and writing that back would shift the engine to 0.26.
void cQTTimelineToolsGui::SetCurrentFrame(int frame, bool updateEngine) {
  // The timeline bar's signals are not blocked below, so a change that a child reports back while
  // the update runs has to end here.
  if (mSettingFrame || frame == mCurrentFrame) return;
  mSettingFrame = true;
  mCurrentFrame = frame;
  if (updateEngine && EngineTimeline() && mFrameCount > 0) {
    SeekKeepingMode(static_cast<double>(frame) / static_cast<double>(mFrameCount));
  }
  mForm.currentFrameEdit->setText(QString::number(frame));
  const RangeSliderState& range = mForm.rangeWidget->State();
  mForm.rangeWidget->blockSignals(true);
  // std::clamp needs an upper bound not below the lower one, so a negative total counts as 0. Only
  // the two bars get the clamped frame; the text fields and the graphs get it as it is.
  mForm.rangeWidget->SetCurrentFrame(std::clamp(frame, 0, std::max(range.totalFrames, 0)));
  mForm.rangeWidget->blockSignals(false);
  mForm.timecodeEdit->setText(QString::fromStdString(FormatTime(frame, mFramesPerSecond)));
  const TimelineBarState& bar = mForm.timelineWidget->State();
  mForm.timelineWidget->SetCurrentFrame(std::clamp(frame, 0, std::max(bar.totalFrames, 0)));
  mForm.timelineWidget->update();
  for (GLWidget* graph : Graphs()) {
    graph->SetCurrentFrame(frame);
    graph->update();
  }
  mSettingFrame = false;
}

void cQTTimelineToolsGui::onFrameChanged(int value) {
  if (value != mCurrentFrame) SetCurrentFrame(value, true);
}

void cQTTimelineToolsGui::onStartFrameChanged(int value) {
  if (value == mLastStartShown) return;
  // Stored before the widgets are told, so that a widget reporting the same value back is stopped
  // by the test above.
  mLastStartShown = value;
  mForm.startFrameEdit->setText(QString::number(value));
  mForm.timelineWidget->SetRangeStartFrame(value);
  mForm.rangeWidget->SetRangeStartFrame(value);
  for (GLWidget* graph : Graphs()) graph->SetRangeStartFrame(value);
}

void cQTTimelineToolsGui::onStopFrameChanged(int value) {
  if (value == mLastStopShown) return;
  mLastStopShown = value;
  mForm.stopFrameEdit->setText(QString::number(value));
  for (GLWidget* graph : Graphs()) graph->SetRangeStopFrame(value);
  mForm.timelineWidget->SetRangeStopFrame(value);
  mForm.rangeWidget->SetRangeStopFrame(value);
}

// Marks the frames over the full height of three graphs and keeps them in mSelectedStart and
// mSelectedEnd for the F key.
void cQTTimelineToolsGui::SelectedRangeChanged(int start, int stop) {
  mSelectedStart = start;
  mSelectedEnd = stop;
  for (GLWidget* view : {mXGraphWidget, mYGraphWidget, mZGraphWidget}) {
    glGraph* graph = view->Graph();
    graph->SetSelection(static_cast<float>(start), graph->yMin, static_cast<float>(stop), graph->yMax);
    view->update();
  }
}

// Brings the panel to the engine's frame without moving the engine. The first call also saves the
// window rectangle and requests the pane height that fits the graph button, even when there is no
// timeline. A take of zero length leaves the shown frame alone.
void cQTTimelineToolsGui::SyncWithEngine() {
  if (mFirstUpdate) {
    SaveWindowRect();
    RequestPaneSize(TopLevelWidget()->geometry().width(),
                    mForm.showGraphButton->isChecked() ? kFirstExpandedHeight : kCollapsedHeight);
    mFirstUpdate = false;
  }
  cTimeline* timeline = EngineTimeline();
  if (!timeline || timeline->EndTime() - timeline->StartTime() == 0.0) return;
  int frame = 0;
  if (FrameAtPosition(mFrameCount, timeline->PositionFraction(), frame)) SetCurrentFrame(frame, false);
}

// Rebuilds the panel's view of the take, as needed after a recording or a trim: the totals, a
// visible range from 0 to the frame count, no selected range, and last the frame.
void cQTTimelineToolsGui::ReadTake() {
  cTimeline* timeline = EngineTimeline();
  if (!timeline) return;
  int frameCount = mFrameCount, rate = mFramesPerSecond;
  // A take without frames or duration keeps the last count and rate.
  if (MarkerTracks::TakeFrames(*timeline, frameCount, rate)) {
    mFrameCount = frameCount;
    mFramesPerSecond = rate;
  }
  mSelectedStart = mSelectedEnd = 0;
  mForm.rangeWidget->blockSignals(true);
  mForm.rangeWidget->SetTotalFrames(mFrameCount);
  mForm.rangeWidget->blockSignals(false);
  onStopFrameChanged(mFrameCount);
  onStartFrameChanged(0);
  mForm.rangeWidget->update();
  mForm.timelineWidget->SetTotalFrames(mFrameCount);
  mForm.timelineWidget->update();
  // A position from 0 up does not give frame -1, so SetCurrentFrame below refreshes the children
  // even when the frame number is the same as before.
  mCurrentFrame = -1;
  int frame = 0;
  if (FrameAtPosition(mFrameCount, timeline->PositionFraction(), frame)) SetCurrentFrame(frame, false);
}

// Shared path of the transport buttons other than record: the command runs at once, and both it
// and the tick are skipped when the core or the timeline is absent.
void cQTTimelineToolsGui::RunTransport(const std::function<void(cAppCore&, cTimeline&)>& command) {
  cAppCore* core = cAppCore::Existing();
  cTimeline* timeline = EngineTimeline();
  if (!core || !timeline) return;
  command(*core, *timeline);
  // The engine shows the new position now rather than at the next timer tick.
  ModulePaneMessages::TickNow();
}

void cQTTimelineToolsGui::playButtonClicked(bool) {
  mForm.playBackwardButton->setChecked(false);
  RunTransport([this](cAppCore& core, cTimeline& timeline) {
    // The engine core pauses a forward playback and plays anything else forward.
    core.PlayForward();
    // The mode is read after the command, because a click during forward playback pauses it and
    // must leave the button unchecked.
    mForm.playButton->setChecked(timeline.Mode() == cTimeline::kModeForward);
  });
}

void cQTTimelineToolsGui::playBackwardButtonClicked(bool) {
  mForm.playButton->setChecked(false);
  RunTransport([this](cAppCore& core, cTimeline& timeline) {
    core.PlayBackward();
    mForm.playBackwardButton->setChecked(timeline.Mode() == cTimeline::kModeBackward);
  });
}

void cQTTimelineToolsGui::stopButtonClicked(bool) {
  mForm.playButton->setChecked(false);
  mForm.playBackwardButton->setChecked(false);
  RunTransport([](cAppCore& core, cTimeline&) { core.GoLive(); });
}

void cQTTimelineToolsGui::stepBackwardButtonClicked(bool) {
  mForm.playButton->setChecked(false);
  mForm.playBackwardButton->setChecked(false);
  RunTransport([](cAppCore& core, cTimeline&) { core.StepBackward(); });   // pauses, then steps
}

void cQTTimelineToolsGui::stepForwardButtonClicked(bool) {
  mForm.playButton->setChecked(false);
  mForm.playBackwardButton->setChecked(false);
  RunTransport([](cAppCore& core, cTimeline&) { core.StepForward(); });
}

void cQTTimelineToolsGui::rewindToBeginningButtonClicked(bool) { MoveToEnd(0.0); }

void cQTTimelineToolsGui::forwardToEndButtonClicked(bool) { MoveToEnd(1.0); }

void cQTTimelineToolsGui::MoveToEnd(double fraction) {
  RunTransport([fraction](cAppCore& core, cTimeline& timeline) {
    // The position moves, the mode stays: a playback goes on from there.
    timeline.SetPosition(fraction);
    core.RestartPlaybackClock();
  });
}

// Toggles on the engine's mode, not on the button's state. The take is read only when a recording
// ends, as its frames have to be counted anew then.
void cQTTimelineToolsGui::recordButtonClicked(bool) {
  cTimeline* timeline = EngineTimeline();
  if (!timeline) return;
  if (timeline->Mode() == cTimeline::kModeRecording) {
    cModuleInterface::Instance()->GoLive();
    ReadTake();
  } else {
    cModuleInterface::Instance()->StartRecording();
  }
}

void cQTTimelineToolsGui::Trim(bool before) {
  cTimeline* timeline = EngineTimeline();
  cAppCore* core = cAppCore::Existing();
  if (!timeline || !core) return;
  const double start = timeline->StartTime(), end = timeline->EndTime();
  if (end - start == 0.0) return;
  // Turns the fraction into a time within the take: with start 10, end 30 and fraction 0.25 the
  // cut is at 15.
  const double at = start + (end - start) * timeline->PositionFraction();
  // The engine core moves to the kept end, trims every track and tells the modules.
  before ? core->TrimBefore(at) : core->TrimAfter(at);
  ReadTake();
}

void cQTTimelineToolsGui::TrimLeftMenuItem() { Trim(true); }

void cQTTimelineToolsGui::TrimRightMenuItem() { Trim(false); }

void cQTTimelineToolsGui::FitAll() {
  for (GLWidget* graph : Graphs()) graph->Graph()->FitAllPadded();
  onStartFrameChanged(0);
  onStopFrameChanged(mFrameCount);
}

void cQTTimelineToolsGui::FitValues() {
  for (GLWidget* graph : Graphs()) {
    graph->Graph()->FitValuesPadded();
    graph->update();
  }
}

void cQTTimelineToolsGui::keyPressEvent(QKeyEvent* event) {
  // Moves relative to the panel's frame and takes the engine along: from frame 50, Up goes back to
  // 40 and Down goes on to 60.
  auto seek = [&](int by) {
    SetCurrentFrame(mCurrentFrame + by, true);
    update();
  };
  switch (event->key()) {
    case Qt::Key_Left: seek(-1); break;
    case Qt::Key_Right: seek(1); break;
    case Qt::Key_Up: seek(-10); break;
    case Qt::Key_Down: seek(10); break;
    case Qt::Key_A: FitAll(); break;
    case Qt::Key_F:
      // The ends must lie more than one frame apart: 40 to 42 becomes the visible range, 40 to 41
      // is passed over.
      if (mSelectedEnd - mSelectedStart > 1) {
        onStartFrameChanged(mSelectedStart);
        onStopFrameChanged(mSelectedEnd);
      }
      mForm.graphWidget->Graph()->SetSelection(0, 0, 0, 0);
      mForm.graphWidget->update();
      break;
    case Qt::Key_N:
      NextGap();
      FitValues();
      break;
    case Qt::Key_T: break;
    case Qt::Key_Z: FitValues(); break;
    default: QWidget::keyPressEvent(event); return;
  }
}

void cQTTimelineToolsGui::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // One event moves one frame whatever the size of the delta: from frame 50, -120 goes to 51 and
  // 240 goes to 49.
  SetCurrentFrame(mCurrentFrame + (delta <= 0 ? 1 : -1), true);
  update();
}
