/*
 * Paints the slider through the current style after editing the style option, so value, focus and
 * keyboard handling stay those of QSlider. The thumb flag affects painting only.
 */
#include "app/kit/slider_ctrl.h"

#include "app/kit/theme.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionSlider>
#include <QtWidgets/QToolTip>

CRZSliderCtrl::CRZSliderCtrl(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(KitTheme::kListBackground));
  setPalette(colours);
  setAutoFillBackground(true);
}

CRZSliderCtrl::~CRZSliderCtrl() = default;

// Counts down from the top: with a range of 0 to 100, position 30 reads "70".
QString CRZSliderCtrl::ToolTipText() const { return QString::number(maximum() - value()).left(80); }

bool CRZSliderCtrl::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // Built from the value at this moment, so no tooltip text has to be set or kept in step with
    // the slider.
    QToolTip::showText(help->globalPos(), ToolTipText(), this);
    return true;
  }
  return QSlider::event(event);
}

void CRZSliderCtrl::SetThumbShown(bool shown) {
  if (shown == mThumbShown) return;
  mThumbShown = shown;
  update();
}

void CRZSliderCtrl::paintEvent(QPaintEvent*) {
  // Drawn as usual, but without the focus state: no focus rectangle, even after keys.
  QPainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_SliderGroove;
  if (mThumbShown) {
    option.subControls |= QStyle::SC_SliderHandle;
  } else {
    // The bare channel: a groove filled up to the value would still show it.
    option.sliderPosition = option.sliderValue = option.minimum;
  }
  if (tickPosition() != QSlider::NoTicks) option.subControls |= QStyle::SC_SliderTickmarks;
  // Cleared in this local option only; the widget keeps its focus and goes on taking keys.
  option.state &= ~QStyle::State_HasFocus;
  option.state &= ~QStyle::State_FocusAtBorder;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
