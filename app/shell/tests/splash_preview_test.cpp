// The splash window and the camera preview bitmap window, as real widgets.
#include "app/shell/camera_preview.h"
#include "app/shell/splash.h"
#include "app/testing/gui_test_support.h"
#include "camera/frames/bitmap.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A preview window on a screen of a chosen pixel size.
class PreviewOnScreen : public cGraphic {
 public:
  explicit PreviewOnScreen(int bitsPerPixel) : mBits(bitsPerPixel) {}
  // Replaces the screen's real depth, so each case runs the same on whatever display the tests
  // have.
  int ScreenBitsPerPixel() const override { return mBits; }

 private:
  int mBits;
};

TEST(CameraPreview, BitmapFollowsTheSizeOnlyOnSixteenAndThirtyTwoBitScreens) {
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    PreviewOnScreen preview(bits);
    preview.resize(200, 100);
    preview.show();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return preview.Bitmap() != nullptr; }));
    EXPECT_EQ(preview.Bitmap()->Width(), 200);
    EXPECT_EQ(preview.Bitmap()->Height(), 100);
    EXPECT_EQ(preview.Bitmap()->BitsPerPixel(), bits);
    // The two counters tell a new bitmap object from a resized one: the resize below must raise
    // the reinits and leave the creations as they are.
    const int creations = preview.BitmapCreations();
    const int reinits = preview.BitmapReinits();
    preview.PrepareBitmap(200, 100);   // same size: nothing re-made
    EXPECT_EQ(preview.BitmapCreations(), creations);
    EXPECT_EQ(preview.BitmapReinits(), reinits);
    preview.resize(320, 90);
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return preview.Bitmap()->Width() == 320; }));
    EXPECT_EQ(preview.Bitmap()->Height(), 90);
    EXPECT_EQ(preview.BitmapCreations(), creations);
    EXPECT_GT(preview.BitmapReinits(), reinits);
    // What is drawn into the bitmap reaches the screen.
    preview.Bitmap()->FillRect(0, 0, 320, 90, 0x00FF00);
    preview.repaint();
    const QImage shown = preview.grab().toImage();
    // 0x00FF00 has its full byte in the middle, so it is green whether red or blue comes first.
    // Red gets a small tolerance, up to 15.
    EXPECT_EQ(QColor(shown.pixel(10, 10)).green(), 255);
    EXPECT_LT(QColor(shown.pixel(10, 10)).red(), 16);
  }
  for (int bits : {8, 24}) {
    PreviewOnScreen preview(bits);
    preview.resize(200, 100);
    preview.show();
    // There is no condition to wait for when nothing should happen, so the show and resize events
    // just get a moment to run before the direct request.
    QTest::qWait(1);
    preview.PrepareBitmap(64, 64);
    EXPECT_EQ(preview.Bitmap(), nullptr) << bits;
    preview.repaint();   // paints without a bitmap
  }
  // A colour depth of 24 is stored in 32 bits per pixel and therefore gets a bitmap, unlike a
  // screen that reports 24 bits per pixel above.
  EXPECT_EQ(cGraphic::BitsPerPixelForDepth(24), 32);
  EXPECT_EQ(cGraphic::BitsPerPixelForDepth(16), 16);
}

TEST(Splash, CentredTranslucentIgnoresEscapeAndDrags) {
  CTransparentSplashDlg splash;
  splash.show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return splash.isVisible(); }));
  EXPECT_EQ(splash.size(), QSize(756, 568));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::center() rounds to whole pixels: a width of 756 starting at 0 gives 377. One pixel of
  // difference is therefore allowed.
  EXPECT_LE(std::abs(splash.geometry().center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(splash.geometry().center().y() - area.center().y()), 1);
  // Corners transparent, the panel opaque.
  EXPECT_EQ(qAlpha(splash.Composed().pixel(0, 0)), 0);
  // Half of 756 by 568, the middle of the image.
  EXPECT_EQ(qAlpha(splash.Composed().pixel(378, 284)), 255);
  GuiTesting::SaveSnapshot(&splash, "app_shell/splash");

  // Escape closes an ordinary QDialog; the splash has to stay up.
  QTest::keyClick(&splash, Qt::Key_Escape);
  EXPECT_TRUE(splash.isVisible());

  const QPoint before = splash.pos();
  QTest::mousePress(&splash, Qt::LeftButton, {}, QPoint(100, 100));
  // A move event names no button of its own, and the held left button goes in the button state.
  // The global point is worked out before the window moves.
  QMouseEvent move(QEvent::MouseMove, QPointF(140, 130), splash.mapToGlobal(QPointF(140, 130)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&splash, &move);
  QTest::mouseRelease(&splash, Qt::LeftButton, {}, QPoint(140, 130));
  // From (100, 100) to (140, 130) is 40 right and 30 down; the release must add nothing to it.
  EXPECT_EQ(splash.pos(), before + QPoint(40, 30));
  splash.HideAll();
  EXPECT_FALSE(splash.isVisible());
}

}  // namespace
