/*
 * Checks the rules behind the camera pane as plain function calls, with no pane, widget or engine
 * created. Settings blocks and small argument lists go in, and the tests compare the returned
 * values, cell texts and choice lists with fixed expectations. Larger rule sets are written as
 * tables of cases walked by one loop, often under a trace message that names the failing row. Each
 * test builds its own data, so the tests can run in any order.
 */
#include "app/panes/camera/camera_pane_rules.h"

#include <gtest/gtest.h>

using namespace CameraPaneRules;

namespace {

// The defaults describe a camera with hub type 0 and no aec, so a test spells out only the facts
// its rule depends on. Other fields keep what CameraFacts gives them on construction.
CameraFacts Facts(int revision, int hubType = 0, bool aec = false) {
  CameraFacts facts;
  facts.revision = revision;
  facts.hubType = hubType;
  facts.aec = aec;
  return facts;
}

}  // namespace

// Presets: the values each revision gets for each preset, from a freshly made block.
TEST(CameraPresets, ValuesByRevisionAndPreset) {
  // Rows are filled by position and every column is an int, so two swapped values still compile
  // and only show up as a failed expectation.
  struct Case {
    int revision, preset;
    int rate, exposure, threshold, illumination, mode, tracking, greyscale, quality;
  };
  // Mode follows the preset: 1 for tracking, 0 for Velmora and preview, 2 for custom. Quality
  // drops to 25 for preview alone. Revision 11 stands apart with illumination 12 where most rows
  // have 15.
  const Case cases[] = {
      {14, kVelmora, 50, 300, 0, 0, 0, 4, 6, 100},
      {14, kTracking, 120, 50, 200, 15, 1, 4, 6, 100},
      {11, kTracking, 120, 500, 200, 12, 1, 4, 6, 100},
      {11, kVelmora, 60, 8000, 200, 12, 0, 4, 6, 100},
      {11, kPreview, 30, 3000, 200, 12, 0, 4, 6, 25},
      {12, kPreview, 25, 60, 200, 15, 0, 4, 6, 25},
      {21, kTracking, 120, 500, 200, 15, 1, 2, 6, 100},
      {21, kVelmora, 120, 7500, 200, 15, 0, 2, 6, 100},
      {21, kPreview, 30, 15000, 200, 15, 0, 2, 6, 25},
      {9, kTracking, 120, 50, 200, 15, 1, 4, 6, 100},
      {7, kTracking, 100, 50, 200, 15, 1, 4, 6, 100},
      {7, kPreview, 50, 300, 0, 0, 0, 4, 6, 25},
      {12, kCustom, 100, 50, 200, 15, 2, 4, 6, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << c.revision << " preset " << c.preset);
    // A new block for each row keeps values of the previous preset out. The custom row needs this,
    // since it expects 100, 50, 200 and 15 from a block nothing has written to before.
    CameraRecordSettings block;
    ComputePresetSettings(Facts(c.revision), c.preset, true, block);
    EXPECT_EQ(block.frameRate, c.rate);
    EXPECT_EQ(block.exposure, c.exposure);
    EXPECT_EQ(block.threshold, c.threshold);
    EXPECT_EQ(block.illumination, c.illumination);
    EXPECT_EQ(block.mode, c.mode);
    EXPECT_EQ(block.trackingVideoType, c.tracking);
    EXPECT_EQ(block.greyscaleVideoType, c.greyscale);
    EXPECT_EQ(block.mjpegQuality, c.quality);
  }
}

TEST(CameraPresets, RangesAndLocks) {
  CameraRecordSettings wide;
  ComputePresetSettings(Facts(16), kTracking, true, wide);
  EXPECT_EQ(wide.frameRateMin, 30);
  EXPECT_EQ(wide.frameRateMax, 120);
  EXPECT_EQ(wide.greyFrameRateMax, 120);
  EXPECT_EQ(wide.thresholdMax, 255);
  EXPECT_EQ(wide.illuminationMax, 15);

  // Revision 11 allows a greyscale rate up to 125, while its tracking rate is 120. The third
  // argument tells a camera row (true) from a group row (false), and only the camera row gets the
  // lock.
  CameraRecordSettings rev11;
  ComputePresetSettings(Facts(11), kTracking, true, rev11);
  EXPECT_EQ(rev11.greyFrameRateMax, 125);
  EXPECT_EQ(rev11.frameRateLock, 1);
  CameraRecordSettings rev11Group;
  ComputePresetSettings(Facts(11), kTracking, false, rev11Group);
  EXPECT_EQ(rev11Group.frameRateLock, 0) << "group rows take no rate lock";

  // On revision 21 the hub type decides whether illumination can be changed: type 1 locks it, type
  // 2 leaves it free, and type 0 counts as not adjustable. Revision 12 is adjustable even with
  // type 0.
  CameraRecordSettings offHub;
  EXPECT_TRUE(ComputePresetSettings(Facts(21, 1, true), kTracking, true, offHub));
  EXPECT_EQ(offHub.illuminationLock, 1);
  EXPECT_EQ(offHub.aec, 1);
  CameraRecordSettings onHub;
  ComputePresetSettings(Facts(21, 2), kTracking, true, onHub);
  EXPECT_EQ(onHub.illuminationLock, 0);
  EXPECT_FALSE(IntensityAdjustable(21, 0));
  EXPECT_TRUE(IntensityAdjustable(21, 2));
  EXPECT_TRUE(IntensityAdjustable(12, 0));
}

