// Camera settings: setters queue commands; applying them sends the device's bytes.
#include "camera/tests/core/camera_test_support.h"

#include "camera/core/camera_manager_hooks.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace Visorium {
namespace {

using namespace Testing;

// Runs every queued command at once on the calling thread, as the command thread
// would, and counts them.
class InlineCamera : public TestCamera {
 public:
  // SetCamera() comes before Execute(), which needs the camera to act on, and Release() comes last
  // because the command must not be touched after it. All of this happens inside the setter's
  // call, so a test can check the written bytes as soon as the setter returns.
  void QueueCommand(cCameraCommand* command) override {
    command->SetCamera(this);
    ++mQueued;
    command->Execute();
    command->Release();
  }
  int mQueued = 0;
};

// Keeps queued commands unexecuted.
class HoldingCamera : public TestCamera {
 public:
  // Releasing without Execute() leaves no effect beyond the count, which separates what a setter
  // stores itself from what applying stores.
  void QueueCommand(cCameraCommand* command) override {
    ++mQueued;
    command->Release();
  }
  int mQueued = 0;
};

// Registers itself as the global hooks for its own lifetime. The destructor clears the pointer, or
// later setters would call a dead object. It clears it whoever set it last, so two of these must
// not be alive at once.
class PropagationHooks : public cCameraManagerHooks {
 public:
  PropagationHooks() { SetCameraManagerHooks(this); }
  ~PropagationHooks() override { SetCameraManagerHooks(nullptr); }
  void PropagateExposure(Camera*, int value) override { mExposures.push_back(value); }
  void PropagateFrameRate(Camera*, int rate, bool force) override {
    mRates.push_back(rate);
    // Stays true after a single forced call, so one check at the end covers all calls.
    mForced = mForced || force;
  }
  std::vector<int> mExposures;
  std::vector<int> mRates;
  bool mForced = false;
};

// Builds a register write with the value in big-endian order: Register(9, 15, 640) gives 0x19, 9,
// 15, 0x02, 0x80. Bits above the low 16 are dropped.
Bytes Register(int reg, int bank, int value) {
  return {0x19, static_cast<uint8_t>(reg), static_cast<uint8_t>(bank),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = std::make_unique<InlineCamera>();
    camera->BindInputForTest(&input);
    DeviceInformation info;
    info.mWidth = 640;
    info.mHeight = 480;
    camera->SetDeviceInfo(info);
  }
  std::unique_ptr<InlineCamera> camera;
  FakeInput input;
};

TEST_F(SettingsTest, FrameRateIsMappedWhenApplied) {
  struct Case {
    int rate;
    int written;
  };
  // Each rate differs from the one before it, and the first from the initial 100, because an
  // unchanged rate queues nothing and would leave no packet to compare. The getter returns the
  // rate as asked while the packet carries a step: 30 is sent as 50 and 51 as 100; 0 stays 0, but
  // -5 becomes 25.
  const Case cases[] = {{30, 50}, {25, 25}, {0, 0}, {50, 50}, {51, 100}, {250, 100}, {-5, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    input.ClearWrites();
    camera->SetFrameRate(c.rate);
    EXPECT_EQ(camera->FrameRate(), c.rate);
    EXPECT_EQ(input.Writes(), std::vector<Bytes>{Register(0x20, 16, c.written)});
  }
}

TEST_F(SettingsTest, UnchangedValuesQueueNothing) {
  PropagationHooks hooks;
  camera->SetExposure(55);  // the device record's value
  camera->SetThreshold(160);
  camera->SetIntensity(15);
  camera->SetFrameRate(100);
  camera->SetImagerGain(1);
  camera->SetPrecisionCap(16000);
  camera->SetShutterDelay(0);
  EXPECT_EQ(camera->mQueued, 0);
  EXPECT_TRUE(hooks.mExposures.empty());
  EXPECT_TRUE(hooks.mRates.empty());

  camera->SetExposure(80);
  camera->SetFrameRate(60);
  // The hook gets the rate as asked, 60, and not a mapped step.
  EXPECT_EQ(hooks.mExposures, std::vector<int>{80});
  EXPECT_EQ(hooks.mRates, std::vector<int>{60});
  EXPECT_FALSE(hooks.mForced);
  EXPECT_EQ(camera->Exposure(), 80);
}

TEST_F(SettingsTest, ThresholdIsStoredOnlyWhenApplied) {
  HoldingCamera holding;
  holding.SetThreshold(90);
  EXPECT_EQ(holding.mQueued, 1);
  // The getter's value changes when the queued command executes, so it still reads 0 here.
  EXPECT_EQ(holding.Threshold(), 0);
  camera->SetThreshold(90);
  EXPECT_EQ(camera->Threshold(), 90);
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{{0x15, 90, 0x01, 0x00}}));
}

