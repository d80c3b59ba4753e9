/*
 * Paints one line of text over a vertical gradient. The setters store state and request a repaint,
 * and paintEvent reads that state afresh each time. SetText repaints immediately, while the font
 * and background setters only schedule an update.
 */
#include "app/kit/gradient_label.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

CGradientLabel::CGradientLabel(QWidget* parent) : CGradientLabel(QString(), parent) {}

CGradientLabel::CGradientLabel(const QString& text, QWidget* parent) : QWidget(parent), mText(text) {
  setAutoFillBackground(true);
}

CGradientLabel::~CGradientLabel() = default;

void CGradientLabel::SetText(const QString& text) {
  mText = text;
  repaint();
}

void CGradientLabel::SetLabelFont(const QString& face, int tenthsOfPoint, int weight) {
  QFont font(face);
  font.setPointSizeF(tenthsOfPoint / 10.0);
  // Weights outside 1 to 1000 are clamped, so 0 becomes 1 and 1200 becomes 1000, the range QFont
  // accepts.
  font.setWeight(static_cast<QFont::Weight>(qBound(1, weight, 1000)));
  font.setStyleStrategy(QFont::PreferAntialias);
  mFont = font;
  update();
}

void CGradientLabel::SetSnapshotBackground(bool on) {
  // Qt composes a widget that does not fill its background over its parent's pixels.
  mSnapshotBackground = on;
  setAutoFillBackground(!on);
  update();
}

void CGradientLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // With mGradient off, whatever the auto-fill setting left behind the label stays visible under
  // the text.
  if (mGradient) {
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, mTopColour);
    gradient.setColorAt(1, mBottomColour);
    painter.fillRect(rect(), gradient);
  }
  painter.setFont(mFont ? *mFont : font());
  painter.setPen(mTextColour);
  const QRect text = rect().adjusted(kTextInset, 0, 0, 0);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | mFormatFlags, mText);
}
