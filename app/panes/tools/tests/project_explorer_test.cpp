// The project explorer over an engine core without a transport: test cameras behind fake
// inputs of each connection kind, camera groups, a rigid body and trackables; the USB
// branch comes from a fake device tree, never from this machine's.
#include "app/panes/tools/project_explorer.h"
#include "app/panes/tools/usb_device_tree.h"
#include "app/testing/gui_test_support.h"
#include "camera/input/input_base.h"
#include "core/devices/device_entry.h"
#include "core/devices/streamable_trackable.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "core/tests/groups/groups_test_support.h"
#include "core/tests/simulated_views.h"

#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Stands in for a camera's connection. The explorer sorts cameras by the type number: in this
// fixture 4 lands under "Ethernet", 2 under "File System" and 1 under "USB".
class FakeInput : public Visorium::cInputBase {
 public:
  FakeInput(int type, std::string path) : mType(type), mPath(std::move(path)) {}
  bool NoReplies() override { return true; }
  int InputType() override { return mType; }
  std::string Path() override { return mPath; }

 private:
  int mType;
  std::string mPath;
};

// Answers from a map filled by the test. An id missing from the map gives nullopt, meaning the
// node cannot be located, which differs from a node with an empty list of parents.
class FakeUsbTree : public cUsbDeviceTree {
 public:
  std::optional<QStringList> ParentNames(const QString& instanceId) const override {
    asked.push_back(instanceId);
    const auto found = nodes.find(instanceId);
    if (found == nodes.end()) return std::nullopt;
    return found->second;
  }
  std::map<QString, QStringList> nodes;
  // Mutable because the lookup is const. Ids are recorded before the search, so failed lookups
  // count too, and the size tells how often the pane asked.
  mutable std::vector<QString> asked;
};

