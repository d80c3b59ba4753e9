/*
 * Turns plain numbers and names into read-out strings and XAML-style markup, without keeping any
 * state between calls. Each pane text is assembled front to back: opening tags, then the blocks,
 * then the matching closing tags. The single-trackable text and the frame information text share
 * the helpers for the tracked lines and the three-row grid. Metres become millimetres at the point
 * of printing, so callers pass unscaled values. Trackable names go through EscapeMarkup before
 * they enter an attribute.
 */
#include "app/panes/engine/engine_pane_texts.h"

#include <algorithm>
#include <cmath>

namespace EnginePaneTexts {

namespace {

// Opens two elements, Border and StackPanel, that kBorderClose ends in reverse order; change the
// two strings together or the markup no longer nests.
constexpr const char* kBorderOpen =
    "<Border  Background='{x:Static SystemColors.ControlBrush}'><StackPanel HorizontalAlignment='Center'>";
constexpr const char* kBorderClose = "</StackPanel></Border>";
// The text colour of the real-time panes on the dark pane background (the statistics
// rows' colour); the trackable section below them takes it too, its light-theme colours
// being all but invisible there.
constexpr const char* kPaneText = "#C0C0C0";

// The three-row value grid of the telemetry panes: captions in one colour, values in
// another, each value "%.3f".
QString ValueGrid(const char* captions[3], const char* captionColor, const char* valueColor, const double values[3]) {
  // The array parameters are really pointers, so the compiler doesn't check their size: callers
  // must pass three captions and three values. Captions are pasted in unescaped, which suits the
  // fixed words used here.
  QString text = QStringLiteral(
      "\t\t\t<StackPanel><Grid>\t\t\t\t<Grid.ColumnDefinitions>\t\t\t\t\t<ColumnDefinition Width='*'/>"
      "\t\t\t\t\t<ColumnDefinition Width='Auto'/>\t\t\t\t</Grid.ColumnDefinitions>\t\t\t\t\t\t\t\t"
      "<Grid.RowDefinitions>\t\t\t\t\t\t\t\t\t<RowDefinition MinHeight='20'/>\t\t\t\t\t\t\t\t\t"
      "<RowDefinition MinHeight='20'/>\t\t\t\t\t\t\t\t\t<RowDefinition MinHeight='20'/>\t\t\t\t\t\t\t\t"
      "</Grid.RowDefinitions>");
  // Captions fill column 0 and the second loop fills column 1. The shared row index is what pairs
  // a caption with its value, so both arrays must be in the same order.
  for (int row = 0; row < 3; ++row) {
    text += QString::asprintf(
        "\t\t\t\t\t\t\t\t<TextBlock Grid.Row='%d' Grid.Column='0' Text='%s' TextAlignment='Left' Foreground='%s' "
        "FontSize='16' Margin='5,2,2,2'/>",
        row, captions[row], captionColor);
  }
  for (int row = 0; row < 3; ++row) {
    text += QString::asprintf(
        "\t\t\t\t\t\t\t\t<TextBlock Grid.Row='%d' Grid.Column='1' Text='%.3f' TextAlignment='Left' Foreground='%s' "
        "FontSize='20' Margin='2,2,5,2'/>",
        row, values[row], valueColor);
  }
  text += QStringLiteral("\t\t\t\t\t\t\t</Grid></StackPanel>");
  return text;
}

// The order must match the arrays the callers build: x, y, z here, and yaw, pitch, roll below.
const char* kPositionCaptions[3] = {"X", "Y", "Z"};
const char* kOrientationCaptions[3] = {"Yaw", "Pitch", "Roll"};

// The tracked line pair; `countColor` is the colour of the bracketed count.
QString TrackedLines(const TrackableTelemetry& t, const char* countColor) {
  // The state word keeps its fixed green or red; only the bracketed line takes countColor. A
  // tracked trackable shows how many of its markers were found, an untracked one shows its frame
  // count instead, so the two counts never appear together.
  if (t.tracked) {
    return QString::asprintf(
        "<TextBlock  Text='Tracked' TextAlignment='Center' Foreground='#338833' FontSize='12' Margin='0,0,0,0'/>"
        "<TextBlock  Text='(%d of %d markers)' TextAlignment='Center' Foreground='%s' FontSize='12' "
        "Margin='0,0,0,0'/>",
        t.foundMarkers, t.markerCount, countColor);
  }
  return QString::asprintf(
      "<TextBlock  Text='Untracked' TextAlignment='Center' Foreground='#883333' FontSize='12' Margin='0,0,0,0'/>"
      "<TextBlock  Text='(for %d frames)' TextAlignment='Center' Foreground='%s' FontSize='12' Margin='0,0,0,0'/>",
      t.framesUntracked, countColor);
}

}  // namespace

TimelineReadouts FormatTimelineReadouts(double length, double positionFraction, int64_t bytes) {
  // Written as a negated test so that a NaN length also lands here, along with zero and negative
  // ones. The byte count is ignored in that case and the size reads 0.0 MB.
  if (!(length > 0)) return {"0.00s", "0.00s", "0.0 MB"};
  // The position is a fraction of the length and isn't clamped, so a fraction above 1 shows a time
  // past the end. For example, length 10, fraction 0.25 and 1572864 bytes give "10.00s", "2.50s"
  // and "1.5 MB".
  return {QString::asprintf("%.2fs", length), QString::asprintf("%.2fs", length * positionFraction),
          QString::asprintf("%.1f MB", static_cast<double>(bytes) / 1048576.0)};
}

int StripCellWidth(int groupCount) {
  // Guards the division below; TimelineStripMarkup gets here with 0 when its cell list is empty.
  if (groupCount <= 0) return 0;
  // Cells shrink once the strip reaches its 170 cap. One group gives 48, four give 150 / 4 = 37,
  // and six give 170 / 6 = 28. The division rounds down, so the cells together never exceed the
  // cap.
  return std::min(34 * groupCount + 14, 170) / groupCount;
}

// Besides lightening, this swaps the channel order: red comes in as the low byte and leaves as the
// high one. Pure red 0x0000ff becomes 0xff7f7f, since (0 + 255) / 2 is 127. Bits above the low 24
// are ignored.
uint32_t StripCellColor(uint32_t bgr, int groupCount) {
  if (groupCount == 1) return 0xffffff;
  const uint32_t red = ((bgr & 0xff) + 255) / 2;
  const uint32_t green = (((bgr >> 8) & 0xff) + 255) / 2;
  const uint32_t blue = (((bgr >> 16) & 0xff) + 255) / 2;
  return red << 16 | green << 8 | blue;
}

QString TimelineStripMarkup(const std::vector<StripCell>& cells) {
  const int n = static_cast<int>(cells.size());
  const int width = StripCellWidth(n);
  // The outer width is the rounded cell width times the count, not the cap, so the cells fill it
  // exactly: six groups give 6 * 28 = 168.
  QString text =
      QString::asprintf("<Border Background='white' Width='%d'><StackPanel Orientation='Horizontal'>", n * width);
  for (const StripCell& cell : cells) {
    // "%x" doesn't pad with zeros. Colours from StripCellColor still print six digits, because
    // their red channel is at least 0x7f; a background from elsewhere with a small red value would
    // print fewer.
    text += QString::asprintf(
        "<Border Background='#%x' HorizontalAlignment='Left' Width='%d'><TextBlock VerticalAlignment='Center' "
        "HorizontalAlignment='Center' Foreground='black' FontSize='11'>%d</TextBlock></Border>",
        cell.background, width, cell.frame);
  }
  text += QStringLiteral("</StackPanel></Border>");
  return text;
}

// The caption is inserted as it stands, so it must not contain markup characters unless they're
// already escaped.
QString TimelineLabelMarkup(const QString& caption) {
  return QStringLiteral(
             "<Border Padding='1' BorderThickness='1' BorderBrush='#707070' Background='#808080'><TextBlock "
             "VerticalAlignment='Center' HorizontalAlignment='Center' Foreground='white' FontSize='9' "
             "FontWeight='Bold'>%1</TextBlock></Border>")
      .arg(caption);
}

QString TrackableStatisticsMarkup(const TrackableStatistics& s) {
  QString text = QString::fromLatin1(kBorderOpen);
  // This heading is added without a length check. The defined count comes from its own field, so
  // it can be higher than the number of rows that follow.
  text += QString::asprintf(
      "<TextBlock Foreground='#C0C0C0' Margin='0,0,0,0'>Defined Trackables: %d<LineBreak/>Process Time: %.3f "
      "msec<LineBreak/>Batches/Partitions: %d/%d<LineBreak/>Trackable StrikeTests/Tests: %d/%d</TextBlock>",
      s.defined, s.solveSeconds * 1000.0, s.batches, s.partitions, s.strikeTests, s.tests);
  // The closing tags take 22 characters, reserved before a row is accepted. With 7900 characters
  // in hand, a block of 269 still fits, as 7900 + 269 + 22 is 8191, while one of 270 doesn't. The
  // first block that fails ends the loop, so later rows are dropped even if shorter and the
  // numbering shown has no gaps.
  const int closing = static_cast<int>(std::char_traits<char>::length(kBorderClose));
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const TrackableStatisticsRow& r = s.rows[i];
    // The distance arrives squared: 0.0004 square metres gives a root of 0.02 m, shown as 20.0mm.
    // Clamping at zero keeps a negative input from printing as NaN.
    QString block = QString::asprintf(
        "<TextBlock Foreground='#C0C0C0' Margin='10,10,10,10'>Trackable #%d<LineBreak/>Marker Count: "
        "%d<LineBreak/>Max Marker Distance: %.1fmm<LineBreak/>",
        static_cast<int>(i) + 1, r.markerCount, std::sqrt(std::max(0.0, r.largestDistanceSquared)) * 1000.0);
    block += QString::asprintf("Yaw: %.1f<LineBreak/>Pitch: %.1f<LineBreak/>Roll: %.1f<LineBreak/>", r.yaw, r.pitch,
                               r.roll);
    block += QString::asprintf("(%.1f, %.1f, %.1f)<LineBreak/>", r.x, r.y, r.z);
    block += QString::asprintf("Frames Untracked: %d</TextBlock>", r.framesUntracked);
    // A whole block or none, so the text always closes its elements.
    if (text.size() + block.size() + closing > kStatisticsLimit) break;
    text += block;
  }
  text += QString::fromLatin1(kBorderClose);
  return text;
}

