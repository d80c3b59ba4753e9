// Packet parsing: checks, decoders, aggregation, the pool and hostile packets, fed
// straight into the camera's receive path on the test thread.
#include "camera/tests/core/camera_test_support.h"

#include "camera/frames/compressed_frame.h"

#include <gtest/gtest.h>

#include <memory>

namespace Visorium {
namespace {

using namespace Testing;

// Holds a started camera with a 640 by 480 imager. Tests push packets in and check the resulting
// frame, the posted status messages and the number of free pool frames, which is 10 when nothing
// is held.
class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = std::make_unique<Camera>();
    DeviceInformation info;
    info.mName = "test";
    info.mWidth = 640;
    info.mHeight = 480;
    camera->SetDeviceInfo(info);
    camera->AddListener(&listener);
    camera->ApplyStart();
  }
  // The listener is destroyed before the camera, so it has to be unregistered here.
  void TearDown() override { camera->RemoveListener(&listener); }

  // Feeds one packet and takes the frame it produced (null when none was queued).
  Frame* Feed(const Bytes& packet) {
    camera->RawDataReceived(packet.data(), static_cast<int>(packet.size()));
    // The caller owns the returned reference and must Release it, or the pool stays one frame
    // short.
    return camera->GetFrame();
  }

  std::unique_ptr<Camera> camera;
  CountingListener listener;
};

// --- header and footer ---

