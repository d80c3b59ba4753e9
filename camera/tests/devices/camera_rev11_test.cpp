// Ethernet camera and synchronisation device: command packets, settings, images.
#include "camera/devices/device_image.h"
#include "camera/manager/sync_settings.h"
#include "camera/tests/devices/ethernet_datagram_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace Visorium::Testing {
namespace {

// Packets of one command number, in order.
std::vector<Bytes> Commands(FakeInput& input, int number) {
  std::vector<Bytes> out;
  for (const Bytes& w : input.Writes()) {
    // The command number is the first two bytes, low byte first. Packets shorter than that are
    // passed over, so the byte accesses stay in range.
    if (w.size() >= 2 && (w[0] | (w[1] << 8)) == number) out.push_back(w);
  }
  return out;
}

float SentRate(const Bytes& packet) {
  // The first argument of a command follows at offset 4. Its bits are copied with memcpy because
  // reading an integer through a float pointer would break the aliasing rules.
  const uint32_t bits = Get32(packet, 4);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

struct Rev11WithInput : Rev11 {
  FakeInput input;
  Rev11WithInput() { Bind(&input); }
  // `input` is a member and is destroyed before the base class destructor runs. The command thread
  // has to end in this body, while the input it may still write to exists.
  ~Rev11WithInput() override { StopCommandThread(); }
};

TEST(EthernetCameraSettings, MJPEGCapsTheRateAndExposureFollowsTheRate) {
  struct Case {
    const char* name;
    int type, rate, exposure, intensity;
    float sentRate;
    int storedRate, maxExposure, minStrobe, maxStrobe;
  };
  // The exposure limit is the frame time in microseconds less 200: 1000000 / 250 gives 4000 and a
  // limit of 3800, and 1000000 / 120 gives 8333 and 8133. MJPEG at 200 is first lowered to 125, so
  // its limit comes from 8000 and is 7800.
  const Case cases[] = {
      {"MJPEG at 200", kVideoTypeMJPEG, 200, 500, 12, 125.0f, 125, 7800, 1, 100},
      {"objects at 200", kVideoTypeObject, 200, 500, 12, 200.0f, 200, 4800, 1, 100},
      {"250 caps exposure", kVideoTypeObject, 250, 9000, 12, 250.0f, 250, 3800, 1, 100},
      {"intensity 0 sends no strobe", kVideoTypeObject, 120, 500, 0, 120.0f, 120, 8133, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rev11WithInput camera;
    camera.StoreVideoType(c.type);
    camera.StoreRate(c.rate);
    camera.StoreExposure(c.exposure);
    camera.StoreIntensity(c.intensity);
    camera.SendCameraSettings();
    ASSERT_EQ(Commands(camera.input, 10).size(), 1u);
    EXPECT_EQ(SentRate(Commands(camera.input, 10)[0]), c.sentRate);
    // The cap changes the stored rate as well as the sent one, so later calculations start from
    // 125.
    EXPECT_EQ(camera.FrameRate(), c.storedRate);
    const int exposure = static_cast<int>(Get32(Commands(camera.input, 11)[0], 4));
    EXPECT_LE(exposure, c.maxExposure);
    const int strobe = static_cast<int>(Get32(Commands(camera.input, 12)[0], 4));
    EXPECT_GE(strobe, c.minStrobe);
    EXPECT_LE(strobe, c.maxStrobe);
  }
  Rev11WithInput camera;
  // The limit follows the stored rate directly, before any settings are sent.
  camera.StoreRate(250);
  EXPECT_EQ(camera.MaximumExposure(), 3800);
}

// Intensities out of a project file are taken within 0..15 before they are scaled.
TEST(EthernetCameraSettings, IntensitiesPastTheRangeSendTheStrobeOfItsEnds) {
  auto strobeAt = [](int intensity) {
    Rev11WithInput camera;
    camera.StoreVideoType(kVideoTypeObject);
    camera.StoreRate(120);
    camera.StoreExposure(500);
    camera.StoreIntensity(intensity);
    camera.SendCameraSettings();
    // Using at(0) turns a missing strobe packet into an exception instead of an invalid read.
    return static_cast<int>(Get32(Commands(camera.input, 12).at(0), 4));
  };
  // The strobe at 15 serves as the reference for larger values. It must exceed 1, or the
  // comparison would say little about the upper end.
  const int full = strobeAt(15);
  ASSERT_GT(full, 1);
  // Scaling 1 << 30 by more than 6 leaves the range of int, and converting such a float back is
  // undefined. Limiting has to come before the multiplication.
  for (int intensity : {16, 1 << 30, std::numeric_limits<int>::max()}) EXPECT_EQ(strobeAt(intensity), full) << intensity;
  for (int intensity : {-1, -(1 << 30), std::numeric_limits<int>::min()}) EXPECT_EQ(strobeAt(intensity), 0) << intensity;
}

TEST(EthernetCameraSettings, StrobeLevelKeepsWithinThePowerBudget) {
  for (int intensity = 0; intensity <= 15; ++intensity) {
    // This repeats the scaling from intensity to strobe, with the fraction cut off: 12 gives 80.8
    // and so 80. StrobeLevel may lower that value but not raise it.
    const int n = static_cast<int>(intensity * 6.733333f);
    const int level = CameraRev11::StrobeLevel(250.0f, 3800, n);
    EXPECT_GE(level, 0);
    EXPECT_LE(level, n);
    // At 250 frames per second and 3800 microseconds the strobe is on for 0.95 of the time. Its
    // power times 0.95 must stay within 1700, and the small margin allows for rounding.
    EXPECT_LE(3800 / 1e6 * 250 * CameraRev11::StrobePower(level), 1700.0 + 1e-3);
  }
  EXPECT_EQ(CameraRev11::StrobeLevel(0.0f, 0, 50), 0);  // no rate: no NaN, no strobe
}

TEST(EthernetCameraSettings, MJPEGQualityLevels) {
  struct Case {
    int quality, level;
  };
  // Qualities are rounded up to the next step of 25, so 25 is still level 0 and 26 is already
  // level 1. The cases sit on both sides of each step.
  for (const Case& c : {Case{25, 0}, Case{26, 1}, Case{50, 1}, Case{51, 2}, Case{75, 2}, Case{76, 3}}) {
    Rev11WithInput camera;
    camera.ApplyMJPEGQuality(c.quality);
    EXPECT_EQ(camera.MJPEGQualityLevel(), c.level) << c.quality;
    EXPECT_EQ(Get32(Commands(camera.input, 31).at(0), 4), static_cast<uint32_t>(c.level));
  }
}

TEST(EthernetCameraSettings, QuietModeFollowsTheRecordingState) {
  Rev11WithInput camera;
  camera.ApplyQuietMode(true);
  // Turning recording on changes what the next quiet mode packet says: the word at offset 8 goes
  // from 1 to 3, so recording adds the value 2 to the quiet flag.
  camera.SetSyncOption(true);
  camera.ApplyQuietMode(true);
  const auto packets = Commands(camera.input, 24);
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(Get32(packets[0], 4), CameraRev11::kQuietModeGuard);
  EXPECT_EQ(Get32(packets[0], 8), 1u);
  EXPECT_EQ(Get32(packets.back(), 8), 3u);
  // The same option again queues nothing.
  const int queued = camera.CommandQueueLength();
  camera.SetSyncOption(true);
  EXPECT_EQ(camera.CommandQueueLength(), queued);
}

TEST(EthernetCameraSettings, VideoTypeWordsAndRateAroundMJPEG) {
  Rev11WithInput camera;
  // The stored rate of 200 lies above the MJPEG limit, so the 125 in the first rate packet can
  // only come from the cap.
  camera.StoreRate(200);
  camera.StoreVideoType(kVideoTypeMJPEG);
  camera.ApplyVideoType();
  camera.StoreVideoType(kVideoTypeObject);
  camera.ApplyVideoType();
  const auto types = Commands(camera.input, 17);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(Get32(types[0], 4), 0x1003u);
  EXPECT_EQ(Get32(types[1], 4), 0x1005u);
  const auto rates = Commands(camera.input, 10);
  ASSERT_EQ(rates.size(), 2u);  // before entering and after leaving MJPEG
  EXPECT_EQ(SentRate(rates[0]), 125.0f);
}

TEST(EthernetCameraSettings, HardwareIDStaysInTheCamera) {
  Rev11WithInput camera;
  camera.UpdateHardwareID(5);
  // The new id is taken over asynchronously, so it is polled for up to 200 * 5 ms, about a second.
  // The loop ends early once the value is there.
  for (int i = 0; i < 200 && camera.HardwareID() != 5; ++i) Platform::SleepMilliseconds(5);
  EXPECT_EQ(camera.HardwareID(), 5);
  EXPECT_TRUE(camera.input.Writes().empty());
}

class FirmwareFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time from sharing a
    // folder.
    mFolder = std::filesystem::temp_directory_path() /
              ("ethcam-firmware-" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    SetFirmwareFolder(mFolder.string());
  }
  void TearDown() override {
    // The firmware folder is set through a free function and outlasts the fixture, so it is reset
    // before the directory disappears. Later tests would otherwise look for images in a deleted
    // folder.
    SetFirmwareFolder("");
    std::filesystem::remove_all(mFolder);
  }
  void Write(const std::string& name, size_t size, uint8_t value = 0x5A) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // Write returns.
    std::ofstream(mFolder / name, std::ios::binary) << std::string(size, static_cast<char>(value));
  }
  std::filesystem::path mFolder;
};

TEST_F(FirmwareFolder, FPGAMarkerDependsOnTheImageLength) {
  struct Case {
    size_t size;
    uint32_t marker;
  };
  // The marker is sent for exactly 1464320 bytes, and one byte more gives 0. Both files are still
  // accepted as custom images.
  for (const Case& c : {Case{1464320, CameraRev11::kFPGAMarker}, Case{1464321, 0}}) {
    Write("camerarev11.ebit", c.size);
    Rev11WithInput camera;
    camera.UploadEmbeddedImage();
    const auto packets = Commands(camera.input, 2);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(Get32(packets[0], 8), c.marker);
    EXPECT_TRUE(camera.CustomFPGAImage());
    // Two packets accompany the data, which is rounded up to blocks of 1448 bytes. For 1464320
    // bytes that is 1012 blocks and 1014 packets.
    EXPECT_EQ(packets.size(), 2 + (c.size + 1447) / 1448);
  }
}

TEST_F(FirmwareFolder, EmptyReplacementIsRefusedAndBuiltInSent) {
  Write("camerarev11.ebin", 0);
  Rev11WithInput camera;
  camera.LoadFirmware();
  EXPECT_FALSE(camera.CustomProcessorImage());
  EXPECT_EQ(camera.CustomProcessorImageMismatch(), 0.0);
  size_t bytes = 0;
  for (const Bytes& p : Commands(camera.input, 22)) {
    // Among the packets of command 22, those with 2 at offset 4 carry data, and their length is at
    // offset 12. The sum must equal the built-in image, since an empty replacement would send
    // none.
    if (Get32(p, 4) == 2) bytes += Get32(p, 12);
  }
  EXPECT_EQ(bytes, 58344u);
}

TEST_F(FirmwareFolder, ReplacementMismatchIsCounted) {
  // The image is copied into a vector of its own, so flipping a byte here leaves the built-in
  // image as it was.
  std::vector<uint8_t> image = BuiltInDeviceImage("camerarev26.ebin", 56040);
  image[0] ^= 1;
  image.resize(56040 + 10);
  std::ofstream(mFolder / "camerarev26.ebin", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const DeviceImage selected = SelectDeviceImage("camerarev26.ebin", 56040);
  EXPECT_TRUE(selected.custom);
  // Extra bytes count as mismatches too: one changed byte and ten added ones make 11, divided by
  // the built-in length and not by the length of the file.
  EXPECT_DOUBLE_EQ(selected.mismatch, 11.0 / 56040.0);
  // A name that leaves the folder is never looked up.
  EXPECT_FALSE(SelectDeviceImage("../camerarev26.ebin", 56040).custom);
}

TEST(EthernetCameraImages, BuiltInImagesHaveTheirLengthsAndStayTheSame) {
  struct Case {
    const char* name;
    int size;
  };
  const Case cases[] = {{"camerarev11.ebit", 1056640}, {"camerarev11.ebin", 58344},
                        {"camerarev26.ebit", 304048},  {"camerarev26.ebin", 56040},
                        {"camerarev23.ebit", 284928},  {"camerarev23.ebin", 41088}};
  for (const Case& c : cases) {
    const auto& image = BuiltInDeviceImage(c.name, c.size);
    EXPECT_EQ(image.size(), static_cast<size_t>(c.size));
    // The image is requested a second time, and equal checksums show that repeated requests give
    // the same bytes.
    EXPECT_EQ(DeviceImageChecksum(image.data(), image.size()),
              DeviceImageChecksum(BuiltInDeviceImage(c.name, c.size).data(), image.size()));
  }
  // Both are requested at the same length, so a difference must come from the name.
  EXPECT_NE(BuiltInDeviceImage("camerarev11.ebin", 100), BuiltInDeviceImage("camerarev26.ebin", 100));
}

TEST(EthernetCameraFirmware, MissingOrShortFilesAreRefused) {
  Rev11WithInput camera;
  EXPECT_FALSE(camera.FlashFirmware("/nonexistent/Oskalt-Firmware-sram.bin"));
  const auto path = std::filesystem::temp_directory_path() / ("ethcam-short-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << "short";
  EXPECT_FALSE(camera.FlashFirmware(path.c_str()));
  // Neither refusal may have sent anything, so the file has to be checked before the first packet
  // goes out.
  EXPECT_TRUE(camera.input.Writes().empty());
  std::ofstream(path, std::ios::binary) << std::string(3000, 'x');
  EXPECT_TRUE(camera.FlashFirmware(path.c_str()));
  const auto packets = Commands(camera.input, 21);
  // The 3000 bytes need three blocks of 1448, and two more packets of the same command go with
  // them.
  ASSERT_EQ(packets.size(), 2u + 3u);
  // The first data packet is packets[1]. Its contents begin after 16 bytes, so this reads offset
  // 20 of the image, which held 'x' characters in the file and now holds the length.
  EXPECT_EQ(Get32(packets[1], 16 + 20), 3000u);  // the length written into the image
  EXPECT_EQ(Commands(camera.input, 23).size(), 1u);
  std::filesystem::remove(path);
}

TEST(EthernetCameraIdentity, Revision26NameAndSize) {
  Exposed<CameraRev26> camera;
  camera.SetStateInitializingSettings();
  // rfind with position 0 tests for a prefix only, which leaves the number after it open.
  EXPECT_EQ(camera.Name().rfind("Fendrel FS #", 0), 0u);
  EXPECT_EQ(camera.PhysicalWidth(), 2048);
  EXPECT_EQ(camera.PhysicalHeight(), 2048);
  EXPECT_EQ(camera.State(), kStateInitialized);
  // No derived destructor stops the thread here as in Rev11WithInput, so the test does it before
  // the camera is destroyed.
  camera.StopCommandThread();
}

// --- synchronisation device ---

SyncSettings Mode(int mode, int source) {
  // The other fields keep their defaults, so a test that depends on one of them has to set it
  // itself.
  SyncSettings s;
  s.mMode = mode;
  s.mInputSource = source;
  return s;
}

// The 60 bytes of command 51 for these settings, built over a dirty buffer so a byte
// the builder leaves unwritten shows.
Bytes SettingsPacket(const SyncSettings& settings) {
  uint8_t packet[CameraRev23::kSyncSettingsLength];
  std::fill(std::begin(packet), std::end(packet), 0xEE);
  CameraRev23::BuildSyncSettingsPacket(settings, packet);
  return Bytes(packet, packet + sizeof(packet));
}

TEST(EthernetSyncDevice, SettingsPacketFields) {
  SyncSettings custom = Mode(1, 0);
  custom.mInputTrigger = 4;
  Bytes b = SettingsPacket(custom);
  EXPECT_EQ(Get32(b, 4), 0u);   // source 0: mode word 0
  EXPECT_EQ(Get32(b, 12), 1u);  // the rest as mode 1
  EXPECT_EQ(Get32(b, 24), 1u);

  SyncSettings usb = Mode(1, 7);
  usb.mOutput1PulseType = 0;
  b = SettingsPacket(usb);
  EXPECT_EQ(Get32(b, 4), 1u);
  EXPECT_EQ(Get32(b, 8), 2u);
  EXPECT_EQ(Get32(b, 28), 8u);

  SyncSettings stereo = Mode(2, 9);
  // The fraction is cut off and not rounded: 12.7 is sent as 12.
  stereo.mFineTune = 12.7;
  stereo.mSyncOffset = 52.0f;
  b = SettingsPacket(stereo);
  EXPECT_EQ(Get32(b, 8), 2u);
  EXPECT_EQ(Get32(b, 20), 12u);
  EXPECT_EQ(Get32(b, 52), 0u);

  // In mode 0 the source 3 does not reach the packet. Because the buffer was dirty beforehand, the
  // zeros from byte 4 on must have been written by the builder.
  b = SettingsPacket(Mode(0, 3));
  EXPECT_EQ(b[0], 51);
  for (int i = 4; i < 60; ++i) EXPECT_EQ(b[i], 0) << i;
}

struct Rev23WithInput : Rev23 {
  FakeInput input;
  Rev23WithInput() { Bind(&input); }
  // As with the camera, the thread must stop while the member `input` still exists.
  ~Rev23WithInput() override { StopCommandThread(); }
};

TEST(EthernetSyncDevice, ModeZeroSendsSettingsAndRecordingAlwaysSends) {
  Rev23WithInput device;
  device.StoreRate(0);
  device.StoreExposure(500);
  // Mode 0 still produces a full settings packet, so a device that was running in another mode is
  // told about the change.
  device.ApplySyncSettings(Mode(0, 0), Mode(1, 1));
  EXPECT_EQ(Commands(device.input, 51).size(), 1u);
  EXPECT_EQ(Commands(device.input, 51)[0].size(), 60u);
  EXPECT_TRUE(Commands(device.input, 10).empty());  // rate 0: no rate command
  EXPECT_EQ(Commands(device.input, 12).size(), 1u);
  device.SetSyncOption(true);
  // Repeating the same option sends a second packet. This differs from the camera, where a
  // repeated option queues nothing.
  device.SetSyncOption(true);
  const auto recording = Commands(device.input, 52);
  ASSERT_EQ(recording.size(), 2u);
  EXPECT_EQ(recording[0].size(), 8u);
  EXPECT_EQ(Get32(recording[0], 4), 1u);
}

// The length word is a parameter so that a test can make it disagree with the 64 bytes really
// present. The six values from offset 24 are 100 to 105, which ties each index to its own number.
Bytes SyncDatagram(uint32_t frameId, int lengthWord) {
  Bytes b(64, 0);
  Put16(b, 0, CameraRev11::kKindSync);
  Put16(b, 2, lengthWord);
  Put32(b, 4, frameId);
  Put32(b, 8, 1);
  Put32(b, 12, 1);
  Put32(b, 16, 0x01020304);
  Put32(b, 20, 0x80000005);
  for (int i = 0; i < 6; ++i) Put32(b, 24 + 4 * i, 100 + i);
  Put32(b, 56, 1000000);
  Put32(b, 60, 1);
  return b;
}

TEST(EthernetSyncDevice, FramesCarryTimecodeAndRate) {
  Rev23 device;
  device.Feed(SyncDatagram(77, 64));
  int frames = device.Drain([](Frame* frame) {
    EXPECT_EQ(frame->FrameID(), 77);
    EXPECT_TRUE(frame->HasTimecode());
    EXPECT_TRUE(frame->SyncState3());
    EXPECT_FALSE(frame->SyncState2());
    EXPECT_EQ(frame->SyncValue(5), 105u);
    EXPECT_FLOAT_EQ(frame->SyncFrequency(), 100.0f);
    EXPECT_EQ(frame->FrameType(), 0);
  });
  EXPECT_EQ(frames, 1);
  // A length word that disagrees: an invalid frame, delivered only on request.
  device.Feed(SyncDatagram(78, 60));
  EXPECT_EQ(device.Drain(), 0);
  // The first datagram with the wrong length is already gone, so it is fed again once invalid
  // frames are allowed. The frame then reports id 0 and not 78, because its contents are not used.
  device.SetSendInvalidFrames(true);
  device.Feed(SyncDatagram(78, 60));
  EXPECT_EQ(device.Drain([](Frame* frame) {
    EXPECT_TRUE(frame->IsInvalid());
    EXPECT_EQ(frame->FrameID(), 0);
  }), 1);
}

TEST(EthernetSyncDevice, FullPoolDiscardsWaitingFrames) {
  Rev23 device;
  // Nothing is drained while the fifteen frames arrive, so the pool runs out. Older waiting frames
  // give way, and the newest, 14, must be the last one delivered.
  for (int i = 0; i < 15; ++i) device.Feed(SyncDatagram(i, 64));
  std::vector<int> ids;
  device.Drain([&](Frame* frame) { ids.push_back(frame->FrameID()); });
  // back() on an empty vector is undefined, so the test stops here if nothing was delivered.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), 14);
  EXPECT_LT(ids.size(), 10u);
}

}  // namespace
}  // namespace Visorium::Testing
