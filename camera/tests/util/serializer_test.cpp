/*
 * Pins down the behaviour of cSerializer, a first-in, first-out byte store split into blocks whose
 * size goes to the constructor. The tests write typed values, raw bytes or text and read them back
 * in the order written. Writing does not move the read position, and Rewind puts it back to the
 * first byte. Size counts everything written, while Remaining counts what is still unread. Small
 * block sizes make values straddle block borders, where a slip in stepping from block to block
 * would show.
 */
#include "camera/util/serializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Core::cSerializer;

// Rewinds first, so the result covers everything written, whatever was read before. It leaves the
// read position at the end, so a caller that wants to read again must call Rewind itself.
std::vector<uint8_t> AllBytes(cSerializer& s) {
  s.Rewind();
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
  EXPECT_EQ(s.ReadData(bytes.data(), static_cast<int>(bytes.size())), s.Size());
  return bytes;
}

TEST(Serializer, LittleEndianBytesAcrossFourByteBlocks) {
  cSerializer s(4);
  // The int fills the first four-byte block exactly, so the short opens a second one.
  s.WriteInt(0x01020304);
  s.WriteShort(0x0506);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(AllBytes(s), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x06, 0x05}));
  s.Rewind();
  EXPECT_EQ(s.ReadInt(), 0x01020304);
  EXPECT_EQ(s.ReadShort(), 0x0506);
  EXPECT_TRUE(s.AtEnd());
}

TEST(Serializer, TypedValuesHaveFixedByteImages) {
  cSerializer s(3);
  // With three-byte blocks the double covers bytes 0 to 7 and so touches three blocks, and the
  // float starts on the last byte of the third.
  s.WriteDouble(1.0);        // 0x3FF0000000000000
  s.WriteFloat(-2.0f);       // 0xC0000000
  s.WriteUInt(0xDEADBEEFu);
  s.WriteBool(true);
  s.WriteBool(false);
  s.WriteByte(0x7F);
  EXPECT_EQ(AllBytes(s), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0xC0,
                                               0xEF, 0xBE, 0xAD, 0xDE, 1, 0, 0x7F}));
}

// Round trip of every typed operation for block sizes that split values anywhere.
TEST(Serializer, TypedRoundTripForAnyBlockSize) {
  for (int blockSize : {1, 2, 3, 4, 5, 7, 8, 13, 1048576}) {
    SCOPED_TRACE(blockSize);
    cSerializer s(blockSize);
    for (int i = 0; i < 50; ++i) {
      s.WriteInt(-123456789 + i);
      // i % 16 keeps the sum between 0xFFFFFFF0 and 0xFFFFFFFF, so it does not wrap to small
      // numbers.
      s.WriteUInt(0xFFFFFFF0u + static_cast<uint32_t>(i % 16));
      s.WriteShort(static_cast<uint16_t>(0xFFFF - i));
      s.WriteDouble(3.141592653589793 * i);
      s.WriteFloat(-0.5f * static_cast<float>(i));
      s.WriteBool(i % 2 == 0);
      s.WriteString("name", 64);
      s.WriteByte(static_cast<uint8_t>(i));
    }
    s.WriteDouble(std::numeric_limits<double>::infinity());
    // One round takes 29 bytes, where "name" counts 5 with its terminator. Fifty rounds and the
    // final double make 1458.
    EXPECT_EQ(s.Size(), 50 * (4 + 4 + 2 + 8 + 4 + 1 + 5 + 1) + 8);
    EXPECT_EQ(s.Remaining(), s.Size());
    for (int i = 0; i < 50; ++i) {
      // ASSERT stops at the first mismatch, because one read of the wrong width would shift every
      // value after it.
      ASSERT_EQ(s.ReadInt(), -123456789 + i);
      ASSERT_EQ(s.ReadUInt(), 0xFFFFFFF0u + static_cast<uint32_t>(i % 16));
      // The right side is an int from 65535 down to 65486, so a sign-extended short would not
      // match.
      ASSERT_EQ(s.ReadShort(), 0xFFFF - i);
      // Exact comparison works here: the bits are stored unchanged and the same product is
      // computed again.
      ASSERT_EQ(s.ReadDouble(), 3.141592653589793 * i);
      ASSERT_EQ(s.ReadFloat(), -0.5f * static_cast<float>(i));
      ASSERT_EQ(s.ReadBool(), i % 2 == 0);
      char text[64];
      ASSERT_EQ(s.ReadString(text, 64), 5);
      ASSERT_STREQ(text, "name");
      ASSERT_EQ(s.ReadByte(), i);
    }
    EXPECT_EQ(s.ReadDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.Remaining(), 0);
    // The size is a multiple of every block size below 13, so the last block is full
    // and AtEnd turns true only once a read has stepped into its empty follow-on.
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_TRUE(s.AtEnd());
  }
}

