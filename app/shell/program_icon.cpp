/*
 * Paints the icon with QPainter from shapes given as fractions of the size, so one routine serves
 * each size in kSizes. Draw layers them back to front: square, housing, lights, marker. Icon
 * collects the results in one QIcon.
 */
#include "app/shell/program_icon.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QRadialGradient>

#include <algorithm>
#include <cmath>

namespace ProgramIcon {

QImage Draw(int size) {
  size = std::clamp(size, 8, 1024);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const QPointF centre(s / 2, s / 2);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 38, 48));
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);

  // The lens housing, then its ring of lights.
  p.setBrush(QColor(58, 70, 84));
  p.drawEllipse(centre, s * 0.40, s * 0.40);
  p.setBrush(QColor(18, 22, 28));
  p.drawEllipse(centre, s * 0.22, s * 0.22);
  constexpr int kLights = 8;
  const double ring = s * 0.31;
  // The radius has a floor of one pixel so the lights survive in small icons: at 16 pixels 0.045
  // gives 0.72 and becomes 1, at 64 it is 2.88.
  const double light = std::max(1.0, s * 0.045);
  p.setBrush(QColor(235, 72, 58));
  for (int i = 0; i < kLights; ++i) {
    const double angle = 2 * M_PI * i / kLights;
    p.drawEllipse(centre + QPointF(ring * std::cos(angle), ring * std::sin(angle)), light, light);
  }

  // The marker: a lit sphere.
  QRadialGradient sphere(centre - QPointF(s * 0.04, s * 0.04), s * 0.14);
  sphere.setColorAt(0, QColor(255, 255, 255));
  sphere.setColorAt(1, QColor(150, 200, 235));
  p.setBrush(sphere);
  p.drawEllipse(centre, s * 0.11, s * 0.11);
  return image;
}

QIcon Icon() {
  QIcon icon;
  for (int size : kSizes) icon.addPixmap(QPixmap::fromImage(Draw(size)));
  return icon;
}

}  // namespace ProgramIcon
