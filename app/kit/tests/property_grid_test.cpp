// Property grids on screen: every item kind in the program's dark look, driven with the
// mouse and keyboard; notifications, refused values, kept expansion and the custom items.
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_custom_items.h"

#include "app/kit/scripted_answers.h"
#include "app/testing/gui_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <gtest/gtest.h>

namespace {

struct Notice {
  int code;
  PropertyGridItem* item;
};

// A grid with one item of every kind the panes use, built the way panes build theirs.
struct Fixture {
  PropertyGrid grid;
  QList<Notice> notices;
  double markerX = 12.5;
  uint32_t cameraColor = 0x7F2080C0u;   // the fourth byte is kept through edits

  PropertyGridItem* name = nullptr;
  PropertyGridItemColor* color = nullptr;
  PropertyGridItemBool* visible = nullptr;
  PropertyGridItemDouble* overlap = nullptr;
  PropertyGridItemEnum* gain = nullptr;
  PropertyGridItemNumber* shutter = nullptr;
  PropertyGridItemNumber* diameter = nullptr;
  PropertyGridItem* marker = nullptr;
  CCustomItemFileBox* file = nullptr;
  PropertyGridItem* address = nullptr;
  CCustomItemButton* rescan = nullptr;
  CCustomItemButton* nested = nullptr;

  explicit Fixture(bool darkLook = true) {
    if (darkLook) grid.SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(&grid));
    QObject::connect(&grid, &PropertyGrid::GridNotify, [this](int code, PropertyGridItem* item) { notices.push_back({code, item}); });
    grid.resize(420, 720);
    Build(true);
  }

  void Build(bool firstTime) {
    grid.BeginUpdate();
    grid.ResetContent();
    auto* options = grid.AddCategory("Options");
    name = options->AddChildItem(new PropertyGridItem("Name", "Camera Group #1"));
    name->SetReadOnly(true);
    color = options->AddChildItem(new PropertyGridItemColor("Camera Color", 0, &cameraColor));
    color->SetBackColor(QColor(255, 0, 0));   // the dark look ignores it
    visible = options->AddChildItem(new PropertyGridItemBool("Visible Cameras", true));
    visible->SetDescription("Show the group's cameras.");
    options->Expand();
    auto* volume = grid.AddCategory("Capture Volume Visualization");
    overlap = volume->AddChildItem(new PropertyGridItemDouble("Camera Overlap", 3.0));
    overlap->SetSlider(1, 25);
    volume->Expand();
    auto* settings = grid.AddCategory("Camera Settings");
    gain = settings->AddChildItem(new PropertyGridItemEnum("Gain", 1));
    gain->AddConstraint("Low (Short Range)", 0);
    gain->AddConstraint("Medium (Mid Range)", 1);
    gain->AddConstraint("High (Long Range)", 2);
    settings->Expand();
    auto* advanced = grid.AddCategory("Advanced");
    shutter = advanced->AddChildItem(new PropertyGridItemNumber("Shutter Offset (usec)", 0));
    diameter = advanced->AddChildItem(new PropertyGridItemNumber("Min Diameter", 4));
    diameter->SetSlider(1, 63);
    advanced->Expand();
    auto* model = grid.AddCategory("3D Model");
    file = model->AddChildItem(new CCustomItemFileBox("File"));
    address = model->AddChildItem(new PropertyGridItem("Address", "127.0.0.1"));
    address->SetFlags(kItemHasEdit | kItemHasButton);
    model->Expand();
    auto* markers = grid.AddCategory("Marker Locations");
    marker = markers->AddChildItem(new PropertyGridItem("Marker #0"));
    marker->SetFlags(0);
    marker->AddChildItem(new PropertyGridItemDouble("X (mm)", 0, "%.6f", &markerX));
    nested = marker->AddChildItem(new CCustomItemButton("Reset Marker", true, false));
    markers->Expand();
    auto* devices = grid.AddCategory("Devices");
    rescan = devices->AddChildItem(new CCustomItemButton("Rescan", true, false));
    devices->Expand();
    if (!firstTime) grid.AddCategory("New After Rebuild");
    grid.EndUpdate();
  }

