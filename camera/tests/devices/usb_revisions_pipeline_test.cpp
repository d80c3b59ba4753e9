// The USB camera revisions end to end against their simulated devices: each comes up
// through the camera manager with exactly its start-up conversation (a golden log per
// revision) and streams every frame kind it has.
#include "camera/tests/usb/usb_test_support.h"

#include "camera/core/camera.h"
#include "camera/devices/camera_rev12.h"
#include "camera/devices/camera_rev21.h"
#include "camera/manager/camera_factory.h"
#include "camera/manager/camera_manager.h"
#include "camera/usb/input_manager_usb.h"
#include "camera/util/startup_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace Visorium::UsbTesting {
namespace {

// "1B" for a one-byte packet; a run of image chunks becomes "image <bytes>".
std::vector<std::string> ConversationLog(const std::vector<Bytes>& packets) {
  // Lines are built in arrival order. The size of an image run is held back in imageBytes until
  // the run ends, so the log shows one total however the upload was cut into chunks.
  std::vector<std::string> lines;
  size_t imageBytes = 0;
  // Does nothing when no run is pending, so it can be called before every other packet and once
  // more at the end.
  auto flush = [&] {
    if (imageBytes == 0) return;
    lines.push_back("image " + std::to_string(imageBytes));
    imageBytes = 0;
  };
  for (const Bytes& packet : packets) {
    if (!packet.empty() && packet[0] == 0x1C) {
      // The first two bytes of a chunk are not image data: two chunks of 62 bytes add up to "image
      // 120". A chunk has to be at least two bytes long for this.
      imageBytes += packet.size() - 2;
      continue;
    }
    flush();
    std::string line;
    for (uint8_t b : packet) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), line.empty() ? "%02X" : " %02X", b);
      line += hex;
    }
    lines.push_back(line);
  }
  // Needed for a conversation that ends in image chunks, since no later packet would write out
  // their total.
  flush();
  return lines;
}

using Log = std::vector<std::string>;

// Joins the pieces in order. An empty Log adds nothing, which is how the optional steps of the
// logs below drop out.
Log Concat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Pieces shared by the 640 x 480 line's logs.
const Log kLineOpening = {"14 01", "14 01", "14 01", "19 04 0F 00 00", "1E 02 00", "13", "17 01", "1D"};
// Revision 7 imager writes take two packets, the high byte to the register and then the low byte
// to F0. Register 0B with 55 gives "23 90 0B 00 01 3C" and "23 90 F0 37 01 3C".
Log ImagerWrite7(uint8_t reg, int value) {
  char a[32], b[32];
  std::snprintf(a, sizeof(a), "23 90 %02X %02X 01 3C", reg, (value >> 8) & 0xFF);
  std::snprintf(b, sizeof(b), "23 90 F0 %02X 01 3C", value & 0xFF);
  return {a, b};
}
// Here one packet carries both bytes: register 0B with 50 gives "26 90 0B 00 32 1E". It still
// returns a Log so that it can be joined and bracketed like the two-packet form.
Log ImagerWrite12(uint8_t reg, int value) {
  char a[32];
  std::snprintf(a, sizeof(a), "26 90 %02X %02X %02X 1E", reg, (value >> 8) & 0xFF, value & 0xFF);
  return {a};
}
// Register 14 of bank 0F is set to 1 before the imager writes and back to 0 after them.
Log Bracketed(const Log& writes) { return Concat({{"19 14 0F 00 01"}, writes, {"19 14 0F 00 00"}}); }
// Frame rate 100 to the video type and register 20: the same in the whole 640 line.
const Log kLineSettingsTail = {"19 04 0F 00 00", "19 20 10 00 64", "19 0C 0F 00 00", "19 08 0F 00 01",
                               "19 09 0F 02 80", "19 0A 0F 00 01", "19 0B 0F 01 E0", "19 18 0F 00 00",
                               "19 1A 0F 07 D0", "19 13 0F 00 00", "19 15 10 40 00", "19 03 03 00 00",
                               "19 14 0F 00 00"};

// The start-up of revisions 7 and 8. The old-serial packet sits between the opening and the image
// upload; the gain pair is absent for revision 8.
Log Rev7Log(int imageBytes, bool oldSerial, bool gainControl) {
  // The gain value is expected twice and without brackets. The log is compared packet by packet,
  // so the repeat has to be listed.
  Log gain = gainControl ? Concat({ImagerWrite7(0xAF, 0), ImagerWrite7(0xAF, 0)}) : Log{};
  return Concat({kLineOpening, oldSerial ? Log{"23 70 00 17 00 00"} : Log{},
                 {"1B", "image " + std::to_string(imageBytes), "1D", "20", "1D"},
                 Bracketed(ImagerWrite7(0x2B, 1)), gain, {"15 96 01 00"}, Bracketed(ImagerWrite7(0x0B, 55)),
                 kLineSettingsTail});
}

