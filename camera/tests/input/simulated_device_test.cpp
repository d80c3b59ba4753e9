/*
 * Tests the simulated camera in two layers: the functions that build and check raw packets, then
 * the device that sends them and answers commands. Commands go in through Write, while frames,
 * replies and disconnects come back as listener callbacks. Those callbacks may run outside the
 * test's own thread, so tests call Flush before reading what RecordingListener collected. Frame
 * ids, drops and corruption follow the order of the calls, which lets a test predict the exact
 * sequence received.
 */
#include "camera/tests/support/simulated_device.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace Visorium::Testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Records what the device delivers, as a camera would receive it.
class RecordingListener : public cInputListener {
 public:
  void RawDataReceived(const uint8_t* data, int length) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mData.emplace_back(data, data + length);
  }
  void PacketReceived(const uint8_t* data, int length) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mReplies.emplace_back(data, data + length);
  }
  void InputDisconnected() override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mDisconnects;
    // Remembers how many packets had arrived at this moment, which lets a test prove that the
    // disconnect came after the queued data.
    mDataAtDisconnect = mData.size();
  }
  void HostControllerError() override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mHostErrors;
  }
  std::vector<Bytes> Data() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mData;
  }
  std::vector<Bytes> Replies() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReplies;
  }

  std::mutex mMutex;
  std::vector<Bytes> mData;
  std::vector<Bytes> mReplies;
  // The counters are read directly, without the lock, so a test has to Flush first.
  int mDisconnects = 0;
  size_t mDataAtDisconnect = 0;
  int mHostErrors = 0;
};

// --- Packet layouts --------------------------------------------------------------------

