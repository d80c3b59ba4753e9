/*
 * Shows the core's cameras, devices, groups, rigid bodies and trackables as a tree, and turns
 * clicks and menu choices into blinks, selections and CommandRequested signals. RefreshTree
 * rebuilds the tree from the core and records in item maps which id or index a row stands for;
 * ClickItem and ShowItemMenu look the row up there and then ask the core for the object. Expansion
 * of the six roots is remembered in mExpanded across rebuilds, with mRebuilding keeping the pane's
 * own changes out of that memory. The USB branch is filled only once "Devices By Connection" is
 * open, at most once per rebuild.
 */
#include "app/panes/tools/project_explorer.h"

#include "app/kit/theme.h"
#include "app/panes/tools/usb_device_tree.h"
#include "camera/console/module_console.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "tracking/rigidbodies/engine_rigid_body.h"
#include "tracking/trackables/trackable.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstring>

namespace {

// Images of the tree: 0 groups, 1 virtual and USB connections and devices, 3 rigid bodies
// and trackables, 4 device roots and other connections, 5 file system, 7 Ethernet.
QIcon TreeImage(int image) {
  // Icons are drawn in code on a transparent 16 by 16 pixmap, the same size as the tree's icon
  // size, so no image files are needed. A number without a case of its own gets the box; callers
  // that want no icon pass -1 to AddRoot or AddChild, which then skip this function.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (image) {
    case 0:   // a group: three small cameras
      p.setBrush(QColor(90, 150, 200));
      p.setPen(Qt::NoPen);
      p.drawRect(1, 9, 5, 5);
      p.drawRect(10, 9, 5, 5);
      p.drawRect(5, 2, 6, 6);
      break;
    case 1:   // a device
      p.setBrush(QColor(170, 170, 170));
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(2, 4, 12, 8, 2, 2);
      p.setBrush(QColor(60, 60, 60));
      p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
      break;
    case 3:   // a body: three markers
      p.setBrush(QColor(230, 170, 60));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(4, 12), 2.5, 2.5);
      p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
      p.drawEllipse(QPointF(8, 4), 2.5, 2.5);
      break;
    case 5:   // a file
      p.setBrush(QColor(200, 200, 160));
      p.setPen(QColor(120, 120, 100));
      p.drawRect(3, 1, 10, 14);
      break;
    case 7:   // a network plug
      p.setBrush(QColor(80, 180, 100));
      p.setPen(Qt::NoPen);
      p.drawRect(3, 3, 10, 8);
      p.drawRect(6, 11, 4, 4);
      break;
    default:   // 4: a box of devices
      p.setBrush(QColor(140, 140, 140));
      p.setPen(QColor(90, 90, 90));
      p.drawRect(1, 3, 14, 10);
      break;
  }
  return QIcon(pixmap);
}

// Maps a camera's input type to an image number of TreeImage. The types are those RefreshTree
// sorts by: 0 virtual, 1 USB, 2 file and 4 Ethernet; another type gets the general box.
int ConnectionImage(int inputType) {
  switch (inputType) {
    case 0:
    case 1: return 1;
    case 2: return 5;
    case 4: return 7;
    default: return 4;
  }
}

// The name is a fixed-size char array that may be filled to its last byte without a terminator, so
// strnlen stops the read at the array's size.
QString TrackableName(const cTrackable* trackable) {
  const char* name = trackable->Settings().name;
  return QString::fromLocal8Bit(name, static_cast<int>(strnlen(name, sizeof(trackable->Settings().name))));
}

void AddTitle(QMenu& menu, const QString& title) {
  QAction* action = menu.addSection(title);
  action->setEnabled(false);
}

}  // namespace

// At capacity the entry is dropped without notice. The row still appears in the tree, but Find
// returns -1 for it, so it gets neither a click action nor a menu of its own.
void CResourcesPane::cItemMap::Add(QTreeWidgetItem* item, int value) {
  if (static_cast<int>(mEntries.size()) >= mCapacity) return;
  mEntries.emplace_back(item, value);
}

// Linear search by item address; the item is not dereferenced. -1 means not in this map, which is
// why callers test for values of 0 and above. Several rows may share one value: a camera can be
// listed under its group, the cameras root and its connection.
int CResourcesPane::cItemMap::Find(const QTreeWidgetItem* item) const {
  for (const auto& entry : mEntries) {
    if (entry.first == item) return entry.second;
  }
  return -1;
}