TEST(CameraSliders, FrameRateSnapsToTheModelsRates) {
  struct Case { int maximum, revision, requested, snapped; };
  // Snapping is not always to the nearest rate. With maximum 100 the limits lie near the
  // midpoints, so 38 gives 50 and 76 gives 100. With maximum 120, 30 gives 25 but 31 already gives
  // 50, and 80 gives 50 but 81 gives 120.
  const Case cases[] = {
      {100, 12, 60, 50}, {100, 12, 80, 100}, {100, 12, 30, 25}, {100, 12, 76, 100}, {100, 12, 38, 50},
      {120, 14, 81, 120}, {120, 16, 80, 50}, {120, 17, 30, 25}, {120, 14, 31, 50},
      {120, 21, 77, 77},  // no snapping for other models
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maximum << "/" << c.revision << " asked " << c.requested);
    EXPECT_EQ(SnapFrameRate(c.maximum, c.revision, c.requested), c.snapped);
  }
  // The result stays at 1 or above even when the given minimum is 0 or negative.
  EXPECT_EQ(ClampExposure(0, 0, 399), 1);
  EXPECT_EQ(ClampExposure(-5, -10, 399), 1);
  EXPECT_EQ(ClampExposure(500, 1, 399), 399);
}

TEST(CameraPictures, IndexByRevisionAndSubModel) {
  // Columns are revision, sub-model and expected picture. Revision 7 shows the sub-model changing
  // the picture, and revisions 9 and 0 fall back to picture 0.
  const int table[][3] = {{12, 0, 1}, {11, 0, 2}, {21, 0, 3}, {16, 0, 4}, {17, 0, 5},
                          {7, 0, 6},  {7, 2, 7},  {14, 0, 8}, {9, 0, 0},  {0, 0, 0}};
  for (const auto& row : table) EXPECT_EQ(PictureIndexFor(row[0], row[1]), row[2]) << row[0] << "/" << row[1];
}

// Groups: "- -" where cameras differ, "mixed" modes, and the external-sync marker.
TEST(CameraGroupRows, AggregateAndCellTexts) {
  CameraRecordSettings a, b, c;
  a.shortName = "1", b.shortName = "2", c.shortName = "3";
  a.frameRate = 100, b.frameRate = 50, c.frameRate = 100;
  a.exposure = b.exposure = c.exposure = 40;
  a.threshold = b.threshold = c.threshold = 200;
  a.illumination = 15, b.illumination = 15, c.illumination = 3;
  a.mode = b.mode = 1, c.mode = 0;
  CameraRecordSettings group;
  group.shortName = "Mocap";
  group.master = true;
  // Differing values are not averaged: rates 100, 50, 100 become 0, which the cells show as "- -".
  // Mode uses 2 for the same purpose, because 0 is a real mode.
  AggregateGroup(group, {&a, &b, &c}, 0);
  EXPECT_EQ(group.frameRate, 0);
  EXPECT_EQ(group.exposure, 40);
  EXPECT_EQ(group.illumination, 0);
  EXPECT_EQ(group.mode, 2);
  RowCells cells = CellsOf(group, true, 3);
  EXPECT_EQ(cells.name, "Mocap (3)(master)");
  EXPECT_EQ(cells.fpsCaption, "- -");
  EXPECT_EQ(cells.expCaption, "40");
  EXPECT_EQ(cells.ledCaption, "- -");
  EXPECT_EQ(cells.modeImage, -1) << "a mixed group leaves the button's picture";

  // With equal rates the "ext" caption can only come from the last argument, 2. The group block is
  // reused, so aggregation must also replace the mixed mode left from before.
  b.frameRate = 100;
  AggregateGroup(group, {&a, &b}, 2);
  cells = CellsOf(group, true, 2);
  EXPECT_EQ(cells.fpsCaption, "ext");
  EXPECT_EQ(cells.fpsTooltip, "Framerate controlled by external sync");
  EXPECT_FALSE(cells.fpsEditable);
  EXPECT_EQ(cells.modeImage, 0);
}

TEST(CameraRows, LocksMakeCellsReadOnly) {
  CameraRecordSettings row;
  row.shortName = "7";
  row.frameRate = 120;
  row.frameRateLock = 1;
  // Aec makes the exposure cell read-only without touching threshold.
  row.aec = 1;
  RowCells cells = CellsOf(row, false, 0);
  EXPECT_EQ(cells.fpsCaption, "120");
  EXPECT_EQ(cells.fpsTooltip, "Select parent group to change camera framerate");
  EXPECT_FALSE(cells.fpsEditable);
  EXPECT_FALSE(cells.expEditable);
  EXPECT_TRUE(cells.thrEditable);
  // Lock 2 hides the rate behind "ext" although the row still holds 120.
  row.frameRateLock = 2;
  EXPECT_EQ(CellsOf(row, false, 0).fpsCaption, "ext");
}

