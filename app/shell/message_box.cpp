#include "app/shell/message_box.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QSpacerItem>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ShellMessages {

namespace {
std::atomic<bool> gStopping{false};

QMessageBox::StandardButton ClosedAnswer(const Message& message) {
  if (message.buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
  if (message.buttons & QMessageBox::No) return QMessageBox::No;
  return message.defaultButton;
}
}  // namespace

int CaptionWidth(const QMessageBox& box) {
  // The window manager's title bar: the caption in a bold face of the box's font, beside
  // an icon and three buttons of about a line's height each.
  QFont font = box.font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
}

void FitCaption(QMessageBox& box) {
  // A box is as wide as its text; a longer caption was cut by the window manager
  // ("Loa... bles"). A row-wide spacer keeps the box as wide as its caption.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(CaptionWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                0, 1, std::max(1, grid->columnCount()));
}

void SetStopping(bool stopping) { gStopping.store(stopping); }

ScriptedAnswers::Question AsQuestion(const Message& message) {
  ScriptedAnswers::Question question;
  question.kind = kQuestionKind;
  question.key = message.caption;
  question.title = message.caption;
  question.text = message.text;
  for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
    if (message.buttons & bit) question.choices.push_back(static_cast<int>(bit));
  }
  question.defaultChoice = message.defaultButton;
  question.icon = message.icon;
  return question;
}

Message MessageOf(const ScriptedAnswers::Question& question) {
  Message message;
  message.caption = question.title;
  message.text = question.text;
  message.icon = static_cast<QMessageBox::Icon>(question.icon);
  message.buttons = QMessageBox::NoButton;
  for (int choice : question.choices) message.buttons |= static_cast<QMessageBox::StandardButton>(choice);
  message.defaultButton = static_cast<QMessageBox::StandardButton>(question.defaultChoice);
  return message;
}

QMessageBox::StandardButton Show(QWidget* parent, const Message& message) {
  if (gStopping.load()) return ClosedAnswer(message);
  // What the program tells is kept in the log too; a question the user answers is not.
  if (!(message.buttons & (QMessageBox::Yes | QMessageBox::No))) {
    std::fprintf(stderr, "%s: %s\n", message.caption.toLocal8Bit().constData(), message.text.toLocal8Bit().constData());
    std::fflush(stderr);
  }
  if (const auto answer = ScriptedAnswers::Ask(AsQuestion(message))) {
    return static_cast<QMessageBox::StandardButton>(answer->id);
  }
  if (std::getenv("LUMETRA_SCRIPTED_ANSWERS")) return message.defaultButton;
  QMessageBox box(message.icon, message.caption, message.text, message.buttons, parent);
  box.setDefaultButton(message.defaultButton);
  FitCaption(box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace ShellMessages
