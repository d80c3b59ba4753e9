// The camera pane's small controls: the slider's tooltip and look, the splitter's
// dragging, clamping, cancelling and remembered position, and the gradient label.
#include "app/kit/gradient_label.h"
#include "app/kit/slider_ctrl.h"
#include "app/kit/splitter.h"

#include "app/kit/tests/kit_test_support.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QHelpEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolTip>

using KitTesting::PixelAt;

namespace {

// Drives three widgets with synthetic Qt events and checks them through their getters, grabbed
// pixels and an ini file. The slider tests change its value and compare tooltip text or whole
// images. The splitter tests build a Pane, move its bar with DragHandle or by call, and read the
// sizes back. Those about the remembered position put the Pane in an inner scope, because it has
// to be destroyed before the profile is synced and read. Each splitter test works on its own
// temporary folder, so no stored position leaks from one test to another.
class SmallControls : public KitTesting::Themed {};

// Drags `handle` of a splitter by `distance` along its axis, optionally cancelling with
// Escape before the release.
void DragHandle(QSplitterHandle* handle, int distance, bool escape = false) {
  const bool stacked = handle->orientation() == Qt::Vertical;
  const QPoint from = handle->rect().center();
  // Taken once, before the press, so that later offsets are measured from a fixed screen point
  // even when the handle moves during the drag.
  const QPoint globalFrom = handle->mapToGlobal(from);
  // Local points follow the handle as it moves; the global ones are the mouse's.
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int offset) {
    const QPoint global = globalFrom + (stacked ? QPoint(0, offset) : QPoint(offset, 0));
    // The local position is worked out again for each event. With live resizing the handle has
    // already moved by the time the next event is built, so a position computed once would be
    // wrong.
    QMouseEvent event(type, handle->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 0);
  // Integer division truncates toward zero: a distance of -50 gives moves to -12, -25, -37 and
  // -50. The last step is the full distance, the same point as the release.
  for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, distance * step / 4);
  // The key arrives while the button is still down, and the release follows all the same. A
  // cancelled drag must therefore also ignore that last release.
  if (escape) QTest::keyClick(handle, Qt::Key_Escape);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, distance);
}

// A pane owning a splitter of a report-like upper window and a properties-like lower one.
struct Pane {
  QWidget owner;
  CSSplitter* splitter;
  QLabel* first = new QLabel("report");
  QLabel* second = new QLabel("properties");
  // The area is 240 by 300 and both windows have a minimum of 30, figures the expected sizes below
  // are worked out from. The number becomes part of the key under which the position is stored.
  Pane(QSettings* profile, int mode, int number = 115) : splitter(new CSSplitter(profile)) {
    owner.resize(240, 300);
    first->setAutoFillBackground(true);
    second->setAutoFillBackground(true);
    splitter->CreateSplitter(mode, &owner, first, second, number, QRect(0, 0, 240, 300), 30, 30);
  }
  // In a stacked pane index 1 is the lower window and index 0 the upper; side by side, index 0 is
  // the left one.
  int Lower() const { return splitter->sizes()[1]; }
  int Left() const { return splitter->sizes()[0]; }
};

}  // namespace

TEST_F(SmallControls, SliderTooltipCountsFromTheTopOfTheRange) {
  struct Case { int minimum, maximum, position; const char* text; };
  // The expected text is the maximum minus the position: 100 - 30 gives 70, and 10 - (-10) gives
  // 20. A range of a single value gives 0.
  const Case cases[] = {{0, 100, 30, "70"}, {0, 100, 0, "100"}, {0, 255, 255, "0"}, {-10, 10, -10, "20"}, {1, 1, 1, "0"}};
  CRZSliderCtrl slider;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The range goes first because a Qt slider clamps a value to the range in force when it is
    // set.
    slider.setRange(c.minimum, c.maximum);
    slider.setValue(c.position);
    EXPECT_EQ(slider.ToolTipText(), c.text);
  }
  // The tooltip shown on hovering is that text.
  slider.setRange(0, 100);
  slider.setValue(30);
  slider.resize(160, 24);
  ShowAndWait(&slider);
  // Sending the help event directly avoids waiting for the hover delay of a real mouse.
  QHelpEvent help(QEvent::ToolTip, QPoint(20, 10), slider.mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(&slider, &help);
  ASSERT_TRUE(GuiTesting::WaitFor([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), "70");
  // The tooltip is shared by the whole application, so it is taken down before other tests run.
  QToolTip::hideText();
}

TEST_F(SmallControls, SliderNeverDrawsAFocusRectangle) {
  QWidget window;
  auto* slider = new CRZSliderCtrl(Qt::Horizontal, &window);
  auto* other = new QLabel("x", &window);
  other->setFocusPolicy(Qt::StrongFocus);
  slider->setGeometry(4, 4, 160, 24);
  other->setGeometry(4, 40, 20, 20);
  slider->setRange(0, 100);
  slider->setValue(40);
  window.resize(170, 70);
  ShowActive(&window);
  // Another widget holds the focus first, which gives a reference image of the slider without it.
  other->setFocus();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return other->hasFocus(); }));
  const QImage unfocused = KitTesting::Grab(slider);
  slider->setFocus();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return slider->hasFocus(); }));
  // One step right and one back leave the value at 40, so a difference between the two images
  // could come from the focus but not from a moved handle.
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(slider->value(), 40);
  EXPECT_EQ(KitTesting::Grab(slider), unfocused);
  EXPECT_EQ(PixelAt(unfocused, 1, 1), KitTheme::kListBackground);
  // Groove and handle are drawn over it.
  const QRect all = slider->rect();
  // Counts the pixels that are not background. The image is in device pixels, so the count is
  // divided by the square of the pixel ratio; at a ratio of 2, four image pixels make one of the
  // widget's. Of the 160 x 24 = 3840 pixels, more than 320 must be drawn.
  const int drawn = all.width() * all.height() - KitTesting::CountNear(unfocused, all, KitTheme::kListBackground, 2) /
                                                     qRound(unfocused.devicePixelRatio() * unfocused.devicePixelRatio());
  EXPECT_GT(drawn, all.width() * 2);
  KitTesting::Snapshot(&window, "small/slider");
}

