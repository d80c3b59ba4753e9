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
  // Without its thumb the slider draws only its groove (a slider with no value to show).
  void SetThumbShown(bool shown);
  bool ThumbShown() const { return mThumbShown; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool mThumbShown = true;
};
