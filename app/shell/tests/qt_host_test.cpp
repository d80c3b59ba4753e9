// The Qt host inside a pane: modality, focus in and out by Tab, and the caption strip.
#include "app/shell/qt_host.h"
#include "app/testing/gui_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A pane's window: keeps the left presses that reach it.
class Pane : public QWidget {
 public:
  // Both counters rise only in the overrides below, so they show what reached the pane itself and
  // not what a child widget kept. lastPress is in whatever local coordinates the event carried.
  int presses = 0, doubleClicks = 0;
  QPointF lastPress;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    lastPress = event->position();
  }
  // QWidget's own handler passes a double click on to mousePressEvent; this override doesn't, so a
  // double click never adds to presses by that path.
  void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

// The pane is the ancestor of every widget here and deletes them with itself, so the pointers need
// no cleanup. Creation order sets Qt's focus chain: outside, first, last, afterwards.
struct HostedPanel {
  Pane pane;
  QLineEdit* outside = nullptr;
  QWinWidget* host = nullptr;
  QLineEdit* first = nullptr;
  QLineEdit* last = nullptr;
  QLineEdit* afterwards = nullptr;

  HostedPanel() {
    pane.setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(&pane);
    outside = new QLineEdit("outside", &pane);
    layout->addWidget(outside);
    host = new QWinWidget(&pane);
    layout->addWidget(host);
    auto* inner = new QVBoxLayout(host);
    first = new QLineEdit("first", host);
    last = new QLineEdit("last", host);
    inner->addWidget(first);
    inner->addWidget(last);
    // Next in Qt's own focus chain: Tab from the panel must go to the pane instead.
    afterwards = new QLineEdit("afterwards", &pane);
    layout->addWidget(afterwards);
    pane.resize(300, 200);
    pane.show();
    pane.activateWindow();
  }
};

TEST(QtHost, ModalDialogDisablesThePaneUntilHiddenAndGivesTheFocusBack) {
  HostedPanel panel;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel.pane));
  // The focus has to be in a known widget before the dialog opens, or there would be nothing
  // definite to give back.
  panel.outside->setFocus();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return panel.outside->hasFocus(); }));

  auto* dialog = new QDialog(panel.host);
  dialog->setModal(true);
  dialog->show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return dialog->isVisible(); }));
  EXPECT_FALSE(panel.pane.isEnabled());
  EXPECT_TRUE(panel.host->ParentDisabled());

  dialog->hide();
  // The pane must be enabled again as soon as hide() returns, while the focus may need further
  // events and is waited for.
  EXPECT_TRUE(panel.pane.isEnabled());
  EXPECT_FALSE(panel.host->ParentDisabled());
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return panel.outside->hasFocus(); }));
  delete dialog;
}

TEST(QtHost, TabLeavesThePanelAfterItsLastWidget) {
  HostedPanel panel;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel.pane));
  panel.first->setFocus();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return panel.first->hasFocus(); }));
  QTest::keyClick(panel.first, Qt::Key_Tab);
  EXPECT_TRUE(panel.last->hasFocus());
  QTest::keyClick(panel.last, Qt::Key_Tab);
  EXPECT_TRUE(panel.pane.hasFocus()) << "focus left for the pane";
  EXPECT_FALSE(panel.afterwards->hasFocus());
}

TEST(QtHost, LeftPressInTheCaptionStripReachesThePane) {
  HostedPanel panel;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.pane));
  QTest::mouseClick(panel.first, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(panel.pane.presses, 1);
  // The outside edit lies above the panel, so a position mapped to the pane would have a larger y.
  // Expecting (5, 5) fixes that the point arrives in the clicked widget's own coordinates.
  EXPECT_EQ(panel.pane.lastPress, QPointF(5, 5));
  QTest::mouseDClick(panel.first, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_GE(panel.pane.doubleClicks, 1);
  // A simulated double click brings presses of its own, so the count is taken afresh here.
  const int presses = panel.pane.presses;
  // Below the strip the press stays with the panel's widget.
  panel.first->setMinimumHeight(60);
  // The layout has to apply the new minimum height first, so that y = 40 falls inside the line
  // edit.
  QApplication::processEvents();
  QTest::mouseClick(panel.first, Qt::LeftButton, {}, QPoint(5, 40));
  EXPECT_EQ(panel.pane.presses, presses);
}

}  // namespace