// A disabled slider without its thumb draws the same whatever its value; with the thumb
// the value shows.
TEST_F(SmallControls, SliderWithoutItsThumbShowsNoValue) {
  QWidget window;
  auto* slider = new CRZSliderCtrl(Qt::Vertical, &window);
  slider->setGeometry(4, 4, 24, 120);
  slider->setRange(0, 100);
  window.resize(40, 130);
  ShowActive(&window);
  const auto imageAt = [&](int value) {
    slider->setValue(value);
    return KitTesting::Grab(slider);
  };
  slider->setEnabled(false);
  // Shows first that the value is visible with the thumb, even when disabled. Without this the
  // equality below could hold for a slider that never shows its value.
  EXPECT_NE(imageAt(10), imageAt(90)) << "the thumb shows where the value is";
  slider->SetThumbShown(false);
  EXPECT_FALSE(slider->ThumbShown());
  EXPECT_EQ(imageAt(10), imageAt(90));
  KitTesting::Snapshot(&window, "small/slider_without_thumb");
  slider->SetThumbShown(true);
  EXPECT_NE(imageAt(10), imageAt(90));
}

TEST_F(SmallControls, StackedSplitterStartsAtTwiceTheMinimumAndRemembersAcrossRestarts) {
  QTemporaryDir folder;
  QSettings profile(folder.filePath("Lumetra.ini"), QSettings::IniFormat);
  {
    Pane pane(&profile, CSSplitter::kStacked);
    ShowAndWait(&pane.owner);
    // Twice the minimum of 30, as the profile is still empty.
    EXPECT_EQ(pane.Lower(), 60);
    EXPECT_EQ(pane.Left() + pane.Lower() + CSSplitter::kBarThickness, 300);
    KitTesting::Snapshot(&pane.owner, "small/splitter_stacked");
    pane.splitter->SetLiveResize(true);
    // Dragging the bar up by 50 adds 50 to the lower window: 60 + 50 = 110.
    DragHandle(pane.splitter->handle(1), -50);
    EXPECT_EQ(pane.Lower(), 110);
    // Resizing keeps the lower height; the upper window takes the rest.
    pane.splitter->resize(240, 360);
    EXPECT_EQ(pane.Lower(), 110);
  }  // closing the pane stores the position
  profile.sync();
  // The key carries the orientation letter and the splitter number, and the stored value is the
  // lower height rather than the bar's position from the top.
  EXPECT_EQ(profile.value("splt/init_h115/HorizSplitPos").toInt(), 110);
  Pane reopened(&profile, CSSplitter::kStacked);
  ShowAndWait(&reopened.owner);
  EXPECT_EQ(reopened.Lower(), 110);
  // Another splitter number has its own entry.
  Pane another(&profile, CSSplitter::kStacked, 116);
  EXPECT_EQ(another.Lower(), 60);
}

TEST_F(SmallControls, SideBySideSplitterClampsAndStoresTheLeftWidth) {
  QTemporaryDir folder;
  QSettings profile(folder.filePath("Lumetra.ini"), QSettings::IniFormat);
  {
    Pane pane(&profile, CSSplitter::kSideBySide, 7);
    ShowAndWait(&pane.owner);
    EXPECT_EQ(pane.Left(), 60);
    // From a left width of 60 this asks for -140, and the bar stops at the minimum of 30.
    DragHandle(pane.splitter->handle(1), -200);  // past the left minimum
    EXPECT_EQ(pane.Left(), 30);
    DragHandle(pane.splitter->handle(1), 400);  // past the right minimum
    EXPECT_EQ(pane.Left(), 240 - 30 - CSSplitter::kBarThickness);
    pane.splitter->SetSplitPosition(101);
    // A position of 101 gives a left width of 100, and that width is what the profile holds
    // afterwards.
    EXPECT_EQ(pane.Left(), 100);
  }
  profile.sync();
  EXPECT_EQ(profile.value("splt/init_v7/VertSplitPos").toInt(), 100);
  Pane reopened(&profile, CSSplitter::kSideBySide, 7);
  ShowAndWait(&reopened.owner);
  EXPECT_EQ(reopened.Left(), 100);
}

