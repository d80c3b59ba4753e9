// The right-click menus on a real main window against simulated cameras: the menus of
// Ethernet cameras (network, MJPEG) and of USB cameras of several revisions with a
// three-imager bar, their items, ticks and greyed items, and what each command changes
// on the camera, on the simulated device and in the engine core. Also the camera-group,
// rigid-body and trackable menus, the debug console's terminal, and commands whose
// camera or object went away after the menu opened.
#include "app/kit/scripted_answers.h"
#include "app/kit/slider_ctrl.h"
#include "app/shell/main_frame.h"
#include "app/shell/popup_command_ids.h"
#include "app/shell/popup_commands.h"
#include "app/shell/popup_menu_context.h"
#include "app/shell/profile.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "camera/console/module_console.h"
#include "camera/input/input_base.h"
#include "camera/usb/input_manager_usb.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "platform/usb/usb_bus.h"
#include "tools/usb_sim/simulated_usb_bus.h"
#include "tools/usb_sim/simulated_usb_camera.h"
#include "tracking/rigidbodies/engine_rigid_body.h"
#include "tracking/trackables/trackable.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>

#include <cmath>
#include <map>
#include <set>

namespace {

using GuiTesting::WaitFor;
using namespace PopupCommands;

constexpr int kDiscoveryMilliseconds = 3 * GuiTesting::kWaitMilliseconds;

// The menu as a user reads it: one line per item, "[x]" ticked, "(grey)" disabled,
// sub-menus indented.
void Flatten(QMenu* menu, const QString& indent, QStringList& lines) {
  for (QAction* action : menu->actions()) {
    QString line = indent + (action->menu() ? action->menu()->title() : action->text());
    if (action->isCheckable() && action->isChecked()) line += " [x]";
    if (!action->isEnabled()) line += " (grey)";
    lines << line;
    if (action->menu()) Flatten(action->menu(), indent + "  ", lines);
  }
}

void FlattenData(const PopupMenus::MenuItem& menu, const QString& indent, QStringList& lines) {
  for (const PopupMenus::MenuItem& item : menu.items) {
    QString line = indent + QString::fromStdString(item.text);
    if (item.kind == PopupMenus::ItemKind::kSlider) line = indent;
    if (item.ticked) line += " [x]";
    if (!item.enabled) line += " (grey)";
    lines << line;
    if (item.kind == PopupMenus::ItemKind::kSubMenu) FlattenData(item, indent + "  ", lines);
  }
}

// Private profile for the test (the console's terminal is read from it).
class ProfileScope {
 public:
  ProfileScope() {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mFolder.path());
    GuiTesting::SkipQuickStart();
  }
  QString Folder() const { return mFolder.path(); }

 private:
  QTemporaryDir mFolder;
};

// What both fixtures share: the window, menus opened on it and commands chosen.
class MenuDriver {
 public:
  void StartWindow() {
    mFrame = std::make_unique<CMainFrame>();
    mFrame->show();
  }
  void CloseWindow() {
    // The menus' changes are not the test's to keep: the close's question is answered
    // Don't Save.
    GuiTesting::cScriptedAnswers discard(QMessageBox::No);
    if (mFrame) mFrame->close();
    mFrame.reset();
  }
  cAppCore* Core() const { return cAppCore::Existing(); }

  PopupMenuContext* Show(std::unique_ptr<PopupMenuContext> context) {
    mFrame->ShowPopupMenu(std::move(context));
    PopupMenuContext* shown = mFrame->PopupContext();
    EXPECT_TRUE(WaitFor([&] { return shown->PopupBar()->isVisible(); }));
    return shown;
  }
  std::unique_ptr<PopupMenuContext> NewContext() {
    const QPoint at = mFrame->geometry().topLeft() + QPoint(200, 150);
    return std::make_unique<PopupMenuContext>(mFrame.get(), at.x(), at.y());
  }
  PopupMenuContext* OpenCameraMenu(TrackerCamera* camera) {
    auto context = NewContext();
    context->cameraId = camera->Camera()->CameraID();
    mFrame->FillCameraPopup(*context, *camera);
    return Show(std::move(context));
  }
  // Chooses an item of the open menu as the user does: the action fires from the menu.
  void Choose(int id) {
    QAction* action = mFrame->PopupContext()->Action(id);
    ASSERT_NE(action, nullptr) << id;
    ASSERT_TRUE(action->isEnabled()) << id;
    action->trigger();
    mFrame->PopupContext()->PopupBar()->close();
  }
  // Clicks a top-level item of the open menu with the mouse.
  void Click(int id) {
    QMenu* menu = mFrame->PopupContext()->PopupBar();
    QAction* action = mFrame->PopupContext()->Action(id);
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }
  QStringList Lines() const {
    QStringList lines;
    Flatten(mFrame->PopupContext()->PopupBar(), "", lines);
    return lines;
  }
  void Snapshot(const std::string& name, const QString& subMenu = {}) {
    QMenu* menu = mFrame->PopupContext()->PopupBar();
    if (!subMenu.isEmpty()) {
      QMenu* sub = mFrame->PopupContext()->SubMenu(subMenu);
      ASSERT_NE(sub, nullptr);
      sub->popup(menu->geometry().topRight());
      ASSERT_TRUE(WaitFor([&] { return sub->isVisible(); }));
      menu = sub;
    }
    QTest::qWait(0);
    EXPECT_FALSE(GuiTesting::SaveSnapshot(menu, name).empty());
    if (!subMenu.isEmpty()) menu->close();
  }

