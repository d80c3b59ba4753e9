#pragma once

#include <QtCore/QList>
#include <QtCore/QMargins>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <optional>
#include <vector>

// The layout markup (elements and attributes) that panes hand to CMarkupStatic, turned into the rich text of a
// QTextDocument. The subset is what the panes' templates write: Border, StackPanel, Grid
// with row and column definitions (Grid.Row / Grid.Column placement), TextBlock, LineBreak,
// InlineUIContainer with Image, plus the inline Run, Span, Bold, Italic and Underline.
// Lengths are pixels (the markup's device-independent units at 96 dpi); Margin and Padding
// are "uniform", "horizontal,vertical" or "left,top,right,bottom". Every value that reaches
// the rich text is re-formatted here, never copied through, so text can change nothing but
// the words shown. Text from outside (names of cameras, trackables, files) must still go
// through MarkupEscape before it is formatted into a template.
namespace Kit {

// Escapes &, <, >, ' and " and replaces characters XML cannot carry (controls, lone
// surrogates) with U+FFFD, so the text shows as written wherever it is placed in markup:
// element content or an attribute in either quote.
QString MarkupEscape(const QString& text);

enum class MarkupVerticalAlignment { kStretch, kTop, kCenter, kBottom };

// What the translation needs from the world around it.
struct MarkupEnvironment {
  QColor controlColor{60, 60, 60};   // {x:Static SystemColors.ControlBrush}
  QColor windowColor{35, 35, 35};    // {x:Static SystemColors.WindowBrush}
  QColor textColor{0, 0, 0};         // a TextBlock without Foreground
  QString fontFamily;                // empty: the document's default family
  double fontSize = 12.0;            // a TextBlock without FontSize, in pixels
};

struct MarkupTranslation {
  bool ok = false;          // false: no element (malformed or unknown markup)
  QString error;            // why, when not ok
  QString html;             // the rich text for QTextDocument::setHtml
  // Backgrounds of the Borders that stretch over the whole control, outermost first, each
  // inset from the control's edges by the paddings and margins around it.
  struct Fill {
    QMargins inset;
    QColor color;
  };
  std::vector<Fill> fills;
  // Where the content sits when it is shorter than the control.
  MarkupVerticalAlignment vertical = MarkupVerticalAlignment::kStretch;
  QList<int> imageIds;      // image ids the text shows (each once)
  // A negative top margin on a stretching Border (a pane scrolling its markup up): the
  // content is drawn this many pixels higher (0 or less).
  int scrollOffset = 0;
};

MarkupTranslation TranslateMarkup(const QString& markup, const MarkupEnvironment& environment = {});

// The colour of a markup brush value ("#rgb", "#argb", "#rrggbb", "#aarrggbb", other
// lengths of hex digits as a 0xRRGGBB number, named colours, the SystemColors statics);
// nothing when the value names no colour.
std::optional<QColor> ParseMarkupColor(const QString& value, const MarkupEnvironment& environment);

// The resource name under which the document finds image `id`, and the 1x1 spacer image
// that gives rows their minimum height.
QString MarkupImageUrl(int id);
QString MarkupSpacerUrl();

// The kit's image manager: pictures registered once under numeric ids unique across the
// program and shown by <Image Source='id'/>. UI thread only.
class MarkupImageManager {
 public:
  static void Register(int id, const QImage& image);
  static std::optional<QImage> Find(int id);
  static void Clear();   // tests
};

}  // namespace Kit
