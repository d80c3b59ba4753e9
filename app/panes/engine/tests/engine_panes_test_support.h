#pragma once

// What the engine-pane GUI tests share: a grid item found by its path of captions, an
// edit the way a user's in-place edit ends, and task-dialog answers kept for checking.
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/testing/property_grid_paths.h"

#include <vector>

namespace EnginePaneTesting {

using GuiTesting::Enter;
using GuiTesting::Item;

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
