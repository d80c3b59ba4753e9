#pragma once

#include <QtWidgets/QWidget>

class QLineEdit;
class QPushButton;

// The "Timeline Tools" pane: the dialog laid out beside the record-and-playback pane, with
// three black frames, an edit (1086) and a push button (1085, "Button4") and no behaviour
// of its own. Its layout is in dialog units, turned into pixels at the dialog font's base
// units (6 x 13 pixels per 4 x 8 units). UI thread only.
class CMFCTimelineToolsDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthUnits = 432;
  static constexpr int kHeightUnits = 177;

  explicit CMFCTimelineToolsDialog(QWidget* parent = nullptr);

  // A rectangle in dialog units, in pixels.
  static QRect FromDialogUnits(int x, int y, int width, int height);

  QLineEdit* Edit() const { return mEdit; }
  QPushButton* Button() const { return mButton; }

 private:
  QLineEdit* mEdit;
  QPushButton* mButton;
};
