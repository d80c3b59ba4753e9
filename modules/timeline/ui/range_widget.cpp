#include "modules/timeline/ui/range_widget.h"

#include "modules/timeline/ui/frame_signal_emitter.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

namespace {

// The handle images: a lighter cap with a notch, drawn stretched to the slider's height.
QPixmap HandleImage(bool left) {
  constexpr int kWidth = 8, kHeight = 16;
  QPixmap image(kWidth, kHeight);
  image.fill(Qt::transparent);
  QPainter p(&image);
  QLinearGradient gradient(0, 0, 0, kHeight);
  gradient.setColorAt(0, QColor(175, 175, 175));
  gradient.setColorAt(1, QColor(110, 110, 110));
  p.fillRect(QRect(0, 0, kWidth, kHeight), gradient);
  p.setPen(QColor(60, 60, 60));
  const int edge = left ? 0 : kWidth - 1;
  p.drawLine(edge, 0, edge, kHeight - 1);
  p.drawLine(kWidth / 2, 4, kWidth / 2, kHeight - 5);
  return image;
}

}  // namespace

RangeWidget::RangeWidget(QWidget* parent)
    : QWidget(parent), mLeftHandle(HandleImage(true)), mRightHandle(HandleImage(false)) {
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
    painter.translate(0.5, 0.5);
  }
  painter.setPen(mBackgroundColour);
  painter.setBrush(QBrush(mBackgroundColour, Qt::SolidPattern));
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
  QLinearGradient gradient(c, 0, c, body.height());
  gradient.setColorAt(0, QColor(125, 125, 125));
  gradient.setColorAt(1, QColor(78, 78, 78));
  painter.setBrush(gradient);
  painter.drawRect(body);
  painter.setPen(QColor(53, 53, 53));
  const int g = l + body.width() / 2;
  for (int x : {g - 4, g, g + 4}) painter.drawLine(x, 3, x, h - 4);
  painter.drawPixmap(QRect(body.left(), body.top(), mLeftHandle.width(), body.height()), mLeftHandle);
  painter.drawPixmap(QRect(body.right() + 1 - mRightHandle.width(), body.top(), mRightHandle.width(), body.height()),
                     mRightHandle);
}