TEST(Serializer, ExactlyOneFullBlockReportsMoreUntilAReadStepsPastIt) {
  // After the int is read, no byte is left, yet AtEnd is still false. A loop that tests AtEnd
  // before each read can therefore make one extra read, which yields 0.
  cSerializer s(4);
  s.WriteInt(7);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.ReadInt(), 7);
  EXPECT_FALSE(s.AtEnd());  // the empty follow-on is not looked into yet
  EXPECT_EQ(s.ReadByte(), 0);
  EXPECT_TRUE(s.AtEnd());
  // Writing after that is read from the follow-on.
  s.WriteByte(9);
  EXPECT_FALSE(s.AtEnd());
  EXPECT_EQ(s.ReadByte(), 9);
  EXPECT_TRUE(s.AtEnd());
}

TEST(Serializer, ReadsPastTheEndGiveZerosAndShortCounts) {
  cSerializer s(4);
  const uint8_t three[] = {1, 2, 3};
  s.WriteData(three, 3);
  uint8_t out[10];
  // The fill value marks the bytes that ReadData leaves alone.
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(s.ReadData(out, 10), 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0xAA);  // nothing written beyond the count
  EXPECT_EQ(s.ReadData(out, 10), 0);
  EXPECT_EQ(s.ReadInt(), 0);
  EXPECT_EQ(s.ReadShort(), 0);
  EXPECT_EQ(s.ReadDouble(), 0.0);
  EXPECT_EQ(s.ReadFloat(), 0.0f);
  EXPECT_FALSE(s.ReadBool());
  EXPECT_EQ(s.ReadByte(), 0);
  EXPECT_TRUE(s.AtEnd());
  // Reads never pass what was written: a later write is read next.
  s.WriteShort(0x1234);
  // The empty reads above must not have moved the read position, or these two bytes would be
  // skipped.
  EXPECT_EQ(s.ReadShort(), 0x1234);
}

TEST(Serializer, PartialIntAtTheEndReadsZerosForMissingBytes) {
  cSerializer s(2);
  s.WriteByte(0x11);
  s.WriteByte(0x22);
  s.WriteByte(0x33);
  // In little-endian order the missing fourth byte is the most significant one, so it becomes the
  // leading 00.
  EXPECT_EQ(s.ReadInt(), 0x00332211);
}

TEST(Serializer, ReadBoolIsTrueOnlyForOne) {
  cSerializer s(16);
  // WriteByte is used because WriteBool stores just 0 or 1, and the test needs 2 and 255 as well.
  for (uint8_t b : {0, 1, 2, 255}) s.WriteByte(b);
  EXPECT_FALSE(s.ReadBool());
  EXPECT_TRUE(s.ReadBool());
  EXPECT_FALSE(s.ReadBool());
  EXPECT_FALSE(s.ReadBool());
}

TEST(Serializer, WriteStringLimits) {
  // maxBytes counts the terminator: "abc" fits into 4 together with its zero, while a limit of 3
  // on "abcdef" has room for letters alone. A limit of zero or below stores nothing and returns 0.
  struct Case { const char* text; int maxBytes; int written; std::vector<uint8_t> bytes; };
  const Case cases[] = {
      {"abc", 64, 4, {'a', 'b', 'c', 0}},
      {"abcdef", 3, 3, {'a', 'b', 'c'}},  // cut, no terminator
      {"abc", 4, 4, {'a', 'b', 'c', 0}},
      {"", 64, 1, {0}},
      {"abc", 0, 0, {}},
      {"abc", -5, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + std::to_string(c.maxBytes));
    cSerializer s(2);
    EXPECT_EQ(s.WriteString(c.text, c.maxBytes), c.written);
    EXPECT_EQ(AllBytes(s), c.bytes);
  }
}

TEST(Serializer, ReadStringStopsAtTheFirstZeroOrTheLimit) {
  cSerializer s(3);
  const char data[] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g', 0};
  s.WriteData(data, sizeof data);
  char buffer[16];
  // The count includes the zero that ends the text: 'a', 'b', 0.
  EXPECT_EQ(s.ReadString(buffer, 16), 3);
  EXPECT_STREQ(buffer, "ab");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(s.ReadString(buffer, 3), 3);  // limit reached, nothing terminated
  // The fourth character is still the 'x' of the fill, which shows that no terminator was added.
  // The next read carries on at 'f'.
  EXPECT_EQ(std::string(buffer, 4), "cdex");
  EXPECT_EQ(s.ReadString(buffer, 16), 3);
  EXPECT_STREQ(buffer, "fg");
  EXPECT_EQ(s.ReadString(buffer, 0), 0);
  // At the end the zero that ReadByte yields ends the text.
  EXPECT_EQ(s.ReadString(buffer, 16), 1);
  EXPECT_STREQ(buffer, "");
}

