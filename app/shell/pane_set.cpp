/*
 * Keeps the table of the main window's dock panes, gives a pane its widget when it is first
 * needed, and arranges the panes into the named layouts. CreateDockingPanes must run before
 * CreateModulePanes: it clears the table, and module panes follow the built-in indexes. ShowPane,
 * ClosePane and BringToFront act at once or, within a cDeferredArrangement, record a wish that
 * ApplyPending carries out later. The layout functions are scripts of such calls, in which the
 * last wish for a pane wins. Menu commands come in through OnCommand, stored layouts through
 * RestoreLayout, and refreshes through the object from MakeSeam.
 */
#include "app/shell/pane_set.h"

#include "app/kit/docking_host_dialog.h"
#include "app/kit/docking_pane_manager.h"
#include "app/kit/tab_view.h"
#include "app/kit/theme.h"
#include "app/shell/command_ids.h"
#include "app/shell/pane_id_table.h"
#include "app/shell/settings_grids.h"
#include "core/app_core.h"
#include "core/modules/application_module.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <map>

namespace {

// The map is built on the first call, so a RegisterContent call made during static initialisation
// already finds it.
std::map<int, cPaneSet::ContentFactory>& Factories() {
  static std::map<int, cPaneSet::ContentFactory> factories;
  return factories;
}

// What a pane holds until its own content exists: the dark pane background and its name.
class cPanePlaceholder : public QWidget {
 public:
  cPanePlaceholder(const QString& name, QWidget* parent) : QWidget(parent), mName(name) {
    setMinimumSize(40, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(KitTheme::kPaneBackground));
    painter.setPen(QColor(KitTheme::kText));
    painter.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, mName);
  }

 private:
  QString mName;
};

// A viewport until the 3D views exist: keeps its view mode and shows its name.
class cViewportPlaceholder : public QWidget, public cViewportContent {
 public:
  explicit cViewportPlaceholder(QWidget* parent) : QWidget(parent) { setMinimumSize(40, 40); }
  void SetViewMode(int mode) override {
    mMode = mode;
    // The painted text is derived from the mode, so a new mode needs a repaint.
    update();
  }
  int ViewMode() const override { return mMode; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 20));
    painter.setPen(QColor(KitTheme::kText));
    painter.drawText(rect(), Qt::AlignCenter, ViewModeName(mMode));
  }

 private:
  int mMode = 0;
};


}  // namespace

// Numbers without a name, such as 1, 2, 9 and 10, fall to the plain "Viewport". SetViewMode uses
// the same text as the caption of a viewport pane.
QString cViewportContent::ViewModeName(int mode) {
  switch (mode) {
    case 0: return "Perspective View";
    case 3: return "Top View";
    case 4: return "Left View";
    case 5: return "Right View";
    case 6: return "Bottom View";
    case 7: return "Front View";
    case 8: return "Back View";
    case 11: return "Camera Preview";
    case 12: return "Camera View";
    case 13: return "Camera Vector View";
    default: return "Viewport";
  }
}

// An empty factory removes the registration, and a second one for the same ID replaces the first.
// A pane that already has content keeps it, because AttachContent looks for a factory only while
// the content is null.
void cPaneSet::RegisterContent(int paneId, ContentFactory factory) {
  if (factory)
    Factories()[paneId] = std::move(factory);
  else
    Factories().erase(paneId);
}

cPaneSet::cPaneSet(QMainWindow& frame, bool spanrig)
    : QObject(&frame), mFrame(frame), mSpanrig(spanrig), mManager(new CRZDockingPaneManager(&frame)) {
  // AddPane stops at kMaxPanes, so appending within this capacity does not move the entries that
  // pointers refer to.
  mEntries.reserve(kMaxPanes);
  // The tab views exist from the start (hidden); their panes show them when first shown.
  mCalibrationTabs = new CRZTabView(&frame);
  mCalibrationTabs->setObjectName("CalibrationTabs");
  mCalibrationTabs->SetTheme(std::make_unique<CRZTabBaseTheme>());
  for (const char* tab : {"Calibration", "Ground Plane", "Accuracy"})
    mCalibrationTabs->addTab(new cPanePlaceholder(tab, mCalibrationTabs), tab);
  mCalibrationTabs->setCurrentIndex(0);
  mCalibrationTabs->hide();
  mTrackablesTabs = new CRZTabView(&frame);
  mTrackablesTabs->setObjectName("TrackablesTabs");
  mTrackablesTabs->SetTheme(std::make_unique<CRZTabBaseTheme>());
  for (const char* tab : {"Trackables", "Orientation", "Real-Time Info"})
    mTrackablesTabs->addTab(new cPanePlaceholder(tab, mTrackablesTabs), tab);
  mTrackablesTabs->setCurrentIndex(0);
  mTrackablesTabs->hide();
  // The tab view of these grids becomes the content of pane 4004 unless a registered factory
  // supplies another widget.
  mSettings = std::make_unique<cSettingsGrids>(&frame);
}

// Defined here, where cSettingsGrids is a complete type that mSettings can delete.
cPaneSet::~cPaneSet() = default;

// Looked up at every call instead of being stored, so a core that appears or goes away later is
// noticed. The result can be null.
cAppCore* cPaneSet::Core() const { return cAppCore::Existing(); }

// Gives null for an index outside the table, so callers can pass on the -1 of IndexOf or
// FindModulePane unchecked and test the pointer once.
cPaneSet::Entry* cPaneSet::At(int index) {
  return index >= 0 && index < PaneCount() ? &mEntries[static_cast<size_t>(index)] : nullptr;
}
const cPaneSet::Entry* cPaneSet::At(int index) const {
  return index >= 0 && index < PaneCount() ? &mEntries[static_cast<size_t>(index)] : nullptr;
}
CRZDockingPane* cPaneSet::Pane(int index) const { return At(index) ? At(index)->pane : nullptr; }
int cPaneSet::PaneId(int index) const { return At(index) ? At(index)->id : 0; }
// The -1 for a missing pane cannot be mistaken for a built-in tag, which is a table index, or for
// a module tag, which starts from kModuleTagBase.
int64_t cPaneSet::Tag(int index) const { return At(index) ? At(index)->tag : -1; }
int cPaneSet::OptionValue(int index) const { return At(index) ? At(index)->option : 0; }
bool cPaneSet::ShownOnce(int index) const { return At(index) && At(index)->shownOnce; }
QWidget* cPaneSet::Content(int index) const { return At(index) ? At(index)->content : nullptr; }
// While an arrangement is deferred, a recorded wish counts more than the screen: after ClosePane
// the dock may still be showing, yet this returns false. A negative wish means none was made, and
// the dock's real state decides. That state is isHidden and not isVisible, so a pane counts as
// open even while the main window itself is not shown.
bool cPaneSet::IsOpen(int index) const {
  if (!At(index)) return false;
  if (Deferring() && static_cast<size_t>(index) < mPending.size() && mPending[static_cast<size_t>(index)].open >= 0) return mPending[static_cast<size_t>(index)].open == 1;
  return !At(index)->pane->isHidden();
}

// Compares by dock pointer, which stays the same when the table is reordered; an unknown pane
// gives -1.
int cPaneSet::IndexOf(const CRZDockingPane* pane) const {
  for (int i = 0; i < PaneCount(); ++i) {
    if (mEntries[static_cast<size_t>(i)].pane == pane) return i;
  }
  return -1;
}