  std::unique_ptr<CMainFrame> mFrame;
};

// ---------------------------------------------------------------- Ethernet cameras

class EthernetCameraMenus : public GuiTesting::SimulatedCamerasTest, public MenuDriver {
 protected:
  static constexpr int kCameras = 2;
  void SetUp() override {
    GuiTesting::SimulatedCamerasTest::SetUp();
    if (IsSkipped()) return;
    StartCameras(kCameras);
    StartWindow();
    ASSERT_TRUE(WaitFor([&] { return Core()->CameraCount() == kCameras; }, kDiscoveryMilliseconds));
    ASSERT_TRUE(WaitFor([&] {
      for (int i = 0; i < kCameras; ++i) {
        if (!Core()->CameraByIndex(i)->Camera()->IsStarted()) return false;
      }
      return true;
    }, kDiscoveryMilliseconds));
  }
  void TearDown() override {
    CloseWindow();
    GuiTesting::SimulatedCamerasTest::TearDown();
  }
  // The simulated device behind an engine camera.
  EthernetSim::cSimulatedEthernetCamera& DeviceOf(TrackerCamera* camera) {
    for (int i = 0; i < mRig->DeviceCount(); ++i) {
      Visorium::cInputBase* input = camera->Camera()->Input();
      if (input && std::string(input->DeviceID().c_str()) == mRig->Device(i).Config().identifier) {
        return mRig->Device(i);
      }
    }
    return mRig->Device(0);
  }
  bool DeviceGot(TrackerCamera* camera, uint16_t type, size_t after, int word = -1) {
    const auto commands = DeviceOf(camera).Commands();
    for (size_t i = after; i < commands.size(); ++i) {
      if (commands[i].type != type) continue;
      if (word < 0 || (commands[i].bytes.size() >= 8 && commands[i].bytes[4] == word)) return true;
    }
    return false;
  }
  ProfileScope mProfile;
};

