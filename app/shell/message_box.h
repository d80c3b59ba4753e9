#pragma once

#include "app/kit/scripted_answers.h"

#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

class QWidget;

// Every message box of the shell goes through here. The text is always written to the
// standard error stream as well, so a run without anyone at the screen still tells.
// Scripted runs and tests answer the boxes instead of a person, as every other question:
// through the scripted answers (a question of kind "MessageBox", its buttons the choices),
// or with LUMETRA_SCRIPTED_ANSWERS set in the environment (the box's default button).
// Then no box is shown.
namespace ShellMessages {

struct Message {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

inline constexpr char kQuestionKind[] = "MessageBox";

// A box as the scripted answers are asked it (key and title the caption), and back.
ScriptedAnswers::Question AsQuestion(const Message& message);
Message MessageOf(const ScriptedAnswers::Question& question);

QMessageBox::StandardButton Show(QWidget* parent, const Message& message);

// The width a box's caption needs in the window manager's title bar, and the widening
// every shown box gets so that its caption is not cut.
int CaptionWidth(const QMessageBox& box);
void FitCaption(QMessageBox& box);

// While the program stops on a signal no box is shown or written: each is answered as a
// closed box is (Cancel, else No, else its default button).
void SetStopping(bool stopping);

}  // namespace ShellMessages