// Appends one pane, or does nothing when the table is full. The neighbour is named by pane ID, not
// by index, and must have been created already; an ID that no entry has, such as 0, means no
// neighbour.
void cPaneSet::AddPane(const QString& name, int id, const QString& title, int width, int height, Side side,
                       int neighbourId) {
  if (PaneCount() >= kMaxPanes) return;
  CRZDockingPane* neighbour = nullptr;
  for (const Entry& entry : mEntries) {
    if (entry.id == neighbourId) neighbour = entry.pane;
  }
  const Qt::DockWidgetArea area = side == kLeft    ? Qt::LeftDockWidgetArea
                                  : side == kRight ? Qt::RightDockWidgetArea
                                                   : Qt::BottomDockWidgetArea;
  CRZDockingPane* pane =
      mManager->CreatePane(name, title, nullptr, area, kPaneNoHideable);
  pane->resize(width, height);
  // The split places the pane next to its neighbour and so overrides the area chosen above.
  // Application Settings is created with kRight, but beside 4006, which sits on the left.
  if (neighbour) mFrame.splitDockWidget(neighbour, pane, side == kBottom ? Qt::Vertical : Qt::Horizontal);
  Entry entry;
  entry.pane = pane;
  entry.id = id;
  mEntries.push_back(entry);
  const int index = PaneCount() - 1;
  // The kit's notifications: about to show, and floated or docked.
  connect(pane, &QDockWidget::visibilityChanged, this, [this, pane](bool visible) {
    // The index is looked up when the signal arrives. CreateDockingPanes reorders the table after
    // these connections are made, so an index captured here would name the wrong pane.
    if (visible) OnDockingPaneNotify(1, IndexOf(pane));
  });
  // Code 4 reports a change of docking: action 1 for a pane that now floats, 5 for one that was
  // docked.
  connect(pane, &QDockWidget::topLevelChanged, this,
          [this, pane](bool floating) { OnDockingPaneNotify(4, IndexOf(pane), floating ? 1 : 5); });
  (void)index;
}

// Creates the built-in panes in an order that lets neighbours find each other, then sorts the
// table by index. Viewport 3 (4016) has to come before the Camera Preview (4015), which is placed
// beside it.
void cPaneSet::CreateDockingPanes() {
  struct Row {
    int index;
    int id;
    const char* title;
    int width, height;
    Side side;
    int neighbour;
  };
  // Creation order; the index is the pane's place in the table.
  const Row rows[] = {
      {kViewport1, 4014, "Perspective View", 800, 400, kBottom, 0},
      {kProjectExplorer, 4006, "Project Explorer", 310, 400, kLeft, 0},
      {kTrackables, 4007, "Trackables", 260, 400, kBottom, 4006},
      {kCameras, 4010, "Cameras", 310, 400, kLeft, 0},
      {kReconstruction, 4013, "Reconstruction Properties", 260, 400, kBottom, 4006},
      {kRecordPlayback, 4017, "Record and Playback", 260, 400, kBottom, 0},
      {kTimelineTools, 4022, "Timeline Tools", 260, 400, kBottom, 0},
      {kStreaming, 4009, "Streaming", 260, 400, kRight, 0},
      {kFrameInfo, 4008, "Frame Info", 260, 400, kRight, 0},
      {kCalibrationTabs, 4012, "1-Marker Calibration", 260, 400, kRight, 0},
      {kApplicationSettings, 4004, "Application Settings", 260, 400, kRight, 4006},
      {kViewport3, 4016, "Viewport 3", 800, 400, kBottom, 0},
      {kViewport2, 4015, "Camera Preview", 800, 400, kRight, 4016},
      {kLinearCalibration, 4018, "Linear Calibration Method", 260, 400, kRight, 0},
      {kTrackableProperties, 4019, "Trackables", 260, 400, kRight, 0},
  };
  // The loop further down pairs mEntries[i] with rows[i], which holds only if the table starts
  // empty.
  mEntries.clear();
  for (const Row& row : rows) AddPane(QString("Pane%1").arg(row.id), row.id, row.title, row.width, row.height, row.side, row.neighbour);
  // The table is ordered by index, not by creation.
  std::vector<Entry> ordered(kBuiltInPanes);
  // Every row's index must be below kBuiltInPanes and used once; an index without a row would
  // leave a default entry with no pane of its own. The same index becomes the pane's tag, and that
  // is what a saved pane table stores.
  for (size_t i = 0; i < std::size(rows); ++i) {
    mEntries[i].tag = rows[i].index;
    ordered[static_cast<size_t>(rows[i].index)] = mEntries[i];
  }
  mEntries = ordered;
}

// Appends a pane for each module that has one, as far as the table has room. The pane ID counts up
// in module order and so depends on which modules are loaded, while the tag carries the module's
// own ID; lookups therefore go by tag.
void cPaneSet::CreateModulePanes() {
  if (!Core()) return;
  int n = 0;
  for (int i = 0; i < Core()->ModuleCount() && PaneCount() < kMaxPanes; ++i) {
    cApplicationModule* module = Core()->ModuleAt(i);
    if (!module || !module->HasPane()) continue;
    // A module that gives no positive size gets 260 by 400.
    const int width = module->PaneWidth() > 0 ? module->PaneWidth() : 260;
    const int height = module->PaneHeight() > 0 ? module->PaneHeight() : 400;
    // Named by module, so a stored layout finds the module's pane whatever modules came before.
    AddPane(QString("ModulePane%1").arg(module->ModuleID()), kFirstModulePaneId + n,
            QString::fromUtf8(module->ModuleName()), width, height, kRight, 0);
    // The loop condition guaranteed a free place, so AddPane did append and the last entry is this
    // module's.
    Entry& entry = mEntries.back();
    entry.tag = kModuleTagBase + module->ModuleID();
    if (!module->PaneVisibleAtStart()) entry.pane->close();
    ++n;
  }
}

// Tries the registered factory first, then the widgets this class provides, and last a
// placeholder. A factory needs the core; without one, or when the factory returns null, the search
// goes on as if nothing were registered.
QWidget* cPaneSet::MakeBuiltInContent(int id, QWidget* parent) {
  auto found = Factories().find(id);
  if (found != Factories().end() && Core()) {
    if (QWidget* made = found->second(*Core(), parent)) {
      // Marks the pane as holding factory-made content, which DropCoreContents deletes.
      for (Entry& entry : mEntries) entry.ownContent = entry.ownContent || entry.id == id;
      return made;
    }
  }
  switch (id) {
    // The widgets for 4004, 4007 and 4012 were made by the constructor and are handed out again.
    // They are not marked as own content, so DropCoreContents does not delete them.
    case 4004: return mSettings->TabView();
    case 4007: return mTrackablesTabs;
    case 4012: return mCalibrationTabs;
    case 4014:
    case 4015:
    case 4016: {
      auto* view = new cViewportPlaceholder(parent);
      // Pane 4014 gives "Viewport1" and 4016 gives "Viewport3".
      view->setObjectName(QString("Viewport%1").arg(id - 4013));
      return view;
    }
    default: break;
  }
  for (const Entry& entry : mEntries) {
    if (entry.id == id) return new cPanePlaceholder(entry.pane->windowTitle(), parent);
  }
  return nullptr;
}

