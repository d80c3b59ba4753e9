/*
 * Supplies the main window's centre and docks with their panes by registering factories that build
 * a content widget on request, most of them for the engine core they are handed. A content wraps
 * one pane and forwards the window's refresh calls to it or to the pane set that made it. View
 * records of a project pass between the file commands and the 3D views, and wait in a static store
 * while their view does not exist. Right-click menus from the explorer and the views are rebuilt
 * as window menus, and the chosen command goes to the window, its file commands or the owning
 * view.
 */
#include "app/panes/contents/application_panes.h"

#include "app/panes/camera/camera_pane.h"
#include "app/panes/engine/engine_pane_set.h"
#include "app/panes/engine/reconstruction_pane.h"
#include "app/panes/engine/rigid_body_pane.h"
#include "app/panes/engine/streaming_pane.h"
#include "app/panes/engine/telemetry_panes.h"
#include "app/panes/engine/timeline_pane.h"
#include "app/panes/engine/timeline_tools_dialog.h"
#include "app/panes/engine/trackable_orientation_pane.h"
#include "app/panes/engine/trackables_pane.h"
#include "app/panes/tools/accuracy_pane.h"
#include "app/panes/tools/project_explorer.h"
#include "app/panes/tools/tool_pane_set.h"
#include "app/shell/main_frame.h"
#include "app/shell/file_commands.h"
#include "app/shell/pane_set.h"
#include "app/shell/popup_command_ids.h"
#include "app/shell/popup_menu_context.h"
#include "app/shell/popup_menus.h"
#include "app/shell/shell_panes.h"
#include "app/views/cube_view.h"
#include "app/views/stage/dx_engine.h"
#include "app/views/stage/dx_viewport.h"
#include "app/views/stage/sets/render_sets.h"
#include "app/views/view_host.h"
#include "app/views/viewport_view.h"
#include "core/app_core.h"
#include "camera/core/camera.h"
#include "core/devices/device_entry.h"
#include "core/groups/tracker_camera.h"

#include <QtGui/QCursor>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
    // A null pane is accepted and leaves the content empty, so a factory whose pane could not be
    // made still yields a valid widget for the dock.
    if (pane) layout()->addWidget(pane);
  }
};

// Holds the pane directly, without a pane set between. The pane is a Qt child of this content and
// is deleted with it, so the raw pointer stays valid for every refresh call.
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
    // The set has to exist before make runs, which the initializer list ensures. The pane made
    // here becomes a child of this content, so it stays alive until the QWidget base is destroyed,
    // which happens after mSet is gone.
    Hold(make(mSet, this));
  }
  void UpdatePerTick() override { mSet.UpdatePerTick(); }
  void RefreshTimeline() override { mSet.RefreshTimeline(); }
  void RefreshReconstruction() override { mSet.RefreshReconstruction(); }
  void RefreshRigidBody() override { mSet.RefreshRigidBody(); }
  void RefreshTrackables() override { mSet.RefreshTrackables(); }
  void RefreshStreaming() override { mSet.RefreshStreaming(); }
  // The settings grids have no refresh of their own in the set, so this request refreshes
  // everything the set made.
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
  // The camera list itself belongs to the camera pane; the tool panes answer the same request by
  // refreshing their camera groups.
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
    // The view is told its dock only if the parent is one. For any other parent the cast gives
    // null and the view has no dock to work with.
    mView->SetDockWidget(qobject_cast<QDockWidget*>(parent));
  }
  void SetViewMode(int mode) override { mView->SetViewMode(mode); }
  int ViewMode() const override { return mView->View()->ViewMode(); }
  void Redraw() override { mView->Redraw(); }
  void RefitPreviewZoom() override { mView->RefitPreviewZoom(); }
  CViewportView* View() const { return mView; }

 private:
  CViewportView* mView;
};

