#include "app/panes/engine/engine_pane_support.h"

#include "app/kit/property_grid.h"
#include "app/kit/task_dialog.h"
#include "app/kit/theme.h"
#include "app/shell/message_box.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace EnginePanes {

void ApplyPaneLook(QWidget* pane) {
  pane->setPalette(KitTheme::DarkPalette());
  pane->setAutoFillBackground(true);
}

void ApplyGridLook(PropertyGrid* grid) {
  grid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(grid));
  grid->SetVariableItemsHeight(true);
}

void ShowEngineFailure(QWidget* parent, const QString& caption, const QString& text) {
  ShellMessages::Message message;
  message.caption = caption;
  message.text = text;
  message.icon = QMessageBox::Warning;
  ShellMessages::Show(parent, message);
}

int ShowTaskDialog(QWidget* parent, const QString& name, const QString& content) {
  CRZTaskDialog dialog(parent);
  if (!dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, name)) return -1;
  if (!content.isEmpty()) dialog.SetContent(content);
  return dialog.DoModal();
}

bool cUpdateThrottle::Due(const QWidget* pane) {
  if (!pane->isVisible()) return false;
  if (mTimer.isValid() && mTimer.elapsed() < mInterval) return false;
  mTimer.start();
  return true;
}

}  // namespace EnginePanes