// Fills a pane once: a pane that already has content is left alone. mAttaching turns away nested
// calls, for whichever pane, because setting content can raise visibility signals that lead back
// here through OnDockingPaneNotify.
void cPaneSet::AttachContent(int index) {
  Entry* entry = At(index);
  if (!entry || entry->content || mAttaching) return;
  mAttaching = true;
  CRZDockingPane* pane = entry->pane;
  if (entry->id >= kFirstModulePaneId) {
    // The tag minus kModuleTagBase is the module's ID, so tag 1007 asks for module 7.
    cApplicationModule* module = Core() ? Core()->ModuleByID(static_cast<int>(entry->tag - kModuleTagBase)) : nullptr;
    if (module && module->HasPane()) {
      // Modules hand back a widget made for the frame they are given.
      auto* window = static_cast<QWidget*>(module->CreatePane(&mFrame));
      if (window) {
        entry->content = window;
        pane->SetContent(window);
      }
      const ModulePaneLayout layout = PaneLayoutOf(*module);
      entry->minWidth = layout.minWidth;
      entry->minHeight = layout.minHeight;
      entry->maxWidth = layout.maxWidth;
      entry->maxHeight = layout.maxHeight;
      pane->SetMinimumPaneSize(QSize(layout.minWidth, layout.minHeight));
      pane->setWindowTitle(QString::fromUtf8(module->ModuleName()));
      ApplyOption(index, qobject_cast<CDockingHostDialog*>(window) ? kHostDialog : kOrdinary);
    }
    // If the module or its widget was missing, the content is still null and the next showing
    // tries again.
    mAttaching = false;
    return;
  }
  // Starting values for panes that set nothing of their own below; 4006, for example, keeps this
  // minimum and the title it was created with.
  int minWidth = 300, minHeight = 300;
  QString title = pane->windowTitle();
  switch (entry->id) {
    case 4007: title = "Trackables"; break;
    case 4009: title = "Streaming Properties", minWidth = 220, minHeight = 250; break;
    case 4010: minWidth = 300, minHeight = 200, pane->setMaximumSize(500, 2000); break;
    case 4013: title = "Reconstruction Properties", minWidth = 270, minHeight = 200; break;
    case 4014:
    case 4015:
    // Pane 4015 becomes "Viewport 2" here, until SetViewMode further down replaces the title with
    // the name of its mode.
    case 4016: title = QString("Viewport %1").arg(entry->id - 4013), minWidth = minHeight = 40; break;
    case 4017:
    case 4022:
      title = entry->id == 4017 ? "Record and Playback" : "Timeline Tools";
      minWidth = 270, minHeight = 118;
      pane->setMaximumSize(1920, 138);
      break;
    case 4018: title = "Linear Calibration Method"; break;
    case 4019: title = "Trackable Properties"; break;
    default: break;
  }
  pane->SetMinimumPaneSize(QSize(minWidth, minHeight));
  pane->setWindowTitle(title);
  // The title is set before this call because a placeholder copies it as the text it paints.
  QWidget* content = MakeBuiltInContent(entry->id, pane);
  entry->content = content;
  if (content) pane->SetContent(content);
  // The transport bars are held to a height; in this font their rows need more than the
  // designed 118 to 138 pixels, and would be drawn over each other.
  if ((entry->id == 4017 || entry->id == 4022) && content) {
    const int caption = pane->Caption() ? pane->Caption()->sizeHint().height() : 0;
    // With a caption of 20 and a content hint of 130 this gives 152: above the minimum of 118, so
    // the minimum becomes 152, and above the maximum of 138, so the maximum becomes 172.
    const int needed = caption + content->minimumSizeHint().height() + 2;
    if (needed > minHeight) pane->SetMinimumPaneSize(QSize(minWidth, needed));
    if (needed > pane->maximumHeight()) pane->setMaximumHeight(needed + 20);
  }
  // Viewports then carry the name of their view's mode.
  if (entry->id >= 4014 && entry->id <= 4016) {
    // The entry already has its content at this point; without it SetViewMode would just store the
    // number. A mode chosen before the view existed takes effect here.
    const int view = entry->id == 4014 ? kView1 : entry->id == 4015 ? kView2 : kView3;
    SetViewMode(view, mViewModes[static_cast<size_t>(view)]);
  }
  ApplyOption(index, qobject_cast<CDockingHostDialog*>(content) ? kHostDialog
                     : entry->id == 4014                        ? kViewportOne
                                                                : kOrdinary);
  mAttaching = false;
  // Application Settings docks itself on the right the first time it gets its content. DockPane
  // leads back to AttachContent through ShowPane, which then returns at once because the content
  // is set.
  if (entry->id == 4004) DockPaneOnFirstShow(kApplicationSettings);
}

// Stores the whole option for OptionValue and gives the dock just two of its bits: 1 forbids
// closing and 2 forbids hiding, so an option with both set maps to both flags.
void cPaneSet::ApplyOption(int index, int option) {
  Entry* entry = At(index);
  if (!entry) return;
  entry->option = option;
  // The option's "no caption" bit stays with the table: a floating pane here is moved by
  // its own caption, so the caption is kept.
  int bits = 0;
  if (option & 1) bits |= kPaneNoCloseable;
  if (option & 2) bits |= kPaneNoHideable;
  entry->pane->SetOptions(bits);
}

// Returns whether the code was one it handles. Code 1 fills a pane that is being shown. Code 4
// switches the option as the pane floats (action 1), docks (5) or joins a tab group (7); a pane
// with a docking host dialog keeps its option through all of these.
bool cPaneSet::OnDockingPaneNotify(int code, int index, int action) {
  Entry* entry = At(index);
  if (!entry) return false;
  if (code == 1) {
    AttachContent(index);
    return true;
  }
  if (code == 4) {
    const bool host = qobject_cast<CDockingHostDialog*>(entry->content) != nullptr;
    if (!host && action == 1) ApplyOption(index, kFloating);
    if (!host && (action == 5 || action == 7)) ApplyOption(index, kOrdinary);
    return true;
  }
  return false;
}

// Opens a pane and puts it in front. Content is attached before the dock is shown, so its title
// and size limits are in place by then. While deferring, the call records a wish and leaves the
// dock as it is.
void cPaneSet::ShowPane(int index, bool focus) {
  Entry* entry = At(index);
  if (!entry) return;
  if (Deferring()) {
    // Brings the list to the table's size, so the index below is in range even if panes were added
    // after the deferral began.
    mPending.resize(mEntries.size());
    Pending& pending = mPending[static_cast<size_t>(index)];
    pending.open = 1;
    // Once focus has been asked for, a later ShowPane without focus does not take it back;
    // ClosePane does.
    pending.focus = pending.focus || focus;
    // Raises are kept in call order, since the last pane raised in a tab group is the one left in
    // front.
    mPendingRaises.push_back(index);
    return;
  }
  AttachContent(index);
  entry->pane->show();
  entry->pane->raise();
  if (focus) {
    entry->pane->activateWindow();
    if (entry->content) entry->content->setFocus(Qt::OtherFocusReason);
  }
}

void cPaneSet::ClosePane(int index) {
  Entry* entry = At(index);
  if (!entry) return;
  if (Deferring()) {
    mPending.resize(mEntries.size());
    // Overwrites an earlier wish to open, together with its focus. Raises already queued for this
    // pane can stay, because ApplyPending skips those whose pane is not wanted open.
    mPending[static_cast<size_t>(index)] = Pending{0, false};
    return;
  }
  entry->pane->close();
}

// Moves the dock at once even while deferring; just the showing at the end is deferred. Because
// docking also opens the pane, the layouts follow it with ClosePane where a pane is to have a
// place but stay closed. A neighbour that is missing, floating or the pane itself is ignored.
void cPaneSet::DockPane(int index, Side side, int neighbour) {
  Entry* entry = At(index);
  if (!entry) return;
  CRZDockingPane* pane = entry->pane;
  // Leaving the floating state emits topLevelChanged, which brings the pane back to the ordinary
  // option.
  if (pane->isFloating()) pane->setFloating(false);
  const Entry* beside = At(neighbour);
  if (beside && beside->pane != pane && !beside->pane->Floats()) {
    const Qt::DockWidgetArea area = mFrame.dockWidgetArea(beside->pane);
    const Qt::Orientation orientation = side == kBottom ? Qt::Vertical : Qt::Horizontal;
    if (mFrame.tabifiedDockWidgets(beside->pane).isEmpty()) {
      // Beside a neighbour the side picks just the direction of the split: kBottom puts the pane
      // below, while kLeft and kRight both put it after the neighbour in the same row.
      mFrame.splitDockWidget(beside->pane, pane, orientation);
    } else {
      // Beside a tab group: after the group in its area (Qt would add a tab instead).
      mFrame.addDockWidget(area, pane, orientation);
    }
  } else {
    const Qt::DockWidgetArea area = side == kLeft    ? Qt::LeftDockWidgetArea
                                    : side == kRight ? Qt::RightDockWidgetArea
                                                     : Qt::BottomDockWidgetArea;
    mFrame.addDockWidget(area, pane);
  }
  // Docking a pane shows it where it now sits.
  ShowPane(index, false);
  mManager->UpdateCaptions();
}

