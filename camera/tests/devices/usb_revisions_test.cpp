// USB camera revisions 7 to 27: register programming, frame pacing, decoders and what
// they do with hostile packets.
#include "camera/devices/camera_rev12.h"
#include "camera/devices/camera_rev21.h"
#include "camera/devices/device_image.h"
#include "camera/manager/sync_settings.h"
#include "camera/tests/core/camera_test_support.h"
#include "tools/usb_sim/device_packets.h"
#include "tools/usb_sim/line_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace Visorium::Testing {
namespace {

// A revision bound to a fake input, configured as a device of this variant and serial
// would configure it, and started so that packets decode.
template <class Revision>
struct Bound : Revision {
  // Belongs to the derived part, so it is destroyed before the Revision base; the destructor below
  // therefore has to stop the command thread first.
  FakeInput input;
  explicit Bound(int variant = 0, int serial = 200000) {
    this->BindInput(&input);
    // A configuration reply built by hand. The serial takes three bytes, high byte first: 200000
    // is 0x030D40 and becomes 03 0D 40.
    Bytes config(20, 0);
    config[2] = static_cast<uint8_t>(variant);
    config[3] = static_cast<uint8_t>(serial >> 16);
    config[4] = static_cast<uint8_t>(serial >> 8);
    config[5] = static_cast<uint8_t>(serial);
    config[6] = static_cast<uint8_t>(this->Revision());
    // The power default of the device; it comes back as 106, 106 in the potentiometer test.
    config[19] = 106;
    this->ParseConfigData(config.data(), static_cast<int>(config.size()));
    // Lets a packet that failed to decode come out as an invalid frame, which is why the tests for
    // bad packets accept either null or an invalid frame.
    this->SetSendInvalidFrames(true);
  }
  ~Bound() override { this->StopCommandThread(); }
  void SetHub(int type) { this->mHubType = type; }
  // Starts the camera directly on the calling thread and forgets the writes of the start, so that
  // a test sees only what it causes itself.
  void Started() {
    this->ApplyStart();
    input.ClearWrites();
  }
  // Decodes one packet; the frame it produced (null when none), released by the caller.
  Frame* Deliver(const Bytes& packet) {
    // Decoding happens within this call, so the result can be fetched at once without waiting.
    this->HandleFrameData(packet.data(), static_cast<int>(packet.size()));
    return this->GetLatestFrame();
  }
};

// Wraps a payload in a valid line packet from camera id 3. Tests that need a damaged packet alter
// the bytes afterwards.
Bytes Packet(int type, const Bytes& payload, uint32_t frameId = 5) {
  return UsbSim::MakeLinePacket(3, static_cast<uint8_t>(type), 0, frameId, payload);
}

// Writes each float low byte first, whatever the byte order of the host: 1.0f is 0x3F800000 and
// becomes 00 00 80 3F. The bits are copied with memcpy because reading a float through an integer
// pointer is undefined.
Bytes Floats(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  return out;
}

// One 20-byte object record: three floats, the area and four zero bytes. The area is passed in
// units of 1/255, so 9 * 255 = 2295 goes out as F7 08 00 00 and decodes to an area of 9.
Bytes ObjectRecord(float x, float y, float roundness, int32_t area255) {
  Bytes r = Floats({x, y, roundness});
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(static_cast<uint32_t>(area255) >> (8 * i)));
  r.insert(r.end(), 4, 0);
  return r;
}

// --- register programming ---

