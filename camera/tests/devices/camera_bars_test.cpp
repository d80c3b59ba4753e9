// The multi-imager bars: register routing per imager, the MJPEG interleave, stereo
// programming, the illumination drive and the bar's stored data; and a simulated bar
// brought up through the camera manager as its cameras.
#include "camera/devices/camera_rev16.h"
#include "camera/manager/camera_list.h"
#include "camera/manager/sync_settings.h"
#include "camera/storage/device_data_storage.h"
#include "camera/tests/devices/packet_recorder.h"
#include "camera/tests/usb/usb_test_support.h"
#include "camera/util/serializer.h"
#include "camera/util/zip_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Visorium {
namespace {

using DeviceTesting::Exposed;
using DeviceTesting::PacketRecorder;
using Log = std::vector<std::string>;

// A bar without input: what the device and its children send is recorded.
template <class Device>
struct Bar {
  // A three-imager device gets children at positions 1 and 2, while a two-imager one gets a single
  // child at position 2. In that case `second` is constructed but never attached, so tests on a
  // CameraRev17 bar should leave it alone. The recorder is attached first, so packets sent while
  // the children are set up are captured too.
  Bar() {
    recorder.Attach(&device);
    const bool three = device.IsThreeImager();
    first.SetupImager(&device, three ? 1 : 2, nullptr);
    if (three) second.SetupImager(&device, 2, nullptr);
    device.SetChildren(&first, three ? &second : nullptr);
  }
  // Members are destroyed in reverse order, so the device, whose address both children and the
  // recorder were given, goes last.
  Exposed<Device> device;
  Exposed<CameraRev16Child> first;
  Exposed<CameraRev16Child> second;
  PacketRecorder recorder;
};

TEST(CameraBar, TwoImagerChildUsesTheRegistersOfPositionTwo) {
  auto owned = std::make_unique<Bar<CameraRev17>>();
  auto& bar = *owned;
  auto& child = bar.first;
  EXPECT_EQ(child.ImagerPosition(), 2);
  // The serial is written straight into the field, so ResetWindowFields has to run before the
  // names and the child's serial are compared. The child shares the bar's number and differs by
  // bit 0x40000000.
  bar.device.mSerial = 4321;
  bar.device.ResetWindowFields();
  EXPECT_EQ(bar.device.Name(), "Drevan:Bexal 4321a");
  EXPECT_EQ(child.Name(), "Drevan:Bexal 4321b");
  EXPECT_EQ(static_cast<uint32_t>(child.Serial()), 4321u | 0x40000000u);
  // Taking the log empties it, so the comparison further down sees just the packets of the calls
  // that follow.
  bar.recorder.Take();

  child.ApplyAGC(true);
  child.ApplyThreshold(77);
  child.mVideoType = kVideoTypeMJPEG;
  child.ApplyVideoType();
  child.ApplyGrayscaleDecimation(2);
  child.ApplyStart();
  const Log sent = bar.recorder.Take();
  // The logs are compared whole, so the order of the packets counts as much as their bytes.
  // Threshold 77 appears as 4D, and the AGC write to B8 sits between two writes of register 14
  // that set it to 1 and back to 0.
  const Log expected = {"19 14 0F 00 01", "26 B8 AF 00 02 1E", "19 14 0F 00 00",  // AGC at 0xB8
                        "19 0D 10 00 4D",                                      // threshold 0x0D
                        "28 03 10 00 06 00 07",                                // type, bits 0..2
                        "26 B0 0B 00 37", "26 B8 0B 00 32", "23 50 00 9B", "23 50 10 22",
                        "28 18 10 00 02 00 07",                                // decimation
                        "28 10 10 00 01 00 07",                                // stream enable
                        "19 04 10 00 0F"};
  EXPECT_EQ(sent, expected);
  // The child of a two-imager bar reports no filter switch, whereas the middle child of a
  // three-imager bar does.
  EXPECT_FALSE(child.HasIRFilterSwitch());
}

TEST(CameraBar, ThreeImagerMiddleChildUsesPositionOne) {
  auto owned = std::make_unique<Bar<CameraRev16>>();
  auto& bar = *owned;
  bar.device.mSerial = 77;
  bar.device.ResetWindowFields();
  EXPECT_EQ(bar.first.Name(), "Drevan:Morvid 77b");
  EXPECT_EQ(bar.second.Name(), "Drevan:Morvid 77c");
  // The middle imager is marked with bit 0x80000000, so its serial differs both from the bar's own
  // and from that of position 2, which uses 0x40000000.
  EXPECT_EQ(static_cast<uint32_t>(bar.first.Serial()), 77u | 0x80000000u);
  EXPECT_TRUE(bar.first.HasIRFilterSwitch());
  bar.recorder.Take();
  // The same call writes register 05 here and register 0D for a child at position 2, which shows
  // that the register follows the position. In the mask chunk, index 5 ends the first packet and
  // the low sixteen bits, AB CD, fill the second.
  bar.first.ApplyThreshold(9);
  bar.first.ApplyBlockingMaskChunk(5, 0x3ABCD);
  EXPECT_EQ(bar.recorder.Take(), (Log{"19 05 10 00 09", "19 26 10 B0 05", "19 27 10 AB CD"}));
}

TEST(CameraBar, MJPEGImagersShareTheFrameSequenceInTurn) {
  auto owned = std::make_unique<Bar<CameraRev16>>();
  auto& bar = *owned;
  // ApplyVideoType takes no argument and works from the stored field, so the field has to be set
  // before each call. All three imagers must be in MJPEG before the ids are shared among three.
  bar.device.mVideoType = kVideoTypeMJPEG;
  bar.device.ApplyVideoType();
  bar.first.mVideoType = kVideoTypeMJPEG;
  bar.first.ApplyVideoType();
  bar.second.mVideoType = kVideoTypeMJPEG;
  bar.second.ApplyVideoType();
  bar.first.SetLastFrameID(10);
  struct Case {
    int id;
    bool accepted;
  };
  // With three imagers in turn, the middle one takes ids three apart: 10 and 13 both leave 1 when
  // divided by 3, while 11 leaves 2 and 12 leaves 0, so those belong to its neighbours.
  for (const Case& c : {Case{10, true}, Case{13, true}, Case{11, false}, Case{12, false}}) {
    EXPECT_EQ(bar.first.AcceptsFrameID(c.id), c.accepted) << c.id;
  }
  // Only one imager in MJPEG: every id passes.
  bar.device.mVideoType = kVideoTypeSegment;
  bar.device.ApplyVideoType();
  bar.second.mVideoType = kVideoTypeSegment;
  bar.second.ApplyVideoType();
  // Ids 11 and 12 were refused above and pass now, although nothing changed on this imager itself.
  // The filter therefore depends on the modes of the other imagers in the bar.
  for (int id : {11, 12, 200}) EXPECT_TRUE(bar.first.AcceptsFrameID(id)) << id;
}

TEST(CameraBar, StereoProgrammingByGlassesAndRate) {
  struct Case {
    const char* name;
    int glasses;
    int rate;
    Log registers;
  };
  // The value for register 22 is larger at the lower rate: 0x2481 is 9345 at 60 Hz, and 0x0AA9 is
  // 2729 at 200 Hz. Register 1B differs between the two cases as well, while 1C is 1 in both.
  const Case cases[] = {
      {"type 2 at 60 Hz", 2, 60, {"19 22 10 24 81", "19 1C 10 00 01", "19 1B 10 00 12"}},
      {"type 1 at 200 Hz", 1, 200, {"19 22 10 0A A9", "19 1C 10 00 01", "19 1B 10 00 14"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bar for each case keeps the settings of one request from influencing the packets of
    // the next.
    auto owned = std::make_unique<Bar<CameraRev16>>();
    auto& bar = *owned;
    SyncSettings settings;
    settings.mMode = 2;
    settings.mGlassesType = c.glasses;
    settings.mVideoFrameRate = c.rate;
    settings.mCameraExposure = 48;
    bar.device.ApplySyncSettings(settings, SyncSettings());
    EXPECT_EQ(bar.recorder.Take(), c.registers);
  }
}

TEST(CameraBar, RefusedStereoRequestsWriteNothing) {
  struct Case {
    int glasses;
    int rate;
    const char* text;
  };
  // Glasses type and rate are judged together. Type 1 is refused at 60 although type 2 is accepted
  // there in the test above, and type 1 at 110 gets the general text instead of the one naming the
  // goggles.
  const Case cases[] = {
      {1, 60, "Stereographics goggles not supported at a video frame rate of 60"},
      {3, 85, "NuVision APG6000 goggles only support video frame rates between 90 and 120"},
      {2, 166, "NuVision goggles not supported at video frame rates over 120"},
      {1, 110, "This video frame rate is not supported for this device."},
      {4, 100, "This video frame rate is not supported for this device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto owned = std::make_unique<Bar<CameraRev16>>();
    auto& bar = *owned;
    SyncSettings settings;
    settings.mMode = 2;
    settings.mGlassesType = c.glasses;
    settings.mVideoFrameRate = c.rate;
    try {
      bar.device.ApplySyncSettings(settings, SyncSettings());
      // ADD_FAILURE records a non-fatal failure, so the remaining cases still run when a request
      // is wrongly accepted.
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& refusal) {
      EXPECT_STREQ(refusal.what(), c.text);
    }
    // Validation has to finish before the first register write. Otherwise a refused request would
    // leave the bar partly reprogrammed while the caller was told that nothing happened.
    EXPECT_TRUE(bar.recorder.Take().empty());
    EXPECT_TRUE(bar.recorder.Messages().empty());
  }
}

TEST(CameraBar, CustomSyncWithoutFrequencyUsesTheDefault) {
  auto owned = std::make_unique<Bar<CameraRev16>>();
  auto& bar = *owned;
  SyncSettings settings;
  settings.mMode = 1;
  settings.mInputSource = 2;
  settings.mInputDivider = 3;
  settings.mInputTrigger = 4;
  settings.mInternalSyncFrequency = 0.0f;  // would divide by zero
  bar.device.ApplySyncSettings(settings, SyncSettings());
  EXPECT_EQ(bar.recorder.Take(),
            (Log{"19 1B 10 00 34", "19 1C 10 00 00", "19 21 10 18 7E", "19 22 10 00 00"}));
}

// Register 4 and the potentiometer as the imagers' state changes.
TEST(CameraBar, IlluminationFollowsIntensityStartsContinuousIRAndTheMiddleFilter) {
  auto owned = std::make_unique<Bar<CameraRev16>>();
  auto& bar = *owned;
  // All three imagers get the same exposure but just the device's own imager is started, so the
  // drive values below belong to one running imager.
  bar.device.ApplyExposure(50);
  bar.first.ApplyExposure(50);
  bar.second.ApplyExposure(50);
  bar.device.mIntensity = 15;
  bar.device.ApplyStart();
  bar.recorder.Take();

  bar.device.ApplyIlluminationOff();  // intensity 0 while imager a runs
  EXPECT_EQ(bar.recorder.Take(), (Log{"23 50 00 BA", "23 50 10 00", "19 04 10 00 00"}));

  // The intensity is put back by hand because ApplyIntensity reads the field. The low four bits of
  // register 4 then return from 0 to F.
  bar.device.mIntensity = 15;
  bar.device.ApplyIntensity();
  EXPECT_EQ(bar.recorder.Take(), (Log{"23 50 00 99", "23 50 10 25", "19 04 10 00 0F"}));

  // Continuous IR: register 4 cleared first, the drive computed for exposure 490.
  bar.device.mContinuousIR = true;
  // The 8F at the end is the earlier 0F with 0x80 added for continuous IR. Clearing register 4
  // first means the potentiometer is changed while that register is 0.
  bar.device.ApplyContinuousIR(true);
  EXPECT_EQ(bar.recorder.Take(), (Log{"19 04 10 00 00", "23 50 00 B3", "23 50 10 07", "19 04 10 00 8F"}));

  // The middle imager without its filter is visible.
  bar.first.mIRFilter = false;
  bar.device.SendImagerSettings();
  // The high byte of register 4 becomes 04 and the low byte stays 8F. No potentiometer packet is
  // expected, since the drive itself has not changed.
  EXPECT_EQ(bar.recorder.Take(), (Log{"19 04 10 04 8F"}));
}

}  // namespace

// --- through the camera manager, on the simulated bus ---

namespace UsbTesting {
namespace {

class BarPipeline : public ManagedBusTest {
 protected:
  void SetUp() override {
    ManagedBusTest::SetUp();
    cCameraFactory* factory = cCameraFactory::Instance();
    // The numbers 13 and 14 are device kinds and not the revisions 16 and 17 that PlugBar is
    // given. The lambdas capture the fixture, so they may be called only while it lives, and SetUp
    // registers new ones for each test.
    factory->RegisterDeviceKind(13, [this] { return Keep(new CameraRev16()); });
    factory->RegisterDeviceKind(14, [this] { return Keep(new CameraRev17()); });
    factory->RegisterImager([this] { return Keep(new CameraRev16Child()); });
  }
  std::shared_ptr<UsbSim::cSimulatedUsbCamera> PlugBar(int revision, uint32_t serial, int rate) {
    UsbSim::cSimulatedUsbCamera::Config config =
        UsbSim::cSimulatedUsbCamera::ForRevision(revision, "bar-" + std::to_string(serial), serial);
    config.rate = rate;
    return Plug(config);
  }
};

TEST_F(BarPipeline, ThreeImagerBarComesUpAsThreeCamerasThatStream) {
  CameraManager* manager = CameraManager::Instance();
  auto device = PlugBar(16, 700, 60);
  Camera* a = WaitForCamera(700, 20000);
  ASSERT_NE(a, nullptr);
  // Both child serials are built from the bar's serial and one high bit, which lets a test find
  // each imager through the same lookup as the bar.
  Camera* b = WaitForCamera(700u | 0x80000000u);
  Camera* c = WaitForCamera(700u | 0x40000000u);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->Name(), "Drevan:Morvid 700a");
  EXPECT_EQ(b->Name(), "Drevan:Morvid 700b");
  EXPECT_EQ(c->Name(), "Drevan:Morvid 700c");
  EXPECT_EQ(b->Revision(), a->Revision());
  EXPECT_TRUE(manager->HasMultiImagerDevice());
  EXPECT_EQ(manager->CameraCount(), 3);

  for (Camera* imager : {a, b, c}) {
    imager->SetVideoType(kVideoTypeSegment);
    imager->Start();
  }
  for (Camera* imager : {a, b, c}) {
    SCOPED_TRACE(imager->Name());
    bool seen = false;
    EXPECT_TRUE(WaitFor([&] {
      // The inner loop empties the queue on each poll and releases every frame it takes, even
      // after a match. `seen` lives outside the polled lambda's calls, so a match from an earlier
      // poll is kept.
      while (Frame* frame = imager->GetFrame()) {
        seen = seen || (frame->FrameType() == kVideoTypeSegment && frame->ObjectCount() > 0);
        frame->Release();
      }
      return seen;
    }, 10000));
  }
  // Stopping the middle imager stops only its pipe.
  b->Stop(false);
  // The stop takes effect asynchronously, so the state is polled. Index 1 is the middle imager and
  // index 0 the first, which must still be streaming.
  EXPECT_TRUE(WaitFor([&] { return !device->ImagerStreaming(1) && device->ImagerStreaming(0); }));
}

TEST_F(BarPipeline, TwoImagerBarListsItsImagerBeforeTheDevice) {
  CameraManager* manager = CameraManager::Instance();
  PlugBar(17, 800, 0);
  Camera* a = WaitForCamera(800, 20000);
  ASSERT_NE(a, nullptr);
  Camera* b = WaitForCamera(800u | 0x40000000u);
  ASSERT_NE(b, nullptr);
  // Position 2 is lettered b here but c in a three-imager bar, although bit 0x40000000 marks it in
  // both.
  EXPECT_EQ(b->Name(), "Drevan:Bexal 800b");
  EXPECT_EQ(b->ImagerPosition(), 2);
  EXPECT_EQ(manager->CameraCount(), 2);
}

// The storage: an old raw calibration is kept as an archive entry when another entry is
// written, and read back by name.
TEST_F(BarPipeline, StoredDataKeepsARawCalibrationAsAnEntry) {
  auto device = PlugBar(17, 900, 0);
  std::vector<uint8_t> raw = {0xFF, 0x88, 1, 2, 3, 4, 5};
  // The stored block starts with eight bytes: a word of 1 and the data length, low byte first. The
  // length is written as a single byte, so `raw` must stay under 256 bytes.
  std::vector<uint8_t> stored = {1, 0, 0, 0, static_cast<uint8_t>(raw.size()), 0, 0, 0};
  stored.insert(stored.end(), raw.begin(), raw.end());
  device->SetStorage(stored);
  Camera* bar = WaitForCamera(900, 20000);
  ASSERT_NE(bar, nullptr);

  uint8_t buffer[64] = {};
  EXPECT_EQ(bar->ReadStoredDataToBuffer("calibration.cal", buffer, sizeof(buffer)), 7);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), buffer));
  // The raw calibration answers to its own name only; another name gives 0 bytes and not the same
  // data.
  EXPECT_EQ(bar->ReadStoredDataToBuffer("other.txt", buffer, sizeof(buffer)), 0);

  const uint8_t note[] = {'h', 'i'};
  ASSERT_TRUE(bar->WriteStoredDataFromBuffer("note.txt", note, 2));
  // The write goes through the command queue, so reading before the queue is empty could still
  // find the old contents.
  EXPECT_TRUE(WaitFor([&] { return bar->IsCommandQueueEmpty(); }));
  EXPECT_EQ(bar->ReadStoredDataToBuffer("note.txt", buffer, sizeof(buffer)), 2);
  EXPECT_EQ(buffer[0], 'h');
  // The note left 'h' at the start of the buffer, so a match with FF 88 at the front proves that
  // the calibration was read again after the rewrite.
  EXPECT_EQ(bar->ReadStoredDataToBuffer("calibration.cal", buffer, sizeof(buffer)), 7);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), buffer));
}

// A storage that cannot be read is not overwritten with an archive of one entry.
TEST_F(BarPipeline, WriteRefusedWhenTheStorageCannotBeRead) {
  // This camera is constructed directly and never plugged into the bus, so its storage read has
  // nothing to answer it. The small wait limit makes that failure arrive quickly.
  auto bar = std::make_unique<CameraRev17>();
  bar->DeviceStorage()->SetWaitLimit(20);
  const uint8_t note[] = {'x'};
  EXPECT_FALSE(bar->WriteStoredDataFromBuffer("note.txt", note, 1));
}

}  // namespace
}  // namespace UsbTesting
}  // namespace Visorium
