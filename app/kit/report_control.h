#pragma once

#include <QtCore/QPersistentModelIndex>
#include <QtGui/QPixmap>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeView>

#include <array>

class QDrag;
class QMimeData;
class QStyleOptionButton;

// The report control: the multi-column list with group rows, in-place editing and drag and
// drop that every list of the application uses, on a QTreeView over the owner's model. The
// paint manager (a delegate) gives it the dark look, 18-pixel rows and 40-pixel camera-group
// header rows with a two-line top edge, arrow pictures for expanding and collapsing, and
// lets the owner draw item captions itself. All of it lives on the UI thread.

// Item-data roles the report reads from its model.
namespace ReportRole {
// bool: the row is a camera-group header record (40-pixel row, two dark lines on top).
inline constexpr int kGroupHeader = Qt::UserRole + 0x462;
// bool: the row is a group row of the report itself (drawn on a grey gradient).
inline constexpr int kGroupRow = Qt::UserRole + 0x463;
}  // namespace ReportRole

// Implemented by the owner of a report to take over the drawing of item captions.
class CustomDrawReportInterface {
 public:
  virtual ~CustomDrawReportInterface() = default;
  // A row height the owner suggests; nothing calls it.
  virtual int RowHeightHint() = 0;
  // Called before the report draws a caption, with the item's option (its rect is the
  // caption's rectangle) and index; nonzero when the owner drew the caption itself.
  virtual int DrawCaption(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) = 0;
};

// The in-place editor of report cells: white text on RGB(35, 35, 35).
class CRZInPlaceEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CRZInPlaceEdit(QWidget* parent = nullptr);
};

// The report's look. The owner interface is not owned and may be null.
class CXTPCustomDrawReportPaintManager : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 18;
  static constexpr int kGroupHeaderRowHeight = 40;
  static constexpr int kGlyphWidth = 18;    // room of the expand button in the tree column
  static constexpr int kGlyphOffset = 6;    // picture's offset right and down in that room
  static constexpr int kGlyphPicture = 10;  // picture's side
  static constexpr QRgb kGroupRowTop = qRgb(97, 97, 97);
  static constexpr QRgb kGroupRowBottom = qRgb(69, 69, 69);
  static constexpr QRgb kHeaderLineDark = qRgb(30, 30, 30);
  static constexpr QRgb kHeaderLineLight = qRgb(57, 57, 57);
  // Picture slots: the right arrow (collapsed) and the down arrow (expanded).
  static constexpr int kArrowRightSlot = 0;
  static constexpr int kArrowDownSlot = 1;

  explicit CXTPCustomDrawReportPaintManager(CustomDrawReportInterface* owner, QObject* parent = nullptr);
  ~CXTPCustomDrawReportPaintManager() override;

  // 40 for camera-group header rows, 18 for every other row.
  int RowHeight(const QModelIndex& index) const;
  // Row background. Only the report's own call (left edge -1) draws anything, so no
  // alternating row colours appear: group rows get a gradient, header rows two lines.
  void DrawRowBackground(QPainter* painter, QRect rect, const QModelIndex& index) const;
  // Glyph 0 (expanded: down arrow) and 1 (collapsed: right arrow) are the program's
  // pictures; the returned size is 18 wide. Other glyphs are the base style's.
  QSize DrawGlyph(QPainter* painter, const QRect& rect, int glyph) const;
  // An in-cell button: picture and caption as the style places them; the classic raised or
  // pressed face only when the report is not themed, no face otherwise.
  void DrawInCellButton(QPainter* painter, const QStyleOptionButton& button, const QWidget* widget) const;

  void SetThemed(bool themed) { mThemed = themed; }
  bool Themed() const { return mThemed; }
  // Editors select their whole text when editing starts.
  void SetSelectTextOnEdit(bool on) { mSelectTextOnEdit = on; }
  const QPixmap& Picture(int slot) const { return mBitmaps.at(static_cast<size_t>(slot)); }
  CustomDrawReportInterface* Owner() const { return mOwner; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  CustomDrawReportInterface* mOwner;
  std::array<QPixmap, 20> mBitmaps;
  bool mThemed = true;
  bool mSelectTextOnEdit = false;
};

class CRZReportControl : public QTreeView {
  Q_OBJECT
 public:
  explicit CRZReportControl(QWidget* parent = nullptr);
  ~CRZReportControl() override;

  // Installs the look; the control owns it from then on.
  void SetPaintManager(CXTPCustomDrawReportPaintManager* manager);
  CXTPCustomDrawReportPaintManager* PaintManager() const { return mPaintManager; }

  // Lets records be dragged within this list (never out of it, never into another list),
  // the drag carrying the private format `format`. Dropping always moves.
  void EnableDragDrop(const QString& format);
  QString DragFormat() const { return mDragFormat; }

 signals:
  // The vertical scroll bar was shown or hidden: the owning pane redoes its layout.
  void LayoutRequested();

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Runs the drag: the platform's drag loop, unless a scripted answer (kind "Drag", `key`
  // the drag format) names the row the records are dropped on (OK 1; Cancel 2 drops none).
  virtual Qt::DropAction ExecDrag(QDrag& drag);

 private:
  QModelIndexList DraggedRows() const;
  bool AcceptsDrop(const QMimeData* data) const;
  bool DropTarget(const QPoint& position, QModelIndex* parent, int* row) const;

  CXTPCustomDrawReportPaintManager* mPaintManager = nullptr;
  int mLastWidth = 0;
  int mLastHeight = 0;
  bool mLastScrollBarShown = false;
  QString mDragFormat;
  QByteArray mDragToken;                    // names this list in its own drags
  QList<QPersistentModelIndex> mDragRows;   // rows of the drag under way
  bool mDropDone = false;
};