TEST(UsbRevisionSettings, OptionsMapOntoImagerRegisters) {
  struct Case {
    const char* name;
    float value;
    bool known;
    Bytes first;  // the first imager packet (revision 7: the high byte)
  };
  // The mixed case of the first name shows that option names are matched without regard to case.
  // Values are fractions of a range that depends on the option, so 1.0 gives a high byte of 00 for
  // one register and FF for another.
  const Case cases[] = {
      {"AECRATE", 1.0f, true, {0x23, 0x90, 0xA6, 0x00, 0x01, 0x3C}},
      {"aecfunc", 1.0f, true, {0x23, 0x90, 0xA8, 0x00, 0x01, 0x3C}},
      {"acpixels", 1.0f, true, {0x23, 0x90, 0xB0, 0xFF, 0x01, 0x3C}},
      {"nosuchoption", 1.0f, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cam = std::make_unique<Bound<CameraRev7>>();
    cam->input.ClearWrites();
    EXPECT_EQ(cam->SetOption(c.name, c.value), c.known);
    const std::vector<Bytes> writes = cam->input.Writes();
    if (!c.known) {
      // An unknown name must return false and leave the imager untouched.
      EXPECT_TRUE(writes.empty());
      continue;
    }
    // One option is two packets on this revision, the high byte and then the low byte.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], c.first);
  }
  auto cam = std::make_unique<Bound<CameraRev7>>();
  cam->input.ClearWrites();
  cam->SetOption("acpixels", 1.0f);  // 65535: high byte to the register, low byte to 0xF0
  EXPECT_EQ(cam->input.Writes()[1], Bytes({0x23, 0x90, 0xF0, 0xFF, 0x01, 0x3C}));
  EXPECT_EQ(cam->input.Writes()[0][3], 0xFF);
  // Revision 21 writes all 16 bits in one packet.
  auto wide = std::make_unique<Bound<CameraRev21>>();
  wide->input.ClearWrites();
  wide->SetOption("aecrate", 1.0f);
  // Full scale for this option is 15, so 1.0 arrives as 00 0F.
  EXPECT_EQ(wide->input.Writes(), std::vector<Bytes>({{0x21, 0x00, 0xA6, 0x00, 0x0F, 0x1E}}));
}

TEST(UsbRevisionSettings, IntensityTablesFollowContinuousIR) {
  struct Case {
    bool line12;
    bool continuous;
    int value;
  };
  // Level 3 is looked up in one of four tables: 1 or 9 on revision 7 and 3 or 19 on revision 12,
  // the smaller value being the one for continuous light.
  const Case cases[] = {{false, true, 1}, {false, false, 9}, {true, true, 3}, {true, false, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line12 * 2 + c.continuous);
    std::unique_ptr<Camera> cam;
    // Points into the object that cam owns, because the input is a member of Bound and can't be
    // reached through a Camera pointer.
    FakeInput* input;
    if (c.line12) {
      auto* b = new Bound<CameraRev12>();
      input = &b->input;
      cam.reset(b);
    } else {
      auto* b = new Bound<CameraRev7>();
      input = &b->input;
      cam.reset(b);
    }
    cam->SetIntensity(3);
    cam->StopCommandThread();  // the setter's command is not needed: apply here
    // The cast serves both revisions and so relies on CameraRev12 deriving from CameraRev7. The
    // cases without continuous light rely on it being off in a new camera.
    if (c.continuous) static_cast<CameraRev7*>(cam.get())->SetContinuousIR(true);
    input->ClearWrites();
    cam->ApplyIntensity();
    EXPECT_EQ(input->Writes(), std::vector<Bytes>({{0x19, 4, 15, 0, static_cast<uint8_t>(c.value)}}));
  }
}

// An intensity from outside (a project file, a caller) is kept within 0..15 by every
// revision's setter, the hub camera's own included.
TEST(UsbRevisionSettings, IntensityIsKeptWithinItsLimits) {
  // One camera for each setter: revision 7, revision 12, and revision 21 on a hub of kind 2.
  std::vector<std::unique_ptr<Camera>> cameras;
  cameras.push_back(std::make_unique<Bound<CameraRev7>>());
  cameras.push_back(std::make_unique<Bound<CameraRev12>>());
  auto hubCamera = std::make_unique<Bound<CameraRev21>>();
  hubCamera->SetHub(2);
  cameras.push_back(std::move(hubCamera));
  for (auto& cam : cameras) {
    SCOPED_TRACE(cam->Revision());
    cam->StopCommandThread();  // the mirror is what is checked
    for (auto [value, stored] : {std::pair{INT_MIN, 0}, std::pair{7, 7}, std::pair{INT_MAX, 15},
                                 std::pair{16, 15}, std::pair{-1, 0}}) {
      // The extremes of int check that the limit is applied to the value as given, before any
      // arithmetic that could overflow. 16 and -1 are the nearest values outside the range.
      cam->SetIntensity(value);
      EXPECT_EQ(cam->Intensity(), stored) << value;
    }
  }
}

TEST(UsbRevisionSettings, FrameRateRegisters) {
  struct Case {
    int rate;
    Bytes line12;
  };
  // A rate is raised to the next step the line offers, 10 to 25 and 60 to 100, and one above the
  // top step is held at it, 101 to 100.
  const Case cases[] = {{10, {0x19, 0x20, 16, 0, 25}}, {60, {0x19, 0x20, 16, 0, 100}}, {101, {0x19, 0x20, 16, 0, 100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto cam = std::make_unique<Bound<CameraRev12>>();
    cam->input.ClearWrites();
    cam->ApplyFrameRate(c.rate);
    EXPECT_EQ(cam->input.Writes(), std::vector<Bytes>({c.line12}));
  }
  // Revision 21: the period in microseconds, 0 below 2 frames per second.
  for (auto [rate, period] : {std::pair{120, 8333}, std::pair{1, 0}}) {
    auto cam = std::make_unique<Bound<CameraRev21>>();
    cam->SetHub(1);  // on a hub the settings are not applied again
    cam->input.ClearWrites();
    // The setter stores the rate and queues a command. Stopping the thread and clearing the writes
    // removes whatever that command sent, so the direct call below must account for exactly one
    // packet.
    cam->SetFrameRate(rate);
    cam->StopCommandThread();
    cam->input.ClearWrites();
    cam->ApplyFrameRate(rate);
    // For 120 the period is 1000000 / 120 = 8333 = 0x208D, sent as 20 8D.
    EXPECT_EQ(cam->input.Writes(), std::vector<Bytes>({{0x19, 0x12, 15, static_cast<uint8_t>(period >> 8),
                                                       static_cast<uint8_t>(period)}}));
  }
}

TEST(UsbRevisionSettings, HighPowerPotentiometerIsSentOnlyOnChange) {
  auto cam = std::make_unique<Bound<CameraRev12>>();
  cam->input.ClearWrites();
  cam->ApplyHighPowerMode(true);  // off a hub: not available, the power default goes out
  cam->ApplyHighPowerMode(true);
  // Two calls but one packet: the second finds the same value already sent and stays silent. The
  // mode also stays off, since the request could not be met.
  EXPECT_EQ(cam->input.Writes(), std::vector<Bytes>({{0x23, 0x5C, 106, 106}}));
  EXPECT_FALSE(cam->HighPowerMode());
  cam->SetHub(1);
  cam->input.ClearWrites();
  cam->ApplyHighPowerMode(true);  // before start-up the older hardware's curve applies
  // The expected value worked through: 106 * 0.433 + 19 = 64.9, and adding 0.5 before the cut
  // rounds it to 65. It differs from the 106 sent before, so a packet goes out.
  const int p = static_cast<int>(106.0f * 0.433f + 19.0f + 0.5f);
  EXPECT_EQ(cam->input.Writes(), std::vector<Bytes>({{0x23, 0x5C, static_cast<uint8_t>(p), static_cast<uint8_t>(p)}}));
  EXPECT_TRUE(cam->HighPowerMode());
}

TEST(UsbRevisionSettings, Revision21Registers) {
  auto cam = std::make_unique<Bound<CameraRev21>>();
  // The window widens to whole blocks of 8 pixels.
  int l = 13, t = 5, r = 100, b = 2;
  // The edges move outwards, left 13 to 8 and right 100 to 103, the last pixel of the block 96 to
  // 103. The bottom is given above the top, and the result is still one whole block, rows 0 to 7.
  cam->GetFullWindow(l, t, r, b);
  EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({8, 0, 103, 7}));
  // MJPEG bands.
  for (auto [quality, band] : {std::pair{60, 2}, std::pair{26, 1}, std::pair{25, 0}}) {
    cam->input.ClearWrites();
    cam->ApplyMJPEGQuality(quality);
    // 25 and 26 lie on either side of a band limit, so this catches a comparison that is off by
    // one. The band goes to the register and is also what MJPEGQualityLevel reports.
    EXPECT_EQ(cam->input.Writes(), std::vector<Bytes>({{0x19, 5, 16, 0, static_cast<uint8_t>(band)}}));
    EXPECT_EQ(cam->MJPEGQualityLevel(), band);
  }
  // Register 7 never goes out; register 4 only on a hub of the second kind.
  cam->input.ClearWrites();
  cam->WriteRegister(7, 16, 1, "");
  cam->WriteRegister(4, 15, 1, "");
  EXPECT_TRUE(cam->input.Writes().empty());
  cam->SetHub(2);
  cam->WriteRegister(4, 15, 1, "");
  EXPECT_EQ(cam->input.Writes().size(), 1u);
  // A = 6, B = 1 + 3 + 6.
  const uint8_t bytes[] = {1, 2, 3};
  // A is the running sum of the bytes and B the sum of those running sums. B goes into the upper
  // byte, so A = 6 and B = 10 give 0x0A06.
  EXPECT_EQ(cam->Checksum(bytes, 3), 0x0A06u);
  EXPECT_EQ(cam->MaximumExposure(), 7500);
}

TEST(UsbRevisionSettings, Revision21StrobeTimingFollowsTheRate) {
  struct Case {
    int rate;
    int value;
  };
  // At 100 and 120 these are the values found in the start-up log of this revision, 577 = 0x0241
  // and 397 = 0x018D. The value depends on the camera's own rate, which is set first, and not on a
  // field of the settings passed in.
  const Case cases[] = {{100, 577}, {97, 609}, {20, 0xFFD3}, {120, 397}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto cam = std::make_unique<Bound<CameraRev21>>();
    cam->SetFrameRate(c.rate);
    cam->StopCommandThread();
    cam->input.ClearWrites();
    SyncSettings settings;
    settings.mMode = 0;
    cam->ApplySyncSettings(settings, settings);
    const std::vector<Bytes> writes = cam->input.Writes();
    // Exactly two packets per application: the strobe value in register 38, high byte first, and
    // then a 0 in register 3F.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], Bytes({0x19, 0x38, 16, static_cast<uint8_t>(c.value >> 8), static_cast<uint8_t>(c.value)}));
    EXPECT_EQ(writes[1], Bytes({0x19, 0x3F, 16, 0, 0}));
  }
}

TEST(UsbRevisionSettings, VariantsPickTheirImagesAndNames) {
  auto omb = std::make_unique<Bound<CameraRev14>>(5, 7);
  EXPECT_EQ(omb->Name(), "Ombrelis Drevan #7");
  EXPECT_STREQ(omb->ImageFileName(), "camerarev14om.bit");
  EXPECT_FALSE(omb->HasIRFilterSwitch());
  auto plain = std::make_unique<Bound<CameraRev14>>(0, 8);
  EXPECT_EQ(plain->Name(), "Drevan:TAVNO #8");
  EXPECT_EQ(plain->ImageSize(), 151613);
  auto r15 = std::make_unique<Bound<CameraRev15>>(3, 9);
  EXPECT_EQ(r15->Name(), "Drevan:R2 FS #9");
  auto r25 = std::make_unique<Bound<CameraRev25>>(3, 10);
  EXPECT_EQ(r25->Name(), "Ombrelis Drevan #10");
  // Compares addresses, so both revisions must return the very same vector and not just equal
  // bytes.
  EXPECT_EQ(&r25->BuiltInImage(), &omb->BuiltInImage());  // one image for both
  auto r8 = std::make_unique<Bound<CameraRev8>>();
  // This one compares contents, so here the two revisions may hold separate copies.
  EXPECT_EQ(r8->BuiltInImage(), std::make_unique<Bound<CameraRev7>>()->BuiltInImage());
  // The variant-5 image's check value is what makes it current.
  const std::vector<uint8_t>& image = omb->BuiltInImage();
  ASSERT_EQ(image.size(), 152353u);
  // The low 16 bits of the checksum go into the status reply as bytes 3 and 4, high byte first.
  // The plain variant has another image, so the same reply must not count as current for it.
  const uint32_t check = omb->Checksum(image.data(), static_cast<int>(image.size())) & 0xFFFF;
  const Bytes status = {0, 0, 0, static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check), 2};
  EXPECT_TRUE(omb->IsFPGAImageCurrent(status.data(), static_cast<int>(status.size())));
  EXPECT_FALSE(plain->IsFPGAImageCurrent(status.data(), static_cast<int>(status.size())));
}

// --- frame pacing and the camera id ---

TEST(UsbRevisionPacing, SlowRatesAcceptEveryProductOfFrameIds) {
  auto cam = std::make_unique<Bound<CameraRev7>>();
  // 25 of 100 frames per second is a divisor of 4. The decimation below doubles it, so one frame
  // in 8 is wanted and 100 / 8 is reported as 12.
  cam->SetFrameRate(25);
  cam->StopCommandThread();
  cam->ApplyFrameDecimation(1);  // divisors 4 x 2
  cam->Started();
  EXPECT_EQ(cam->EffectiveFrameRate(), 12);
  EXPECT_EQ(cam->FrameIDOffset(), 3);
  cam->SetLastFrameID(0x1F8);
  // Acceptance goes by divisibility by 8 and not by distance from the last id: 0x100 lies before
  // 0x1F8 and is still taken.
  for (int id : {0x100, 0x108, 0x1F0, 0x2F8}) EXPECT_TRUE(cam->AcceptsFrameID(id)) << id;
  // 0x104 is a multiple of 4 but not of 8, so it fails if one of the two divisors is left out.
  for (int id : {0x101, 0x104, 0x1F9}) EXPECT_FALSE(cam->AcceptsFrameID(id)) << id;
}

TEST(UsbRevisionPacing, CameraIdChangesAreAnnounced) {
  auto cam = std::make_unique<Bound<CameraRev7>>(0, 42);
  RecordingModule module;
  cam->AttachModule(&module);
  cam->Started();
  // The repeated 3 must stay silent: three packets are expected to give two messages, one for the
  // first id and one for the change.
  for (int id : {3, 3, 4}) {
    Frame* frame = cam->Deliver(UsbSim::MakeLinePacket(static_cast<uint8_t>(id), 2, 0, 1, {0, 0, 0, 0}));
    if (frame) frame->Release();
  }
  std::vector<std::string> messages;
  for (const std::string& call : module.Calls()) {
    // Keeps the calls that begin with "m:message:" and cuts off those ten characters, which leaves
    // the text as the camera sent it.
    if (call.rfind("m:message:", 0) == 0) messages.push_back(call.substr(10));
  }
  EXPECT_EQ(messages, std::vector<std::string>({"Camera #42 >> Camera ID Initialized to: 3 (from camera)",
                                                "Camera #42 >> Camera ID Changed 3 --> 4"}));
  // The module was declared after the camera and is destroyed before it, so it has to be detached
  // while both still exist.
  cam->DetachModule(&module);
}

// --- decoders ---

TEST(UsbRevisionDecoders, SegmentsAreHalfPixelsOnTheSmallLineAndWindowedOnTheLarge) {
  auto small = std::make_unique<Bound<CameraRev7>>();
  small->Started();
  // Columns 10..12 of row 20 (half pixels 21..25), frame id 7 plus the offset 0.
  Frame* frame = small->Deliver(Packet(0, UsbSim::EncodeSegmentRuns({{20, 21, 25}}), 7));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->FrameID(), 7);
  ASSERT_EQ(frame->ObjectCount(), 1);
  EXPECT_NEAR(frame->Object(0)->X(), 11.0f, 0.5f);
  EXPECT_NEAR(frame->Object(0)->Y(), 20.0f, 0.01f);
  frame->Release();

  auto wide = std::make_unique<Bound<CameraRev21>>();
  // Runs on the large line count from the window's corner. With the window at 16, 8 the run in row
  // 2 from 10 to 12 becomes row 10 from 26 to 28, and its centre is 27.
  wide->ApplyWindow(16, 8, 1279, 1023);
  wide->Started();
  frame = wide->Deliver(Packet(0, UsbSim::EncodeSegmentRuns({{2, 10, 12}})));
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->SegmentCount(), 1);
  EXPECT_EQ(frame->Segment(0)->Left(), 26);
  EXPECT_EQ(frame->Segment(0)->Row(), 10);
  EXPECT_NEAR(frame->Object(0)->X(), 27.0f, 0.01f);
  frame->Release();
}

