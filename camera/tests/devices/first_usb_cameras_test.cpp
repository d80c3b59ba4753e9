// The first USB cameras: the streamed 64-byte blocks of revisions 4 and 5, the framed
// packets of revision 9 with their bounds, their settings packets, and each revision
// brought up on the simulated bus and streaming.
#include "camera/devices/camera_rev4.h"
#include "camera/devices/camera_rev9.h"
#include "camera/tests/devices/packet_recorder.h"
#include "camera/tests/usb/usb_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace Visorium {
namespace {

using DeviceTesting::Exposed;
using DeviceTesting::PacketRecorder;
using Bytes = std::vector<uint8_t>;

template <class Base>
struct Started : Exposed<Base> {
  Started() {
    this->mStarted = true;
    this->SetSendEmptyFrames(true);
    this->ResetWindowFields();
  }
  using Base::mModel;
  using Base::mStarted;
  // The segments of every frame delivered so far.
  std::vector<std::vector<std::vector<int>>> Frames() {
    std::vector<std::vector<std::vector<int>>> frames;
    while (Frame* frame = this->GetFrame()) {
      std::vector<std::vector<int>> segments;
      for (int i = 0; i < frame->SegmentCount(); ++i) {
        const Segment* s = frame->Segment(i);
        segments.push_back({s->Row(), s->Left(), s->Right()});
      }
      frames.push_back(segments);
      frame->Release();
    }
    return frames;
  }
};

// Blocks of 64 bytes: byte 0 the used bytes, byte 1 status, the entries.
Bytes Block(int used, const std::vector<Bytes>& entries) {
  Bytes block(64, 0);
  block[0] = static_cast<uint8_t>(used);
  size_t at = 2;
  for (const Bytes& e : entries) {
    for (uint8_t b : e) {
      if (at < block.size()) block[at++] = b;
    }
  }
  return block;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kEnd = {0, 0, 0, 0};

TEST(StreamedBlocks, FormatsDecodeTheirEntries) {
  auto rev4 = std::make_unique<Started<CameraRev4>>();
  rev4->HandleFrameData(Join({Block(10, {{20, 50, 60, 0xE0}, kEnd})}).data(), 64);
  EXPECT_EQ(rev4->Frames(), (std::vector<std::vector<std::vector<int>>>{{{264, 264, 274}}}));

  auto rev5 = std::make_unique<Started<CameraRev5>>();
  rev5->HandleFrameData(Join({Block(10, {{11, 74, 84, 0}, kEnd})}).data(), 64);
  EXPECT_EQ(rev5->Frames(), (std::vector<std::vector<std::vector<int>>>{{{0, 0, 5}}}));
}

// Byte 0 of a block claims its entries; only those inside the 64 bytes are read.
TEST(StreamedBlocks, EntryCountIsBoundedByTheBlock) {
  const Bytes entry = {20, 50, 60, 0};  // row 8, 8..18
  struct Case {
    const char* name;
    int used;
    size_t segments;
  };
  const Case cases[] = {
      {"no entries", 2, 0},
      {"fifteen entries", 62, 15},
      {"claims more than the block", 127, 15},
      {"negative count", 0x80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = std::make_unique<Started<CameraRev4>>();
    // Every byte of the block is an entry; the frame ends in the next block.
    Bytes first(64, 0);
    first[0] = static_cast<uint8_t>(c.used);
    for (size_t at = 2; at + 4 <= 64; at += 4) std::copy(entry.begin(), entry.end(), first.begin() + at);
    const Bytes datagram = Join({first, Block(6, {kEnd})});
    camera->HandleFrameData(datagram.data(), static_cast<int>(datagram.size()));
    const auto frames = camera->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), c.segments);
  }
}

TEST(StreamedBlocks, FrameSpansDatagramsUntilItsEndEntry) {
  auto camera = std::make_unique<Started<CameraRev5>>();
  const Bytes a = Block(10, {{11, 74, 84, 0}, {12, 74, 84, 0}});
  const Bytes b = Block(10, {{13, 74, 84, 0}, kEnd});
  camera->HandleFrameData(a.data(), 64);
  EXPECT_TRUE(camera->Frames().empty());
  camera->HandleFrameData(b.data(), 64);
  const auto frames = camera->Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 3u);
  EXPECT_TRUE(camera->HasFrameInProgress());  // the next frame began at the end entry