TEST_F(SmallControls, EscapeDuringADragLeavesTheWindowsAsTheyWere) {
  QTemporaryDir folder;
  QSettings profile(folder.filePath("Lumetra.ini"), QSettings::IniFormat);
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "tracker");
    Pane pane(&profile, CSSplitter::kStacked);
    pane.splitter->SetLiveResize(live);
    auto* focus = new QLabel("focus", &pane.owner);
    focus->setFocusPolicy(Qt::StrongFocus);
    ShowActive(&pane.owner);
    focus->setFocus();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return focus->hasFocus(); }));
    // Both passes use the same profile and splitter number, so the second may start where the
    // first one closed. The sizes are therefore read here and not assumed.
    const QList<int> before = pane.splitter->sizes();
    DragHandle(pane.splitter->handle(1), -80, /*escape=*/true);
    EXPECT_EQ(pane.splitter->sizes(), before);
    EXPECT_TRUE(focus->hasFocus());  // focus back where it was
    // Without Escape the same drag moves the bar.
    DragHandle(pane.splitter->handle(1), -80);
    // Also shows that the cancelled drag left nothing behind that blocks the next one.
    EXPECT_EQ(pane.Lower(), before[1] + 80);
  }
}

TEST_F(SmallControls, HidingTheLowerWindowGivesTheUpperAllAndShowingRestoresIt) {
  QTemporaryDir folder;
  QSettings profile(folder.filePath("Lumetra.ini"), QSettings::IniFormat);
  {
    Pane pane(&profile, CSSplitter::kStacked);
    ShowAndWait(&pane.owner);
    // For a stacked splitter the position counts from the top: 200 of 300 leaves 100 below.
    pane.splitter->SetSplitPosition(200);
    EXPECT_EQ(pane.Lower(), 100);
    pane.splitter->HideBottomPane();
    EXPECT_FALSE(pane.second->isVisible());
    EXPECT_EQ(pane.first->height(), 300);
    pane.splitter->resize(240, 280);
    EXPECT_EQ(pane.first->height(), 280);
    pane.splitter->ShowBottomPane();
    EXPECT_TRUE(pane.second->isVisible());
    // The lower height from before hiding comes back although the splitter shrank to 280
    // meanwhile; the upper window bears the loss.
    EXPECT_EQ(pane.Lower(), 100);
    pane.splitter->HideBottomPane();
  }  // closed while collapsed: the last stored position stays
  profile.sync();
  // Nothing was stored earlier in this profile, so a missing key shows that neither moving the bar
  // by call nor closing while collapsed wrote one.
  EXPECT_FALSE(profile.contains("splt/init_h115/HorizSplitPos"));
}

TEST_F(SmallControls, GradientLabelPaintsItsGradientAndRepaintsOnNewText) {
  struct CountingLabel : CGradientLabel {
    int mPaints = 0;
    void paintEvent(QPaintEvent* event) override {
      ++mPaints;
      CGradientLabel::paintEvent(event);
    }
  } label;
  label.SetText("Camera 12");
  label.SetLabelFont(KitTheme::UiFontFamily(), 90, 500);
  label.resize(160, 40);
  ShowAndWait(&label);
  const QImage image = KitTesting::Grab(&label);
  // The column at 150 lies to the right of the caption, so the top and bottom rows show the bare
  // gradient, from grey 46 to grey 51.
  EXPECT_TRUE(KitTesting::Near(PixelAt(image, 150, 0), qRgb(46, 46, 46), 1));
  EXPECT_TRUE(KitTesting::Near(PixelAt(image, 150, 39), qRgb(51, 51, 51), 1));
  EXPECT_GT(KitTesting::CountNear(image, QRect(5, 0, 80, 40), qRgb(255, 255, 255), 40), 10);
  EXPECT_EQ(KitTesting::CountNear(image, QRect(0, 0, 5, 40), qRgb(255, 255, 255), 40), 0);  // 5 pixels in
  KitTesting::Snapshot(&label, "small/gradient_label");
  // Read after the grab, since grabbing a widget paints it as well.
  const int paints = label.mPaints;
  label.SetText("Camera 13");
  // No events are processed between the two lines, so the count can only rise if SetText paints
  // before it returns.
  EXPECT_GT(label.mPaints, paints);  // at once, not on a later event
}