// Differs from the revision 7 log in the 23 5C packet after the upload, in bracketed gain writes,
// in an exposure of 50 where that has 55, and in the registers after the shared tail. Revision 14
// variant 0 is the case without the last write.
Log Rev12Log(int imageBytes, bool syncRegister) {
  return Concat({kLineOpening, {"1B", "image " + std::to_string(imageBytes), "1D", "20", "1D"}, {"23 5C 6A 6A"},
                 Bracketed(ImagerWrite12(0x2B, 1)), Bracketed(ImagerWrite12(0xAF, 0)),
                 Bracketed(ImagerWrite12(0xAF, 0)), {"15 96 01 00"}, Bracketed(ImagerWrite12(0x0B, 50)),
                 kLineSettingsTail, {"19 06 10 00 01", "19 05 10 00 00", "15 C8 01 00"},
                 syncRegister ? Log{"19 17 10 00 00"} : Log{}});
}

// Revisions 21 and 27 share this conversation apart from the packet that starts the upload and the
// image size. The settings go out for rate 100 first (register 12 gets 0x2710 = 10000, the period
// in microseconds) and near the end for 120 (0x208D = 8333).
Log Rev21Log(const std::string& imageStart, int imageBytes) {
  // 0x0241 is 577, the strobe value for rate 100. The pair recurs because the sync settings are
  // applied several times on the way up; the later 0x018D = 397 belongs to 120.
  const Log sync100 = {"19 38 10 02 41", "19 3F 10 00 00"};
  return Concat({{"19 10 10 00 00", "13", "17 01", "1D", imageStart, "image " + std::to_string(imageBytes), "1D",
                  "21 00 08 00 99 1E", "21 00 09 00 09 1E", "21 00 0A 09 99 1E", "20", "1D", "23 5C 6A 6A"},
                 Bracketed(ImagerWrite12(0x2B, 1)), Bracketed(ImagerWrite12(0xAF, 0)),
                 Bracketed(ImagerWrite12(0xAF, 0)),
                 {"15 96 01 00", "19 11 0F 00 32", "19 27 10 00 00", "19 12 0F 27 10"}, sync100,
                 {"19 0C 0F 00 00"}, sync100,
                 {"21 01 00 9F 00 1E", "21 01 01 00 00 1E", "21 01 02 03 FF 1E", "19 0E 10 04 FF",
                  "19 0F 10 03 FF", "19 18 0F 00 00", "19 13 0F 00 00", "19 1B 10 01 03", "19 03 10 00 00",
                  "19 14 0F 00 00", "28 2E 10 00 01 00 01", "19 05 10 00 01", "15 C8 01 00"},
                 sync100,
                 {"19 27 10 00 01", "19 11 0F 01 F4", "19 12 0F 20 8D", "19 38 10 01 8D", "19 3F 10 00 00",
                  "19 03 10 00 00", "21 00 CC 01 E2 1E"}});
}

class UsbRevisionPipeline : public ManagedBusTest {
 protected:
  void SetUp() override {
    ManagedBusTest::SetUp();
    // The factory's own classes, each object kept so the test deletes them at the end.
    cCameraFactory* factory = cCameraFactory::Instance();
    for (int kind : {4, 5, 9, 11, 16, 20, 22}) {
      // The probe shows that the factory can make this kind by its own registration. It must come
      // before RegisterDeviceKind, which puts the fixture's creator in its place.
      Camera* probe = factory->CreateForDeviceKind(kind, false);
      ASSERT_NE(probe, nullptr) << kind;
      delete probe;
      factory->RegisterDeviceKind(kind, [this, kind] { return Keep(Original(kind)); });
    }
  }
  // The kind is not a fixed distance from the revision: kinds 4 to 11 lie 3 below it, kinds 16 to
  // 22 lie 5 below. Kind 22 is reached through the default, so a kind added to the loop above
  // needs its own case.
  static Camera* Original(int kind) {
    switch (kind) {
      case 4: return new CameraRev7();
      case 5: return new CameraRev8();
      case 9: return new CameraRev12();
      case 11: return new CameraRev14();
      case 16: return new CameraRev21();
      case 20: return new CameraRev25();
      default: return new CameraRev27();
    }
  }
  // This overload hides the base class one, so the call has to be qualified to reach it.
  Camera* WaitForCamera(uint32_t serial) { return ManagedBusTest::WaitForCamera(serial, 20000); }
};

