// The status bar's texts, the title and the tick period, as the user reads them.
#include "app/kit/markup_static.h"
#include "app/shell/about_dialog.h"
#include "app/shell/application.h"
#include "app/shell/main_frame.h"
#include "app/shell/power_events.h"
#include "app/shell/status_texts.h"

#include <QtGui/QTextDocument>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace StatusTexts;

// Rates come in bytes per second and are divided by 1024: 1228800 gives 1200 KB/s, then 1200 /
// 1024 = 1.17, shown as 1.2MB/s. Exactly 1000.0 still stays in KB/s. Whole frame rates round to
// the nearest, 59.5 to 60, and a huge one stops at the largest int. Point cloud times are scaled
// by 1000, 0.0021 to 2.1ms, and so are residuals, 0.0004 to 0.4 mm. A zero or negative residual is
// left out, even with 3 markers; a positive one with markers replaces the whole text.
TEST(StatusTexts, RealTimeFiguresKeepTheirFormats) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      // Two cameras at 600 KB/s each: 1200 KB/s is above 1000, shown in MB/s.
      {DataRateText(1228800.0f), "Incoming Data Rate: 1.2MB/s"},
      {DataRateText(1024000.0f), "Incoming Data Rate: 1000.0KB/s"},
      {DataRateText(0.0f), "Incoming Data Rate: 0.0KB/s"},
      {CameraRateText(119.6f, false), "Cameras: 120 Frames/Second"},
      {CameraRateText(119.6f, true), "Cameras: 119.60 Frames/Second"},
      {CameraRateText(119.4f, false), "Cameras: 119 Frames/Second"},
      {DisplayRateText(59.5), "Display: 60 Frames/Second"},
      {DisplayRateText(1e300), "Display: 2147483647 Frames/Second"},
      {LatencyText(4.25f), "Latency: 4.2 ms"},
      {PointCloudText(0.0021f, 0.0f, 0), "Point Cloud: 2.1ms"},
      {PointCloudText(0.0021f, -0.001f, 3), "Point Cloud: 2.1ms"},
      {PointCloudText(0.0021f, 0.0004f, 0), "Point Cloud: 2.1ms (Residual 0.4 mm/ray)"},
      {PointCloudText(0.0021f, 0.0004f, 3), "3 Marker Residual: 0.4 mm/ray"},
      {Title(""), "Helivex - Lumetra"},
      {Title("/data/take.lmp"), "/data/take.lmp - Helivex - Lumetra"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The arming is tried against mode 1 only, where it turns red "Recording" into yellow "Recording
// Armed". Each variant below changes one field of the armed setup, so a failing row points at the
// field that was misread.
TEST(StatusTexts, StateTextAndColourFollowTheTimelineAndTheArming) {
  const RecordingArm defaults;   // mode 0: never armed
  RecordingArm armed;
  armed.syncMode = 1;
  armed.recordTriggerWord = 2;
  armed.firstFlag = true;
  RecordingArm secondFlagSet = armed;
  secondFlagSet.secondFlag = true;
  RecordingArm defaultTrigger = armed;
  // With 13 as the trigger word the setup no longer counts as armed, though the mode and the first
  // flag still ask for it.
  defaultTrigger.recordTriggerWord = 13;
  struct Case {
    int mode;
    RecordingArm arm;
    const char* text;
    uint32_t colour;
  };
  // Mode 9 stands for any number past the known ones: it reads the same as mode 4.
  const Case cases[] = {
      {0, defaults, "Status: Live", kLightGrey},
      {1, defaults, "Status: Recording", kRed},
      {1, armed, "Status: Recording Armed", kYellow},
      {1, secondFlagSet, "Status: Recording", kRed},
      {1, defaultTrigger, "Status: Recording", kRed},
      {2, defaults, "Status: Paused", kGreen},
      {3, defaults, "Status: Recorded Data Playback", kGreen},
      {4, defaults, "Status: Recorded Data Backwards Playback", kGreen},
      {9, defaults, "Status: Recorded Data Backwards Playback", kGreen},
  };
  for (const Case& c : cases) {
    const ColouredText got = StatusText(c.mode, c.arm);
    EXPECT_EQ(got.text, c.text) << c.mode;
    EXPECT_EQ(got.colour, c.colour) << c.text;
  }
}

TEST(StatusTexts, TickRateIsBoundedAndGivesItsPeriod) {
  struct Case {
    int requested, rate, period;
  };
  // Rates are held between 5 and 200, and the period is 1000 / rate with the fraction dropped: 65
  // gives 15.38, so 15, and 30 gives 33.
  const Case cases[] = {{500, 200, 5}, {1, 5, 200}, {65, 65, 15}, {0, 5, 200}, {-7, 5, 200}, {200, 200, 5}, {30, 30, 33}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClampTickRate(c.requested), c.rate) << c.requested;
    // The clamp comes first, so a request of 0 becomes 5 and is never a divisor.
    EXPECT_EQ(TickPeriodMilliseconds(ClampTickRate(c.requested)), c.period) << c.requested;
  }
}