// Wires the tree's signals and adds the first roots without children. The custom context menu
// policy is required, as Qt emits customContextMenuRequested only under it.
CResourcesPane::CResourcesPane(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  mTree = new QTreeWidget(this);
  mTree->setHeaderHidden(true);
  mTree->setRootIsDecorated(true);
  mTree->setContextMenuPolicy(Qt::CustomContextMenu);
  mTree->setIconSize(QSize(16, 16));
  QPalette palette = KitTheme::DarkPalette();
  palette.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
  palette.setColor(QPalette::Text, QColor(0xB4, 0xB4, 0xB4));
  mTree->setPalette(palette);
  layout->addWidget(mTree);

  connect(mTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ClickItem(item); });
  connect(mTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Qt gives the position in viewport coordinates for scroll areas, so both the item lookup and
    // the mapping to the screen use the viewport's frame. Over empty space itemAt returns null,
    // which ShowItemMenu accepts.
    ShowItemMenu(mTree->itemAt(at), mTree->viewport()->mapToGlobal(at));
  });
  connect(mTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpansionChanged(item, true); });
  connect(mTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnExpansionChanged(item, false); });

  // The first roots, before the window's first refresh.
  mRebuilding = true;
  mCamerasRoot = AddRoot("Helivex Cameras", -1);
  mDevicesRoot = AddRoot("Helivex Devices", 4);
  if (mCore.RigidBodyCount() > 0) mRigidBodiesRoot = AddRoot("Rigid Bodies", 3);
  mTrackablesRoot = AddRoot("Trackables", 3);
  mRebuilding = false;
  setFocusProxy(mTree);
}

CResourcesPane::~CResourcesPane() = default;

QTreeWidgetItem* CResourcesPane::AddRoot(const QString& text, int image) {
  auto* item = new QTreeWidgetItem(mTree, QStringList{text});
  if (image >= 0) item->setIcon(0, TreeImage(image));
  QFont font = item->font(0);
  font.setBold(true);
  item->setFont(0, font);
  return item;
}

QTreeWidgetItem* CResourcesPane::AddChild(QTreeWidgetItem* parent, const QString& text, int image) {
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  if (image >= 0) item->setIcon(0, TreeImage(image));
  return item;
}