TEST_F(PacketTest, HeaderAndFooterChecks) {
  struct Case {
    const char* name;
    Bytes packet;
    bool valid;
    const char* status;  // posted besides "Invalid Packet Received", or null
  };
  Bytes good = MakePacket(0, 7, {});
  Bytes badHeader = good;
  // Flipping one bit after the packet was built leaves its stored check value out of step with its
  // content.
  badHeader[2] ^= 1;
  Bytes badFooter = good;
  badFooter[good.size() - 6] ^= 1;
  // Bit 7 of the type byte turns the footer check off, so the damage done on the next line must go
  // unnoticed.
  Bytes noFooterCheck = MakePacket(0x80, 7, {});
  noFooterCheck[noFooterCheck.size() - 6] ^= 0x5A;
  const Case cases[] = {
      {"good", good, true, nullptr},
      {"header check wrong", badHeader, false, "Packet Header CRC Fail"},
      {"footer check wrong", badFooter, false, "Packet Footer CRC Fail"},
      {"bit 7 skips the footer", noFooterCheck, true, nullptr},
      {"seven bytes", Bytes(good.begin(), good.begin() + 7), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new camera for each case, so that a status message from an earlier case cannot satisfy a
    // later one.
    Camera fresh;
    EXPECT_EQ(fresh.ValidatePacketHeader(c.packet.data(), static_cast<int>(c.packet.size())), c.valid);
    if (c.status) {
      EXPECT_TRUE(HasStatus(fresh, c.status));
    }
  }
}

TEST_F(PacketTest, InvalidPacketIsDeliveredOnlyWithSendInvalidFrames) {
  Bytes packet = MakePacket(2, 9, ObjectPayload({}, {}));
  packet[2] ^= 0xFF;
  // By default a damaged packet yields no frame, and the pool must still be full afterwards.
  EXPECT_EQ(Feed(packet), nullptr);
  EXPECT_TRUE(HasStatus(*camera, "Packet Header CRC Fail"));
  EXPECT_TRUE(HasStatus(*camera, "Invalid Packet Received"));
  EXPECT_EQ(camera->FreeFrameCount(), 10);

  camera->SetSendInvalidFrames(true);
  Frame* frame = Feed(packet);
  ASSERT_NE(frame, nullptr);
  // An invalid frame reports type 101, not the type 2 its header claims, as a damaged header
  // cannot be relied on.
  EXPECT_EQ(frame->FrameType(), 101);
  EXPECT_TRUE(frame->IsInvalid());
  frame->Release();
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

TEST_F(PacketTest, ChecksumOfOneTwoThreeIsSix) {
  const uint8_t bytes[] = {1, 2, 3};
  // Growing prefixes of one array show the effect of each added byte. The final 6 equals 1 + 2 + 3
  // by coincidence: a plain sum would give 1 and 3 for the shorter prefixes, not 17 and 51.
  EXPECT_EQ(camera->Checksum(bytes, 1), 17u);
  EXPECT_EQ(camera->Checksum(bytes, 2), 51u);
  EXPECT_EQ(camera->Checksum(bytes, 3), 6u);
}

// --- segments ---

TEST_F(PacketTest, SegmentRunsBecomeObjects) {
  struct Run {
    int row, left, right;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    int objects;
    int merges;
  };
  // Runs on neighbouring rows join when they overlap or touch diagonally: after a run ending at
  // 110, one starting at 111 joins and one starting at 112 does not. A skipped row separates them.
  // The bridge run touches two existing objects, which costs one merge record and leaves one
  // object. The last case needs row and column values that do not fit in 8 and 9 bits.
  const Case cases[] = {
      {"overlap by one pixel", {{10, 100, 110}, {11, 110, 120}}, 1, 0},
      {"diagonal contact", {{10, 100, 110}, {11, 111, 120}}, 1, 0},
      {"one pixel apart", {{10, 100, 110}, {11, 112, 120}}, 2, 0},
      {"rows 10 and 12", {{10, 100, 110}, {12, 100, 110}}, 2, 0},
      {"bridge of two objects", {{10, 100, 105}, {10, 110, 115}, {11, 100, 115}}, 1, 1},
      {"rows above 255 and columns above 511", {{300, 600, 610}, {301, 605, 700}}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes payload;
    for (const Run& r : c.runs) AddRun(payload, r.row, r.left, r.right);
    Frame* frame = Feed(MakePacket(0, 3, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 0);
    EXPECT_EQ(frame->FrameID(), 3);
    // Joining affects objects and not segments, so every run is still counted.
    EXPECT_EQ(frame->SegmentCount(), static_cast<int>(c.runs.size()));
    EXPECT_EQ(frame->ObjectCount(), c.objects);
    EXPECT_EQ(frame->MergeCount(), c.merges);
    frame->Release();
  }
}

TEST_F(PacketTest, SegmentDecodingKeepsPositionsAndCentroid) {
  Bytes payload;
  AddRun(payload, 300, 600, 610);
  Frame* frame = Feed(MakePacket(0, 1, payload));
  ASSERT_NE(frame, nullptr);
  Segment* s = frame->Segment(0);
  EXPECT_EQ(s->Row(), 300);
  EXPECT_EQ(s->Left(), 600);
  EXPECT_EQ(s->Right(), 610);
  ASSERT_EQ(frame->ObjectCount(), 1);
  // The centre of columns 600 to 610 is (600 + 610) / 2 = 605, and a single row is its own centre.
  EXPECT_NEAR(frame->Object(0)->X(), 605.0f, 0.01f);
  EXPECT_NEAR(frame->Object(0)->Y(), 300.0f, 0.01f);
  frame->Release();
}

TEST_F(PacketTest, SegmentOverflowStopsAtFourThousand) {
  Bytes payload;
  // Runs sit on even rows and are two pixels wide at a spacing of four, so none touch and each
  // would be its own object. That lets one packet hit both limits: 4001 runs against 4000
  // segments, and thousands of objects against 500.
  for (int i = 0; i < 4001; ++i) AddRun(payload, 2 * (i / 100), (i % 100) * 4, (i % 100) * 4 + 1);
  Frame* frame = Feed(MakePacket(0, 1, payload));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->SegmentCount(), 4000);
  EXPECT_TRUE(HasStatus(*camera, "Segment Overflow"));
  EXPECT_EQ(frame->ObjectCount(), 500);
  EXPECT_TRUE(HasStatus(*camera, "Object Overflow"));
  frame->Release();
}

TEST_F(PacketTest, ExactlyFourThousandSegmentsAlsoPostOverflow) {
  Bytes payload;
  // One run fewer than in the overflow test, so nothing is lost. The message is posted all the
  // same, because it is tied to reaching the limit and not to dropping a run.
  for (int i = 0; i < 4000; ++i) AddRun(payload, 2 * (i / 100), (i % 100) * 4, (i % 100) * 4);
  Frame* frame = Feed(MakePacket(0, 1, payload));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->SegmentCount(), 4000);
  EXPECT_TRUE(HasStatus(*camera, "Segment Overflow"));
  frame->Release();
}

TEST_F(PacketTest, MergeRecordsStopAtFiveHundred) {
  // Two combs of 400 teeth, each joined by a run on the row below: 399 merge records
  // each, 798 in all.
  Bytes payload;
  for (int row : {0, 2}) {
    // In the first comb the teeth stand on even columns with a gap between them, so they stay
    // separate until the run on the row below, from 0 to 798, touches them all.
    for (int i = 0; i < 400; ++i) AddRun(payload, row, 2 * i, 2 * i);
    AddRun(payload, row + 1, 0, 2 * 399);
  }
  Frame* frame = Feed(MakePacket(0, 1, payload));
  ASSERT_NE(frame, nullptr);
  // Records past the limit are discarded and reported, and the frame is still delivered.
  EXPECT_EQ(frame->MergeCount(), 500);
  EXPECT_TRUE(HasStatus(*camera, "Aggregation Overflow"));
  frame->Release();
}

// --- objects ---

TEST_F(PacketTest, ObjectPayloads) {
  struct Case {
    const char* name;
    std::vector<ObjectSums> objects;
    // Pairs of object numbers, counted from 1 in payload order.
    std::vector<std::pair<int, int>> links;
    int expectedObjects;
    float x;  // of object 0, when there is one
  };
  // X is the x sum divided by twice the pixel count: 200 / 20 = 10. The linked pair gives (200 +
  // 600) / 40 = 20. A link that names 0, a number past the last object, or the same object twice
  // leaves the objects as they were.
  const Case cases[] = {
      {"two objects", {{200, 50, 10}, {400, 100, 10}}, {}, 2, 10.0f},
      {"linked pair merges", {{200, 50, 10}, {600, 150, 10}}, {{1, 2}}, 1, 20.0f},
      {"link naming 0 ignored", {{200, 50, 10}, {400, 100, 10}}, {{0, 2}}, 2, 10.0f},
      {"link naming n + 1 ignored", {{200, 50, 10}, {400, 100, 10}}, {{1, 3}}, 2, 10.0f},
      {"link to itself ignored", {{200, 50, 10}}, {{1, 1}}, 1, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame* frame = Feed(MakePacket(2, 5, ObjectPayload(c.objects, c.links)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 2);
    EXPECT_FALSE(frame->IsInvalid());
    // Stops the test on a wrong count before Object(0) is read.
    ASSERT_EQ(frame->ObjectCount(), c.expectedObjects);
    EXPECT_NEAR(frame->Object(0)->X(), c.x, 0.01f);
    frame->Release();
  }
}

TEST_F(PacketTest, MergedObjectCarriesTheSumsOfBoth) {
  // Each object alone would already sit at X 10 and Y 5, so the position only shows that sums and
  // pixels were added consistently. The area proves the merge: 5 and 15 become 20.
  Frame* frame = Feed(MakePacket(2, 5, ObjectPayload({{200, 50, 10}, {600, 150, 30}}, {{1, 2}})));
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->ObjectCount(), 1);
  // x sum 800, y sum 200, pixels 40: X = 800 / 80, Y = 400 / 80, area 80 / 4.
  EXPECT_NEAR(frame->Object(0)->X(), 10.0f, 0.01f);
  EXPECT_NEAR(frame->Object(0)->Y(), 5.0f, 0.01f);
  EXPECT_NEAR(frame->Object(0)->Area(), 20.0f, 0.01f);
  frame->Release();
}

TEST_F(PacketTest, ObjectPayloadOfWrongLengthIsInvalidWithoutObjects) {
  // Invalid frames are normally withheld; this option lets the test inspect one.
  camera->SetSendInvalidFrames(true);
  for (int delta : {-1, 1}) {
    SCOPED_TRACE(delta);
    Bytes payload = ObjectPayload({{200, 50, 10}, {400, 100, 10}}, {});
    // The payload is resized before the packet is built around it, so the header and footer checks
    // still pass. What fails is the length against the object and link counts stored in the
    // payload.
    payload.resize(payload.size() + delta);
    Frame* frame = Feed(MakePacket(2, 5, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsInvalid());
    EXPECT_EQ(frame->ObjectCount(), 0);
    frame->Release();
  }
}

TEST_F(PacketTest, ObjectCountsBeyondTheFrameAreTruncated) {
  std::vector<ObjectSums> objects(600, ObjectSums{200, 50, 10});
  std::vector<std::pair<int, int>> links(700, {1, 2});
  Frame* frame = Feed(MakePacket(2, 5, ObjectPayload(objects, links)));
  ASSERT_NE(frame, nullptr);
  // An upper bound and not an exact value, since the links join objects 1 and 2 and can bring the
  // count below the limit.
  EXPECT_LE(frame->ObjectCount(), 500);
  EXPECT_LE(frame->MergeCount(), 500);
  EXPECT_TRUE(HasStatus(*camera, "Object Overflow"));
  frame->Release();
}

TEST_F(PacketTest, SaturatedRootKeepsItsSums) {
  Frame* frame =
      Feed(MakePacket(2, 5, ObjectPayload({{0xFFFFFF, 100, 10}, {400, 100, 10}}, {{1, 2}})));
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->ObjectCount(), 1);
  // The second object disappears into the first, but its sums are not added once the first has an
  // x sum of 0xFFFFFF. The area stays at 10 / 2 = 5, where an ordinary merge would give 20 / 2 =
  // 10.
  EXPECT_NEAR(frame->Object(0)->Area(), 5.0f, 0.01f);
  frame->Release();
}

// --- grayscale ---

TEST_F(PacketTest, GrayscalePacketSize) {
  DeviceInformation info;
  // A tiny imager makes the expected image 8 * 4 = 32 bytes.
  info.mWidth = 8;
  info.mHeight = 4;
  camera->SetDeviceInfo(info);
  camera->SetSendInvalidFrames(true);
  Bytes image(32);
  // Multiples of 7 up to 217 are all different, so a shifted or repeated byte would show in the
  // comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);

  Frame* frame = Feed(MakePacket(1, 2, image));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->FrameType(), 1);
  EXPECT_FALSE(frame->IsInvalid());
  // Must hold before 32 bytes are read from the image buffer.
  ASSERT_EQ(frame->ImageSize(), 32);
  EXPECT_EQ(Bytes(frame->ImageBuffer(), frame->ImageBuffer() + 32), image);
  frame->Release();

  // With 31 bytes the image no longer matches the imager size. The frame still arrives, marked
  // invalid, because invalid frames were switched on above.
  image.pop_back();
  frame = Feed(MakePacket(1, 2, image));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsInvalid());
  EXPECT_TRUE(HasStatus(*camera, "Grayscale Packet Size Fail"));
  frame->Release();
}

// --- precision and types without a decoder ---

TEST_F(PacketTest, PrecisionFrameIdIsTwentyFourBits) {
  // The header carries ID 0, but the first three payload bytes replace it, high byte first, giving
  // 0x010203.
  Frame* frame = Feed(MakePacket(4, 0, {0x01, 0x02, 0x03, 0x00}));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->FrameType(), 4);
  EXPECT_EQ(frame->FrameID(), 0x010203);
  frame->Release();
}