// The views' records of a project (view 0 the main view, 1 and 2 the viewports of panes
// 4014 and 4015, 3 the stage view's pane, which keeps none). A record for a view whose
// pane has not been shown yet waits until its view is made.
std::array<std::vector<uint8_t>, cFileCommands::kViewCount>& PendingViewRecords() {
  static std::array<std::vector<uint8_t>, cFileCommands::kViewCount> pending;
  return pending;
}

// Finds the live 3D view for a record number, or null if the number is out of range, the window or
// its pane is absent, or the pane holds something else. View 3 ends in null even when its dock is
// open, because a cStageContent is not a cViewContent and the dynamic_cast fails.
CViewportView* ViewOf(int view) {
  CMainFrame* frame = CMainFrame::GetMainFrame();
  if (!frame || view < 0 || view >= cFileCommands::kViewCount) return nullptr;
  QWidget* holder = nullptr;
  if (view == cPaneSet::kMainView) {
    holder = frame->MainViewWidget();
  } else if (cPaneSet* panes = frame->PaneSet()) {
    // Maps record numbers to pane ids: view 2, for instance, reads index[2], which is kViewport2.
    // Entry 0 only fills the place of the main view, which the branch above has handled.
    const int index[] = {0, cPaneSet::kViewport1, cPaneSet::kViewport2, cPaneSet::kViewport3};
    holder = panes->Content(index[view]);
  }
  auto* content = dynamic_cast<cViewContent*>(holder);
  return content ? content->View() : nullptr;
}

// Gives the record to save for a view, from the best source there is: the live view's state, else
// a restored record still waiting for its view, else a block of zeros of the standard size. The
// second source keeps a project's settings when it is saved again before the pane was ever shown.
std::vector<uint8_t> ViewRecord(int view) {
  if (CViewportView* viewport = ViewOf(view)) return viewport->SaveViewState();
  if (view >= 0 && view < cFileCommands::kViewCount && !PendingViewRecords()[view].empty())
    return PendingViewRecords()[view];
  // Also the answer for the stage view, which never has a waiting record, and for a number out of
  // range, so the caller gets a non-empty block in these cases too.
  return std::vector<uint8_t>(cFileCommands::kViewportSettingsSize, 0);
}

void RestoreViewRecord(int view, const std::vector<uint8_t>& record) {
  if (view < 0 || view >= cFileCommands::kViewCount) return;
  CViewportView* viewport = ViewOf(view);
  if (!viewport) {
    // The stage view takes none; a viewport not made yet takes it when it is.
    if (view != cPaneSet::kView3) PendingViewRecords()[view] = record;
    return;
  }
  // A live view takes the record at once, so an older waiting one is dropped; otherwise a view
  // made later would load the outdated state.
  PendingViewRecords()[view].clear();
  viewport->LoadViewState(record.data(), record.size());
}

// Makes the content of a 3D view and hands it the record that waited for it. The view number
// indexes the store unchecked, so it must be from 0 to kViewCount - 1. Only the main view gets a
// caption bar.
cViewContent* MakeViewContent(cAppCore& core, QWidget* parent, int view) {
  auto* content = new cViewContent(core, parent, view == cPaneSet::kMainView);
  std::vector<uint8_t>& pending = PendingViewRecords()[view];
  if (!pending.empty()) {
    content->View()->LoadViewState(pending.data(), pending.size());
    // A record is used once. Left in place, it would be loaded again into the next view made under
    // this number, for example after a new project replaces the core.
    pending.clear();
  }
  return content;
}

// The stage view: its engine lives as long as the dock's content, and goes after its view.
class cStageContent : public cPaneContent, public cViewportContent {
 public:
  explicit cStageContent(QWidget* parent) : cPaneContent(parent), mEngine(std::make_unique<CDXEngine>()) {
    // The render sets go into the engine before the viewport is built on it.
    StageSets::InstallStageRenderSets(*mEngine);
    mViewport = new CDXViewPort(*mEngine, this);
    Hold(mViewport);
    mViewport->SetDockWidget(qobject_cast<QDockWidget*>(parent));
  }
  // The viewport refers to the engine, and members are destroyed before the QWidget base deletes
  // its children. Without this delete the engine would go first. Deleting the viewport here also
  // takes it out of the child list, so the base does not delete it again.
  ~cStageContent() override { delete mViewport; }
  void SetViewMode(int mode) override { mViewport->SetViewMode(mode); }
  int ViewMode() const override { return mViewport->ViewMode(); }
  void Redraw() override {
    mEngine->Update(0.0);
    mEngine->Render();
  }