TEST(DevicePackets, GoldenFramesOfEachType) {
  struct Case {
    const char* name;
    Bytes packet;
    Bytes golden;
  };
  // In these headers the four bytes exclusive-or to 0xAA, for example 0x01 ^ 0x00 ^ 0xAE ^ 0x05.
  // The first four footer bytes give 0x0F: 0x11 ^ 0x22 ^ 0x78 ^ 0x44. The footer is the same for
  // all three payloads, so its check does not depend on them. In the second run, row 300 is 0x12C
  // and leaves 0x2C in the row byte and one high bit in the last byte.
  const Case cases[] = {
      {"segments: row 10 and a run with every high bit of row, start and end",
       MakeSegmentPacket(0x01, 0x05, {{10, 200, 209}, {300, 1200, 1203}}),
       {0x01, 0x00, 0xAE, 0x05,                                  // header
        0x0A, 0xC8, 0xD1, 0x00, 0x2C, 0xB0, 0xB3, 0xC4,          // two runs
        0x11, 0x22, 0x78, 0x44, 0x55, 0x66, 0x77, 0x88}},        // footer
      {"objects: one object, one fragment merged into it, one link",
       MakeObjectPacket(0x02, 0x10, {{0x123456, 0xABCDEF, 0x0102, 0}, {0, 0, 0, 1}}, {{1, 2}}),
       {0x02, 0x02, 0xBA, 0x10,
        0x02, 0x00, 0x01, 0x00,                                  // n = 2, m = 1, little-endian
        0x34, 0x12, 0xAB, 0x56, 0xEF, 0xCD, 0x02, 0x01,          // x o1o0o3, y o2o5o4, n o7o6
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,          // fragment: o4 = target 1
        0x00, 0x00, 0x01, 0x02,                                  // link 1-2
        0x11, 0x22, 0x78, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"grayscale: 2 x 2 pixels",
       MakeGrayscalePacket(0x03, 0xFF, {0x00, 0x7F, 0x80, 0xFF}),
       {0x03, 0x01, 0x57, 0xFF, 0x00, 0x7F, 0x80, 0xFF,
        0x11, 0x22, 0x78, 0x44, 0x55, 0x66, 0x77, 0x88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.packet, c.golden);
    EXPECT_TRUE(PacketChecksPass(c.packet));
  }
}

TEST(DevicePackets, SegmentHighBitsLandInByte3) {
  struct Case {
    SegmentRun run;
    Bytes record;
  };
  // The first three bytes hold the low eight bits of row, start and end; byte 3 interleaves what
  // is left. Row has two extra bits (0x04, 0x20), start three (0x02, 0x10, 0x80) and end three
  // (0x01, 0x08, 0x40). Setting one bit per case exposes a swapped position, and the last case
  // fills all 32 bits at the maximum values.
  const Case cases[] = {
      {{0x100, 0, 0}, {0x00, 0x00, 0x00, 0x04}}, {{0x200, 0, 0}, {0x00, 0x00, 0x00, 0x20}},
      {{0, 0x100, 0}, {0x00, 0x00, 0x00, 0x02}}, {{0, 0x200, 0}, {0x00, 0x00, 0x00, 0x10}},
      {{0, 0x400, 0}, {0x00, 0x00, 0x00, 0x80}}, {{0, 0, 0x100}, {0x00, 0x00, 0x00, 0x01}},
      {{0, 0, 0x200}, {0x00, 0x00, 0x00, 0x08}}, {{0, 0, 0x400}, {0x00, 0x00, 0x00, 0x40}},
      {{1023, 2047, 2047}, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.run.mRow << "," << c.run.mStart << "," << c.run.mEnd);
    EXPECT_EQ(EncodeSegmentRuns({c.run}), c.record);
  }
  // Runs are in half pixels. The end is 2 * 104 + 1 so that the last pixel is covered whole.
  const SegmentRun whole = PixelRun(4, 100, 104);
  EXPECT_EQ(whole.mStart, 200);
  EXPECT_EQ(whole.mEnd, 209);  // halves back to pixels 100 and 104
}

TEST(DevicePackets, ObjectPayloadLengthFollowsTheCounts) {
  const Bytes payload = EncodeObjectPayload({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}},
                                            {{1, 2}, {2, 3}});
  // Eight bytes per object, four per link and four for the two counts: 24 + 8 + 4 = 36. Empty
  // lists still send the counts, as the next packet shows.
  EXPECT_EQ(payload.size(), 8u * 3 + 4u * 2 + 4);
  const Bytes packet = MakeObjectPacket(1, 1, {}, {});
  EXPECT_EQ(packet.size(), static_cast<size_t>(kFrameOverhead + 4));
}

TEST(DevicePackets, CheckRulesRejectEverySpoiledPacket) {
  const Bytes good = MakeSegmentPacket(0x01, 0x05, {{10, 200, 209}});
  ASSERT_TRUE(PacketChecksPass(good));

  Bytes header = good;
  header[2] ^= 0x01;
  EXPECT_FALSE(PacketChecksPass(header));

  // Each byte that enters the footer rule, and the check itself.
  for (size_t back : {5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(back);
    Bytes footer = good;
    footer[footer.size() - back] ^= 0x10;
    EXPECT_FALSE(PacketChecksPass(footer));
  }
  // The other footer bytes are not part of the rule.
  for (size_t back : {1u, 2u, 3u, 4u}) {
    Bytes filler = good;
    filler[filler.size() - back] ^= 0x10;
    EXPECT_TRUE(PacketChecksPass(filler));
  }
  // Bit 7 of byte 1 waives the footer.
  Bytes waived = MakeFramePacket(0x01, kNoFooterCheckBit | kFrameTypeSegments, 0x05, {1, 2, 3, 4});
  waived[waived.size() - 6] ^= 0xFF;
  EXPECT_TRUE(PacketChecksPass(waived));
  // The first seven bytes include an intact header, so the rejection must come from the part that
  // was cut off.
  EXPECT_FALSE(PacketChecksPass(Bytes(good.begin(), good.begin() + 7)));
}

TEST(DevicePackets, GoldenReplies) {
  DeviceIdentity identity;  // hw 1, model 3, variant 0, serial 0x012345, rev 6
  // Serial number bytes go out high byte first: 0x01, 0x23, 0x45. This is the opposite of the
  // little-endian counts in object packets.
  EXPECT_EQ(MakeConfigReply(identity),
            (Bytes{0x01, 0x40, 0x03, 0x00, 0x01, 0x23, 0x45, 0x06, 0x07, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0x6A}));
  EXPECT_EQ(MakeStatusReply(0x01, 0xBEEF, 2),
            (Bytes{0x01, 0x20, 0x00, 0x00, 0xBE, 0xEF, 0x02, 0, 0, 0, 0, 0}));
  // Starts with the same four bytes as the status reply but is 8 bytes long instead of 12, so
  // those bytes alone do not tell the two apart.
  EXPECT_EQ(MakeRegisterReply(0x01, 0x1234), (Bytes{0x01, 0x20, 0x00, 0x00, 0x12, 0x34, 0, 0}));
}

TEST(DevicePackets, ImageChecksumRunsAddThenExclusiveOr) {
  const uint8_t bytes[] = {1, 2, 3};
  // The values fit c = (c + b) ^ (b * 16), starting at 0. Byte 1 gives 1 ^ 16 = 17, byte 2 gives
  // 19 ^ 32 = 51, and byte 3 gives 54 ^ 48 = 6. Because each step builds on the last, the order of
  // the bytes matters.
  EXPECT_EQ(ImageChecksum(bytes, 1), 17u);
  EXPECT_EQ(ImageChecksum(bytes, 2), 51u);
  EXPECT_EQ(ImageChecksum(bytes, 3), 6u);
  EXPECT_EQ(ImageChecksum(bytes, 0), 0u);
}

// --- The device's side of the conversation ----------------------------------------------

class SimulatedDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The listener is set before Start, so nothing can be delivered while there is no one to
    // record it.
    mDevice.SetListener(&mListener);
    mDevice.Start();
  }
  void Send(Bytes packet) {
    // A failed ASSERT leaves this helper only; the calling test continues.
    ASSERT_EQ(mDevice.Write(packet.data(), static_cast<int>(packet.size())),
              static_cast<int>(packet.size()));
  }

  SimulatedDevice mDevice;
  RecordingListener mListener;
};