TEST(CameraRows, NamesSortAsNumbersAndSelectionRule) {
  // Compared as text, "10" would come before "2".
  EXPECT_EQ(CompareNames(false, "2", "10"), -1);
  EXPECT_EQ(CompareNames(false, "10", "2"), 1);
  EXPECT_EQ(CompareNames(false, "5", "5"), 1) << "never equal";
  EXPECT_EQ(CompareNames(false, "99999999999999999999", "3"), 1) << "long digits do not overflow";
  EXPECT_EQ(CompareNames(true, "Mocap (2)", "Velmora (0)"), -1);

  struct Case { bool hasGroup, hasCameras, addedGroup, allowed; };
  // A selected group blocks every addition, selected cameras accept only further cameras, and an
  // empty selection accepts either.
  const Case cases[] = {{false, false, true, true},  {false, false, false, true}, {true, false, false, false},
                        {true, false, true, false},  {false, true, true, false},  {false, true, false, true}};
  for (const Case& c : cases) EXPECT_EQ(MayAddToSelection(c.hasGroup, c.hasCameras, c.addedGroup), c.allowed);
}

// "Video Type": the shown choice over cameras, and what a choice applies.
TEST(CameraVideoType, AggregationOverCameras) {
  struct Case { const char* name; std::vector<VideoOfCamera> cameras; bool fourLevel; int value; };
  // Each camera is a type and a quality. Type 6 is split by quality: with four levels 90 gives
  // 106, 60 gives 107, 40 gives 108 and 20 gives 6; with two levels 60 gives 106 and 40 gives 6.
  const Case cases[] = {
      {"all precision", {{4, 0}, {4, 0}}, false, 4},
      {"differ", {{4, 0}, {2, 0}}, false, -1},
      {"three rev 11 MJPEG quality 60", {{6, 60}, {6, 60}, {6, 60}}, true, 107},
      {"four-level low", {{6, 40}}, true, 108},
      {"four-level high", {{6, 90}}, true, 106},
      {"four-level minimum", {{6, 20}}, true, 6},
      {"two-level medium", {{6, 60}}, false, 106},
      {"two-level low", {{6, 40}}, false, 6},
      {"last MJPEG camera decides", {{6, 90}, {6, 30}}, true, 108},
      {"out of range type", {{150, 0}}, false, -1},
      {"none", {}, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AggregateVideoType(c.cameras, c.fourLevel), c.value);
  }
}

TEST(CameraVideoType, ChoicesMapToTypeAndQuality) {
  struct Case { int revision, value, type, quality; };
  // Values 106 to 108 all become type 6, and the quality carries the difference: 106 means 100,
  // 107 means 75, 108 means 50.
  const Case cameraCases[] = {{12, 106, 6, 100}, {12, 6, 6, 50}, {12, 4, 4, 100}, {11, 107, 6, 75},
                              {21, 108, 6, 50},  {21, 106, 6, 100}, {11, 2, 2, 25}};
  for (const Case& c : cameraCases) {
    const VideoChoice choice = CameraVideoChoice(c.revision, c.value);
    EXPECT_EQ(choice.videoType, c.type) << c.revision << "/" << c.value;
    EXPECT_EQ(choice.mjpegQuality, c.quality) << c.revision << "/" << c.value;
  }
  // A group choice outside MJPEG returns -1 in place of a quality.
  EXPECT_EQ(GroupVideoChoice(false, 4).mjpegQuality, -1);
  EXPECT_EQ(GroupVideoChoice(false, 6).mjpegQuality, 50);
  EXPECT_EQ(GroupVideoChoice(true, 107).mjpegQuality, 75);

  const Choices rev12 = CameraVideoTypeChoices(12, false, true);
  // Stops the test on a wrong size, because the lines below index up to entry 4.
  ASSERT_EQ(rev12.size(), 5u);
  EXPECT_EQ(rev12[2].first, "MJPEG Mode");
  EXPECT_EQ(rev12[4].first, "RAW Grayscale");
  const Choices rev11 = CameraVideoTypeChoices(11, false, true);
  EXPECT_EQ(rev11.size(), 8u);
  EXPECT_EQ(rev11[4].first, "Standard MJPEG");
  EXPECT_EQ(CameraVideoTypeChoices(21, false, true)[1].first, "Object Mode");
  const Choices bar = GroupVideoTypeChoices(1, 16, true, false);
  EXPECT_EQ(bar.size(), 3u) << "no object mode for a multi-imager group, no MJPEG";
  EXPECT_EQ(GroupVideoTypeChoices(2, 0, false, false).size(), 8u);
}
