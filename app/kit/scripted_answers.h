#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPoint;

// Every question the application asks that would block (message boxes, task dialogs, file
// and colour choosers) first goes through this process-wide hook. When an answerer is installed and
// answers, the question is not shown at all; tests and scripted runs of the application
// install one. Asked on the thread that asks the question.
namespace ScriptedAnswers {

struct Question {
  QString kind;           // "MessageBox", "TaskDialog", "OpenFile", "ChooseColor", ...
  QString key;            // the dialog's catalogue name, or the chooser's caption
  QString title;          // window title
  QString text;           // main instruction / current value
  QString content;        // content text of a task dialog
  QList<int> choices;     // the result ids the question can end with
  int defaultChoice = 0;  // the id Enter gives (message boxes)
  int icon = 0;           // the icon shown (a message box's QMessageBox::Icon)
};

struct Answer {
  int id = 0;                      // result id (button id; 1 OK / 2 Cancel for choosers)
  QString text;                    // chosen path, colour text, menu item or drop row
  std::optional<bool> verified;    // verification box state; unchanged when empty
  std::optional<int> radio;        // chosen radio button; default when empty
};

// Returns an answer, or nothing to let the question be shown as usual.
using Answerer = std::function<std::optional<Answer>(const Question&)>;

void Install(Answerer answerer);   // replaces any previous answerer; empty removes it
bool Installed();
std::optional<Answer> Ask(const Question& question);

// A chooser (file, colour): the answerer is asked (`kind`, `key`, the current text as
// `text`, choices OK 1 and Cancel 2); its text on OK, nothing on Cancel. Without an answer
// `show` runs the real chooser and gives its choice, or nothing when cancelled.
std::optional<QString> Choose(const QString& kind, const QString& key, const QString& current,
                              const std::function<std::optional<QString>()>& show);

// A popup menu: the answerer is asked (`kind` "PopupMenu", `key`, the enabled items' texts
// as `content` lines, choices OK 1 and Cancel 2); on OK the item its text names is taken
// (triggered, as the menu's loop does).
// Without an answer the menu runs at `at`. The action taken, or null.
QAction* RunMenu(QMenu& menu, const QString& key, const QPoint& at);

// Installs an answerer for one scope and puts the previous one back after it.
class Scope {
 public:
  explicit Scope(Answerer answerer);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // The answer of the answerer this scope replaced (nothing without one): for an answerer
  // that takes only some kinds of question and leaves the rest as they were answered.
  std::optional<Answer> AskPrevious(const Question& question) const;

 private:
  Answerer mPrevious;
};

}  // namespace ScriptedAnswers