TEST(UsbRevisionDecoders, SegmentRecordsStopAtTheFrameLimit) {
  // Tests the limit itself and one record beyond it. Both store 4000 segments and both report the
  // overflow, so reaching the limit is enough for the message.
  for (int records : {4000, 4001}) {
    SCOPED_TRACE(records);
    auto cam = std::make_unique<Bound<CameraRev7>>();
    cam->Started();
    std::vector<UsbSim::SegmentRun> runs;
    // Spreads the runs over 400 rows and moves 4 half pixels to the right after each pass, so no
    // two runs overlap: record 400 is row 0 again, from 5 to 7.
    for (int i = 0; i < records; ++i) runs.push_back({i % 400, 1 + 4 * (i / 400), 3 + 4 * (i / 400)});
    Frame* frame = cam->Deliver(Packet(0, UsbSim::EncodeSegmentRuns(runs)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->SegmentCount(), 4000);
    bool overflow = false;
    for (int i = 0; i < cam->Status().MessageCount(); ++i) {
      overflow = overflow || std::string(cam->Status().MessageText(i)) == "Segment Overflow";
    }
    EXPECT_TRUE(overflow);
    frame->Release();
  }
}

// A bright 3 x 3 spot in a run of a precision packet.
Bytes PrecisionSpot(bool wide, int x, int y) {
  std::vector<uint8_t> image(static_cast<size_t>(wide ? 1280 * 1024 : 640 * 480), 0);
  const int width = wide ? 1280 : 640;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) image[static_cast<size_t>(y + dy) * width + x + dx] = dx == 0 && dy == 0 ? 250 : 200;
  }
  return UsbSim::LinePrecisionPayload(wide ? UsbSim::DeviceLine::k1280 : UsbSim::DeviceLine::k640, image, width,
                                      wide ? 1024 : 480, 150);
}

