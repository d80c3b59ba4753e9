// Shutter-goggles synchronisation: offsets by goggles type, rate and exposure reach the
// hubs' registers and step messages; the camera checks switch the mode off, the goggles
// checks leave it on.
#include "core/devices/device_entry.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/groups/groups_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace CoreTesting;

// Runs the engine's goggles timing against a hub that records in memory instead of driving
// hardware. The fixture registers two cameras and this hub with an offline engine; a test sets
// exposures, calls Refusal, then compares what reached the hub. Recordings and camera settings
// last for a whole test, so steps clear or restore them where a leftover would blur the next
// check.
class RecordingHub : public ImagingCamera {
 public:
  RecordingHub() : ImagingCamera(500, false) {
    mHub = true;
    ownExposure = false;
  }
  void WriteRegister(int reg, int bank, int value, const char*) override {
    // Writes to other banks are dropped, and a repeated write to a register keeps just the last
    // value.
    if (bank == 16) registers[reg] = value;
  }
  void InputMessage(const char* text) override { messages.push_back(text); }
  std::map<int, int> registers;
  std::vector<std::string> messages;
};

class GogglesRig : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      ImagingCamera* camera = cameras.Make(10 + i);
      camera->SetRevision(11);
      camera->SetFrameRateValue(100);
      ASSERT_TRUE(engine->AddCamera(new TrackerCamera(camera)));
    }
    hub.AddUser();  // the entry gives this use back
    hub.AddUser();  // the test owns the object
    ASSERT_TRUE(engine->AddDevice(new DeviceEntry(&hub)));
  }
  void SetExposure(int exposure) {
    for (int i = 0; i < engine->CameraCount(); ++i) engine->CameraByIndex(i)->Camera()->SetExposure(exposure);
  }
  // Runs the check and turns its thrown text into a return value; an empty string means the
  // settings were accepted. An exception of another type escapes and fails the test.
  std::string Refusal(bool option, int type, float rate, double offsetOverride) {
    try {
      engine->CheckExposureAndFrameRate(option, type, rate, offsetOverride);
    } catch (const char* text) {
      return text;
    }
    return "";
  }

  // Members are destroyed in reverse order, so the engine goes before the cameras and hub it was
  // given pointers to.
  RecordingHub hub;
  ImagingCameraSet cameras;
  OfflineEngine engine;
};

TEST_F(GogglesRig, OffsetsFollowTypeRateAndExposure) {
  struct Case {
    const char* name;
    bool option;
    int type;
    float rate;
    int exposure;
    double offsetOverride;
    int register4, register2;
    const char* lastMessage;
  };
  // Register 4 holds the offset with its fraction cut off, not rounded: 9816.524414 is expected as
  // 9816. The option moves the 120 offset by 470, from 8393 to 8863, and changes register 2 from 4
  // to 20.
  const Case cases[] = {
      {"NuVision 100, exposure 40", false, 2, 100, 40, 0, 525, 2, "Step 2:  offs = 525.375732"},
      {"NuVision 100, exposure 10 wraps", false, 2, 100, 10, 0, 9816, 2, "Step 4:  offs = 9816.524414"},
      {"Stereographics 120", false, 1, 120, 100, 0, 8393, 4, "Step 2:  offs = 8393.057617"},
      {"Stereographics 120, option", true, 1, 120, 100, 0, 8863, 20, "Step 3:  offs = 8863.057617"},
      {"override", false, 2, 100, 48, -5.0, -5, 2, "Step 4:  offs = -5.000000"},
      {"half rate of 90", false, 1, 90, 48, 0, 1820, 2, "Step 2:  offs = 1820.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetExposure(c.exposure);
    // Cleared so that the last message must come from this case.
    hub.messages.clear();
    EXPECT_EQ(Refusal(c.option, c.type, c.rate, c.offsetOverride), "");
    EXPECT_TRUE(engine->ShutterGogglesMode());
    // A register that was never written reads as 0 here, which matches no expected value.
    EXPECT_EQ(hub.registers[4], c.register4);
    EXPECT_EQ(hub.registers[2], c.register2);
    ASSERT_FALSE(hub.messages.empty());
    EXPECT_EQ(hub.messages.back(), c.lastMessage);
  }
}

TEST_F(GogglesRig, CameraChecksSwitchTheModeOffGogglesChecksDoNot) {
  SetExposure(48);
  EXPECT_EQ(Refusal(false, 1, 60, 0), "Stereographics goggles not supported at a video frame rate of 60");
  EXPECT_TRUE(engine->ShutterGogglesMode());
  EXPECT_EQ(Refusal(false, 3, 100, 0), "NuVision APG6000 goggles only support a video frame rate of 120");
  EXPECT_EQ(Refusal(false, 2, 75, 0), "Video frame rates of 60, 85, 90, 96, 100, 120, and 200 are currently supported.");

  engine->CameraByIndex(1)->Camera()->SetExposure(50);
  EXPECT_EQ(Refusal(false, 2, 100, 0), "Camera must all be set to the same exposure");
  // Equal exposures again, so the frame rate is the one difference left to refuse.
  engine->CameraByIndex(1)->Camera()->SetExposure(48);
  static_cast<ImagingCamera*>(engine->CameraByIndex(1)->Camera())->SetFrameRateValue(120);
  EXPECT_EQ(Refusal(false, 2, 100, 0), "All cameras must be running at 100 FPS");
  EXPECT_FALSE(engine->ShutterGogglesMode());
  // Off, the timing is not applied.
  hub.registers.clear();
  EXPECT_EQ(engine->ApplySynchronization(48), 0.0);
  EXPECT_TRUE(hub.registers.empty());
}

}  // namespace
