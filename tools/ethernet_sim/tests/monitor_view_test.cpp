// The pipeline monitor's options and screen: strict numbers, named errors, help with
// every default, the simulator's caps, and a table that fits the terminal.
#include "tools/ethernet_sim/monitor/monitor_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace EthernetSim;

// Puts a program name in front, as argv has one, so the cases list only real arguments. The list
// has no closing null pointer, so argc alone marks its end. The caller's options object is passed
// straight through and may be reused between calls.
MonitorParse Parse(std::vector<const char*> args, MonitorOptions& options, std::string& error) {
  args.insert(args.begin(), "monitor");
  return ParseMonitorOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(MonitorOptions, BadValuesAndOptionsAreNamedAndRefused) {
  struct Case {
    std::vector<const char*> args;
    const char* named;  // the error names this
  };
  // Besides plain nonsense, these hold values that the C number functions would accept in whole or
  // in part: a leading space, trailing letters, an exponent, nan and inf. 0, 65 and 29 lie just
  // outside their ranges, and the twenty-digit rate is too large for a 64-bit integer.
  const Case cases[] = {
      {{"--cameras", "8x"}, "'8x'"},        {{"--cameras", "abc"}, "'abc'"},
      {{"--cameras", ""}, "--cameras"},     {{"--cameras", " 8"}, "' 8'"},
      {{"--cameras", "0"}, "1 to 64"},      {{"--cameras", "65"}, "'65'"},
      {{"--rate", "29"}, "30 to 250"},      {{"--rate", "1e2"}, "'1e2'"},
      {{"--rate", "99999999999999999999"}, "--rate"},
      {{"--usb", "-1"}, "'-1'"},            {{"--seconds", "abc"}, "'abc'"},
      {{"--seconds", "-1"}, "'-1'"},        {{"--seconds", "nan"}, "'nan'"},
      {{"--seconds", "inf"}, "'inf'"},      {{"--seconds", "2s"}, "'2s'"},
      {{"--type", "colour"}, "'colour'"},   {{"--bogus"}, "'--bogus'"},
      {{"--cameras"}, "--cameras needs a value"}, {{"-x"}, "'-x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // Fresh for each case, so nothing left by an earlier parse can affect the next.
    MonitorOptions options;
    std::string error;
    EXPECT_EQ(Parse(c.args, options, error), MonitorParse::kError);
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

TEST(MonitorOptions, GoodValuesAndDefaults) {
  MonitorOptions options;
  std::string error;
  ASSERT_EQ(Parse({}, options, error), MonitorParse::kRun);
  EXPECT_EQ(options.cameras, 8);
  EXPECT_EQ(options.rate, 120);
  EXPECT_EQ(options.type, "objects");
  // videoType follows the type's name: 2 for objects here, 1 for grayscale below.
  EXPECT_EQ(options.videoType, 2);
  EXPECT_EQ(options.seconds, 0.0);
  // 64 cameras and a rate of 250 are the upper ends of their ranges and must still be accepted.
  ASSERT_EQ(Parse({"--cameras", "64", "--rate", "250", "--type", "grayscale", "--seconds", "2.5", "--usb", "16",
                   "--sync"},
                  options, error),
            MonitorParse::kRun);
  EXPECT_EQ(options.cameras, 64);
  EXPECT_EQ(options.rate, 250);
  EXPECT_EQ(options.videoType, 1);
  EXPECT_EQ(options.seconds, 2.5);
  EXPECT_EQ(options.usb, 16);
  EXPECT_TRUE(options.sync);
  // Help wins even after a valid option, and is reported apart from both a run and an error.
  EXPECT_EQ(Parse({"--cameras", "4", "--help"}, options, error), MonitorParse::kHelp);
}

TEST(MonitorOptions, HelpShowsEveryOptionWithItsDefaultAndTheCaps) {
  const std::string help = MonitorHelp("scripts/run");
  // The defaults are written out here and again in the parsing test above, so changing one means
  // changing both.
  for (const char* text : {"usage: scripts/run", "--cameras N", "(default 8)", "--rate R", "(default 120)",
                           "--type T", "(default objects)", "--sync", "(default off)", "--seconds S", "(default 0)",
                           "--usb N", "grayscale at most 10 fps", "130"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

TEST(MonitorScreen, CappedRatesAreExplained) {
  std::string why;
  EXPECT_EQ(SimulatedRate("grayscale", 120, &why), 10);
  EXPECT_NE(why.find("not 120"), std::string::npos);
  EXPECT_EQ(SimulatedRate("mjpeg", 250, &why), 125);
  // why still holds the MJPEG reason from the call before, so finding it empty shows that an
  // uncapped rate clears the old text.
  EXPECT_EQ(SimulatedRate("objects", 250, &why), 250);
  EXPECT_TRUE(why.empty());
  // A rate exactly at the cap is not reduced, so no reason is given.
  EXPECT_EQ(SimulatedRate("grayscale", 10, &why), 10);
  EXPECT_TRUE(why.empty());

  MonitorScreen screen;
  screen.options.type = "grayscale";
  // The rate is left at its default of 120. The search below goes line by line, so the 200 columns
  // leave room for the sentence to stay on one line.
  const auto lines = RenderMonitorScreen(screen, 40, 200);
  bool explained = false;
  for (const std::string& line : lines) explained = explained || line.find("runs at 10 fps, not 120") != std::string::npos;
  EXPECT_TRUE(explained);
}

TEST(MonitorScreen, SummaryComesFirstAndTheTableFitsTheTerminal) {
  MonitorScreen screen;
  screen.options.cameras = 64;
  for (int i = 0; i < 64; ++i) {
    MonitorCameraRow row;
    row.name = "Camera " + std::to_string(i);
    row.serial = 101 + i;
    row.state = "Initialized";
    // Different figures in each row tie the counts to their camera: the last one has 63 dropped
    // and 126 incomplete.
    row.dropped = i;
    row.incomplete = 2 * i;
    screen.cameras.push_back(row);
  }
  struct Case {
    int rows, columns;
  };
  for (const Case c : {Case{24, 80}, Case{10, 40}, Case{3, 20}, Case{200, 300}}) {
    SCOPED_TRACE(c.rows);
    const auto lines = RenderMonitorScreen(screen, c.rows, c.columns);
    // Fatal when it fails, unlike the width check, since the checks after it rely on the screen's
    // line count being sensible.
    ASSERT_LE(static_cast<int>(lines.size()), c.rows);
    for (const std::string& line : lines) EXPECT_LE(static_cast<int>(line.size()), c.columns);
    EXPECT_EQ(lines[0].rfind("Lumetra pipeline", 0), 0u);
    if (c.rows >= 10) {
      // The summary wraps on a narrow terminal, but comes before the table.
      bool groups = false;
      // The group summary may start on the second, third or fourth line, depending on how the
      // lines above it wrap.
      for (size_t i = 1; i < 4; ++i) groups = groups || lines[i].rfind("Frame groups", 0) == 0;
      EXPECT_TRUE(groups);
    }
    // 64 camera rows cannot fit in 24 lines or fewer, so only the 200-line terminal shows them
    // all. The closing notice must appear exactly when cameras are left out.
    const bool all = c.rows >= 80;
    EXPECT_EQ(lines.back().find("more cameras") != std::string::npos, !all) << lines.back();
  }
  // Dropped and incomplete counts stand in each camera's row.
  const auto lines = RenderMonitorScreen(screen, 200, 300);
  EXPECT_NE(lines.back().find("Camera 63"), std::string::npos);
  EXPECT_NE(lines.back().find(" 63 "), std::string::npos);
  EXPECT_NE(lines.back().find(" 126 "), std::string::npos);
}

TEST(MonitorScreen, EightyColumnsKeepEveryFigureInAStableOrder) {
  MonitorScreen screen;
  screen.options.cameras = 1;
  screen.options.usb = 1;
  screen.options.sync = true;
  screen.latencyMeanMs = 1.25;
  const auto camera = [](int serial, const char* note) {
    MonitorCameraRow row;
    row.name = "Camera OK" + std::to_string(serial);
    row.serial = serial;
    row.state = "Streaming";
    row.framesPerSecond = 119.5;
    row.temperature = 41.5;
    row.fanSpeed = 2400;
    row.kilobytesPerSecond = 98765;
    row.note = note;
    return row;
  };
  // Found in any order: shown by serial, USB cameras last.
  screen.cameras = {camera(103, "MJPEG 5.0/s decoded, 0.0/s undecodable"), camera(7, "USB"), camera(101, "")};
  const auto lines = RenderMonitorScreen(screen, 40, 80);
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    all += line + "\n";
  }
  EXPECT_NE(all.find("1 camera + sync device + 1 USB"), std::string::npos) << all;
  EXPECT_NE(all.find("latency mean 1.250 ms"), std::string::npos) << all;
  EXPECT_NE(all.find("since the start"), std::string::npos) << all;
  const size_t first = all.find("Camera OK101"), second = all.find("Camera OK103"), usb = all.find("Camera OK7");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, usb);
  // Temperature, fan and data rate stand in every row; the MJPEG note goes on its own line.
  for (const size_t at : {first, second, usb}) {
    // Takes the text from the camera's name to the end of that line, so a figure wrapped onto the
    // next line would not be found.
    const std::string row = all.substr(at, all.find('\n', at) - at);
    EXPECT_NE(row.find("41.5"), std::string::npos) << row;
    EXPECT_NE(row.find("2400"), std::string::npos) << row;
    EXPECT_NE(row.find("98765"), std::string::npos) << row;
  }
  // The newline and two spaces show that the note starts an indented line of its own instead of
  // trailing the row.
  EXPECT_NE(all.find("\n  MJPEG 5.0/s decoded"), std::string::npos) << all;

  // A terminal one line short of the whole table: the last shown camera keeps its note.
  const auto cut = RenderMonitorScreen(screen, static_cast<int>(lines.size()) - 1, 80);
  EXPECT_EQ(cut.back().find("... 1 more camera not shown"), 0u) << cut.back();
  EXPECT_EQ(cut[cut.size() - 2].find("  MJPEG"), 0u) << cut[cut.size() - 2];
}

TEST(MonitorScreen, FramesThatJoinedNoGroupAreCountedBeyondThoseStillHeld) {
  struct Case {
    std::string note;
    long arrived, grouped;
    std::string expected;
  };
  // The excess is arrived minus grouped minus the 4 frames allowed to be waiting: 510 - 500 - 4 =
  // 6, while 504 - 500 - 4 = 0 adds nothing. An existing note is kept and the count joined to it
  // with a semicolon. In the last case more frames are grouped than arrived, and the negative
  // result must not be shown.
  const Case cases[] = {
      {"", 500, 500, ""},
      {"", 504, 500, ""},  // up to four still wait for their group
      {"", 510, 500, "6 in no group"},
      {MJPEGNote(125.0, 0.0), 1000, 990, "MJPEG 125.0/s decoded, 0.0/s undecodable; 6 in no group"},
      {MJPEGNote(60.04, 1.0), 10, 12, "MJPEG 60.0/s decoded, 1.0/s undecodable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithUngroupedFrames(c.note, c.arrived, c.grouped, 4), c.expected) << c.arrived << " " << c.grouped;
  }
}

}  // namespace
