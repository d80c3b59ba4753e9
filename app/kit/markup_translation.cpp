/*
 * Turns layout markup into rich text for a QTextDocument. TranslateMarkup has Parse build a tree
 * of Nodes, walks the chain of stretching Borders down from the root to collect background fills,
 * vertical placement and scroll offset, and then lets an Emitter write the tree out as nested
 * tables and paragraphs. The walk must come first, because the Emitter leaves out the backgrounds
 * the walk has recorded. Pictures sit in one process-wide table that the Emitter consults while
 * writing, so a picture must be registered before the markup that names it is translated.
 */
#include "app/kit/markup_translation.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Kit {
namespace {

// Bounds for every number read from markup before it is used.
constexpr double kMaxLength = 10000.0;
constexpr double kMinFontSize = 1.0;
constexpr double kMaxFontSize = 400.0;
// Also bounds the recursion of Block and Inline, which descend the tree that Parse built.
constexpr int kMaxDepth = 64;
constexpr int kMaxGridLines = 1000;

// An element or a piece of text. Children are held by value, so adding one may move its siblings
// in memory; a pointer to a node holds only while its parent's list does not grow.
struct Node {
  QString name;                      // empty for a text node
  QHash<QString, QString> attributes;
  QString text;
  std::vector<Node> children;
};

// Parse rejects the whole markup at the first name outside this set. To the XML reader the dotted
// names are ordinary element names.
const QSet<QString>& KnownElements() {
  static const QSet<QString> names = {
      "Border",         "StackPanel",          "Grid",           "Grid.RowDefinitions",
      "Grid.ColumnDefinitions", "RowDefinition", "ColumnDefinition", "TextBlock",
      "LineBreak",      "InlineUIContainer",   "Image",          "Run",
      "Span",           "Bold",                "Italic",         "Underline",     "ScrollViewer"};
  return names;
}

// The characters XML 1.0 allows: tab, line feed and carriage return are the only controls below
// U+0020, and surrogates, U+FFFE and U+FFFF are left out.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

struct Thickness {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool IsZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

std::optional<double> ParseLength(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return std::clamp(value, -kMaxLength, kMaxLength);
}

// "4,2" gives left 4, top 2, right 4, bottom 2. One unreadable part, or a count other than one,
// two or four, makes all sides zero; so does an absent attribute, which arrives as empty text.
Thickness ParseThickness(const QString& text) {
  const QStringList parts = text.split(',');
  std::vector<double> values;
  for (const QString& part : parts) {
    const auto value = ParseLength(part);
    if (!value) return {};
    values.push_back(*value);
  }
  if (values.size() == 1) return {values[0], values[0], values[0], values[0]};
  if (values.size() == 2) return {values[0], values[1], values[0], values[1]};
  if (values.size() == 4) return {values[0], values[1], values[2], values[3]};
  return {};
}

// Rounds to whole pixels and turns negatives into 0, so a negative margin never reaches the rich
// text; TranslateMarkup reports a negative top margin through scrollOffset instead.
QString Px(double value) { return QString::number(std::max(0.0, value), 'f', 0) + "px"; }

// The #rrggbb form has no place for alpha, so a colour that is not opaque takes the rgba form.
QString CssColor(const QColor& color) {
  if (color.alpha() == 255) return color.name(QColor::HexRgb);
  return QString("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// Writes the tree as rich text. The block methods append straight to html, while Inline appends to
// a string its caller passes, so that TextBlock can trim a paragraph before adding it. The
// environment is kept by reference and must outlive the Emitter.
class Emitter {
 public:
  explicit Emitter(const MarkupEnvironment& environment) : mEnvironment(environment) {}

  QString html;
  // In order of first appearance, without duplicates.
  QList<int> imageIds;
  // Keyed by node address: the tree must stay in place, and this set must be complete, before
  // Block runs on the root.
  QSet<const Node*> filled;   // stretching Borders whose backgrounds the control paints

  void Block(const Node& node, int depth) {
    if (node.name.isEmpty()) return;   // text between blocks is layout whitespace
    if (node.name == "Border") return Border(node, depth);
    if (node.name == "StackPanel") return StackPanel(node, depth);
    if (node.name == "Grid") return Grid(node, depth);
    // Its content as it stands; the control that hosts the text scrolls it.
    if (node.name == "ScrollViewer") return Children(node, depth);
    if (node.name == "TextBlock") return TextBlock(node);
    // An inline element where a block belongs: shown as a text block of its own.
    Node wrapper;
    // The wrapper has no attributes, so the paragraph gets the default font, text colour and left
    // alignment. An Image placed directly in a StackPanel takes this path.
    wrapper.name = "TextBlock";
    wrapper.children.push_back(node);
    TextBlock(wrapper);
  }

  // A missing attribute and an unreadable colour both give nothing, so the caller's fallback
  // covers the two cases alike.
  std::optional<QColor> Color(const Node& node, const char* attribute) const {
    const auto it = node.attributes.find(attribute);
    if (it == node.attributes.end()) return std::nullopt;
    return ParseMarkupColor(*it, mEnvironment);
  }

 private:
  QString Attribute(const Node& node, const char* name) const { return node.attributes.value(name).trimmed(); }

  // The horizontal alignment of an element, "" for stretch.
  QString HorizontalAlign(const Node& node) const {
    const QString value = Attribute(node, "HorizontalAlignment").toLower();
    if (value == "left" || value == "center" || value == "right") return value;
    return {};
  }

  // Gives the word the valign attribute expects, hence "middle" for center. An empty result leaves
  // the default to the caller: OpenBox uses top, the cells of a horizontal StackPanel use middle.
  QString VerticalAlign(const Node& node) const {
    const QString value = Attribute(node, "VerticalAlignment").toLower();
    if (value == "top") return "top";
    if (value == "bottom") return "bottom";
    if (value == "center") return "middle";
    return {};
  }

  // Zero and negative widths count as unset, as does "Auto".
  std::optional<double> Width(const Node& node) const {
    const auto width = ParseLength(Attribute(node, "Width"));
    if (!width || *width <= 0) return std::nullopt;
    return width;
  }

  // Opens the one-cell table that carries a panel's box: margin, border, background,
  // padding, width and alignment.
  void OpenBox(const Node& node, const Thickness& padding, double border, const std::optional<QColor>& brush,
               const std::optional<QColor>& background, bool shrinkWhenAligned) {
    const Thickness margin = ParseThickness(Attribute(node, "Margin"));
    const QString align = HorizontalAlign(node);
    const auto width = Width(node);
    QString style = QString("margin-left:%1; margin-top:%2; margin-right:%3; margin-bottom:%4;")
                        .arg(Px(margin.left), Px(margin.top), Px(margin.right), Px(margin.bottom));
    // The border attribute written below sets the thickness; the style adds only the line kind and
    // the colour, and without a readable brush the colour is left to the document.
    if (border > 0) {
      style += " border-style:solid; border-collapse:collapse;";
      if (brush) style += " border-color:" + CssColor(*brush) + ";";
    }
    if (background) style += " background-color:" + CssColor(*background) + ";";
    html += QString("<table cellspacing=\"0\" cellpadding=\"0\" border=\"%1\" style=\"%2\"")
                .arg(QString::number(std::clamp(border, 0.0, 100.0), 'f', 0), style);
    // An explicit width wins. Otherwise a box fills the available width, unless it is aligned
    // left, center or right: then no width is written and the table shrinks to its content.
    if (width) {
      html += QString(" width=\"%1\"").arg(QString::number(*width, 'f', 0));
    } else if (align.isEmpty() || !shrinkWhenAligned) {
      html += " width=\"100%\"";
    }
    if (!align.isEmpty()) html += QString(" align=\"%1\"").arg(align);
    // The cell stays open for the caller's content, so each OpenBox needs a CloseBox after it.
    html += "><tr><td";
    const QString valign = VerticalAlign(node);
    html += QString(" valign=\"%1\"").arg(valign.isEmpty() ? "top" : valign);
    html += QString(" style=\"padding-left:%1; padding-top:%2; padding-right:%3; padding-bottom:%4;\">")
                .arg(Px(padding.left), Px(padding.top), Px(padding.right), Px(padding.bottom));
  }

  void CloseBox() { html += "</td></tr></table>"; }

  void Border(const Node& node, int depth) {
    const auto thickness = ParseThickness(Attribute(node, "BorderThickness"));
    // The table has a single border width, so the thickest side sets all four: "0,0,0,2" draws 2
    // pixels all round.
    const double border = std::max({thickness.left, thickness.top, thickness.right, thickness.bottom});
    // Borders whose background the control paints over its whole area leave it out here.
    const auto background = filled.contains(&node) ? std::nullopt : Color(node, "Background");
    OpenBox(node, ParseThickness(Attribute(node, "Padding")), border, Color(node, "BorderBrush"), background, true);
    Children(node, depth);
    CloseBox();
  }

  void StackPanel(const Node& node, int depth) {
    // Any other value, or none, stacks the children one below the other.
    const bool horizontal = Attribute(node, "Orientation").compare("Horizontal", Qt::CaseInsensitive) == 0;
    if (!horizontal) {
      OpenBox(node, {}, 0, std::nullopt, Color(node, "Background"), true);
      Children(node, depth);
      CloseBox();
      return;
    }
    // A row of cells, as wide as its content.
    Node box = node;
    // The alignment is what makes OpenBox leave out the full width. It is set on a copy because
    // the tree is read-only here.
    if (HorizontalAlign(node).isEmpty()) box.attributes["HorizontalAlignment"] = "Left";
    OpenBox(box, {}, 0, std::nullopt, Color(node, "Background"), true);
    html += "<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>";
    for (const Node& child : node.children) {
      if (child.name.isEmpty()) continue;
      const QString valign = VerticalAlign(child);
      html += QString("<td valign=\"%1\"").arg(valign.isEmpty() ? "middle" : valign);
      // The cell takes the child's width as well, so the columns of the row follow the widths
      // their children ask for.
      if (const auto width = Width(child)) html += QString(" width=\"%1\"").arg(QString::number(*width, 'f', 0));
      html += ">";
      Block(child, depth + 1);
      html += "</td>";
    }
    html += "</tr></table>";
    CloseBox();
  }

  // Works in two passes: the first reads the definitions and sorts the children into cells, the
  // second writes every row and column as a table. The definitions may therefore stand before or
  // after the children they apply to.
  void Grid(const Node& node, int depth) {
    struct Column { QString width; };
    std::vector<Column> columns;
    std::vector<double> rowHeights;
    // Children that share a cell are kept in document order and end up one below the other.
    std::map<std::pair<int, int>, std::vector<const Node*>> cells;
    double stars = 0;
    for (const Node& child : node.children) {
      if (child.name == "Grid.ColumnDefinitions") {
        for (const Node& definition : child.children) {
          if (definition.name != "ColumnDefinition") continue;
          QString width = Attribute(definition, "Width");
          if (width.isEmpty()) width = "*";   // the markup's default column shares the rest
          if (width.endsWith('*')) {
            // A bare "*" weighs 1 and "2*" weighs 2; a factor that cannot be read also counts as
            // 1.
            const auto factor = width.size() == 1 ? std::optional<double>(1.0) : ParseLength(width.chopped(1));
            stars += std::max(0.0, factor.value_or(1.0));
          }
          if (const auto minimum = ParseLength(Attribute(definition, "MinWidth")); minimum && *minimum > 0) {
            if (!ParseLength(width)) width = QString::number(*minimum, 'f', 0);
          }
          columns.push_back({width});
        }
      } else if (child.name == "Grid.RowDefinitions") {
        for (const Node& definition : child.children) {
          if (definition.name != "RowDefinition") continue;
          // "Auto" and star heights give 0, meaning no minimum. Height and MinHeight are treated
          // alike, the larger winning, because the strut can only hold a row open, not limit it.
          double height = ParseLength(Attribute(definition, "Height")).value_or(0);
          height = std::max(height, ParseLength(Attribute(definition, "MinHeight")).value_or(0));
          rowHeights.push_back(std::max(0.0, height));
        }
      } else if (!child.name.isEmpty()) {
        // An absent or unreadable index becomes 0. The clamp keeps one stray number from inflating
        // the table: a row of 5000 lands in row 999.
        const int row = std::clamp(Attribute(child, "Grid.Row").toInt(), 0, kMaxGridLines - 1);
        const int column = std::clamp(Attribute(child, "Grid.Column").toInt(), 0, kMaxGridLines - 1);
        cells[{row, column}].push_back(&child);
      }
    }
    int rowCount = std::max<int>(1, static_cast<int>(rowHeights.size()));
    int columnCount = std::max<int>(1, static_cast<int>(columns.size()));
    // A child may sit beyond the defined lines. With two column definitions and a child in
    // Grid.Column 3, the grid grows to four columns, the last two "Auto"; added rows have no
    // minimum height.
    for (const auto& [place, nodes] : cells) {
      rowCount = std::max(rowCount, place.first + 1);
      columnCount = std::max(columnCount, place.second + 1);
    }
    rowHeights.resize(rowCount, 0.0);
    columns.resize(columnCount, Column{"Auto"});

    OpenBox(node, {}, 0, std::nullopt, Color(node, "Background"), true);
    html += "<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" width=\"100%\">";
    // Rows with a minimum height get a transparent strut, one pixel wide, in a leading
    // column of their own that every row carries so the columns stay aligned.
    const bool struts = std::any_of(rowHeights.begin(), rowHeights.end(), [](double h) { return h > 0; });
    for (int row = 0; row < rowCount; ++row) {
      html += "<tr>";
      if (struts) {
        html += "<td width=\"1\">";
        if (rowHeights[row] > 0) {
          html += QString("<img src=\"%1\" width=\"1\" height=\"%2\">")
                      .arg(MarkupSpacerUrl(), QString::number(rowHeights[row], 'f', 0));
        }
        html += "</td>";
      }
      for (int column = 0; column < columnCount; ++column) {
        html += "<td valign=\"middle\"";
        const QString& width = columns[column].width;
        // Star widths become percentages of the sum of the factors: "*" and "2*" add up to 3 and
        // give 33% and 67%. An "Auto" column gets no width, which leaves its size to the table
        // layout.
        if (width.endsWith('*') && stars > 0) {
          const auto factor = width.size() == 1 ? std::optional<double>(1.0) : ParseLength(width.chopped(1));
          html += QString(" width=\"%1%\"").arg(QString::number(100.0 * std::max(0.0, factor.value_or(1.0)) / stars, 'f', 0));
        } else if (const auto fixed = ParseLength(width); fixed && *fixed > 0) {
          html += QString(" width=\"%1\"").arg(QString::number(*fixed, 'f', 0));
        }
        html += ">";
        // The cell is written even when nothing is placed in it; skipping it would shift the later
        // cells of the row to the left.
        const auto it = cells.find({row, column});
        if (it != cells.end()) {
          for (const Node* content : it->second) Block(*content, depth + 1);
        }
        html += "</td>";
      }
      html += "</tr>";
    }
    html += "</table>";
    CloseBox();
  }

  void Children(const Node& node, int depth) {
    for (const Node& child : node.children) Block(child, depth + 1);
  }

  QString TextBlockStyle(const Node& node) const {
    const Thickness margin = ParseThickness(Attribute(node, "Margin"));
    QString style = QString("margin-left:%1; margin-top:%2; margin-right:%3; margin-bottom:%4; -qt-block-indent:0; text-indent:0;")
                        .arg(Px(margin.left), Px(margin.top), Px(margin.right), Px(margin.bottom));
    // The colour is always written, because the paragraph has to follow the environment's text
    // colour and not the document's default.
    style += " color:" + CssColor(Color(node, "Foreground").value_or(mEnvironment.textColor)) + ";";
    if (const auto background = Color(node, "Background")) style += " background-color:" + CssColor(*background) + ";";
    style += FontCss(node, true);
    const QString wrap = Attribute(node, "TextWrapping").toLower();
    // Without a request to wrap, the text stays on one line however narrow the control is.
    style += (wrap == "wrap" || wrap == "wrapwithoverflow") ? " white-space:normal;" : " white-space:nowrap;";
    return style;
  }

  // A text block passes true and gets size and weight in full, plus the family if the environment
  // names one. An inline element passes false and gets only what it sets itself, so the rest is
  // inherited from the text around it.
  QString FontCss(const Node& node, bool withDefaults) const {
    QString css;
    auto size = ParseLength(Attribute(node, "FontSize"));
    if (!size && withDefaults) size = mEnvironment.fontSize;
    // Clamped, then rounded to whole pixels: 0.2 becomes 1px and 12.6 becomes 13px.
    if (size) css += QString(" font-size:%1px;").arg(QString::number(std::clamp(*size, kMinFontSize, kMaxFontSize), 'f', 0));
    const QString weight = Attribute(node, "FontWeight").toLower();
    static const QMap<QString, int> kWeights = {{"thin", 100},      {"extralight", 200}, {"light", 300},
                                                {"normal", 400},    {"regular", 400},    {"medium", 500},
                                                {"semibold", 600},  {"demibold", 600},   {"bold", 700},
                                                {"extrabold", 800}, {"black", 900},      {"heavy", 900}};
    // An unknown weight name counts as unset: 400 for a text block, inherited for an inline
    // element.
    if (kWeights.contains(weight)) {
      css += QString(" font-weight:%1;").arg(kWeights.value(weight));
    } else if (withDefaults) {
      css += " font-weight:400;";
    }
    const QString fontStyle = Attribute(node, "FontStyle").toLower();
    if (fontStyle == "italic" || fontStyle == "oblique") css += " font-style:italic;";
    if (withDefaults && !mEnvironment.fontFamily.isEmpty()) {
      // The family comes from the program, never from the markup.
      QString family = mEnvironment.fontFamily;
      // The name is placed in single quotes inside a double-quoted attribute, so characters that
      // could end either one, or the declaration, are taken out.
      family.remove('\'').remove('"').remove(';').remove('<').remove('>').remove('&');
      css += QString(" font-family:'%1';").arg(family);
    }
    return css;
  }

  void TextBlock(const Node& node) {
    // TextAlignment goes before HorizontalAlignment; whatever is left over, stretch included,
    // becomes left.
    QString align = Attribute(node, "TextAlignment").toLower();
    if (align.isEmpty()) align = HorizontalAlign(node);
    if (align != "center" && align != "right" && align != "justify") align = "left";
    html += QString("<p align=\"%1\" style=\"%2\">").arg(align, TextBlockStyle(node));
    QString inlineHtml;
    // Text given as an attribute comes before the child elements when a block has both.
    if (node.attributes.contains("Text")) inlineHtml += Spaced(node.attributes.value("Text")).toHtmlEscaped();
    for (const Node& child : node.children) Inline(child, &inlineHtml);
    // Trimming the gathered string drops the indentation of the markup at both ends of the
    // paragraph, while blanks between inline pieces stay.
    html += inlineHtml.trimmed();
    html += "</p>";
  }

  // Runs of white space become one blank, keeping a blank at either end where one was.
  static QString Spaced(const QString& text) {
    // For example, two blanks, "a", a line feed and "b" give " a b". The outer blanks matter
    // because pieces are joined afterwards: without them "Name: " followed by a Bold would run
    // together. isSpace also matches the no-break space, so that collapses too.
    QString out;
    bool blank = false;
    for (const QChar c : text) {
      if (c.isSpace()) {
        blank = true;
        continue;
      }
      if (blank) out += ' ';
      blank = false;
      out += c;
    }
    if (blank) out += ' ';
    return out;
  }

  // Appends one inline node and, through recursion, its content. Text is escaped here because the
  // XML reader has already resolved the entities; a literal < would otherwise be read as a tag.
  void Inline(const Node& node, QString* out) {
    if (node.name.isEmpty()) {
      *out += Spaced(node.text).toHtmlEscaped();
      return;
    }
    // Blanks before the break are removed so that they do not count in the width of a centred or
    // right-aligned line.
    if (node.name == "LineBreak") {
      while (out->endsWith(' ')) out->chop(1);
      *out += "<br />";
      return;
    }
    if (node.name == "Image") {
      bool ok = false;
      // The source has to be a whole number. Only that number goes into the output, through
      // MarkupImageUrl, never the attribute's own text.
      const int id = Attribute(node, "Source").toInt(&ok);
      if (!ok || !MarkupImageManager::Find(id)) return;   // an unknown picture shows nothing
      if (!imageIds.contains(id)) imageIds.push_back(id);
      *out += QString("<img src=\"%1\" style=\"vertical-align:%2\">").arg(MarkupImageUrl(id), mImageAlignment);
      return;
    }
    if (node.name == "InlineUIContainer") {
      const QString baseline = Attribute(node, "BaselineAlignment").toLower();
      // Saved and put back so that a nested container does not change the alignment of images that
      // follow it in the outer one.
      const QString saved = mImageAlignment;
      mImageAlignment = baseline == "top" ? "top" : baseline == "center" ? "middle" : baseline == "bottom" ? "bottom" : "baseline";
      for (const Node& child : node.children) Inline(child, out);
      mImageAlignment = saved;
      return;
    }
    // All remaining names become a span. The element's own style comes first and its attributes
    // after it, and the later declaration wins: a Bold with FontWeight "Normal" ends up at 400.
    QString css;
    if (node.name == "Bold") css += " font-weight:700;";
    if (node.name == "Italic") css += " font-style:italic;";
    if (node.name == "Underline") css += " text-decoration:underline;";
    if (const auto foreground = Color(node, "Foreground")) css += " color:" + CssColor(*foreground) + ";";
    if (const auto background = Color(node, "Background")) css += " background-color:" + CssColor(*background) + ";";
    css += FontCss(node, false);
    *out += QString("<span style=\"%1\">").arg(css.trimmed());
    if (node.attributes.contains("Text")) *out += Spaced(node.attributes.value("Text")).toHtmlEscaped();
    // Block elements inside a span are dropped with all their content, since tables and paragraphs
    // cannot sit within a span.
    for (const Node& child : node.children) {
      if (child.name == "TextBlock" || child.name == "Border" || child.name == "StackPanel" || child.name == "Grid" ||
          child.name == "ScrollViewer")
        continue;
      Inline(child, out);
    }
    *out += "</span>";
  }

  const MarkupEnvironment& mEnvironment;
  // Applies to each Image written; only an InlineUIContainer changes it, for the length of its
  // content.
  QString mImageAlignment = "baseline";
};

// Reads the markup into a tree; false on malformed XML or an element the subset lacks.
bool Parse(const QString& markup, Node* root, QString* error) {
  QXmlStreamReader reader(markup);
  // The open elements, outermost first. The pointers stay valid because a list grows only while
  // its owner is on top of the stack, when none of its children is open.
  std::vector<Node*> stack;
  bool haveRoot = false;
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QString name = reader.name().toString();
      if (!KnownElements().contains(name)) {
        *error = "unknown element " + name;
        return false;
      }
      // The stack holds the open ancestors, so 64 nested levels pass and the 65th is refused.
      if (static_cast<int>(stack.size()) >= kMaxDepth) {
        *error = "markup nested too deep";
        return false;
      }
      Node node;
      node.name = name;
      for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        node.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
      }
      if (stack.empty()) {
        if (haveRoot) {
          *error = "more than one root element";
          return false;
        }
        haveRoot = true;
        *root = std::move(node);
        stack.push_back(root);
      } else {
        stack.back()->children.push_back(std::move(node));
        // The address is taken after the node has moved into its parent's list; the local node is
        // no longer part of the tree.
        stack.push_back(&stack.back()->children.back());
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (!stack.empty()) stack.pop_back();
    } else if (token == QXmlStreamReader::Characters && !stack.empty()) {
      // Stays nameless, which marks it as text. White space between elements is kept as well:
      // Block skips it and Spaced reduces it to a blank.
      Node text;
      text.text = reader.text().toString();
      stack.back()->children.push_back(std::move(text));
    }
  }
  // The loop also ends on a syntax error, so this has to be asked afterwards. By then root may
  // hold a partial tree, which the caller must not use.
  if (reader.hasError()) {
    *error = reader.errorString();
    return false;
  }
  if (!haveRoot) {
    *error = "no element";
    return false;
  }
  return true;
}

// A local static is built on first use, so registering pictures does not depend on the order in
// which other static objects are set up.
QHash<int, QImage>& Images() {
  static QHash<int, QImage> images;
  return images;
}

}  // namespace

// Apply it exactly once: a second pass turns "&amp;" into "&amp;amp;", and the reader would see
// the entity instead of the character.
QString MarkupEscape(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 4);
  // Working on code points keeps a surrogate pair together as one character, which IsXmlChar can
  // then judge.
  const QList<uint> codes = text.toUcs4();   // lone surrogates come back as U+FFFD
  for (const uint code : codes) {
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: {
        const char32_t c = IsXmlChar(code) ? code : 0xFFFD;
        out += QString::fromUcs4(&c, 1);
      }
    }
  }
  return out;
}

