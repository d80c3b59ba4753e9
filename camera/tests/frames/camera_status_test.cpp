/*
 * Checks the status lines painted over a camera picture: lasting flags, and messages that expire
 * after a given time. A fake clock replaces the time source, so expiry is tested without waiting.
 * Most drawing tests compare whole buffers, one from the status object and one built directly from
 * the expected lines, so position, order and text are checked together.
 */
#include "camera/frames/bitmap.h"
#include "camera/frames/camera_status.h"
#include "camera/frames/time_stamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Visorium::Bitmap;
using Visorium::cCameraStatus;

// A global because the time source is a plain function pointer and cannot carry state. Atomic
// because the threaded test moves the clock on one thread while others post.
std::atomic<double> gNow{0.0};
double FakeClock() { return gNow.load(); }

class CameraStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 100.0;
    Visorium::SetTimeStampSource(&FakeClock);
  }
  // Without this the fake clock would stay installed for later tests in the same program.
  void TearDown() override { Visorium::SetTimeStampSource(nullptr); }

  // What Draw must produce: the lines drawn directly, bottom line first.
  static std::vector<uint8_t> Expected(const std::vector<std::string>& linesFromBottom) {
    // Must have the size and depth used in Drawn, since the buffers are compared byte for byte.
    // Lines start at column 15, the lowest at row 120 - 25 = 95, the next at 84, then 73.
    Bitmap b(200, 120, 0, 24);
    b.Clear(0);
    int row = b.Height() - 25;
    for (const std::string& line : linesFromBottom) {
      b.DrawText(15, row, line.c_str(), 0xFFFFFF);
      row -= 11;
    }
    return std::vector<uint8_t>(b.Pixels(), b.Pixels() + b.BufferSize());
  }

  std::vector<uint8_t> Drawn() {
    Bitmap b(200, 120, 0, 24);
    b.Clear(0);
    status.Draw(b);
    return std::vector<uint8_t>(b.Pixels(), b.Pixels() + b.BufferSize());
  }

  cCameraStatus status;
};

TEST_F(CameraStatusTest, TimedMessageShowsForItsDuration) {
  status.Post(2, 1.0, "Invalid Packet Received");
  EXPECT_EQ(Drawn(), Expected({"Invalid Packet Received"}));
  gNow = 100.9;
  // Moves the end from 101 to 101.9, so the message is still there at 101.8 and gone at 102.
  status.Post(2, 1.0, "Invalid Packet Received");   // restarts the second, no new line
  EXPECT_EQ(status.MessageCount(), 1);
  gNow = 101.8;
  EXPECT_EQ(Drawn(), Expected({"Invalid Packet Received"}));
  gNow = 102.0;
  EXPECT_EQ(Drawn(), Expected({}));
  EXPECT_EQ(status.MessageCount(), 0);
}

TEST_F(CameraStatusTest, FlagsShowUntilTheirHeartbeatLives) {
  status.SetFlag(1, "Not Receiving Frames");
  status.SetFlag(0, "Camera Is Dead");
  EXPECT_EQ(Drawn(), Expected({"Not Receiving Frames", "Camera Is Dead"}));
  // A live message with the same key as a flag acts as its heartbeat.
  status.Post(0, 0.5, "Alive");   // hides its flag and is not drawn itself
  EXPECT_EQ(Drawn(), Expected({"Not Receiving Frames"}));
  EXPECT_STREQ(status.FlagText(1), "");
  // Texts are looked up by position, not by key: the flag with key 1 was set first and so stands
  // at 0.
  EXPECT_STREQ(status.FlagText(0), "Not Receiving Frames");
  EXPECT_STREQ(status.MessageText(0), "");
  gNow = 100.6;
  EXPECT_EQ(Drawn(), Expected({"Not Receiving Frames", "Camera Is Dead"}));
}

TEST_F(CameraStatusTest, FlagsComeBeforeMessagesFromTheBottomUp) {
  status.SetFlag(1, "Not Receiving Frames");
  status.Post(9, 1.0, "Frame Queue Overflow");
  status.Post(13, 30.0, "Host Controller Error");
  EXPECT_EQ(Drawn(), Expected({"Not Receiving Frames", "Frame Queue Overflow", "Host Controller Error"}));
  EXPECT_STREQ(status.MessageText(1), "Host Controller Error");
  EXPECT_STREQ(status.MessageText(2), "");   // outside the entries
  EXPECT_STREQ(status.FlagText(-1), "");
}

TEST_F(CameraStatusTest, DurationZeroNeverExpires) {
  status.Post(4, 0.0, "Stays");
  gNow = 1e6;
  status.Expire();
  EXPECT_EQ(status.MessageCount(), 1);
  status.Post(4, 0.0, "Replaced");
  EXPECT_STREQ(status.MessageText(0), "Replaced");
}

TEST_F(CameraStatusTest, FlagKeysOutside0To11AreIgnored) {
  status.SetFlag(12, "x");
  status.SetFlag(-1, "y");
  EXPECT_EQ(status.FlagCount(), 0);
  for (int key = 0; key < 12; ++key) status.SetFlag(key, "flag");
  status.SetFlag(3, "again");
  EXPECT_EQ(status.FlagCount(), 12);
  EXPECT_STREQ(status.FlagText(3), "again");
  status.Clear();
  EXPECT_EQ(status.FlagCount(), 0);
  EXPECT_EQ(status.MessageCount(), 0);
}

TEST_F(CameraStatusTest, AThirteenthMessageNeedsAnExpiredSlot) {
  // Keys 0 to 5 expire after a second, 6 to 11 never do, and all twelve slots are taken.
  for (int key = 0; key < 12; ++key) status.Post(key, key < 6 ? 1.0 : 0.0, "m");
  status.Post(20, 1.0, "no room");
  EXPECT_EQ(status.MessageCount(), 12);
  gNow = 102.0;   // the six timed messages have expired
  status.Post(20, 1.0, "room");
  // The six lasting messages have moved down to 0 to 5, so the new one stands at 6.
  EXPECT_EQ(status.MessageCount(), 7);
  EXPECT_STREQ(status.MessageText(6), "room");
}

TEST_F(CameraStatusTest, LongTextsAreCutTo39Characters) {
  const std::string longText(60, 'x');
  status.Post(5, 1.0, longText.c_str());
  EXPECT_EQ(std::strlen(status.MessageText(0)), 39u);
  status.Post(6, 1.0, nullptr);
  EXPECT_STREQ(status.MessageText(1), "");
}

// Posting threads and a drawing thread at once (run under ThreadSanitizer too).
TEST_F(CameraStatusTest, PostingWhileDrawingIsSafe) {
  status.SetFlag(0, "Camera Is Dead");
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      // The threads start 5 keys apart and run through 14 keys, more than there are slots, so
      // posts meet replaced, expired and full entries.
      for (int i = 0; i < 2000; ++i) status.Post((t * 5 + i) % 14, 0.001, "Receiving Frame Data");
    });
  }
  std::thread drawer([&] {
    Bitmap b(200, 200, 0, 32);
    while (!stop.load()) {
      gNow = gNow.load() + 0.0005;
      status.Draw(b);
    }
  });
  for (std::thread& p : posters) p.join();
  // The drawer is stopped after the posters are joined, so drawing overlaps the whole posting
  // phase and the final count is read with no other thread running.
  stop = true;
  drawer.join();
  EXPECT_LE(status.MessageCount(), cCameraStatus::kMaxMessages);
}

}  // namespace