// Puts a pane into the tab group of another and opens it. A missing pane, or a pane joined to
// itself, is ignored.
void cPaneSet::AttachPane(int index, int with) {
  Entry* entry = At(index);
  const Entry* group = At(with);
  if (!entry || !group || entry == group) return;
  if (group->pane->isFloating()) group->pane->setFloating(false);
  // The content first, even while deferring: its first showing may dock the pane
  // elsewhere, which must come before it joins the group.
  AttachContent(index);
  mManager->AttachPane(entry->pane, group->pane);
  if (Deferring()) {
    mPending.resize(mEntries.size());
    // Unlike ShowPane this queues no raise, so a layout names the tab it wants in front with
    // BringToFront.
    mPending[static_cast<size_t>(index)].open = 1;
  } else {
    entry->pane->show();
  }
  // Action 7 is sent by hand here, so a pane that joins a group gets the ordinary option.
  OnDockingPaneNotify(4, index, 7);
}

// Closed panes are ignored. While deferring, openness is judged by the recorded wishes, so the
// call belongs after the ShowPane or AttachPane that opens the pane.
void cPaneSet::BringToFront(int index) {
  Entry* entry = At(index);
  if (!entry || !IsOpen(index)) return;
  if (Deferring()) {
    mPendingRaises.push_back(index);
    return;
  }
  entry->pane->raise();
  // Raising the dock picks its tab; a floating pane needs its own window raised as well.
  if (entry->pane->Floats()) entry->pane->window()->raise();
}

void cPaneSet::DockPaneOnFirstShow(int index) {
  Entry* entry = At(index);
  if (!entry || entry->shownOnce) return;
  // Set before docking, because DockPane shows the pane, and that can lead back here through
  // AttachContent.
  entry->shownOnce = true;
  DockPane(index, kRight);
}

// The layouts call this near their start, so options left over from floating, or from the first
// viewport's attachment, do not carry into the new arrangement.
void cPaneSet::ResetPaneOptions() {
  for (int i = 0; i < PaneCount(); ++i) {
    // A pane holding a docking host dialog is never closable, whatever the layout.
    if (qobject_cast<CDockingHostDialog*>(mEntries[static_cast<size_t>(i)].content)) continue;
    ApplyOption(i, kOrdinary);
  }
}

// Needs the core and a loaded module that has a pane; otherwise the result is -1, even if an entry
// with that tag is still in the table.
int cPaneSet::FindModulePane(int moduleId) const {
  cApplicationModule* module = Core() ? Core()->ModuleByID(moduleId) : nullptr;
  if (!module || !module->HasPane()) return -1;
  for (int i = 0; i < PaneCount(); ++i) {
    if (mEntries[static_cast<size_t>(i)].tag == kModuleTagBase + moduleId) return i;
  }
  return -1;
}

// Goes by tag alone and so also works without the core. A module with no pane in the table counts
// as closed.
bool cPaneSet::IsModulePaneOpen(int moduleId) const {
  for (int i = kBuiltInPanes; i < PaneCount(); ++i) {
    if (mEntries[static_cast<size_t>(i)].tag == kModuleTagBase + moduleId) return IsOpen(i);
  }
  return false;
}

// An unknown module is ignored. The first time a module pane is opened this way it is also docked
// on the right; after that it opens where it was left.
void cPaneSet::ShowModulePane(int moduleId, bool show) {
  const int index = FindModulePane(moduleId);
  Entry* entry = At(index);
  if (!entry) return;
  if (!show) {
    ClosePane(index);
    return;
  }
  ShowPane(index, true);
  DockPaneOnFirstShow(index);
}

// Gives a module's pane an exact size for a moment. Minimum and maximum are set to the same size,
// the layout is activated so the dock takes it, and then the module's own limits return so the
// pane can be resized again.
void cPaneSet::SetModulePaneSize(int moduleId, int width, int height) {
  const int index = FindModulePane(moduleId);
  Entry* entry = At(index);
  if (!entry) return;
  // FindModulePane found an index, which it does only with a core and this module present, so
  // neither needs another null test.
  cApplicationModule* module = Core()->ModuleByID(moduleId);
  CRZDockingPane* pane = entry->pane;
  pane->SetMinimumPaneSize(QSize(width, height));
  pane->setMaximumSize(width, height);
  if (QLayout* layout = mFrame.layout()) layout->activate();
  const ModulePaneLayout limits = PaneLayoutOf(*module);
  pane->SetMinimumPaneSize(QSize(limits.minWidth, limits.minHeight));
  pane->setMaximumSize(limits.maxWidth, limits.maxHeight);
}

// Gives a new window to every module pane, open or closed, and overwrites the content pointer
// without looking at it. The old windows therefore have to be detached first. Title, size limits
// and option stay as the pane had them.
void cPaneSet::AttachModulePaneWindows() {
  if (!Core()) return;
  for (int m = 0; m < Core()->ModuleCount(); ++m) {
    cApplicationModule* module = Core()->ModuleAt(m);
    if (!module || !module->HasPane()) continue;
    for (int i = kBuiltInPanes; i < PaneCount(); ++i) {
      Entry& entry = mEntries[static_cast<size_t>(i)];
      if (entry.tag != kModuleTagBase + module->ModuleID()) continue;
      auto* window = static_cast<QWidget*>(module->CreatePane(&mFrame));
      entry.content = window;
      entry.pane->SetContent(window);
    }
  }
}

void cPaneSet::DetachModulePaneWindows() {
  for (Entry& entry : mEntries) {
    if (entry.tag < kModuleTagBase || !entry.content) continue;
    entry.content->hide();
    // The window goes back to the frame before the pane lets go of it, so it is no longer the
    // pane's child when SetContent(nullptr) runs. It is not deleted here.
    entry.content->setParent(&mFrame);
    entry.content = nullptr;
    entry.pane->SetContent(nullptr);
  }
  mManager->UpdateCaptions();
}

// Clears away what depends on the core: module windows are detached, the settings grids forget it,
// and factory-made contents, which were built with a reference to it, are deleted. Placeholders
// and the built-in tab views stay. AttachCoreContents is the counterpart that fills the panes
// again.
void cPaneSet::DropCoreContents() {
  DetachModulePaneWindows();
  mSettings->ForgetCore();
  for (Entry& entry : mEntries) {
    if (!entry.ownContent || !entry.content) continue;
    // The pane gives up the widget before it is deleted, so it is not left with a dangling
    // pointer.
    entry.pane->SetContent(nullptr);
    delete entry.content;
    entry.content = nullptr;
    // The next content may be a placeholder, which must not count as factory-made.
    entry.ownContent = false;
  }
}

void cPaneSet::RedrawViews() {
  for (const Entry& entry : mEntries) {
    // cViewportContent is a second base beside QWidget, so this casts across from one to the
    // other. Null contents and contents that are no view both give null.
    auto* view = dynamic_cast<cViewportContent*>(entry.content);
    if (view && entry.content->isVisible()) view->Redraw();
  }
}

// Module panes all get their windows now. Built-in panes get content only if they are open; the
// closed ones wait for their first showing.
void cPaneSet::AttachCoreContents() {
  AttachModulePaneWindows();
  for (int i = 0; i < kBuiltInPanes && i < PaneCount(); ++i) {
    if (IsOpen(i)) AttachContent(i);
  }
  mManager->UpdateCaptions();
}

