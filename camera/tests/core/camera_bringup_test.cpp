// A camera brought up against the simulated device: the whole conversation of the base
// wire protocol, frames of each type through modules and the pool, and disconnection.

#include "camera/core/camera.h"
#include "camera/core/camera_listener.h"
#include "camera/core/camera_module.h"
#include "camera/input/uid_authority.h"
#include "camera/tests/support/simulated_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Visorium {
namespace {

using Testing::Corruption;
using Testing::FrameKind;
using Testing::SimulatedDevice;
using Bytes = std::vector<uint8_t>;

// Runs a camera object against a simulated device and checks both ends: the packets the device
// recorded, and the state, frames and counters the camera shows. The fixture attaches two
// recording modules and a listener before any input; a test then attaches the device, waits for
// the initialized state, and starts video if it needs frames. Camera and device work alongside the
// test thread, so assertions come after a WaitFor or a Flush. Frames taken must be released,
// because several tests end by checking that the pool is whole again.
constexpr int kImagerWidth = 64;
constexpr int kImagerHeight = 48;

// A base camera with an imager size, as every revision gives one once the
// configuration is known; it also shows whether its command thread still runs.
class SmallImagerCamera : public Camera {
 public:
  // Window bounds are inclusive, so a 64 by 48 imager ends at column 63 and row 47. The imager
  // window and the camera's own Window base get the same bounds; the limits expected in the
  // settings test follow from them.
  void ResetWindowFields() override {
    mPhysicalWidth = kImagerWidth;
    mPhysicalHeight = kImagerHeight;
    mImagerWindow.Set(0, 0, kImagerWidth - 1, kImagerHeight - 1);
    Window::Set(0, 0, kImagerWidth - 1, kImagerHeight - 1);
  }
  bool CommandThreadRunning() const { return mCommandThread.IsRunning(); }
};

struct SeenFrame {
  int mType;
  int mId;
  // Lets EXPECT_EQ compare whole vectors of frames, so order, type and id are all checked in one
  // assertion.
  bool operator==(const SeenFrame& other) const = default;
};

// Records every frame the camera hands it; keeps none.
class RecordingModule : public cCameraModule {
 public:
  void ProcessFrame(Camera* camera, Frame* frame) override {
    (void)camera;
    // The lock covers delivery on a thread other than the one reading the lists.
    std::lock_guard<std::mutex> lock(mMutex);
    mProcessed.push_back({frame->FrameType(), frame->FrameID()});
  }
  bool PostFrame(Camera* camera, Frame* frame) override {
    (void)camera;
    std::lock_guard<std::mutex> lock(mMutex);
    mPosted.push_back({frame->FrameType(), frame->FrameID()});
    // False leaves the frame with the camera. The frame test relies on this: after the first
    // module has answered false, the second module and GetFrame still see the same frame.
    return false;
  }
  // Returns a copy made under the lock, so the caller can compare it while later frames are still
  // being recorded.
  std::vector<SeenFrame> Posted() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPosted;
  }
  std::vector<SeenFrame> Processed() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mProcessed;
  }

 private:
  std::mutex mMutex;
  std::vector<SeenFrame> mProcessed;
  std::vector<SeenFrame> mPosted;
};

class CountingListener : public cCameraListener {
 public:
  void FrameAvailable() override { ++mAvailable; }
  void FrameQueueOverflow() override { ++mOverflows; }
  // Atomic because the callbacks may run on another thread while the test reads the counts.
  std::atomic<int> mAvailable{0};
  std::atomic<int> mOverflows{0};
};

