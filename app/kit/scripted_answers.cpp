#include "app/kit/scripted_answers.h"

#include <utility>

namespace ScriptedAnswers {
namespace {
Answerer& Current() {
  static Answerer answerer;
  return answerer;
}
}  // namespace

void Install(Answerer answerer) { Current() = std::move(answerer); }

bool Installed() { return static_cast<bool>(Current()); }

std::optional<Answer> Ask(const Question& question) {
  // A copy, so an answerer that installs another one while answering stays alive.
  const Answerer answerer = Current();
  if (!answerer) return std::nullopt;
  return answerer(question);
}

std::optional<QString> Choose(const QString& kind, const QString& key, const QString& current,
                              const std::function<std::optional<QString>()>& show) {
  Question question;
  question.kind = kind;
  question.key = key;
  question.text = current;
  question.choices = {1, 2};
  if (const auto answer = Ask(question)) {
    if (answer->id != 1) return std::nullopt;
    return answer->text;
  }
  return show();
}

Scope::Scope(Answerer answerer) : mPrevious(std::exchange(Current(), std::move(answerer))) {}

Scope::~Scope() { Current() = std::move(mPrevious); }

}  // namespace ScriptedAnswers