  void Show() {
    grid.show();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return grid.isVisible() && grid.windowHandle() && grid.windowHandle()->isExposed(); }));
    QApplication::processEvents();
  }

  QImage Grab() { return grid.View()->viewport()->grab().toImage(); }

  // Selects the item and opens its in-place editor, as a click on its value does.
  QWidget* Edit(PropertyGridItem* item) {
    grid.SelectItem(item);
    const QRect row = grid.ItemRect(item);
    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, QPoint(grid.GetDividerPos() + 30, row.center().y()));
    QWidget* editor = grid.ActiveEditor();
    EXPECT_NE(editor, nullptr) << item->Caption().toStdString();
    return editor;
  }

  int Count(int code, PropertyGridItem* item) const {
    int count = 0;
    for (const Notice& notice : notices) count += notice.code == code && notice.item == item;
    return count;
  }
};

}  // namespace

TEST(PropertyGrid, DarkLookRowsAndColours) {
  Fixture f;
  f.Show();
  EXPECT_FALSE(GuiTesting::SaveSnapshot(&f.grid, "kit/property_grid_dark").empty());
  const QImage image = f.Grab();
  const QRect category = f.grid.ItemRect(f.grid.Category(0));
  const QRect item = f.grid.ItemRect(f.color);
  EXPECT_EQ(category.height(), 30);
  EXPECT_EQ(item.height(), 25);
  // The category's gradient runs from (63, 63, 63) to (49, 49, 49).
  EXPECT_NEAR(image.pixelColor(category.right() - 3, category.top() + 1).red(), 63, 2);
  EXPECT_NEAR(image.pixelColor(category.right() - 3, category.bottom() - 1).red(), 49, 2);
  // An item that asks for a red background is still drawn on (60, 60, 60).
  EXPECT_EQ(image.pixelColor(f.grid.GetDividerPos() - 4, item.top() + 4), QColor(60, 60, 60));
  EXPECT_EQ(image.pixelColor(item.right() - 4, item.center().y()), QColor(60, 60, 60));
  // Grid lines: (51, 51, 51) along the bottom of an item.
  EXPECT_EQ(image.pixelColor(item.left() + 40, item.bottom()), QColor(51, 51, 51));
  EXPECT_EQ(f.grid.GetPaintManager()->GetColors().fore, QColor(174, 174, 174));

  // The description area, when shown, is (60, 60, 60) with (225, 225, 225) text.
  f.grid.ShowHelp(true);
  f.grid.SelectItem(f.visible);
  QApplication::processEvents();
  EXPECT_EQ(f.grid.HelpArea()->palette().color(QPalette::Window), QColor(60, 60, 60));
  EXPECT_EQ(f.grid.HelpArea()->palette().color(QPalette::WindowText), QColor(225, 225, 225));
  EXPECT_TRUE(f.grid.HelpArea()->text().contains("Show the group&#x27;s cameras.") ||
              f.grid.HelpArea()->text().contains("Show the group's cameras."));
  EXPECT_FALSE(GuiTesting::SaveSnapshot(&f.grid, "kit/property_grid_dark_help").empty());
}

TEST(PropertyGrid, SelectionGradientFollowsFocusAndHideSelection) {
  Fixture f;
  QLineEdit elsewhere;
  f.Show();
  elsewhere.show();
  f.grid.SelectItem(f.shutter);
  elsewhere.activateWindow();
  elsewhere.setFocus();
  QApplication::processEvents();
  const QRect row = f.grid.ItemRect(f.shutter);
  auto captionTop = [&] { return f.Grab().pixelColor(f.grid.GetDividerPos() / 2, row.top() + 2); };
  // Without focus the grey gradient still shows behind the caption...
  EXPECT_GT(captionTop().red(), 180);
  // ...unless the grid hides its selection.
  f.grid.SetHideSelection(true);
  EXPECT_EQ(captionTop(), QColor(60, 60, 60));
}

