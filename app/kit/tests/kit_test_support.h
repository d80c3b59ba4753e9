#pragma once

// What the kit's GUI tests share: the dark theme installed for a test and taken off again,
// pixels read at logical positions whatever the scale, and screenshot names per scale.
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"

#include <QtGui/QImage>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace KitTesting {

// The folder of the screenshots of this run: kit/100/ or kit/200/ after the scale.
inline std::string Snapshot(QWidget* widget, const std::string& name) {
  const int percent = qRound(qApp->devicePixelRatio() * 100);
  return GuiTesting::SaveSnapshot(widget, "kit/" + std::to_string(percent) + "/" + name);
}

// The widget as drawn, at device pixels.
inline QImage Grab(QWidget* widget) { return widget->grab().toImage(); }

// The colour at a logical point of a grabbed image (the centre of its device pixels).
inline QRgb PixelAt(const QImage& image, int x, int y) {
  const qreal ratio = image.devicePixelRatio();
  return image.pixel(qFloor(x * ratio + ratio / 2 - 0.5), qFloor(y * ratio + ratio / 2 - 0.5)) | 0xFF000000u;
}

inline bool Near(QRgb a, QRgb b, int tolerance = 3) {
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline std::string Hex(QRgb colour) { return QColor(colour).name().toStdString(); }

// Number of pixels within `rect` (logical) whose colour is near `colour`.
inline int CountNear(const QImage& image, const QRect& rect, QRgb colour, int tolerance = 12) {
  const qreal ratio = image.devicePixelRatio();
  const QRect device(QPoint(qFloor(rect.left() * ratio), qFloor(rect.top() * ratio)),
                     QSize(qCeil(rect.width() * ratio), qCeil(rect.height() * ratio)));
  int count = 0;
  for (int y = qMax(0, device.top()); y <= qMin(image.height() - 1, device.bottom()); ++y)
    for (int x = qMax(0, device.left()); x <= qMin(image.width() - 1, device.right()); ++x)
      if (Near(image.pixel(x, y), colour, tolerance)) ++count;
  return count;
}

// Installs the application's dark theme for one test and restores the previous look after.
class Themed : public ::testing::Test {
 protected:
  void SetUp() override {
    mStyleName = QApplication::style()->name();
    mPalette = QApplication::palette();
    mFont = QApplication::font();
    KitTheme::Apply(*qApp);
  }
  void TearDown() override {
    QApplication::setStyle(QStyleFactory::create(mStyleName.isEmpty() ? QStringLiteral("Fusion") : mStyleName));
    QApplication::setPalette(mPalette);
    QApplication::setFont(mFont);
  }

  // Shows a top-level widget and waits until it is exposed.
  static void ShowAndWait(QWidget* widget) {
    widget->show();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return widget->isVisible() && widget->windowHandle() &&
                                                 widget->windowHandle()->isExposed(); }));
  }
  // Shows and activates a window, for tests that need the keyboard focus.
  static void ShowActive(QWidget* widget) {
    ShowAndWait(widget);
    widget->activateWindow();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return widget->isActiveWindow(); }));
  }

 private:
  QString mStyleName;
  QPalette mPalette;
  QFont mFont;
};

}  // namespace KitTesting