// Tags are written in table order, so slot i describes the pane at index i. RestoreLayout uses
// them to tell which module panes a stored layout knew.
QByteArray cPaneSet::PaneIdTableBytes() const {
  PaneIdTable table;
  for (const Entry& entry : mEntries) table.tags.push_back(static_cast<int32_t>(entry.tag));
  const auto bytes = table.Encode();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray cPaneSet::LayoutBytes() const {
  const QByteArray state = mManager->SaveState();
  // A state that is too large is dropped whole, as a shortened one could not be restored.
  // RestoreLayout refuses the empty result.
  return state.size() > kLayoutBytes ? QByteArray() : state;
}

// Returns false without touching the panes if the table cannot be decoded or the layout is empty
// or too long. A refusal by RestoreState also gives false, and mLayout then keeps its value.
bool cPaneSet::RestoreLayout(const QByteArray& paneIdTable, const QByteArray& layout) {
  const auto table = PaneIdTable::Decode(reinterpret_cast<const uint8_t*>(paneIdTable.constData()),
                                         static_cast<size_t>(paneIdTable.size()));
  if (!table || layout.isEmpty() || layout.size() > kLayoutBytes) return false;
  if (!mManager->RestoreState(layout)) return false;
  // A restored arrangement is none of the named layouts.
  mLayout = 0;
  // Module panes the stored table does not know start as their module asks.
  for (int i = kBuiltInPanes; i < PaneCount(); ++i) {
    const Entry& entry = mEntries[static_cast<size_t>(i)];
    if (std::find(table->tags.begin(), table->tags.end(), entry.tag) != table->tags.end()) continue;
    cApplicationModule* module = Core() ? Core()->ModuleByID(static_cast<int>(entry.tag - kModuleTagBase)) : nullptr;
    if (module && !module->PaneVisibleAtStart()) ClosePane(i);
  }
  // Panes that came back open may never have been filled; for those with content AttachContent
  // returns at once.
  for (int i = 0; i < PaneCount(); ++i) {
    if (IsOpen(i)) AttachContent(i);
  }
  mManager->UpdateCaptions();
  return true;
}

int cPaneSet::ViewMode(int view) const {
  if (view < 0 || view > 3) return 0;
  return mViewModes[static_cast<size_t>(view)];
}

// The mode is stored first, so it lasts even if the view does not exist yet. The main view is
// found in the central widget, and the other three are contents of panes, whose captions change
// along with the mode.
void cPaneSet::SetViewMode(int view, int mode) {
  if (view < 0 || view > 3) return;
  mViewModes[static_cast<size_t>(view)] = mode;
  if (view == kMainView) {
    if (cViewportContent* main = MainViewContent()) main->SetViewMode(mode);
    return;
  }
  const int index = view == kView1 ? kViewport1 : view == kView2 ? kViewport2 : kViewport3;
  Entry* entry = At(index);
  if (!entry || !entry->content) return;   // the mode waits for the view
  if (auto* viewport = dynamic_cast<cViewportContent*>(entry->content)) viewport->SetViewMode(mode);
  entry->pane->setWindowTitle(cViewportContent::ViewModeName(mode));
}

// Looks for the tabs in three places: the pane's content itself, a tab widget inside it, and last
// the built-in tab view, which serves while the pane has no content. A tab number outside the
// range changes nothing.
void cPaneSet::SelectCalibrationTab(int tab) {
  // The tabs the pane holds: a registered content when there is one.
  const Entry* entry = At(kCalibrationTabs);
  auto* tabs = entry ? qobject_cast<QTabWidget*>(entry->content) : nullptr;
  if (!tabs && entry && entry->content) tabs = entry->content->findChild<QTabWidget*>();
  if (!tabs) tabs = mCalibrationTabs;
  if (tab >= 0 && tab < tabs->count()) tabs->setCurrentIndex(tab);
}

cViewportContent* cPaneSet::MainViewContent() const {
  // The central widget is the view, or a holder of it.
  QWidget* centre = mFrame.centralWidget();
  if (auto* view = dynamic_cast<cViewportContent*>(centre)) return view;
  if (!centre) return nullptr;
  // Only direct children are searched, so a view nested deeper in the central widget is not found.
  for (QWidget* child : centre->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* view = dynamic_cast<cViewportContent*>(child)) return view;
  }
  return nullptr;
}

// With mSpanrig set this is -1 even if the module is loaded, and the layouts then treat the
// module's pane as absent.
int cPaneSet::CalibrationModulePane() const { return mSpanrig ? -1 : FindModulePane(kCalibrationModuleID); }

// Defers pane changes for the life of a scope. Instances may nest: each one applies the pending
// wishes when it ends, but hidden 3D views return only with the outermost, and an early return
// still ends the deferral.
class cPaneSet::cDeferredArrangement {
 public:
  explicit cDeferredArrangement(cPaneSet& set) : mSet(set) { mSet.BeginDeferring(); }
  ~cDeferredArrangement() { mSet.EndDeferring(); }
  // A copy would end the same deferral twice and upset the depth count.
  cDeferredArrangement(const cDeferredArrangement&) = delete;
  cDeferredArrangement& operator=(const cDeferredArrangement&) = delete;

 private:
  cPaneSet& mSet;
};

// A layout shows every fixed pane before it docks and closes them; the panes stacked in
// one side meanwhile ask for a window taller than the screen, and the window kept that
// height (every pane and view stretched over it) after they closed. The window keeps the
// size the user gave it unless the new layout needs more.
void cPaneSet::KeepingWindowSize(const std::function<void()>& apply) {
  const QSize before = mFrame.size();
  // The layout function opens a deferral of its own inside this one. Keeping the outer one to the
  // end of this function means the 3D views stay hidden until after the final resize.
  cDeferredArrangement deferred(*this);
  apply();
  ApplyPending();
  // A maximised or full-screen window has its size set by the screen, so there is nothing to put
  // back.
  if (mFrame.isMaximized() || mFrame.isFullScreen()) return;
  if (QLayout* layout = mFrame.layout()) layout->activate();
  // The larger value wins in each direction: with 1280 by 720 before and a minimum of 1000 by 800
  // now, the window becomes 1280 by 800.
  if (mFrame.size() != before) mFrame.resize(before.expandedTo(mFrame.minimumSizeHint()));
}

// Only the outermost call starts a new record; a nested one just raises the depth and adds to the
// wishes already there.
void cPaneSet::BeginDeferring() {
  if (mDeferDepth++ > 0) return;
  mPending.assign(mEntries.size(), Pending{});
  mPendingRaises.clear();
  // The 3D views sit out the rearrangement: hidden, a view keeps its size changes for
  // one resize and one drawing when it shows again.
  mHiddenViews.clear();
  // Views are matched by class name, so the OpenGL widget's header is not needed. Those already
  // hidden are left out, or EndDeferring would show them. The QPointers turn null if a view is
  // deleted in the meantime.
  for (QWidget* widget : mFrame.findChildren<QWidget*>()) {
    if (widget->inherits("QOpenGLWidget") && !widget->isHidden()) mHiddenViews.emplace_back(widget);
  }
  for (const QPointer<QWidget>& view : mHiddenViews) view->hide();
}

// Carries out the recorded wishes in a fixed order: close, attach content, show, raise, focus.
// Closing comes first so that panes on their way out do not take up room beside those being shown.
// It can run in the middle of a layout, as DockedNow does, and leaves an empty record for the
// wishes that follow.
void cPaneSet::ApplyPending() {
  if (!Deferring()) return;
  mPending.resize(mEntries.size());
  // The wishes are moved to local lists, so the calls below cannot change the lists being walked.
  std::vector<Pending> pending;
  pending.swap(mPending);
  pending.resize(mEntries.size());
  std::vector<int> raises;
  raises.swap(mPendingRaises);
  mApplyingPending = true;   // the operations below act at once
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].open == 0) ClosePane(static_cast<int>(i));
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].open == 1) AttachContent(static_cast<int>(i));
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].open == 1 && mEntries[i].pane->isHidden()) mEntries[i].pane->show();
  }
  // Replayed in the order recorded, so the last raise in a tab group decides its front tab. Panes
  // that were closed after their raise was queued are skipped.
  for (int index : raises) {
    if (pending[static_cast<size_t>(index)].open == 1) BringToFront(index);
  }
  // Focus comes last because ShowPane also raises; an earlier focus could be covered by a raise
  // that follows.
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].open == 1 && pending[i].focus) ShowPane(static_cast<int>(i), true);
  }
  mManager->UpdateCaptions();
  mApplyingPending = false;
  mPending.assign(mEntries.size(), Pending{});
}