TEST(PropertyGrid, EditsNotifyAndOutOfRangeValuesAreRefused) {
  Fixture f;
  f.Show();
  // A whole number typed and confirmed: code 4 while typing, code 3 on Enter.
  QWidget* editor = f.Edit(f.shutter);
  ASSERT_NE(editor, nullptr);
  auto* edit = editor->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, "1234");
  EXPECT_EQ(f.Count(kPropertyGridEditChanged, f.shutter), 4);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(f.Count(kPropertyGridValueChanged, f.shutter), 1);
  EXPECT_EQ(f.shutter->GetNumber(), 1234);

  // Outside the slider's range: refused, unchanged, no value-changed notice.
  editor = f.Edit(f.diameter);
  ASSERT_NE(editor, nullptr);
  edit = editor->findChild<QLineEdit*>();
  edit->selectAll();
  QTest::keyClicks(edit, "64");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(f.diameter->GetNumber(), 4);
  EXPECT_EQ(f.Count(kPropertyGridValueChanged, f.diameter), 0);

  // The slider moves in whole steps, each one a value change.
  editor = f.Edit(f.overlap);
  ASSERT_NE(editor, nullptr);
  auto* slider = editor->findChild<QSlider*>();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->minimum(), 1);
  EXPECT_EQ(slider->maximum(), 25);
  EXPECT_EQ(slider->value(), 3);
  EXPECT_FALSE(GuiTesting::SaveSnapshot(&f.grid, "kit/property_grid_slider_editor").empty());
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(f.overlap->GetDouble(), 4.0);
  EXPECT_EQ(f.Count(kPropertyGridValueChanged, f.overlap), 1);

  // Enum through its drop-down; read-only items open no editor.
  editor = f.Edit(f.gain);
  auto* combo = qobject_cast<QComboBox*>(editor);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 3);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(f.gain->GetEnum(), 2);
  EXPECT_EQ(f.Count(kPropertyGridValueChanged, f.gain), 1);
  f.grid.SelectItem(f.name);
  EXPECT_EQ(f.grid.EditSelectedItem(), nullptr);
}

TEST(PropertyGrid, ColourChooserKeepsTheFourthByte) {
  Fixture f;
  f.Show();
  ScriptedAnswers::Scope scope([](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    if (question.kind == "ChooseColor") return ScriptedAnswers::Answer{1, "10; 20; 30", {}, {}};
    return std::nullopt;
  });
  QWidget* editor = f.Edit(f.color);
  ASSERT_NE(editor, nullptr);
  auto* button = editor->findChild<QToolButton*>("propertyGridButton");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(f.color->GetColor(), 0x7F1E140Au);
  EXPECT_EQ(f.cameraColor, 0x7F1E140Au);
  EXPECT_EQ(f.Count(kPropertyGridValueChanged, f.color), 1);
  EXPECT_EQ(editor->findChild<QLineEdit*>()->text(), "10; 20; 30");
}

TEST(PropertyGrid, FileBoxBrowsesThroughTheScriptedHook) {
  Fixture f;
  f.Show();
  ScriptedAnswers::Answer answer{2, {}, {}, {}};   // first: Cancel
  QList<ScriptedAnswers::Question> asked;
  ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    asked.push_back(question);
    return answer;
  });
  QWidget* editor = f.Edit(f.file);
  ASSERT_NE(editor, nullptr);
  auto* browse = editor->findChild<QToolButton*>("propertyGridButton");
  ASSERT_NE(browse, nullptr);
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(f.file->GetValue(), "");
  EXPECT_TRUE(f.notices.isEmpty());

  answer = {1, "/data/models/wand model's.3ds", {}, {}};
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(f.file->GetValue(), "/data/models/wand model's.3ds");
  EXPECT_EQ(f.Count(kPropertyGridValueChanged, f.file), 1);
  EXPECT_EQ(f.Count(kPropertyGridEditChanged, f.file), 1);   // the edit shows the path
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0].kind, "OpenFile");
  EXPECT_EQ(asked[0].key, "File");

  // A plain item's in-place button is only reported (code 5); the owner acts on it.
  editor = f.Edit(f.address);
  ASSERT_NE(editor, nullptr);
  QTest::mouseClick(editor->findChild<QToolButton*>("propertyGridButton"), Qt::LeftButton);
  EXPECT_EQ(f.Count(kPropertyGridButtonPressed, f.address), 1);
  EXPECT_EQ(asked.size(), 2);
}

