#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// Task-dialog catalogues: every message box of the program is a named entry of an XML
// catalogue (root `Dialogs`, one `Dialog` per entry) registered under a resource number:
// the main catalogue 158 and each tool module's own. A caller loads an entry by name,
// may replace a few texts and shows it (CRZTaskDialog).
namespace Kit {

enum class TaskDialogIcon { kNone, kInformation, kWarning, kError, kShield, kApplication };

// Standard button identifiers, the results they give.
enum TaskDialogResult : int { kIdOk = 1, kIdCancel = 2, kIdRetry = 4, kIdYes = 6, kIdNo = 7, kIdClose = 8 };

// Flags of the standard buttons a definition asks for.
enum TaskDialogCommonButton : unsigned {
  kOkButton = 1u << 0,
  kYesButton = 1u << 1,
  kNoButton = 1u << 2,
  kRetryButton = 1u << 3,
  kCancelButton = 1u << 4,
  kCloseButton = 1u << 5,
};

struct TaskDialogButton {
  int id = 0;
  QString text;          // caption; "&" marks the access key
  QString explanation;   // command links only
  bool shield = false;
  bool commandLink = false;
};

struct TaskDialogRadioButton {
  int id = 0;
  QString text;
};

struct TaskDialogDefinition {
  QString name;
  bool allowCancel = false;
  bool enableHyperlinks = false;
  bool messageBoxStyle = false;
  QString windowTitle;
  QString mainInstruction;
  TaskDialogIcon mainIcon = TaskDialogIcon::kNone;
  QString content;
  QString verificationText;
  bool verificationChecked = false;
  QList<TaskDialogButton> buttons;        // the definition's own buttons, in order
  unsigned commonButtons = 0;             // TaskDialogCommonButton flags
  int defaultButton = 0;                  // an id; 0 for the first button
  QList<TaskDialogRadioButton> radioButtons;
  int defaultRadioButton = 0;             // an id; 0 for the first
  QString expandedInformation;
  bool expandedInFooter = false;
  bool expandedByDefault = false;
  QString expandedText;                   // expander caption while expanded
  QString collapsedText;                  // expander caption while collapsed
  QString footer;
  TaskDialogIcon footerIcon = TaskDialogIcon::kNone;

  bool UsesCommandLinks() const;
};

// The entry `name` of catalogue text `xml`; nothing when the text is malformed or has no
// such entry (`error` says which).
std::optional<TaskDialogDefinition> ParseTaskDialogCatalogue(const QString& xml, const QString& name,
                                                             QString* error = nullptr);

// The names of every entry of a catalogue, in order.
QList<QString> TaskDialogNames(const QString& xml);

// Catalogues by resource number. The main catalogue is registered from the start; tool
// modules register theirs once when they load. UI thread only.
inline constexpr int kMainTaskDialogCatalogue = 158;
void RegisterTaskDialogCatalogue(int resource, const QString& xml);
std::optional<QString> TaskDialogCatalogue(int resource);

}  // namespace Kit