 private:
  std::unique_ptr<CDXEngine> mEngine;
  CDXViewPort* mViewport;
};

// Registers a factory for a pane that a cToolPaneSet makes. The lambda keeps its own copy of make,
// so it can be called again after this function returns, and each call builds a content with a set
// of its own.
void RegisterToolPane(int paneId, std::function<QWidget*(cToolPaneSet&, QWidget*)> make) {
  cPaneSet::RegisterContent(paneId, [make](cAppCore& core, QWidget* parent) -> QWidget* {
    return new cToolPaneContent(core, parent, make);
  });
}

// The explorer's right-click menus are the main window's own menus for the object, shown
// by the window; its own commands go to the window's file or object commands.
void ConnectExplorer(CResourcesPane* explorer) {
  if (!explorer) return;
  using Fill = std::function<void(CMainFrame&, PopupMenuContext&)>;
  // Builds a window menu at the cursor and lets fill add the object's items. The ids are set on
  // the context before fill runs, and fill finishes before this returns, which is why the callers
  // below may capture chosen by reference.
  const auto show = [](const cExplorerContext& chosen, const Fill& fill) {
    CMainFrame* frame = CMainFrame::GetMainFrame();
    if (!frame) return;
    const QPoint at = QCursor::pos();
    auto context = std::make_unique<PopupMenuContext>(frame, at.x(), at.y());
    context->cameraId = chosen.cameraId;
    context->groupIndex = chosen.groupIndex;
    context->itemIndex = chosen.index;
    fill(*frame, *context);
    frame->ShowPopupMenu(std::move(context));
  };
  // The QMenu passed in is ignored here and in the other hooks, so it stays empty, and the
  // showMenu hook below then skips it. The camera is looked up by id at click time; if it is gone,
  // no camera items are added.
  explorer->fillCameraPopup = [show](QMenu&, const cExplorerContext& chosen) {
    show(chosen, [&chosen](CMainFrame& frame, PopupMenuContext& context) {
      cAppCore* core = cAppCore::Existing();
      if (TrackerCamera* camera = core ? core->CameraByID(chosen.cameraId) : nullptr) frame.FillCameraPopup(context, *camera);
    });
  };
  explorer->fillCameraGroupPopup = [show](QMenu&, const cExplorerContext& chosen) {
    show(chosen, [](CMainFrame& frame, PopupMenuContext& context) {
      frame.FillCameraGroupPopup(context);
      // AddItems takes a root whose children are the entries, so the single command is wrapped in
      // one. It is added after the window's items and therefore comes last in the menu.
      PopupMenus::MenuItem root, remove;
      remove.id = CResourcesPane::kRemoveCameraGroup;
      remove.text = "Remove Camera Group";
      root.items.push_back(remove);
      context.AddItems(root);
    });
  };
  explorer->fillRigidBodyPopup = [show](QMenu&, const cExplorerContext& chosen) {
    show(chosen, [&chosen](CMainFrame& frame, PopupMenuContext& context) { frame.FillRigidBodyPopup(context, chosen.index); });
  };
  explorer->fillTrackablePopup = [show](QMenu&, const cExplorerContext& chosen) {
    show(chosen, [&chosen](CMainFrame& frame, PopupMenuContext& context) { frame.FillTrackablePopup(context, chosen.index); });
  };
  explorer->fillDevicePopup = [show](QMenu&, const cExplorerContext& chosen) {
    show(chosen, [&chosen](CMainFrame& frame, PopupMenuContext& context) {
      cAppCore* core = cAppCore::Existing();
      // For a device the explorer's cameraId field carries the device's id, so it is looked up
      // among the device entries and not among the cameras.
      if (DeviceEntry* entry = core ? core->DeviceEntryByID(chosen.cameraId) : nullptr) {
        frame.FillDevicePopup(context, *entry);
      }
    });
  };
  // The window shows the object menus; the explorer shows only its own, non-empty ones.
  const auto ownShow = explorer->showMenu;
  // The earlier hook was copied before this assignment; reading explorer->showMenu inside the
  // lambda instead would make it call itself without end. With no earlier hook the menu is run
  // directly.
  explorer->showMenu = [ownShow](QMenu& menu, const QPoint& at) {
    if (menu.isEmpty()) return;
    if (ownShow) ownShow(menu, at);
    else menu.exec(at);
  };
  // The explorer is also the connection's context object, so the connection ends with it. File
  // commands get the first chance, and any command they do not handle goes to the window together
  // with the ids of the chosen item.
  QObject::connect(explorer, &CResourcesPane::CommandRequested, explorer, [](int command, cExplorerContext chosen) {
    CMainFrame* frame = CMainFrame::GetMainFrame();
    if (!frame) return;
    if (frame->FileCommands().Handles(command)) {
      frame->FileCommands().Run(command);
      return;
    }
    frame->RunPopupCommand(command, chosen.cameraId, chosen.groupIndex, chosen.index);
  });
}