TEST_F(PacketTest, TypesWithoutADecoderDeliverNothing) {
  // Fill a pool frame with objects first so stale content would show.
  for (int i = 0; i < 10; ++i) {
    Frame* frame = Feed(MakePacket(2, 5, ObjectPayload({{200, 50, 10}}, {})));
    ASSERT_NE(frame, nullptr);
    frame->Release();
  }
  for (int type : {3, 5, 6, 7, 8, 0x3F}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(Feed(MakePacket(type, 1, {1, 2, 3, 4})), nullptr);
    // A frame taken from the pool for such a packet must have been put back.
    EXPECT_EQ(camera->FreeFrameCount(), 10);
  }
  // The ten notifications come from the filling loop; the packets without a decoder added none.
  EXPECT_EQ(listener.mAvailable, 10);
}

// --- pool ---

TEST_F(PacketTest, PoolOverflowWhenUsersHoldAllFrames) {
  std::vector<Frame*> held;
  // Holds as many frames as the pool has, so the next packet finds it empty.
  for (int i = 0; i < 10; ++i) {
    Frame* frame = Feed(MakePacket(2, i, ObjectPayload({{200, 50, 10}}, {})));
    ASSERT_NE(frame, nullptr);
    held.push_back(frame);
  }
  CountingListener second;
  camera->AddListener(&second);
  // The eleventh packet is lost, and each registered listener is told once.
  EXPECT_EQ(Feed(MakePacket(2, 10, ObjectPayload({{200, 50, 10}}, {}))), nullptr);
  EXPECT_TRUE(HasStatus(*camera, "Frame Queue Overflow"));
  EXPECT_EQ(listener.mOverflows, 1);
  EXPECT_EQ(second.mOverflows, 1);
  camera->RemoveListener(&second);
  // The overflow must not have damaged the pool: releasing the ten held frames fills it again.
  for (Frame* frame : held) frame->Release();
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

TEST_F(PacketTest, LatestFrameReleasesTheOlderOnes) {
  for (int i = 1; i <= 3; ++i) {
    Bytes packet = MakePacket(2, i, ObjectPayload({{200, 50, 10}}, {}));
    camera->RawDataReceived(packet.data(), static_cast<int>(packet.size()));
  }
  // Three frames wait in the queue, so 10 - 3 = 7 are free.
  EXPECT_EQ(camera->FreeFrameCount(), 7);
  Frame* latest = camera->GetLatestFrame();
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->FrameID(), 3);
  // Frames 1 and 2 went straight back to the pool, and only the latest is still out.
  EXPECT_EQ(camera->FreeFrameCount(), 9);
  EXPECT_EQ(camera->LastFrameID(), 3);
  latest->Release();
  EXPECT_EQ(camera->GetFrame(), nullptr);
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

TEST_F(PacketTest, ReturningAFreeFrameOrAForeignOneChangesNothing) {
  Frame foreign;
  // Accepting the foreign frame would put a stack object into the pool. Accepting pool frame 3,
  // which is already free, would list it twice, and two users could later be given the same frame.
  camera->ReturnFrameToPool(&foreign);
  camera->ReturnFrameToPool(camera->PoolFrame(3));
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

TEST_F(PacketTest, FrameDataBeforeVideoStartIsDropped) {
  // A camera of its own, because the fixture's camera has already been started.
  Camera idle;
  Bytes packet = MakePacket(2, 1, ObjectPayload({{200, 50, 10}}, {}));
  idle.RawDataReceived(packet.data(), static_cast<int>(packet.size()));
  EXPECT_EQ(idle.GetFrame(), nullptr);
  EXPECT_EQ(idle.FreeFrameCount(), 10);
  EXPECT_TRUE(HasStatus(idle, "Receiving Frame Data") || idle.Status().MessageCount() == 1);
  // The dropped packet leaves exactly one message behind.
  EXPECT_EQ(idle.Status().MessageCount(), 1);
}

TEST_F(PacketTest, EmptyFramesFollowTheSendEmptyOption) {
  // A well-formed packet with no objects and no links: it is valid, and the option alone decides
  // whether it is delivered.
  Bytes empty = MakePacket(2, 1, ObjectPayload({}, {}));
  Frame* frame = Feed(empty);
  ASSERT_NE(frame, nullptr);
  frame->Release();
  camera->SetSendEmptyFrames(false);
  EXPECT_EQ(Feed(empty), nullptr);
  // A suppressed empty frame goes back to the pool.
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

TEST_F(PacketTest, RecordingKeepsThePacketBytes) {
  Bytes packet = MakePacket(2, 1, ObjectPayload({{200, 50, 10}}, {}));
  camera->SetRecording(true);
  Frame* frame = Feed(packet);
  ASSERT_NE(frame, nullptr);
  // The whole packet is kept, with header and footer, so that it can be parsed again later.
  ASSERT_EQ(frame->CompressedDataSize(), static_cast<int>(packet.size()));
  EXPECT_EQ(Bytes(frame->CompressedData(), frame->CompressedData() + packet.size()), packet);
  frame->Release();
  camera->SetRecording(false);
  frame = Feed(packet);
  ASSERT_NE(frame, nullptr);
  // Frames are reused, so bytes recorded earlier must not linger once recording is off.
  EXPECT_EQ(frame->CompressedDataSize(), 0);
  frame->Release();
}

TEST_F(PacketTest, ReplyChannelFrameDataOfTheBaseIsDropped) {
  // The content is a sound object packet, so it is the path through PacketReceived that makes the
  // base camera drop it.
  Bytes packet = MakePacket(0x10 | 2, 1, ObjectPayload({{200, 50, 10}}, {}));
  camera->PacketReceived(packet.data(), static_cast<int>(packet.size()));
  EXPECT_EQ(camera->GetFrame(), nullptr);
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

// --- hostile packets ---

TEST_F(PacketTest, HostilePacketsAreDroppedWithoutLeavingThePool) {
  // Lets damaged packets through as frames, so that the loop below also covers their delivery and
  // release.
  camera->SetSendInvalidFrames(true);
  std::vector<Bytes> packets;
  // Lengths 0 to 13, starting with an empty packet.
  for (size_t n = 0; n < 14; ++n) packets.push_back(Bytes(n, 0xAA));
  // The payload alone is as large as the frame's compressed buffer, so header and footer push the
  // packet past it.
  Bytes tooLong = MakePacket(0, 1, Bytes(Frame::kCompressedBufferSize, 0));
  packets.push_back(tooLong);
  // Declares the largest 16-bit counts with no records behind them, which would lead to reads far
  // past the end if the counts were believed.
  Bytes hugeCounts = MakePacket(2, 1, {0xFF, 0xFF, 0xFF, 0xFF});
  packets.push_back(hugeCounts);
  Bytes oddSegments = MakePacket(0, 1, {1, 2, 3});
  packets.push_back(oddSegments);
  // Fragments pointing at each other and outside the records.
  Bytes loops = MakePacket(2, 1, ObjectPayload({{0x000200, 0x000002, 0}, {0x000200, 0x000001, 0},
                                                {0x000200, 0x0000FF, 0}},
                                               {{1, 2}, {2, 3}, {3, 1}}));
  packets.push_back(loops);
  for (const Bytes& p : packets) {
    SCOPED_TRACE(p.size());
    camera->RawDataReceived(p.data(), static_cast<int>(p.size()));
    // The same bytes also go in through the reply channel, which has its own parsing.
    camera->PacketReceived(p.data(), static_cast<int>(p.size()));
    // Some packets yield an invalid frame and others none, so the queue is drained until empty and
    // the limits are checked on whatever comes out.
    while (Frame* frame = camera->GetFrame()) {
      EXPECT_LE(frame->ObjectCount(), 500);
      EXPECT_LE(frame->SegmentCount(), 4000);
      frame->Release();
    }
    // Checked after each packet, so a lost frame is blamed on the packet that lost it.
    EXPECT_EQ(camera->FreeFrameCount(), 10);
  }
  // A null packet of length 0 must not be read, yet it is still delivered as an invalid frame.
  camera->RawDataReceived(nullptr, 0);
  Frame* frame = camera->GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsInvalid());
  frame->Release();
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

// --- recorded frames ---

TEST_F(PacketTest, RecordedPacketReplaysLikeALiveOne) {
  Bytes packet = MakePacket(2, 42, ObjectPayload({{200, 50, 10}, {600, 150, 10}}, {{1, 2}}));
  // Without recording the frame would carry no packet bytes for the record to take.
  camera->SetRecording(true);
  Frame* live = Feed(packet);
  ASSERT_NE(live, nullptr);
  CompressedFrame record(live, nullptr);
  // The live frame returns to the pool before any replay, so the record has to stand on its own.
  live->Release();

  // Decoding a record this way gives a frame outside the pool that belongs to the caller, which is
  // why it is deleted below and not released.
  Frame* copy = camera->DecodePacket(record);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->FrameID(), 42);
  ASSERT_EQ(copy->ObjectCount(), 1);
  EXPECT_NEAR(copy->Object(0)->X(), 20.0f, 0.01f);
  // The record's bytes stay as recorded: a second replay gives the same result.
  Frame* again = camera->DecodePacket(record);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ObjectCount(), 1);
  delete copy;
  delete again;

  // Here the result goes through the pool and the queue like a live packet, and the call returns
  // null. The frame is then taken with GetFrame and released.
  EXPECT_EQ(camera->ParsePacket(record, true), nullptr);
  Frame* pooled = camera->GetFrame();
  ASSERT_NE(pooled, nullptr);
  EXPECT_EQ(pooled->FrameID(), 42);
  pooled->Release();
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

TEST_F(PacketTest, RecordedObjectsComeBackWithoutTheirReferences) {
  Frame* live = Feed(MakePacket(2, 9, ObjectPayload({{200, 50, 10}, {400, 100, 10}}, {})));
  ASSERT_NE(live, nullptr);
  CompressedFrameOptions options{};
  // The other options stay zero and recording is off, so the record holds the finished objects
  // rather than a packet to decode again.
  options.storeObjects = 1;
  CompressedFrame record(live, &options);
  live->Release();
  Frame* copy = camera->DecodePacket(record);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->FrameType(), 2);
  EXPECT_EQ(copy->FrameID(), 9);
  ASSERT_EQ(copy->ObjectCount(), 2);
  // The owner must be the new frame; the live one has already gone back to the pool.
  EXPECT_EQ(copy->Object(1)->OwnerFrame(), copy);
  // Segments were not stored, so a pointer to one would refer to the old frame's memory.
  EXPECT_EQ(copy->Object(1)->FirstSegment(), nullptr);
  EXPECT_NEAR(copy->Object(1)->X(), 20.0f, 0.01f);
  delete copy;
}

TEST_F(PacketTest, RecordedTypesWithoutADecoderAreDropped) {
  for (int type : {3, 5, 8}) {
    SCOPED_TRACE(type);
    camera->SetRecording(true);
    Frame source;
    Bytes packet = MakePacket(type, 1, {1, 2, 3, 4});
    // The bytes are put into a frame by hand, because the receive path never delivers a frame for
    // these types.
    source.SetCompressedData(packet.data(), static_cast<int>(packet.size()));
    CompressedFrame record(&source, nullptr);
    EXPECT_EQ(camera->DecodePacket(record), nullptr);
    EXPECT_EQ(camera->ParsePacket(record, true), nullptr);
    // ParsePacket also returns null when it succeeds, so the empty queue is what shows that the
    // record was dropped.
    EXPECT_EQ(camera->GetFrame(), nullptr);
    EXPECT_EQ(camera->FreeFrameCount(), 10);
  }
}

// --- frames decoded by the input ---

TEST_F(PacketTest, FrameFromTheInputIsCopiedIntoThePool) {
  // The source lives on the stack and stays with the test, so the camera must deliver a copy from
  // its own pool.
  Frame source;
  source.Reset();
  source.SetFrameType(0);
  source.SetFrameID(77);
  source.Segment(0)->Set(10, 5, 20);
  source.Segment(1)->Set(12, 6, 18);
  // The source is given segments but no objects; the camera has to build those in its copy.
  source.SetSegmentCount(2);
  camera->FrameReceived(&source);
  Frame* frame = camera->GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->FrameID(), 77);
  EXPECT_EQ(frame->ObjectCount(), 1);
  // An owner still pointing at the source would dangle once the source is gone.
  EXPECT_EQ(frame->Object(0)->OwnerFrame(), frame);
  frame->Release();
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

}  // namespace
}  // namespace Visorium