TEST(UsbRevisionDecoders, PrecisionSpotsGetWeightedCentroids) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    // The two revisions need separate owners because Started belongs to Bound; cam then points to
    // whichever one was made, and the checks are shared.
    std::unique_ptr<Bound<CameraRev7>> small;
    std::unique_ptr<Bound<CameraRev21>> large;
    Camera* cam;
    if (wide) {
      large = std::make_unique<Bound<CameraRev21>>();
      large->Started();
      cam = large.get();
    } else {
      small = std::make_unique<Bound<CameraRev7>>();
      small->Started();
      cam = small.get();
    }
    const Bytes packet = Packet(4, PrecisionSpot(wide, 300, 200));
    cam->HandleFrameData(packet.data(), static_cast<int>(packet.size()));
    Frame* frame = cam->GetLatestFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->ObjectCount(), 1);
    EXPECT_NEAR(frame->Object(0)->X(), 300.0f, 0.01f);
    EXPECT_NEAR(frame->Object(0)->Y(), 200.0f, 0.01f);
    EXPECT_EQ(frame->PaintedSegmentCount(), 3);
    frame->Release();
    // The next precision frame starts from a clean image.
    const Bytes next = Packet(4, PrecisionSpot(wide, 100, 50));
    // Delivers as many packets as the pool has frames, so that the frame which held the spot at
    // 300, 200 comes into use again. Pixels left over from it would show up as a second object.
    for (int i = 0; i < Camera::kFrameCount; ++i) {
      cam->HandleFrameData(next.data(), static_cast<int>(next.size()));
      if (Frame* f = cam->GetLatestFrame()) {
        ASSERT_EQ(f->ObjectCount(), 1);
        EXPECT_NEAR(f->Object(0)->X(), 100.0f, 0.01f);
        f->Release();
      }
    }
  }
}

