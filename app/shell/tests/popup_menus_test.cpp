// The right-click menus' rules as data: items, ticks and greyed items per camera
// revision and state, the effective frame rate, and the group, rigid-body and trackable
// menus.
#include "app/shell/popup_command_ids.h"
#include "app/shell/popup_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PopupMenus;
using namespace PopupCommands;
using Captions = std::vector<std::string>;

// Builds menus from hand-made camera facts and compares the resulting item trees with literal
// expectations, without a window or a device. Facts supplies a started camera with fixed readings,
// and a test changes only the fields its rule depends on, so the rest keep the CameraFacts
// defaults. The facts go to CameraMenu, which returns a MenuItem tree; the tests walk it by
// submenu caption, command id or position. The pointers from SubMenu and Find point into that
// tree, so the menu has to stay alive while they are used. The expected caption lists fix order as
// well as content.
CameraFacts Facts(int revision) {
  CameraFacts c;
  c.revision = revision;
  c.displayNumber = 3;
  c.exposure = 50;
  c.threshold = 200;
  c.intensity = 15;
  c.started = true;
  return c;
}

// Runs one menu per table row and compares the whole caption list, so an extra, missing or
// reordered item fails the row.
TEST(CameraMenu, VideoTypeItemsFollowTheRevision) {
  struct Row {
    int revision;
    bool mjpeg;
    Captions items;
  };
  // Revision 11 appears twice to show that hasMJPEG alone adds its last item. Revision 21 lists an
  // MJPEG item even with the flag false, while 12 is given the flag and 7 is not. Revisions 9 and
  // 16 are the ones here without Object Mode.
  const std::vector<Row> rows = {
      {11, true, {"Segment Mode", "Object Mode", "Precision Mode", "Grayscale Mode", "MJPEG Mode"}},
      {11, false, {"Segment Mode", "Object Mode", "Precision Mode", "Grayscale Mode"}},
      {21, false,
       {"Segment Mode", "Object Mode", "Precision Mode", "1280x1024 Grayscale Mode", "MJPEG Grayscale Mode"}},
      {9, false, {"Segment Mode", "Precision Mode", "Bit Packed Mode", "Interleaved Grayscale Mode"}},
      {18, false, {"Segment Mode", "Object Mode", "Precision Mode", "Bit Packed Mode", "Interleaved Grayscale Mode"}},
      {16, false,
       {"Segment Mode", "Precision Mode", "Grayscale Mode: High Quality", "Grayscale Mode: Medium Quality",
        "Grayscale Mode: Low Quality"}},
      {12, true,
       {"Segment Mode", "Object Mode", "Precision Mode", "Grayscale Mode: High Quality",
        "Grayscale Mode: Medium Quality", "Grayscale Mode: Low Quality", "MJPEG Grayscale Mode"}},
      {7, false,
       {"Segment Mode", "Object Mode", "Precision Mode", "Grayscale Mode: High Quality",
        "Grayscale Mode: Medium Quality", "Grayscale Mode: Low Quality"}},
  };
  for (const Row& row : rows) {
    CameraFacts facts = Facts(row.revision);
    facts.hasMJPEG = row.mjpeg;
    const MenuItem menu = CameraMenu(facts);
    const MenuItem* video = menu.SubMenu("Video Type");
    // ASSERT rather than EXPECT, because the next line dereferences the pointer; a missing submenu
    // ends the test here instead of crashing it.
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->Captions(), row.items) << "revision " << row.revision;
  }
}

