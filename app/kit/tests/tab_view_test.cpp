// Tab views: the selected tab flat and dark with cut corners and a light top line, the
// others only their captions on the strip's gradient.
#include "app/kit/tab_view.h"

#include "app/kit/tests/kit_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

using KitTesting::PixelAt;

namespace {

class TabViews : public KitTesting::Themed {
 protected:
  void SetUp() override {
    Themed::SetUp();
    mView = std::make_unique<CRZTabView>();
    mView->addTab(new QLabel("Calibration page"), "Calibration");
    mView->addTab(new QLabel("Ground plane page"), "Ground Plane");
    mView->resize(360, 200);
    ShowAndWait(mView.get());
  }
  void TearDown() override {
    mView.reset();
    Themed::TearDown();
  }
  // A tab's rectangle as the theme draws it: the bar's item moved down 2 at the top.
  QRect TabRect(int index) const {
    QRect r = mView->Bar()->tabRect(index);
    r.setTop(r.top() + 2);
    return r;
  }
  std::unique_ptr<CRZTabView> mView;
};

}  // namespace

TEST_F(TabViews, ThemeColoursAfterItsRefresh) {
  const CRZTabBaseTheme& theme = *mView->Theme();
  EXPECT_EQ(theme.Outline(), QColor(0, 0, 0));
  EXPECT_EQ(theme.SelectedTab(), QColor(60, 60, 60));
  EXPECT_EQ(theme.OtherTabs(), QColor(60, 60, 60));
  EXPECT_EQ(theme.Background(), QColor(60, 60, 60));
  EXPECT_EQ(theme.Text(), QColor(170, 170, 170));
  EXPECT_EQ(theme.SelectedText(), QColor(235, 235, 235));
  // Other tabs: from the colour blended half with RGB(150, 150, 150) to the colour itself.
  const QBrush other = theme.FillTab(QRect(0, 0, 10, 10), false, QTabWidget::South);
  ASSERT_NE(other.gradient(), nullptr);
  const QGradientStops stops = other.gradient()->stops();
  EXPECT_EQ(stops.front().second, QColor(105, 105, 105));
  EXPECT_EQ(stops.back().second, QColor(60, 60, 60));
  EXPECT_EQ(theme.FillTab(QRect(0, 0, 10, 10), true, QTabWidget::North).color(), QColor(60, 60, 60));
}

TEST_F(TabViews, SelectedTabIsOutlinedAndTheOtherStandsOnTheStrip) {
  for (int selected : {0, 1}) {
    SCOPED_TRACE(selected);
    mView->setCurrentIndex(selected);
    mView->repaint();
    const QImage image = KitTesting::Grab(mView.get());
    const QRect on = TabRect(selected), off = TabRect(1 - selected);
    const int middle = on.center().y();
    EXPECT_EQ(PixelAt(image, on.left(), middle), qRgb(0, 0, 0));
    EXPECT_EQ(PixelAt(image, on.right(), middle), qRgb(0, 0, 0));
    EXPECT_EQ(PixelAt(image, on.left() + 4, on.top() - 2), qRgb(0, 0, 0));              // top outline
    EXPECT_EQ(PixelAt(image, on.left() + 4, on.top() - 1), CRZTabBaseTheme::kHighlight);  // light line
    EXPECT_NE(PixelAt(image, on.left(), on.top() - 2), qRgb(0, 0, 0));                  // the cut corner
    EXPECT_EQ(PixelAt(image, on.left() + 2, middle), qRgb(60, 60, 60));                 // flat fill
    EXPECT_EQ(PixelAt(image, on.center().x(), mView->Bar()->geometry().bottom() + 1), qRgb(60, 60, 60));  // joined
    // The other tab: no outline, the strip's gradient shows through.
    EXPECT_NE(PixelAt(image, off.left(), middle), qRgb(0, 0, 0));
    EXPECT_NE(PixelAt(image, off.left() + 2, middle), qRgb(60, 60, 60));
    // Caption colours swap with the selection.
    EXPECT_GT(KitTesting::CountNear(image, on, qRgb(235, 235, 235), 10), 3);
    EXPECT_EQ(KitTesting::CountNear(image, off, qRgb(235, 235, 235), 10), 0);
    EXPECT_GT(KitTesting::CountNear(image, off, qRgb(170, 170, 170), 10), 3);
  }
  KitTesting::Snapshot(mView.get(), "tabs/tab_view");
}

TEST_F(TabViews, ClickingATabSwitchesPages) {
  QTest::mouseClick(mView->Bar(), Qt::LeftButton, {}, mView->Bar()->tabRect(1).center());
  EXPECT_EQ(mView->currentIndex(), 1);
  EXPECT_EQ(qobject_cast<QLabel*>(mView->currentWidget())->text(), "Ground plane page");
}

TEST_F(TabViews, EmptyTabViewShowsOnlyBackgroundAndBorder) {
  CRZTabView empty;
  empty.resize(200, 120);
  ShowAndWait(&empty);
  empty.repaint();
  const QImage image = KitTesting::Grab(&empty);
  EXPECT_EQ(PixelAt(image, 0, 0), qRgb(0, 0, 0));
  for (int y : {1, 5, 10, 60}) EXPECT_EQ(PixelAt(image, 100, y), qRgb(60, 60, 60)) << y;
  KitTesting::Snapshot(&empty, "tabs/empty");
}
