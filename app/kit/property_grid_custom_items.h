#pragma once

#include "app/kit/property_grid_items.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QPushButton>

class CCustomItemButton;

// The push button a CCustomItemButton places over its row; it keeps its own pressed
// state for drawing and shows the hand cursor.
class CInplaceButton : public QPushButton {
  Q_OBJECT

 public:
  CInplaceButton(CCustomItemButton* item, const QString& text, QWidget* parent);
  void SetPressed(bool pressed);
  bool IsPressed() const { return mPressed; }

 private:
  CCustomItemButton* mItem;
  bool mPressed = false;
};

// A row that shows a push button and reports each click to the grid's owner as a value
// change (code 3), toggling the item's pressed flag. With the full-row flag the button
// covers the whole row from its indentation on and the caption is empty; otherwise it
// covers the value part.
class CCustomItemButton : public PropertyGridItem {
 public:
  CCustomItemButton(const QString& text, bool fullRow, bool pressed);
  ~CCustomItemButton() override;

  void SetVisible(bool visible) override;
  void OnLayout() override;
  // True exactly while the pressed flag is off.
  virtual bool IsReleased() const { return !mPressed; }

  bool IsPressed() const { return mPressed; }
  bool IsFullRow() const { return mFullRow; }
  CInplaceButton* Button() const { return mButton.data(); }
  void OnButtonClicked();

 private:
  void LayOutButton();

  QPointer<CInplaceButton> mButton;
  QFont mFont;
  QString mText;
  bool mPressed;
  bool mFullRow;
};

// A text row with a "..." button that opens a file chooser (or asks the scripted
// answerer, kind "OpenFile"); a chosen path becomes the value through the value-changed
// path (code 3); cancelling changes nothing.
class CCustomItemFileBox : public PropertyGridItem {
 public:
  explicit CCustomItemFileBox(const QString& caption);
  void OnInplaceButtonDown(QWidget* editor) override;
};