TEST_F(SimulatedDeviceTest, AnswersConfigurationStatusAndRegisterReads) {
  mDevice.SetReadableRegister(0x30, 0xCAFE);
  Send({0x17, 0x01});
  Send({0x12, 0x13, 0x1D});  // start bytes are logged only; sent here in one write
  Send({0x1D});
  Send({0x1F, 0x07});
  Send({0x1F, 0x30});
  // Register 0x31 was never given a value and reads as zero, but it is still answered.
  Send({0x1F, 0x31});
  ASSERT_TRUE(mDevice.Flush());
  const std::vector<Bytes> replies = mListener.Replies();
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0], MakeConfigReply(DeviceIdentity()));
  EXPECT_EQ(replies[1], MakeStatusReply(0x01, 0, 0));
  EXPECT_EQ(replies[2], MakeRegisterReply(0x01, 0x0001));  // register 7: hardware id
  EXPECT_EQ(replies[3], MakeRegisterReply(0x01, 0xCAFE));
  EXPECT_EQ(replies[4], MakeRegisterReply(0x01, 0x0000));
  // Six writes but five replies: the log keeps the packet that gets no answer.
  EXPECT_EQ(mDevice.ReceivedPackets().size(), 6u);
}

TEST_F(SimulatedDeviceTest, KeepsAnUploadedImageAndReportsItsCheckValue) {
  Bytes image(600);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  Send({0x1B});
  // The length field of a chunk is one byte, so 600 bytes travel as 255, 255 and 90.
  for (size_t at = 0; at < image.size(); at += 255) {
    const size_t n = std::min<size_t>(255, image.size() - at);
    Bytes chunk{0x1C, static_cast<uint8_t>(n)};
    chunk.insert(chunk.end(), image.begin() + at, image.begin() + at + n);
    Send(chunk);
  }
  // The last two bytes are the value, high byte first, which gives the 0x1000 expected below.
  Send({0x19, 5, 16, 0x10, 0x00});
  Send({0x20});
  Send({0x1D});
  ASSERT_TRUE(mDevice.Flush());
  // The status reply has two bytes for the check value, so only the low 16 bits are compared.
  const uint16_t check = static_cast<uint16_t>(ImageChecksum(image.data(), image.size()));
  EXPECT_EQ(mDevice.ImageBytesReceived(), image.size());
  EXPECT_EQ(mDevice.HeldImageCheck(), check);
  EXPECT_TRUE(mDevice.ImageProgrammed());
  // A single reply is expected: upload, register write and the 0x20 command pass without an
  // answer, and only 0x1D gets one.
  ASSERT_EQ(mListener.Replies().size(), 1u);
  EXPECT_EQ(mListener.Replies()[0], MakeStatusReply(0x01, check, 2));
  EXPECT_EQ(mDevice.RegisterWrites(), (std::vector<RegisterWrite>{{5, 16, 0x1000}}));
}

