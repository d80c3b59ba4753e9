/*
 * Turns a request for a file or folder into paths, from a scripted answer if there is one and from
 * Qt's dialog otherwise. FilterEntries translates the "Text|pattern|" list for Qt and also serves
 * to find the 1-based number of the filter the user picked. File choices from either source pass
 * through Remember, which makes their folder the start of the next dialog. An empty optional means
 * that nothing was chosen, and a Chosen that is returned holds at least one path.
 */
#include "app/shell/file_choosers.h"

#include "app/kit/scripted_answers.h"
#include "app/shell/message_box.h"
#include "app/shell/profile.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

namespace FileChoosers {
namespace {

QStringList FilterEntries(const QString& filter) {
  QStringList entries;
  const QStringList parts = filter.split('|');
  // Text and pattern alternate, and the closing '|' leaves an empty last part that the i + 1 test
  // skips. "Types (*.a;*.b)|*.a;*.b|" splits into three parts and gives one entry, "Types (*.a
  // *.b)": the bracket is rebuilt because Qt separates patterns with spaces.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) continue;
    entries << QString("%1 (%2)").arg(parts[i].section(" (", 0, 0), QString(parts[i + 1]).replace(';', ' '));
  }
  return entries;
}

std::optional<ScriptedAnswers::Answer> Scripted(const QString& kind, const QString& caption,
                                                const QString& defaultName, const QString& filter) {
  ScriptedAnswers::Question question;
  question.kind = kind;
  question.key = caption;
  question.text = defaultName;
  question.content = filter;
  question.choices = {1, 2};
  return ScriptedAnswers::Ask(question);
}

std::optional<Chosen> FromAnswer(const ScriptedAnswers::Answer& answer) {
  // Id 1 accepts and any other id cancels. An accepted answer without a non-empty line is treated
  // as a cancel too, so callers may use paths.front() unchecked.
  if (answer.id != 1) return std::nullopt;
  Chosen chosen;
  chosen.paths = answer.text.split('\n', Qt::SkipEmptyParts);
  chosen.filterIndex = answer.radio.value_or(1);
  if (chosen.paths.isEmpty()) return std::nullopt;
  return chosen;
}

void Remember(const std::optional<Chosen>& chosen) {
  if (chosen && !chosen->paths.isEmpty()) RememberFolder(QFileInfo(chosen->paths.front()).absolutePath());
}

}  // namespace

QString StartFolder() {
  const QString folder = ShellProfile()->value(kLastFolderKey).toString();
  // The stored folder may have been removed or unmounted since, so it is tested at each use.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return QDir::homePath();
}

void RememberFolder(const QString& folder) {
  if (!folder.isEmpty()) ShellProfile()->setValue(kLastFolderKey, QDir(folder).absolutePath());
}

QString QtFilter(const QString& filter) { return FilterEntries(filter).join(";;"); }

std::optional<Chosen> OpenFiles(QWidget* owner, const QString& caption, const QString& defaultName,
                                const QString& filter, bool several) {
  if (const auto answer = Scripted(several ? "OpenFiles" : "OpenFile", caption, defaultName, filter)) {
    const auto chosen = FromAnswer(*answer);
    Remember(chosen);
    return chosen;
  }
  QFileDialog dialog(owner, caption, StartFolder(), QtFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!defaultName.isEmpty()) dialog.selectFile(defaultName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  Chosen chosen;
  chosen.paths = dialog.selectedFiles();
  chosen.filterIndex = static_cast<int>(FilterEntries(filter).indexOf(dialog.selectedNameFilter())) + 1;
  Remember(chosen);
  return chosen;
}

namespace {

std::optional<Chosen> AskSaveFile(QWidget* owner, const QString& caption, const QString& defaultName,
                                  const QString& filter) {
  if (const auto answer = Scripted("SaveFile", caption, defaultName, filter)) {
    const auto chosen = FromAnswer(*answer);
    Remember(chosen);
    return chosen;
  }
  QFileDialog dialog(owner, caption, StartFolder(), QtFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Overwriting is asked below (or by the shell once the extension is complete), the same
  // for a scripted answer as for the desktop's dialog.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.selectFile(defaultName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  Chosen chosen;
  chosen.paths = dialog.selectedFiles().mid(0, 1);
  // indexOf gives -1 for a filter that is not in the list, which becomes 0 after the + 1; the
  // lower bound turns that into the first filter. The second of two filters gives 1 + 1 = 2.
  chosen.filterIndex = std::max(1, static_cast<int>(FilterEntries(filter).indexOf(dialog.selectedNameFilter())) + 1);
  Remember(chosen);
  return chosen;
}

}  // namespace

std::optional<Chosen> SaveFile(QWidget* owner, const QString& caption, const QString& defaultName,
                               const QString& filter, bool confirmOverwrite) {
  std::optional<Chosen> chosen = AskSaveFile(owner, caption, defaultName, filter);
  // Without confirmOverwrite an existing path is handed back unasked, and the caller has to ask,
  // as AskSavePath in the file commands does once the extension is complete.
  if (!chosen || !confirmOverwrite || !QFileInfo::exists(chosen->paths.front())) return chosen;
  const QString text =
      QString("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(chosen->paths.front()).fileName());
  const QMessageBox::StandardButton answer = ShellMessages::Show(
      owner, {"Confirm Save As", text, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
  // Closing the question counts as No. The folder has been remembered by then, so the next dialog
  // still opens there.
  if (answer != QMessageBox::Yes) return std::nullopt;
  return chosen;
}

std::optional<QString> ChooseFolder(QWidget* owner, const QString& title) {
  if (const auto answer = Scripted("ChooseFolder", title, QString(), QString())) {
    // The scripted text is taken whole as one path, not split into lines as for files, and the
    // remembered folder stays as it was.
    if (answer->id != 1 || answer->text.isEmpty()) return std::nullopt;
    return answer->text;
  }
  const QString folder = QFileDialog::getExistingDirectory(owner, title, StartFolder());
  if (folder.isEmpty()) return std::nullopt;
  RememberFolder(folder);
  return folder;
}

}  // namespace FileChoosers