TEST(UsbRevisionDecoders, Revision21ObjectsAndInterlacedRows) {
  auto cam = std::make_unique<Bound<CameraRev21>>();
  cam->Started();
  // The roundness of 1.5 is out of range on purpose and is expected back as 1.0.
  Bytes objects = ObjectRecord(100.5f, 200.25f, 1.5f, 9 * 255);
  const Bytes second = ObjectRecord(10, 20, 0.5f, 255);
  objects.insert(objects.end(), second.begin(), second.end());
  Frame* frame = cam->Deliver(Packet(2, objects));
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->ObjectCount(), 2);
  EXPECT_NEAR(frame->Object(0)->X(), 100.5f, 0.01f);
  EXPECT_NEAR(frame->Object(0)->Y(), 200.25f, 0.01f);
  EXPECT_NEAR(frame->Object(0)->Area(), 9.0f, 0.01f);
  EXPECT_FLOAT_EQ(frame->Object(0)->Roundness(), 1.0f);
  frame->Release();

  // Rows 3, 11, 19 ... of an 8-row-high window of 16 columns: row 3 only.
  cam->ApplyWindow(0, 0, 15, 7);
  Bytes payload = {3, 0, 0, 0};
  // Pixel c holds c + 1, so a shifted copy can be told from a right one: column 5 of row 3 must be
  // 6. Row 2 was not in the packet and has to read 0.
  for (int c = 0; c < 16; ++c) payload.push_back(static_cast<uint8_t>(c + 1));
  frame = cam->Deliver(Packet(3, payload));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->FrameType(), 3);
  ASSERT_EQ(frame->ImageSize(), 16 * 8);
  EXPECT_EQ(frame->ImageBuffer()[3 * 16 + 5], 6);
  EXPECT_EQ(frame->ImageBuffer()[2 * 16 + 5], 0);
  frame->Release();
}