// A null item yields an empty list, so a root that is absent compares as having no children.
QStringList Children(const QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; item && i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

QStringList Roots(const QTreeWidget* tree) {
  QStringList texts;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(0);
  return texts;
}

// The rigid-body root exists only while there are bodies; the other roots stay, even when empty.
// The "(2)" comes from the two camera groups a new engine has.
TEST(ProjectExplorer, AnEmptyEngineShowsItsRootsOnly) {
  CoreTesting::OfflineEngine engine;
  CResourcesPane pane(*engine.core);
  pane.RefreshTree();
  EXPECT_EQ(Roots(pane.Tree()),
            (QStringList{"Helivex Cameras", "Devices", "Camera Groups (2)", "Trackables", "Devices By Connection"}));
  EXPECT_EQ(pane.RigidBodiesRoot(), nullptr);
  EXPECT_EQ(Children(pane.ConnectionsRoot()), (QStringList{"Ethernet", "File System", "Virtual", "USB"}));
  EXPECT_TRUE(pane.CamerasRoot()->font(0).bold());
  // Follows the pane's initial expansion record, in which the connection branch is the only one
  // that starts closed.
  EXPECT_FALSE(pane.ConnectionsRoot()->isExpanded());
  EXPECT_TRUE(pane.GroupsRoot()->isExpanded());

  // The higher index goes first, so that removing it does not shift the one still to be removed.
  engine->RemoveSyncGroup(engine->SyncGroupByIndex(1), true);
  engine->RemoveSyncGroup(engine->SyncGroupByIndex(0), true);
  pane.RefreshTree();
  // A count of zero is left out of the text altogether; it does not appear as "(0)".
  EXPECT_EQ(pane.GroupsRoot()->text(0), "Camera Groups");
}

class ExplorerWithCameras : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ethernet, file, virtual and USB cameras.
    Add(11, "Camera 5113", std::make_unique<FakeInput>(4, "10.0.0.11"));
    Add(12, "Take Camera", std::make_unique<FakeInput>(2, "/takes/a.cam"));
    // A camera with no input attached is the case that the explorer lists under "Virtual".
    Add(13, "Virtual Camera", nullptr);
    Add(14, "USB Camera",
        std::make_unique<FakeInput>(1, "\\\\?\\usb#vid_1234&pid_0001#5&2a3b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"));
    engine->AddRigidBody("Wand Body");
    const std::vector<Marker> body = CoreTesting::BodyInEngine();
    ASSERT_TRUE(engine->AddTrackable(std::make_unique<cStreamableTrackable>(static_cast<int>(body.size()), body.data(), true)));
    cCameraGroupSettings settings = engine->SyncGroupByIndex(0)->GetSettings();
    // The label shows this offset in milliseconds, so 2500 must appear as "2.5ms". The second
    // group keeps its default and shows no delay.
    settings.shutterOffset = 2500;
    engine->SyncGroupByIndex(0)->SetSettings(settings);
    // The key is the instance id derived from the USB camera's path above. The names run from the
    // nearest parent upwards and include an empty one and a PCI bus, which must not show up in the
    // item's text.
    usb.nodes["usb\\vid_1234&pid_0001\\5&2a3b&0&2"] = {"Generic USB Hub", "", "USB Root Hub",
                                                       "Intel(R) ICH10 Family USB Enhanced Host Controller - 3A3A",
                                                       "PCI Bus"};
  }
  // An ASSERT in this helper leaves only the helper, so SetUp would go on after a failed add.
  void Add(int serial, const char* name, std::unique_ptr<FakeInput> input) {
    CoreTesting::ImagingCamera* camera = cameras.Make(serial);
    camera->SetName(name);
    if (input) {
      // The camera gets a plain pointer while ownership goes to the inputs vector. Moving the
      // unique_ptr, or growing the vector, does not move the object, so the pointer stays valid.
      camera->AttachInput(input.get());
      inputs.push_back(std::move(input));
    }
    ASSERT_TRUE(engine->AddCamera(new TrackerCamera(camera)));
  }
  // Looks a camera up by its name instead of by position; null when no camera matches, so callers
  // check before using it.
  TrackerCamera* ByName(const char* name) {
    for (int i = 0; i < engine->CameraCount(); ++i) {
      if (engine->CameraByIndex(i)->Camera()->Name() == name) return engine->CameraByIndex(i);
    }
    return nullptr;
  }

  std::vector<std::unique_ptr<FakeInput>> inputs;   // outlive the cameras
  CoreTesting::ImagingCameraSet cameras;
  CoreTesting::OfflineEngine engine;
  FakeUsbTree usb;
};

