#pragma once

#include "modules/timeline/bar/timeline_bar.h"

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// A range slider over the whole take: the slider body's ends are the visible range. The
// left button drags a handle (one end) or the body (the whole range), the wheel moves the
// range by 5 frames. The range keeps at least 5 % of the take between its ends.
class RangeWidget : public QWidget {
  Q_OBJECT

 public:
  explicit RangeWidget(QWidget* parent = nullptr);

  void SetAntialiased(bool on) { mAntialiased = on; }
  const RangeSliderState& State() const { return mState; }

 signals:
  void currentFrameChanged(int newValue);
  void startFrameChanged(int newValue);
  void stopFrameChanged(int newValue);

 public slots:
  void SetCurrentFrame(int Frame);
  void SetRangeStartFrame(int Frame);
  void SetRangeStopFrame(int Frame);
  void SetTotalFrames(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Apply(const FrameSignals& out);
  void DrawSlider(QPainter& painter);

  QColor mBorderColour{0, 0, 0, 255};
  QColor mBackgroundColour{26, 26, 26, 255};
  QColor mSliderOutlineColour{255, 128, 128, 0};
  bool mAntialiased = false;
  RangeSliderState mState;
  QPixmap mLeftHandle;
  QPixmap mRightHandle;
};
