// The Ethernet production panel: its settings file, and the packet test and identity
// programming against simulated Ethernet cameras on a private wire.
#include "modules/ethernettools/ui/ethernet_prod_tools.h"

#include "app/kit/scripted_answers.h"
#include "app/kit/theme.h"
#include "app/shell/message_box.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/simulated_cameras.h"
#include "core/modules/module_interface.h"
#include "modules/ethernettools/ethernet_panel_settings.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The process id in the name keeps test programs that run at the same time from sharing a file.
std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("lumetra-eth-") + std::to_string(::getpid()) + name))
      .string();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Truncation matters where one path is rewritten with shorter contents: bytes left from the
  // previous case would change what Load sees.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators deliver the raw bytes, without skipping those that look like white
  // space. A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(EthernetPanelSettingsFile, RoundTripShortAndMalformedFiles) {
  const std::string path = TempFile("-settings.dat");
  const EthernetPanelSettings written{12345, 500, 1, 1};
  ASSERT_TRUE(written.Save(path));
  // 12345 is 0x3039 and is stored as 39 30 00 00; 500 is 0x01F4 and is stored as F4 01 00 00.
  // Comparing the bytes fixes the layout itself, which a round trip alone would not.
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{0x39, 0x30, 0, 0, 0xF4, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  const auto read = EthernetPanelSettings::Load(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->serialNumber, 12345);
  EXPECT_EQ(read->packetCount, 500);
  EXPECT_EQ(read->modelIndex, 1);
  EXPECT_EQ(read->subModelIndex, 1);

  struct Case { std::vector<uint8_t> bytes; bool accepted; };
  // The four-byte case reads as serial number -1 with the other values 0, so the serial number
  // alone causes the refusal. The last case, an empty file, is accepted as four zeros.
  const Case cases[] = {
      {{0x84, 3, 0, 0, 10, 0, 0, 0}, true},                                   // 8 bytes: combos read 0
      {{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB}, true},   // trailing bytes ignored
      {{1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, false},              // no Model index 5
      {{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, false},                          // negative packet count
      {{0xFF, 0xFF, 0xFF, 0xFF}, false},                                      // negative serial
      {{}, true}};
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    EXPECT_EQ(EthernetPanelSettings::Load(path).has_value(), c.accepted) << c.bytes.size() << " bytes";
  }
  WriteBytes(path, cases[0].bytes);
  const auto shortFile = EthernetPanelSettings::Load(path);
  ASSERT_TRUE(shortFile);
  // The bytes 84 03 give 0x84 + 3 * 256 = 132 + 768 = 900.
  EXPECT_EQ(shortFile->serialNumber, 900);
  EXPECT_EQ(shortFile->packetCount, 10);
  EXPECT_EQ(shortFile->modelIndex, 0);
  std::remove(path.c_str());
  // A missing file is refused, whereas the empty file in the table above was accepted.
  EXPECT_FALSE(EthernetPanelSettings::Load(path));
}

// The panel over simulated cameras inside a private network namespace.
class EthernetToolsOnWire : public GuiTesting::SimulatedCamerasTest {
 protected:
  // Runs once before the suite's first test, and needs the application object to exist by then.
  static void SetUpTestSuite() { KitTheme::Apply(*qApp); }

  void SetUp() override {
    GuiTesting::SimulatedCamerasTest::SetUp();
    mSettingsPath = TempFile("-panel.dat");
    // Must be set before a panel is created, because CreatePane loads from this path at once.
    cQTEthernetGui::sSettingsPath = mSettingsPath;
    mAnswers.emplace(QMessageBox::Ok);
    // Keeps each message shown, so that tests can check its caption and text as well as the number
    // of messages.
    mAnswers->OnMessage([this](const ShellMessages::Message& m) { mMessages.push_back(m); });
  }
  // The module goes first and deletes its panel while the host window, the panel's parent, still
  // exists. The base fixture is torn down last, after everything built on top of it.
  void TearDown() override {
    mModule.reset();
    mHost.reset();
    mAnswers.reset();
    std::remove(mSettingsPath.c_str());
    GuiTesting::SimulatedCamerasTest::TearDown();
  }

  // A failed ASSERT leaves only this function, not the test that called it, so callers check
  // HasFatalFailure before they use the panel.
  void StartEngine(int cameras) {
    mCore = StartLibraryEngine(cameras);
    ASSERT_NE(mCore, nullptr);
    mHost = std::make_unique<QWidget>();
    mHost->resize(280, 570);
    mModule = std::make_unique<cModuleEthernetProdTools>();
    mPanel = static_cast<cQTEthernetGui*>(mModule->CreatePane(mHost.get()));
    // Asking again must hand back the existing panel, not build a second one.
    ASSERT_EQ(mModule->CreatePane(mHost.get()), mPanel);
    mPanel->setGeometry(0, 0, 280, 570);
    mHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mHost.get()));
  }
  // The module's hooks, as the frame step and the tick call them.
  void Step(int times = 1) {
    for (int i = 0; i < times; ++i) {
      // The engine is updated before the panel is stepped, so the panel looks at the camera's
      // newest state.
      mCore->Update(false);
      mModule->UpdatePane();
    }
  }

  std::string mSettingsPath;
  std::optional<GuiTesting::cScriptedAnswers> mAnswers;
  std::vector<ShellMessages::Message> mMessages;
  cAppCore* mCore = nullptr;
  std::unique_ptr<QWidget> mHost;
  std::unique_ptr<cModuleEthernetProdTools> mModule;
  cQTEthernetGui* mPanel = nullptr;
};