// Throws the whole tree away and builds it again from the core. Clearing the tree deletes its
// items, so the maps and the root pointers must be emptied along with it; otherwise they would
// hold dangling addresses that a new item could happen to reuse. Expansion is restored at the end,
// once the roots have their children.
void CResourcesPane::RefreshTree() {
  // While this is set, OnExpansionChanged returns at once, so the setExpanded calls below neither
  // alter mExpanded nor fill the USB branch halfway through the build.
  mRebuilding = true;
  mTree->clear();
  mCameraItems.Clear();
  mGroupItems.Clear();
  mRigidBodyItems.Clear();
  mTrackableItems.Clear();
  mDeviceItems.Clear();
  mUsbFilled = false;
  mCameraCount = mCore.CameraCount();
  mCamerasRoot = mDevicesRoot = mRigidBodiesRoot = mGroupsRoot = mTrackablesRoot = mConnectionsRoot = mUsb = nullptr;

  mCamerasRoot = AddRoot(mCameraCount > 0 ? QString::asprintf("Helivex Cameras (%d)", mCameraCount) : "Helivex Cameras", -1);
  const int devices = mCore.DeviceCount();
  mDevicesRoot = AddRoot(devices > 0 ? QString::asprintf("Devices (%d)", devices) : "Devices", 4);

  const int bodies = mCore.RigidBodyCount();
  if (bodies > 0) {
    mRigidBodiesRoot = AddRoot(QString::asprintf("Rigid Bodies (%d)", bodies), 3);
    for (int i = 0; i < bodies; ++i) {
      const cRigidBody* body = mCore.RigidBody(i);
      if (!body) continue;
      // The core's index is stored, not the row number, so rows skipped for a null body do not
      // shift the ones after them. Groups and trackables follow the same rule.
      mRigidBodyItems.Add(AddChild(mRigidBodiesRoot, QString::fromStdString(body->GetName()), 3), i);
    }
  }

  const int groups = mCore.SyncGroupCount();
  mGroupsRoot = AddRoot(groups > 0 ? QString::asprintf("Camera Groups (%d)", groups) : "Camera Groups", -1);
  for (int i = 0; i < groups; ++i) {
    const SyncGroup* group = mCore.SyncGroupByIndex(i);
    if (!group) continue;
    const int offset = group->GetSettings().shutterOffset;
    // The offset is divided by 1000 for the label, so 2500 reads as 2.5ms. Offsets below 1 leave
    // the delay out.
    const QString text = offset >= 1 ? QString::asprintf("Camera Group #%d (Shutter Delay %.1fms)", i + 1, offset / 1000.0)
                                     : QString::asprintf("Camera Group #%d", i + 1);
    QTreeWidgetItem* groupItem = AddChild(mGroupsRoot, text, 0);
    mGroupItems.Add(groupItem, i);
    for (int c = 0; c < group->CameraCount(); ++c) {
      TrackerCamera* tracker = group->Camera(c);
      Visorium::Camera* camera = tracker ? tracker->Camera() : nullptr;
      if (!camera) continue;
      // The map holds the camera id here, while the group map holds an index; menu code must put
      // each in the matching field of the context.
      mCameraItems.Add(AddChild(groupItem, QString::fromStdString(camera->Name()), ConnectionImage(camera->InputType())),
                       camera->CameraID());
    }
  }

  const int trackables = mCore.TrackableCount();
  mTrackablesRoot = AddRoot(trackables > 0 ? QString::asprintf("Trackables (%d)", trackables) : "Trackables", 3);
  for (int i = 0; i < trackables; ++i) {
    if (const cTrackable* trackable = mCore.TrackableByIndex(i)) {
      mTrackableItems.Add(AddChild(mTrackablesRoot, TrackableName(trackable), 3), i);
    }
  }

  mConnectionsRoot = AddRoot("Devices By Connection", 4);
  QTreeWidgetItem* ethernet = AddChild(mConnectionsRoot, "Ethernet", 7);
  QTreeWidgetItem* files = AddChild(mConnectionsRoot, "File System", 5);
  QTreeWidgetItem* virtuals = AddChild(mConnectionsRoot, "Virtual", 1);
  mUsb = AddChild(mConnectionsRoot, "USB", 1);

  // Cameras by display number (a stable sort, as the bubble sort that stops early is).
  std::vector<TrackerCamera*> cameras;
  for (int i = 0; i < mCameraCount; ++i) {
    if (TrackerCamera* camera = mCore.CameraByIndex(i)) cameras.push_back(camera);
  }
  // Cameras with equal display numbers keep the core's order, so rows do not swap places between
  // refreshes. Null entries were left out above, since the comparison dereferences both sides.
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const TrackerCamera* a, const TrackerCamera* b) { return a->DisplayNumber() < b->DisplayNumber(); });
  for (TrackerCamera* tracker : cameras) {
    Visorium::Camera* camera = tracker->Camera();
    if (!camera) {
      // A tracker without a camera still gets a row, but no map entry, so clicking it does nothing
      // and it has no menu.
      AddChild(mCamerasRoot, "NULL Camera", 1);
      continue;
    }
    const QString name = QString::fromStdString(camera->Name());
    const int number = tracker->DisplayNumber();
    // Display number 3 gives "3: name"; a number below 1 gives the name alone.
    const QString text = number >= 1 ? QString("%1: %2").arg(number).arg(name) : name;
    const int type = camera->InputType();
    mCameraItems.Add(AddChild(mCamerasRoot, text, ConnectionImage(type)), camera->CameraID());
    // USB cameras, type 1, get no connection row here because FillUsbBranch adds them later. Types
    // outside 0, 1, 2 and 4 are not listed by connection at all.
    QTreeWidgetItem* connection = type == 0 ? virtuals : type == 2 ? files : type == 4 ? ethernet : nullptr;
    if (connection) mCameraItems.Add(AddChild(connection, text, ConnectionImage(type)), camera->CameraID());
  }

  for (int i = 0; i < devices; ++i) {
    DeviceEntry* entry = mCore.DeviceByIndex(i);
    Visorium::Camera* device = entry ? entry->Device() : nullptr;
    if (!device) continue;
    // Devices are keyed by camera id too, but in their own map, so their rows get the device menu
    // and do not blink when clicked.
    mDeviceItems.Add(AddChild(mDevicesRoot, QString::fromStdString(device->Name()), 1), device->CameraID());
  }

  // The position in this array is the index into mExpanded, so the order must stay the same as in
  // OnExpansionChanged; otherwise one root would open from another's memory.
  QTreeWidgetItem* const roots[6] = {mCamerasRoot, mDevicesRoot, mGroupsRoot, mRigidBodiesRoot, mTrackablesRoot,
                                     mConnectionsRoot};
  for (int i = 0; i < 6; ++i) {
    if (roots[i] && mExpanded[static_cast<size_t>(i)]) roots[i]->setExpanded(true);
  }
  mRebuilding = false;
  // "Devices By Connection" opened from memory fills its USB branch as a user's click does.
  if (mConnectionsRoot->isExpanded()) FillUsbBranch();
}