TEST_F(EthernetCameraMenus, NetworkCameraMenuItemsAndCommandsReachTheDevice) {
  if (IsSkipped()) GTEST_SKIP();
  TrackerCamera* camera = Core()->CameraByIndex(0);
  Visorium::Camera* device = camera->Camera();
  ASSERT_EQ(device->Revision(), 11);
  OpenCameraMenu(camera);
  const QStringList lines = Lines();
  // Built from the same facts, the real menu reads as the data says.
  QStringList expected;
  FlattenData(PopupMenus::CameraMenu(PopupMenus::ReadCameraFacts(*camera, false)), "", expected);
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(lines.contains("Frame Rate")) << lines.join("\n").toStdString();
  EXPECT_FALSE(lines.filter("Enable Blocking Mask").size());
  EXPECT_TRUE(lines.contains("  MJPEG Mode"));
  EXPECT_TRUE(lines.contains("  Hard Reset"));
  EXPECT_TRUE(lines.contains("  Stop Camera"));
  EXPECT_TRUE(lines.contains("  Start Camera (grey)"));
  EXPECT_EQ(lines.filter(QRegularExpression("^  (Minimum|Low|Standard|High) Quality MJPEG$")).size(), 1);
  Snapshot("app/popup_menus/ethernet_camera_menu");
  Snapshot("app/popup_menus/ethernet_camera_settings", "Settings");

  // Segment mode: the camera switches and the device receives its video-type command.
  size_t seen = DeviceOf(camera).Commands().size();
  Choose(device->VideoType() == 0 ? kPrecisionMode : kSegmentMode);
  const int wanted = device->VideoType();
  EXPECT_TRUE(wanted == 0 || wanted == 4);
  EXPECT_TRUE(WaitFor([&] { return DeviceGot(camera, 17, seen); }));

  // MJPEG quality and the IR filter, each reaching the device.
  OpenCameraMenu(camera);
  seen = DeviceOf(camera).Commands().size();
  Choose(kMJPEGMinimum);
  EXPECT_TRUE(WaitFor([&] { return device->MJPEGQuality() == 25; }));
  EXPECT_TRUE(WaitFor([&] { return DeviceGot(camera, 31, seen); }));
  OpenCameraMenu(camera);
  const bool filter = device->IRFilter();
  Choose(kIRSpectrumOnly);
  EXPECT_EQ(device->IRFilter(), !filter);

  // Soft reset: the device packet of kind 23 with sub-code 4.
  OpenCameraMenu(camera);
  seen = DeviceOf(camera).Commands().size();
  Choose(kSoftReset);
  EXPECT_TRUE(WaitFor([&] { return DeviceGot(camera, 23, seen, 4); }));

  // The exposure slider applies its value and rewrites its label.
  PopupMenuContext* context = OpenCameraMenu(camera);
  ASSERT_NE(context->exposureSlider, nullptr);
  const int exposure = context->exposureSlider->minimum() + 7;
  context->exposureSlider->setValue(exposure);
  EXPECT_EQ(device->Exposure(), exposure);
  EXPECT_EQ(context->exposureLabel->text(), QString("Exposure: (%1)").arg(exposure));
  context->thresholdSlider->setValue(77);
  EXPECT_TRUE(WaitFor([&] { return device->Threshold() == 77; })) << device->Threshold();
  EXPECT_EQ(context->thresholdLabel->text(), "Threshold: (77)");

  // Identify, clicked with the mouse: the camera's glyph blinks.
  camera->StopBlink();
  Click(kIdentifyCamera);
  EXPECT_TRUE(WaitFor([&] { return camera->BlinkStartTime() > 0.0; }));

  // Stop and start.
  OpenCameraMenu(camera);
  Choose(kStopCamera);
  EXPECT_FALSE(device->IsStarted());
  OpenCameraMenu(camera);
  EXPECT_TRUE(Lines().contains("  Stop Camera (grey)"));
  Choose(kStartCamera);
  EXPECT_TRUE(WaitFor([&] { return device->IsStarted(); }));
}

TEST_F(EthernetCameraMenus, MJPEGAbove125AsksAndRevertChangesNothing) {
  if (IsSkipped()) GTEST_SKIP();
  TrackerCamera* camera = Core()->CameraByIndex(0);
  ASSERT_NE(camera->Group(), nullptr);
  ASSERT_EQ(camera->Group()->GroupType(), SyncGroup::kTypeEthernet);
  SetFrameRate(250);
  Visorium::Camera* device = camera->Camera();
  const int type = device->VideoType();
  ASSERT_NE(type, 6);

  QStringList asked;
  int answer = 102;
  ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    asked << question.key;
    return ScriptedAnswers::Answer{answer, {}, {}, {}};
  });
  OpenCameraMenu(camera);
  Choose(kMJPEGMode);
  EXPECT_EQ(asked, QStringList{"MJPEGFrameRate"});
  EXPECT_EQ(device->VideoType(), type);
  EXPECT_EQ(device->FrameRate(), 250);

  answer = 101;
  OpenCameraMenu(camera);
  Choose(kMJPEGMode);
  EXPECT_EQ(device->VideoType(), 6);
  for (int i = 0; i < camera->Group()->CameraCount(); ++i) {
    EXPECT_EQ(camera->Group()->Camera(i)->Camera()->FrameRate(), 125);
  }
  // At 125 or below the switch needs no question.
  TrackerCamera* other = Core()->CameraByIndex(1);
  other->SetVideoType(0, 0);
  asked.clear();
  OpenCameraMenu(other);
  Choose(kMJPEGMode);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(other->Camera()->VideoType(), 6);
}