// The command thread can change the window between the size check and the copy (a
// video type or decimation change): the copy still reads no byte past the packet.
struct WindowGrowsAfterCheck : Bound<CameraRev7> {
  bool ValidateGrayscaleSize(const uint8_t* data, int length) override {
    // The real check runs first, against the small window, and its answer is returned although the
    // window has grown to the full imager since.
    const bool fits = CameraRev7::ValidateGrayscaleSize(data, length);
    Window::Set(0, 0, kWidth - 1, kHeight - 1);
    return fits;
  }
};

TEST(UsbRevisionDecoders, GrayscaleWindowChangedDuringTheDecodeIsNotReadPast) {
  auto cam = std::make_unique<WindowGrowsAfterCheck>();
  cam->Started();
  cam->Window::Set(0, 0, 7, 7);
  // 64 bytes are a whole image for the 8 x 8 window, so the packet passes the size check and the
  // decode reaches the copy with the larger window.
  Frame* frame = cam->Deliver(Packet(1, Bytes(64, 9)));
  EXPECT_TRUE(!frame || frame->IsInvalid());
  if (frame) frame->Release();
  // The frame taken for the abandoned decode must have gone back to the pool.
  EXPECT_EQ(cam->FreeFrameCount(), Camera::kFrameCount);
}