// Polls every millisecond; the bound only stops a broken run.
bool WaitFor(const std::function<bool()>& condition, int timeoutMilliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (!condition()) {
    // The deadline is looked at only after the condition has failed, so the condition is tried at
    // least once. The steady clock keeps changes of the system time from shortening or stretching
    // the wait.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Builds the register write packet with the value's high byte first: Reg(5, 16, 0x1000) gives 19
// 05 10 10 00 in hex.
Bytes Reg(int reg, int bank, int value) {
  return {0x19, static_cast<uint8_t>(reg), static_cast<uint8_t>(bank),
          static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)};
}

class CameraBringUp : public testing::Test {
 protected:
  void SetUp() override {
    // Modules and listener are attached before any input exists, so they see the stream from its
    // first frame.
    mCamera = new SmallImagerCamera();
    mCamera->AttachModule(&mFirstModule);
    mCamera->AttachModule(&mSecondModule);
    mCamera->AddListener(&mListener);
  }
  void TearDown() override {
    // Null when a test has already deleted the camera itself. This runs before the fixture's
    // members are destroyed, so the device, modules and listener still exist while the camera
    // shuts down.
    if (mCamera) {
      mCamera->Shutdown();
      delete mCamera;
    }
  }

  void BringUp() {
    mCamera->AttachInput(&mDevice);
    // A fatal assertion leaves only this helper: on a time-out the test is marked as failed, but
    // its body carries on.
    ASSERT_TRUE(WaitFor([&] { return mCamera->State() == kStateInitialized; }))
        << "state " << mCamera->State();
  }
  // Packets the device saw from index from on, once the last expected one is there.
  std::vector<Bytes> PacketsFrom(size_t from, size_t count) {
    // The result is ignored on purpose: after a time-out the shorter list is returned and the
    // caller's comparison shows what is missing.
    WaitFor([&] { return mDevice.ReceivedPackets().size() >= from + count; }, 2000);
    const std::vector<Bytes> all = mDevice.ReceivedPackets();
    // Without this check, a start index beyond the list would form an iterator past its end.
    if (all.size() < from) return {};
    // Everything after the start index is returned, not just count packets, so an extra packet
    // already recorded also fails the comparison.
    return std::vector<Bytes>(all.begin() + static_cast<long>(from), all.end());
  }
  void StartVideo() {
    mCamera->Start();
    // Waits for both ends: the camera's own flag and the device having seen video switched on.
    ASSERT_TRUE(WaitFor([&] { return mCamera->IsStarted() && mDevice.IsVideoOn(); }));
  }
  // Takes every waiting frame in order, releasing each.
  std::vector<SeenFrame> TakeFrames(std::vector<int>* objectCounts = nullptr,
                                    std::vector<Bytes>* images = nullptr) {
    std::vector<SeenFrame> taken;
    // A null frame means nothing is waiting, so this does not wait for frames still on their way.
    // Callers flush the device first.
    while (Frame* frame = mCamera->GetFrame()) {
      taken.push_back({frame->FrameType(), frame->FrameID()});
      if (objectCounts) objectCounts->push_back(frame->ObjectCount());
      if (images && frame->FrameType() == Frame::kTypeGrayscale) {
        // The pixels are copied before the release below, after which the buffer may be reused for
        // another frame.
        images->emplace_back(frame->ImageBuffer(), frame->ImageBuffer() + frame->ImageSize());
      }
      frame->Release();
    }
    return taken;
  }

  SimulatedDevice mDevice;
  RecordingModule mFirstModule;
  RecordingModule mSecondModule;
  CountingListener mListener;
  SmallImagerCamera* mCamera = nullptr;
};

TEST_F(CameraBringUp, ReachesInitializedThroughTheWholeStartUpConversation) {
  BringUp();
  EXPECT_EQ(mDevice.StartCount(), 1);
  // The serial 0x012345 is 74565 in decimal, which is the number expected in the name below.
  EXPECT_EQ(mCamera->Serial(), 0x012345);
  EXPECT_EQ(mCamera->Model(), 3);
  EXPECT_EQ(mCamera->Revision(), 6);
  EXPECT_EQ(mCamera->ConfigByte7(), 7);
  EXPECT_EQ(mCamera->ConfigByte19(), 0x6A);
  EXPECT_EQ(mCamera->Name(), "Camera #74565");
  EXPECT_EQ(mCamera->PhysicalWidth(), kImagerWidth);

  // The device was not programmed, so the embedded image went over, and the device
  // now holds an image whose check value the camera would accept.
  const uint8_t* image = Camera::EmbeddedImage();
  // The check value comes from the test support's own routine and is compared with both the
  // device's result and the camera's Checksum, of which only the low 16 bits count.
  const uint16_t expected =
      static_cast<uint16_t>(Testing::ImageChecksum(image, Camera::kEmbeddedImageSize));
  EXPECT_EQ(mDevice.ImageBytesReceived(), static_cast<size_t>(Camera::kEmbeddedImageSize));
  EXPECT_EQ(mDevice.HeldImageCheck(), expected);
  EXPECT_EQ(mCamera->Checksum(image, Camera::kEmbeddedImageSize) & 0xFFFF, expected);

  // The full list in order. Each stop or start step repeats its packets even if the device is
  // already in that state, so a step left out or added anywhere shows up.
  std::vector<Bytes> expectedPackets = {
      {0x14, 0x01},                                          // video off
      {0x14, 0x01}, {0x12},                                  // configuration request:
      {0x14, 0x01}, Reg(4, 15, 0), {0x1E, 0x02, 0x00},       //   stop (video, light,
      {0x12}, {0x13},                                        //   display, start bytes)
      {0x17, 0x01},
      {0x12}, {0x13}, {0x1D},                                // status request
      {0x1B},                                                // image upload
  };
  // Rounds up so that a partial last chunk counts: 255 bytes make one chunk, 256 make (256 + 254)
  // / 255 = 2.
  const int chunks = (Camera::kEmbeddedImageSize + 254) / 255;
  for (int i = 0; i < chunks; ++i) {
    const int at = i * 255;
    // The length travels in one byte, hence at most 255 per chunk; the last chunk carries what
    // remains.
    const int n = std::min(255, Camera::kEmbeddedImageSize - at);
    Bytes chunk{0x1C, static_cast<uint8_t>(n)};
    chunk.insert(chunk.end(), image + at, image + at + n);
    expectedPackets.push_back(chunk);
  }
  // After the upload comes one register write, then the status request a second time, then a
  // closing 0x20.
  for (const Bytes& tail : std::vector<Bytes>{Reg(5, 16, 0x1000), {0x12}, {0x13}, {0x1D}, {0x20}}) {
    expectedPackets.push_back(tail);
  }
  const std::vector<Bytes> seen = mDevice.ReceivedPackets();
  // Fatal, because the loop below indexes the expected list by the number of packets seen.
  ASSERT_EQ(seen.size(), expectedPackets.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i], expectedPackets[i]);
  }
}