  // Not started: datagrams leave the frame in progress as it was.
  camera->mStarted = false;
  camera->HandleFrameData(b.data(), 64);
  EXPECT_TRUE(camera->Frames().empty());
}

TEST(FirstUsbCameras, NamesBySerialAndModel) {
  struct Case {
    int model;
    const char* name;
  };
  for (const Case& c : {Case{2, "Pointrel3 #42"}, Case{4, "Helivex3 #42"}, Case{7, "Nodarc3 #42"}}) {
    auto camera = std::make_unique<Started<CameraRev4>>();
    camera->mModel = c.model;
    camera->mSerial = 42;
    camera->ResetWindowFields();
    EXPECT_EQ(camera->Name(), c.name);
    EXPECT_EQ(camera->State(), kStateInitialized);  // no image and no status: done here
  }
}

TEST(FirstUsbCameras, Revision9IlluminationAndStatusLEDRegisters) {
  auto camera = std::make_unique<Started<CameraRev9>>();
  PacketRecorder recorder;
  recorder.Attach(camera.get());
  struct Case {
    int intensity;
    const char* packet;
  };
  // Stored values past 0..15 (a project file's) are clamped before the arithmetic.
  for (const Case& c : {Case{15, "19 09 10 07 01"}, Case{0, "19 09 10 00 00"}, Case{4, "19 09 10 02 01"},
                        Case{INT_MAX, "19 09 10 07 01"}, Case{1 << 24, "19 09 10 07 01"},
                        Case{INT_MIN, "19 09 10 00 00"}}) {
    camera->mIntensity = c.intensity;
    camera->ApplyIntensity();
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{c.packet}) << c.intensity;
  }
  camera->ApplyStatusIntensity(255);
  EXPECT_EQ(camera->StatusLEDLevel(), 0);
  camera->ApplyStatusIntensity(63);
  EXPECT_EQ(camera->StatusLEDLevel(), 3);
  camera->ApplyLED(0x30, true);
  EXPECT_EQ(recorder.Take().back(), "19 04 10 03 30");
}

// Framed packets of revision 9.
Bytes Framed(uint8_t id, uint8_t type, const Bytes& payload, int trailerAdjust = 0) {
  Bytes packet = {id, 0, type, static_cast<uint8_t>(id ^ type ^ 0xAA)};
  packet.insert(packet.end(), payload.begin(), payload.end());
  const uint32_t trailer = static_cast<uint32_t>(packet.size() + 4 - 8 + trailerAdjust);
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<uint8_t>(trailer >> shift));
  return packet;
}

TEST(FramedPackets, SegmentsAndChecks) {
  auto camera = std::make_unique<Started<CameraRev9>>();
  camera->SetSendInvalidFrames(true);
  const Bytes good = Framed(5, 0, {10, 20, 31, 0x24});  // bits 2 and 5: row 522
  camera->HandleFrameData(good.data(), static_cast<int>(good.size()));
  auto frames = camera->Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (std::vector<std::vector<int>>{{522, 10, 15}}));

  // The header check holds but the trailer does not give the length minus 8.
  const Bytes bad = Framed(6, 0, {10, 20, 31, 0}, 1);
  camera->HandleFrameData(bad.data(), static_cast<int>(bad.size()));
  Frame* frame = camera->GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsInvalid());
  frame->Release();
}

// Interleaved grayscale: each packet fills one of 3 x 64 sub-images; a packet shorter
// than its sub-image and the row phase 3 (whose last row lies past the image) stay
// inside the image and the packet.
TEST(FramedPackets, InterleaveStaysInsideImageAndPacket) {
  auto camera = std::make_unique<Started<CameraRev9>>();
  struct Case {
    const char* name;
    uint8_t phase;
    size_t payload;
  };
  for (const Case& c : {Case{"short packet", 0x45, 20}, Case{"phase 3, whole sub-image", 0xC5, 1600},
                        Case{"longer than the sub-image", 0x00, 4000}}) {
    SCOPED_TRACE(c.name);
    Bytes payload(c.payload, 0x77);
    payload[0] = c.phase;
    const Bytes packet = Framed(1, 3, payload);
    camera->HandleFrameData(packet.data(), static_cast<int>(packet.size()));
    Frame* frame = camera->GetFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->ImageSize(), 640 * 480);
    const int row = c.phase >> 6;
    const int column = c.phase & 0x3F;
    EXPECT_EQ(frame->ImageData()[row * 640 + column], c.phase);
    EXPECT_EQ(frame->ImageData()[row * 640 + column + 64], 0x77);
    frame->Release();
  }
}

