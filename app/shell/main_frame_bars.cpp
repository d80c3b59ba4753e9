// The main window's command bars besides the menus' contents: the Standard toolbar, the
// View menu's toolbar item, the status bar's lock-key indicators, the bars' state kept in
// the profile, and the check marks and visibility of single menu items and buttons.
#include "app/kit/command_bar_theme.h"
#include "app/shell/command_icons.h"
#include "app/shell/command_ids.h"
#include "app/shell/lock_keys.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_set.h"
#include "app/shell/profile.h"

#include <QtCore/QSettings>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

namespace {

using namespace ShellCommands;

// The Standard toolbar's buttons in order; 0 is a separator.
constexpr int kStandardButtons[] = {
    kNew,          kOpen,         kSaveProject, 0,
    kSettings,     kClearTimeline, kDeleteBefore, kDeleteAfter, 0,
    kShowAllPanes, kHideAllPanes, 0,
    kProjectExplorer, kCameras, kCameraCalibration, kReconstructionProperties, kRecordingPlayback,
    kTrackableProperties, kFrameInformation, kStreamingPane, kPerspectiveView, kCameraPreview, kViewPortPane, 0,
    kDefaultLayout, kCalibrationLayout, kCameraLayout, kTrackingLayout, 0,
    kAskQuestion,  kTutorials,    kFeedback,    kCatalog,     kForums, 0,
    kTopicIndex,   kNews,         kCheckUpdates, kShowQuickStart, kAbout,
};

// The View menu's pane commands and the Layout menu's layouts.
constexpr int kPaneCommands[] = {kProjectExplorer,   kCameras,          kCameraCalibration, kReconstructionProperties,
                                 kRecordingPlayback, kTrackableProperties, kFrameInformation, kStreamingPane,
                                 kPerspectiveView,   kCameraPreview,    kViewPortPane};
constexpr int kLayoutCommands[] = {kDefaultLayout, kCalibrationLayout, kCameraLayout, kTrackingLayout};

struct Indicator {
  int id;
  const char* text;
};
constexpr Indicator kIndicators[] = {{59137, "CAP"}, {59138, "NUM"}, {59139, "SCRL"}};

// Where the toolbar may be docked, as the profile stores it (Qt::ToolBarArea).
bool ValidArea(int area) {
  return area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea || area == Qt::TopToolBarArea ||
         area == Qt::BottomToolBarArea;
}

// The first item with `id` in `menu` and the popups it holds, in menu order.
QAction* FindIn(const QMenu* menu, int id) {
  for (QAction* action : menu->actions()) {
    if (action->menu()) {
      if (QAction* found = FindIn(action->menu(), id)) return found;
    } else if (!action->isSeparator() && action->data().toInt() == id) {
      return action;
    }
  }
  return nullptr;
}

QAction* FindInMenuBar(const QMenuBar* bar, int id) {
  for (QAction* top : bar->actions())
    if (top->menu())
      if (QAction* found = FindIn(top->menu(), id)) return found;
  return nullptr;
}

QString PlainText(QString text) {
  text = text.section('\t', 0, 0);
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace("\x01", "&");
  return text;
}

}  // namespace

void CMainFrame::CreateCommandBars() {
  auto profile = ShellProfile();
  profile->beginGroup("CommandBars");
  const int storedArea = profile->value("Standard/Area", static_cast<int>(Qt::TopToolBarArea)).toInt();
  const bool storedVisible = profile->value("Standard/Visible", 1).toInt() != 0;
  profile->endGroup();

  mStandard = new CRZToolbar(this);
  mStandard->setObjectName("Standard");
  mStandard->setWindowTitle("Standard");
  mStandard->setIconSize(QSize(CommandIcons::kWidth, CommandIcons::kHeight));
  addToolBar(ValidArea(storedArea) ? static_cast<Qt::ToolBarArea>(storedArea) : Qt::TopToolBarArea, mStandard);
  for (int id : kStandardButtons) {
    if (id == 0) {
      mStandard->addSeparator();
      continue;
    }
    QAction* item = FindInMenuBar(menuBar(), id);
    if (!item) continue;
    QAction* button = mStandard->addAction(CommandIcons::ForCommand(id), PlainText(item->text()));
    button->setData(id);
    button->setEnabled(item->isEnabled());
    // A button runs its menu item's command, and is available when the item is.
    connect(item, &QAction::changed, button, [button, item] { button->setEnabled(item->isEnabled()); });
    connect(button, &QAction::triggered, item, [item] { item->trigger(); });
  }
  if (!storedVisible) mStandard->hide();

  if (QAction* toolbarItem = FindInMenuBar(menuBar(), kToolbar)) {
    toolbarItem->setCheckable(true);
    toolbarItem->setChecked(storedVisible);
    connect(toolbarItem, &QAction::triggered, mStandard, &QWidget::setVisible);
    connect(mStandard, &QToolBar::visibilityChanged, toolbarItem, &QAction::setChecked);
  }

  // The lock keys, right of the six panes of the status bar.
  for (const Indicator& indicator : kIndicators) {
    auto* label = new QLabel(statusBar());
    label->setObjectName(QString("Indicator%1").arg(indicator.id));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(indicator.text) + 12);
    statusBar()->addPermanentWidget(label);
    mIndicators[indicator.id] = label;
  }
  UpdateIndicators();

  // The View and Layout menus tick what is open as they open.
  for (QAction* top : menuBar()->actions()) {
    QMenu* menu = top->menu();
    if (menu && (FindIn(menu, kShowAllPanes) || FindIn(menu, kDefaultLayout)))
      connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdatePaneMenuChecks);
  }
}

void CMainFrame::SaveCommandBars() {
  if (!mStandard) return;
  auto profile = ShellProfile();
  profile->beginGroup("CommandBars");
  profile->setValue("Standard/Visible", mStandard->isHidden() ? 0 : 1);
  profile->setValue("Standard/Area", static_cast<int>(toolBarArea(mStandard)));
  profile->endGroup();
}

void CMainFrame::UpdateIndicators() {
  const LockKeys::State keys = LockKeys::Read();
  const bool on[] = {keys.caps, keys.num, keys.scroll};
  for (size_t i = 0; i < std::size(kIndicators); ++i) {
    QLabel* label = mIndicators[kIndicators[i].id];
    const QString text = on[i] ? kIndicators[i].text : "";
    if (label->text() != text) label->setText(text);
  }
}

void CMainFrame::UpdatePaneMenuChecks() {
  if (!mPaneSet) return;
  for (int id : kPaneCommands) {
    const int pane = mPaneSet->PaneOfCommand(id);
    SetMenuCheck(id, pane >= 0 && mPaneSet->IsOpen(pane));
  }
  for (int id : kLayoutCommands) SetMenuCheck(id, mPaneSet->CurrentLayout() == id);
}

void CMainFrame::SetMenuCheck(int id, bool checked) {
  if (QAction* item = FindInMenuBar(menuBar(), id)) {
    item->setCheckable(true);
    item->setChecked(checked);
  }
}

void CMainFrame::SetMenuItemVisible(int id, bool visible) {
  if (QAction* item = FindInMenuBar(menuBar(), id)) item->setVisible(visible);
}

void CMainFrame::SetToolbarItemVisible(int id, bool visible) {
  if (!mStandard) return;
  for (QAction* button : mStandard->actions()) {
    if (!button->isSeparator() && button->data().toInt() == id) {
      button->setVisible(visible);
      return;
    }
  }
}
