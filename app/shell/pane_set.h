#pragma once

#include "app/shell/shell_panes.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CRZDockingPane;
class CRZDockingPaneManager;
class CRZTabView;
class QMainWindow;
class QMenu;
class QWidget;
class cAppCore;
class cSettingsGrids;

// What the pane set asks of a viewport's content (a 3D view, or the placeholder until the
// views exist): a view mode (0 perspective, 3 top, 4 left, 5 right, 6 bottom, 7 front,
// 8 back, 11 camera preview, 12 from a camera, 13 along a camera's vector).
class cViewportContent {
 public:
  virtual ~cViewportContent() = default;
  virtual void SetViewMode(int mode) = 0;
  virtual int ViewMode() const = 0;
  // Draws the view again (every tick).
  virtual void Redraw() {}
  // The caption a view of this mode shows (and its pane takes).
  static QString ViewModeName(int mode);
};

// The main window's docking panes: the table of the fifteen built-in panes and one pane
// per application module with a pane, the contents each pane gets the first time it is
// shown, the pane options, and the layouts and View-menu commands that arrange them.
// Every arrangement goes through the docking-pane manager's operations (show, close,
// dock at an edge or beside a pane, attach as a tab, bring to the front).
//
// Contents plug in by pane id: RegisterContent(id, factory) before the main window is
// created makes the pane hold the factory's widget instead of the placeholder. A content
// widget that also derives from cShellPanes hears every refresh the main window asks of
// the panes. UI thread only.
class cPaneSet : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxPanes = 31;
  static constexpr int kBuiltInPanes = 15;
  static constexpr int kModuleTagBase = 1000;
  static constexpr int kFirstModulePaneId = 50000;
  static constexpr int kCalibrationModuleID = 7;
  static constexpr int kTimelineModuleID = 14;

  // Table positions of the built-in panes.
  enum Index : int {
    kProjectExplorer = 0,
    kViewport1 = 1,
    kTrackables = 2,
    kCameras = 3,
    kFrameInfo = 4,
    kCalibrationTabs = 5,   // "1-Marker Calibration"
    kApplicationSettings = 6,
    kReconstruction = 7,
    kStreaming = 8,
    kViewport2 = 9,
    kViewport3 = 10,
    kRecordPlayback = 11,
    kLinearCalibration = 12,
    kTrackableProperties = 13,
    kTimelineTools = 14,
  };
  // Where a pane docks: at that edge of the frame, or on that side of a neighbour.
  enum Side : int { kLeft, kRight, kBottom };
  // Pane option values (bits: 1 not closable, 2 not hideable, 8 no caption).
  enum Option : int { kOrdinary = 2, kViewportOne = 3, kFloating = 10, kHostDialog = 11 };
  // The main view and the three viewports.
  enum View : int { kMainView = 0, kView1 = 1, kView2 = 2, kView3 = 3 };

  using ContentFactory = std::function<QWidget*(cAppCore& core, QWidget* parent)>;
  // Process-wide; a later registration for the same id replaces the earlier one, an empty
  // factory removes it.
  static void RegisterContent(int paneId, ContentFactory factory);

  // The engine core is whichever exists at the moment (it is recreated by a reset, and
  // gone once the window closed).
  cPaneSet(QMainWindow& frame, bool spanrig);
  ~cPaneSet() override;

  bool Spanrig() const { return mSpanrig; }

  // Creation (once, from the main window's creation).
  void CreateDockingPanes();
  void CreateModulePanes();

  // The table.
  int PaneCount() const { return static_cast<int>(mEntries.size()); }
  CRZDockingPane* Pane(int index) const;
  int IndexOf(const CRZDockingPane* pane) const;
  int PaneId(int index) const;
  int64_t Tag(int index) const;
  int OptionValue(int index) const;
  bool ShownOnce(int index) const;
  QWidget* Content(int index) const;   // null until the pane was first shown
  bool IsOpen(int index) const;        // not closed (a tab behind another still counts)
  CRZDockingPaneManager* Manager() const { return mManager; }

  // The docking-pane manager's operations on table entries (out-of-range indices do nothing).
  void ShowPane(int index, bool focus = false);
  void ClosePane(int index);
  void DockPane(int index, Side side, int neighbour = -1);
  void AttachPane(int index, int with);
  void BringToFront(int index);

  // The kit's notifications: 1 about to show a pane, 4 a pane action (0 floating,
  // 1 floated, 5 docked, 7 attached). True when handled.
  bool OnDockingPaneNotify(int code, int index, int action = -1);
  void DockPaneOnFirstShow(int index);
  void ResetPaneOptions();
  int FindModulePane(int moduleId) const;
  bool IsModulePaneOpen(int moduleId) const;
  void ShowModulePane(int moduleId, bool show);
  void SetModulePaneSize(int moduleId, int width, int height);
  void AttachModulePaneWindows();
  void DetachModulePaneWindows();
  // Around a replacement of the engine core: the contents made for the old core go (with
  // the module panes' windows), and the open panes get contents made for the new one.
  void DropCoreContents();
  void AttachCoreContents();
  // Every shown viewport draws again (the tick).
  void RedrawViews();

  // The project file's rows of the arrangement: the pane table (PaneIdTable, 132 bytes)
  // and the docking layout (at most kLayoutBytes; empty when it would not fit). Restoring
  // refuses a malformed table or an oversized layout and then changes nothing; module
  // panes the stored layout does not know keep their place (closed when their module
  // starts them closed).
  static constexpr int kLayoutBytes = 16384;
  QByteArray PaneIdTableBytes() const;
  QByteArray LayoutBytes() const;
  bool RestoreLayout(const QByteArray& paneIdTable, const QByteArray& layout);

  // Layouts and the View/Edit menu commands; true when the command is one of them.
  bool OnCommand(int command);
  void ApplyDefaultLayout();
  void ApplyCalibrationLayout();
  void ApplyCameraLayout();
  // The first window: the Camera Layout with no module pane. A module's "visible at start"
  // opens its pane where a stored layout or project does not know it yet.
  void ApplyStartLayout();
  void ApplyTrackingLayout();
  void ShowAllPanes();
  void HideAllPanes();
  // The command of the layout applied last (37004, 37000, 37002 or 37003; the one a
  // Spanrig fallback applied), 0 once Show All, Hide All or a project's own arrangement
  // replaced it.
  int CurrentLayout() const { return mLayout; }
  // The pane a View or Edit menu command shows (-1 for another command, or no such pane).
  int PaneOfCommand(int command) const;

  // View modes of the main view (the central widget when it is a cViewportContent) and
  // of the three viewports; a viewport's pane takes its mode's name as title.
  int ViewMode(int view) const;
  void SetViewMode(int view, int mode);
  void ShowPerspectiveInMainView() { SetViewMode(kMainView, 0); }
  void SelectCalibrationTab(int tab);
  void SelectGroundPlaneTab() { SelectCalibrationTab(1); }
  CRZTabView* CalibrationTabView() const { return mCalibrationTabs; }
  CRZTabView* TrackablesTabView() const { return mTrackablesTabs; }
  cSettingsGrids* SettingsGrids() const { return mSettings.get(); }

  // The Tools menu's module entries: fills `menu` after its "[Modules]" entry anew.
  void FillModuleMenu(QMenu* menu);

  // The seam the main window calls; forwards to this set (and on to the contents).
  std::unique_ptr<cShellPanes> MakeSeam();
  // Every content that is a cShellPanes.
  void ForEachPaneContent(const std::function<void(cShellPanes&)>& call);
  void RebuildSettingsGrids();
  void RefreshDisplayGrid();

 private:
  struct Entry {
    CRZDockingPane* pane = nullptr;
    int id = 0;
    int64_t tag = 0;
    int option = kOrdinary;
    bool shownOnce = false;
    QWidget* content = nullptr;   // attached content
    bool ownContent = false;      // made by a registered factory for the engine core of the time
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;   // the module's limits
  };

  Entry* At(int index);
  const Entry* At(int index) const;
  void AddPane(const QString& name, int id, const QString& title, int width, int height, Side side, int neighbourId);
  void AttachContent(int index);
  QWidget* MakeBuiltInContent(int id, QWidget* parent);
  void ApplyOption(int index, int option);
  void ShowAllFixed();
  void KeepingWindowSize(const std::function<void()>& apply);
  // A layout's many shows, closes and raises are noted and carried out once at its end:
  // each show of a pane in a shown window lays the whole window out at once, resizing and
  // redrawing every 3D view, and a pane the layout closes again needs no content.
  class cDeferredArrangement;
  struct Pending {
    int open = -1;   // -1 unchanged, 0 closed, 1 shown
    bool focus = false;
  };
  bool Deferring() const { return mDeferDepth > 0 && !mApplyingPending; }
  void BeginDeferring();
  void EndDeferring();
  void ApplyPending();
  // The pane with the pending arrangement applied, when it is docked and shown; else null.
  CRZDockingPane* DockedNow(int index);
  // Two panes stacked in one side share its height in these parts.
  void ShareColumn(int upper, int lower, int upperParts, int lowerParts);
  // A pane docked at the top or bottom gets this height.
  void GiveHeight(int index, int height);
  int CalibrationModulePane() const;
  cViewportContent* MainViewContent() const;

  cAppCore* Core() const;

  QMainWindow& mFrame;
  bool mSpanrig;
  CRZDockingPaneManager* mManager;
  std::vector<Entry> mEntries;
  std::array<int, 4> mViewModes{{0, 0, 11, 0}};
  CRZTabView* mCalibrationTabs = nullptr;
  CRZTabView* mTrackablesTabs = nullptr;
  std::unique_ptr<cSettingsGrids> mSettings;
  bool mAttaching = false;
  int mDeferDepth = 0;
  bool mApplyingPending = false;
  std::vector<Pending> mPending;          // by table index, while deferring
  std::vector<int> mPendingRaises;        // shows and raises in the order asked
  std::vector<QPointer<QWidget>> mHiddenViews;   // 3D views hidden while deferring
  int mLayout = 0;
};
