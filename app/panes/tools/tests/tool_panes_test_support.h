#pragma once

// What the tool-pane GUI tests share: a grid item found by its path of captions, an edit
// the way a user's in-place edit ends, and the questions the panes asked (task dialogs and
// message boxes), answered and kept for checking.
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/scripted_answers.h"
#include "app/shell/message_box.h"
#include "app/testing/property_grid_paths.h"

#include <vector>

namespace ToolPaneTesting {

using GuiTesting::Enter;
using GuiTesting::Item;

// Answers every task dialog with "OK" (100) and every message box with its default, and
// keeps what was asked.
class cQuestions {
 public:
  cQuestions()
      : mScope([this](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
          ScriptedAnswers::Answer a;
          if (q.kind == ShellMessages::kQuestionKind) {
            boxes.push_back(ShellMessages::MessageOf(q));
            a.id = q.defaultChoice;
            return a;
          }
          tasks.push_back(q);
          a.id = 100;
          return a;
        }) {}
  cQuestions(const cQuestions&) = delete;
  cQuestions& operator=(const cQuestions&) = delete;

  std::vector<ScriptedAnswers::Question> tasks;
  std::vector<ShellMessages::Message> boxes;

 private:
  ScriptedAnswers::Scope mScope;
};

}  // namespace ToolPaneTesting