TEST_F(SimulatedDeviceTest, TracksVideoAndIgnoresMalformedCommands) {
  Send({0x14, 0x00});
  // Read without a Flush, so Write must have applied the command by the time it returns. Second
  // byte 0 means on and 1 means off.
  EXPECT_TRUE(mDevice.IsVideoOn());
  Send({0x14, 0x01});
  EXPECT_FALSE(mDevice.IsVideoOn());
  Send({0x1C, 0x09, 0x01});  // chunk longer than the packet, outside an upload
  Send({0x19, 0x03});        // register write cut short
  Send({0x17});              // configuration request without its second byte
  ASSERT_TRUE(mDevice.Flush());
  EXPECT_TRUE(mDevice.RegisterWrites().empty());
  EXPECT_TRUE(mListener.Replies().empty());
}

TEST_F(SimulatedDeviceTest, StreamsFramesWithConsecutiveIdsThatPassTheChecks) {
  mDevice.SetGrayscaleSize(4, 3);
  // SendFrames returns the id of the first frame in the batch, hence 0, 2 and 4 for batches of
  // two.
  EXPECT_EQ(mDevice.SendFrames(FrameKind::Segments, 2), 0);
  EXPECT_EQ(mDevice.SendFrames(FrameKind::Objects, 2), 2);
  EXPECT_EQ(mDevice.SendFrames(FrameKind::Grayscale, 2), 4);
  ASSERT_TRUE(mDevice.Flush());
  const std::vector<Bytes> data = mListener.Data();
  ASSERT_EQ(data.size(), 6u);
  const uint8_t types[] = {0, 0, 2, 2, 1, 1};
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(PacketChecksPass(data[i]));
    // The mask drops the two upper bits, since bit 7 is the footer waiver and not part of the
    // type.
    EXPECT_EQ(data[i][1] & 0x3F, types[i]);
    EXPECT_EQ(data[i][3], i);
  }
  EXPECT_EQ(data[4].size(), 4u * 3u + kFrameOverhead);
}

TEST_F(SimulatedDeviceTest, FrameIdsWrapAtEightBits) {
  // One more than the 256 possible ids, so the last frame reuses id 0 and the next would be 1.
  mDevice.SendFrames(FrameKind::Objects, 257);
  ASSERT_TRUE(mDevice.Flush());
  const std::vector<Bytes> data = mListener.Data();
  ASSERT_EQ(data.size(), 257u);
  EXPECT_EQ(data[255][3], 255);
  EXPECT_EQ(data[256][3], 0);
  EXPECT_EQ(mDevice.NextFrameID(), 1);
}