// A nested end applies its wishes but leaves the views hidden; the outermost end shows them again
// once the panes are in place.
void cPaneSet::EndDeferring() {
  if (mDeferDepth == 0) return;
  ApplyPending();
  if (--mDeferDepth > 0) return;
  mPending.clear();
  for (const QPointer<QWidget>& view : mHiddenViews) {
    if (view) view->show();
  }
  mHiddenViews.clear();
}


// While a layout is deferred this just marks the fixed panes as open, and the closes that follow
// in the script replace those marks.
void cPaneSet::ShowAllFixed() {
  for (int i = 0; i < kBuiltInPanes; ++i) ShowPane(i, false);
}

// Ends with Cameras in front of the Project Explorer on the left, Record and Playback below, and
// the Camera Preview and Trackables open. Nearly every pane is docked, even one that is then
// closed, so it has a known place when the user opens it later.
void cPaneSet::ApplyDefaultLayout() {
  cDeferredArrangement deferred(*this);
  mLayout = ShellCommands::kDefaultLayout;
  const int calibration = CalibrationModulePane();
  const int timeline = FindModulePane(kTimelineModuleID);
  SelectCalibrationTab(0);
  ResetPaneOptions();
  DockPane(kViewport1, kBottom), ClosePane(kViewport1);
  if (timeline >= 0) DockPane(timeline, kBottom), ClosePane(timeline);
  DockPane(kStreaming, kRight), ClosePane(kStreaming);
  if (calibration >= 0) DockPane(calibration, kRight), ShowPane(calibration);
  DockPane(kCameras, kLeft), ShowPane(kCameras);
  // Joining the group queues no raise, but the next line names Cameras explicitly, so it is the
  // front tab whatever came before.
  AttachPane(kProjectExplorer, kCameras);
  BringToFront(kCameras);
  DockPane(kRecordPlayback, kBottom, kCameras), ShowPane(kRecordPlayback);
  DockPane(kTimelineTools, kBottom, kCameras), ClosePane(kTimelineTools);
  DockPane(kReconstruction, kLeft), ClosePane(kReconstruction);
  DockPane(kFrameInfo, kBottom, kStreaming), ClosePane(kFrameInfo);
  DockPane(kApplicationSettings, kRight, kCalibrationTabs), ClosePane(kApplicationSettings);
  DockPane(kViewport2, kRight), ClosePane(kViewport2);
  DockPane(kViewport3, kBottom), ClosePane(kViewport3);
  DockPane(kLinearCalibration, kLeft), ClosePane(kLinearCalibration);
  ClosePane(kCalibrationTabs);
  DockPane(kTrackableProperties, kLeft);
  // Trackables stands alone on the right unless there is a calibration pane; then it joins that
  // pane as a tab, with calibration in front.
  if (mSpanrig) {
    DockPane(kTrackables, kRight), ShowPane(kTrackables);
    ClosePane(kCalibrationTabs);
  } else if (calibration < 0) {
    DockPane(kTrackables, kRight), ShowPane(kTrackables);
  } else {
    ShowPane(kTrackables);
    AttachPane(kTrackables, calibration);
    BringToFront(calibration);
  }
  ClosePane(kTrackableProperties);
  SetViewMode(kMainView, 0);
  SetViewMode(kView1, 0);
  SetViewMode(kView2, 11);
  // Replaces the close recorded for this pane further up, so it ends open, showing mode 11.
  ShowPane(kViewport2);
  mManager->UpdateCaptions();
  mFrame.update();
}

// Leaves Cameras, Reconstruction Properties and one calibration tool open among the fixed panes.
// With mSpanrig set there is no layout of this kind, and the default one is applied.
void cPaneSet::ApplyCalibrationLayout() {
  if (mSpanrig) {
    ApplyDefaultLayout();
    return;
  }
  cDeferredArrangement deferred(*this);
  mLayout = ShellCommands::kCalibrationLayout;
  const int calibration = CalibrationModulePane();
  ResetPaneOptions();
  ShowAllFixed();
  DockPane(kViewport1, kBottom), ClosePane(kViewport1);
  DockPane(kViewport2, kBottom), ClosePane(kViewport2);
  DockPane(kProjectExplorer, kLeft), ClosePane(kProjectExplorer);
  DockPane(kCameras, kLeft);
  DockPane(kRecordPlayback, kBottom), ClosePane(kRecordPlayback);
  DockPane(kTimelineTools, kBottom, kCameras), ClosePane(kTimelineTools);
  DockPane(kReconstruction, kBottom, kCameras);
  // Without a calibration module the built-in 1-Marker Calibration pane takes its place on the
  // right.
  const int tool = calibration >= 0 ? calibration : kCalibrationTabs;
  DockPane(tool, kRight), ShowPane(tool);
  DockPane(kStreaming, kRight), ClosePane(kStreaming);
  // Without a calibration module the 1-Marker Calibration pane is the tool just shown.
  if (tool != kCalibrationTabs) DockPane(kCalibrationTabs, kRight), ClosePane(kCalibrationTabs);
  DockPane(kFrameInfo, kRight), ClosePane(kFrameInfo);
  DockPane(kTrackables, kRight), ClosePane(kTrackables);
  DockPane(kApplicationSettings, kRight, kReconstruction), ClosePane(kApplicationSettings);
  DockPane(kViewport3, kRight), ClosePane(kViewport3);
  DockPane(kLinearCalibration, kLeft), ClosePane(kLinearCalibration);
  DockPane(kTrackableProperties, kRight), ClosePane(kTrackableProperties);
  SelectCalibrationTab(0);
  if (calibration >= 0) BringToFront(calibration);
  SetViewMode(kMainView, 11);
  mManager->UpdateCaptions();
  // The camera list needs room for its rows more than the properties below it: an even
  // split by the docks' own hints left the list only its header row.
  ShareColumn(kCameras, kReconstruction, 2, 1);
}

// Returns a pane whose size can be changed now, or null if it is closed or floating. The wishes
// are applied and the layout activated first, so the heights read by the caller are those of the
// new arrangement.
CRZDockingPane* cPaneSet::DockedNow(int index) {
  ApplyPending();  // sizes need the panes where they now are
  CRZDockingPane* pane = Pane(index);
  if (!pane || pane->isHidden() || pane->Floats()) return nullptr;
  if (QLayout* layout = mFrame.layout()) layout->activate();
  return pane;
}

// Divides the height of two stacked panes by parts. With 500 pixels and parts 2 to 1 the upper
// gets 500 * 2 / 3 = 333 and the lower the remaining 167, so rounding loses nothing. The parts
// must not add up to zero.
void cPaneSet::ShareColumn(int upper, int lower, int upperParts, int lowerParts) {
  CRZDockingPane* top = DockedNow(upper);
  CRZDockingPane* bottom = DockedNow(lower);
  if (!top || !bottom) return;
  const int total = top->height() + bottom->height();
  if (total <= 0) return;
  const int first = total * upperParts / (upperParts + lowerParts);
  mFrame.resizeDocks({top, bottom}, {first, total - first}, Qt::Vertical);
}

// Of the built-in panes only Cameras and Record and Playback remain open. Module panes other than
// the calibration one are left as they are.
void cPaneSet::ApplyCameraLayout() {
  cDeferredArrangement deferred(*this);
  mLayout = ShellCommands::kCameraLayout;
  const int calibration = CalibrationModulePane();
  ResetPaneOptions();
  ShowAllFixed();
  DockPane(kViewport1, kBottom), ClosePane(kViewport1);
  DockPane(kCalibrationTabs, kRight), ClosePane(kCalibrationTabs);
  DockPane(kProjectExplorer, kLeft), ClosePane(kProjectExplorer);
  DockPane(kCameras, kLeft);
  DockPane(kReconstruction, kBottom, kCameras), ClosePane(kReconstruction);
  DockPane(kStreaming, kRight), ClosePane(kStreaming);
  SetViewMode(kView2, 11);
  DockPane(kViewport2, kRight), ClosePane(kViewport2);
  for (int index : {kFrameInfo, kTrackables, kApplicationSettings, kViewport3}) DockPane(index, kRight), ClosePane(index);
  DockPane(kRecordPlayback, kBottom, kCameras);
  DockPane(kTimelineTools, kBottom, kCameras), ClosePane(kTimelineTools);
  DockPane(kLinearCalibration, kLeft), ClosePane(kLinearCalibration);
  DockPane(kTrackableProperties, kRight), ClosePane(kTrackableProperties);
  if (calibration >= 0) ClosePane(calibration);
  // Applied here and not left to the destructor, so the panes are in place before the main view
  // changes its mode.
  ApplyPending();
  if (QLayout* layout = mFrame.layout()) layout->activate();
  SetViewMode(kMainView, 11);
  mManager->UpdateCaptions();
}

