#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <optional>

// A text label painted on a vertical colour gradient, with its own font and text colour;
// single line, vertically centred, 5 pixels in from the left. The camera pane sets the
// public colours directly after creating its labels.
class CGradientLabel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTextInset = 5;

  explicit CGradientLabel(QWidget* parent = nullptr);
  explicit CGradientLabel(const QString& text, QWidget* parent = nullptr);
  ~CGradientLabel() override;

  // Changes the text and repaints at once.
  void SetText(const QString& text);
  QString Text() const { return mText; }
  // Face, height in tenths of a point, weight (400 normal, 500 medium ...).
  void SetLabelFont(const QString& face, int tenthsOfPoint, int weight);
  // Shows what lies behind the label instead of erasing its background.
  void SetSnapshotBackground(bool on);

  bool mGradient = true;
  bool mSnapshotBackground = false;
  int mFormatFlags = 0;  // extra Qt::Alignment flags
  QColor mBottomColour{51, 51, 51};
  QColor mTopColour{46, 46, 46};
  std::optional<QFont> mFont;  // the widget's font until one is set
  QColor mTextColour{255, 255, 255};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString mText;
};
