#pragma once

#include "app/views/view_menu.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class CCubeView;
class CRZToolbar;
class QAction;
class QDockWidget;
class TrackerCamera;
class cAppCore;
class cTrackable;

// The viewports' toolbar, which the stage view has too: its buttons in order, each running
// onCommand with its id, the four tool buttons checkable; the actions by id into actions.
CRZToolbar* CreateViewportToolBar(QWidget* parent, std::map<int, QAction*>& actions,
                                  const std::function<void(int)>& onCommand);

// A viewport: the dark toolbar across the top and one 3D view (CCubeView) filling the
// rest. It forwards the view commands of its toolbar and of the main window to the view,
// keeps the caption (the docking pane's title and the window text) in step with the view
// mode, offers the camera and trackable choosers and switches the 2D tools of the
// multi-camera view. The document's view also paints a caption bar of its own above the
// toolbar. The main window calls Redraw on every tick. User-interface thread only.
class CViewportView : public QWidget, public cViewMenuOwner {
  Q_OBJECT
 public:
  static constexpr int kCaptionBarHeight = 28;

  explicit CViewportView(cAppCore& core, QWidget* parent = nullptr);
  ~CViewportView() override;

  // The first viewport created while none is registered: the document's view.
  static CViewportView* DocumentView();

  CCubeView* View() const { return mView; }
  CRZToolbar* ToolBar() const { return mToolBar; }
  QAction* ToolAction(int id) const;

  // The docking pane whose title follows the caption (null: none).
  void SetDockWidget(QDockWidget* dock) { mDock = dock; }
  void SetCaptionBarShown(bool on);
  bool CaptionBarShown() const { return mCaptionBar; }

  void SetViewMode(int mode);
  void ViewFromCamera(TrackerCamera* camera);
  void ViewFromVector(TrackerCamera* camera);
  bool LoadViewState(const uint8_t* bytes, size_t size);
  std::vector<uint8_t> SaveViewState() const;
  void RefitPreviewZoom();
  void ToggleToolbar();
  bool ToolbarShown() const { return mToolbarShown; }
  void Redraw();
  void UpdateViewCaption();
  QString Caption() const { return windowTitle(); }
  int ToolMode() const { return mToolMode; }

  // The commands of the toolbar and those the main window routes here (directions,
  // perspective, multi-camera view, "Show Toolbar").
  void OnCommand(int id);
  // A command of a menu this viewport owns; cameras are looked up by id again.
  void OnMenuCommand(const cViewMenuItem& item, int cameraId) override;
  // A chooser button: kind 0 the camera, 1 the trackable at index in the engine's list;
  // nothing when the index no longer resolves.
  void ExecuteChooser(int kind, int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateToolBar();
  void LayOut();
  void SetToolMode(int mode);
  void ToggleTool(int mode);
  void RefreshToolChecks();
  void ShowDirectionPopup();
  void ShowChooser(int kind);

  cAppCore& mCore;
  CRZToolbar* mToolBar = nullptr;
  bool mToolbarShown = true;
  int mToolMode = 0;
  CCubeView* mView = nullptr;
  QDockWidget* mDock = nullptr;
  bool mCaptionBar = false;
  std::map<int, QAction*> mActions;
};