// Frames come back from the pool with the image of their last use: a grayscale packet
// that is not a whole image must still show black, not an earlier frame's pixels.
TEST(UsbRevisionDecoders, Revision21GrayscaleOfTheWrongSizeIsBlackInAReusedFrame) {
  auto cam = std::make_unique<Bound<CameraRev21>>();
  cam->Started();
  const Bytes whole = Packet(1, Bytes(static_cast<size_t>(1280) * 1024, 7));
  const Bytes shortImage = Packet(1, Bytes(100, 1));
  // Fills the images of the pool with 7s first, so that pixels an earlier use left behind would be
  // visible in the second loop.
  for (int i = 0; i < Camera::kFrameCount; ++i) {
    if (Frame* frame = cam->Deliver(whole)) frame->Release();
  }
  for (int i = 0; i < Camera::kFrameCount; ++i) {
    Frame* frame = cam->Deliver(shortImage);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->ImageSize(), 1280 * 1024);
    const uint8_t* image = frame->ImageBuffer();
    // Counts the zero pixels, which must make up the whole image. Neither the old 7s nor the 1s of
    // the short packet may appear.
    EXPECT_EQ(std::count(image, image + frame->ImageSize(), 0), frame->ImageSize());
    frame->Release();
  }
}

// A frame decoded on arrival is marked decompressed: should deferred decompression be
// turned on while it is out, reading its image must not decode the compressed bytes an
// earlier use of the frame left behind over it.
TEST(UsbRevisionDecoders, MJPEGFramesKnowWhetherTheyWereDecoded) {
  auto cam = std::make_unique<Bound<CameraRev12>>();
  cam->Started();
  // The order matters: the deferred pass leaves compressed bytes in a frame before the pass that
  // decodes on arrival.
  for (bool deferred : {true, false}) {
    SCOPED_TRACE(deferred);
    cam->SetDeferredDecompression(deferred);
    // The payload is no real MJPEG data. The test is about the mark on the frame and not about the
    // picture, so it does not ask whether the frame is valid.
    Frame* frame = cam->Deliver(Packet(6, Bytes(500, 0x5A)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->IsImageDecompressed(), !deferred);
    frame->Release();
  }
  EXPECT_EQ(cam->FreeFrameCount(), Camera::kFrameCount);
}

// Short, damaged, oversized and over-counted packets: dropped or bounded, never read
// past their end.
TEST(UsbRevisionDecoders, HostilePacketsAreDroppedOrBounded) {
  struct Case {
    const char* name;
    int revision;
    Bytes packet;
    int objects;      // -1: no frame, or an invalid one
    int imageSize;    // -1: not checked
  };
  Bytes badHeader = Packet(2, {0, 0, 0, 0});
  // One flipped bit in the header breaks its check, while the payload and the length stay right.
  badHeader[7] ^= 1;
  Bytes badLength = Packet(2, {0, 0, 0, 0});
  // Changes the end of the trailer only, so the packet gets past the header check and must be
  // caught by its length.
  badLength.back() ^= 1;
  Bytes manyObjects;
  // More records than a frame can hold. Their positions run from 10 to 609 and are all on the
  // imager, so only the limit can reduce the count.
  for (int i = 0; i < 600; ++i) {
    const Bytes r = ObjectRecord(10.0f + i, 20.0f, 1.0f, 255);
    manyObjects.insert(manyObjects.end(), r.begin(), r.end());
  }
  Bytes wildObjects = ObjectRecord(std::numeric_limits<float>::quiet_NaN(), 1, 1, 255);
  // Joined to the NaN record, these give five, of which only the last is usable: the others have a
  // position far off the imager, an enormous area or a negative one. The case therefore expects
  // exactly one object.
  for (const Bytes& r : {ObjectRecord(1e30f, 1, 1, 255), ObjectRecord(5, 5, 1, 0x7FFFFFFF), ObjectRecord(5, 5, 1, -255),
                         ObjectRecord(5, 5, 1, 255)}) {
    wildObjects.insert(wildObjects.end(), r.begin(), r.end());
  }
  // A run whose pixels never end: they are read only up to the trailer.
  Bytes endless = {150, 0, 0, 0, 10, 10, 0};
  endless.insert(endless.end(), 2000, 200);
  Bytes offWindow = {150, 0, 0, 0, 0xFF, 0xFF, 0x03, 200, 0};  // x 1023 past 640
  Bytes interlacedStart = {200, 0, 0, 0};                        // a late first row
  // The payload has the full size for interlaced rows, 128 rows of 1280 pixels, but starts at row
  // 200. In steps of 8 the last row would be 200 + 127 * 8 = 1216, beyond the 1024 rows, so the
  // decoder has to stop after row 1016.
  interlacedStart.resize(4 + (1024 / 8) * 1280, 9);
  const Case cases[] = {
      {"short", 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1, -1},
      {"header check", 7, badHeader, -1, -1},
      {"trailer length", 12, badLength, -1, -1},
      {"grayscale of the wrong size", 7, Packet(1, Bytes(100, 1)), -1, -1},
      {"objects: counts past the data", 7, Packet(2, {0xFF, 0xFF, 0, 0, 1, 2, 3}), -1, -1},
      {"endless precision run", 7, Packet(4, endless), 1, 640 * 480},
      {"precision run off the window", 12, Packet(4, offWindow), 0, 640 * 480},
      {"600 object records", 21, Packet(2, manyObjects), Frame::kMaxObjects, -1},
      {"objects off the imager or without area", 21, Packet(2, wildObjects), 1, -1},
      {"grayscale of the wrong size", 21, Packet(1, Bytes(100, 1)), 0, 1280 * 1024},
      {"interlaced of the wrong size", 21, Packet(3, Bytes(100, 1)), 0, 0},
      {"interlaced from a late first row", 21, Packet(3, interlacedStart), 0, 1280 * 1024},
      {"MJPEG of nothing", 21, Packet(7, {}), -1, -1},
      {"MJPEG of garbage", 12, Packet(6, Bytes(500, 0x5A)), -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The concrete type is needed only for Started; after that each case runs through the Camera
    // interface. A revision other than 7 or 12 falls to the last branch and is built as 21.
    std::unique_ptr<Camera> owner;
    if (c.revision == 7) {
      auto* cam = new Bound<CameraRev7>();
      cam->Started();
      owner.reset(cam);
    } else if (c.revision == 12) {
      auto* cam = new Bound<CameraRev12>();
      cam->Started();
      owner.reset(cam);
    } else {
      auto* cam = new Bound<CameraRev21>();
      cam->Started();
      owner.reset(cam);
    }
    owner->HandleFrameData(c.packet.data(), static_cast<int>(c.packet.size()));
    Frame* frame = owner->GetLatestFrame();
    // A negative count means that the packet must not produce a usable frame. The other cases must
    // give a valid frame with the exact number of objects, which may be 0.
    if (c.objects < 0) {
      EXPECT_TRUE(!frame || frame->IsInvalid());
    } else {
      ASSERT_NE(frame, nullptr);
      EXPECT_FALSE(frame->IsInvalid());
      EXPECT_EQ(frame->ObjectCount(), c.objects);
      if (c.imageSize >= 0) {
        EXPECT_EQ(frame->ImageSize(), c.imageSize);
      }
    }
    if (frame) frame->Release();
    // With the result released, the whole pool must be free again, so a decoder that gives up
    // halfway and keeps its frame is found here.
    EXPECT_EQ(owner->FreeFrameCount(), Camera::kFrameCount);
  }
}

}  // namespace
}  // namespace Visorium::Testing