TEST_F(ExplorerWithCameras, TheTreeFollowsTheEngine) {
  CResourcesPane pane(*engine.core);
  // The tree is set before the first refresh. It is not owned by the pane, so the fixture's object
  // has to outlive it.
  pane.SetUsbDeviceTree(&usb);
  pane.resize(300, 520);
  pane.show();
  pane.RefreshTree();
  EXPECT_EQ(pane.CamerasRoot()->text(0), "Helivex Cameras (4)");
  EXPECT_EQ(Children(pane.CamerasRoot()), (QStringList{"Camera 5113", "Take Camera", "Virtual Camera", "USB Camera"}));
  ASSERT_NE(pane.RigidBodiesRoot(), nullptr);
  EXPECT_EQ(pane.RigidBodiesRoot()->text(0), "Rigid Bodies (1)");
  EXPECT_EQ(Children(pane.RigidBodiesRoot()), QStringList{"Wand Body"});
  EXPECT_EQ(pane.TrackablesRoot()->text(0), "Trackables (1)");
  EXPECT_EQ(Children(pane.TrackablesRoot()), QStringList{engine->TrackableByIndex(0)->Settings().name});
  // Children of the group root come in engine order, so child 0 is the group whose shutter offset
  // was set in SetUp.
  EXPECT_EQ(pane.GroupsRoot()->child(0)->text(0), "Camera Group #1 (Shutter Delay 2.5ms)");
  EXPECT_EQ(pane.GroupsRoot()->child(1)->text(0), "Camera Group #2");
  // Summed over both groups, because the test does not depend on which group each camera joined,
  // just on all four being listed once in total.
  int inGroups = 0;
  for (int g = 0; g < pane.GroupsRoot()->childCount(); ++g) inGroups += pane.GroupsRoot()->child(g)->childCount();
  EXPECT_EQ(inGroups, 4);
  QTreeWidgetItem* byConnection = pane.ConnectionsRoot();
  EXPECT_EQ(Children(byConnection->child(0)), QStringList{"Camera 5113"});
  EXPECT_EQ(Children(byConnection->child(1)), QStringList{"Take Camera"});
  EXPECT_EQ(Children(byConnection->child(2)), QStringList{"Virtual Camera"});
  EXPECT_TRUE(Children(pane.UsbItem()).isEmpty());   // filled when the branch opens

  // Opening "Devices By Connection" walks the USB tree once per rebuild.
  pane.ConnectionsRoot()->setExpanded(true);
  // The path reads from the controller down to the camera. The long controller name shrinks to
  // "USB EHCI 3A3A", and the empty name, the root hub and the PCI bus are dropped.
  EXPECT_EQ(Children(pane.UsbItem()), QStringList{"USB EHCI 3A3A\\Generic USB Hub\\USB Camera"});
  ASSERT_EQ(usb.asked.size(), 1u);
  EXPECT_EQ(usb.asked[0], "usb\\vid_1234&pid_0001\\5&2a3b&0&2");
  pane.ConnectionsRoot()->setExpanded(false);
  // Closing and opening again must not fill the branch a second time; a repeated fill would append
  // a duplicate and give two children.
  pane.ConnectionsRoot()->setExpanded(true);
  EXPECT_EQ(pane.UsbItem()->childCount(), 1);
  pane.Tree()->expandAll();
  GuiTesting::SaveSnapshot(&pane, "tool_panes/project_explorer");

  // A rebuild keeps the expansion the user chose and fills the branch again.
  pane.GroupsRoot()->setExpanded(false);
  engine->RemoveRigidBody(0);
  // The rebuild replaces the items, so pointers taken earlier, such as byConnection, must not be
  // used after it; the checks below fetch the roots again.
  pane.RefreshTree();
  EXPECT_EQ(pane.RigidBodiesRoot(), nullptr);
  EXPECT_FALSE(pane.GroupsRoot()->isExpanded());
  EXPECT_TRUE(pane.ConnectionsRoot()->isExpanded());
  // The branch is open during the rebuild and sends no new expansion by the user, so the refresh
  // itself has to fill it.
  EXPECT_EQ(pane.UsbItem()->childCount(), 1);

  // Without a tree (or a node it cannot locate) the camera's name stands alone.
  usb.nodes.clear();
  pane.RefreshTree();
  EXPECT_EQ(Children(pane.UsbItem()), QStringList{"USB Camera"});
}