TEST_F(SimulatedDeviceTest, DropsAndCorruptsOnRequest) {
  mDevice.DropNextPackets(2);
  mDevice.SendFrames(FrameKind::Segments, 3);  // ids 0, 1 lost
  // There is no Flush between these steps, so each setting has to apply to the packets sent after
  // it and not to those already queued.
  mDevice.CorruptNextPackets(1, Corruption::HeaderCheck);
  mDevice.SendFrames(FrameKind::Segments, 1);  // id 3
  mDevice.CorruptNextPackets(1, Corruption::FooterCheck);
  mDevice.SendFrames(FrameKind::Segments, 1);  // id 4
  mDevice.CorruptNextPackets(1, Corruption::Truncate);
  mDevice.SendFrames(FrameKind::Segments, 1);  // id 5
  mDevice.SendFrames(FrameKind::Segments, 1);  // id 6
  ASSERT_TRUE(mDevice.Flush());
  const std::vector<Bytes> data = mListener.Data();
  // Seven frames were sent and two dropped. Dropped frames still use up their ids, so the first
  // arrival has id 2 and a receiver can notice the gap.
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(mDevice.PacketsDropped(), 2);
  EXPECT_EQ(data[0][3], 2);
  EXPECT_TRUE(PacketChecksPass(data[0]));
  EXPECT_FALSE(PacketChecksPass(data[1]));
  EXPECT_EQ(data[1][3], 3);
  EXPECT_FALSE(PacketChecksPass(data[2]));
  EXPECT_EQ(data[3].size(), 6u);
  EXPECT_TRUE(PacketChecksPass(data[4]));
}

TEST_F(SimulatedDeviceTest, DisconnectComesAfterQueuedFramesAndEndsTheConversation) {
  mDevice.SendFrames(FrameKind::Segments, 3);
  mDevice.Disconnect();
  mDevice.SendFrames(FrameKind::Segments, 2);
  ASSERT_TRUE(mDevice.Flush());
  EXPECT_EQ(mListener.mDisconnects, 1);
  EXPECT_EQ(mListener.mDataAtDisconnect, 3u);
  EXPECT_EQ(mListener.Data().size(), 3u);
  EXPECT_TRUE(mDevice.IsDisconnected());
  const uint8_t request[] = {0x17, 0x01};
  // Uses Write directly because Send asserts that the full length was accepted, while a
  // disconnected device takes 0 bytes.
  EXPECT_EQ(mDevice.Write(request, 2), 0);
  ASSERT_TRUE(mDevice.Flush());
  EXPECT_TRUE(mListener.Replies().empty());
}

TEST_F(SimulatedDeviceTest, HostControllerErrorReachesTheListener) {
  mDevice.RaiseHostControllerError();
  ASSERT_TRUE(mDevice.Flush());
  EXPECT_EQ(mListener.mHostErrors, 1);
}

TEST_F(SimulatedDeviceTest, UnansweredRequestsStayUnanswered) {
  mDevice.SetAnswersConfig(false);
  mDevice.SetAnswersStatus(false);
  Send({0x17, 0x01});
  Send({0x1D});
  ASSERT_TRUE(mDevice.Flush());
  EXPECT_TRUE(mListener.Replies().empty());
  // Turning answers off affects the replies alone; the request still reaches the log, where the
  // predicate finds it.
  EXPECT_TRUE(mDevice.WaitForPacket([](const Bytes& p) { return p[0] == 0x1D; }, 10));
}

TEST_F(SimulatedDeviceTest, CloseStopsReceivingAndHoldsBackLaterPackets) {
  mDevice.Close();
  EXPECT_FALSE(mDevice.IsReceiving());
  EXPECT_EQ(mDevice.CloseCount(), 1);
  mDevice.SendFrames(FrameKind::Segments, 2);
  // The two frames stay queued on a closed device, so Flush cannot drain them and reports false.
  // The small limit keeps this expected failure short.
  EXPECT_FALSE(mDevice.Flush(10));
  EXPECT_TRUE(mListener.Data().empty());
}

// Close runs here while the device is still inside the InputDisconnected callback. A Close that
// waited for the running callback to finish, or took a lock held during delivery, would hang.
// Flush must still succeed afterwards, as nothing is queued behind the disconnect.
TEST(SimulatedDevice, ListenerMayCloseTheInputFromItsOwnCallback) {
  SimulatedDevice device;
  struct Closer : cInputListener {
    void InputDisconnected() override { mDevice->Close(); }
    SimulatedDevice* mDevice = nullptr;
  } closer;
  closer.mDevice = &device;
  device.SetListener(&closer);
  device.Start();
  device.Disconnect();
  EXPECT_TRUE(device.Flush());
  EXPECT_EQ(device.CloseCount(), 1);
}

}  // namespace
}  // namespace Visorium::Testing
