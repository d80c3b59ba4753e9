/*
 * Puts the timeline panel into a docked pane and passes the engine's calls on to it. The first
 * CreatePane builds the dialog, whose OnInitDialog nests the panel in a native host widget. From
 * then on frame and pane updates both end in the panel's SyncWithEngine, and a changed take in its
 * ReadTake.
 */
#include "modules/timeline/ui/timeline_module.h"

#include "app/images/tool_images.h"
#include "app/shell/qt_host.h"
#include "core/modules/module_factory.h"
#include "modules/timeline/ui/timeline_panel.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

namespace {

cModuleSource<cModuleTimelineTools> sTimelineToolsSource;

bool gQtApplicationMade = false;

}  // namespace

// Empty because the reference alone makes the linker keep this object file, and
// sTimelineToolsSource with it, when it sits in a static library.
void LinkTimelineToolsModule() {}

cTimelineToolsDialog::cTimelineToolsDialog(QWidget* parent) : CDockingHostDialog(parent) {}

bool cTimelineToolsDialog::EnsureQtApplication() {
  if (gQtApplicationMade || QCoreApplication::instance()) return false;
  // Lives for the whole process, as the toolkit needs.
  static int argc = 0;
  new QApplication(argc, nullptr);
  gQtApplicationMade = true;
  return true;
}

bool cTimelineToolsDialog::OnInitDialog() {
  // The host widget doubles as the built flag, so a repeated call keeps the existing panel.
  if (mWinWidget) return true;
  EnsureQtApplication();
  ToolImages::Register();
  setWindowTitle(kWindowText);
  mWinWidget = new QWinWidget(this);
  mWinWidget->setMinimumWidth(kMinimumWidth);
  auto* layout = new QHBoxLayout(mWinWidget);
  layout->setContentsMargins(0, 0, 0, 0);
  mPanel = new cQTTimelineToolsGui();
  layout->addWidget(mPanel);
  mWinWidget->move(0, 0);
  mWinWidget->resize(size());
  mWinWidget->show();
  return true;
}

void cTimelineToolsDialog::resizeEvent(QResizeEvent* event) {
  CDockingHostDialog::resizeEvent(event);
  // A resize can arrive before OnInitDialog has made the host widget.
  if (mWinWidget) mWinWidget->setGeometry(0, 0, width(), height());
}

cModuleTimelineTools::cModuleTimelineTools() = default;

// The QPointer reads null once a parent widget has destroyed the dialog, so the delete cannot free
// it twice.
cModuleTimelineTools::~cModuleTimelineTools() {
  // The pane may outlive the engine's modules in a closing window: it goes with us.
  delete mDialog.data();
}

void* cModuleTimelineTools::CreatePane(void* parent) {
  // The window is made on the first request: the module itself is built with the engine
  // core, which may come before any toolkit exists.
  if (!mDialog) {
    // Must come before the constructor below: Qt aborts when a QWidget is made without a
    // QApplication, so the same call in OnInitDialog would be too late here.
    cTimelineToolsDialog::EnsureQtApplication();
    mDialog = new cTimelineToolsDialog(static_cast<QWidget*>(parent));
    mDialog->SetModule(this);
    mDialog->OnInitDialog();
  }
  return mDialog.data();
}

cQTTimelineToolsGui* cModuleTimelineTools::Panel() const { return mDialog ? mDialog->Panel() : nullptr; }

bool cModuleTimelineTools::Expanded() const {
  cQTTimelineToolsGui* panel = Panel();
  return panel && panel->Form().showGraphButton->isChecked();
}

// Collapsed, this and MaxPaneHeight both give 90, which fixes the height; expanded, the pane may
// range from 160 to 10000.
int cModuleTimelineTools::PaneHeight() { return Expanded() ? 160 : cQTTimelineToolsGui::kCollapsedHeight; }

int cModuleTimelineTools::MaxPaneHeight() { return Expanded() ? 10000 : cQTTimelineToolsGui::kCollapsedHeight; }

void cModuleTimelineTools::FrameUpdate(double, int, Marker*) {
  if (cQTTimelineToolsGui* panel = Panel()) panel->SyncWithEngine();
}

void cModuleTimelineTools::UpdatePane() {
  if (cQTTimelineToolsGui* panel = Panel()) panel->SyncWithEngine();
}

void cModuleTimelineTools::TakeChanged() {
  if (cQTTimelineToolsGui* panel = Panel()) panel->ReadTake();
}