TEST(CameraMenu, VideoTypeTicksFollowTypeAndGrayscaleQuality) {
  struct Row {
    int revision, type, decimation;
    int ticked;   // the one ticked command, 0 for none
  };
  // Type 1 is the case where decimation matters. On revision 7, decimation 0, 2 and 4 tick high,
  // medium and low. Revision 21 ticks high at 0 but nothing at 2, and revision 11 ticks high even
  // at 4. Type 7 matches no item, so nothing is ticked.
  const std::vector<Row> rows = {
      {7, 0, 0, kSegmentMode},        {7, 2, 0, kObjectMode},        {7, 4, 0, kPrecisionMode},
      {7, 1, 0, kGrayscaleHigh},      {7, 1, 2, kGrayscaleMedium},   {7, 1, 4, kGrayscaleLow},
      {12, 6, 0, kMJPEGMode},         {21, 1, 2, 0},                 {21, 1, 0, kGrayscaleHigh},
      {11, 1, 4, kGrayscaleHigh},     {9, 5, 0, kBitPackedMode},     {9, 3, 0, kInterleavedGrayscale},
      {7, 7, 0, 0},
  };
  for (const Row& row : rows) {
    CameraFacts facts = Facts(row.revision);
    // Set for all rows so that the MJPEG item can appear where the revision makes it depend on
    // this flag.
    facts.hasMJPEG = true;
    facts.videoType = row.type;
    facts.grayscaleDecimation = row.decimation;
    const MenuItem menu = CameraMenu(facts);
    const MenuItem* video = menu.SubMenu("Video Type");
    for (const MenuItem& item : video->items) {
      EXPECT_TRUE(item.tickable);
      // Compares both ways: the item with the expected id must be ticked and the others must not,
      // so a second tick fails too.
      EXPECT_EQ(item.ticked, item.id == row.ticked)
          << "revision " << row.revision << " type " << row.type << " item " << item.text;
    }
  }
}

// Checks the computed label, whether the clock items exist and which decimation item is ticked,
// then the full item list for one revision 7 camera.
TEST(CameraMenu, FrameRateSubMenuAndEffectiveRate) {
  struct Row {
    int revision, rate, maxRate, decimation;
    bool multiImager;
    const char* label;
    bool clockSection;
    int tickedDecimation;
  };
  // On revision 21 the rate is already in FPS: 120 / (3 + 1) = 30.0. In the other rows it acts as
  // a percentage of maxRate: 50% of 100 is 50, halved by decimation 1 to 25.0; 25% of 120 is 30,
  // divided by 8 to 3.75 and shown as 3.8. Decimation 15 has no menu item, so it ticks nothing and
  // leaves the rate undivided at 100.0. The multi-imager row still scales by percentage, yet has
  // no clock section.
  const std::vector<Row> rows = {
      {21, 120, 120, 3, false, "Effective Frame Rate: 30.0 FPS", false, kEveryFourthFrame},
      {7, 50, 100, 1, false, "Effective Frame Rate: 25.0 FPS", true, kEveryOtherFrame},
      {7, 100, 100, 15, false, "Effective Frame Rate: 100.0 FPS", true, 0},
      {9, 25, 120, 7, false, "Effective Frame Rate: 3.8 FPS", true, kEveryEighthFrame},
      {16, 100, 120, 0, true, "Effective Frame Rate: 120.0 FPS", false, kEveryFrame},
  };
  for (const Row& row : rows) {
    CameraFacts facts = Facts(row.revision);
    facts.frameRate = row.rate;
    facts.maxFrameRate = row.maxRate;
    facts.frameDecimation = row.decimation;
    facts.multiImager = row.multiImager;
    const MenuItem menu = CameraMenu(facts);
    const MenuItem* rate = menu.SubMenu("Frame Rate");
    ASSERT_NE(rate, nullptr);
    // The label has to be the first item in the submenu.
    EXPECT_EQ(rate->items.front().text, row.label);
    EXPECT_EQ(rate->Find(kClockFull) != nullptr, row.clockSection) << row.revision;
    for (int id : {kEveryFrame, kEveryOtherFrame, kEveryFourthFrame, kEveryEighthFrame}) {
      // Find is dereferenced unchecked, so the four decimation items must be present in each row,
      // including those without a clock section.
      EXPECT_EQ(rate->Find(id)->ticked, id == row.tickedDecimation) << row.revision << " " << id;
    }
  }
  // The maximum rate and decimation stay at their defaults here; the expected 50.0 FPS fits 50% of
  // 100 with no division.
  CameraFacts clock = Facts(7);
  clock.frameRate = 50;
  const MenuItem clockMenu = CameraMenu(clock);
  const MenuItem* rate = clockMenu.SubMenu("Frame Rate");
  EXPECT_EQ(rate->Captions(),
            (Captions{"Effective Frame Rate: 50.0 FPS", "Imager Clock Speed", "100% (Full Speed)", "50% (Half Speed)",
                      "25% (Quarter Speed)", "Decimation", "Capture Every Frame", "Capture Every Other Frame",
                      "Capture Every Fourth Frame", "Capture Every Eighth Frame"}));
  EXPECT_TRUE(rate->Find(kClockHalf)->ticked);
  EXPECT_FALSE(rate->Find(kClockFull)->ticked);
}

