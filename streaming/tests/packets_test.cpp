// Orbicast payloads byte for byte, in every client layout, and the bounds of the writers.
#include "streaming/packets.h"
#include "streaming/tests/orbicast_client.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace OrbicastTesting;

// Copies just the byteCount bytes in use. Some tests reuse one packet for several writes, so bytes
// left from an earlier, longer payload must stay out of the comparison.
std::vector<uint8_t> PayloadOf(const sPacket& p) { return std::vector<uint8_t>(p.payload, p.payload + p.byteCount); }

// The memset leaves every count at zero and every pointer null, so a test fills in only the
// sections it needs. The four header values differ from each other, and 0x01020304 has four
// different bytes, so a swapped field or a wrong byte order shows up in the comparison.
std::unique_ptr<sFrameOfMocapData> EmptyFrame() {
  auto frame = std::make_unique<sFrameOfMocapData>();
  std::memset(frame.get(), 0, sizeof(sFrameOfMocapData));
  frame->frameNumber = 7;
  frame->latency = 1.5f;
  frame->timecode = 0x01020304;
  frame->timecodeSubframe = 5;
  return frame;
}

TEST(OrbicastPackets, EmptyFrameInEachClientLayout) {
  struct Case { int major, minor; size_t bytes; bool skeletons, labeled; };
  // The full layout has ten 4-byte words, hence 40 bytes. Without the labeled-marker count it is
  // 36, and without the skeleton count as well it is 32. Version 0.0 gets the full layout, the
  // same as 2.3 and 3.0, not the oldest one.
  const Case cases[] = {{0, 0, 40, true, true},  {1, 5, 32, false, false}, {2, 0, 32, false, false},
                        {2, 1, 36, true, false}, {2, 2, 36, true, false},  {2, 3, 40, true, true},
                        {3, 0, 40, true, true}};
  auto frame = EmptyFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    sPacket packet;
    EXPECT_EQ(PacketizeFrame(*frame, packet, {c.major, c.minor, 0, 0}), 0);
    EXPECT_EQ(packet.messageId, 7);
    Bytes want;
    // The frame number, then the zero counts of marker sets, other markers and rigid bodies, which
    // every layout carries.
    want.I32(7).I32(0).I32(0).I32(0);
    if (c.skeletons) want.I32(0);
    if (c.labeled) want.I32(0);
    want.F32(1.5f).I32(0x01020304).I32(5).I32(0);
    // Checks the expected bytes against the table first, so a mistake in the test's own list is
    // not taken for a writer error.
    ASSERT_EQ(want.b.size(), c.bytes);
    EXPECT_EQ(PayloadOf(packet), want.b);
  }
}

// One of everything, with the rigid-body extras and both later sections.
TEST(OrbicastPackets, FullFrameByteForByte) {
  auto frame = EmptyFrame();
  MarkerData setMarkers[1] = {{1, 2, 3}};
  MarkerData others[2] = {{4, 5, 6}, {7, 8, 9}};
  MarkerData bodyMarkers[2] = {{10, 11, 12}, {13, 14, 15}};
  int32_t ids[2] = {21, 22};
  float sizes[2] = {0.5f, 0.25f};
  std::strcpy(frame->markerSets[0].name, "ab");
  frame->markerSets[0].markerCount = 1;
  frame->markerSets[0].markers = setMarkers;
  frame->markerSetCount = 1;
  frame->otherMarkerCount = 2;
  frame->otherMarkers = others;
  // In order: id 3, three position floats, the quaternion (0, 0, 0, 1), a marker count of 2, the
  // three parallel arrays and one closing float. The frame only points at these local arrays, so
  // they must outlive the PacketizeFrame call.
  sRigidBodyFrame body{3, 0.1f, 0.2f, 0.3f, 0, 0, 0, 1, 2, bodyMarkers, ids, sizes, 0.01f};
  frame->rigidBodies[0] = body;
  frame->rigidBodyCount = 1;
  sRigidBodyFrame bone{4, 1, 2, 3, 0, 0, 0, 1, 0, nullptr, nullptr, nullptr, 0.02f};
  frame->skeletons[0] = {9, 1, &bone};
  frame->skeletonCount = 1;
  frame->labeledMarkers[0] = {30, 1.25f, 2.5f, 3.75f, 0.015f};
  frame->labeledMarkerCount = 1;

  sPacket packet;
  PacketizeFrame(*frame, packet, {2, 3, 0, 0});
  Bytes want;
  want.I32(7).I32(1).Text("ab").I32(1).F32(1).F32(2).F32(3);
  want.I32(2).F32(4).F32(5).F32(6).F32(7).F32(8).F32(9);
  want.I32(1).I32(3).F32(0.1f).F32(0.2f).F32(0.3f).F32(0).F32(0).F32(0).F32(1).I32(2);
  // The arrays are written one after another, not marker by marker: both positions, then both ids,
  // then both sizes, then the closing float.
  want.F32(10).F32(11).F32(12).F32(13).F32(14).F32(15).I32(21).I32(22).F32(0.5f).F32(0.25f).F32(0.01f);
  // The bone has no markers, so its count of 0 is followed directly by the closing float, with
  // nothing written for its null arrays.
  want.I32(1).I32(9).I32(1).I32(4).F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(1).I32(0).F32(0.02f);
  want.I32(1).I32(30).F32(1.25f).F32(2.5f).F32(3.75f).F32(0.015f);
  want.F32(1.5f).I32(0x01020304).I32(5).I32(0);
  EXPECT_EQ(PayloadOf(packet), want.b);
  // The byte comparison fixes the layout; this also shows that the test decoder, which other tests
  // rely on, accepts it.
  EXPECT_TRUE(DecodeFrame(PayloadOf(packet), 2, 3).has_value());
}

