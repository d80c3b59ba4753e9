/*
 * Checks the size and pointer a ByteBuffer reports after resizing, and who owns its bytes after
 * Clear.
 */
#include "camera/util/byte_buffer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Visorium::ByteBuffer;

TEST(ByteBuffer, SizesAndResize) {
  ByteBuffer buffer(16);
  ASSERT_NE(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 16);
  buffer.Data()[15] = 1;
  buffer.Resize(4);
  EXPECT_EQ(buffer.Size(), 4);
  buffer.Resize(-3);
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0);
  ByteBuffer empty;
  EXPECT_EQ(empty.Size(), 0);
}

TEST(ByteBuffer, ClearHandsTheBytesToTheCaller) {
  ByteBuffer buffer(8);
  // Clear must let go without freeing, since taken already owns these bytes and deletes them
  // itself.
  std::unique_ptr<uint8_t[]> taken(buffer.Data());
  buffer.Clear();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0);
  taken[7] = 3;  // still valid after the buffer is gone
}

}  // namespace
