#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtCore/QRect>

class PropertyGrid;
class PropertyGridItem;
class QPainter;

// What the grid hands its look for drawing one row.
struct PropertyGridRowState {
  QRect rect;                      // the whole row
  int divider = 0;                 // x of the divider between caption and value parts
  bool selected = false;
  bool focusInGrid = false;        // keyboard focus in the grid or a window of it
  bool hideSelection = false;
  bool showButtonsAlways = false;  // in-place buttons on every row, not only the selected one
  bool nextIsCategory = false;     // the row below is a category
};

// The grid's look: its colours, fonts, row heights and drawing. This base is the plain
// look taken from the system palette; a grid owns the look installed on it.
class PropertyGridPaintManager {
 public:
  explicit PropertyGridPaintManager(PropertyGrid* grid);
  virtual ~PropertyGridPaintManager();

  // Colours, by their role in the drawing.
  struct Colors {
    QColor face;              // grid background and face
    QColor shadow;
    QColor helpBack;          // description area
    QColor helpFore;
    QColor line;              // grid lines
    QColor categoryFore;      // category captions
    QColor back;              // item background
    QColor fore;              // item text, expand-button frame and sign
    QColor readOnlyFore;      // greyed items
    QColor highlight;
    QColor highlightText;
  };
  const Colors& GetColors() const { return mColors; }

  virtual QColor GetItemBackColor(const PropertyGridItem* item, bool valuePart) const;
  virtual QFont GetItemFont(const PropertyGridItem* item, bool valuePart) const;
  virtual void DrawItem(QPainter* painter, const PropertyGridItem* item, const PropertyGridRowState& state);
  // Where a value picture goes; may move the value rectangle.
  virtual QRect ValuePictureRect(const PropertyGridItem* item, QRect* valueRect) const;
  // A row's height in a grid `rowWidth` wide: a category's caption wraps to the row.
  virtual int MeasureItem(const PropertyGridItem* item, int rowWidth) const;
  // Where the caption's text is drawn in a row, and how.
  virtual QRect CaptionTextRect(const PropertyGridItem* item, const QRect& rowRect, int divider) const;
  static int CaptionTextFlags(const PropertyGridItem* item);
  // The divider position an item's caption needs to be drawn whole.
  int CaptionNeed(const PropertyGridItem* item) const;
  virtual void RefreshMetrics();   // colours from the system palette; rerun when it changes
  virtual void DrawExpandButton(QPainter* painter, const PropertyGridItem* item, const QRect& rowRect);
  virtual void FillCategoryBackground(QPainter* painter, const QRect& rect);
  virtual void DrawItemValue(QPainter* painter, const PropertyGridItem* item, QRect valueRect);
  virtual void DrawItemCaption(QPainter* painter, const PropertyGridItem* item, const QRect& captionRect, bool selected);
  virtual void DrawInplaceButtons(QPainter* painter, const PropertyGridItem* item, const QRect& rowRect,
                                  const PropertyGridRowState& state);

  // Geometry shared by drawing and mouse handling.
  QRect ExpandButtonRect(const PropertyGridItem* item, const QRect& rowRect) const;
  QRect InplaceButtonRect(const QRect& rowRect) const;
  int CaptionLeft(const PropertyGridItem* item) const;

  bool themedGlyphs = false;   // expand buttons drawn with the style's tree glyphs

 protected:
  PropertyGrid* mGrid;
  Colors mColors;
  QFont mFont;
  QFont mBoldFont;
};

// The program's dark look for every property grid.
class CRZPropertyGridPaintManager : public PropertyGridPaintManager {
 public:
  explicit CRZPropertyGridPaintManager(PropertyGrid* grid);
  ~CRZPropertyGridPaintManager() override;

  QColor GetItemBackColor(const PropertyGridItem* item, bool valuePart) const override;
  QFont GetItemFont(const PropertyGridItem* item, bool valuePart) const override;
  void DrawItem(QPainter* painter, const PropertyGridItem* item, const PropertyGridRowState& state) override;
  QRect ValuePictureRect(const PropertyGridItem* item, QRect* valueRect) const override;
  int MeasureItem(const PropertyGridItem* item, int rowWidth) const override;
  QRect CaptionTextRect(const PropertyGridItem* item, const QRect& rowRect, int divider) const override;
  void RefreshMetrics() override;
  void FillCategoryBackground(QPainter* painter, const QRect& rect) override;

  const QFont& CaptionFont() const { return mCaptionFont; }

 private:
  QFont mCaptionFont;   // the system's title font at weight 600
};