TEST_F(CameraBringUp, DeviceHoldingTheCurrentImageIsNotReloaded) {
  const uint16_t check = static_cast<uint16_t>(
      Testing::ImageChecksum(Camera::EmbeddedImage(), Camera::kEmbeddedImageSize));
  // Must be set before the bring-up, which reads the device's status and decides from it whether
  // to upload.
  mDevice.SetHeldImage(check, true);
  BringUp();
  EXPECT_EQ(mDevice.ImageBytesReceived(), 0u);
  EXPECT_EQ(mCamera->FPGACheckValue(), check);
  for (const Bytes& packet : mDevice.ReceivedPackets()) EXPECT_NE(packet[0], 0x1B);
}

TEST_F(CameraBringUp, SettingsReachTheDeviceAsTheirCommandBytes) {
  BringUp();
  // Skips the start-up conversation, so only packets caused by the settings below are compared.
  const size_t mark = mDevice.ReceivedPackets().size();
  mCamera->SetThreshold(200);
  mCamera->SetIntensity(9);
  mCamera->SetFrameRate(30);
  mCamera->SetFrameRate(30);  // unchanged: nothing queued
  mCamera->SetVideoType(kVideoTypeObject);
  mCamera->SetFrameDecimation(12);
  mCamera->SetGrayscaleDecimation(-1);
  // Out-of-range bounds are pulled in and sent counting from one. Columns -10 and 5000 become 0
  // and 63, sent as 1 and 64; row 5 is sent as 6, and the end row 3, lying before the start, is
  // raised to 5 and also sent as 6.
  mCamera->SetWindow(-10, 5, 5000, 3);
  mCamera->SetFullWindow();
  mCamera->SetNumeric(true, 7);
  // A rate of 30 goes out as 50, though FrameRate still reports 30. Decimation 12 is limited to 8,
  // and grayscale decimation -1 to 0.
  const std::vector<Bytes> expected = {
      {0x15, 200, 0x01, 0x00},
      Reg(4, 15, 9),
      Reg(0x20, 16, 50),
      Reg(3, 3, 2),
      Reg(12, 15, 8),
      Reg(24, 15, 0),
      Reg(8, 15, 1), Reg(9, 15, 64), Reg(10, 15, 6), Reg(11, 15, 6),
      Reg(8, 15, 1), Reg(9, 15, 64), Reg(10, 15, 1), Reg(11, 15, 48),
      {0x1E, 0x01, 7},
  };
  EXPECT_EQ(PacketsFrom(mark, expected.size()), expected);
  EXPECT_EQ(mCamera->Threshold(), 200);
  EXPECT_EQ(mCamera->FrameRate(), 30);
  EXPECT_EQ(mCamera->FrameDecimation(), 8);

  const size_t startMark = mDevice.ReceivedPackets().size();
  StartVideo();
  // Starting sends the intensity of 9 again before video is switched on.
  const std::vector<Bytes> start = {{0x12}, {0x13}, Reg(4, 15, 9), {0x14, 0x00}};
  EXPECT_EQ(PacketsFrom(startMark, start.size()), start);
}

