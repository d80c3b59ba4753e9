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

Scope::Scope(Answerer answerer) : mPrevious(std::exchange(Current(), std::move(answerer))) {}

Scope::~Scope() { Current() = std::move(mPrevious); }

}  // namespace ScriptedAnswers