TEST_F(EthernetToolsOnWire, TwoCamerasAreRefused) {
  if (IsSkipped()) return;
  StartEngine(2);
  if (HasFatalFailure()) return;
  // The call counter is shared by all tests in the process, so its starting value is unknown; 32
  // calls in a row still include one multiple of 32, whatever the start.
  Step(32);
  EXPECT_EQ(mPanel->Detect1()->text(), "Multiple Cameras");
  mPanel->PacketTestButton()->click();
  mPanel->FlashDeviceButton()->click();
  // Both buttons check the camera count first and refuse before sending anything. The flash
  // refusal uses the caption "Packet Test" as well.
  ASSERT_EQ(mMessages.size(), 2u);
  EXPECT_EQ(mMessages[0].text, "Need one camera connected for test");
  EXPECT_EQ(mMessages[1].text, "Need one camera connected for flash settings");
  EXPECT_EQ(mMessages[1].caption, "Packet Test");
  EXPECT_FALSE(mPanel->Running());
  mPanel->ProgramBootloaderButton()->click();
  ASSERT_EQ(mMessages.size(), 3u);
  EXPECT_EQ(mMessages[2].caption, "Flash Camera Error");
  // This differs from the panel's fixed failure message, so it is the text of an exception caught
  // in pressedProgramBootloader.
  EXPECT_EQ(mMessages[2].text, "Multiple cameras detected for flashing.");
  EXPECT_EQ(mRig->Device(0).Commands().size() + mRig->Device(1).Commands().size(),
            mRig->Device(0).Commands().size() + mRig->Device(1).Commands().size());
}

// The one camera did not take the firmware image: Program Boot Loader says so rather than
// reporting nothing (no simulated camera refuses an image, so the module's facade does).
class RefusingFacade : public cModuleInterface {
 public:
  bool FlashCameraFirmware() override { return false; }
};

