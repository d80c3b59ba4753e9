/*
 * Checks how a line of text is split into tokens and how those are read back as text, integers,
 * floats or hex values, including indices with no token. Each Parse replaces the tokens of the one
 * before. The last test covers the ring of list nodes without a command line.
 */
#include "camera/util/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Visorium::cCommandLine;
using Visorium::cListNode;

std::vector<std::string> Tokens(cCommandLine& line) {
  std::vector<std::string> tokens;
  for (int i = 0; i < line.Count(); ++i) tokens.push_back(line.Text(i));
  return tokens;
}

TEST(CommandLine, TokenizerRules) {
  using V = std::vector<std::string>;
  struct Case { const char* name; std::string text; V tokens; };
  // Blanks split; other unprintable characters are dropped, unless they come last. In three tabs,
  // the first two vanish and the third becomes the only token.
  const Case cases[] = {
      {"tab dropped without splitting", "word  ab\tcd ", V{"word", "abcd"}},
      {"empty", "", V{}},
      {"blanks only", "    ", V{}},
      {"single character", "x", V{"x"}},
      {"leading and inner blanks", "  set   exposure 100", V{"set", "exposure", "100"}},
      {"controls inside a token", "a\x01\x7f" "b c", V{"ab", "c"}},
      {"last character joins even when not printable", "help\n", V{"help\n"}},
      {"last control after a blank starts a token", "help \r", V{"help", "\r"}},
      {"high bytes dropped", "a\xC3\xA9" "b x", V{"ab", "x"}},
      {"only controls", "\t\t\t", V{"\t"}},
      {"punctuation is printable", "!~ {}", V{"!~", "{}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCommandLine line;
    line.Parse(c.text.c_str());
    EXPECT_EQ(Tokens(line), c.tokens);
  }
}

TEST(CommandLine, TokensKeepAtMost255Characters) {
  cCommandLine line;
  const std::string longToken(300, 'q');
  line.Parse((longToken + " next " + std::string(255, 'r')).c_str());
  ASSERT_EQ(line.Count(), 3);
  // The other 45 characters are discarded, not turned into a token of their own, so the count
  // stays three.
  EXPECT_EQ(std::string(line.Text(0)), std::string(255, 'q'));
  EXPECT_STREQ(line.Text(1), "next");
  EXPECT_EQ(std::string(line.Text(2)), std::string(255, 'r'));
}

TEST(CommandLine, VeryLongInput) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "ab12 ";
  ASSERT_EQ(text.size(), 100000u);
  cCommandLine line;
  line.Parse(text.c_str());
  EXPECT_EQ(line.Count(), 20000);
  EXPECT_STREQ(line.Text(19999), "ab12");
  line.Parse(std::string(100000, 'z').c_str());
  EXPECT_EQ(line.Count(), 1);
  EXPECT_EQ(std::string(line.Text(0)).size(), 255u);
  line.Parse(std::string(100000, '\t').c_str());
  EXPECT_EQ(line.Count(), 1);  // the last character only
}

TEST(CommandLine, ParseReplacesThePreviousTokens) {
  cCommandLine line;
  line.Parse("a b c");
  line.Parse("d");
  EXPECT_EQ(Tokens(line), std::vector<std::string>{"d"});
  line.Clear();
  EXPECT_EQ(line.Count(), 0);
  line.Parse(nullptr);
  EXPECT_EQ(line.Count(), 0);
}

TEST(CommandLine, NumbersAndOutOfRangeIndices) {
  cCommandLine line;
  // Six tokens, so 6 is the first index past the end. Int drops the fraction of 2.5 and clamps the
  // two values that do not fit in 32 bits.
  line.Parse("42 -7 2.5 abc 99999999999 -99999999999");
  EXPECT_EQ(line.Int(0), 42);
  EXPECT_EQ(line.Int(1), -7);
  EXPECT_EQ(line.Int(2), 2);
  EXPECT_EQ(line.Int(3), 0);
  EXPECT_EQ(line.Int(4), INT32_MAX);
  EXPECT_EQ(line.Int(5), INT32_MIN);
  EXPECT_FLOAT_EQ(line.Float(2), 2.5f);
  EXPECT_FLOAT_EQ(line.Float(3), 0.0f);
  for (int index : {-1, 6, 1000}) {
    EXPECT_STREQ(line.Text(index), "");
    EXPECT_EQ(line.Int(index), 0);
    EXPECT_EQ(line.Float(index), 0.0f);
    EXPECT_EQ(line.Hex(index), 0u);
  }
}

TEST(CommandLine, Hex) {
  struct Case { const char* token; uint32_t value; };
  // Nine digits are too many and give 0. In "1G" the G counts as zero but keeps its place, so the
  // result is 0x10, not 1.
  const Case cases[] = {
      {"1F", 31},         {"1f", 31},          {"DEADBEEF", 0xDEADBEEFu}, {"FFFFFFFF", 0xFFFFFFFFu},
      {"123456789", 0},   {"XY", 0},           {"1G", 0x10},              {"0", 0},
      {"00000001", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    cCommandLine line;
    line.Parse(c.token);
    EXPECT_EQ(line.Hex(0), c.value);
  }
}

// The nested scopes destroy c, then b, and each node must close the ring behind it as it goes.
TEST(ListNode, AloneLinkedAndUnlinked) {
  cListNode a("a");
  EXPECT_TRUE(a.IsAlone());
  EXPECT_STREQ(a.Data(), "a");
  {
    cListNode b("b");
    b.InsertAfter(&a);
    EXPECT_FALSE(a.IsAlone());
    EXPECT_EQ(a.Next(), &b);
    EXPECT_EQ(b.Previous(), &a);
    {
      cListNode c("c");
      c.InsertAfter(&b);
      // The ring runs a, b, c and back to a, so the last node is the first one's predecessor.
      EXPECT_EQ(a.Previous(), &c);
    }
    EXPECT_EQ(b.Next(), &a);  // c unlinked itself
  }
  EXPECT_TRUE(a.IsAlone());
  cListNode empty(nullptr);
  EXPECT_STREQ(empty.Data(), "");
}

}  // namespace