// The 3D views' right-click menus: a camera's or a trackable's section is the window's own
// menu for it, as the explorer shows it (sliders and every item), with the view's items
// around it; the window shows the menu, the view's own items go back to the view and the
// selection's trackable items to the window. Menus without such a section (the toolbar's
// choosers and directions) stay the views' own.
class cApplicationViewHost : public cViewHost {
 public:
  // Marker ids for placeholder entries in a view's menu. ShowPopupMenu compares item ids with
  // them, so no real command may use these two values.
  static constexpr int kCameraSection = -1001;
  static constexpr int kTrackableSection = -1002;

  bool IsClosing() const override {
    const CMainFrame* frame = CMainFrame::GetMainFrame();
    return frame && frame->IsClosing();
  }
  void MarkCameraSelectionChanged() override {
    if (CMainFrame* frame = CMainFrame::GetMainFrame()) frame->MarkCameraSelectionChanged();
  }
  // Places held for the window's menus; the view sets the camera id or trackable index.
  void FillCameraPopup(cViewPopupMenu& menu, TrackerCamera&) override { AddSection(menu, kCameraSection); }
  void FillTrackablePopup(cViewPopupMenu& menu, int) override { AddSection(menu, kTrackableSection); }

  // Shows a view's menu, replacing each placeholder with the window's own items in the same
  // position. A null menu, a menu without placeholder or a missing window goes to ShowOwn; with
  // null that just closes the menu now shown.
  void ShowPopupMenu(std::unique_ptr<cViewPopupMenu> menu) override {
    CMainFrame* frame = CMainFrame::GetMainFrame();
    if (!menu || !frame || !HasSection(*menu)) {
      ShowOwn(std::move(menu));
      return;
    }
    // The Qt menu is dropped before the menu description it was made from is replaced.
    mShown.reset();
    mMenu = std::move(menu);
    auto context = std::make_unique<PopupMenuContext>(frame, mMenu->screenX, mMenu->screenY);
    context->cameraId = mMenu->cameraId;
    context->itemIndex = mMenu->trackableIndex;
    PopupMenus::MenuItem pending;
    // Adds the view items gathered so far and starts a new batch. Flushing before each section
    // keeps the order: for items A, camera section, B, the context receives A, then the window's
    // camera items, then B.
    const auto flush = [&] {
      context->AddItems(pending);
      pending.items.clear();
    };
    cAppCore* core = cAppCore::Existing();
    for (const cViewMenuItem& item : mMenu->items) {
      if (item.id == kCameraSection) {
        flush();
        if (TrackerCamera* camera = core ? core->CameraByID(mMenu->cameraId) : nullptr) frame->FillCameraPopup(*context, *camera);
      } else if (item.id == kTrackableSection) {
        flush();
        frame->FillTrackablePopup(*context, mMenu->trackableIndex);
      } else {
        pending.items.push_back(Converted(item));
      }
    }
    flush();
    // The view's own items, by id: the window's handlers take the rest.
    std::map<int, cViewMenuItem> own;
    CollectOwn(mMenu->items, own);
    // The menu stays open after this function returns, and its view may be destroyed meanwhile.
    // QPointer becomes null in that case, and the handler holds copies of the items and the camera
    // id instead of reading mMenu.
    QPointer<QWidget> owner(mMenu->owner);
    const int cameraId = mMenu->cameraId;
    frame->ShowPopupMenu(std::move(context), [owner, own = std::move(own), cameraId](int id) {
      const auto found = own.find(id);
      // False tells the window that the id is not one of the view's items.
      if (found == own.end()) return false;
      RunOnOwner(owner, found->second, cameraId);
      return true;
    });
  }