TEST_F(EthernetCameraMenus, LaterMenuReplacesTheContextAndGoneCamerasAreNotTouched) {
  if (IsSkipped()) GTEST_SKIP();
  TrackerCamera* first = Core()->CameraByIndex(0);
  TrackerCamera* second = Core()->CameraByIndex(1);
  first->StopBlink();
  second->StopBlink();
  OpenCameraMenu(first);
  OpenCameraMenu(second);
  Choose(kIdentifyCamera);
  EXPECT_GT(second->BlinkStartTime(), 0.0);
  EXPECT_EQ(first->BlinkStartTime(), 0.0);

  // Commands no menu offers still act on the context camera: horizon and lens focus.
  OpenCameraMenu(second);
  first->SetHorizonAngle(5.0f);
  second->SetHorizonAngle(5.0f);
  ASSERT_TRUE(mFrame->OnPopupCommand(kClearHorizonAngle));
  EXPECT_EQ(second->HorizonAngle(), 0.0f);
  EXPECT_EQ(first->HorizonAngle(), 5.0f);
  ASSERT_TRUE(mFrame->OnPopupCommand(kClearAllHorizonAngles));
  EXPECT_EQ(first->HorizonAngle(), 0.0f);
  {
    GuiTesting::cScriptedAnswers cancel(QMessageBox::Cancel);
    mFrame->OnPopupCommand(kLensFocusMode);
    ASSERT_EQ(cancel.Messages().size(), 1u);
    EXPECT_EQ(cancel.Messages()[0].caption, "Camera Lens Focus Mode");
    EXPECT_FALSE(second->FocusMode());
  }
  {
    GuiTesting::cScriptedAnswers ok(QMessageBox::Ok);
    mFrame->OnPopupCommand(kLensFocusMode);
    EXPECT_TRUE(second->FocusMode());
  }

  // The camera goes between the menu opening and the click: nothing runs, the user is told.
  OpenCameraMenu(first);
  const int id = first->Camera()->CameraID();
  Core()->RemoveCameraByID(id);
  ASSERT_EQ(Core()->CameraByID(id), nullptr);
  const int count = Core()->CameraCount();
  Choose(kRemoveCamera);
  EXPECT_EQ(Core()->CameraCount(), count);
  EXPECT_TRUE(mFrame->statusBar()->currentMessage().contains("no longer connected"))
      << mFrame->statusBar()->currentMessage().toStdString();
}

// "Reset Camera Frame Queues": the cameras stop, the engine takes one frame step through
// the window's own guarded step (never a second, nested one), and after the pause every
// camera runs again.
TEST_F(EthernetCameraMenus, ResetFrameQueuesStepsThroughTheWindowsGuard) {
  if (IsSkipped()) GTEST_SKIP();
  const uint64_t calls = mFrame->FrameStepCalls();
  ASSERT_TRUE(mFrame->RunPopupCommand(kResetCameraFrameQueues, -1, -1, -1));
  EXPECT_EQ(mFrame->FrameStepCalls(), calls + 1) << "the step went round the window's guard";
  for (int i = 0; i < kCameras; ++i) EXPECT_FALSE(Core()->CameraByIndex(i)->Camera()->IsStarted()) << i;
  EXPECT_TRUE(WaitFor([&] {
    for (int i = 0; i < kCameras; ++i) {
      if (!Core()->CameraByIndex(i)->Camera()->IsStarted()) return false;
    }
    return true;
  }));
}

TEST_F(EthernetCameraMenus, DebugConsoleOpensInTheProfilesTerminalOnLoopback) {
  if (IsSkipped()) GTEST_SKIP();
  cPopupCommands::sConsoleLaunchMilliseconds = 0;
  // Consoles count up from one port in every process, so tests running beside this one
  // would take the same ports, and from a port the kernel handed out the next ones may be
  // other connections' own: start at free ports below the kernel's ephemeral range.
  const int kConsoles = 3;
  int base = 0;
  for (int attempt = 0; attempt < 100 && !base; ++attempt) {
    const int candidate = 20000 + QRandomGenerator::global()->bounded(10000);
    bool free = true;
    for (int i = 0; i < kConsoles && free; ++i) {
      QTcpServer probe;
      free = probe.listen(QHostAddress::LocalHost, static_cast<quint16>(candidate + i));
    }
    if (free) base = candidate;
  }
  ASSERT_NE(base, 0);
  Visorium::cModuleConsole::SetNextPort(base);
  TrackerCamera* camera = Core()->CameraByIndex(0);
  // A stand-in terminal that writes down what it was started with.
  const QString log = mProfile.Folder() + "/terminal.txt";
  const QString script = mProfile.Folder() + "/terminal.sh";
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString("#!/bin/sh\necho \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(log).toUtf8());
  }
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ShellProfile()->setValue(cPopupCommands::kTerminalKey, script + " {url} {port}");

  OpenCameraMenu(camera);
  EXPECT_TRUE(Lines().contains("  Camera Debug Console"));
  Choose(kCameraDebugConsole);
  Visorium::cModuleConsole* console = camera->Console();
  ASSERT_NE(console, nullptr);
  const int port = console->Port();
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(log); }));
  QFile written(log);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()).trimmed(), QString("telnet://127.0.0.1:%1 %1").arg(port));
  // The console answers on loopback.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  EXPECT_TRUE(socket.waitForConnected(10000)) << socket.errorString().toStdString();
  // A console serves one client: it ends when the client leaves.
  socket.abort();
  EXPECT_TRUE(WaitFor([&] { return camera->Console() == nullptr; }));

  // While one is open the menu shows its port, ticked; choosing it again closes it.
  OpenCameraMenu(camera);
  Choose(kCameraDebugConsole);
  ASSERT_NE(camera->Console(), nullptr);
  const int next = camera->Console()->Port();
  OpenCameraMenu(camera);
  EXPECT_TRUE(Lines().contains(QString("  Camera Debug Console (Port: %1) [x]").arg(next)))
      << Lines().join("\n").toStdString();
  Snapshot("app/popup_menus/console_super_user", "Super User");
  Choose(kCameraDebugConsole);
  EXPECT_EQ(camera->Console(), nullptr);

  // A terminal that is not there: the user is told which, and the console stays open.
  ShellProfile()->setValue(cPopupCommands::kTerminalKey, "/nonexistent/terminal {port}");
  QStringList contents;
  ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    if (question.key == "ShellSpawn") contents << question.content;
    return ScriptedAnswers::Answer{100, {}, {}, {}};
  });
  OpenCameraMenu(camera);
  Choose(kCameraDebugConsole);
  ASSERT_TRUE(WaitFor([&] { return !contents.isEmpty(); }));
  EXPECT_TRUE(contents[0].contains("/nonexistent/terminal")) << contents[0].toStdString();
  EXPECT_NE(camera->Console(), nullptr);
  OpenCameraMenu(camera);
  Choose(kCameraDebugConsole);
  EXPECT_EQ(camera->Console(), nullptr);
  cPopupCommands::sConsoleLaunchMilliseconds = 50;
}

