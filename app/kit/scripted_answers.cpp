/*
 * Lets one process-wide callback answer blocking questions in place of the user. Ask, Choose and
 * RunMenu call a copy of it with the mutex released, and the last two show the real chooser or
 * menu when it gives no answer. Scopes must end in the reverse order of their start, since each
 * puts back what it found.
 */
#include "app/kit/scripted_answers.h"

#include <QtWidgets/QMenu>

#include <mutex>
#include <utility>

namespace ScriptedAnswers {
namespace {
// Message boxes can be raised off the UI thread; the answerer is swapped under the lock and
// called on a copy, so an answerer that installs another one while answering stays alive.
std::mutex gMutex;
Answerer gAnswerer;

// Hands the old callback back by value, so it is destroyed by the caller after the lock is gone;
// captures that call in here from their destructors then cannot deadlock.
Answerer Exchange(Answerer answerer) {
  std::lock_guard<std::mutex> guard(gMutex);
  std::swap(gAnswerer, answerer);
  return answerer;
}

Answerer Current() {
  std::lock_guard<std::mutex> guard(gMutex);
  return gAnswerer;
}
}  // namespace

void Install(Answerer answerer) { Exchange(std::move(answerer)); }

bool Installed() { return static_cast<bool>(Current()); }

std::optional<Answer> Ask(const Question& question) {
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
    // Any id but 1 counts as cancelled; OK with an empty text still returns a string, not nullopt.
    if (answer->id != 1) return std::nullopt;
    return answer->text;
  }
  return show();
}

QAction* RunMenu(QMenu& menu, const QString& key, const QPoint& at) {
  Question question;
  question.kind = "PopupMenu";
  question.key = key;
  QStringList items;
  for (QAction* action : menu.actions())
    if (!action->isSeparator() && action->isEnabled()) items << action->text();
  question.content = items.join('\n');
  question.choices = {1, 2};
  if (const auto answer = Ask(question)) {
    if (answer->id != 1) return nullptr;
    // The text must match exactly, mnemonic ampersand included ("&Open", not "Open"); the first of
    // equal texts wins, and an unknown text gives null without showing the menu.
    for (QAction* action : menu.actions())
      if (!action->isSeparator() && action->isEnabled() && action->text() == answer->text) {
        action->trigger();   // as the menu's own loop does
        return action;
      }
    return nullptr;
  }
  return menu.exec(at);
}

Scope::Scope(Answerer answerer) : mPrevious(Exchange(std::move(answerer))) {}

Scope::~Scope() { Exchange(std::move(mPrevious)); }

std::optional<Answer> Scope::AskPrevious(const Question& question) const {
  if (!mPrevious) return std::nullopt;
  return mPrevious(question);
}

}  // namespace ScriptedAnswers