TEST_F(SettingsTest, ClampedApplications) {
  struct Case {
    const char* name;
    std::function<void()> apply;
    Bytes written;
  };
  // The Apply calls write to the device directly, past the queue. Intensity 20 must write although
  // 15 is already stored, so the setter's test for an unchanged value has to look at 20, before it
  // is cut to 15.
  const Case cases[] = {
      {"frame decimation 12", [&] { camera->ApplyFrameDecimation(12); }, Register(12, 15, 8)},
      {"grayscale decimation -1", [&] { camera->ApplyGrayscaleDecimation(-1); }, Register(24, 15, 0)},
      {"intensity 20", [&] { camera->SetIntensity(20); }, Register(4, 15, 15)},
      {"intensity -3", [&] { camera->SetIntensity(-3); }, Register(4, 15, 0)},
      {"video type", [&] { camera->SetVideoType(2); }, Register(3, 3, 2)},
      {"illumination off", [&] { camera->ApplyIlluminationOff(); }, Register(4, 15, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input.ClearWrites();
    c.apply();
    EXPECT_EQ(input.Writes(), std::vector<Bytes>{c.written});
  }
  EXPECT_EQ(camera->FrameDecimation(), 8);
  EXPECT_EQ(camera->GrayscaleDecimation(), 0);
}

// The setter keeps the mirror within the limits, so no revision's apply sees more.
TEST_F(SettingsTest, IntensityIsStoredWithinItsLimits) {
  EXPECT_EQ(camera->MinimumIntensity(), 0);
  EXPECT_EQ(camera->MaximumIntensity(), 15);
  struct Case {
    int value, stored;
  };
  // The low 16 bits of 1 << 24 are all zero, so cutting it to register width without clamping
  // would send 0 instead of 15. The order makes the stored value change at each step: 15, 0, 7,
  // 15, 0, 15.
  for (const Case& c : {Case{INT_MIN, 0}, Case{7, 7}, Case{INT_MAX, 15}, Case{-3, 0}, Case{1 << 24, 15}}) {
    SCOPED_TRACE(c.value);
    input.ClearWrites();
    camera->SetIntensity(c.value);
    EXPECT_EQ(camera->Intensity(), c.stored);
    EXPECT_EQ(input.Writes(), std::vector<Bytes>{Register(4, 15, c.stored)});
  }
}

TEST_F(SettingsTest, WindowIsClampedToTheImager) {
  // Left -10 becomes 0 and right 5000 becomes 639; bottom 3 lies above top 5 and is moved to 5,
  // leaving one row. The registers count from 1 and take left, right, top, bottom in that order,
  // so 0, 639, 5, 5 is sent as 1, 640, 6, 6.
  camera->SetWindow(-10, 5, 5000, 3);
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{Register(8, 15, 1), Register(9, 15, 640),
                                                Register(10, 15, 6), Register(11, 15, 6)}));
  const Window& w = camera->ImagerWindow();
  EXPECT_EQ(std::vector<int>({w.Left(), w.Top(), w.Right(), w.Bottom()}),
            std::vector<int>({0, 5, 639, 5}));
  input.ClearWrites();
  camera->SetFullWindow();
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{Register(8, 15, 1), Register(9, 15, 640),
                                                Register(10, 15, 1), Register(11, 15, 480)}));
}

