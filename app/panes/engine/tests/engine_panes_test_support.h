#pragma once

// What the engine-pane GUI tests share: a grid item found by its path of captions, an
// edit the way a user's in-place edit ends, and task-dialog answers kept for checking.
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"

#include <QtCore/QStringList>

#include <vector>

namespace EnginePaneTesting {

// The item under the categories and items named in order ("Options/Residual").
inline PropertyGridItem* Item(PropertyGrid* grid, const QString& path) {
  const QStringList parts = path.split('/');
  PropertyGridItem* item = nullptr;
  for (int i = 0; i < grid->CategoryCount() && !item; ++i) {
    if (grid->Category(i)->Caption() == parts.front()) item = grid->Category(i);
  }
  for (int p = 1; item && p < parts.size(); ++p) {
    PropertyGridItem* next = nullptr;
    for (int c = 0; c < item->ChildCount() && !next; ++c) {
      if (item->Child(c)->Caption() == parts[p]) next = item->Child(c);
    }
    item = next;
  }
  return item;
}

// Enters a value as the in-place editor does: through the item's rules, then the owner
// hears of it.
inline bool Enter(PropertyGrid* grid, const QString& path, const QString& text) {
  PropertyGridItem* item = Item(grid, path);
  return item && item->OnValueChanged(text);
}

// Answers every task dialog with the id given and keeps the questions.
class cTaskAnswers {
 public:
  explicit cTaskAnswers(int answer)
      : mAnswer(answer), mScope([this](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
          questions.push_back(q);
          ScriptedAnswers::Answer a;
          a.id = mAnswer;
          return a;
        }) {}
  void SetAnswer(int answer) { mAnswer = answer; }
  std::vector<ScriptedAnswers::Question> questions;

 private:
  int mAnswer;
  ScriptedAnswers::Scope mScope;
};

}  // namespace EnginePaneTesting