TEST_F(CameraBringUp, FramesOfEachTypeReachGetFrameAndEveryModule) {
  BringUp();
  StartVideo();
  // Matches the imager, so each image should hold 64 * 48 = 3072 bytes.
  mDevice.SetGrayscaleSize(kImagerWidth, kImagerHeight);

  mDevice.SendFrames(FrameKind::Segments, 2);
  mDevice.SendFrames(FrameKind::Objects, 2);
  mDevice.SendFrames(FrameKind::Grayscale, 2);
  // Without the flush, TakeFrames could find the queue empty while frames are still on their way.
  ASSERT_TRUE(mDevice.Flush());
  std::vector<int> objectCounts;
  std::vector<Bytes> images;
  // Pairs of type and id: segments are type 0, objects 2, grayscale 1. The ids run on across the
  // kinds.
  const std::vector<SeenFrame> expected = {{0, 0}, {0, 1}, {2, 2}, {2, 3}, {1, 4}, {1, 5}};
  EXPECT_EQ(TakeFrames(&objectCounts, &images), expected);
  // Two overlapping runs make one blob; the object packet carries two objects.
  EXPECT_EQ(objectCounts, (std::vector<int>{1, 1, 2, 2, 0, 0}));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].size(), static_cast<size_t>(kImagerWidth * kImagerHeight));
  for (size_t i = 0; i < images[0].size(); ++i) {
    // The cast wraps the expected value at 256, so pixel 252 is 0 again.
    ASSERT_EQ(images[0][i], static_cast<uint8_t>(i + 4)) << i;  // the device's pattern
  }
  for (RecordingModule* module : {&mFirstModule, &mSecondModule}) {
    EXPECT_EQ(module->Processed(), expected);
    EXPECT_EQ(module->Posted(), expected);
  }
  EXPECT_EQ(mListener.mAvailable, 6);
  EXPECT_EQ(mCamera->LastFrameID(), 5);
  // TakeFrames released every frame, so each buffer must be back in the pool.
  EXPECT_EQ(mCamera->FreeFrameCount(), Camera::kFrameCount);
}

