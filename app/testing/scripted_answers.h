#pragma once

// Header-only: for GUI tests that link the application shell (lm_app_shell).
#include "app/kit/scripted_answers.h"
#include "app/shell/message_box.h"

#include <functional>
#include <mutex>
#include <vector>

namespace GuiTesting {

// Answers every message box of the shell while it lives, the same way a scripted run
// does, and keeps what each box said; other questions go to the answerer it replaced. The
// answer is the box's default button unless one is given.
class cScriptedAnswers {
 public:
  cScriptedAnswers() : cScriptedAnswers(QMessageBox::NoButton) {}
  explicit cScriptedAnswers(QMessageBox::StandardButton answer)
      : mAnswer(answer), mScope([this](const ScriptedAnswers::Question& question) { return Answer(question); }) {}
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
  std::optional<ScriptedAnswers::Answer> Answer(const ScriptedAnswers::Question& question) {
    if (question.kind != ShellMessages::kQuestionKind) return mScope.AskPrevious(question);
    const ShellMessages::Message message = ShellMessages::MessageOf(question);
    std::lock_guard<std::mutex> guard(mMutex);
    mMessages.push_back(message);
    if (mOnMessage) mOnMessage(message);
    return ScriptedAnswers::Answer{mAnswer == QMessageBox::NoButton ? message.defaultButton : mAnswer, {}, {}, {}};
  }

  QMessageBox::StandardButton mAnswer;
  mutable std::mutex mMutex;
  std::vector<ShellMessages::Message> mMessages;
  std::function<void(const ShellMessages::Message&)> mOnMessage;
  ScriptedAnswers::Scope mScope;  // last: installed once the rest is there, removed first
};

}  // namespace GuiTesting
