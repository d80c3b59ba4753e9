/*
 * Draws the camera pane's images with QPainter at run time, so no picture files are needed. The
 * functions share no state: each one fills a fresh transparent pixmap, paints on it and returns it
 * by value, leaving any caching to the caller. Model pictures come from a table of caption, body
 * colour and lens count, while the icons are chosen by index or command number. Unknown numbers
 * still give a picture, because each choice ends in a fallback.
 */
#include "app/panes/camera/camera_pictures.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace CameraPictures {

namespace {

// More than one lens selects the wide bar-shaped body in ModelPicture; a single lens gives the
// square one.
struct Model {
  const char* caption;
  QRgb body;
  int lenses;
};

// Index 0 is the unknown camera; the others one model family each.
constexpr Model kModels[] = {
    {"?", 0x5A5A5A, 1},       {"Tarvik R2", 0x3C6E9E, 1}, {"Oskalt", 0x2F2F2F, 1},
    {"Pelquin", 0x7A5230, 1}, {"Morvid", 0x4A4A6A, 3},    {"Bexal", 0x4F6A4A, 3},
    {"Gossam", 0x6A4A5A, 1},  {"Tavno", 0x5A6A7A, 1},     {"Drevan", 0x3A5A5A, 1},
};

}  // namespace

QPixmap ModelPicture(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kModels))) index = 0;
  const Model& model = kModels[index];
  QPixmap picture(106, 106);
  // A new QPixmap has undefined content, so it must be cleared before painting.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient body(0, 20, 0, 86);
  // The table's colours have no alpha bits; fromRgb ignores alpha and yields an opaque colour.
  body.setColorAt(0, QColor::fromRgb(model.body).lighter(140));
  body.setColorAt(1, QColor::fromRgb(model.body).darker(130));
  painter.setPen(QPen(QColor(20, 20, 20), 2));
  painter.setBrush(body);
  const bool bar = model.lenses > 1;
  painter.drawRoundedRect(bar ? QRectF(4, 36, 98, 34) : QRectF(16, 16, 74, 74), 10, 10);
  painter.setBrush(QColor(15, 15, 15));
  for (int lens = 0; lens < model.lenses; ++lens) {
    // Three lenses sit at x = 22, 53 and 84, which with radius 11 stay inside the bar's 4 to 102.
    const QPointF centre = bar ? QPointF(22 + lens * 31, 53) : QPointF(53, 50);
    const double radius = bar ? 11 : 22;
    painter.setPen(QPen(QColor(150, 150, 150), 2));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 20, 20));
    painter.drawEllipse(centre, radius * 0.35, radius * 0.35);
    // Restores the dark brush, or the next lens would be filled with the red of this one's centre.
    painter.setBrush(QColor(15, 15, 15));
  }
  painter.setPen(QColor(200, 200, 200));
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  painter.drawText(QRect(0, 90, 106, 16), Qt::AlignCenter, model.caption);
  return picture;
}

QPixmap Ghost() {
  QPixmap ghost(106, 106);
  ghost.fill(Qt::transparent);
  QPainter painter(&ghost);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Alpha 190 of 255 covers about three quarters, so what lies beneath still shows through.
  painter.setBrush(QColor(35, 35, 35, 190));
  painter.drawRoundedRect(QRectF(2, 2, 102, 102), 12, 12);
  return ghost;
}

QIcon ReportImage(int index) {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (index == 0) {  // tracking: a target
    painter.setPen(QPen(QColor(90, 200, 90), 1.5));
    painter.drawEllipse(QPointF(8, 8), 5, 5);
    painter.drawLine(QPointF(8, 1), QPointF(8, 15));
    painter.drawLine(QPointF(1, 8), QPointF(15, 8));
  } else if (index == 1) {  // greyscale: a shaded square
    QLinearGradient shade(2, 2, 14, 14);
    shade.setColorAt(0, QColor(230, 230, 230));
    shade.setColorAt(1, QColor(40, 40, 40));
    painter.setPen(QColor(150, 150, 150));
    painter.setBrush(shade);
    // The half-pixel offset puts the one-pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    painter.drawRect(QRectF(2.5, 2.5, 11, 11));
  } else {  // status: a lamp
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 170, 70));
    painter.drawEllipse(QPointF(8, 8), 4, 4);
  }
  return QIcon(image);
}

// Any command other than 104 and 106 gets the minus sign.
QIcon ToolbarIcon(int command) {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(190, 190, 190), 2));
  if (command == 104) {  // properties
    for (int y : {4, 8, 12}) painter.drawLine(3, y, 13, y);
  } else if (command == 106) {  // add group
    painter.drawLine(8, 2, 8, 14);
    painter.drawLine(2, 8, 14, 8);
  } else {  // remove group
    painter.drawLine(2, 8, 14, 8);
  }
  return QIcon(image);
}

}  // namespace CameraPictures