// ---------------------------------------------------------------- USB cameras

// The window's close also shows that the camera manager's shutdown ends with a bar's
// imagers among the cameras (they used to be revived by their device and waited on for ever).
class UsbCameraMenus : public ::testing::Test, public MenuDriver {
 protected:
  static void ShutDownCameraManager() {
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      std::vector<Visorium::Camera*> cameras = manager->TakeCameras();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
      for (Visorium::Camera* camera : cameras) delete camera;
    }
  }
  // USB revisions with and without MJPEG and high power, the bar of three imagers (16),
  // the 1280 x 1024 camera (21) and the bit-packed one (9).
  static constexpr int kRevisions[] = {7, 9, 12, 16, 21};
  void SetUp() override {
    ShutDownCameraManager();
    Visorium::RegisterUSBTransport();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(true);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    // The simulated bus is in place before the window starts the camera manager.
    mBus = std::make_shared<UsbSim::cSimulatedUsbBus>();
    Platform::SetUsbBus(mBus);
    const int count = static_cast<int>(std::size(kRevisions));
    for (int i = 0; i < count; ++i) {
      const std::string location = "sim-" + std::to_string(i + 1);
      auto config = UsbSim::cSimulatedUsbCamera::ForRevision(kRevisions[i], location, 7001u + static_cast<uint32_t>(i));
      config.location = location;
      config.identity.mSerial = 7001u + static_cast<uint32_t>(i);
      config.rate = 100;
      config.viewIndex = i;
      config.viewCount = count;
      mDevices.push_back(std::make_shared<UsbSim::cSimulatedUsbCamera>(config));
      mBus->Plug(mDevices.back());
    }
    StartWindow();
    // Every device is up once the engine holds an initialised camera of each revision.
    ASSERT_TRUE(WaitFor([&] { return Revisions().size() == std::size(kRevisions); }, kDiscoveryMilliseconds))
        << Revisions().size() << " revisions";
    // and started: a camera starts a moment after it is initialised, and a menu opened in
    // between offers Start where the facts read after it say Stop.
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& [revision, camera] : Revisions())
        if (!camera->Camera()->IsStarted()) return false;
      return true;
    }));
  }
  void TearDown() override {
    CloseWindow();
    if (cAppCore::Existing()) cAppCore::Destroy();
    // A second shutdown after the window's own finds every input already closed.
    ShutDownCameraManager();
    for (const auto& device : mDevices) mBus->Unplug(device->Path());
    mDevices.clear();
    Platform::SetUsbBus(nullptr);
    mBus.reset();
    cDefaultSettings::Replace(nullptr);
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
  }
  std::map<int, TrackerCamera*> Revisions() const {
    std::map<int, TrackerCamera*> found;
    for (int i = 0; cAppCore::Existing() && i < Core()->CameraCount(); ++i) {
      TrackerCamera* camera = Core()->CameraByIndex(i);
      if (camera->Camera() && camera->Camera()->IsInitialized() && !found.count(camera->Camera()->Revision())) {
        found[camera->Camera()->Revision()] = camera;
      }
    }
    return found;
  }
  std::shared_ptr<UsbSim::cSimulatedUsbBus> mBus;
  std::vector<std::shared_ptr<UsbSim::cSimulatedUsbCamera>> mDevices;
  ProfileScope mProfile;
};