// The deferral inside ApplyCameraLayout has ended by the time the module panes are closed, so
// without an outer one these closes act at once.
void cPaneSet::ApplyStartLayout() {
  ApplyCameraLayout();
  // A tool such as the factory's flashing pane is no part of a new user's first window.
  for (int i = kBuiltInPanes; i < PaneCount(); ++i) ClosePane(i);
  mManager->UpdateCaptions();
}

// Leaves the Camera Preview, Cameras, Record and Playback, and Trackables open. ShowAllFixed is
// not needed, as each built-in pane is docked by name below, which also marks it open until a
// close follows. With mSpanrig set the default layout is used.
void cPaneSet::ApplyTrackingLayout() {
  if (mSpanrig) {
    ApplyDefaultLayout();
    return;
  }
  cDeferredArrangement deferred(*this);
  mLayout = ShellCommands::kTrackingLayout;
  const int calibration = CalibrationModulePane();
  ResetPaneOptions();
  SelectCalibrationTab(0);
  SetViewMode(kView1, 0);
  DockPane(kViewport1, kBottom), ClosePane(kViewport1);
  DockPane(kStreaming, kRight), ClosePane(kStreaming);
  if (calibration >= 0) DockPane(calibration, kRight), ClosePane(calibration);
  SetViewMode(kView2, 11);
  DockPane(kViewport2, kBottom);
  DockPane(kProjectExplorer, kLeft), ClosePane(kProjectExplorer);
  DockPane(kCameras, kLeft);
  DockPane(kRecordPlayback, kBottom, kCameras), ShowPane(kRecordPlayback);
  DockPane(kTimelineTools, kBottom, kCameras), ClosePane(kTimelineTools);
  DockPane(kReconstruction, kLeft), ClosePane(kReconstruction);
  DockPane(kFrameInfo, kBottom, kStreaming), ClosePane(kFrameInfo);
  DockPane(kApplicationSettings, kRight, kCalibrationTabs), ClosePane(kApplicationSettings);
  DockPane(kViewport3, kBottom), ClosePane(kViewport3);
  DockPane(kLinearCalibration, kLeft), ClosePane(kLinearCalibration);
  DockPane(kCalibrationTabs, kRight), ClosePane(kCalibrationTabs);
  DockPane(kTrackables, kRight), ShowPane(kTrackables);
  DockPane(kTrackableProperties, kLeft), ClosePane(kTrackableProperties);
  SetViewMode(kMainView, 0);
  mManager->UpdateCaptions();
  // The docks' own hints left the camera preview little more than its toolbar: tiles too
  // small for their label bands.
  GiveHeight(kViewport2, mFrame.height() / 4);
  mFrame.update();
}

// Does nothing for a closed or floating pane, since DockedNow then returns null.
void cPaneSet::GiveHeight(int index, int height) {
  if (CRZDockingPane* pane = DockedNow(index)) mFrame.resizeDocks({pane}, {height}, Qt::Vertical);
}

// Opens every pane, module panes included, then groups them into tabs. Timeline Tools, Linear
// Calibration Method and Trackable Properties are closed again by the script.
void cPaneSet::ShowAllPanes() {
  cDeferredArrangement deferred(*this);
  mLayout = 0;
  const int calibration = CalibrationModulePane();
  SelectCalibrationTab(0);
  ResetPaneOptions();
  for (int i = 0; i < PaneCount(); ++i) ShowPane(i);
  DockPane(kViewport1, kBottom);
  DockPane(kStreaming, kRight);
  DockPane(kCalibrationTabs, kRight);
  DockPane(kProjectExplorer, kLeft);
  DockPane(kRecordPlayback, kBottom, kProjectExplorer);
  DockPane(kTimelineTools, kBottom, kProjectExplorer), ClosePane(kTimelineTools);
  DockPane(kReconstruction, kLeft), ShowPane(kReconstruction);
  ShowPane(kFrameInfo);
  DockPane(kApplicationSettings, kRight, kCalibrationTabs), ShowPane(kApplicationSettings);
  ShowPane(kViewport2);
  ShowPane(kViewport3);
  DockPane(kLinearCalibration, kLeft), ClosePane(kLinearCalibration);
  DockPane(kTrackableProperties, kLeft);
  if (mSpanrig) {
    // CalibrationModulePane gives -1 in this mode, so the module's pane is looked up directly in
    // order to close it.
    const int module = FindModulePane(kCalibrationModuleID);
    if (module >= 0) ClosePane(module);
    ClosePane(kCalibrationTabs);
  } else {
    if (calibration >= 0) {
      ShowPane(kCalibrationTabs);
      AttachPane(kCalibrationTabs, calibration);
      BringToFront(kCalibrationTabs);
    }
    ShowPane(kTrackables);
    AttachPane(kTrackables, kCalibrationTabs);
    // The calibration module's pane, the 1-Marker Calibration pane and Trackables share one tab
    // group; this later raise overrides the one before it.
    BringToFront(calibration >= 0 ? calibration : kCalibrationTabs);
  }
  // Application Settings and Reconstruction Properties were docked elsewhere above; joining them
  // to the Project Explorer makes three tabs, with the Explorer in front.
  AttachPane(kApplicationSettings, kProjectExplorer);
  AttachPane(kReconstruction, kProjectExplorer);
  BringToFront(kProjectExplorer);
  ClosePane(kTrackableProperties);
  mManager->UpdateCaptions();
}

void cPaneSet::HideAllPanes() {
  mLayout = 0;
  for (int i = 0; i < PaneCount(); ++i) ClosePane(i);
}

// Gives the pane a menu command stands for, or -1 if it has none, as with the layout commands or a
// missing calibration module. The mapping has to agree with OnCommand. The kTrackableProperties
// command means the Trackables pane, not the pane index of the same name.
int cPaneSet::PaneOfCommand(int command) const {
  namespace C = ShellCommands;
  switch (command) {
    case C::kProjectExplorer: return kProjectExplorer;
    case C::kCameras: return kCameras;
    case C::kCameraCalibration: return CalibrationModulePane();
    case C::kReconstructionProperties: return kReconstruction;
    case C::kRecordingPlayback: return kRecordPlayback;
    case C::kTrackableProperties: return kTrackables;
    case C::kFrameInformation: return kFrameInfo;
    case C::kStreamingPane: return kStreaming;
    case C::kPerspectiveView: return kViewport1;
    case C::kCameraPreview: return kViewport2;
    case C::kViewPortPane: return kViewport3;
    case C::kSettings: return kApplicationSettings;
    default: return -1;
  }
}

