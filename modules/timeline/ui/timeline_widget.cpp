/*
 * Turns mouse and wheel input on the bar into frame changes and paints the result. The handlers
 * and the frame setters hold no frame logic: they pass pixels or frames to mState, and Apply hands
 * the FrameSignals it returns to EmitFrameSignals. Setting a frame from code therefore takes the
 * same path as a click. Painting reads the same state and places everything through mState.X,
 * which is why the state's width has to follow the widget's.
 */
#include "modules/timeline/ui/timeline_widget.h"

#include "modules/timeline/ui/frame_signal_emitter.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  mState.width = width();
}

void TimelineWidget::SetMargins(int left, int right) {
  mState.leftMargin = left;
  mState.rightMargin = right;
  update();
}

void TimelineWidget::Apply(const FrameSignals& out) { EmitFrameSignals(this, out); }

void TimelineWidget::SetCurrentFrame(int frame) { Apply(mState.SetCurrentFrame(frame)); }
void TimelineWidget::SetRangeStartFrame(int frame) { Apply(mState.SetRangeStartFrame(frame)); }
void TimelineWidget::SetRangeStopFrame(int frame) { Apply(mState.SetRangeStopFrame(frame)); }

void TimelineWidget::resizeEvent(QResizeEvent* event) {
  mState.width = width();
  QWidget::resizeEvent(event);
}

void TimelineWidget::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const int x = event->position().toPoint().x();
  if (event->button() == Qt::LeftButton) {
    Apply(mState.Press(TimelineBarState::Left, x));
  } else if (event->button() == Qt::MiddleButton) {
    Apply(mState.Press(TimelineBarState::Middle, x));
  }
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event) {
  // A move event reports no single button, so the held buttons are read from buttons(), while
  // press and release use button() for the one that changed.
  Apply(mState.Move(event->buttons() & Qt::LeftButton, event->buttons() & Qt::MiddleButton,
                    event->position().toPoint().x()));
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (event->button() == Qt::LeftButton) {
    Apply(mState.Release(TimelineBarState::Left, x));
  } else if (event->button() == Qt::MiddleButton) {
    Apply(mState.Release(TimelineBarState::Middle, x));
  }
}

void TimelineWidget::wheelEvent(QWheelEvent* event) {
  Apply(mState.Wheel(event->angleDelta().y()));
  // Accepted so that the event stops here; a parent that also steps on the wheel, as the panel
  // does, would otherwise move a second frame.
  event->accept();
}

void TimelineWidget::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  QPainter painter(this);
  painter.setPen(mPen);
  painter.setBrush(mBrush);
  if (mAntialiased) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel puts one-pixel lines on pixel centres, so antialiasing does not smear them over
    // two rows or columns.
    painter.translate(0.5, 0.5);
  }
  QPen pen = mPen;
  pen.setWidth(1);
  pen.setColor(Qt::black);
  painter.setPen(pen);
  painter.drawLine(0, 0, w, 0);
  painter.drawLine(0, h - 1, w, h - 1);
  DrawTicks(painter);
  DrawMarks(painter);
  pen.setColor(Qt::white);
  // DrawTicks leaves its own pen in the painter, so the pen is set again here. The frame line
  // comes after ticks and marks to stay on top of them.
  painter.setPen(pen);
  const int cx = mState.X(mState.currentFrame);
  painter.drawLine(cx, 2, cx, h);
  if (mState.bandActive) {
    // The band may be drawn leftwards, so the corners are sorted below: a start at pixel 100 and
    // an end at pixel 40 fill 39 to 100.
    const int a = mState.X(mState.bandStart), b = mState.X(mState.bandEnd) - 1;
    painter.fillRect(QRect(QPoint(std::min(a, b), 0), QPoint(std::max(a, b), h - 2)),
                     QColor::fromRgbF(98 / 255.0f, 158 / 255.0f, 205 / 255.0f, 0.3f));
  }
}

void TimelineWidget::DrawTicks(QPainter& painter) {
  const int h = height();
  QPen pen = painter.pen();
  for (int frame : mState.TickFrames()) {
    const int x = mState.X(frame);
    // Frame 0 gets its number but no tick line.
    if (frame > 0) {
      pen.setColor(QColor(53, 53, 53));
      painter.setPen(pen);
      painter.drawLine(x, 1, x, h - 2);
    }
    pen.setColor(Qt::white);
    painter.setPen(pen);
    painter.drawText(QRect(QPoint(x, 1), QPoint(x + 24, h)), Qt::AlignCenter, QString::number(frame));
  }
}

void TimelineWidget::DrawMarks(QPainter& painter) {
  if (mGaps) {
    const QColor red = QColor::fromRgbF(0.9f, 0.2f, 0.2f, 0.8f);
    for (const TimelineGap& gap : *mGaps) {
      // The bar starts one frame before the gap: first 10 and afterLast 15 fill from the pixel of
      // frame 9 to the one before frame 15.
      const int a = mState.X(gap.first - 1), b = mState.X(gap.afterLast) - 1;
      painter.fillRect(QRect(QPoint(std::min(a, b), 0), QPoint(std::max(a, b), 14)), red);
    }
  }
  if (!mMarks) return;
  const QColor blue = QColor::fromRgbF(0, 0.6f, 0.8f, 0.8f);
  painter.save();
  painter.setPen(QPen(blue, 1));
  // The gradient changes only in y, so one brush serves marks at any x.
  QLinearGradient gradient(4, 0, 4, 4);
  gradient.setColorAt(0, blue);
  gradient.setColorAt(1, QColor::fromRgbF(0, 0.6f, 0.8f, 0.3f));
  painter.setBrush(gradient);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const TimelineMark& mark : *mMarks) {
    const int x = mState.X(mark.frame);
    // 4 is half the triangle's width, so a mark partly inside the bar is still drawn.
    if (x < -4 || x > width() + 4) continue;
    const QPoint triangle[3] = {{x, 0}, {x - 4, 15}, {x + 4, 15}};
    painter.drawPolygon(triangle, 3);
  }
  painter.restore();
}