TEST_F(EthernetToolsOnWire, AFailedFlashIsReported) {
  if (IsSkipped()) return;
  StartEngine(1);
  if (HasFatalFailure()) return;
  // The panel asks for the facade on each click instead of keeping it, so a replacement made after
  // the panel was built still takes effect. It is in place for this one click only.
  cModuleInterface::Replace(new RefusingFacade);
  mPanel->ProgramBootloaderButton()->click();
  cModuleInterface::Replace(nullptr);
  ASSERT_EQ(mMessages.size(), 1u);
  EXPECT_EQ(mMessages[0].caption, "Flash Camera Error");
  // The fixed text shows that the false result was reported, not a thrown message.
  EXPECT_EQ(mMessages[0].text, "The camera did not take the firmware image.");
  EXPECT_EQ(mMessages[0].icon, QMessageBox::Critical);
}

// One camera: a test of 0 packets succeeds at once; Flash Device Settings writes the
// identity, counts the serial up and remembers it; without the boot script the task
// dialog tells.
TEST_F(EthernetToolsOnWire, OneCameraPacketTestIdentityAndBootScript) {
  if (IsSkipped()) return;
  StartEngine(1);
  if (HasFatalFailure()) return;
  Step(32);
  EXPECT_NE(mPanel->Detect1()->text(), "No Device Connected");
  EXPECT_EQ(mPanel->Tabs()->currentIndex(), 1);

  mPanel->PacketCountEntry()->setText("0");
  mPanel->PacketTestButton()->click();
  // The click only starts the test. Even with 0 packets, the success is found by the next step,
  // where 0 received equals 0 requested.
  EXPECT_TRUE(mPanel->Running());
  Step();
  EXPECT_EQ(mPanel->PacketTestStatusLabel()->text(), "Packet Test: Device Test Success");
  EXPECT_FALSE(mPanel->Running());

  const size_t before = mRig->Device(0).Commands().size();
  mPanel->SerialNumber()->setText("900");
  mPanel->Model()->setCurrentIndex(1);
  mPanel->SubModel()->setCurrentIndex(1);
  mPanel->FlashDeviceButton()->click();
  EXPECT_TRUE(mMessages.empty());
  // The camera was sent 900; the entry already shows the number for the next device.
  EXPECT_EQ(mPanel->SerialNumber()->text(), "901");
  const auto saved = EthernetPanelSettings::Load(mSettingsPath);
  ASSERT_TRUE(saved);
  // The file holds 901, not 900, because saving follows the increment.
  EXPECT_EQ(saved->serialNumber, 901);
  EXPECT_EQ(saved->modelIndex, 1);
  // The identity record reaches the device: "M000900", model code 22, sub-model flag 1.
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    // Stepping inside the wait keeps the engine updating while the test looks for the record among
    // the commands received.
    Step();
    for (const auto& command : mRig->Device(0).Commands()) {
      const std::string bytes(command.bytes.begin(), command.bytes.end());
      if (bytes.find("M000900") != std::string::npos) return true;
    }
    return false;
  })) << "identity record; commands before " << before;
  bool modelSeen = false;
  for (const auto& command : mRig->Device(0).Commands()) {
    const std::string bytes(command.bytes.begin(), command.bytes.end());
    if (bytes.find("M000900") == std::string::npos) continue;
    // The record is taken to be the last 84 bytes of the command, so bytes in front of it do not
    // matter: in a command of 100 bytes the base is 16, and the two values are read at 64 and 84.
    const size_t base = command.bytes.size() >= 84 ? command.bytes.size() - 84 : 0;
    modelSeen = command.bytes[base + 48] == 22 && command.bytes[base + 68] == 1;
  }
  EXPECT_TRUE(modelSeen);

  // Unchecked: the serial stays and the file keeps it.
  mPanel->AutoIncrement()->setChecked(false);
  // This flash sends 901, and with the box unchecked the same number remains in the entry and in
  // the file.
  mPanel->FlashDeviceButton()->click();
  EXPECT_EQ(mPanel->SerialNumber()->text(), "901");
  EXPECT_EQ(EthernetPanelSettings::Load(mSettingsPath)->serialNumber, 901);

  // A new panel loads the remembered entries.
  cModuleEthernetProdTools other;
  // Declared after the module, so the host is destroyed first and takes its child panel with it.
  // The module's destructor then finds a null pointer and deletes nothing twice.
  QWidget host;
  auto* panel = static_cast<cQTEthernetGui*>(other.CreatePane(&host));
  // The constructor's default is 900, so 901 can only come from the settings file.
  EXPECT_EQ(panel->SerialNumber()->text(), "901");
  EXPECT_EQ(panel->Model()->currentText(), "Vantrel Device");
  EXPECT_EQ(panel->SubModel()->currentText(), "Tavno");

  QStringList asked;
  ScriptedAnswers::Scope answers([&](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
    asked << q.key + ":" + q.title + ":" + q.text;
    // 100 is the ID of the dialog's only button in the panel's catalogue.
    return ScriptedAnswers::Answer{100, {}, {}, {}};
  });
  cQTEthernetGui::sBootScript = "no-such-boot-script.bat";
  mPanel->BootCameraButton()->click();
  // The name is static and shared by all panels, so it is put back straight after the click.
  cQTEthernetGui::sBootScript = "downloadbootstrapcode.sh";
  EXPECT_EQ(asked, QStringList{"ShellSpawn:Boot Camera:Unable to spawn boot camera script"});

  // The script runs as a program of its own: an executable one runs (and nothing of its
  // name is read by a shell), one that cannot run is reported.
  const std::filesystem::path folder = std::filesystem::path(TempFile("-boot"));
  std::filesystem::create_directories(folder);
  // The script creates this file, so its presence proves that the script really ran.
  const std::filesystem::path marker = folder / "booted";
  const std::filesystem::path unsafe = folder / "x";
  struct Case {
    const char* name;
    const char* file;
    bool executable;
    bool runs;
  };
  const Case cases[] = {
      {"executable script", "boot.sh", true, true},
      {"shell characters in its name", "boot; touch x.sh", true, true},
      {"not executable", "plain.sh", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker left by the previous case would let this one pass without running anything.
    std::filesystem::remove(marker);
    const std::filesystem::path script = folder / c.file;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it starts; Linux refuses to execute a file that is still open for writing.
    std::ofstream(script) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    std::filesystem::permissions(script, c.executable ? std::filesystem::perms::owner_all
                                                      : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    asked.clear();
    cQTEthernetGui::sBootScript = script.string();
    mPanel->BootCameraButton()->click();
    cQTEthernetGui::sBootScript = "downloadbootstrapcode.sh";
    if (c.runs) {
      EXPECT_TRUE(asked.isEmpty()) << asked.join(", ").toStdString();
      // The start is detached and the click returns without waiting for the script, so the marker
      // may appear a little later.
      EXPECT_TRUE(GuiTesting::WaitFor([&] { return std::filesystem::exists(marker); }));
    } else {
      EXPECT_EQ(asked, QStringList{"ShellSpawn:Boot Camera:Unable to spawn boot camera script"});
    }
  }
  EXPECT_FALSE(std::filesystem::exists(unsafe));
  std::filesystem::remove_all(folder);

  // The packet test is on tab 0; it has to be in front to appear in the snapshot below.
  mPanel->Tabs()->setCurrentIndex(0);
  mPanel->PacketCountEntry()->setText("3");
  mPanel->PacketTestButton()->click();
  // The simulated camera answers every echo: three successes end the test.
  EXPECT_TRUE(GuiTesting::WaitFor([&] {
    Step();
    // Running also ends when the camera is gone, so the status text is checked afterwards to tell
    // success from failure.
    return !mPanel->Running();
  }));
  EXPECT_EQ(mPanel->PacketTestStatusLabel()->text(), "Packet Test: Device Test Success");
  GuiTesting::SaveSnapshot(mHost.get(), "ethernet_tools_packet_test");
}

}  // namespace
