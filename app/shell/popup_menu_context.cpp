/*
 * Turns a tree of menu items into a live Qt popup menu and routes what the user does in it to two
 * callbacks. AddItems walks the root's children and AddTo builds one entry for each, calling
 * itself for sub-menus. Chosen buttons go to the command callback and slider moves to the control
 * callback, both carrying just the id. Sliders and captions marked with a field are also published
 * as pointers, so that a handler can read or rewrite them while the context lives.
 */
#include "app/shell/popup_menu_context.h"

#include "app/kit/slider_ctrl.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidgetAction>

using PopupMenus::Field;
using PopupMenus::ItemKind;
using PopupMenus::MenuItem;

namespace {

// A caption inside the menu (labels cannot be chosen; label controls may be rewritten).
QWidgetAction* CaptionAction(QMenu* menu, const MenuItem& item, QLabel** label) {
  // The menu owns the action and the action takes over the label through setDefaultWidget, so
  // neither is deleted by hand.
  auto* action = new QWidgetAction(menu);
  auto* text = new QLabel(QString::fromStdString(item.text));
  text->setObjectName(item.kind == ItemKind::kLabel ? "PopupLabel" : "PopupLabelControl");
  text->setContentsMargins(8, 3, 8, 3);
  if (item.kind == ItemKind::kLabel) {
    QFont font = text->font();
    font.setBold(true);
    text->setFont(font);
  }
  text->setEnabled(item.enabled);
  action->setDefaultWidget(text);
  action->setEnabled(item.enabled);
  // The action's text is set once here; rewriting the label later doesn't change it.
  action->setText(text->text());
  *label = text;
  return action;
}

}  // namespace

PopupMenuContext::PopupMenuContext(QWidget* owner_, int x, int y)
    : owner(owner_), screenX(x), screenY(y), mPopupBar(std::make_unique<QMenu>()) {
  mPopupBar->setObjectName("PopupMenu");
}

// Deleting the popup bar takes its sub-menus, actions and widgets along, so pointers from Action,
// SubMenu and the slider and label fields end with the context.
PopupMenuContext::~PopupMenuContext() = default;

// The connections read these members when a signal fires, so the sinks may be set before or after
// AddItems. An empty sink drops the event.
void PopupMenuContext::SetCommandSink(CommandSink command, CommandSink controlChanged) {
  mCommand = std::move(command);
  mControlChanged = std::move(controlChanged);
}

void PopupMenuContext::AddItems(const MenuItem& root) {
  for (const MenuItem& item : root.items) AddTo(mPopupBar.get(), item);
}

void PopupMenuContext::AddTo(QMenu* menu, const MenuItem& item) {
  switch (item.kind) {
    case ItemKind::kSeparator: menu->addSeparator(); return;
    case ItemKind::kSubMenu: {
      QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
      sub->setObjectName(QString::fromStdString(item.text));
      for (const MenuItem& child : item.items) AddTo(sub, child);
      return;
    }
    case ItemKind::kLabel:
    case ItemKind::kLabelControl: {
      QLabel* label = nullptr;
      menu->addAction(CaptionAction(menu, item, &label));
      if (item.field == Field::kExposureLabel) exposureLabel = label;
      if (item.field == Field::kThresholdLabel) thresholdLabel = label;
      if (item.field == Field::kIntensityLabel) intensityLabel = label;
      return;
    }
    case ItemKind::kSlider: {
      auto* action = new QWidgetAction(menu);
      auto* holder = new QWidget;
      auto* layout = new QHBoxLayout(holder);
      layout->setContentsMargins(8, 2, 8, 2);
      auto* slider = new CRZSliderCtrl(Qt::Horizontal, holder);
      slider->setObjectName(QString("PopupSlider%1").arg(item.id));
      // The range must come before the value: QSlider starts at 0 to 99, so a threshold of 200
      // would be cut to 99.
      slider->setRange(item.minimum, item.maximum);
      slider->setValue(item.position);
      slider->setMinimumWidth(160);
      slider->setEnabled(item.enabled);
      layout->addWidget(slider);
      action->setDefaultWidget(holder);
      action->setEnabled(item.enabled);
      menu->addAction(action);
      const int id = item.id;
      // Connected after setValue, so the opening position isn't reported as a user's move.
      QObject::connect(slider, &QSlider::valueChanged, slider, [this, id] {
        if (mControlChanged) mControlChanged(id);
      });
      if (item.field == Field::kExposureSlider) exposureSlider = slider;
      if (item.field == Field::kThresholdSlider) thresholdSlider = slider;
      if (item.field == Field::kIntensitySlider) intensitySlider = slider;
      return;
    }
    case ItemKind::kButton: {
      QAction* action = menu->addAction(QString::fromStdString(item.text));
      action->setData(item.id);
      action->setCheckable(item.tickable);
      action->setChecked(item.ticked);
      action->setEnabled(item.enabled);
      const int id = item.id;
      // A ticked item stays as the menu showed it: the command decides what changes.
      QObject::connect(action, &QAction::triggered, action, [this, action, id] {
        // Qt has already flipped the tick when triggered arrives, so flipping it again restores
        // it. setChecked doesn't emit triggered, so this can't loop.
        if (action->isCheckable()) action->setChecked(!action->isChecked());
        if (mCommand) mCommand(id);
      });
      // emplace keeps the first action when an id occurs twice; the later one still sends its
      // command.
      mActions.emplace(item.id, action);
      return;
    }
  }
}

QAction* PopupMenuContext::Action(int id) const {
  auto found = mActions.find(id);
  return found == mActions.end() ? nullptr : found->second;
}

QMenu* PopupMenuContext::SubMenu(const QString& caption) const {
  // findChildren searches all depths, and the caption must match exactly.
  for (QMenu* menu : mPopupBar->findChildren<QMenu*>()) {
    if (menu->title() == caption) return menu;
  }
  return nullptr;
}