// Works on a copy, so the caller's record stays as it was. The markup functions print z and pitch
// as given, so the flip has to be applied before calling them, and only once, since a second pass
// undoes it.
TrackableTelemetry RightHanded(TrackableTelemetry telemetry, bool on) {
  if (on) {
    telemetry.z = -telemetry.z;
    telemetry.pitch = -telemetry.pitch;
  }
  return telemetry;
}

QString NoSelectedTrackableMarkup() {
  return QStringLiteral(
      "<Border  Background='{x:Static SystemColors.ControlBrush}'>\t\t\t<StackPanel VerticalAlignment='Center'>"
      "\t\t\t\t\t\t\t\t<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='16' Margin='5,9,2,2'>No "
      "Selected Trackable</TextBlock>    \t\t</StackPanel></Border>");
}

QString TrackableTelemetryMarkup(const TrackableTelemetry& t) {
  QString text = QString::fromLatin1(kBorderOpen);
  // The escaped name is placed with arg() rather than asprintf, which keeps it a QString
  // throughout.
  text += QStringLiteral(
              "<TextBlock  Text='%1' TextAlignment='Center' Foreground='#C0C0C0' FontSize='22' Margin='0,0,0,0'/>")
              .arg(EscapeMarkup(t.name));
  text += TrackedLines(t, "#C0C0C0");
  text += QStringLiteral(
      "<TextBlock  Text='Position' TextAlignment='Center' Foreground='#C0C0C0' FontSize='20' Margin='0,20,0,0'/>"
      "<TextBlock  Text='(in millimeters)' TextAlignment='Center' Foreground='#C0C0C0' FontSize='10' "
      "Margin='0,0,0,4'/>");
  // Printed whether or not the trackable is tracked; the state lines above are what tell the
  // reader. A z of -0.1 shows as -100.000.
  const double position[3] = {t.x * 1000.0, t.y * 1000.0, t.z * 1000.0};
  text += ValueGrid(kPositionCaptions, "#C0C0C0", "#C0C0C0", position);
  text += QStringLiteral(
      "<TextBlock  Text='Orientation' TextAlignment='Center' Foreground='#C0C0C0' FontSize='20' Margin='0,20,0,0'/>"
      "<TextBlock  Text='(in degrees)' TextAlignment='Center' Foreground='#C0C0C0' FontSize='10' "
      "Margin='0,0,0,4'/>");
  const double angles[3] = {t.yaw, t.pitch, t.roll};
  text += ValueGrid(kOrientationCaptions, "#C0C0C0", "#C0C0C0", angles);
  text += QString::asprintf(
      "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' Margin='10,10,10,10'>Mean Error: %.2f "
      "mm/marker</TextBlock>",
      t.meanError * 1000.0);
  text += QString::fromLatin1(kBorderClose);
  return text;
}