TEST_F(UsbCameraMenus, MenusFollowEachRevisionAndCommandsChangeTheCamera) {
  const auto revisions = Revisions();
  for (const auto& [revision, camera] : revisions) {
    SCOPED_TRACE("revision " + std::to_string(revision));
    Visorium::Camera* device = camera->Camera();
    OpenCameraMenu(camera);
    const QStringList lines = Lines();
    QStringList expected;
    FlattenData(PopupMenus::CameraMenu(PopupMenus::ReadCameraFacts(*camera, false)), "", expected);
    // As text, so a difference shows as the lines that differ.
    EXPECT_EQ(lines.join("\n").toStdString(), expected.join("\n").toStdString());
    // What the revision tables say, read off the real menu.
    EXPECT_EQ(lines.contains("  Object Mode") || lines.contains("  Object Mode [x]"),
              revision != 9 && revision != 16) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^  Bit Packed Mode")).size(), revision == 9 ? 1 : 0);
    EXPECT_EQ(lines.filter("1280x1024 Grayscale Mode").size(), revision == 21 ? 1 : 0);
    EXPECT_EQ(lines.contains("  Imager Clock Speed"), revision != 21 && !device->IsMultiImager());
    EXPECT_EQ(lines.filter("MJPEG").size() > 0, device->HasMJPEGQuality());
    EXPECT_EQ(lines.contains("  Reorient Spanrig Device"), device->IsMultiImager());
    EXPECT_TRUE(lines.filter("Enable Blocking Mask").size() == 1);
    EXPECT_FALSE(lines.contains("  Hard Reset"));
    EXPECT_TRUE(lines.contains("Frame Rate"));
    if (revision == 7) {
      EXPECT_TRUE(lines.filter("Automatic Gain Control").size() == 1);
      EXPECT_TRUE(lines.filter("Strobed IR").size() == 1);
    }
    if (revision == 12) EXPECT_EQ(lines.filter("High Power Mode").size(), 1);
    if (revision == 7 || revision == 12 || revision == 16 || revision == 21) {
      Snapshot("app/popup_menus/usb_rev" + std::to_string(revision) + "_menu");
      Snapshot("app/popup_menus/usb_rev" + std::to_string(revision) + "_video_type", "Video Type");
    }
    if (revision == 16) Snapshot("app/popup_menus/usb_rev16_super_user", "Super User");

    // Decimation and, where offered, the clock speed.
    Choose(kEveryOtherFrame);
    EXPECT_TRUE(WaitFor([&] { return device->FrameDecimation() == 1; })) << device->FrameDecimation();
    OpenCameraMenu(camera);
    if (QAction* half = mFrame->PopupContext()->Action(kClockHalf)) {
      ASSERT_TRUE(half->isEnabled());
      Choose(kClockHalf);
      EXPECT_TRUE(WaitFor([&] { return device->FrameRate() == 50; }));
      OpenCameraMenu(camera);
      EXPECT_TRUE(mFrame->PopupContext()->Action(kClockHalf)->isChecked());
    }
    EXPECT_TRUE(mFrame->PopupContext()->Action(kEveryOtherFrame)->isChecked());
    // Blocking mask enable follows the engine camera's flag.
    const bool mask = camera->IsMaskEnabled();
    Choose(kEnableBlockingMask);
    EXPECT_EQ(camera->IsMaskEnabled(), !mask);
    // Field of view.
    OpenCameraMenu(camera);
    const bool frustum = camera->ShowFrustum();
    Choose(kShowFieldOfView);
    EXPECT_EQ(camera->ShowFrustum(), !frustum);
    // The camera's command thread takes what was queued.
    EXPECT_TRUE(WaitFor([&] { return device->IsCommandQueueEmpty(); }));
  }
  ASSERT_TRUE(revisions.count(7));
  TrackerCamera* seven = revisions.at(7);
  OpenCameraMenu(seven);
  const bool agc = seven->Camera()->AGC();
  Choose(kAGC);
  EXPECT_TRUE(WaitFor([&] { return seven->Camera()->AGC() == !agc; }));
  OpenCameraMenu(seven);
  Choose(kGrayscaleMedium);
  EXPECT_EQ(seven->Camera()->VideoType(), 1);
  EXPECT_TRUE(WaitFor([&] { return seven->Camera()->GrayscaleDecimation() == 2; }));
  // Another grayscale quality while in grayscale leaves the camera as it was.
  OpenCameraMenu(seven);
  EXPECT_TRUE(mFrame->PopupContext()->Action(kGrayscaleMedium)->isChecked());
  Choose(kGrayscaleLow);
  EXPECT_TRUE(WaitFor([&] { return seven->Camera()->IsCommandQueueEmpty(); }));
  EXPECT_EQ(seven->Camera()->GrayscaleDecimation(), 2);
}