std::optional<QColor> ParseMarkupColor(const QString& rawValue, const MarkupEnvironment& environment) {
  const QString value = rawValue.trimmed();
  if (value.startsWith('{')) {
    // Drops the first and last character and evens out the white space, so "{ x:Static
    // SystemColors.MenuBrush }" matches as well.
    QString inner = value.mid(1, value.size() - 2).simplified();
    if (inner == "x:Static SystemColors.ControlBrush" || inner == "x:Static SystemColors.MenuBrush") {
      return environment.controlColor;
    }
    if (inner == "x:Static SystemColors.WindowBrush") return environment.windowColor;
    if (inner == "x:Static SystemColors.ControlTextBrush" || inner == "x:Static SystemColors.WindowTextBrush") {
      return environment.textColor;
    }
    return std::nullopt;
  }
  if (value.startsWith('#')) {
    const QString digits = value.mid(1);
    // Eight hex digits are the most that fit in 32 bits.
    if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
    bool ok = false;
    const uint number = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    // Takes the i-th hex digit from the right and doubles it by multiplying by 17: F becomes 255
    // and 8 becomes 136 (0x88). So "#f80" gives 255, 136, 0, and in "#8f00" the leading 8 is the
    // alpha, 136.
    auto nibble = [&](int i) { return static_cast<int>((number >> (4 * i)) & 0xF) * 17; };
    switch (digits.size()) {
      case 3: return QColor(nibble(2), nibble(1), nibble(0));
      case 4: return QColor(nibble(2), nibble(1), nibble(0), nibble(3));
      case 8: return QColor((number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF, (number >> 24) & 0xFF);
      case 7: return QColor((number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF, (number >> 24) & 0xFF);
      // Shorter values are read as a number with zeros in front: "#ff" is pure blue and "#12345"
      // gives 1, 35, 69.
      default: return QColor((number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF);
    }
  }
  if (value.compare("Transparent", Qt::CaseInsensitive) == 0) return QColor(0, 0, 0, 0);
  // Named colours: letters only, so nothing else reaches Qt's colour parser.
  if (value.isEmpty() || value.size() > 32) return std::nullopt;
  for (const QChar c : value) {
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return std::nullopt;
  }
  const QColor named = QColor::fromString(value.toLower());
  if (!named.isValid()) return std::nullopt;
  return named;
}

QString MarkupImageUrl(int id) { return QString("markup-image:%1").arg(id); }

// The word after the colon is not a number, so it cannot clash with the name of any picture id.
QString MarkupSpacerUrl() { return QStringLiteral("markup-image:spacer"); }

MarkupTranslation TranslateMarkup(const QString& markup, const MarkupEnvironment& environment) {
  MarkupTranslation result;
  Node root;
  // On failure ok stays false and html stays empty; only error is filled in.
  if (!Parse(markup, &root, &result.error)) return result;
  if (root.name != "Border" && root.name != "StackPanel" && root.name != "Grid" && root.name != "TextBlock") {
    result.error = "the root must be a panel or a TextBlock";
    return result;
  }
  Emitter emitter(environment);
  auto vertical = [](const Node& node) {
    const QString value = node.attributes.value("VerticalAlignment").trimmed().toLower();
    if (value == "top") return MarkupVerticalAlignment::kTop;
    if (value == "center") return MarkupVerticalAlignment::kCenter;
    if (value == "bottom") return MarkupVerticalAlignment::kBottom;
    return MarkupVerticalAlignment::kStretch;
  };
  result.vertical = vertical(root);
  // Borders that stretch over the control paint their background over all of it (less the
  // paddings and margins around them), however short their content is.
  auto stretches = [](const Node& node) {
    const QString horizontal = node.attributes.value("HorizontalAlignment").trimmed().toLower();
    const QString verticalValue = node.attributes.value("VerticalAlignment").trimmed().toLower();
    return (horizontal.isEmpty() || horizontal == "stretch") && (verticalValue.isEmpty() || verticalValue == "stretch") &&
           !node.attributes.contains("Width") && !node.attributes.contains("Height");
  };
  const Node* node = &root;
  Thickness inset = ParseThickness(node->attributes.value("Margin"));
  // Follows the first child element from Border to Border and stops at anything else, or at a
  // Border that does not stretch. inset is the running distance from the control's edges to the
  // current node's box.
  while (node->name == "Border" && stretches(*node)) {
    if (const auto background = emitter.Color(*node, "Background")) {
      emitter.filled.insert(node);
      // Negative sides are cut to 0 only in the recorded fill; the running sum keeps its sign, so
      // padding further in can still offset a negative margin.
      result.fills.push_back({QMargins(static_cast<int>(std::max(0.0, inset.left)), static_cast<int>(std::max(0.0, inset.top)),
                                       static_cast<int>(std::max(0.0, inset.right)), static_cast<int>(std::max(0.0, inset.bottom))),
                              *background});
    }
    const Thickness padding = ParseThickness(node->attributes.value("Padding"));
    const Thickness border = ParseThickness(node->attributes.value("BorderThickness"));
    // A Border without a background adds no fill, but its space still counts: margin 4, border 1
    // and padding 6 put its child 11 pixels in, before the child's own margin.
    inset = {inset.left + padding.left + border.left, inset.top + padding.top + border.top,
             inset.right + padding.right + border.right, inset.bottom + padding.bottom + border.bottom};
    const Node* child = nullptr;
    for (const Node& candidate : node->children) {
      if (!candidate.name.isEmpty()) {
        child = &candidate;
        break;
      }
    }
    if (!child) break;
    // A stretching Border places its single child by the child's own alignment.
    if (result.vertical == MarkupVerticalAlignment::kStretch) result.vertical = vertical(*child);
    const Thickness margin = ParseThickness(child->attributes.value("Margin"));
    // Px would write this margin as 0, so the shift is handed on separately. Nested negative
    // margins add up, and the child need not be a Border itself.
    if (margin.top < 0) result.scrollOffset += static_cast<int>(margin.top);
    inset = {inset.left + margin.left, inset.top + margin.top, inset.right + margin.right, inset.bottom + margin.bottom};
    node = child;
  }
  emitter.Block(root, 0);
  result.ok = true;
  result.html = "<html><body style=\"margin:0px\">" + emitter.html + "</body></html>";
  result.imageIds = emitter.imageIds;

  return result;
}

// Registering an id again replaces its picture.
void MarkupImageManager::Register(int id, const QImage& image) { Images().insert(id, image); }

// Returns a copy, which is cheap because QImage shares its pixels until one side changes them.
std::optional<QImage> MarkupImageManager::Find(int id) {
  const auto it = Images().constFind(id);
  if (it == Images().constEnd()) return std::nullopt;
  return *it;
}

void MarkupImageManager::Clear() { Images().clear(); }

}  // namespace Kit
