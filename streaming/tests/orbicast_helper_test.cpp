/*
 * Checks the timecode, address and error texts, the trace threshold and the server's time-to-live
 * setting, all without a running server. Trace output is gathered in a global list through a
 * handler function. The tests touch process-wide state and a settings file, so they restore the
 * handler and threshold and remove the file when done.
 */
#include "streaming/orbicast_helper.h"
#include "streaming/server_core.h"
#include "streaming/user_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(OrbicastHelper, TimecodeTexts) {
  char text[32];
  // Each byte of the word is one field, highest first, and the subframe follows the dot.
  OrbicastHelper::TimecodeStringify(0x01020304, 5, text, sizeof(text));
  EXPECT_STREQ(text, "01:02:03:04.5");
  OrbicastHelper::TimecodeStringify(0x0A0B0C0D, 12, text, sizeof(text));
  EXPECT_STREQ(text, "10:11:12:13.12");
  // Six bytes hold five characters and the terminator, so the text is cut to "10:11".
  OrbicastHelper::TimecodeStringify(0x0A0B0C0D, 12, text, 6);
  EXPECT_STREQ(text, "10:11");
  int h, m, s, f, sub;
  // 0x17, 0x20, 0x3B and 0x1D are 23, 32, 59 and 29.
  EXPECT_TRUE(OrbicastHelper::DecodeTimecode(0x17203B1D, 3, &h, &m, &s, &f, &sub));
  EXPECT_EQ((std::vector<int>{h, m, s, f, sub}), (std::vector<int>{23, 32, 59, 29, 3}));
}

TEST(OrbicastHelper, AddressTexts) {
  char text[16];
  EXPECT_EQ(OrbicastHelper::IPAddress_LongToString(127u | (1u << 24), text), 9);
  EXPECT_STREQ(text, "127.0.0.1");

  struct Case { const char* text; int result; unsigned long stored; };
  const unsigned long untouched = 12345;
  const Case cases[] = {
      {"192.168.1.256", -1, untouched}, {"1.2.3", -1, untouched},  {"a.b.c.d", -1, untouched},
      {"-1.2.3.4", -1, untouched},      {"10.0.0.1:80", 10 + (1 << 24), 10 + (1ul << 24)},
      {"255.255.255.255", -1, 0xFFFFFFFFul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned long address = untouched;
    EXPECT_EQ(OrbicastHelper::IPAddress_StringToLong(c.text, &address), c.result);
    EXPECT_EQ(address, c.stored);
  }
  in_addr addr{};
  EXPECT_EQ(OrbicastHelper::IPAddress_StringToAddr("", &addr), 0);
  EXPECT_EQ(addr.s_addr, 0xFFFFFFFFu);
  EXPECT_EQ(OrbicastHelper::IPAddress_StringToAddr("not an address", &addr), -1);
}

std::vector<std::pair<int, std::string>> gTraces;
// The handler is a plain function pointer and cannot capture, hence the global list.
void Collect(int level, char* text) { gTraces.emplace_back(level, text); }

TEST(OrbicastHelper, ErrorTextsAndTraceThreshold) {
  char name[64];
  OrbicastHelper::GetSocketError(12345, name);
  EXPECT_STREQ(name, "Unknown error");
  OrbicastHelper::GetSocketError(10048, name);
  EXPECT_STREQ(name, "WSAEADDRINUSE");

  gTraces.clear();
  OrbicastHelper::SetErrorMsgHandlerFunc(Collect);
  errno = EADDRINUSE;
  EXPECT_EQ(OrbicastHelper::ProcessSocketError(), 10048);
  EXPECT_TRUE(gTraces.empty());   // level 3 is above the initial threshold 2
  OrbicastHelper::UserVerbosityLevel = 3;
  // Set again so the second call does not depend on what the first left in errno.
  errno = EADDRINUSE;
  OrbicastHelper::ProcessSocketError();
  ASSERT_EQ(gTraces.size(), 1u);
  EXPECT_EQ(gTraces[0], (std::pair<int, std::string>{3, "Socket error 10048: WSAEADDRINUSE"}));
  OrbicastHelper::UserVerbosityLevel = 2;
  OrbicastHelper::SetErrorMsgHandlerFunc(nullptr);

  // A missing socket counts as nothing sent, not as an error.
  EXPECT_EQ(OrbicastHelper::SendToAddress(INVALID_SOCKET, 1511, in_addr{}, "x", 1), 0);
  unsigned char version[4];
  EXPECT_EQ(OrbicastHelper::OrbicastVersion(version), 0);
  EXPECT_EQ((std::vector<int>{version[0], version[1], version[2], version[3]}), (std::vector<int>{2, 3, 0, 0}));
}

// The multicast time-to-live comes from the user's setting, 2 without one.
TEST(OrbicastHelper, TimeToLiveSetting) {
  const std::string path = UserRegistryPath("Software\\Quorvane\\Orbicast");
  ASSERT_FALSE(path.empty());
  // Clears what an earlier run may have left, so the default is really what is tested.
  std::filesystem::remove(path);
  EXPECT_EQ(ServerCore::TimeToLive(), 2);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The cases cover a plain value, 0 as a valid value after an unrelated key, a number above 255
  // and text without digits; the last two fall back to 2.
  for (auto [text, ttl] : {std::pair{"TTL=5", 5}, std::pair{"Other=9\nTTL=0", 0}, std::pair{"TTL=900", 2},
                           std::pair{"TTL=x", 2}}) {
    SCOPED_TRACE(text);
    // The temporary stream truncates the file and closes at the end of the statement, so the text
    // is on disk before TimeToLive reads it.
    std::ofstream(path) << text << "\n";
    EXPECT_EQ(ServerCore::TimeToLive(), ttl);
  }
  std::filesystem::remove(path);
}

}  // namespace