 private:
  // The selection's trackable commands are the window's, wherever they appear.
  static bool WindowCommand(int id) {
    return id == ViewCommands::kSetPivot || id == ViewCommands::kCreateTrackable ||
           id == ViewCommands::kCreateFlexLink || id == ViewCommands::kCreateClubTrackable;
  }
  static void AddSection(cViewPopupMenu& menu, int section) {
    cViewPopupMenu::AddLabel(menu.items, std::string());
    // Relies on AddLabel appending its entry at the end of the list, so that back() is the label
    // just added.
    menu.items.back().id = section;
  }
  // Looks at the top level only, which is enough because AddSection never puts a placeholder into
  // a submenu.
  static bool HasSection(const cViewPopupMenu& menu) {
    for (const cViewMenuItem& item : menu.items)
      if (item.id == kCameraSection || item.id == kTrackableSection) return true;
    return false;
  }
  // Gathers the buttons the view runs itself, submenus included, leaving out the commands that
  // belong to the window. If an id occurs twice, emplace keeps the first item.
  static void CollectOwn(const std::vector<cViewMenuItem>& items, std::map<int, cViewMenuItem>& own) {
    for (const cViewMenuItem& item : items) {
      if (item.kind == cViewMenuItem::kButton && !WindowCommand(item.id)) own.emplace(item.id, item);
      CollectOwn(item.children, own);
    }
  }
  static PopupMenus::MenuItem Converted(const cViewMenuItem& item) {
    PopupMenus::MenuItem out;
    out.id = item.id;
    out.text = item.text;
    out.enabled = item.enabled;
    // The view's items record only whether they are checked, so an unchecked item becomes a plain
    // entry without a tick place, and a checked one is both tickable and ticked.
    out.tickable = item.checked;
    out.ticked = item.checked;
    switch (item.kind) {
      case cViewMenuItem::kLabel: out.kind = PopupMenus::ItemKind::kLabel; break;
      case cViewMenuItem::kSeparator: out.kind = PopupMenus::ItemKind::kSeparator; break;
      case cViewMenuItem::kButton: out.kind = PopupMenus::ItemKind::kButton; break;
      case cViewMenuItem::kPopup:
        out.kind = PopupMenus::ItemKind::kSubMenu;
        // Submenus are converted recursively, to whatever depth the view nested them.
        for (const cViewMenuItem& child : item.children) out.items.push_back(Converted(child));
        break;
    }
    return out;
  }
  // The views' own menu, its trackable commands run by the window.
  void ShowOwn(std::unique_ptr<cViewPopupMenu> menu) {
    mShown.reset();
    mMenu = std::move(menu);
    if (!mMenu) return;
    QPointer<QWidget> owner(mMenu->owner);
    const int cameraId = mMenu->cameraId;
    const int trackable = mMenu->trackableIndex;
    mShown = MakeQtMenu(*mMenu, [owner, cameraId, trackable](const cViewMenuItem& item) {
      CMainFrame* frame = CMainFrame::GetMainFrame();
      // An item with a chooserKind of 0 or more goes back to the view even if its id equals a
      // window command. The -1 passed below stands in the group argument, as a view's menu has no
      // camera group.
      if (frame && WindowCommand(item.id) && item.chooserKind < 0) {
        frame->RunPopupCommand(item.id, cameraId, -1, trackable);
      } else {
        RunOnOwner(owner, item, cameraId);
      }
    });
    // popup returns at once, so the Qt menu and its description are kept in members until the next
    // menu replaces them.
    mShown->popup(QPoint(mMenu->screenX, mMenu->screenY));
  }
};

