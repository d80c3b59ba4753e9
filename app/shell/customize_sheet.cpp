/*
 * Edits the shortcuts of the menu bar's actions in place and keeps them in the profile. A chosen
 * category fills the command list, whose rows carry their actions; AssignKey and RemoveKey take
 * the selected row's action, change it and store it under its command id. RestoreKeys reads the
 * same profile group for a menu bar and repeats the withdrawal from the window's own actions,
 * which is not stored itself. The menus are walked afresh on each use, so changes to them show the
 * next time a category is listed.
 */
#include "app/shell/customize_sheet.h"

#include "app/kit/scripted_answers.h"
#include "app/shell/profile.h"

#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QKeySequenceEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kAllCommands = "All Commands";
constexpr const char* kBuiltInMenus = "Built-in Menus";
constexpr const char* kNewMenu = "New Menu";

// A menu text as a list shows it: no mnemonic marks, no shortcut column.
QString Plain(QString text) {
  text = text.section('\t', 0, 0);
  // "&&" stands for a real ampersand, so it is parked as \x01 while the mnemonic marks go: "Cu&t
  // && Paste" followed by a tab and a key ends as "Cut & Paste". CommandsOf compares menu titles
  // in this form.
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace("\x01", "&");
  return text;
}

QList<QMenu*> Menus(const QMenuBar& bar) {
  QList<QMenu*> menus;
  for (QAction* action : bar.actions())
    if (action->menu()) menus.push_back(action->menu());
  return menus;
}

// A menu's items with those of the popups it holds in their place (View > Toolbars).
QList<QAction*> Items(const QMenu* menu) {
  QList<QAction*> items;
  for (QAction* action : menu->actions()) {
    // A popup's own action is replaced by its contents, so it is neither listed as a command nor
    // searched for a key.
    if (action->menu()) {
      items += Items(action->menu());
    } else {
      items.push_back(action);
    }
  }
  return items;
}

// The window's own keys (its accelerators, no menu item of their own) give up `key` to
// a menu command that takes it.
void TakeKeyFromWindow(const QMenuBar& bar, const QKeySequence& key) {
  QWidget* window = bar.parentWidget();
  if (!window || key.isEmpty()) return;
  for (QAction* other : window->actions()) {
    // shortcuts() hands out a copy, so the shortened list has to be set again; the action's other
    // keys stay.
    QList<QKeySequence> keys = other->shortcuts();
    if (keys.removeAll(key) > 0) other->setShortcuts(keys);
  }
}

}  // namespace

cCustomizeSheet::cCustomizeSheet(QMenuBar& bar, bool toolTips, QWidget* parent) : QDialog(parent), mBar(bar) {
  setWindowTitle("Customize");
  setObjectName("CustomizeSheet");
  mPages = new QTabWidget(this);

  auto* keyboard = new QWidget(mPages);
  auto* keyLayout = new QVBoxLayout(keyboard);
  keyLayout->addWidget(new QLabel("Category:", keyboard));
  mKeyCategories = new QComboBox(keyboard);
  for (QMenu* menu : Menus(bar)) mKeyCategories->addItem(Plain(menu->title()));
  keyLayout->addWidget(mKeyCategories);
  keyLayout->addWidget(new QLabel("Commands:", keyboard));
  mKeyCommands = new QListWidget(keyboard);
  keyLayout->addWidget(mKeyCommands);
  mCurrentKeys = new QLabel(keyboard);
  keyLayout->addWidget(mCurrentKeys);
  auto* keyRow = new QHBoxLayout;
  mNewKey = new QKeySequenceEdit(keyboard);
  auto* assign = new QPushButton("Assign", keyboard);
  auto* remove = new QPushButton("Remove", keyboard);
  keyRow->addWidget(mNewKey, 1);
  keyRow->addWidget(assign);
  keyRow->addWidget(remove);
  keyLayout->addLayout(keyRow);
  mPages->addTab(keyboard, "Keyboard");

  auto* options = new QWidget(mPages);
  auto* optionsLayout = new QVBoxLayout(options);
  mToolTipsBox = new QCheckBox("Show ScreenTips", options);
  mToolTipsBox->setChecked(toolTips);
  optionsLayout->addWidget(mToolTipsBox);
  optionsLayout->addStretch(1);
  mPages->addTab(options, "Options");

  auto* commands = new QWidget(mPages);
  auto* commandsLayout = new QHBoxLayout(commands);
  mCategories = new QListWidget(commands);
  for (QMenu* menu : Menus(bar)) mCategories->addItem(Plain(menu->title()));
  mCategories->addItems({kAllCommands, kBuiltInMenus, kNewMenu});
  mCommands = new QListWidget(commands);
  commandsLayout->addWidget(mCategories);
  commandsLayout->addWidget(mCommands, 1);
  mPages->addTab(commands, "Commands");

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mPages);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(mKeyCategories, &QComboBox::currentIndexChanged, this, &cCustomizeSheet::ShowKeyboardCommands);
  connect(mKeyCommands, &QListWidget::currentRowChanged, this, &cCustomizeSheet::ShowCurrentKeys);
  connect(assign, &QPushButton::clicked, this, &cCustomizeSheet::AssignKey);
  connect(remove, &QPushButton::clicked, this, &cCustomizeSheet::RemoveKey);
  connect(mCategories, &QListWidget::currentRowChanged, this, &cCustomizeSheet::ShowCommands);
  connect(mToolTipsBox, &QCheckBox::toggled, this, &cCustomizeSheet::ToolTipsToggled);
  // The combo box took its first item as current while it was being filled, before the signal was
  // connected, so the first list has to be requested by hand.
  ShowKeyboardCommands();
  // Here the connection already exists: selecting the row fires currentRowChanged, which fills the
  // Commands page.
  mCategories->setCurrentRow(0);
  resize(480, 420);
}

