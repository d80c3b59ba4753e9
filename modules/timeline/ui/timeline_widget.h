#pragma once

#include "modules/timeline/bar/timeline_bar.h"

#include <QtGui/QBrush>
#include <QtGui/QPen>
#include <QtWidgets/QWidget>

#include <vector>

// The thin bar over the graphs: frame numbers of the visible range, red bars over the
// gaps of the shown tracks, blue marks at flagged frames, the current-frame line and a
// rubber band. The left button picks the current frame, the middle button draws a new
// visible range (a click resets it to the whole take), the wheel steps one frame.
// The gap and mark lists belong to the panel, which repaints after changing them.
class TimelineWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TimelineWidget(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {360, 16}; }
  QSize minimumSizeHint() const override { return {60, 16}; }

  void SetGapList(const std::vector<TimelineGap>* gaps) { mGaps = gaps; }
  void SetMarkList(const std::vector<TimelineMark>* marks) { mMarks = marks; }
  void SetTotalFrames(int frames) { mState.totalFrames = frames; }
  void SetAntialiased(bool on) { mAntialiased = on; }
  void SetMargins(int left, int right);
  const TimelineBarState& State() const { return mState; }

 signals:
  void currentFrameChanged(int newValue);
  void startFrameChanged(int newValue);
  void stopFrameChanged(int newValue);

 public slots:
  void SetCurrentFrame(int Frame);
  void SetRangeStartFrame(int Frame);
  void SetRangeStopFrame(int Frame);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Apply(const FrameSignals& out);
  void DrawTicks(QPainter& painter);
  void DrawMarks(QPainter& painter);

  const std::vector<TimelineGap>* mGaps = nullptr;
  const std::vector<TimelineMark>* mMarks = nullptr;
  QPen mPen;
  QBrush mBrush;
  bool mAntialiased = false;
  TimelineBarState mState;
};