TEST(OrbicastPackets, RigidBodyItemByLayout) {
  auto frame = EmptyFrame();
  MarkerData markers[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  frame->rigidBodies[0] = {1, 0, 0, 0, 0, 0, 0, 1, 3, markers, nullptr, nullptr, 0.5f};
  frame->rigidBodyCount = 1;
  struct Case { int major, minor; size_t item; };
  // The id and pose take 32 bytes, the marker count 4 and three positions 36, which makes 72 for
  // 1.0. Layout 2.3 adds 12 bytes of ids, 12 of sizes and a closing float of 4, which makes 100.
  for (const Case& c : {Case{2, 3, 100}, Case{1, 0, 72}}) {
    SCOPED_TRACE(c.major);
    sPacket packet;
    PacketizeFrame(*frame, packet, {c.major, c.minor, 0, 0});
    sPacket empty;
    PacketizeFrame(*EmptyFrame(), empty, {c.major, c.minor, 0, 0});
    // Subtracting an empty frame of the same layout cancels the fixed words and leaves the size of
    // the one rigid body.
    EXPECT_EQ(packet.byteCount - empty.byteCount, static_cast<int>(c.item));
    auto decoded = DecodeFrame(PayloadOf(packet), c.major, c.minor);
    ASSERT_TRUE(decoded.has_value());
    if (c.major == 2) {
      // The id and size arrays were null. They still take their place as zeros, because a reader
      // works out their length from the marker count.
      EXPECT_EQ(decoded->rigidBodies[0].ids, (std::vector<int32_t>{0, 0, 0}));
      EXPECT_EQ(decoded->rigidBodies[0].sizes, (std::vector<float>{0, 0, 0}));
    }
  }
}

TEST(OrbicastPackets, DescriptionsByteForByte) {
  char a[] = "a", b[] = "b";
  char* names[] = {a, b};
  sMarkerSetDef set{};
  std::strcpy(set.name, "set");
  set.markerCount = 2;
  set.markerNames = names;
  sMarkerSetDef unnamed{};
  sRigidBodyDef rb{};
  std::strcpy(rb.name, "rb");
  rb.id = 3;
  rb.parentId = -1;
  rb.offsetX = 0.5f;
  auto skeleton = std::make_unique<sSkeletonDef>();
  std::memset(skeleton.get(), 0, sizeof(sSkeletonDef));
  std::strcpy(skeleton->name, "sk");
  skeleton->id = 8;
  skeleton->rigidBodyCount = 1;
  skeleton->rigidBodies[0] = rb;
  auto d = std::make_unique<sDataDescriptions>();
  d->descriptionCount = 5;
  d->descriptions[0].type = 0;
  d->descriptions[0].markerSet = &set;
  d->descriptions[1].type = 1;
  d->descriptions[1].rigidBody = &rb;
  d->descriptions[2].type = 2;
  d->descriptions[2].skeleton = skeleton.get();
  // Type 5 is none of the described kinds. Its type word is written and it counts among the five
  // entries, but no body follows, even though a pointer is set.
  d->descriptions[3].type = 5;
  d->descriptions[3].rigidBody = &rb;
  d->descriptions[4].type = 0;
  d->descriptions[4].markerSet = &unnamed;

  // Only the rigid-body name depends on the version: 1.x leaves it out, also inside a skeleton.
  // Marker set and skeleton names are expected in both layouts.
  auto rigidBody = [](Bytes& w, bool names) {
    if (names) w.Text("rb");
    w.I32(3).I32(-1).F32(0.5f).F32(0).F32(0);
  };
  for (int major : {2, 1}) {
    SCOPED_TRACE(major);
    const bool names = major == 2;
    sPacket packet;
    EXPECT_EQ(PacketizeDescriptions(*d, packet, {major, 0, 0, 0}), 0);
    EXPECT_EQ(packet.messageId, 5);
    Bytes want;
    want.I32(5).I32(0).Text("set").I32(2).Text("a").Text("b");
    want.I32(1);
    rigidBody(want, names);
    want.I32(2).Text("sk").I32(8).I32(1);
    rigidBody(want, names);
    want.I32(5);
    want.I32(0).Text("").I32(0);
    EXPECT_EQ(PayloadOf(packet), want.b);
  }
  // A rigid-body description for a 1.x client: 24 bytes with its type word.
  d->descriptionCount = 1;
  // Entry 1 is the rigid body. With the count at 1 only slot 0 is written: 4 bytes of count, 4 of
  // type and 20 of id, parent and offsets.
  d->descriptions[0] = d->descriptions[1];
  sPacket packet;
  PacketizeDescriptions(*d, packet, {1, 0, 0, 0});
  EXPECT_EQ(packet.byteCount, 4 + 24);
}

// Frames and descriptions that would not fit are cut at a whole item; what is
// written decodes, the counts say what is there, and nothing passes the payload.
TEST(OrbicastPackets, WritersCutAtAWholeItem) {
  auto frame = EmptyFrame();
  std::vector<MarkerData> markers(20);
  for (int i = 0; i < kMaxRigidBodies; ++i) {
    frame->rigidBodies[i] = {i, 0, 0, 0, 0, 0, 0, 1, 20, markers.data(), nullptr, nullptr, 0};
  }
  frame->rigidBodyCount = kMaxRigidBodies;
  frame->labeledMarkerCount = 50;
  sPacket packet;
  const int leftOut = PacketizeFrame(*frame, packet, {0, 0, 0, 0});
  EXPECT_LE(packet.byteCount, kMaxPacketPayload);
  auto decoded = DecodeFrame(PayloadOf(packet), 0, 0);
  ASSERT_TRUE(decoded.has_value());
  const int written = static_cast<int>(decoded->rigidBodies.size());
  // One body takes 36 bytes of id, pose and count, 240 of positions, 80 of ids, 80 of sizes and 4
  // for the closing float, 440 in all. The 40 bytes of fixed words are set aside first, so the
  // later counts and the timecode still fit after the cut.
  EXPECT_EQ(written, (kMaxPacketPayload - 40) / 440);
  // The result adds up left-out items of all kinds. Once a body has been cut, the 50 labeled
  // markers go too, although each needs only 20 bytes.
  EXPECT_EQ(leftOut, kMaxRigidBodies - written + 50);
  EXPECT_TRUE(decoded->labeled.empty());
  EXPECT_EQ(decoded->timecode, 0x01020304u);

  // Counts past the capacities or below zero, and null arrays, write nothing extra.
  auto odd = EmptyFrame();
  odd->markerSetCount = -4;
  odd->otherMarkerCount = 1000000;   // no array
  odd->rigidBodyCount = -1;
  odd->skeletonCount = 1000;         // clamped to the 100 records held
  odd->skeletons[0] = {1, 1000000, nullptr};
  odd->labeledMarkerCount = 1;
  // Items dropped by clamping a count or for want of an array are not reported as left out, so the
  // result is 0.
  EXPECT_EQ(PacketizeFrame(*odd, packet, {0, 0, 0, 0}), 0);
  decoded = DecodeFrame(PayloadOf(packet), 0, 0);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->markerSets.empty());
  EXPECT_TRUE(decoded->otherMarkers.empty());
  EXPECT_TRUE(decoded->rigidBodies.empty());
  ASSERT_EQ(decoded->skeletons.size(), static_cast<size_t>(kMaxSkeletons));
  EXPECT_TRUE(decoded->skeletons[0].second.empty());
  EXPECT_EQ(decoded->labeled.size(), 1u);

  // Descriptions: long names are held to 255 characters; too many entries are cut.
  auto d = std::make_unique<sDataDescriptions>();
  sRigidBodyDef rb{};
  std::memset(rb.name, 'x', sizeof(rb.name));   // no terminator
  d->descriptionCount = kMaxDescriptions;
  for (auto& e : d->descriptions) {
    e.type = 1;
    e.rigidBody = &rb;
  }
  const int cut = PacketizeDescriptions(*d, packet, {0, 0, 0, 0});
  // 4 bytes of type, 255 characters of name with their terminator, and 20 bytes of id, parent and
  // offsets.
  const int each = 4 + 256 + 20;
  EXPECT_EQ(cut, kMaxDescriptions - (kMaxPacketPayload - 4) / each);
  EXPECT_EQ(packet.byteCount, 4 + (kMaxPacketPayload - 4) / each * each);
  Reader r{PayloadOf(packet)};
  // The leading count is the number of entries actually written, not descriptionCount, so a reader
  // stops at the cut.
  EXPECT_EQ(r.I32(), (kMaxPacketPayload - 4) / each);
}

