// The report control: row heights and backgrounds, caption drawing by the owner, sorting,
// selection, scrolling back on growth, and drag and drop that only moves within one list.
#include "app/kit/report_control.h"

#include "app/kit/scripted_answers.h"
#include "app/kit/tests/kit_test_support.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionButton>

#include <functional>

using KitTesting::CountNear;
using KitTesting::PixelAt;

namespace {

// A report whose drag loop is scripted: the test says where the drop lands.
class ScriptedReport : public CRZReportControl {
 public:
  // Called in place of the drag loop with the drag the list has built. Its return value is what
  // the list sees as the outcome; left empty, the drag counts as cancelled.
  std::function<Qt::DropAction(QDrag&)> mDeliver;

 protected:
  // The real QDrag::exec waits for mouse input from the platform, which a test cannot supply
  // reliably. Overriding this step keeps the code before and after it under test.
  Qt::DropAction ExecDrag(QDrag& drag) override { return mDeliver ? mDeliver(drag) : Qt::IgnoreAction; }
};

// Delivers enter, move and drop at `point` of `target`'s viewport; the action the drop ended with.
Qt::DropAction DropOn(CRZReportControl* target, const QPoint& point, QMimeData* data,
                      Qt::DropActions offered = Qt::MoveAction, Qt::DropAction proposed = Qt::MoveAction) {
  QDragEnterEvent enter(point, offered, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target->viewport(), &enter);
  // An enter or move that is not accepted ends the sequence here, as Qt sends no drop to a widget
  // that refused the drag.
  if (!enter.isAccepted()) return Qt::IgnoreAction;
  QDragMoveEvent move(point, offered, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target->viewport(), &move);
  if (!move.isAccepted()) return Qt::IgnoreAction;
  QDropEvent drop(point, offered, data, Qt::LeftButton, Qt::NoModifier);
  // Sets the action the drop starts with. The receiver may replace it, and the replaced action is
  // what gets returned, so a caller can propose a copy and check that the list turned it into a
  // move.
  drop.setDropAction(proposed);
  QApplication::sendEvent(target->viewport(), &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// A real press and moves past the drag distance, as the user drags: starts the list's drag.
void DragGesture(QAbstractItemView* view, const QPoint& from) {
  // In Qt's item views the first move after a press enters the dragging state and a later one
  // starts the drag, so one long move would not be enough. The drag runs inside sendEvent, and the
  // drop is therefore finished when this function returns.
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  for (int step = 1; step <= 3; ++step) {
    const QPoint to = from + QPoint(0, 12 * step);
    // Built by hand because a move has to report the left button as held while naming no button as
    // the one that changed.
    QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
  }
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from + QPoint(0, 36));
}

// Two camera groups ("Group A" with cameras 3, 1, 2; "Group B" with camera 7) and a loose
// camera 5; column 1 holds the camera numbers.
QStandardItemModel* MakeCameraModel(QObject* parent) {
  auto* model = new QStandardItemModel(0, 3, parent);
  model->setHorizontalHeaderLabels({"Enabled", "Name", "FPS"});
  auto row = [](const QString& name, int fps, bool header) {
    QList<QStandardItem*> items{new QStandardItem(), new QStandardItem(name), new QStandardItem()};
    // Stored as an int rather than as text, so the column sorts by number and the editor test can
    // check that the type is kept. Camera "3" gets 103; the groups get 0.
    items[2]->setData(fps, Qt::EditRole);
    items[0]->setCheckable(true);
    items[0]->setCheckState(Qt::Checked);
    // The flag goes on the item in column 0, the same item that carries the check box and the
    // children.
    if (header) items[0]->setData(true, ReportRole::kGroupHeader);
    return items;
  };
  QList<QStandardItem*> a = row("Group A", 0, true);
  // Children hang from the column 0 item, because Qt's tree view shows the children of that
  // column. Code that walks the tree must use a column 0 index as parent too.
  for (const char* name : {"3", "1", "2"}) a[0]->appendRow(row(name, 100 + QString(name).toInt(), false));
  QList<QStandardItem*> b = row("Group B", 0, true);
  b[0]->appendRow(row("7", 107, false));
  model->appendRow(a);
  model->appendRow(b);
  model->appendRow(row("5", 105, false));
  return model;
}

// Reads column 1 in row order, so comparing the list checks both which records are present and
// their order. Without a parent it returns the top level, without descending into groups.
QStringList Names(const QAbstractItemModel* model, const QModelIndex& parent = {}) {
  QStringList names;
  for (int r = 0; r < model->rowCount(parent); ++r) names << model->index(r, 1, parent).data().toString();
  return names;
}

// Gives each test a fresh, shown and expanded report with the camera model, so that tests can use
// row rectangles and real mouse events at once.
class ReportControl : public KitTesting::Themed {
 protected:
  void SetUp() override {
    Themed::SetUp();
    mReport = std::make_unique<ScriptedReport>();
    // The report is the model's parent and deletes it. The model pointer must not be used after
    // the report is gone.
    mModel = MakeCameraModel(mReport.get());
    mReport->setModel(mModel);
    mReport->SetPaintManager(new CXTPCustomDrawReportPaintManager(nullptr));
    mReport->resize(320, 260);
    // Rows in a collapsed group have an empty visual rectangle. Without this, the pixel checks and
    // clicks on cameras would aim at nothing.
    mReport->expandAll();
    ShowAndWait(mReport.get());
  }
  void TearDown() override {
    // The report goes first, while what the base class set up is still in place.
    mReport.reset();
    Themed::TearDown();
  }
  // Walks down from the top level, so {0, 2} is the third camera of Group A. The column is applied
  // at the end because the steps on the way need column 0 as parent.
  QModelIndex Index(std::initializer_list<int> path, int column = 0) const {
    QModelIndex index;
    for (int row : path) index = mModel->index(row, 0, index);
    return index.sibling(index.row(), column);
  }
  // In viewport coordinates, which is why clicks and drops are sent to the viewport and not to the
  // report. The row has to be scrolled into view for the point to be usable.
  QPoint Centre(const QModelIndex& index) const { return mReport->visualRect(index).center(); }

  std::unique_ptr<ScriptedReport> mReport;
  QStandardItemModel* mModel = nullptr;
};

}  // namespace

TEST_F(ReportControl, GroupHeaderRowsAreTallWithTwoDarkLinesOnTop) {
  const QRect header = mReport->visualRect(Index({0}));
  const QRect camera = mReport->visualRect(Index({0, 0}));
  EXPECT_EQ(header.height(), CXTPCustomDrawReportPaintManager::kGroupHeaderRowHeight);
  EXPECT_EQ(camera.height(), CXTPCustomDrawReportPaintManager::kRowHeight);

  const QImage image = KitTesting::Grab(mReport->viewport());
  const int x = mReport->visualRect(Index({0}, 2)).center().x();  // an empty cell
  EXPECT_EQ(PixelAt(image, x, header.top()), CXTPCustomDrawReportPaintManager::kHeaderLineDark);
  EXPECT_EQ(PixelAt(image, x, header.top() + 1), CXTPCustomDrawReportPaintManager::kHeaderLineLight);
  EXPECT_EQ(PixelAt(image, x, header.top() + 2), KitTheme::kListBackground);
  // A camera row has no lines and no alternating colour.
  EXPECT_EQ(PixelAt(image, x, camera.top()), KitTheme::kListBackground);
  // This row is the direct neighbour of the one checked above. Had the rows alternating colours,
  // one of the two would differ from the list background.
  EXPECT_EQ(PixelAt(image, x, mReport->visualRect(Index({0, 1})).top()), KitTheme::kListBackground);
  KitTesting::Snapshot(mReport.get(), "report/camera_groups");
}

TEST_F(ReportControl, GroupRowsOfTheReportItselfAreGradients) {
  // Marks the loose camera 5 as a group row, which is a different role from the group header that
  // the model sets on Group A and Group B.
  mModel->item(2, 0)->setData(true, ReportRole::kGroupRow);
  mReport->viewport()->repaint();
  const QRect row = mReport->visualRect(Index({2}, 2));
  const QImage image = KitTesting::Grab(mReport->viewport());
  // The first and last pixel lines are compared with the two end colours. The tolerance of 4
  // leaves room for the rounding of a gradient's steps.
  EXPECT_TRUE(KitTesting::Near(PixelAt(image, row.center().x(), row.top()),
                               CXTPCustomDrawReportPaintManager::kGroupRowTop, 4))
      << KitTesting::Hex(PixelAt(image, row.center().x(), row.top()));
  EXPECT_TRUE(KitTesting::Near(PixelAt(image, row.center().x(), row.bottom()),
                               CXTPCustomDrawReportPaintManager::kGroupRowBottom, 4));
}

TEST_F(ReportControl, ArrowGlyphsExpandAndCollapseGroups) {
  const QRect header = mReport->visualRect(Index({0}));
  // A 10 by 10 area inside the header's left edge where the arrow is expected. The clicks below
  // land at offset 9, 9, which is inside it.
  const QRect glyph(header.left() + 6, header.top() + 6, 10, 10);
  EXPECT_GT(CountNear(KitTesting::Grab(mReport->viewport()), glyph, KitTheme::kText), 4);
  EXPECT_TRUE(mReport->isExpanded(Index({0})));
  QTest::mouseClick(mReport->viewport(), Qt::LeftButton, {}, header.topLeft() + QPoint(9, 9));
  EXPECT_FALSE(mReport->isExpanded(Index({0})));
  QTest::mouseClick(mReport->viewport(), Qt::LeftButton, {}, header.topLeft() + QPoint(9, 9));
  EXPECT_TRUE(mReport->isExpanded(Index({0})));
  // Pictures follow the screen's scale.
  EXPECT_EQ(mReport->PaintManager()->Picture(CXTPCustomDrawReportPaintManager::kArrowDownSlot).devicePixelRatio(),
            qApp->devicePixelRatio());
  // Other glyphs are not the program's.
  EXPECT_EQ(mReport->PaintManager()->DrawGlyph(nullptr, {}, 0), QSize(18, 0));
  // A default QSize is invalid, -1 by -1, and so differs from the 18 by 0 reported for glyph 0.
  // Both calls pass a null painter, so asking for a size must not draw.
  EXPECT_EQ(mReport->PaintManager()->DrawGlyph(nullptr, {}, 2), QSize());
}

namespace {
struct CaptionOwner : CustomDrawReportInterface {
  // The initial -1 matches no column, so an owner left as it is takes no caption.
  int mColumnDrawn = -1;  // the column whose captions the owner draws (filled red)
  int mCalls = 0;
  int RowHeightHint() override { return 18; }
  // Returning 1 tells the kit that the caption is done; 0 hands it back. Calls that are handed
  // back are counted as well.
  int DrawCaption(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) override {
    ++mCalls;
    if (index.column() != mColumnDrawn) return 0;
    painter->fillRect(option.rect, Qt::red);
    return 1;
  }
};
}  // namespace

TEST_F(ReportControl, OwnerDrawsCaptionsItTakesAndTheKitTheRest) {
  // The paint manager calls this object, which is a local, while the report lives on until
  // TearDown. The test therefore ends with a manager that has no owner; leaving this one in place
  // would let a later paint reach a dead object.
  CaptionOwner owner;
  owner.mColumnDrawn = 1;
  mReport->SetPaintManager(new CXTPCustomDrawReportPaintManager(&owner));
  mReport->viewport()->repaint();
  EXPECT_GT(owner.mCalls, 0);
  const QImage image = KitTesting::Grab(mReport->viewport());
  const QRect nameCell = mReport->visualRect(Index({2}, 1));
  const QRect fpsCell = mReport->visualRect(Index({2}, 2));
  // Asks for more than four full pixel lines of pure red, far more than stray text pixels could
  // give, without depending on the exact height of the cell.
  EXPECT_GT(CountNear(image, nameCell, qRgb(255, 0, 0), 0), nameCell.width() * 4);
  // The kit drew the FPS caption itself, in the list's text colour.
  EXPECT_GT(CountNear(image, fpsCell, KitTheme::kListText, 30), 3);
  EXPECT_EQ(CountNear(image, fpsCell, qRgb(255, 0, 0), 0), 0);

  // Without an owner every caption is the kit's.
  mReport->SetPaintManager(new CXTPCustomDrawReportPaintManager(nullptr));
  mReport->viewport()->repaint();
  EXPECT_EQ(CountNear(KitTesting::Grab(mReport->viewport()), nameCell, qRgb(255, 0, 0), 0), 0);
}

TEST_F(ReportControl, HeaderClicksSortRecordsAndTheirChildren) {
  mReport->setSortingEnabled(true);
  // "5" sorts before "Group A" as text. That moves Group A to row 1, so Index({1}) below means
  // Group A; the index has to be looked up again after a sort.
  mReport->sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(Names(mModel), (QStringList{"5", "Group A", "Group B"}));
  EXPECT_EQ(Names(mModel, Index({1})), (QStringList{"1", "2", "3"}));
  const QHeaderView* header = mReport->header();
  // The middle of the section, away from its edges, where a press would start resizing the column
  // instead of sorting.
  const QPoint section(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
  // Column 1 is already the sort column, so the click reverses the order. Group A stays in the
  // middle, at row 1, and its children reverse with the top level.
  QTest::mouseClick(mReport->header()->viewport(), Qt::LeftButton, {}, section);
  EXPECT_EQ(Names(mModel), (QStringList{"Group B", "Group A", "5"}));
  EXPECT_EQ(Names(mModel, Index({1})), (QStringList{"3", "2", "1"}));
}

TEST_F(ReportControl, SelectionShowsWhiteTextWithoutABackground) {
  QTest::mouseClick(mReport->viewport(), Qt::LeftButton, {}, Centre(Index({0, 0}, 1)));
  // Control adds camera "2" to the selection and keeps camera "3".
  QTest::mouseClick(mReport->viewport(), Qt::LeftButton, Qt::ControlModifier, Centre(Index({0, 2}, 1)));
  EXPECT_EQ(mReport->selectionModel()->selectedRows().size(), 2);
  QTest::mouseClick(mReport->viewport(), Qt::LeftButton, Qt::ShiftModifier, Centre(Index({1, 0}, 1)));
  // Shift extends from the anchor (camera "3") down to camera "7", the group row between included.
  EXPECT_EQ(mReport->selectionModel()->selectedRows().size(), 4);

  mReport->viewport()->repaint();
  const QImage image = KitTesting::Grab(mReport->viewport());
  const QRect selectedName = mReport->visualRect(Index({0, 0}, 1));
  EXPECT_GT(CountNear(image, selectedName, KitTheme::kWhite, 40), 3);
  // Samples the selected row in its FPS cell at half height. A selection bar would cover this
  // point, so plain background shows that none was drawn.
  EXPECT_EQ(PixelAt(image, mReport->visualRect(Index({0, 0}, 2)).center().x(), selectedName.center().y()),
            KitTheme::kListBackground);
  KitTesting::Snapshot(mReport.get(), "report/selection");
}

TEST_F(ReportControl, GrowingWhileScrolledDownShowsTheFirstRowsAgain) {
  // Forty extra rows are far more than the viewport can hold, which forces a scroll range. The
  // view lays them out later, hence the wait for the bar's maximum.
  for (int i = 0; i < 40; ++i) mModel->appendRow(new QStandardItem(QString::number(100 + i)));
  QScrollBar* bar = mReport->verticalScrollBar();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum());
  mReport->resize(320, 240);  // shrinking keeps the position
  QCoreApplication::processEvents();
  EXPECT_GT(bar->value(), 0);
  // From 240 to 300 the list grows, and that is what sends it back to the top; the step from 260
  // to 240 before it must not.
  mReport->resize(320, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(ReportControl, ScrollBarShownOrHiddenAsksForLayoutOncePerChange) {
  // Attached after the fixture has shown the report, so requests from the first layout are not
  // counted.
  QSignalSpy layouts(mReport.get(), &CRZReportControl::LayoutRequested);
  for (int i = 0; i < 40; ++i) mModel->appendRow(new QStandardItem(QString::number(100 + i)));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return mReport->verticalScrollBar()->isVisible(); }));
  // Gives a second, unwanted request time to arrive. Checking as soon as the bar is visible could
  // miss it.
  QTest::qWait(20);
  EXPECT_EQ(layouts.size(), 1);
  // Rows 0 to 2 are the two groups and camera 5, so rows 3 to 42 are the forty added above.
  mModel->removeRows(3, 40);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return !mReport->verticalScrollBar()->isVisible(); }));
  QTest::qWait(20);
  EXPECT_EQ(layouts.size(), 2);
  mReport->resize(330, 270);  // a resize without a change of the bar asks nothing
  QCoreApplication::processEvents();
  EXPECT_EQ(layouts.size(), 2);
}