// External sync takes priority over automatic exposure: aec is on, yet the first line shows the
// group exposure value and not the automatic text.
TEST(CameraMenu, ExternalSynchronisationShowsGroupExposureAndGreysTheClock) {
  CameraFacts facts = Facts(7);
  facts.externalSync = true;
  facts.hasAEC = true;
  facts.aec = true;
  const MenuItem menu = CameraMenu(facts);
  const MenuItem* settings = menu.SubMenu("Settings");
  EXPECT_EQ(settings->items[0].text, "Group Exposure: (50)");
  EXPECT_EQ(settings->items[0].field, Field::kExposureLabel);
  EXPECT_EQ(settings->items[1].text, "Threshold: (200)");   // no slider, no AEC button
  EXPECT_EQ(settings->Find(kExposureSlider), nullptr);
  // Searches from the top of the menu, so Find has to descend into submenus. Only the clock items
  // are greyed; decimation stays usable, as the next check shows.
  for (int id : {kClockFull, kClockHalf, kClockQuarter}) EXPECT_FALSE(menu.Find(id)->enabled);
  EXPECT_TRUE(menu.Find(kEveryFrame)->enabled);
}

// Builds three cameras in turn, reusing the menu and settings variables, to show which capability
// flags add items and which state flags tick or grey them.
TEST(CameraMenu, SettingsItemsFollowCapabilities) {
  // Automatic exposure on, internal sync: the automatic line and its off switch.
  CameraFacts aec = Facts(7);
  aec.hasAGC = aec.hasAEC = aec.aec = true;
  aec.hasContinuousIR = true;
  MenuItem menu = CameraMenu(aec);
  const MenuItem* settings = menu.SubMenu("Settings");
  // With automatic exposure on, no slider follows the exposure line, while threshold and intensity
  // keep theirs. Captions reports a slider as "<slider>".
  EXPECT_EQ(settings->Captions(),
            (Captions{"Exposure: (Automatic)", "Disable Automatic Exposure", "Threshold: (200)", "<slider>",
                      "Intensity: (15)", "<slider>", "Advanced Settings", "Automatic Gain Control",
                      "Automatic Exposure Control", "Strobed IR", "Enable Blocking Mask"}));
  EXPECT_EQ(settings->items[1].id, kAEC);
  EXPECT_FALSE(settings->Find(kAGC)->ticked);
  // Picked by position because kAEC is already the id of the off switch at index 1, so a lookup by
  // that id could return that item instead.
  EXPECT_TRUE(settings->items[8].ticked);   // automatic exposure control
  EXPECT_TRUE(settings->Find(kStrobedIR)->ticked);   // continuous IR off

  // A plain camera: exposure slider over the revision's range.
  CameraFacts plain = Facts(12);
  plain.minExposure = 10;
  plain.maxExposure = 480;
  plain.hasMJPEG = true;
  plain.mjpegQuality = 75;
  plain.hasHighPowerMode = true;
  plain.highPowerAvailable = false;
  plain.hasFilterSwitch = true;
  plain.irFilter = true;
  plain.blockingMaskEnabled = true;
  menu = CameraMenu(plain);
  // Assigning menu replaced the tree that settings pointed into, so the pointer must be fetched
  // again before use.
  settings = menu.SubMenu("Settings");
  EXPECT_EQ(settings->Captions(),
            (Captions{"Exposure: (50)", "<slider>", "Threshold: (200)", "<slider>", "Intensity: (15)", "<slider>",
                      "Advanced Settings", "High Quality MJPEG", "High Power Mode", "Enable Blocking Mask",
                      "IR Spectrum Only"}));
  const MenuItem* exposure = settings->Find(kExposureSlider);
  // The exposure range comes from the camera facts, while the threshold range of 3 to 250 and the
  // intensity maximum of 15 are expected without any field being set for them here.
  EXPECT_EQ(exposure->minimum, 10);
  EXPECT_EQ(exposure->maximum, 480);
  EXPECT_EQ(exposure->position, 50);
  const MenuItem* threshold = settings->Find(kThresholdSlider);
  EXPECT_EQ(threshold->minimum, 3);
  EXPECT_EQ(threshold->maximum, 250);
  EXPECT_EQ(settings->Find(kIntensitySlider)->maximum, 15);
  EXPECT_TRUE(settings->Find(kHighQualityMJPEG)->ticked);
  // Two flags act separately: hasHighPowerMode puts the item in the list, and highPowerAvailable
  // being false greys it.
  EXPECT_FALSE(settings->Find(kHighPower)->enabled);
  EXPECT_TRUE(settings->Find(kEnableBlockingMask)->ticked);
  EXPECT_TRUE(settings->Find(kIRSpectrumOnly)->ticked);

  // Revision 21 off hub type 2: intensity greyed.
  CameraFacts bar = Facts(21);
  bar.hubType = 1;
  menu = CameraMenu(bar);
  settings = menu.SubMenu("Settings");
  EXPECT_FALSE(settings->Find(kIntensitySlider)->enabled);
  // Index 4 is the intensity label when the exposure line has a slider below it, so the label and
  // its slider are greyed together.
  EXPECT_FALSE(settings->items[4].enabled);
  bar.hubType = 2;
  EXPECT_TRUE(CameraMenu(bar).SubMenu("Settings")->Find(kIntensitySlider)->enabled);
}

