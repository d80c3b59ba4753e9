/*
 * Places the pane's frames, edit and button at fixed pixel rectangles computed from dialog units;
 * there is no layout, so they stay put when the pane is resized.
 */
#include "app/panes/engine/timeline_tools_dialog.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Adding half the divisor rounds to the nearest pixel for units of zero or more: 7 units give 44 /
// 4 = 11 across and 95 / 8 = 11 down.
int Horizontal(int units) { return (units * 6 + 2) / 4; }
int Vertical(int units) { return (units * 13 + 4) / 8; }

}  // namespace

QRect CMFCTimelineToolsDialog::FromDialogUnits(int x, int y, int width, int height) {
  return QRect(Horizontal(x), Vertical(y), Horizontal(width), Vertical(height));
}

CMFCTimelineToolsDialog::CMFCTimelineToolsDialog(QWidget* parent) : QWidget(parent) {
  setObjectName("TimelineTools");
  resize(FromDialogUnits(0, 0, kWidthUnits, kHeightUnits).size());
  const QRect frames[] = {FromDialogUnits(7, 7, 418, 20), FromDialogUnits(7, 30, 418, 89),
                          FromDialogUnits(7, 122, 418, 20)};
  for (const QRect& rect : frames) {
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    QPalette palette = frame->palette();
    // A plain box frame is drawn in the WindowText colour, so this is what makes the lines black.
    palette.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(palette);
    frame->setGeometry(rect);
  }
  mEdit = new QLineEdit(this);
  mEdit->setObjectName("Edit1086");
  mEdit->setGeometry(FromDialogUnits(7, 148, 31, 14));
  mButton = new QPushButton("Button4", this);
  mButton->setObjectName("Button1085");
  mButton->setGeometry(FromDialogUnits(43, 148, 42, 14));
}