TEST_F(ReportControl, InPlaceEditorIsDarkAndKeepsNumbersNumbers) {
  CXTPCustomDrawReportPaintManager* manager = mReport->PaintManager();
  // Makes filling the editor select its text, which is why selectedText can be compared with the
  // whole "105" below.
  manager->SetSelectTextOnEdit(true);
  const QModelIndex fps = Index({2}, 2);
  // The editor is a child of the viewport but is owned here. It is deleted at the end of the test,
  // before the report, and Qt then takes it off the parent's list, so it is not deleted twice.
  std::unique_ptr<QWidget> editor(manager->createEditor(mReport->viewport(), {}, fps));
  auto* edit = qobject_cast<CRZInPlaceEdit*>(editor.get());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(KitTheme::kWhite));
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(KitTheme::kListBackground));
  manager->setEditorData(edit, fps);
  EXPECT_EQ(edit->selectedText(), "105");

  struct Case { const char* typed; QVariant stored; };
  // The rows build on each other: 120 is stored, then " 99 " is trimmed and stored as 99, and the
  // last two texts are refused, so 99 stays.
  const Case cases[] = {{"120", 120}, {" 99 ", 99}, {"fast", 99}, {"", 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    edit->setText(c.typed);
    manager->setModelData(edit, mModel, fps);
    EXPECT_EQ(fps.data(Qt::EditRole), c.stored);
    // The type is checked on its own because a number stored as text would sort wrongly: "120"
    // comes before "99".
    EXPECT_EQ(fps.data(Qt::EditRole).typeId(), QMetaType::Int);
  }
}

