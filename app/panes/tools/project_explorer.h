#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class cAppCore;
class cUsbDeviceTree;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// What a context menu of the explorer is about; the main window's command handlers read it.
struct cExplorerContext {
  int cameraId = -1;     // camera or device id
  int index = -1;        // rigid-body or trackable index
  int groupIndex = -1;   // camera-group index
};

// The "Project Explorer" pane: a tree of what the engine core holds (cameras, devices,
// rigid bodies, camera groups with their cameras, trackables, cameras by connection),
// rebuilt from scratch by RefreshTree when the window learns that any of them changed. A
// click on a camera makes it blink; a click on a trackable selects it and asks for the
// Trackable Properties pane; a right click opens the item's menu, whose commands go to the
// main window through CommandRequested. UI thread only.
class CResourcesPane : public QWidget {
  Q_OBJECT

 public:
  // The commands of the pane's own menus (the main window carries them out).
  enum Command : int {
    kOpenFile = 41901,
    kAddCameraFromFile = 37781,
    kRecordAllCameras = 37785,
    kResetCameraFrameQueues = 41987,
    kAddCameraGroup = 37802,
    kRemoveCameraGroup = 37804,
    kGroupProperties = 41007,
    kIdentifyGroup = 37805,
    kRigidBodyProperties = 37810,
    kRemoveRigidBody = 37809,
    kSetTrackablePivot = 41010,
    kResetPivot = 41011,
    kTrackableProperties = 41945,
    kRemoveTrackable = 41946,
    kCameraDebugConsole = 41990,
    kShowTrackablePropertiesPane = 32794,
  };
  // Capacities of the item maps; items past them are shown but not acted on.
  static constexpr int kCameraItems = 256;
  static constexpr int kGroupItems = 16;
  static constexpr int kRigidBodyItems = 128;
  static constexpr int kTrackableItems = 32;
  static constexpr int kDeviceItems = 256;

  CResourcesPane(cAppCore& core, QWidget* parent = nullptr);
  ~CResourcesPane() override;

  void RefreshTree();
  // The platform's USB tree for the "USB" branch (not owned; null lists names alone).
  void SetUsbDeviceTree(const cUsbDeviceTree* tree) { mUsbTree = tree; }

  // The main window's parts of the menus; each fills the menu for the context. Unset,
  // the pane adds the items it knows of (a camera's menu then holds its title only).
  std::function<void(QMenu&, const cExplorerContext&)> fillCameraPopup;
  std::function<void(QMenu&, const cExplorerContext&)> fillCameraGroupPopup;
  std::function<void(QMenu&, const cExplorerContext&)> fillRigidBodyPopup;
  std::function<void(QMenu&, const cExplorerContext&)> fillTrackablePopup;
  std::function<void(QMenu&, const cExplorerContext&)> fillDevicePopup;
  // Shows a built menu at a screen point; unset, the menu runs at once (tests replace it).
  std::function<void(QMenu&, const QPoint&)> showMenu;

  // Builds and shows the menu of the item (the right click's work).
  void ShowItemMenu(QTreeWidgetItem* item, const QPoint& screen);
  void ClickItem(QTreeWidgetItem* item);   // the single click's work

  QTreeWidget* Tree() const { return mTree; }
  // The roots, null while absent.
  QTreeWidgetItem* CamerasRoot() const { return mCamerasRoot; }
  QTreeWidgetItem* DevicesRoot() const { return mDevicesRoot; }
  QTreeWidgetItem* RigidBodiesRoot() const { return mRigidBodiesRoot; }
  QTreeWidgetItem* GroupsRoot() const { return mGroupsRoot; }
  QTreeWidgetItem* TrackablesRoot() const { return mTrackablesRoot; }
  QTreeWidgetItem* ConnectionsRoot() const { return mConnectionsRoot; }
  QTreeWidgetItem* UsbItem() const { return mUsb; }

 signals:
  void CommandRequested(int command, cExplorerContext context);

 private:
  // A fixed-capacity map from items to numbers; adding to a full map does nothing.
  class cItemMap {
   public:
    explicit cItemMap(int capacity) : mCapacity(capacity) {}
    void Add(QTreeWidgetItem* item, int value);
    int Find(const QTreeWidgetItem* item) const;   // -1 when missing
    void Clear() { mEntries.clear(); }

   private:
    int mCapacity;
    std::vector<std::pair<const QTreeWidgetItem*, int>> mEntries;
  };

  QTreeWidgetItem* AddRoot(const QString& text, int image);
  QTreeWidgetItem* AddChild(QTreeWidgetItem* parent, const QString& text, int image);
  void FillUsbBranch();
  void OnExpansionChanged(QTreeWidgetItem* item, bool expanded);
  void AddCommand(QMenu& menu, const QString& text, int command, const cExplorerContext& context, bool enabled = true);

  cAppCore& mCore;
  QTreeWidget* mTree;
  const cUsbDeviceTree* mUsbTree = nullptr;
  bool mRebuilding = false;
  QTreeWidgetItem* mCamerasRoot = nullptr;
  QTreeWidgetItem* mDevicesRoot = nullptr;
  QTreeWidgetItem* mRigidBodiesRoot = nullptr;
  QTreeWidgetItem* mGroupsRoot = nullptr;
  QTreeWidgetItem* mTrackablesRoot = nullptr;
  QTreeWidgetItem* mConnectionsRoot = nullptr;
  QTreeWidgetItem* mUsb = nullptr;
  // Remembered expansion: cameras, devices, camera groups, rigid bodies, trackables,
  // devices by connection.
  std::array<bool, 6> mExpanded = {true, true, true, true, true, false};
  bool mUsbFilled = false;
  int mCameraCount = 0;
  cItemMap mCameraItems{kCameraItems};
  cItemMap mGroupItems{kGroupItems};
  cItemMap mRigidBodyItems{kRigidBodyItems};
  cItemMap mTrackableItems{kTrackableItems};
  cItemMap mDeviceItems{kDeviceItems};
};