// The submenu's own caption changes with the current level, so it is looked up by the caption
// expected for that level. Level 2, for example, must give "Standard Quality MJPEG" with the
// standard item ticked.
TEST(CameraMenu, NetworkCameraGetsTheFourLevelMJPEGMenu) {
  const char* captions[] = {"Minimum Quality MJPEG", "Low Quality MJPEG", "Standard Quality MJPEG",
                            "High Quality MJPEG"};
  const int ticked[] = {kMJPEGMinimum, kMJPEGLow, kMJPEGStandard, kMJPEGHigh};
  for (int level = 0; level < 4; ++level) {
    CameraFacts facts = Facts(11);
    facts.network = true;
    facts.hasMJPEG = true;
    facts.mjpegLevel = level;
    facts.inputType = 4;
    const MenuItem menu = CameraMenu(facts);
    EXPECT_EQ(menu.SubMenu("Frame Rate"), nullptr);
    EXPECT_EQ(menu.Find(kEnableBlockingMask), nullptr);
    // hasMJPEG is true, but the single on/off quality item must give way to the four-level
    // submenu.
    EXPECT_EQ(menu.Find(kHighQualityMJPEG), nullptr);
    const MenuItem* quality = menu.SubMenu("Settings")->SubMenu(captions[level]);
    ASSERT_NE(quality, nullptr) << level;
    // Items run from high to minimum, the reverse of the level numbers, so ticks are matched by id
    // and not by index.
    EXPECT_EQ(quality->Captions(), (Captions{"High Quality", "Standard Quality", "Low Quality", "Minimum Quality"}));
    for (const MenuItem& item : quality->items) EXPECT_EQ(item.ticked, item.id == ticked[level]);
  }
}

