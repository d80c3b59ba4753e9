#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QWidget;

// The shell's file and folder choosers. Each asks the scripted answerer first
// (ScriptedAnswers: kind "OpenFile", "OpenFiles", "SaveFile" or "ChooseFolder", key the
// chooser's caption, text the default name, content the filter); an answer with id 1
// gives its text as the path (several paths one per line) and its radio value as the
// 1-based filter index. Without an answerer the desktop's dialog is shown.
//
// Filters are written as "Text (*.ext)|*.ext|Other (*.x)|*.x|".
namespace FileChoosers {

struct Chosen {
  QStringList paths;
  int filterIndex = 1;   // 1-based, as the filter list names them
};

// Qt's form of a "Text|*.ext|" filter list ("Text (*.ext);;...").
QString QtFilter(const QString& filter);

std::optional<Chosen> OpenFiles(QWidget* owner, const QString& caption, const QString& defaultName,
                                const QString& filter, bool several);
// With `confirmOverwrite` the chooser itself asks before an existing file is replaced
// ("Confirm Save As", Yes/No, No the default); No gives nothing chosen.
std::optional<Chosen> SaveFile(QWidget* owner, const QString& caption, const QString& defaultName,
                               const QString& filter, bool confirmOverwrite = false);
std::optional<QString> ChooseFolder(QWidget* owner, const QString& title);

// The desktop's dialogs open in the folder of the user's last choice (kept in the
// profile), or in the home folder before there is one or once it is gone.
inline constexpr const char* kLastFolderKey = "Settings/LastFileFolder";
QString StartFolder();
void RememberFolder(const QString& folder);

}  // namespace FileChoosers