TEST(CommandLine, FilesHelpAndBadOptions) {
  const char* files[] = {"Lumetra", "a.lmp", "--", "-odd.cal"};
  cCommandLine line = cCommandLine::Parse(4, files);
  EXPECT_TRUE(line.error.empty());
  // The program's name is skipped, and "--" ends the options without being listed, so "-odd.cal"
  // after it is a file despite its dash.
  EXPECT_EQ(line.files, (QStringList{"a.lmp", "-odd.cal"}));

  const char* help[] = {"Lumetra", "-h"};
  EXPECT_TRUE(cCommandLine::Parse(2, help).help);

  const char* bad[] = {"Lumetra", "x.lmp", "--frobnicate", "--help"};
  line = cCommandLine::Parse(4, bad);
  EXPECT_NE(line.error.find("'--frobnicate'"), std::string::npos) << line.error;
  // Parsing stops at the first unknown option, so the "--help" behind it isn't seen.
  EXPECT_FALSE(line.help);
}

TEST(PowerEvents, SleepSignalBecomesSuspendAndResume) {
  // The flag is true just before the machine sleeps and false once it has woken.
  EXPECT_EQ(PowerEvents::EventForPrepareForSleep(true), CMainFrame::kPowerSuspend);
  EXPECT_EQ(PowerEvents::EventForPrepareForSleep(false), CMainFrame::kPowerResume);
}

TEST(AboutBox, InformationListsDevicesComponentsAndModules) {
  const std::string markup = CAboutDlg::InformationMarkup({"Camera 101", "Camera 102"}, {"History", "Identify"});
  // Each name is followed by a line break, the last one too, and the module names come straight
  // after the fixed components in the same block.
  for (const char* piece :
       {"HorizontalAlignment='Center'>Camera 101<LineBreak/>Camera 102<LineBreak/></TextBlock>",
        "<TextBlock  Text='Installed Components'", "Orbicast Streaming Module (v. 2.3.0.0)<LineBreak/>",
        "Helivex Camera Subsystem (v. 1.1.6)<LineBreak/>", "Trackd Streaming Module (v. 5.5)<LineBreak/>",
        "Lumetra Application UI<LineBreak/>History<LineBreak/>Identify<LineBreak/></TextBlock></StackPanel>"}) {
    EXPECT_NE(markup.find(piece), std::string::npos) << piece;
  }
  // No camera: the devices block is empty.
  const std::string none = CAboutDlg::InformationMarkup({}, {});
  EXPECT_NE(none.find("HorizontalAlignment='Center'></TextBlock>"), std::string::npos);
  // Too many names for the buffer: whole pieces are left out, the markup stays closed.
  const std::string crowded = CAboutDlg::InformationMarkup(std::vector<std::string>(64, std::string(200, 'x')), {});
  // 64 names of 200 characters make 12800, well past the limit, so some have to be dropped.
  EXPECT_LT(crowded.size(), 8192u);
  // "</Border>" is 9 characters long: the closing tags must survive the cut.
  EXPECT_EQ(crowded.substr(crowded.size() - 9), "</Border>");
  // The kit's markup control reads every piece of it: headings, names and components in order.
  // Every cut leaves whole markup: devices past the limit, or modules past it.
  const std::string crowdedModules = CAboutDlg::InformationMarkup({"Camera 101"}, std::vector<std::string>(64, std::string(200, 'm')));
  EXPECT_LT(crowdedModules.size(), 8192u);
  for (const std::string& text : {markup, none, crowded, crowdedModules}) {
    CMarkupStatic control;
    control.SetMarkupText(QString::fromStdString(text));
    // A failure translates the text a second time, only to print the parser's error beside it.
    ASSERT_TRUE(control.HasElement()) << Kit::TranslateMarkup(QString::fromStdString(text)).error.toStdString() << "\n"
                                      << text;
  }
  CMarkupStatic control;
  control.SetMarkupText(QString::fromStdString(markup));
  const QString plain = control.Document()->toPlainText();
  qsizetype at = 0;
  for (const char* line : {"Connected Devices", "Camera 101", "Camera 102", "Installed Components",
                           "Camera Calibration Module", "Lumetra Application UI", "History", "Identify"}) {
    const qsizetype found = plain.indexOf(line, at);
    EXPECT_GE(found, at) << line << " in " << plain.toStdString();
    // A missing line gives -1 and fails above; the maximum then keeps the last good position, so
    // the later lines are still checked in order.
    at = std::max(at, found);
  }
}

}  // namespace