// Records what the user opens or closes. Rows other than the six roots match nothing, so their
// expansion is lost at the next rebuild.
void CResourcesPane::OnExpansionChanged(QTreeWidgetItem* item, bool expanded) {
  if (mRebuilding) return;
  QTreeWidgetItem* const roots[6] = {mCamerasRoot, mDevicesRoot, mGroupsRoot, mRigidBodiesRoot, mTrackablesRoot,
                                     mConnectionsRoot};
  for (int i = 0; i < 6; ++i) {
    if (roots[i] && roots[i] == item) mExpanded[static_cast<size_t>(i)] = expanded;
  }
  if (expanded && item == mConnectionsRoot) FillUsbBranch();
}

// Adds the cameras of input type 1, with texts made from their device path and name. The flag
// makes closing and reopening the root harmless, since a second fill would list each camera twice;
// RefreshTree clears it together with mUsb.
void CResourcesPane::FillUsbBranch() {
  if (mUsbFilled || !mUsb) return;
  mUsbFilled = true;
  for (int i = 0; i < mCore.CameraCount(); ++i) {
    TrackerCamera* tracker = mCore.CameraByIndex(i);
    Visorium::Camera* camera = tracker ? tracker->Camera() : nullptr;
    if (!camera || camera->InputType() != 1) continue;
    const QString text = UsbBranch::ItemText(QString::fromStdString(camera->DevicePath()),
                                             QString::fromStdString(camera->Name()), mUsbTree);
    mCameraItems.Add(AddChild(mUsb, text, 1), camera->CameraID());
  }
}

// A camera row blinks its camera wherever it is listed. A trackable row is selected in the core
// first and then its properties pane is requested, so the receiver of the signal already finds the
// new selection. Other rows do nothing.
void CResourcesPane::ClickItem(QTreeWidgetItem* item) {
  if (!item) return;
  const int cameraId = mCameraItems.Find(item);
  if (cameraId >= 0) {
    if (TrackerCamera* camera = mCore.CameraByID(cameraId)) camera->StartBlink();
    // Returns even when the id no longer matches a camera, which can happen between a change in
    // the core and the next refresh.
    return;
  }
  const int trackable = mTrackableItems.Find(item);
  if (trackable >= 0 && mGroupItems.Find(item) < 0) {
    mCore.SelectTrackable(trackable);
    cExplorerContext context;
    context.index = trackable;
    emit CommandRequested(kShowTrackablePropertiesPane, context);
  }
}

// The context is captured by value, so its fields must be filled in before this call; later
// changes do not reach the action. The command is also stored as the action's data, which lets
// code holding the menu tell the entries apart.
void CResourcesPane::AddCommand(QMenu& menu, const QString& text, int command, const cExplorerContext& context,
                                bool enabled) {
  QAction* action = menu.addAction(text);
  action->setData(command);
  action->setEnabled(enabled);
  connect(action, &QAction::triggered, this, [this, command, context] { emit CommandRequested(command, context); });
}