TEST_F(EthernetCameraMenus, GroupRigidBodyAndTrackableMenusAndCommands) {
  if (IsSkipped()) GTEST_SKIP();
  cAppCore* core = Core();
  // Camera groups: the menu, identify, properties, and the removal rules.
  SyncGroup* used = core->CameraByIndex(0)->Group();
  ASSERT_NE(used, nullptr);
  const int usedIndex = core->SyncGroupIndex(used);
  ASSERT_GE(usedIndex, 0);
  auto openGroup = [&](int index) {
    auto context = NewContext();
    context->groupIndex = index;
    mFrame->FillCameraGroupPopup(*context);
    return Show(std::move(context));
  };
  openGroup(usedIndex);
  EXPECT_EQ(Lines(), (QStringList{QString("Camera Group #%1").arg(usedIndex + 1), "Properties...", "Identify"}));
  Snapshot("app/popup_menus/camera_group_menu");
  for (int i = 0; i < used->CameraCount(); ++i) used->Camera(i)->StopBlink();
  Choose(kIdentifyCameraGroup);
  for (int i = 0; i < used->CameraCount(); ++i) EXPECT_GT(used->Camera(i)->BlinkStartTime(), 0.0);

  GuiTesting::cScriptedAnswers answers;
  ASSERT_TRUE(mFrame->OnPopupCommand(kRemoveCameraGroup));
  ASSERT_EQ(answers.Messages().size(), 1u);
  EXPECT_EQ(answers.Messages()[0].caption, "Sync Group Removal");
  EXPECT_EQ(core->SyncGroupByIndex(usedIndex), used);

  // Add groups up to the limit; the one past it is refused.
  const int before = core->SyncGroupCount();
  while (core->SyncGroupCount() < 16) {
    const int count = core->SyncGroupCount();
    mFrame->OnPopupCommand(kAddCameraGroup);
    ASSERT_EQ(core->SyncGroupCount(), count + 1);
  }
  mFrame->OnPopupCommand(kAddCameraGroup);
  EXPECT_EQ(core->SyncGroupCount(), 16);
  ASSERT_EQ(answers.Messages().size(), 2u);
  EXPECT_EQ(answers.Messages()[1].caption, "Add Sync Group Error");
  EXPECT_EQ(answers.Messages()[1].text, "Unable to add sync group: max groups reached");
  ASSERT_GT(core->SyncGroupCount(), before);

  // An empty system group is kept; an empty later group goes.
  for (int system = 0; system < 2; ++system) {
    if (core->SyncGroupByIndex(system)->CameraCount() > 0) continue;
    openGroup(system);
    mFrame->OnPopupCommand(kRemoveCameraGroup);
    EXPECT_EQ(answers.Messages().back().text, "System groups cannot be removed.");
  }
  SyncGroup* last = core->SyncGroupByIndex(15);
  openGroup(15);
  // The group list changes under the open menu: the index now names another group.
  core->RemoveSyncGroup(core->SyncGroupByIndex(14), false);
  mFrame->OnPopupCommand(kRemoveCameraGroup);
  EXPECT_TRUE(mFrame->statusBar()->currentMessage().contains("no longer there"));
  openGroup(core->SyncGroupIndex(last));
  mFrame->OnPopupCommand(kRemoveCameraGroup);
  EXPECT_EQ(core->SyncGroupIndex(last), -1);

  // Rigid bodies.
  core->AddRigidBody("Wand");
  ASSERT_EQ(core->RigidBodyCount(), 1);
  auto body = NewContext();
  body->itemIndex = 0;
  mFrame->FillRigidBodyPopup(*body, 0);
  Show(std::move(body));
  EXPECT_EQ(Lines(), (QStringList{"Wand", "Properties...", "Remove"}));
  Choose(kRigidBodyProperties);
  EXPECT_EQ(core->CurrentRigidBody(), core->RigidBody(0));
  auto again = NewContext();
  again->itemIndex = 0;
  mFrame->FillRigidBodyPopup(*again, 0);
  Show(std::move(again));
  Choose(kRemoveRigidBody);
  EXPECT_EQ(core->RigidBodyCount(), 0);

  // Trackables from selected markers; the pivot commands.
  // Selection tells markers apart by label: unlabelled ones carry numbers past any trackable's.
  const ::Marker markers[] = {{0.1f, 0.0f, 0.0f, 0.01f, 1001, 0.0f}, {0.3f, 0.0f, 0.0f, 0.01f, 1002, 0.0f},
                              {0.2f, 0.2f, 0.0f, 0.01f, 1003, 0.0f}, {0.2f, 0.0f, 0.4f, 0.01f, 1004, 0.0f}};
  core->SetFrameMarkers(markers, 1);
  core->ClearSelection();
  core->SelectMarker(0);
  QStringList failures;
  ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    failures << question.key + ": " + question.content;
    return ScriptedAnswers::Answer{100, {}, {}, {}};
  });
  mFrame->OnPopupCommand(kCreateTrackable);
  EXPECT_EQ(failures, QStringList{"CreateTrackableFailed: Less than 2 markers selected"});
  core->SetFrameMarkers(markers, 4);
  core->ClearSelection();
  for (int i = 0; i < 4; ++i) core->SelectMarker(i);
  ASSERT_EQ(core->SelectedMarkerCount(), 4);
  mFrame->OnPopupCommand(kCreateTrackable);
  ASSERT_EQ(core->TrackableCount(), 1);
  cTrackable* trackable = core->TrackableByIndex(0);

  // One selected marker labelled 3 (model marker 2 of trackable 0) offers the pivot item.
  const ::Marker* model = trackable->GetMarker(2);
  const float target[3] = {model->x, model->y, model->z};
  ::Marker labelled = {0.0f, 0.0f, 0.0f, 0.01f, 3, 0.0f};
  core->SetFrameMarkers(&labelled, 1);
  core->ClearSelection();
  core->SelectMarker(0);
  ASSERT_EQ(core->SelectedMarker(0)->label, 3);
  auto openTrackable = [&] {
    auto context = NewContext();
    context->itemIndex = 0;
    mFrame->FillTrackablePopup(*context, 0);
    return Show(std::move(context));
  };
  openTrackable();
  const QString name = QString::fromUtf8(trackable->Settings().name);
  EXPECT_EQ(Lines(), (QStringList{name, "Set Trackable Pivot Point", "Properties...", "Reset Pivot", "Remove"}));
  Snapshot("app/popup_menus/trackable_menu");
  const ::Marker before2 = *trackable->GetMarker(0);
  Choose(kSetTrackablePivotPoint);
  EXPECT_NEAR(trackable->GetMarker(2)->x, 0.0f, 1e-6f);
  EXPECT_NEAR(trackable->GetMarker(2)->y, 0.0f, 1e-6f);
  EXPECT_NEAR(trackable->GetMarker(0)->x, before2.x - target[0], 1e-6f);

  // Reset Pivot centres the markers; a second time moves nothing.
  openTrackable();
  Choose(kResetPivot);
  float sum[3] = {0, 0, 0};
  for (int j = 0; j < trackable->MarkerCount(); ++j) {
    sum[0] += trackable->GetMarker(j)->x;
    sum[1] += trackable->GetMarker(j)->y;
    sum[2] += trackable->GetMarker(j)->z;
  }
  for (float s : sum) EXPECT_NEAR(s, 0.0f, 1e-5f);
  const ::Marker centred = *trackable->GetMarker(1);
  openTrackable();
  Choose(kResetPivot);
  EXPECT_NEAR(trackable->GetMarker(1)->x, centred.x, 1e-6f);

  // A label ending in 0 names no model marker: nothing moves.
  labelled.label = 10;
  core->SetFrameMarkers(&labelled, 1);
  core->ClearSelection();
  core->SelectMarker(0);
  mFrame->OnPopupCommand(kSetTrackablePivotPoint);
  EXPECT_NEAR(trackable->GetMarker(1)->x, centred.x, 1e-6f);

  // Two selected markers: no pivot item.
  core->SetFrameMarkers(markers, 2);
  core->ClearSelection();
  core->SelectMarker(0);
  core->SelectMarker(1);
  openTrackable();
  EXPECT_EQ(mFrame->PopupContext()->Action(kSetTrackablePivotPoint), nullptr);
  Choose(kTrackableProperties);
  EXPECT_EQ(core->CurrentTrackable(), trackable);
  mFrame->OnPopupCommand(kClearSelection);
  EXPECT_EQ(core->SelectedMarkerCount(), 0);
  openTrackable();
  Choose(kRemoveTrackable);
  EXPECT_EQ(core->TrackableCount(), 0);
}

}  // namespace