TEST(PropertyGrid, ButtonItemsToggleAndSitAtTheirIndentation) {
  Fixture f;
  f.Show();
  CInplaceButton* button = f.rescan->Button();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), "Rescan");
  EXPECT_EQ(f.rescan->Caption(), "");
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  const QRect row = f.grid.ItemRect(f.rescan);
  EXPECT_EQ(button->geometry().left(), row.left() + 14);
  EXPECT_EQ(button->geometry().bottom(), row.bottom() - 1);
  // A full-row button at indentation level 2 starts 28 pixels in.
  f.marker->Expand();
  QApplication::processEvents();
  ASSERT_NE(f.nested->Button(), nullptr);
  EXPECT_EQ(f.nested->IndentLevel(), 2);
  EXPECT_EQ(f.nested->Button()->geometry().left(), f.grid.ItemRect(f.nested).left() + 28);

  EXPECT_TRUE(f.rescan->IsReleased());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(f.rescan->IsPressed());
  EXPECT_TRUE(button->IsPressed());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(f.rescan->IsPressed());
  EXPECT_TRUE(f.rescan->IsReleased());
  EXPECT_EQ(f.Count(kPropertyGridValueChanged, f.rescan), 2);

  // Collapsing the parent hides the button with its row.
  f.marker->Collapse();
  QApplication::processEvents();
  EXPECT_FALSE(f.nested->Button()->isVisible());
}

