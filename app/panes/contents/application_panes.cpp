#include "app/panes/contents/application_panes.h"

#include "app/panes/camera/camera_pane.h"
#include "app/panes/engine/engine_pane_set.h"
#include "app/panes/engine/reconstruction_pane.h"
#include "app/panes/engine/rigid_body_pane.h"
#include "app/panes/engine/streaming_pane.h"
#include "app/panes/engine/telemetry_panes.h"
#include "app/panes/engine/timeline_pane.h"
#include "app/panes/engine/trackable_orientation_pane.h"
#include "app/panes/engine/trackables_pane.h"
#include "app/panes/tools/project_explorer.h"
#include "app/panes/tools/tool_pane_set.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_set.h"
#include "app/shell/shell_panes.h"
#include "app/views/cube_view.h"
#include "app/views/viewport_view.h"

#include <QtWidgets/QDockWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <functional>

namespace {

// A dock's content: one pane filling it, and the refreshes of the window's pane seam
// that concern it. The content is made for one engine core and is dropped with it.
class cPaneContent : public QWidget, public cShellPanes {
 public:
  explicit cPaneContent(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  void Hold(QWidget* pane) {
    if (pane) layout()->addWidget(pane);
  }
};

class cCameraPaneContent : public cPaneContent {
 public:
  cCameraPaneContent(cAppCore& core, QWidget* parent) : cPaneContent(parent), mPane(new CCameraPane(core, this)) {
    Hold(mPane);
  }
  void RefreshCameraList() override { mPane->RefreshCameraList(); }
  void RefreshCameraStates() override { mPane->Refresh(); }
  void SyncCameraSelection() override { mPane->SyncSelectionFromEngine(); }

 private:
  CCameraPane* mPane;
};

// One engine pane in its dock; the set skips the panes it did not make.
class cEnginePaneContent : public cPaneContent {
 public:
  cEnginePaneContent(cAppCore& core, QWidget* parent, const std::function<QWidget*(cEnginePaneSet&, QWidget*)>& make)
      : cPaneContent(parent), mSet(core) {
    Hold(make(mSet, this));
  }
  void UpdatePerTick() override { mSet.UpdatePerTick(); }
  void RefreshTimeline() override { mSet.RefreshTimeline(); }
  void RefreshReconstruction() override { mSet.RefreshReconstruction(); }
  void RefreshRigidBody() override { mSet.RefreshRigidBody(); }
  void RefreshTrackables() override { mSet.RefreshTrackables(); }
  void RefreshStreaming() override { mSet.RefreshStreaming(); }
  void RefreshSettingsGrids() override { mSet.RefreshAll(); }

 private:
  cEnginePaneSet mSet;
};

// One tool pane in its dock.
class cToolPaneContent : public cPaneContent {
 public:
  cToolPaneContent(cAppCore& core, QWidget* parent, const std::function<QWidget*(cToolPaneSet&, QWidget*)>& make)
      : cPaneContent(parent), mSet(core) {
    Hold(make(mSet, this));
  }
  void UpdatePerTick() override { mSet.UpdatePerTick(); }
  void RefreshTree() override { mSet.RefreshTree(); }
  void RefreshCameraList() override { mSet.RefreshCameraGroups(); }
  void RefreshCalibrationTabs() override { mSet.RefreshAll(); }

 private:
  cToolPaneSet mSet;
};

// A 3D viewport: the main view, or one of the viewport docks.
class cViewContent : public cPaneContent, public cViewportContent {
 public:
  cViewContent(cAppCore& core, QWidget* parent, bool captionBar)
      : cPaneContent(parent), mView(new CViewportView(core, this)) {
    Hold(mView);
    mView->SetCaptionBarShown(captionBar);
    mView->SetDockWidget(qobject_cast<QDockWidget*>(parent));
  }
  void SetViewMode(int mode) override { mView->SetViewMode(mode); }
  int ViewMode() const override { return mView->View()->ViewMode(); }
  void Redraw() override { mView->Redraw(); }
  void RefitPreviewZoom() override { mView->RefitPreviewZoom(); }

 private:
  CViewportView* mView;
};

void RegisterToolPane(int paneId, std::function<QWidget*(cToolPaneSet&, QWidget*)> make) {
  cPaneSet::RegisterContent(paneId, [make](cAppCore& core, QWidget* parent) -> QWidget* {
    return new cToolPaneContent(core, parent, make);
  });
}

void RegisterEnginePane(int paneId, std::function<QWidget*(cEnginePaneSet&, QWidget*)> make) {
  cPaneSet::RegisterContent(paneId, [make](cAppCore& core, QWidget* parent) -> QWidget* {
    return new cEnginePaneContent(core, parent, make);
  });
}

}  // namespace

void RegisterApplicationPanes() {
  CMainFrame::RegisterMainView([](cAppCore& core, QWidget* parent) -> QWidget* {
    return new cViewContent(core, parent, true);
  });
  for (const int viewport : {4014, 4015, 4016}) {
    cPaneSet::RegisterContent(viewport, [](cAppCore& core, QWidget* parent) -> QWidget* {
      return new cViewContent(core, parent, false);
    });
  }
  cPaneSet::RegisterContent(4010, [](cAppCore& core, QWidget* parent) -> QWidget* {
    return new cCameraPaneContent(core, parent);
  });
  RegisterToolPane(4006, [](cToolPaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateProjectExplorer(parent);
  });
  RegisterToolPane(4012, [](cToolPaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateCalibrationPane(parent, [] {
      if (CMainFrame* frame = CMainFrame::GetMainFrame()) frame->ShowPerspectiveInMainView();
    });
  });
  RegisterEnginePane(4007, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateTrackablesPane(parent);
  });
  RegisterEnginePane(4008, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    // The display rate is the window's drawing rate.
    return set.CreateFrameInfoPane(parent, [] {
      CMainFrame* frame = CMainFrame::GetMainFrame();
      return frame ? frame->DisplayRate() : 0.0;
    });
  });
  RegisterEnginePane(4009, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateStreamingPane(parent);
  });
  RegisterEnginePane(4013, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateReconstructionPane(parent);
  });
  RegisterEnginePane(4017, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateRecordAndPlaybackPane(parent);
  });
  RegisterEnginePane(4019, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateTrackablePropertiesPane(parent);
  });
}