QString FrameInformationMarkup(const FrameStatistics& s, const TrackableTelemetry* t) {
  QString text = QString::fromLatin1(kBorderOpen);
  text += QStringLiteral(
      "<TextBlock  Text='Frame Information' TextAlignment='Center' Foreground='#C0C0C0' FontSize='20' "
      "Margin='0,2,0,10'/>");
  text += QStringLiteral(
      "\t\t\t<StackPanel><Grid>\t\t\t\t<Grid.ColumnDefinitions>\t\t\t\t\t<ColumnDefinition Width='*'/>"
      "\t\t\t\t\t<ColumnDefinition Width='Auto'/>\t\t\t\t</Grid.ColumnDefinitions>\t\t\t\t\t\t\t\t"
      "<Grid.RowDefinitions>");
  // Five rows are assumed here, in both arrays and in both loops below; adding a read-out means
  // changing them all.
  for (int row = 0; row < 5; ++row) text += QStringLiteral("\t\t\t\t\t\t\t\t\t<RowDefinition MinHeight='20'/>");
  text += QStringLiteral("\t\t\t\t\t\t\t\t</Grid.RowDefinitions>");
  const char* captions[5] = {"Camera FPS", "Display FPS", "2D Markers", "3D Markers", "Trackables"};
  for (int row = 0; row < 5; ++row) {
    // The third row gets a top margin of 12 instead of 2, setting the counts apart from the rates.
    // The value loop repeats the same choice so that both columns stay level.
    text += QString::asprintf(
        "\t\t\t\t\t\t\t\t<TextBlock Grid.Row='%d' Grid.Column='0' Text='%s' TextAlignment='Left' Foreground='#C0C0C0' "
        "FontSize='16' Margin='5,%d,5,2'/>",
        row, captions[row], row == 2 ? 12 : 2);
  }
  const QString values[5] = {QString::asprintf("%.1f", s.cameraRate), QString::asprintf("%.1f", s.displayRate),
                             QString::number(s.markers2D), QString::number(s.markers3D),
                             QString::number(s.trackedTrackables)};
  for (int row = 0; row < 5; ++row) {
    text += QStringLiteral(
                "\t\t\t\t\t\t\t\t<TextBlock Grid.Row='%1' Grid.Column='1' Text='%2' TextAlignment='Left' "
                "Foreground='#C0C0C0' FontSize='20' Margin='2,%3,5,2'/>")
                .arg(row)
                .arg(values[row])
                .arg(row == 2 ? 12 : 2);
  }
  text += QStringLiteral("\t\t\t\t\t\t\t</Grid></StackPanel>");
  // This section goes inside the StackPanel that is still open, so the same closing tags serve
  // with or without it.
  if (t) {
    // The two-argument arg() substitutes both places in one pass. Chained calls would search the
    // inserted name again, and a trackable called "A%2" would have the colour put into its name.
    text += QStringLiteral(
                "<Border  Background='{x:Static SystemColors.ControlBrush}'><TextBlock  Text='%1' "
                "TextAlignment='Center' Foreground='%2' FontSize='22' Margin='0,20,0,0'/></Border>")
                .arg(EscapeMarkup(t->name), QLatin1String(kPaneText));
    text += TrackedLines(*t, kPaneText);
    text += QString::asprintf(
        "<TextBlock  Text='Position' TextAlignment='Center' Foreground='%s' FontSize='20' Margin='0,20,0,0'/>"
        "<TextBlock  Text='(in millimeters)' TextAlignment='Center' Foreground='#888888' FontSize='10' "
        "Margin='0,0,0,4'/>",
        kPaneText);
    const double position[3] = {t->x * 1000.0, t->y * 1000.0, t->z * 1000.0};
    text += ValueGrid(kPositionCaptions, kPaneText, kPaneText, position);
    text += QString::asprintf(
        "<TextBlock  Text='Orientation' TextAlignment='Center' Foreground='%s' FontSize='20' "
        "Margin='0,20,0,0'/><TextBlock  Text='(in degrees)' TextAlignment='Center' Foreground='#888888' "
        "FontSize='10' Margin='0,0,0,4'/>",
        kPaneText);
    const double angles[3] = {t->yaw, t->pitch, t->roll};
    text += ValueGrid(kOrientationCaptions, kPaneText, kPaneText, angles);
    text += QString::asprintf(
        "<TextBlock TextAlignment='Center' Foreground='%s' Margin='10,10,10,10'>Mean Error: %.2f "
        "mm/marker</TextBlock>",
        kPaneText, t->meanError * 1000.0);
  }
  text += QString::fromLatin1(kBorderClose);
  return text;
}

// Each source character is looked at once, so the ampersands of inserted entities aren't escaped
// again: "A&B<1" becomes "A&amp;B&lt;1". Both quote characters are covered because names are
// placed inside quoted attributes. Text that is already escaped must not be passed in, as its
// ampersands would be escaped a second time.
QString EscapeMarkup(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QStringLiteral("&amp;"); break;
      case '<': out += QStringLiteral("&lt;"); break;
      case '>': out += QStringLiteral("&gt;"); break;
      case '\'': out += QStringLiteral("&apos;"); break;
      case '"': out += QStringLiteral("&quot;"); break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace EnginePaneTexts