TEST(CameraMenu, TopLevelAndSuperUserItems) {
  CameraFacts facts = Facts(7);
  const MenuItem menu = CameraMenu(facts);
  // The 3 in the title is the displayNumber set by Facts. Captions covers one level only, so
  // submenu contents are compared separately.
  EXPECT_EQ(menu.Captions(), (Captions{"Camera 3", "Video Type", "Frame Rate", "Hardware Mask", "Settings", "Tracking",
                                       "Projection", "Super User", "Show Field of View", "Save Frame As BMP...",
                                       "Remove Camera", "Identify"}));
  EXPECT_EQ(menu.SubMenu("Hardware Mask")->Captions(), (Captions{"Block Visible Markers", "Clear Blocking"}));
  EXPECT_EQ(menu.SubMenu("Tracking")->Captions(),
            (Captions{"Linear Tracking...", "POSIT Tracking", "Vector Tracking...", "Projection Tracking..."}));

  struct Row {
    bool multiImager;
    int imagerIndex, inputType, consolePort;
    bool started;
    Captions items;
  };
  // Input type 4 adds the reset and firmware items. The calibration save and load items need a
  // multi-imager camera at imager index 0; index 1 keeps just the reorient and starting point
  // items. A port of 12010 is appended to the console caption, while -1 leaves it plain.
  const std::vector<Row> rows = {
      {false, 3, 1, -1, true, {"Camera Debug Console", "Start Camera", "Stop Camera"}},
      {false, 3, 4, 12010, false,
       {"Hard Reset", "Soft Reset", "Flash Firmware...", "Camera Debug Console (Port: 12010)", "Start Camera",
        "Stop Camera"}},
      {true, 0, 1, -1, true,
       {"Save Calibration To Device", "Load Calibration From Device", "Reorient Spanrig Device",
        "Load Calibration Starting Point", "Camera Debug Console", "Start Camera", "Stop Camera"}},
      {true, 1, 1, -1, true,
       {"Reorient Spanrig Device", "Load Calibration Starting Point", "Camera Debug Console", "Start Camera",
        "Stop Camera"}},
  };
  for (const Row& row : rows) {
    CameraFacts c = Facts(16);
    c.multiImager = row.multiImager;
    c.imagerIndex = row.imagerIndex;
    c.inputType = row.inputType;
    c.consolePort = row.consolePort;
    c.started = row.started;
    const MenuItem menu = CameraMenu(c);
    const MenuItem* super = menu.SubMenu("Super User");
    EXPECT_EQ(super->Captions(), row.items);
    // A port of zero or above counts as an open console and ticks the item; -1 means none.
    EXPECT_EQ(super->Find(kCameraDebugConsole)->ticked, row.consolePort >= 0);
    // Start and stop are both listed in either state; the one that would change nothing is greyed.
    EXPECT_EQ(super->Find(kStartCamera)->enabled, !row.started);
    EXPECT_EQ(super->Find(kStopCamera)->enabled, row.started);
  }
}

// Covers the menus for objects other than cameras, then the rule that decides whether the pivot
// point item is offered.
TEST(ObjectMenus, DeviceGroupRigidBodyAndTrackableMenus) {
  const MenuItem device = DeviceMenu("Sync Hub #7", 12011);
  EXPECT_EQ(device.Captions(), (Captions{"Sync Hub #7", "Super User"}));
  EXPECT_EQ(device.Find(kDeviceDebugConsole)->text, "Camera Debug Console (Port: 12011)");
  EXPECT_TRUE(device.Find(kDeviceDebugConsole)->ticked);
  EXPECT_FALSE(DeviceMenu("Hub", -1).Find(kDeviceDebugConsole)->ticked);

  // The group index is zero-based and the title adds one, so index 2 reads "#3".
  EXPECT_EQ(CameraGroupMenu(2).Captions(), (Captions{"Camera Group #3", "Properties...", "Identify"}));
  EXPECT_EQ(CameraGroupMenu(2).Find(kCameraGroupProperties)->text, "Properties...");
  EXPECT_EQ(RigidBodyMenu("Wand").Captions(), (Captions{"Wand", "Properties...", "Remove"}));
  EXPECT_EQ(RigidBodyMenu("Wand").Find(kRemoveRigidBody)->text, "Remove");
  // The second argument adds only the pivot point item, placed directly under the title; the other
  // items keep their order.
  EXPECT_EQ(TrackableMenu("Head", true).Captions(),
            (Captions{"Head", "Set Trackable Pivot Point", "Properties...", "Reset Pivot", "Remove"}));
  EXPECT_EQ(TrackableMenu("Head", false).Captions(), (Captions{"Head", "Properties...", "Reset Pivot", "Remove"}));

  struct Row {
    int selected, label, trackables;
    bool offered;
  };
  // Exactly one selected marker is needed, so 0 and 2 are refused. The label rows fit label / 10 <
  // trackables: with 3 trackables, 29 gives 2 and passes, while 30 gives 3 and fails. With no
  // trackables, label 5 is refused; with one it is accepted.
  const std::vector<Row> rows = {{1, 23, 3, true}, {1, 29, 3, true}, {1, 30, 3, false}, {2, 23, 3, false},
                                 {0, 23, 3, false}, {1, 5, 0, false}, {1, 5, 1, true}};
  for (const Row& row : rows) {
    EXPECT_EQ(OffersPivotPoint(row.selected, row.label, row.trackables), row.offered)
        << row.selected << " " << row.label << " " << row.trackables;
  }
}

}  // namespace