TEST_F(SettingsTest, StopTurnsTheNumericDisplayOffOnlyWhenAsked) {
  camera->ApplyStop(false);
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{{0x14, 0x01}, Register(4, 15, 0), {0x12}, {0x13}}));
  input.ClearWrites();
  camera->ApplyStop(true);
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{{0x14, 0x01}, Register(4, 15, 0), {0x1E, 0x02, 0},
                                                {0x12}, {0x13}}));
}

TEST_F(SettingsTest, StartSendsStartBytesIntensityAndVideoOn) {
  camera->Start();
  EXPECT_TRUE(camera->IsStarted());
  // The intensity is sent again because stopping writes 0 to the same register, and it goes out
  // before the packet that turns video on.
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{{0x12}, {0x13}, Register(4, 15, 15), {0x14, 0x00}}));
  camera->Stop(true);
  EXPECT_FALSE(camera->IsStarted());
}

TEST_F(SettingsTest, BlockingMaskControlWords) {
  // The data is wider than one register. Its low 16 bits, 0xABCD, go to register 0x16, and the 2
  // above them moves to bit 13 of the control word as 0x2000. The first argument is cut from 0x801
  // to 0x001, and 0x8000 marks the mask as enabled.
  camera->ApplyBlockingMaskChunk(0x801, 0x2ABCD);
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{Register(0x15, 16, 0x8000 | 0x2000 | 0x001),
                                                Register(0x16, 16, 0xABCD)}));
  input.ClearWrites();
  camera->SetBlockingMaskEnabled(false);
  // With the mask disabled the word lacks 0x8000: 3 and data bit 16 give 0x1003.
  camera->ApplyBlockingMaskChunk(3, 0x10000);
  camera->ApplyEnableBlockingMask();
  camera->ApplyDisableBlockingMask();
  EXPECT_EQ(input.Writes(), (std::vector<Bytes>{Register(0x15, 16, 0x1003), Register(0x16, 16, 0),
                                                Register(0x15, 16, 0x8000), Register(0x15, 16, 0)}));
}

TEST_F(SettingsTest, OtherPackets) {
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<Bytes> written;
  };
  // The hardware id is read as register 7. The config request runs the whole stop sequence,
  // numeric display off included, before its own 0x17 packet.
  const Case cases[] = {
      {"numeric on", [&] { camera->SetNumeric(true, 7); }, {{0x1E, 0x01, 7}}},
      {"register read", [&] { camera->RequestRegisterRead(0x21); }, {{0x1F, 0x21}}},
      {"hardware id", [&] { camera->RequestHardwareID(); }, {{0x1F, 7}}},
      {"imager register", [&] { camera->WriteImagerRegister(2, 0x30, 0x99); },
       {{0x23, 2, 0x30, 0x99, 0, 0}}},
      {"status request", [&] { camera->RequestCameraStatus(); }, {{0x12}, {0x13}, {0x1D}}},
      {"config request", [&] { camera->RequestConfigData(); },
       {{0x14, 0x01}, {0x12}, {0x14, 0x01}, Register(4, 15, 0), {0x1E, 0x02, 0}, {0x12}, {0x13},
        {0x17, 0x01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input.ClearWrites();
    c.send();
    EXPECT_EQ(input.Writes(), c.written);
  }
}

TEST_F(SettingsTest, MirrorsStoredBySetters) {
  camera->SetIRFilter(false);
  // Six different values, so that any two swapped between setter and getter would show.
  camera->SetObjectModeSettings(6, 5, 4, 3, 2, 1);
  camera->SetAGC(true);
  camera->SetAEC(true);
  camera->SetPrecisionCap(9000);
  camera->SetShutterDelay(3);
  EXPECT_FALSE(camera->IRFilter());
  int a, b, c, d, e, f;
  camera->GetObjectModeSettings(a, b, c, d, e, f);
  EXPECT_EQ(std::vector<int>({a, b, c, d, e, f}), std::vector<int>({6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(camera->AGC());
  EXPECT_TRUE(camera->AEC());
  EXPECT_EQ(camera->PrecisionCap(), 9000);
  EXPECT_EQ(camera->ShutterDelay(), 3);
}

}  // namespace
}  // namespace Visorium