// Finds out what the row is, fills the context and builds the matching menu. An item is put into
// one map at most, so the order of the lookups does not decide the result. Rows that are in no map
// and are not the cameras or groups root, such as "USB" or the trackables root, return without a
// menu. A fill hook, when set, replaces the built-in entries for its kind of row.
void CResourcesPane::ShowItemMenu(QTreeWidgetItem* item, const QPoint& screen) {
  if (!item) return;
  QMenu menu(this);
  cExplorerContext context;
  int value = -1;
  if (item == mCamerasRoot) {
    AddTitle(menu, "Helivex Devices");
    AddCommand(menu, "Open File...", kOpenFile, context);
    AddCommand(menu, "Add Camera From File...", kAddCameraFromFile, context);
    // Both texts send the same command, so its receiver must decide between starting and stopping
    // by itself.
    AddCommand(menu, mCore.FileOutputCount() > 0 ? "Stop Recording" : "Record All Cameras...", kRecordAllCameras, context);
    AddCommand(menu, "Reset Camera Frame Queues", kResetCameraFrameQueues, context);
  } else if (item == mGroupsRoot) {
    AddTitle(menu, "Camera Groups");
    Visorium::SyncSettings sync;
    bool synchronised = false;
    // Asks for a manager that already exists. Without one, the groups count as not synchronised
    // and "Add Camera Group" stays enabled; a sync mode other than 0 disables it.
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->GetSyncSettings(sync);
      synchronised = sync.mMode != 0;
    }
    AddCommand(menu, "Add Camera Group", kAddCameraGroup, context, !synchronised);
  } else if ((value = mGroupItems.Find(item)) >= 0) {
    context.groupIndex = value;
    if (fillCameraGroupPopup) {
      fillCameraGroupPopup(menu, context);   // the filler adds "Remove Camera Group" too
    } else {
      AddTitle(menu, QString::asprintf("Camera Group #%d", value + 1));
      AddCommand(menu, "Properties...", kGroupProperties, context);
      AddCommand(menu, "Identify", kIdentifyGroup, context);
      AddCommand(menu, "Remove Camera Group", kRemoveCameraGroup, context);
    }
  } else if ((value = mCameraItems.Find(item)) >= 0) {
    context.cameraId = value;
    if (fillCameraPopup) {
      fillCameraPopup(menu, context);
    } else if (TrackerCamera* camera = mCore.CameraByID(value)) {
      AddTitle(menu, QString::asprintf("Camera %d", camera->DisplayNumber()));
    }
  } else if ((value = mRigidBodyItems.Find(item)) >= 0) {
    context.index = value;
    if (fillRigidBodyPopup) {
      fillRigidBodyPopup(menu, context);
    } else {
      const cRigidBody* body = mCore.RigidBody(value);
      AddTitle(menu, body ? QString::fromStdString(body->GetName()) : QString());
      AddCommand(menu, "Properties...", kRigidBodyProperties, context);
      AddCommand(menu, "Remove", kRemoveRigidBody, context);
    }
  } else if ((value = mTrackableItems.Find(item)) >= 0) {
    context.index = value;
    if (fillTrackablePopup) {
      fillTrackablePopup(menu, context);
    } else {
      const cTrackable* trackable = mCore.TrackableByIndex(value);
      AddTitle(menu, trackable ? TrackableName(trackable) : QString());
      if (mCore.SelectedMarkerCount() == 1) {
        const ::Marker* marker = mCore.SelectedMarker(0);
        // The pivot entry needs exactly one selected marker, with a label below ten times the
        // number of trackables: with 2 trackables label 19 passes and label 20 does not.
        if (marker && marker->label < 10 * mCore.TrackableCount()) {
          AddCommand(menu, "Set Trackable Pivot Point", kSetTrackablePivot, context);
        }
      }
      AddCommand(menu, "Properties...", kTrackableProperties, context);
      AddCommand(menu, "Reset Pivot", kResetPivot, context);
      AddCommand(menu, "Remove", kRemoveTrackable, context);
    }
  } else if ((value = mDeviceItems.Find(item)) >= 0) {
    context.cameraId = value;
    if (fillDevicePopup) {
      fillDevicePopup(menu, context);
    } else {
      // The map holds the device's camera id.
      DeviceEntry* entry = mCore.DeviceEntryByID(value);
      Visorium::Camera* device = entry ? entry->Device() : nullptr;
      AddTitle(menu, device ? QString::fromStdString(device->Name()) : QString());
      QMenu* super = menu.addMenu("Super User");
      // A running console adds its port to the text and a check mark to the entry. The action is
      // made by hand rather than through AddCommand because it must be checkable, but it emits the
      // same kind of signal.
      Visorium::cModuleConsole* console = entry ? entry->ActiveConsole() : nullptr;
      QAction* action = super->addAction(console ? QString::asprintf("Camera Debug Console (Port: %d)", console->Port())
                                                 : QString("Camera Debug Console"));
      action->setData(static_cast<int>(kCameraDebugConsole));
      action->setCheckable(true);
      action->setChecked(console != nullptr);
      connect(action, &QAction::triggered, this, [this, context] { emit CommandRequested(kCameraDebugConsole, context); });
    }
  } else {
    return;
  }
  // The menu lives on this function's stack. exec blocks until the menu closes, and a showMenu
  // hook must likewise be finished with the menu when it returns.
  if (showMenu) {
    showMenu(menu, screen);
  } else {
    menu.exec(screen);
  }
}
