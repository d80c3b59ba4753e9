#pragma once

// Header-only: for GUI tests that link the application shell (lm_app_shell).
#include "app/shell/message_box.h"

#include <mutex>
#include <vector>

namespace GuiTesting {

// Answers every message box of the shell while it lives, the same way a scripted run
// does, and keeps what each box said. The answer is the box's default button unless one
// is given.
class cScriptedAnswers {
 public:
  cScriptedAnswers() : cScriptedAnswers(QMessageBox::NoButton) {}
  explicit cScriptedAnswers(QMessageBox::StandardButton answer) : mAnswer(answer) {
    mPrevious = ShellMessages::SetAnswerHook([this](const ShellMessages::Message& message) {
      std::lock_guard<std::mutex> guard(mMutex);
      mMessages.push_back(message);
      if (mOnMessage) mOnMessage(message);
      return mAnswer == QMessageBox::NoButton ? message.defaultButton : mAnswer;
    });
  }
  ~cScriptedAnswers() { ShellMessages::SetAnswerHook(mPrevious); }
  cScriptedAnswers(const cScriptedAnswers&) = delete;
  cScriptedAnswers& operator=(const cScriptedAnswers&) = delete;

  std::vector<ShellMessages::Message> Messages() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return mMessages;
  }
  // Called with each message as it is answered (on the thread that raised it).
  void OnMessage(std::function<void(const ShellMessages::Message&)> call) {
    std::lock_guard<std::mutex> guard(mMutex);
    mOnMessage = std::move(call);
  }

 private:
  QMessageBox::StandardButton mAnswer;
  ShellMessages::AnswerHook mPrevious;
  mutable std::mutex mMutex;
  std::vector<ShellMessages::Message> mMessages;
  std::function<void(const ShellMessages::Message&)> mOnMessage;
};

}  // namespace GuiTesting