// A camera click acts on the camera directly and sends no command, whereas a trackable click
// changes the engine's selection and also asks the window for a pane.
TEST_F(ExplorerWithCameras, ClicksBlinkCamerasAndSelectTrackables) {
  CResourcesPane pane(*engine.core);
  pane.RefreshTree();
  std::vector<std::pair<int, cExplorerContext>> commands;
  QObject::connect(&pane, &CResourcesPane::CommandRequested,
                   [&](int command, cExplorerContext context) { commands.emplace_back(command, context); });
  TrackerCamera* camera = ByName("Take Camera");
  ASSERT_NE(camera, nullptr);
  // Stops any blinking left from setup, so that a start time above zero can only come from the
  // click.
  camera->StopBlink();
  // Child 1 is "Take Camera", the second one added; the items follow the order in which the engine
  // holds the cameras.
  pane.ClickItem(pane.CamerasRoot()->child(1));
  EXPECT_GT(camera->BlinkStartTime(), 0.0);
  EXPECT_TRUE(commands.empty());

  // Clears the selection first, otherwise a current trackable afterwards would not show that the
  // click chose it.
  engine->SelectTrackable(-1);
  pane.ClickItem(pane.TrackablesRoot()->child(0));
  ASSERT_NE(engine->CurrentTrackable(), nullptr);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, 32794);
  pane.ClickItem(pane.TrackablesRoot());   // a root is no trackable
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(ExplorerWithCameras, RightClicksOpenTheItemsMenus) {
  CResourcesPane pane(*engine.core);
  pane.RefreshTree();
  QStringList shown;
  std::vector<bool> enabled;
  int choose = -1;   // the entry a user picks while the menu is up
  // Replaces the step that would run the menu and wait for a user. It records the entries while
  // the menu still exists, since they are read as text and flags and not kept as pointers.
  pane.showMenu = [&](QMenu& menu, const QPoint&) {
    shown.clear();
    enabled.clear();
    for (QAction* action : menu.actions()) {
      shown << action->text();
      enabled.push_back(action->isEnabled());
    }
    // Triggering happens inside the hook, while the menu and its connections are alive. The number
    // counts the title as entry 0.
    if (choose >= 0) menu.actions().at(choose)->trigger();
  };
  std::vector<std::pair<int, cExplorerContext>> commands;
  QObject::connect(&pane, &CResourcesPane::CommandRequested,
                   [&](int command, cExplorerContext context) { commands.emplace_back(command, context); });

  pane.ShowItemMenu(pane.CamerasRoot(), {});
  EXPECT_EQ(shown, (QStringList{"Helivex Devices", "Open File...", "Add Camera From File...", "Record All Cameras...",
                                "Reset Camera Frame Queues"}));
  pane.ShowItemMenu(pane.GroupsRoot(), {});
  EXPECT_EQ(shown, (QStringList{"Camera Groups", "Add Camera Group"}));
  EXPECT_TRUE(enabled[1]);

  pane.ShowItemMenu(pane.GroupsRoot()->child(1), {});
  EXPECT_EQ(shown, (QStringList{"Camera Group #2", "Properties...", "Identify", "Remove Camera Group"}));
  // Entry 3 is "Remove Camera Group" with the title at 0. It is set back to -1 right after, so the
  // menus that follow are only listed.
  choose = 3;
  pane.ShowItemMenu(pane.GroupsRoot()->child(1), {});
  choose = -1;
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, CResourcesPane::kRemoveCameraGroup);
  // The pane merely reports the request with the index of the clicked group. It removes nothing
  // itself, so both groups are still there for the rest of the test.
  EXPECT_EQ(commands[0].second.groupIndex, 1);

  pane.ShowItemMenu(pane.RigidBodiesRoot()->child(0), {});
  EXPECT_EQ(shown, (QStringList{"Wand Body", "Properties...", "Remove"}));
  pane.ShowItemMenu(pane.TrackablesRoot()->child(0), {});
  EXPECT_EQ(shown, (QStringList{engine->TrackableByIndex(0)->Settings().name, "Properties...", "Reset Pivot", "Remove"}));

  // A device: its name as title and the debug console under "Super User".
  CoreTesting::ImagingCamera* hub = cameras.Make(900);
  hub->SetName("Sync Hub");
  hub->AddUser();   // the engine's entry takes over one use
  ASSERT_TRUE(engine->AddDevice(new DeviceEntry(hub)));
  // The device was added after the first refresh, so it appears only once the tree is rebuilt.
  pane.RefreshTree();
  EXPECT_EQ(pane.DevicesRoot()->text(0), "Devices (1)");
  ASSERT_EQ(Children(pane.DevicesRoot()), QStringList{"Sync Hub"});
  choose = -1;
  QStringList console;
  // A second hook that also looks one level into submenus, because the debug console is not an
  // entry of the menu itself.
  pane.showMenu = [&](QMenu& menu, const QPoint&) {
    shown.clear();
    for (QAction* action : menu.actions()) {
      shown << action->text();
      if (action->menu()) {
        for (QAction* inner : action->menu()->actions()) console << inner->text();
      }
    }
  };
  pane.ShowItemMenu(pane.DevicesRoot()->child(0), {});
  EXPECT_EQ(shown, (QStringList{"Sync Hub", "Super User"}));
  EXPECT_EQ(console, QStringList{"Camera Debug Console"});

  // The main window's camera menu, with the camera's id in the context.
  cExplorerContext asked;
  pane.fillCameraPopup = [&](QMenu& menu, const cExplorerContext& context) {
    asked = context;
    menu.addAction("From the window");
  };
  pane.ShowItemMenu(pane.CamerasRoot()->child(0), {});
  // Once the window supplies the filler, the menu holds that filler's entries alone; the pane adds
  // no title of its own.
  EXPECT_EQ(shown, QStringList{"From the window"});
  EXPECT_EQ(asked.cameraId, ByName("Camera 5113")->Camera()->CameraID());
}