// The counterpart of RegisterToolPane for panes made by a cEnginePaneSet; here too each call of
// the factory creates a separate set.
void RegisterEnginePane(int paneId, std::function<QWidget*(cEnginePaneSet&, QWidget*)> make) {
  cPaneSet::RegisterContent(paneId, [make](cAppCore& core, QWidget* parent) -> QWidget* {
    return new cEnginePaneContent(core, parent, make);
  });
}

}  // namespace

void RegisterApplicationPanes() {
  // Static because SetViewHost receives only its address and the views use it long after this
  // function returns.
  static cApplicationViewHost viewHost;
  SetViewHost(&viewHost);
  CMainFrame::RegisterTrackingDialogs([](int command, int cameraId) {
    cAppCore* core = cAppCore::Existing();
    if (!core) return;
    // The dialogs need no dock, so a temporary set on the current core is made for the one call.
    // Without a core nothing is opened, and a command other than the three below does nothing.
    cToolPaneSet dialogs(*core);
    if (command == PopupCommands::kLinearTracking) dialogs.RunLinearWandDialog(cameraId);
    if (command == PopupCommands::kVectorTracking) dialogs.RunVectorDialog(cameraId);
    if (command == PopupCommands::kProjectionTracking) dialogs.RunProjectionDialog(cameraId);
  });
  CMainFrame::RegisterMainView([](cAppCore& core, QWidget* parent) -> QWidget* {
    return MakeViewContent(core, parent, cPaneSet::kMainView);
  });
  cPaneSet::RegisterContent(4014, [](cAppCore& core, QWidget* parent) -> QWidget* {
    return MakeViewContent(core, parent, cPaneSet::kView1);
  });
  cPaneSet::RegisterContent(4015, [](cAppCore& core, QWidget* parent) -> QWidget* {
    return MakeViewContent(core, parent, cPaneSet::kView2);
  });
  // The pair is given in the order save, then restore.
  cFileCommands::RegisterViewSettingsAccess({ViewRecord, RestoreViewRecord});
  // The stage view is built without the core handed to the factory, since it draws from an engine
  // of its own.
  cPaneSet::RegisterContent(4016, [](cAppCore&, QWidget* parent) -> QWidget* { return new cStageContent(parent); });
  cPaneSet::RegisterContent(4010, [](cAppCore& core, QWidget* parent) -> QWidget* {
    return new cCameraPaneContent(core, parent);
  });
  RegisterToolPane(4006, [](cToolPaneSet& set, QWidget* parent) -> QWidget* {
    CResourcesPane* explorer = set.CreateProjectExplorer(parent);
    ConnectExplorer(explorer);
    return explorer;
  });
  RegisterToolPane(4012, [](cToolPaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateCalibrationPane(parent, [] {
      // The window is looked up when the callback runs, not when the pane is made, so nothing
      // happens if it no longer exists.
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
  RegisterEnginePane(4022, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateTimelineToolsPane(parent);
  });
  RegisterToolPane(4018, [](cToolPaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateLinearCalibrationPane(parent);
  });
  RegisterEnginePane(4019, [](cEnginePaneSet& set, QWidget* parent) -> QWidget* {
    return set.CreateTrackablePropertiesPane(parent);
  });
}