TEST(Serializer, ReadLineSkipsCarriageReturnsAndEndsAtLineFeed) {
  cSerializer s(3);
  const char text[] = "ab\r\ncd";
  // Length 6 leaves out the literal's own zero, so the second line is ended by the end of the data
  // and not by a zero byte.
  s.WriteData(text, 6);
  char line[16];
  EXPECT_EQ(s.ReadLine(line, 16), 2);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(s.ReadLine(line, 16), 2);
  EXPECT_STREQ(line, "cd");
  // Six bytes fill two blocks of three exactly, so AtEnd is true here only because ReadLine looked
  // for a byte after 'd'.
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.ReadLine(line, 16), 0);
  EXPECT_STREQ(line, "");
}

TEST(Serializer, ReadLineCapacityAndZeroByte) {
  cSerializer s(64);
  const char text[] = {'a', 'b', 'c', 'd', 'e', '\n', 'x', 0, 'y'};
  s.WriteData(text, sizeof text);
  char line[4];
  EXPECT_EQ(s.ReadLine(line, 4), 3);  // capacity - 1 characters, terminated
  EXPECT_STREQ(line, "abc");
  // The rest of the cut line comes next: 'd' and 'e', ended by the line feed.
  EXPECT_EQ(s.ReadLine(line, 4), 2);
  EXPECT_STREQ(line, "de");
  EXPECT_EQ(s.ReadLine(line, 4), 1);  // the zero byte ends the line
  EXPECT_STREQ(line, "x");
  // This call must not use up 'y', which the next one returns.
  EXPECT_EQ(s.ReadLine(line, 1), 0);  // room for the terminator only
  EXPECT_EQ(s.ReadLine(line, 4), 1);
  EXPECT_STREQ(line, "y");
  EXPECT_EQ(s.ReadLine(line, 0), 0);  // no room at all: nothing read or stored
}

TEST(Serializer, RewindReadsTheSameBytesAgainAcrossBlocks) {
  cSerializer s(4);
  for (int i = 0; i < 10; ++i) s.WriteInt(i * 1000);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(s.ReadInt(), i * 1000);
    // The forty bytes end on a block border, so one more read is needed before AtEnd turns true.
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.Remaining(), 0);
    s.Rewind();
    EXPECT_EQ(s.Remaining(), 40);
  }
  // A rewind part way through a block works too.
  EXPECT_EQ(s.ReadShort(), 0);
  // The short took the lower half of the first int. This read joins its upper half, 00 00, with
  // the lower half of 1000 (0x03E8), stored as E8 03, which gives 0x03E80000.
  EXPECT_EQ(s.ReadInt(), static_cast<int32_t>(0x03E80000));
  s.Rewind();
  EXPECT_EQ(s.ReadInt(), 0);
}

TEST(Serializer, InterleavedWritesAndReads) {
  cSerializer s(5);
  std::vector<int32_t> written;
  size_t read = 0;
  for (int i = 0; i < 100; ++i) {
    s.WriteInt(i);
    s.WriteInt(-i);
    written.push_back(i);
    written.push_back(-i);
    // Each round writes two ints and reads one, so the unread part grows by 4 bytes a round: 800
    // written less 400 read leaves 400.
    ASSERT_EQ(s.ReadInt(), written[read++]);
  }
  EXPECT_EQ(s.Size(), 800);
  EXPECT_EQ(s.Remaining(), 400);
  while (read < written.size()) ASSERT_EQ(s.ReadInt(), written[read++]);
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(Serializer, BulkDataAcrossBlocksKeepsOrder) {
  std::vector<uint8_t> data(1000);
  // Multiples of 7 taken modulo 256 repeat only after 256 bytes, so swapped blocks of 64 would be
  // noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  cSerializer s(64);
  s.WriteData(data.data(), 10);
  s.WriteData(data.data() + 10, 990);
  EXPECT_EQ(s.Size(), 1000);
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(s.ReadData(out.data(), 333), 333);
  // Asks for more than the 667 bytes left. The buffer has room for just those 667, so the count
  // must be capped by the data.
  EXPECT_EQ(s.ReadData(out.data() + 333, 1000), 667);
  EXPECT_EQ(out, data);
}

TEST(Serializer, BlockSizeBelowOneHoldsNothing) {
  // Without room in a block, writes are dropped and the object acts as an empty store.
  for (int blockSize : {0, -1}) {
    cSerializer s(blockSize);
    s.WriteInt(5);
    s.WriteString("abc", 8);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.ReadInt(), 0);
  }
}

TEST(Serializer, LongChainOfTinyBlocksIsDestroyedWithoutRecursion) {
  auto* s = new cSerializer(1);
  // Makes 262144 blocks of one byte each. If each block destroyed its successor from its own
  // destructor, the calls would nest that deep and could exhaust the stack.
  for (int i = 0; i < 1 << 18; ++i) s->WriteByte(static_cast<uint8_t>(i));
  EXPECT_EQ(s->Size(), 1 << 18);
  delete s;
}

}  // namespace