// The device-path prefix and the final "#{...}" part are cut off and each remaining "#" becomes a
// backslash. Input lacking those parts is still converted, and a lone "{only}" or an empty path
// comes back unchanged.
TEST(UsbBranch, DevicePathsBecomeInstanceIds) {
  const struct {
    const char* path;
    const char* id;
  } cases[] = {
      {"\\\\?\\usb#vid_1234&pid_0001#5&2a3b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", "usb\\vid_1234&pid_0001\\5&2a3b&0&2"},
      {"usb#vid_1#x", "usb\\vid_1\\x"},
      {"{only}", "{only}"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(UsbBranch::InstanceId(c.path), c.id);
  }
}

}  // namespace

// The Linux tree, laid out in a folder of the test's own: bus 1, a hub on port 4, the
// camera on the hub's port 2.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

TEST(UsbBranch, SysfsTreeNamesTheHubsUpToTheRootHub) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // Makes one device folder as sysfs would. The ASSERTs leave only the lambda, and an empty
  // product gives a folder without a product file, like a device that reports no name.
  auto node = [&](const QString& name, const QByteArray& product) {
    ASSERT_TRUE(QDir(root.path()).mkpath(name));
    if (product.isEmpty()) return;
    QFile file(root.path() + '/' + name + "/product");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The line break imitates what sysfs files end with, so the reader has to trim it or it would
    // appear inside the item's text.
    file.write(product + "\n");
  };
  node("usb1", "EHCI Host Controller");
  node("1-4", "USB2.0 Hub");
  node("1-4.2", "Camera");
  node("1-5", "");
  const cSysfsUsbDeviceTree tree(root.path());
  // For "001-4.2" the zeros of the bus number are dropped, giving 1-4.2; cutting the last port
  // gives the hub 1-4, and above it stands usb1. The texts are joined from the root down. Paths
  // that lead to no node, whether unknown, malformed or too deep, give the camera's name alone.
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"usb#vid_1234&pid_0001#001-4.2", "EHCI Host Controller\\USB2.0 Hub\\Cam"},
      {"usb#vid_1234&pid_0001#001-5", "EHCI Host Controller\\Cam"},
      {"usb#vid_1234&pid_0001#001-7", "Cam"},   // not in the tree
      {"usb#vid_1234&pid_0001#../../etc", "Cam"},
      {"usb#vid_1234&pid_0001#1-4.2.9.9.9.9.9.9.9", "Cam"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The camera's own product name is not used, only those of its parents: the folder 1-4.2 says
    // "Camera", yet the text ends in the "Cam" passed here.
    EXPECT_EQ(UsbBranch::ItemText(c.path, "Cam", &tree), c.text);
  }
}

}  // namespace