// Returns whether the command belongs to the panes. Camera calibration counts as handled even when
// there is no module pane to show.
bool cPaneSet::OnCommand(int command) {
  namespace C = ShellCommands;
  // Used for panes that move to the right side the first time they are opened; later they open
  // where they were left.
  auto showDocked = [this](int index) {
    ShowPane(index, true);
    DockPaneOnFirstShow(index);
  };
  auto showViewport = [this](int index, int view) {
    ShowPane(index, true);
    SetViewMode(view, ViewMode(view));   // the caption follows the mode
  };
  switch (command) {
    case C::kProjectExplorer: showDocked(kProjectExplorer); return true;
    case C::kCameras: ShowPane(kCameras, true); return true;
    case C::kCameraCalibration: {
      const int calibration = CalibrationModulePane();
      if (calibration >= 0) ShowPane(calibration, true);
      return true;
    }
    case C::kReconstructionProperties: showDocked(kReconstruction); return true;
    case C::kRecordingPlayback: ShowPane(kRecordPlayback, true); return true;
    case C::kTrackableProperties: ShowPane(kTrackables, true); return true;
    case C::kFrameInformation: showDocked(kFrameInfo); return true;
    case C::kStreamingPane: showDocked(kStreaming); return true;
    case C::kPerspectiveView: showViewport(kViewport1, kView1); return true;
    case C::kCameraPreview: showViewport(kViewport2, kView2); return true;
    case C::kViewPortPane: showViewport(kViewport3, kView3); return true;
    case C::kSettings: ShowPane(kApplicationSettings, true); return true;
    // The layout commands run inside KeepingWindowSize, whose outer deferral encloses the one each
    // layout opens itself.
    case C::kDefaultLayout: KeepingWindowSize([this] { ApplyDefaultLayout(); }); return true;
    case C::kCalibrationLayout: KeepingWindowSize([this] { ApplyCalibrationLayout(); }); return true;
    case C::kCameraLayout: KeepingWindowSize([this] { ApplyCameraLayout(); }); return true;
    case C::kTrackingLayout: KeepingWindowSize([this] { ApplyTrackingLayout(); }); return true;
    case C::kShowAllPanes: KeepingWindowSize([this] { ShowAllPanes(); }); return true;
    case C::kHideAllPanes: HideAllPanes(); return true;
    default: return false;
  }
}

// Rebuilds the module entries behind a hidden anchor action, so the menu matches the loaded
// modules and their open state each time it is filled. A menu without the anchor is left
// untouched.
void cPaneSet::FillModuleMenu(QMenu* menu) {
  QList<QAction*> actions = menu->actions();
  int anchor = -1;
  for (int i = 0; i < actions.size(); ++i) {
    // Module entries carry the same data value as the anchor; the moduleId property is what tells
    // them apart.
    if (actions[i]->data().toInt() == ShellCommands::kModules && actions[i]->property("moduleId").isNull()) {
      anchor = i;
      break;
    }
  }
  if (anchor < 0) return;
  actions[anchor]->setVisible(false);   // the anchor itself stays hidden
  // The entries of the previous showing go first.
  for (int i = anchor + 1; i < actions.size(); ++i) {
    QAction* action = actions[i];
    // The old entries follow the anchor without a gap, so the first foreign action ends the
    // clean-up. The loop walks a copy of the list, and removals do not shift its indexes.
    if (action->data().toInt() != ShellCommands::kModules && action->text() != "Run-Time") break;
    menu->removeAction(action);
    action->deleteLater();
  }
  if (!Core()) return;
  const QList<QAction*> remaining = menu->actions();
  const qsizetype at = remaining.indexOf(actions[anchor]);
  // Read from the list as it is after the removals. If the anchor is last, this is null and
  // insertAction appends.
  QAction* before = at + 1 < remaining.size() ? remaining[at + 1] : nullptr;
  for (int i = 0; i < Core()->ModuleCount(); ++i) {
    cApplicationModule* module = Core()->ModuleAt(i);
    if (!module || !module->HasPane()) continue;
    const int id = module->ModuleID();
    auto* action = new QAction(QString::fromUtf8(module->ModuleName()), menu);
    action->setData(ShellCommands::kModules);
    action->setProperty("moduleId", id);
    action->setCheckable(true);
    action->setChecked(IsModulePaneOpen(id));
    // The open state is asked again when the entry is chosen, and the module is held by ID, not by
    // pointer, so the action does not depend on the module object staying alive.
    connect(action, &QAction::triggered, this, [this, id] { ShowModulePane(id, !IsModulePaneOpen(id)); });
    menu->insertAction(before, action);
  }
}

// Reaches only contents that exist and implement cShellPanes; panes never filled and placeholders
// are passed over. The callback must not add panes, since the table is being walked.
void cPaneSet::ForEachPaneContent(const std::function<void(cShellPanes&)>& call) {
  for (const Entry& entry : mEntries) {
    if (auto* pane = dynamic_cast<cShellPanes*>(entry.content)) call(*pane);
  }
}

// Without a core there is nothing to build from, and the grids stay as they are.
void cPaneSet::RebuildSettingsGrids() {
  if (Core()) mSettings->Rebuild(*Core());
}

void cPaneSet::RefreshDisplayGrid() { mSettings->RefreshDisplay(); }

namespace {

// The main window's seam onto the pane set: layouts and settings here, every refresh on
// to the contents that take them.
class cPaneSetSeam : public cShellPanes {
 public:
  // Holds a plain reference, so the pane set has to outlive this object.
  explicit cPaneSetSeam(cPaneSet& set) : mSet(set) {}
  void UpdatePerTick() override { Each(&cShellPanes::UpdatePerTick); }
  void RefreshTree() override { Each(&cShellPanes::RefreshTree); }
  void RefreshCameraList() override { Each(&cShellPanes::RefreshCameraList); }
  void RefreshCameraStates() override { Each(&cShellPanes::RefreshCameraStates); }
  void SyncCameraSelection() override { Each(&cShellPanes::SyncCameraSelection); }
  void RefreshTimeline() override { Each(&cShellPanes::RefreshTimeline); }
  void RefreshWanding() override { Each(&cShellPanes::RefreshWanding); }
  void RefreshReconstruction() override { Each(&cShellPanes::RefreshReconstruction); }
  void RefreshDisplayGrid() override {
    // The grids owned by the pane set are refreshed directly, and then the contents that take the
    // same call.
    mSet.RefreshDisplayGrid();
    Each(&cShellPanes::RefreshDisplayGrid);
  }
  void RefreshSynchronisationModule() override { Each(&cShellPanes::RefreshSynchronisationModule); }
  void RefreshRigidBody() override { Each(&cShellPanes::RefreshRigidBody); }
  void RefreshTrackables() override { Each(&cShellPanes::RefreshTrackables); }
  void RefreshCalibrationTabs() override { Each(&cShellPanes::RefreshCalibrationTabs); }
  void RefreshSettingsGrids() override {
    mSet.RebuildSettingsGrids();
    Each(&cShellPanes::RefreshSettingsGrids);
  }
  void RefreshStreaming() override { Each(&cShellPanes::RefreshStreaming); }
  void ShowReconstructionProperties() override {
    // Showing the pane first gives it its content, so the call that follows can reach it even on
    // the first showing.
    mSet.ShowPane(cPaneSet::kReconstruction, true);
    Each(&cShellPanes::ShowReconstructionProperties);
  }
  void ShowTrackablesPane() override {
    mSet.ShowPane(cPaneSet::kTrackables, true);
    Each(&cShellPanes::ShowTrackablesPane);
  }
  void RefreshRigidBodyDialog() override { Each(&cShellPanes::RefreshRigidBodyDialog); }
  void RequestSaveCalibrationTimeline() override { Each(&cShellPanes::RequestSaveCalibrationTimeline); }
  // Each takes functions without arguments, so the one call with a parameter passes it through its
  // own lambda.
  void RequestSaveCalibration(void* result) override {
    mSet.ForEachPaneContent([result](cShellPanes& pane) { pane.RequestSaveCalibration(result); });
  }
  // A new or opened project's layout, in the window as the user sized it.
  void ApplyDefaultLayout() override { mSet.OnCommand(ShellCommands::kDefaultLayout); }
  void ApplyTrackingLayout() override { mSet.ApplyTrackingLayout(); }
  void RefitPreviewZoom() override { Each(&cShellPanes::RefitPreviewZoom); }

 private:
  // The call goes through a pointer to a virtual member, so each content runs its own override.
  void Each(void (cShellPanes::*call)()) {
    mSet.ForEachPaneContent([call](cShellPanes& pane) { (pane.*call)(); });
  }
  cPaneSet& mSet;
};

}  // namespace

// The caller owns the returned object and must drop it before this pane set is destroyed.
std::unique_ptr<cShellPanes> cPaneSet::MakeSeam() { return std::make_unique<cPaneSetSeam>(*this); }
