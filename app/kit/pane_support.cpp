/*
 * Gives panes a common palette, shows modal task dialogs from the main catalogue and limits how
 * often a visible pane refreshes.
 */
#include "app/kit/pane_support.h"

#include "app/kit/task_dialog.h"
#include "app/kit/task_dialog_catalogue.h"
#include "app/kit/theme.h"

#include <QtWidgets/QWidget>

namespace PaneSupport {

void ApplyPaneLook(QWidget* pane) {
  pane->setPalette(KitTheme::DarkPalette());
  pane->setAutoFillBackground(true);
}

int ShowTaskDialog(QWidget* parent, const QString& name, const QString& content) {
  CRZTaskDialog dialog(parent);
  // -1 tells the caller that no dialog was shown.
  if (!dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, name)) return -1;
  if (!content.isEmpty()) dialog.SetContent(content);
  return dialog.DoModal();
}

bool cUpdateThrottle::Due(const QWidget* pane) {
  if (!pane->isVisible()) return false;
  // The first call while visible is always due, since the timer has not started yet.
  if (mTimer.isValid() && mTimer.elapsed() < mInterval) return false;
  mTimer.start();
  return true;
}

}  // namespace PaneSupport
