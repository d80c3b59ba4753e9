#pragma once

#include "app/kit/docking_host_dialog.h"
#include "core/modules/application_module.h"

#include <QtCore/QPointer>

class QWinWidget;
class cModuleTimelineTools;
class cQTTimelineToolsGui;

// The Timeline module's pane window: a docking host that holds the Qt timeline panel in
// a QWinWidget filling it. Its initialisation makes the process's QApplication when
// none exists yet (one flag for every Qt host of the program), then the host widget and
// the panel. User-interface thread only.
class cTimelineToolsDialog : public CDockingHostDialog {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 460;

  explicit cTimelineToolsDialog(QWidget* parent = nullptr);

  // Builds the host widget and the panel; once.
  bool OnInitDialog();
  bool Initialised() const { return mWinWidget != nullptr; }

  cModuleTimelineTools* Module() const { return mModule; }
  void SetModule(cModuleTimelineTools* module) { mModule = module; }
  QWinWidget* WinWidget() const { return mWinWidget; }
  cQTTimelineToolsGui* Panel() const { return mPanel; }

  // Made once per process; true when this call made it.
  static bool EnsureQtApplication();

 protected:
  void resizeEvent(QResizeEvent* event) override;   // the host widget fills the pane

 private:
  cModuleTimelineTools* mModule = nullptr;
  QWinWidget* mWinWidget = nullptr;
  cQTTimelineToolsGui* mPanel = nullptr;
};

// The "Timeline" application module (ID 14): a docked pane with the timeline panel, whose
// height limits follow the panel's graph area (90 pixels collapsed). The frame step and
// the tick keep the panel on the engine's position; a changed take is re-read. The
// module owns its pane window, made by the first CreatePane; until then its hooks do
// nothing and the pane reports the collapsed height limits.
class cModuleTimelineTools : public cApplicationModule {
 public:
  static constexpr int kModuleID = 14;

  cModuleTimelineTools();
  ~cModuleTimelineTools() override;

  const char* ModuleName() override { return "Timeline"; }
  int ModuleID() override { return kModuleID; }
  void FrameUpdate(double frameTime, int markerCount, Marker* markers) override;
  double ProcessingTime() override { return 0.0; }
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return false; }
  // parent is the QWidget* that hosts the pane; the same window is returned every time.
  void* CreatePane(void* parent) override;
  int PaneWidth() override { return 460; }
  int PaneHeight() override;
  int MaxPaneWidth() override { return 10000; }
  int MaxPaneHeight() override;
  void UpdatePane() override;
  void TakeChanged() override;

  cTimelineToolsDialog* Dialog() const { return mDialog; }

 private:
  bool Expanded() const;
  cQTTimelineToolsGui* Panel() const;

  QPointer<cTimelineToolsDialog> mDialog;
};

// Referenced by a program so that the module's registration is linked in.
void LinkTimelineToolsModule();