int cCustomizeSheet::Run() {
  // A scripted answer's id stands in for exec()'s result. Closing is the one choice offered,
  // because key changes take effect at once and leave nothing to accept.
  ScriptedAnswers::Question question;
  question.kind = "Dialog";
  question.key = "Customize";
  question.title = windowTitle();
  question.choices = {QDialog::Rejected};
  if (const auto answer = ScriptedAnswers::Ask(question)) return answer->id;
  return exec();
}

QList<QAction*> cCustomizeSheet::CommandsOf(const QString& category) const {
  QList<QAction*> found;
  const QList<QMenu*> menus = Menus(mBar);
  // "All Commands" goes by id and so includes hidden actions, while a single menu's list goes by
  // visibility and may hold actions whose id is 0.
  if (category == kAllCommands) {
    for (QMenu* menu : menus)
      for (QAction* action : Items(menu))
        if (!action->isSeparator() && action->data().toInt() != 0) found.push_back(action);
    std::sort(found.begin(), found.end(),
              [](QAction* a, QAction* b) { return Plain(a->text()).localeAwareCompare(Plain(b->text())) < 0; });
    return found;
  }
  for (QMenu* menu : menus) {
    if (Plain(menu->title()) != category) continue;
    for (QAction* action : Items(menu))
      if (!action->isSeparator() && action->isVisible()) found.push_back(action);
  }
  return found;
}

void cCustomizeSheet::ShowKeyboardCommands() {
  mKeyCommands->clear();
  for (QAction* action : CommandsOf(mKeyCategories->currentText())) {
    auto* row = new QListWidgetItem(Plain(action->text()), mKeyCommands);
    // The row points to the action without owning it. It is stored as QObject*, the type
    // SelectedKeyboardCommand asks the variant for before casting back.
    row->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(action)));
  }
  mKeyCommands->setCurrentRow(mKeyCommands->count() > 0 ? 0 : -1);
  // Called directly because a list that stays at row -1 sends no signal, which would leave the
  // former command's keys in the label.
  ShowCurrentKeys();
}

QAction* cCustomizeSheet::SelectedKeyboardCommand() const {
  QListWidgetItem* row = mKeyCommands->currentItem();
  return row ? qobject_cast<QAction*>(row->data(Qt::UserRole).value<QObject*>()) : nullptr;
}

void cCustomizeSheet::ShowCurrentKeys() {
  QAction* action = SelectedKeyboardCommand();
  const QString keys = action ? action->shortcut().toString(QKeySequence::NativeText) : QString();
  mCurrentKeys->setText(QString("Current Keys: %1").arg(keys.isEmpty() ? "(none)" : keys));
}

void cCustomizeSheet::AssignKey() {
  QAction* action = SelectedKeyboardCommand();
  const QKeySequence key = mNewKey->keySequence();
  if (!action || key.isEmpty()) return;
  // A key serves one command: whichever held it gives it up.
  for (QMenu* menu : Menus(mBar))
    for (QAction* other : Items(menu))
      if (other != action && other->shortcut() == key) {
        // The loss is stored as well: an empty string in the profile makes RestoreKeys clear this
        // action's built-in shortcut at the next start instead of letting it come back.
        other->setShortcut({});
        StoreKey(other);
      }
  TakeKeyFromWindow(mBar, key);
  action->setShortcut(key);
  StoreKey(action);
  mNewKey->clear();
  ShowCurrentKeys();
}

void cCustomizeSheet::RemoveKey() {
  if (QAction* action = SelectedKeyboardCommand()) {
    action->setShortcut({});
    StoreKey(action);
  }
  ShowCurrentKeys();
}

void cCustomizeSheet::StoreKey(QAction* action) {
  const int id = action->data().toInt();
  // Without an id there is nothing to file the key under, so the change lasts for this session.
  // With id 41901 and Ctrl+O the profile gets CommandBarKeys/41901 = "Ctrl+O", in the portable
  // spelling that RestoreKeys parses.
  if (id == 0) return;
  auto profile = ShellProfile();
  profile->setValue(QString("CommandBarKeys/%1").arg(id), action->shortcut().toString(QKeySequence::PortableText));
}

void cCustomizeSheet::RestoreKeys(QMenuBar& bar) {
  auto profile = ShellProfile();
  profile->beginGroup("CommandBarKeys");
  for (QMenu* menu : Menus(bar)) {
    for (QAction* action : Items(menu)) {
      const QString id = QString::number(action->data().toInt());
      // A command absent from the profile keeps the shortcut it was built with; an empty stored
      // value counts as present and clears it.
      if (action->data().toInt() == 0 || !profile->contains(id)) continue;
      action->setShortcut(QKeySequence::fromString(profile->value(id).toString(), QKeySequence::PortableText));
      TakeKeyFromWindow(bar, action->shortcut());
    }
  }
  profile->endGroup();
}

void cCustomizeSheet::ShowCommands() {
  mCommands->clear();
  QListWidgetItem* category = mCategories->currentItem();
  if (!category) return;
  const QString name = category->text();
  if (name == kBuiltInMenus) {
    for (QMenu* menu : Menus(mBar)) mCommands->addItem(Plain(menu->title()));
  } else if (name == kNewMenu) {
    mCommands->addItem(kNewMenu);
  } else {
    for (QAction* action : CommandsOf(name)) mCommands->addItem(Plain(action->text()));
  }
}
