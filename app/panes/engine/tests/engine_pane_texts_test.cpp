// The texts the engine panes show, pinned down without widgets: read-outs, the
// camera-group strip, the statistics and the real-time markup.
#include "app/panes/engine/engine_pane_texts.h"

#include <gtest/gtest.h>

namespace {

using namespace EnginePaneTexts;

// A length of zero or less zeroes all three read-outs, so the 5000000 bytes of the first case
// still read "0.0 MB". Otherwise the position is length times fraction, 12.5 x 0.5 = 6.25, and a
// megabyte is 1048576 bytes, which makes the third case 3.5.
TEST(TimelineTexts, ReadoutsAreZeroWithoutALengthAndFormattedWithOne) {
  struct Case {
    const char* name;
    double length, fraction;
    int64_t bytes;
    const char *wantLength, *wantPosition, *wantSize;
  };
  const Case cases[] = {
      {"empty take", 0.0, 0.7, 5000000, "0.00s", "0.00s", "0.0 MB"},
      {"negative span", -1.0, 0.5, 10, "0.00s", "0.00s", "0.0 MB"},
      {"half way", 12.5, 0.5, 3 * 1048576 + 524288, "12.50s", "6.25s", "3.5 MB"},
      {"at the end", 2.0, 1.0, 0, "2.00s", "2.00s", "0.0 MB"},
  };
  for (const Case& c : cases) {
    // Names the failing row in the test output, since all rows share the same three checks.
    SCOPED_TRACE(c.name);
    const TimelineReadouts r = FormatTimelineReadouts(c.length, c.fraction, c.bytes);
    EXPECT_EQ(r.length, QString::fromLatin1(c.wantLength));
    EXPECT_EQ(r.position, QString::fromLatin1(c.wantPosition));
    EXPECT_EQ(r.size, QString::fromLatin1(c.wantSize));
  }
}

TEST(TimelineTexts, StripCellsShareAtMost170UnitsAndPaleTheGroupColour) {
  // One cell gets 34 + 14 = 48 units.
  EXPECT_EQ(StripCellWidth(1), 48);
  EXPECT_EQ(StripCellWidth(3), 38);   // (3 x 34 + 14) / 3
  // By the same formula six cells would need 6 x 34 + 14 = 218, so the cap of 170 applies and
  // 28.33 is cut to 28.
  EXPECT_EQ(StripCellWidth(6), 28);   // 170 / 6
  // No groups must give zero, not a division by zero.
  EXPECT_EQ(StripCellWidth(0), 0);
  // 0x00BBGGRR red 0xFF, green 0x99, blue 0x00 -> half way to white.
  EXPECT_EQ(StripCellColor(0xFF0099FFu, 2), 0xffcc7fu);
  // With 1 as the second argument the same colour comes out as plain white.
  EXPECT_EQ(StripCellColor(0xFF0099FFu, 1), 0xffffffu);

  // The strip's outer width is the sum of the cut cell widths, 3 x 38 = 114, not the 116 units the
  // formula starts from, so no gap is left at the right end.
  const QString strip = TimelineStripMarkup({{0xffcc7f, 0}, {0xffffff, 12}, {0x8080ff, 3}});
  EXPECT_TRUE(strip.startsWith("<Border Background='white' Width='114'><StackPanel Orientation='Horizontal'>"));
  EXPECT_TRUE(strip.contains("<Border Background='#ffcc7f' HorizontalAlignment='Left' Width='38'><TextBlock "
                             "VerticalAlignment='Center' HorizontalAlignment='Center' Foreground='black' "
                             "FontSize='11'>0</TextBlock></Border>"));
  EXPECT_TRUE(strip.contains("Background='#8080ff'"));
  EXPECT_TRUE(strip.contains(">12</TextBlock>"));
  EXPECT_TRUE(strip.endsWith("</StackPanel></Border>"));
}

// The second value of a row is a squared distance in metres: the root of 0.01 is 0.1 m, shown as
// 100.0mm, and 0.0004 gives 20.0mm. Trackables are numbered from 1 in row order.
TEST(TrackableTexts, StatisticsListEveryTrackableInOrderAndStayBounded) {
  TrackableStatistics s;
  s.defined = 2;
  s.solveSeconds = 0.00125;
  s.batches = 3, s.partitions = 4, s.strikeTests = 5, s.tests = 6;
  s.rows.push_back({4, 0.01, 10, 20, 30, 1, 2, 3, 0});
  s.rows.push_back({3, 0.0004, -1, -2, -3, 0.5, 0.25, 0.125, 12});
  const QString text = TrackableStatisticsMarkup(s);
  EXPECT_TRUE(text.contains("Defined Trackables: 2<LineBreak/>Process Time: 1.250 msec<LineBreak/>Batches/Partitions: "
                            "3/4<LineBreak/>Trackable StrikeTests/Tests: 5/6"));
  const int first = text.indexOf("Trackable #1<LineBreak/>Marker Count: 4<LineBreak/>Max Marker Distance: 100.0mm");
  const int second = text.indexOf("Trackable #2<LineBreak/>Marker Count: 3<LineBreak/>Max Marker Distance: 20.0mm");
  // indexOf gives -1 for a missing text. Without this check a missing first block would still let
  // the order comparison below pass.
  ASSERT_GE(first, 0);
  EXPECT_GT(second, first);
  EXPECT_TRUE(text.contains("Yaw: 10.0<LineBreak/>Pitch: 20.0<LineBreak/>Roll: 30.0<LineBreak/>(1.0, 2.0, 3.0)"));
  EXPECT_TRUE(text.contains("Frames Untracked: 12</TextBlock>"));

  // 32 trackables overflow the 8191 characters: whole blocks are left out, the text closes.
  s.rows.assign(32, {7, 1.0, 179.9, -89.9, 179.9, -100, -100, -100, 99999});
  const QString many = TrackableStatisticsMarkup(s);
  EXPECT_LE(many.size(), kStatisticsLimit);
  EXPECT_TRUE(many.endsWith("</StackPanel></Border>"));
  // Equal counts of opening and closing tags show that no block was cut in the middle to meet the
  // limit.
  EXPECT_EQ(many.count("<TextBlock"), many.count("</TextBlock>"));
}

// Metres are shown as millimetres with three decimals, so z = 0.5 reads 500.000, and the mean
// error 0.00034 reads 0.34 mm. The right-handed form negates z and pitch alone.
TEST(TelemetryTexts, TrackedStateUnitsAndTheRightHandedFlip) {
  TrackableTelemetry t;
  t.name = "Wand";
  t.tracked = true, t.foundMarkers = 3, t.markerCount = 4;
  t.x = 0.1, t.y = 0.25, t.z = 0.5;
  t.yaw = 10, t.pitch = 20, t.roll = 30;
  t.meanError = 0.00034;
  const QString left = TrackableTelemetryMarkup(t);
  EXPECT_TRUE(left.contains("Text='Wand'"));
  EXPECT_TRUE(left.contains("Text='Tracked'"));
  EXPECT_TRUE(left.contains("Text='(3 of 4 markers)'"));
  EXPECT_TRUE(left.contains("Text='500.000'"));
  EXPECT_TRUE(left.contains("Text='20.000'"));
  EXPECT_TRUE(left.contains("Mean Error: 0.34 mm/marker"));

  const QString right = TrackableTelemetryMarkup(RightHanded(t, true));
  EXPECT_TRUE(right.contains("Text='-500.000'"));
  EXPECT_TRUE(right.contains("Text='-20.000'"));
  EXPECT_TRUE(right.contains("Text='10.000'"));    // yaw keeps its sign
  EXPECT_TRUE(right.contains("Text='30.000'"));    // and so does roll
  EXPECT_TRUE(right.contains("Text='100.000'"));   // x too

  // The line under the state changes its meaning: marker counts while tracked, frames since the
  // loss while untracked.
  t.tracked = false, t.framesUntracked = 12;
  const QString lost = TrackableTelemetryMarkup(t);
  EXPECT_TRUE(lost.contains("Text='Untracked'"));
  EXPECT_TRUE(lost.contains("Text='(for 12 frames)'"));
  EXPECT_TRUE(NoSelectedTrackableMarkup().contains("No Selected Trackable"));
}

// Rates are rounded to one decimal, so 119.96 reads 120.0 and 60.04 reads 60.0, while the counts
// stay whole numbers. A null trackable pointer leaves out the whole trackable section.
TEST(TelemetryTexts, FrameInformationShowsFiveRowsAndTheTrackableOnlyWhenSelected) {
  FrameStatistics s{119.96, 60.04, 24, 6, 1};
  const QString bare = FrameInformationMarkup(s, nullptr);
  for (const char* want : {"Text='Camera FPS'", "Text='Display FPS'", "Text='2D Markers'", "Text='3D Markers'",
                           "Text='Trackables'", "Text='120.0'", "Text='60.0'", "Text='24'", "Text='6'", "Text='1'"}) {
    EXPECT_TRUE(bare.contains(QString::fromLatin1(want))) << want;
  }
  EXPECT_FALSE(bare.contains("Position"));

  // Only the name is set, so the section is checked in its untracked state with zero frames.
  TrackableTelemetry t;
  t.name = "Head";
  const QString with = FrameInformationMarkup(s, &t);
  EXPECT_TRUE(with.contains("Text='Head' TextAlignment='Center' Foreground='#C0C0C0' FontSize='22'"));
  EXPECT_TRUE(with.contains("Text='(for 0 frames)' TextAlignment='Center' Foreground='#C0C0C0'"));
  EXPECT_TRUE(with.contains("Foreground='#C0C0C0' Margin='10,10,10,10'>Mean Error:"));
  // The trackable section is read on the dark pane background: none of the light
  // theme's dark text colours.
  for (const char* dark : {"#224488", "#333333", "#222222", "#30486e", "#047c05"}) {
    EXPECT_FALSE(with.contains(QString::fromLatin1(dark))) << dark;
  }
}

// Attribute values in this markup stand in single quotes, so a raw apostrophe in a name would end
// the Text attribute early, and a raw "<" would start an element.
TEST(TelemetryTexts, NamesWithMarkupCharactersAreEscaped) {
  TrackableTelemetry t;
  t.name = "Bob's <wand> & co";
  const QString text = TrackableTelemetryMarkup(t);
  EXPECT_TRUE(text.contains("Text='Bob&apos;s &lt;wand&gt; &amp; co'"));
  EXPECT_FALSE(text.contains("<wand>"));
}

}  // namespace
