#pragma once

#include <QtWidgets/QSlider>

// The dark slider of the camera pane: RGB(35, 35, 35) behind it, never a focus rectangle,
// and a tooltip with its value counted from the top of the range ("%d" of maximum minus
// position), as the pane's sliders read.
class CRZSliderCtrl : public QSlider {
  Q_OBJECT
 public:
  explicit CRZSliderCtrl(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
  ~CRZSliderCtrl() override;

  QString ToolTipText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
