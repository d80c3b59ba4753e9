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
          tasks.push_back(q);
          ScriptedAnswers::Answer a;
          a.id = 100;
          return a;
        }) {
    mPrevious = ShellMessages::SetAnswerHook([this](const ShellMessages::Message& m) {
      boxes.push_back(m);
      return m.defaultButton;
    });
  }
  ~cQuestions() { ShellMessages::SetAnswerHook(mPrevious); }
  cQuestions(const cQuestions&) = delete;
  cQuestions& operator=(const cQuestions&) = delete;

  std::vector<ScriptedAnswers::Question> tasks;
  std::vector<ShellMessages::Message> boxes;

 private:
  ScriptedAnswers::Scope mScope;
  ShellMessages::AnswerHook mPrevious;
};

}  // namespace ToolPaneTesting