TEST_F(CameraBringUp, LostAndSpoiledPacketsNeverBecomeFrames) {
  BringUp();
  StartVideo();
  mDevice.SendFrames(FrameKind::Objects, 1);  // id 0
  // Each fault is armed for one packet just before the frame it should hit, which leaves ids 0 and
  // 5 as the good frames around the spoiled ones.
  mDevice.DropNextPackets(1);
  mDevice.SendFrames(FrameKind::Objects, 1);  // id 1 lost
  mDevice.CorruptNextPackets(1, Corruption::HeaderCheck);
  mDevice.SendFrames(FrameKind::Objects, 1);  // id 2 spoiled
  mDevice.CorruptNextPackets(1, Corruption::FooterCheck);
  mDevice.SendFrames(FrameKind::Objects, 1);  // id 3 spoiled
  mDevice.CorruptNextPackets(1, Corruption::Truncate);
  mDevice.SendFrames(FrameKind::Objects, 1);  // id 4 cut short
  mDevice.SendFrames(FrameKind::Objects, 1);  // id 5
  ASSERT_TRUE(mDevice.Flush());
  // Frame 5 shows that the camera picks up the stream again after a packet cut short, and its id
  // keeps the gap.
  EXPECT_EQ(TakeFrames(), (std::vector<SeenFrame>{{2, 0}, {2, 5}}));
  // Frames given up halfway must return their buffers too, or the pool would shrink with every bad
  // packet.
  EXPECT_EQ(mCamera->FreeFrameCount(), Camera::kFrameCount);
}

TEST_F(CameraBringUp, DisconnectionMidStreamLeavesNoThreadAndNoFrameBehind) {
  BringUp();
  StartVideo();
  mDevice.SendFrames(FrameKind::Segments, 4);
  // Falls between two batches: the four frames sent before it must survive, the three after it
  // must not appear.
  mDevice.Disconnect();
  mDevice.SendFrames(FrameKind::Segments, 3);  // after the device is gone: never arrive
  ASSERT_TRUE(mDevice.Flush());
  ASSERT_TRUE(WaitFor([&] { return mCamera->State() == kStateDisconnected; }));

  // Frames that arrived before the loss are still handed out, then the pool is whole.
  EXPECT_EQ(TakeFrames().size(), 4u);
  EXPECT_EQ(mCamera->FreeFrameCount(), Camera::kFrameCount);

  // Shutdown after a lost device must still end the command thread and let go of the input, and it
  // leaves the state as disconnected.
  mCamera->Shutdown();
  EXPECT_FALSE(mCamera->CommandThreadRunning());
  EXPECT_FALSE(mDevice.IsReceiving());
  EXPECT_EQ(mCamera->Input(), nullptr);
  EXPECT_EQ(mCamera->State(), kStateDisconnected);
  EXPECT_EQ(mCamera->FreeFrameCount(), Camera::kFrameCount);
  delete mCamera;
  // Tells TearDown that the camera is already gone.
  mCamera = nullptr;
}

TEST_F(CameraBringUp, UnansweredConfigurationRequestDisconnectsTheCamera) {
  mDevice.SetAnswersConfig(false);
  // A low limit makes the camera give up on the missing reply soon. It has to be set before the
  // input is attached, which starts the conversation.
  mCamera->SetBlockingPollLimit(20);
  mCamera->AttachInput(&mDevice);
  ASSERT_TRUE(WaitFor([&] { return mCamera->State() == kStateDisconnected; }));
  // The status request queued behind the configuration request was dropped.
  EXPECT_TRUE(mCamera->IsCommandQueueEmpty());
  for (const Bytes& packet : mDevice.ReceivedPackets()) EXPECT_NE(packet[0], 0x1D);
}

// Ids come from the process-wide authority; a fresh authority stands for a new process.
TEST(CameraIdentity, FirstCameraOfAProcessGetsIdOneAndTheNextTwo) {
  // Must come before the first camera here, because cameras of earlier tests in the same process
  // have already taken ids.
  Singleton<UIDAuthority>::Replace(new UIDAuthority());
  Camera* first = new Camera();
  Camera* second = new Camera();
  EXPECT_EQ(first->CameraID(), 1);
  EXPECT_EQ(second->CameraID(), 2);
  delete second;
  delete first;
}

}  // namespace
}  // namespace Visorium
