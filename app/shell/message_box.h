#pragma once

#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

#include <functional>

class QWidget;

// Every message box of the shell goes through here. The text is always written to the
// standard error stream as well, so a run without anyone at the screen still tells.
// Scripted runs and tests answer the boxes through a hook instead of a person: with a
// hook set, or with LUMETRA_SCRIPTED_ANSWERS set in the environment (the box's default
// button), no box is shown.
namespace ShellMessages {

struct Message {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

// Returns the button chosen.
using AnswerHook = std::function<QMessageBox::StandardButton(const Message&)>;

// Replaces the hook (an empty one shows real boxes again); returns the previous one.
AnswerHook SetAnswerHook(AnswerHook hook);

QMessageBox::StandardButton Show(QWidget* parent, const Message& message);

// The width a box's caption needs in the window manager's title bar, and the widening
// every shown box gets so that its caption is not cut.
int CaptionWidth(const QMessageBox& box);
void FitCaption(QMessageBox& box);

// While the program stops on a signal no box is shown or written: each is answered as a
// closed box is (Cancel, else No, else its default button).
void SetStopping(bool stopping);

}  // namespace ShellMessages
