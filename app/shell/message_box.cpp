#include "app/shell/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ShellMessages {

namespace {
std::mutex gHookMutex;
AnswerHook gHook;
std::atomic<bool> gStopping{false};

QMessageBox::StandardButton ClosedAnswer(const Message& message) {
  if (message.buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
  if (message.buttons & QMessageBox::No) return QMessageBox::No;
  return message.defaultButton;
}
}  // namespace

void SetStopping(bool stopping) { gStopping.store(stopping); }

AnswerHook SetAnswerHook(AnswerHook hook) {
  std::lock_guard<std::mutex> guard(gHookMutex);
  std::swap(gHook, hook);
  return hook;
}

QMessageBox::StandardButton Show(QWidget* parent, const Message& message) {
  if (gStopping.load()) return ClosedAnswer(message);
  // What the program tells is kept in the log too; a question the user answers is not.
  if (!(message.buttons & (QMessageBox::Yes | QMessageBox::No))) {
    std::fprintf(stderr, "%s: %s\n", message.caption.toLocal8Bit().constData(), message.text.toLocal8Bit().constData());
    std::fflush(stderr);
  }
  AnswerHook hook;
  {
    std::lock_guard<std::mutex> guard(gHookMutex);
    hook = gHook;
  }
  if (hook) return hook(message);
  if (std::getenv("LUMETRA_SCRIPTED_ANSWERS")) return message.defaultButton;
  QMessageBox box(message.icon, message.caption, message.text, message.buttons, parent);
  box.setDefaultButton(message.defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace ShellMessages