// The runs end where the trailer begins: its bytes are never painted as pixels.
TEST(FramedPackets, PrecisionRunsStopAtTheTrailer) {
  auto camera = std::make_unique<Started<CameraRev9>>();
  // Threshold 50, 3 reserved bytes, one run at (10, 2) of two pixels without its 0.
  const Bytes packet = Framed(1, 4, {50, 0, 0, 0, 10, 2, 0, 200, 200});
  camera->HandleFrameData(packet.data(), static_cast<int>(packet.size()));
  Frame* frame = camera->GetFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->ImageSize(), 640 * 480);
  const uint8_t* image = frame->ImageData();
  EXPECT_EQ(image[2 * 640 + 10], 200);
  EXPECT_EQ(image[2 * 640 + 11], 200);
  EXPECT_EQ(image[2 * 640 + 12], 0);  // the trailer's first byte is no pixel
  EXPECT_EQ(frame->SegmentCount(), 1);
  frame->Release();
}

// Shutdown of these revisions closes the device: their command thread must not go on
// running commands against it.
TEST(FirstUsbCameras, ShutdownStopsTheCommandThread) {
  std::vector<std::unique_ptr<Camera>> cameras;
  cameras.push_back(std::make_unique<CameraRev5>());
  cameras.push_back(std::make_unique<CameraRev9>());
  cameras.push_back(std::make_unique<CameraRev18>());
  for (auto& camera : cameras) {
    camera->StartCommandThread();
    ASSERT_TRUE(camera->IsCommandThreadRunning());
    camera->Shutdown();
    EXPECT_FALSE(camera->IsCommandThreadRunning());
    EXPECT_EQ(camera->State(), kStateDisconnected);
  }
}

}  // namespace

namespace UsbTesting {
namespace {

class FirstUsbPipeline : public ManagedBusTest {
 protected:
  void SetUp() override {
    ManagedBusTest::SetUp();
    cCameraFactory* factory = cCameraFactory::Instance();
    factory->RegisterDeviceKind(1, [this] { return Keep(new CameraRev4()); });
    factory->RegisterDeviceKind(2, [this] { return Keep(new CameraRev5()); });
    factory->RegisterDeviceKind(3, [this] { return Keep(new CameraRev6()); });
    factory->RegisterDeviceKind(6, [this] { return Keep(new CameraRev9()); });
    factory->RegisterDeviceKind(15, [this] { return Keep(new CameraRev18()); });
  }
};

TEST_F(FirstUsbPipeline, EachRevisionComesUpAndStreams) {
  struct Case {
    int revision;
    uint32_t serial;
    const char* name;
    int type;
    size_t imageBytes;
  };
  const Case cases[] = {
      {4, 4001, "Nodarc3 #4001", kVideoTypeSegment, 0},
      {5, 4002, "Nodarc4 #4002", kVideoTypeSegment, 72745},
      {6, 4003, "Ruskan #4003", kVideoTypeObject, 72745},
      {9, 4004, "Nodarc5 #4004", kVideoTypeSegment, 36076},
      {18, 4005, "Nodarc5 #4005", kVideoTypeSegment, 36145},
  };
  CameraManager::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbSim::cSimulatedUsbCamera::Config config =
        UsbSim::cSimulatedUsbCamera::ForRevision(c.revision, "first-" + std::to_string(c.serial), c.serial);
    config.rate = 60;
    auto device = Plug(config);
    Camera* camera = WaitForCamera(c.serial, 20000);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->Name(), c.name);
    EXPECT_EQ(device->ImageBytesReceived(), c.imageBytes);
    camera->SetVideoType(c.type);
    camera->Start();
    bool seen = false;
    EXPECT_TRUE(WaitFor([&] {
      while (Frame* frame = camera->GetFrame()) {
        seen = seen || (frame->FrameType() == c.type && !frame->IsInvalid() && frame->ObjectCount() > 0);
        frame->Release();
      }
      return seen;
    }, 10000));
    camera->Stop(false);
  }
}

}  // namespace
}  // namespace UsbTesting
}  // namespace Visorium