// Drag and drop: a table of drops and the order they must leave.
TEST_F(ReportControl, DropsMoveRecordsWithinTheSameListOnly) {
  mReport->EnableDragDrop("CustomDrawReport");
  EXPECT_FALSE(mReport->showDropIndicator());

  struct Case {
    const char* name;
    std::vector<int> dragged;                 // path of the dragged row
    // A function rather than a point, because the row rectangles are known only after the model
    // has been rebuilt for the case. It is called while the drag is running.
    std::function<QPoint()> where;            // drop point in the viewport
    Qt::DropActions offered;
    Qt::DropAction expected;
    QStringList top, groupA, groupB;
  };
  // A drop on a record inserts in front of it: 5 dropped on "1" gives 3, 5, 1, 2. A drop on a
  // group header appends to that group: 3 joins Group B after 7. Dragging out the last record
  // leaves the group in place but empty. A group cannot go into its own child, since that would
  // cut the branch off from the tree.
  const Case cases[] = {
      {"in front of a record", {2}, [&] { return Centre(Index({0, 1}, 1)); }, Qt::MoveAction, Qt::MoveAction,
       {"Group A", "Group B"}, {"3", "5", "1", "2"}, {"7"}},
      {"onto a group header: into it", {0, 0}, [&] { return Centre(Index({1}, 1)); }, Qt::MoveAction, Qt::MoveAction,
       {"Group A", "Group B", "5"}, {"1", "2"}, {"7", "3"}},
      {"copy offered: moved all the same", {1, 0}, [&] { return Centre(Index({2}, 1)); },
       Qt::CopyAction | Qt::MoveAction, Qt::MoveAction, {"Group A", "Group B", "7", "5"}, {"3", "1", "2"}, {}},
      {"a group into its own record: refused", {0}, [&] { return Centre(Index({0, 1}, 1)); }, Qt::MoveAction,
       Qt::IgnoreAction, {"Group A", "Group B", "5"}, {"3", "1", "2"}, {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mModel->clear();
    QStandardItemModel* fresh = MakeCameraModel(nullptr);
    // The view gets the new model before the old one is deleted, so it does not point at a dead
    // model in between. The new one is then parented to the report, like the first.
    mReport->setModel(fresh);
    delete mModel;
    mModel = fresh;
    mModel->setParent(mReport.get());
    mReport->expandAll();
    QCoreApplication::processEvents();

    QModelIndex dragged;
    for (int row : c.dragged) dragged = mModel->index(row, 0, dragged);
    mReport->selectionModel()->select(dragged, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Qt::DropAction result = Qt::IgnoreAction;
    int drags = 0;
    // Captures this pass's locals by reference and is replaced on the next pass, so it must not be
    // called after the pass ends.
    mReport->mDeliver = [&](QDrag& drag) {
      ++drags;
      EXPECT_TRUE(drag.mimeData()->hasFormat("CustomDrawReport"));
      // Where a copy is offered it is also proposed, so the third case passes only if the list
      // itself changes the action to a move. Otherwise the source could keep a duplicate.
      result = DropOn(mReport.get(), c.where(), drag.mimeData(), c.offered,
                      c.offered & Qt::CopyAction ? Qt::CopyAction : Qt::MoveAction);
      return result;
    };
    DragGesture(mReport.get(), Centre(dragged.sibling(dragged.row(), 1)));

    // The gesture sends three moves past the press, yet they must start a single drag.
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(Names(mModel), c.top);
    // Group A and Group B keep rows 0 and 1 in all four cases, so fixed indexes are enough here.
    EXPECT_EQ(Names(mModel, mModel->index(0, 0)), c.groupA);
    EXPECT_EQ(Names(mModel, mModel->index(1, 0)), c.groupB);
  }
}

TEST_F(ReportControl, RecordsDraggedFromAnotherListAreRefused) {
  mReport->EnableDragDrop("CustomDrawReport");
  ScriptedReport other;
  // Same contents and same format name as the first list, so the list a drag came from is all that
  // tells them apart.
  QStandardItemModel* otherModel = MakeCameraModel(&other);
  other.setModel(otherModel);
  other.SetPaintManager(new CXTPCustomDrawReportPaintManager(nullptr));
  other.EnableDragDrop("CustomDrawReport");
  other.resize(320, 260);
  other.expandAll();
  ShowAndWait(&other);

  // A drag of the other list, over this one: never accepted, nothing moves in either list.
  other.selectionModel()->select(otherModel->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Starts as a value the drop must not return. Ending at IgnoreAction thus also proves that the
  // drag ran and the drop was tried.
  Qt::DropAction result = Qt::CopyAction;
  other.mDeliver = [&](QDrag& drag) {
    result = DropOn(mReport.get(), Centre(Index({0, 1}, 1)), drag.mimeData());
    return result;
  };
  DragGesture(&other, other.visualRect(otherModel->index(2, 1)).center());
  EXPECT_EQ(result, Qt::IgnoreAction);
  EXPECT_EQ(Names(otherModel), (QStringList{"Group A", "Group B", "5"}));
  EXPECT_EQ(Names(mModel, Index({0})), (QStringList{"3", "1", "2"}));

  // Data that names no drag of this list (another program's, or forged) is refused too.
  QMimeData forged;
  // The format name is right, but no drag is under way at this point, so a matching format alone
  // must not be enough to accept a drop.
  forged.setData("CustomDrawReport", "1:deadbeef");
  EXPECT_EQ(DropOn(mReport.get(), Centre(Index({0, 1}, 1)), &forged), Qt::IgnoreAction);
  EXPECT_EQ(mModel->rowCount(Index({0})), 3);
}

TEST_F(ReportControl, AScriptedDragDropsOnTheRowItsAnswerNames) {
  // A list of the kit's own, no test subclass: the drag loop asks the scripted answers.
  struct Case {
    const char* name;
    ScriptedAnswers::Answer answer;
    QStringList top, groupB;
  };
  // The first field decides between dropping (1) and cancelling (2), and the second names the
  // target row by its text. Camera 5 is the record dragged in each case, so a drop on "7" gives 5,
  // 7 and a drop on "Group B" gives 7, 5. A name that matches no row leaves the lists as they
  // were.
  const Case cases[] = {
      {"onto a group's row: into the group", {1, "Group B", {}, {}}, {"Group A", "Group B"}, {"7", "5"}},
      {"onto a record's number cell: in front of it", {1, "7", {}, {}}, {"Group A", "Group B"}, {"5", "7"}},
      {"cancelled", {2, "Group B", {}, {}}, {"Group A", "Group B", "5"}, {"7"}},
      {"a row the list does not show", {1, "Group C", {}, {}}, {"Group A", "Group B", "5"}, {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRZReportControl report;
    QStandardItemModel* model = MakeCameraModel(&report);
    report.setModel(model);
    report.SetPaintManager(new CXTPCustomDrawReportPaintManager(nullptr));
    report.EnableDragDrop("CustomDrawReport");
    report.resize(320, 260);
    report.expandAll();
    ShowAndWait(&report);

    QStringList asked;
    // Answers questions for the rest of this pass. It is declared after the list it fills and so
    // is destroyed first; its lambda does not outlive what it captures.
    ScriptedAnswers::Scope answers([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
      asked << question.kind + ":" + question.key;
      return c.answer;
    });
    report.selectionModel()->select(model->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DragGesture(&report, report.visualRect(model->index(2, 1)).center());

    // Exactly one question is expected, and its key is the format name given to EnableDragDrop.
    EXPECT_EQ(asked, QStringList{"Drag:CustomDrawReport"});
    EXPECT_EQ(Names(model), c.top);
    EXPECT_EQ(Names(model, model->index(0, 0)), (QStringList{"3", "1", "2"}));
    EXPECT_EQ(Names(model, model->index(1, 0)), c.groupB);
  }
}

TEST_F(ReportControl, InCellButtonsHaveAFaceOnlyInTheClassicLook) {
  CXTPCustomDrawReportPaintManager* manager = mReport->PaintManager();
  QStyleOptionButton button;
  button.initFrom(mReport->viewport());
  button.rect = QRect(2, 2, 26, 16);
  button.state |= QStyle::State_Enabled;
  // A strong red chosen to stand out from the list background, so an exact match in the image can
  // be put down to the button's face.
  button.palette.setColor(QPalette::Button, QColor(200, 10, 10));
  auto draw = [&](bool themed) {
    manager->SetThemed(themed);
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(QColor(KitTheme::kListBackground));
    QPainter painter(&image);
    manager->DrawInCellButton(&painter, button, mReport->viewport());
    return image;
  };
  EXPECT_EQ(CountNear(draw(true), QRect(0, 0, 30, 20), qRgb(200, 10, 10), 0), 0);
  // The button covers 26 by 16, or 416 pixels. Asking for more than 200 proves a filled face and
  // leaves room for a frame around it.
  EXPECT_GT(CountNear(draw(false), QRect(0, 0, 30, 20), qRgb(200, 10, 10), 0), 200);
}