TEST_F(UsbRevisionPipeline, EachRevisionComesUpWithItsConversation) {
  struct Case {
    int revision;
    int variant;
    uint32_t serial;
    const char* name;
    Log log;
  };
  // Variant and revision together pick the name and the image: 14 changes from 151613 to 152353
  // bytes with variant 5, and 25 uploads the same size. Revision 8 is the revision 7 log without
  // gain control plus one closing register.
  const Case cases[] = {
      {7, 0, 50000, "Tarvik #50000", Rev7Log(169289, true, true)},
      {8, 0, 50001, "Pointrel4 #50001", Concat({Rev7Log(169289, true, false), {"19 22 10 00 01"}})},
      {12, 3, 200000, "Tarvik:R2 FS #200000", Rev12Log(153859, true)},
      {14, 0, 200001, "Drevan:TAVNO #200001", Rev12Log(151613, false)},
      {14, 5, 200002, "Ombrelis Drevan #200002", Rev12Log(152353, true)},
      {25, 0, 200003, "Ombrelis Drevan #200003", Rev12Log(152353, true)},
      {21, 0, 200004, "Pelquin #200004", Rev21Log("1B 0F A0", 1486171)},
      {27, 0, 200005, "Pelquin:Tavno #200005", Rev21Log("1B", 880236)},
  };
  // The result is unused: the call is there so that the manager exists before the first device is
  // plugged in.
  CameraManager::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbSim::cSimulatedUsbCamera::Config config =
        UsbSim::cSimulatedUsbCamera::ForRevision(c.revision, "rev-" + std::to_string(c.serial), c.serial);
    // Replaces the variant that ForRevision chose, before the device is plugged in and read by the
    // camera.
    config.identity.mVariant = static_cast<uint8_t>(c.variant);
    config.rate = 0;
    auto device = Plug(config);
    Camera* camera = WaitForCamera(c.serial);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->Name(), c.name);
    // The match is exact, so one packet added, lost or moved in the start-up code fails here and
    // the log has to be changed with it.
    EXPECT_EQ(ConversationLog(device->ReceivedPackets()), c.log);
  }
}

// Every frame kind of each line, decoded from the simulated scene.
TEST_F(UsbRevisionPipeline, EachRevisionStreamsEveryFrameKind) {
  struct Case {
    int revision;
    uint32_t serial;
    std::vector<int> types;
  };
  // The sets differ by line: revision 7 is not asked for MJPEG, and revision 21 adds type 3, the
  // interlaced image.
  const Case cases[] = {
      {7, 300001, {kVideoTypeSegment, kVideoTypeGrayscale, kVideoTypeObject, kVideoTypePrecision}},
      {12, 300002, {kVideoTypeSegment, kVideoTypeGrayscale, kVideoTypeObject, kVideoTypePrecision, kVideoTypeMJPEG}},
      {21, 300003, {kVideoTypeSegment, kVideoTypeGrayscale, kVideoTypeObject, 3, kVideoTypePrecision, kVideoTypeMJPEG}},
  };
  CameraManager::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    UsbSim::cSimulatedUsbCamera::Config config =
        UsbSim::cSimulatedUsbCamera::ForRevision(c.revision, "stream-" + std::to_string(c.serial), c.serial);
    config.rate = 60;
    auto device = Plug(config);
    Camera* camera = WaitForCamera(c.serial);
    ASSERT_NE(camera, nullptr);
    camera->Start();
    for (int type : c.types) {
      SCOPED_TRACE(type);
      camera->SetVideoType(type);
      // Frames of the earlier kind still in flight are passed over.
      bool seen = false;
      // These kinds are judged by their pixels, the others by having found at least one object.
      const bool image = type == kVideoTypeGrayscale || type == 3 || type == kVideoTypeMJPEG;
      WaitFor([&] {
        // Takes every frame that is waiting until GetFrame returns null, and releases each one
        // whether it counted or not, so that the pool does not run dry while waiting.
        while (Frame* frame = camera->GetFrame()) {
          if (frame->FrameType() == type && !frame->IsInvalid()) {
            if (image) {
              const uint8_t* pixels = frame->ImageData();
              // A frame without pixels leaves lit at 0 and does not count. Otherwise the size must
              // match the camera's and one pixel above 100 is enough, so an all-black image is not
              // taken for success.
              int lit = 0;
              for (int i = 0; pixels && i < frame->ImageSize(); ++i) lit += pixels[i] > 100;
              seen = seen || (frame->ImageSize() == camera->Width() * camera->Height() && lit > 0);
            } else {
              seen = seen || frame->ObjectCount() > 0;
            }
          }
          frame->Release();
        }
        return seen;
      }, 10000);
      EXPECT_TRUE(seen);
    }
    camera->Stop(false);
  }
}

}  // namespace
}  // namespace Visorium::UsbTesting