TEST(PropertyGrid, ExpansionAndScrollSurviveRebuilds) {
  Fixture f;
  f.grid.resize(420, 300);
  f.Show();
  // The user collapses one category and opens a collapsed item, and scrolls down.
  f.grid.Category(0)->Collapse();
  EXPECT_FALSE(f.marker->IsExpanded());
  f.marker->Expand();
  f.grid.View()->verticalScrollBar();
  QApplication::processEvents();
  const int scrolled = std::min(40, f.grid.View()->verticalScrollBar()->maximum());
  f.grid.View()->verticalScrollBar()->setValue(scrolled);

  f.Build(false);   // builds "Options" expanded and "Marker #0" collapsed again
  QApplication::processEvents();
  EXPECT_FALSE(f.grid.Category(0)->IsExpanded());
  EXPECT_TRUE(f.grid.View()->isExpanded(f.grid.View()->model()->index(0, 0)) == false);
  EXPECT_TRUE(f.marker->IsExpanded());
  EXPECT_TRUE(f.grid.Category(1)->IsExpanded());
  EXPECT_EQ(f.grid.View()->verticalScrollBar()->value(), scrolled);
  // A category the grid never had keeps the state it was built with.
  EXPECT_FALSE(f.grid.FindItem("New After Rebuild")->IsExpanded());
  EXPECT_FALSE(GuiTesting::SaveSnapshot(&f.grid, "kit/property_grid_after_rebuild").empty());

  // A click on the expand button toggles it.
  const QRect row = f.grid.ItemRect(f.grid.Category(0));
  const QRect box = f.grid.GetPaintManager()->ExpandButtonRect(f.grid.Category(0), row);
  QTest::mouseClick(f.grid.View()->viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_TRUE(f.grid.Category(0)->IsExpanded());
}

TEST(PropertyGrid, PlainLookFollowsThePalette) {
  Fixture f(false);
  f.Show();
  EXPECT_FALSE(GuiTesting::SaveSnapshot(&f.grid, "kit/property_grid_plain").empty());
  const QRect item = f.grid.ItemRect(f.color);
  // The plain look honours an item's own background.
  EXPECT_EQ(f.Grab().pixelColor(item.right() - 4, item.center().y()), QColor(255, 0, 0));
  EXPECT_EQ(f.grid.GetPaintManager()->GetColors().back, QApplication::palette().color(QPalette::Base));

  // A change of the system colours: the plain look takes the new ones, the dark look takes
  // them too and then puts its own values back over them.
  Fixture dark;
  const QPalette saved = QApplication::palette();
  QPalette changed = saved;
  changed.setColor(QPalette::Base, QColor(10, 120, 10));
  changed.setColor(QPalette::Highlight, QColor(200, 10, 10));
  QApplication::setPalette(changed);
  QApplication::processEvents();
  EXPECT_EQ(f.grid.GetPaintManager()->GetColors().back, QColor(10, 120, 10));
  EXPECT_EQ(dark.grid.GetPaintManager()->GetColors().back, QColor(60, 60, 60));
  EXPECT_EQ(dark.grid.GetPaintManager()->GetColors().highlight, QColor(200, 10, 10));
  QApplication::setPalette(saved);
  QApplication::processEvents();
}

// Names are drawn whole left of the divider and a category's caption wraps within its row,
// at every width the grid is given; in a grid too narrow for both, the values keep their
// room and the user drags the divider where they want it, which the grid then keeps.
TEST(PropertyGrid, CaptionsStayWholeAsTheGridNarrows) {
  PropertyGrid grid;
  grid.SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(&grid));
  grid.BeginUpdate();
  PropertyGridItem* hint = grid.AddCategory("   Select trackable to adjust properties");
  auto* options = grid.AddCategory("Options");
  options->AddChildItem(new PropertyGridItemBool("Stream Rigid Bodies", true));
  options->AddChildItem(new PropertyGridItem("Minimum Ray Length", "0.50"));
  options->AddChildItem(new PropertyGridItem("Name", "Camera Group #1"));
  options->Expand();
  grid.EndUpdate();
  grid.resize(420, 400);
  grid.show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));
  const PropertyGridPaintManager* look = grid.GetPaintManager();
  int need = 0;
  for (int i = 0; i < options->ChildCount(); ++i) need = std::max(need, look->CaptionNeed(options->Child(i)));

  struct Case {
    int width;
    bool namesFit;   // the widest name fits beside 60 pixels of value
    bool wraps;      // the hint takes more than one line
  };
  for (const Case& c : {Case{420, true, false}, Case{260, true, true}, Case{160, false, true}}) {
    SCOPED_TRACE(c.width);
    grid.resize(c.width, 400);
    QApplication::processEvents();
    const int viewport = grid.View()->viewport()->width();
    const int divider = grid.GetDividerPos();
    if (c.namesFit) {
      EXPECT_GE(divider, need);
    } else {
      EXPECT_EQ(divider, viewport - 60) << "the values keep their room";
    }
    EXPECT_GE(divider, viewport / 2);
    for (int i = 0; i < options->ChildCount() && c.namesFit; ++i) {
      const PropertyGridItem* item = options->Child(i);
      const QRect box = look->CaptionTextRect(item, grid.ItemRect(item), divider);
      EXPECT_LE(QFontMetrics(look->GetItemFont(item, false)).horizontalAdvance(item->Caption()), box.width())
          << item->Caption().toStdString();
    }
    const QRect row = grid.ItemRect(hint);
    const QRect box = look->CaptionTextRect(hint, row, divider);
    const QRect text = QFontMetrics(look->GetItemFont(hint, false))
                           .boundingRect(QRect(box.topLeft(), QSize(box.width(), 100000)),
                                         PropertyGridPaintManager::CaptionTextFlags(hint), hint->Caption());
    EXPECT_LE(text.width(), box.width());
    EXPECT_LE(text.height(), box.height()) << "the row grows to its wrapped caption";
    EXPECT_LE(box.right(), viewport);
    if (c.wraps) {
      EXPECT_GT(row.height(), 30);
    } else {
      EXPECT_EQ(row.height(), 30);
    }
    GuiTesting::SaveSnapshot(&grid, "kit/property_grid_captions_" + std::to_string(c.width));
  }

  // The user drags the divider to three quarters of a narrow grid; it stays there, also as
  // a fraction when the grid grows again.
  const QRect row = grid.ItemRect(options->Child(0));
  const int from = grid.GetDividerPos();
  const int to = grid.View()->viewport()->width() * 3 / 4;
  QTest::mousePress(grid.View()->viewport(), Qt::LeftButton, {}, QPoint(from, row.center().y()));
  QTest::mouseMove(grid.View()->viewport(), QPoint(to, row.center().y()));
  QTest::mouseRelease(grid.View()->viewport(), Qt::LeftButton, {}, QPoint(to, row.center().y()));
  EXPECT_EQ(grid.GetDividerPos(), to);
  grid.resize(420, 400);
  QApplication::processEvents();
  EXPECT_NEAR(grid.GetDividerPos(), grid.View()->viewport()->width() * 3 / 4, 2);
}
