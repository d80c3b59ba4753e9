/*
 * Gives a property grid its paint manager and row heights, and shows failure texts in a warning
 * box.
 */
#include "app/panes/engine/engine_pane_support.h"

#include "app/kit/property_grid.h"
#include "app/shell/message_box.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace EnginePanes {

void ApplyGridLook(PropertyGrid* grid) {
  // The paint manager is handed over as a unique_ptr, so nothing here deletes it.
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

}  // namespace EnginePanes