TEST(OrbicastPackets, ServerInfo) {
  sPacket packet;
  // Fills the payload with a non-zero pattern past the 264 bytes, so the zero at offset 200 proves
  // that the name field's padding is written.
  std::memset(packet.payload, 0xEE, 300);
  MakeServerInfo(packet);
  EXPECT_EQ(packet.messageId, 1);
  ASSERT_EQ(packet.byteCount, 264);
  EXPECT_STREQ(reinterpret_cast<const char*>(packet.payload), "OrbicastLib");
  EXPECT_EQ(packet.payload[200], 0);
  const uint8_t versions[8] = {2, 3, 0, 0, 2, 3, 0, 0};
  EXPECT_EQ(std::memcmp(packet.payload + 256, versions, 8), 0);
}

TEST(OrbicastPackets, ReceivedDatagramsAreChecked) {
  struct Case { const char* name; std::vector<uint8_t> bytes; bool ok; };
  std::vector<uint8_t> claimsMore = Datagram(2, {'h', 'i', 0});
  claimsMore[2] = 4;   // byte count 4, 3 bytes present
  std::vector<uint8_t> trailing = Datagram(2, {'h', 'i', 0});
  trailing.push_back('!');
  const Case cases[] = {
      {"three bytes", {0, 0, 0}, false},
      {"byte count past the datagram", claimsMore, false},
      {"oversized", std::vector<uint8_t>(kMaxDatagramBytes + 1, 0), false},
      {"header only", {0, 0, 0, 0}, true},
      {"bytes past the count are ignored", trailing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sPacket packet;
    // A marker value: a rejected datagram must leave the caller's packet id as it was.
    packet.messageId = 999;
    EXPECT_EQ(ParseDatagram(c.bytes.data(), static_cast<int>(c.bytes.size()), packet), c.ok);
    if (!c.ok) {
      EXPECT_EQ(packet.messageId, 999);
    }
  }
  sPacket packet;
  ClientVersion version;
  const std::vector<uint8_t> ping = Ping(2, 1);
  ASSERT_TRUE(ParseDatagram(ping.data(), static_cast<int>(ping.size()), packet));
  ASSERT_TRUE(ReadClientIdentification(packet, version));
  EXPECT_EQ(version.major, 2);
  EXPECT_EQ(version.minor, 1);
  packet.byteCount = 259;   // the version bytes are not there
  EXPECT_FALSE(ReadClientIdentification(packet, version));
  packet.byteCount = 260;
  // The length is valid again at 260, 256 bytes of name and 4 of version, so only the changed name
  // can cause the refusal.
  packet.payload[3] = 'X';
  EXPECT_FALSE(ReadClientIdentification(packet, version));
}

}  // namespace
