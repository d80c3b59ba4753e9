// The USB synchronisation hub: its registers per synchronisation mode, the stereo offset
// steps and refusals, its frame rate, and the hub on the simulated bus beside a camera.
#include "camera/core/camera_manager_hooks.h"
#include "camera/devices/camera_rev12.h"
#include "camera/devices/camera_rev13.h"
#include "camera/manager/camera_list.h"
#include "camera/tests/devices/packet_recorder.h"
#include "camera/tests/usb/usb_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace Visorium {
namespace {

using DeviceTesting::Exposed;
using DeviceTesting::PacketRecorder;

// What the hub asks of the camera manager.
class FakeManager : public cCameraManagerHooks {
 public:
  // The fake puts itself into the global hook when built and the destructor sets the hook back to
  // null, so only one may live at a time, and it has to exist before the device that asks it
  // anything.
  FakeManager() { SetCameraManagerHooks(this); }
  ~FakeManager() override { SetCameraManagerHooks(nullptr); }
  void GetSyncSettings(SyncSettings& out) override { out = held; }
  void SetSyncSettings(const SyncSettings& next) override {
    held = next;
    // The count lets a test tell a forwarded rate from settings that merely hold the same value
    // already.
    ++setCalls;
  }
  bool HasRevision21Camera() override { return rev21; }
  bool AlternateFirmware() override { return alternate; }
  SyncSettings held;
  bool rev21 = false;
  bool alternate = false;
  int setCalls = 0;
};

// A fresh hub with its own manager and recorder. Tests build one per case, so neither register
// writes nor last applied settings carry over from the case before.
struct Hub {
  Hub() { recorder.Attach(hub.get()); }
  // Register writes of bank 16 by register, the last value of each; others count as
  // "other".
  std::map<int, int> Registers() {
    std::map<int, int> registers;
    // Take empties the recorder, so a second call to Registers sees only the writes made since the
    // first.
    for (const std::string& line : recorder.Take()) {
      unsigned r = 0, b = 0, hi = 0, lo = 0;
      // The recorder prints hex, hence %x: "19 03 10 14 5A" gives register 3, bank 0x10 = 16 and
      // 0x14 << 8 | 0x5A = 5210. A line of another shape or bank is counted under key -1 below.
      if (std::sscanf(line.c_str(), "19 %x %x %x %x", &r, &b, &hi, &lo) == 4 && b == 16) {
        registers[static_cast<int>(r)] = static_cast<int>(hi << 8 | lo);
      } else {
        registers[-1] += 1;
      }
    }
    return registers;
  }
  // Members are built in this order and destroyed in reverse, so the manager hook is in place
  // before the hub is made and is cleared only after the hub is gone.
  FakeManager manager;
  std::unique_ptr<Exposed<CameraRev13>> hub = std::make_unique<Exposed<CameraRev13>>();
  PacketRecorder recorder;
};

TEST(SyncHub, DefaultSynchronisationRegisters) {
  struct Case {
    const char* name;
    bool rev21;
    bool alternate;
    int frameRate;
    int reg3;
  };
  // Register 3 is the value that varies: the alternate firmware gets 4340 even at rate 100, the
  // same number that a revision 21 camera brings at 120.
  const Case cases[] = {
      {"plain", false, false, 100, 5210},
      {"alternate firmware", false, true, 100, 4340},
      {"revision 21 at 120", true, false, 120, 4340},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hub h;
    h.manager.rev21 = c.rev21;
    h.manager.alternate = c.alternate;
    h.hub->mFrameRate = c.frameRate;
    h.hub->ApplySyncSettings(SyncSettings(), SyncSettings());
    // The whole map is compared, so an unexpected register fails the case, and so does any packet
    // outside bank 16, which would add key -1.
    EXPECT_EQ(h.Registers(), (std::map<int, int>{{2, 0}, {3, c.reg3}, {4, 0}, {5, 1}, {6, 1}, {9, 0}}));
  }
}

TEST(SyncHub, CustomSynchronisationTiming) {
  struct Case {
    const char* name;
    int syncMode;
    int cameraRate;
    float frequency;
    float offset;
    std::map<int, int> expected;
  };
  // Register 3 falls as the frequency rises (5208 x 100 and 4340 x 120 both give 520800), and a
  // frequency of 0 gives the 100 Hz value here. Register 8 follows the camera period: 1117, 2235
  // and 4470 for 100, 50 and 25. An offset of 100 is written to register 4 as 99.
  const Case cases[] = {
      {"100 Hz", 0, 100, 100, 0, {{3, 5208}, {4, 0}, {5, 1}, {7, 9162}, {8, 1117}}},
      {"wired sync", 1, 100, 100, 0, {{7, 8693}}},
      {"50 Hz", 0, 50, 100, 0, {{7, 17854}, {8, 2235}}},
      {"25 Hz", 0, 25, 100, 0, {{7, 35235}, {8, 4470}}},
      {"internal 120 Hz, offset 100", 0, 100, 120, 100, {{3, 4340}, {4, 99}}},
      {"no frequency", 0, 100, 0, 0, {{3, 5208}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hub h;
    SyncSettings settings;
    settings.mMode = 1;
    settings.mSyncMode = c.syncMode;
    settings.mInternalSyncFrequency = c.frequency;
    settings.mSyncOffset = c.offset;
    // A divider of 0 goes in on purpose: the last check of the loop expects the hub to hold it as
    // 1.
    settings.mInputDivider = 0;
    settings.mCameraFrameRate = c.cameraRate;
    settings.mCameraExposure = 55;
    h.hub->ApplySyncSettings(settings, SyncSettings());
    const std::map<int, int> registers = h.Registers();
    // Only the listed registers are compared, unlike the default mode test. A listed register that
    // was not written makes at() throw, which also fails the test.
    for (const auto& [reg, value] : c.expected) EXPECT_EQ(registers.at(reg), value) << "register " << reg;
    EXPECT_EQ(h.hub->LastAppliedSettings().mInputDivider, 1);
  }
}

TEST(SyncHub, StereoOffsetSteps) {
  struct Case {
    const char* name;
    int glasses;
    int rate;
    int exposure;
    int syncMode;
    std::vector<std::string> steps;
    int reg4;
    int reg2;
  };
  // Register 4 receives the fourth step with its fraction cut off, 9629.244141 becoming 9629. That
  // case also shows a negative offset, -271.7 after steps two and three, being moved into the
  // positive range by the last step.
  const Case cases[] = {
      {"type 2 at 100", 2, 100, 48, 0, {"688.000000", "688.000000", "688.000000", "688.000000"}, 688, 2},
      {"type 1 at 120, wired", 1, 120, 48, 1, {"7336.000000", "7336.000000", "7806.000000", "7806.000000"}, 7806,
       20},
      {"type 1 at 100, exposure 0", 1, 100, 0, 0, {"704.000000", "-271.745514", "-271.745514", "9629.244141"},
       9629, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hub h;
    SyncSettings settings;
    settings.mMode = 2;
    settings.mGlassesType = c.glasses;
    settings.mVideoFrameRate = c.rate;
    settings.mCameraExposure = c.exposure;
    settings.mSyncMode = c.syncMode;
    h.hub->ApplySyncSettings(settings, SyncSettings());
    // The hub reports its calculation as messages: a bare line end first, then the steps numbered
    // from 1. The vectors must match in full, so a changed number format or an additional message
    // fails here.
    std::vector<std::string> expected = {"\r\n"};
    for (size_t i = 0; i < c.steps.size(); ++i) {
      expected.push_back("Step " + std::to_string(i + 1) + ":  offs = " + c.steps[i] + "\r\n");
    }
    EXPECT_EQ(h.recorder.Messages(), expected);
    const std::map<int, int> registers = h.Registers();
    EXPECT_EQ(registers.at(4), c.reg4);
    EXPECT_EQ(registers.at(2), c.reg2);
    EXPECT_EQ(registers.at(9), 2);
  }
}

TEST(SyncHub, RefusedStereoKeepsTheLastAppliedSettings) {
  Hub h;
  SyncSettings settings;
  settings.mMode = 2;
  settings.mGlassesType = 1;
  settings.mVideoFrameRate = 60;
  // The message text is part of what is checked, so the exception is caught by hand. ADD_FAILURE
  // covers the path where nothing is thrown.
  try {
    h.hub->ApplySyncSettings(settings, SyncSettings());
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& refusal) {
    EXPECT_STREQ(refusal.what(), "Stereographics goggles not supported at a video frame rate of 60");
  }
  // The refusal has to come before the first register write, the first step message and the
  // storing of the settings. Mode 0 is what a new hub holds.
  EXPECT_TRUE(h.recorder.Take().empty());
  EXPECT_TRUE(h.recorder.Messages().empty());
  EXPECT_EQ(h.hub->LastAppliedSettings().mMode, 0);
}

TEST(SyncHub, StereoBandsWithARevision21Camera) {
  for (bool rev21 : {true, false}) {
    SCOPED_TRACE(rev21);
    Hub h;
    h.manager.rev21 = rev21;
    SyncSettings settings;
    settings.mMode = 2;
    settings.mVideoFrameRate = 120;
    settings.mCameraExposure = 48;
    h.hub->ApplySyncSettings(settings, SyncSettings());
    const std::map<int, int> registers = h.Registers();
    // The same request at 120 lands in a different band of register 2 depending on whether the
    // manager reports a revision 21 camera: 2 with one, 4 without.
    EXPECT_EQ(registers.at(2), rev21 ? 2 : 4);
    if (rev21) {
      EXPECT_EQ(registers.at(4), 8013);
    }
  }
}

TEST(SyncHub, FrameRateIsRecordedAndReachesTheManagerInDefaultMode) {
  Hub h;
  h.hub->SetFrameRate(100);  // the current rate: nothing queued
  EXPECT_TRUE(h.hub->RateGiven());
  EXPECT_TRUE(h.hub->IsCommandQueueEmpty());
  h.hub->SetFrameRate(0);  // refused: the hub divides by its rate
  EXPECT_EQ(h.hub->FrameRate(), 100);

  // ApplyFrameRate is called directly instead of going through the command queue, so its effect on
  // the manager can be checked on the next line.
  h.hub->ApplyFrameRate(120);
  EXPECT_EQ(h.manager.setCalls, 1);
  EXPECT_EQ(h.manager.held.mInternalSyncFrequency, 120.0f);

  SyncSettings custom;
  custom.mMode = 1;
  h.hub->ApplySyncSettings(custom, SyncSettings());
  // The hub was last given mode 1, so the new rate is recorded in the hub but not forwarded:
  // setCalls stays at 1.
  h.hub->ApplyFrameRate(50);
  EXPECT_EQ(h.hub->FrameRate(), 50);
  EXPECT_EQ(h.manager.setCalls, 1);
}

TEST(SyncHub, NamesAndCapabilities) {
  // Declared first so that the hook outlives both devices made below.
  FakeManager manager;
  auto hub = std::make_unique<Exposed<CameraRev24>>();
  hub->mSerial = 1234;
  hub->ResetWindowFields();
  EXPECT_EQ(hub->Name(), "Ombrelis Hub #1234");
  auto maker = std::make_unique<Exposed<CameraRev13>>();
  maker->mSerial = 5;
  maker->mVariant = 1;
  maker->ResetWindowFields();
  EXPECT_EQ(maker->Name(), "Metronel v2 #5");

  SyncCapabilities capabilities;
  maker->GetSyncCapabilities(capabilities);
  EXPECT_TRUE(capabilities.mStereoGlasses && capabilities.mWiredSync && !capabilities.mStereoInput);
  EXPECT_TRUE(capabilities.mInputSources[7] && !capabilities.mInputSources[1]);
  manager.rev21 = true;
  // The same object is filled again, so the call has to clear the stereo glasses and wired sync
  // flags that the first call set. Flipping rev21 between the calls shows that the answer is
  // worked out per call.
  maker->GetSyncCapabilities(capabilities);
  EXPECT_TRUE(!capabilities.mStereoGlasses && !capabilities.mWiredSync && capabilities.mStereoInput);
}

}  // namespace

namespace UsbTesting {
namespace {

class HubPipeline : public ManagedBusTest {
 protected:
  void SetUp() override {
    // The base set-up runs first; the registrations after it make the factory build these classes
    // through Keep, which hands each object to the fixture.
    ManagedBusTest::SetUp();
    cCameraFactory* factory = cCameraFactory::Instance();
    factory->RegisterDeviceKind(10, [this] { return Keep(new CameraRev13()); });
    factory->RegisterDeviceKind(9, [this] { return Keep(new CameraRev12()); });
  }
};

// The values written to one register of bank 16, in the order sent, so back() is the latest; it
// needs at least one match. The bytes 10 F4 come out as "4340".
std::vector<std::string> BankWrites(const std::vector<Bytes>& packets, int reg) {
  std::vector<std::string> values;
  for (const Bytes& p : packets) {
    if (p.size() == 5 && p[0] == 0x19 && p[1] == reg && p[2] == 16) values.push_back(std::to_string(p[3] << 8 | p[4]));
  }
  return values;
}

// The hub and a camera in one group: the system's settings reach both devices.
TEST_F(HubPipeline, SyncSettingsReachTheHubAndTheCameras) {
  CameraManager* manager = CameraManager::Instance();
  UsbSim::cSimulatedUsbCamera::Config hubConfig = UsbSim::cSimulatedUsbCamera::ForRevision(13, "hub-1", 31);
  hubConfig.rate = 0;
  auto hubDevice = Plug(hubConfig);
  UsbSim::cSimulatedUsbCamera::Config camConfig = UsbSim::cSimulatedUsbCamera::ForRevision(12, "cam-1", 32);
  camConfig.rate = 0;
  auto camDevice = Plug(camConfig);
  Camera* camera = WaitForCamera(32, 20000);
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(WaitFor([&] { return manager->AreCamerasInitialized(); }, 20000));
  EXPECT_EQ(CameraList(*manager).Count(), 1);  // the hub is no camera
  EXPECT_EQ(HubList(*manager).Count(), 1);
  EXPECT_EQ(manager->SyncDeviceStatus(), "Metronel v1 #31");

  SyncSettings settings;
  // Starting from the held settings changes just the mode and the frequency and leaves every other
  // field as the system had it.
  manager->GetSyncSettings(settings);
  settings.mMode = 1;
  settings.mInternalSyncFrequency = 120;
  manager->SetSyncSettings(settings);
  // 4340 is the register 3 value for 120 Hz, as in the custom timing cases. Register 0x17 is the
  // camera's side of the same request; the revision 12 start-up log ends by writing 0 there, so
  // the 1 shows that the settings arrived.
  EXPECT_EQ(BankWrites(hubDevice->ReceivedPackets(), 3).back(), "4340");
  EXPECT_EQ(BankWrites(camDevice->ReceivedPackets(), 0x17).back(), "1");

  // A refused request leaves the held settings as they were.
  SyncSettings stereo = settings;
  stereo.mMode = 2;
  stereo.mGlassesType = 1;
  stereo.mVideoFrameRate = 60;
  // The same combination that the hub refuses on its own, type 1 at a rate of 60. Here the
  // exception has to travel out through the manager.
  EXPECT_THROW(manager->SetSyncSettings(stereo), std::exception);
  SyncSettings held;
  manager->GetSyncSettings(held);
  EXPECT_EQ(held.mMode, 1);
}

}  // namespace
}  // namespace UsbTesting
}  // namespace Visorium
