/*
 * Feeds mouse, wheel and slot input to mState, which does the slider's arithmetic, and paints the
 * body between the two ends mState reports. Each input call returns a FrameSignals value, which
 * Apply passes on to EmitFrameSignals for this widget. Pointer positions go in as widget pixels,
 * so mState.width must match the widget: the constructor sets it and resizeEvent renews it.
 */
#include "modules/timeline/ui/range_widget.h"

#include "app/images/tool_images.h"
#include "modules/timeline/ui/frame_signal_emitter.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

RangeWidget::RangeWidget(QWidget* parent)
    : QWidget(parent) {
  // Links the bundle into every program that has the slider, with or without the panel.
  ToolImages::Register();
  mLeftHandle = QPixmap(QString(ToolImages::kFolder) + "RangeHandleLeft.png");
  mRightHandle = QPixmap(QString(ToolImages::kFolder) + "RangeHandleRight.png");
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  mState.width = width();
}

void RangeWidget::Apply(const FrameSignals& out) { EmitFrameSignals(this, out); }

void RangeWidget::SetCurrentFrame(int frame) { Apply(mState.SetCurrentFrame(frame)); }
void RangeWidget::SetRangeStartFrame(int frame) { Apply(mState.SetRangeStartFrame(frame)); }
void RangeWidget::SetRangeStopFrame(int frame) { Apply(mState.SetRangeStopFrame(frame)); }
void RangeWidget::SetTotalFrames(int value) { Apply(mState.SetTotalFrames(value)); }

void RangeWidget::resizeEvent(QResizeEvent* event) {
  mState.width = width();
  QWidget::resizeEvent(event);
}

void RangeWidget::mousePressEvent(QMouseEvent* event) {
  setFocus();
  if (event->button() == Qt::LeftButton) Apply(mState.Press(event->position().toPoint().x()));
}

void RangeWidget::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no button of its own, so the held buttons are tested here, not button()
  // as in the press.
  if (event->buttons() & Qt::LeftButton) Apply(mState.Move(event->position().toPoint().x()));
}

void RangeWidget::mouseReleaseEvent(QMouseEvent*) { Apply(mState.Release()); }

void RangeWidget::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta != 0) Apply(mState.Wheel(delta));
  event->accept();
}

void RangeWidget::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  QPainter painter(this);
  if (mAntialiased) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Antialiased lines on whole coordinates spread over two pixel rows; half a pixel puts them on
    // pixel centres.
    painter.translate(0.5, 0.5);
  }
  painter.setPen(mBackgroundColour);
  painter.setBrush(QBrush(mBackgroundColour, Qt::SolidPattern));
  // The pen's outline adds one pixel to the right and bottom, so corners at w - 2 and h - 2 still
  // fill the widget.
  painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, h - 2)));
  painter.setPen(mBorderColour);
  painter.drawLine(0, 0, w, 0);
  painter.drawLine(0, h - 1, w, h - 1);
  DrawSlider(painter);
}

void RangeWidget::DrawSlider(QPainter& painter) {
  const int h = height();
  const int l = mState.SliderLeft(), r = mState.SliderRight();
  const QRect body(QPoint(l, 1), QPoint(r - 1, h - 2));
  painter.setPen(QPen(mSliderOutlineColour, 1));
  const int c = body.width() / 2;
  // Both points share one x, so the shade changes only from top to bottom.
  QLinearGradient gradient(c, 0, c, body.height());
  gradient.setColorAt(0, QColor(125, 125, 125));
  gradient.setColorAt(1, QColor(78, 78, 78));
  painter.setBrush(gradient);
  painter.drawRect(body);
  painter.setPen(QColor(53, 53, 53));
  const int g = l + body.width() / 2;
  // Three grip lines about the middle: a body from 100 to 300 gets them at 196, 200 and 204.
  for (int x : {g - 4, g, g + 4}) painter.drawLine(x, 3, x, h - 4);
  painter.drawPixmap(QRect(body.left(), body.top(), mLeftHandle.width(), body.height()), mLeftHandle);
  // QRect::right() is the last column inside the body, hence the + 1: with right() at 299, a
  // handle 10 wide covers 290 to 299.
  painter.drawPixmap(QRect(body.right() + 1 - mRightHandle.width(), body.top(), mRightHandle.width(), body.height()),
                     mRightHandle);
}
