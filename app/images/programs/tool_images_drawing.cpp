/*
 * Paints a fixed set of logos, icons and panel pieces with QPainter and returns them as named
 * images. DrawAll makes every picture by its own call, and the calls share constant colours and
 * helpers but no changing state. Icons and logos go through Draw, which smooths edges; the
 * handles, captions and frame paint straight on Blank, so their one-pixel lines keep exact
 * colours.
 */
#include "app/images/programs/tool_images_drawing.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <functional>

namespace ToolImagesDrawing {
namespace {

const QColor kInk(220, 220, 220);
const QColor kDark(40, 40, 40);
const QColor kAccent(226, 60, 48);

QImage Blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // QImage leaves new pixels uninitialised, so without this the unpainted parts would hold
  // garbage.
  image.fill(Qt::transparent);
  return image;
}

// Paints on a blank picture with antialiasing; the painter ends before the picture is kept.
QImage Draw(int width, int height, const std::function<void(QPainter&)>& paint) {
  QImage image = Blank(width, height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  painter.end();
  return image;
}

// The mark of the logos: a ring of lights round a marker, as the program's icon.
void Mark(QPainter& p, const QPointF& centre, double radius) {
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  for (int i = 0; i < 8; ++i) {
    QTransform turn;
    // Qt applies the step added last first: a light is turned about the origin, then moved. With
    // centre (30, 30) and radius 27, i = 2 turns (21.06, 0) to (0, 21.06) and lands at (30,
    // 51.06), below the centre.
    turn.translate(centre.x(), centre.y());
    turn.rotate(45.0 * i);
    p.drawEllipse(turn.map(QPointF(radius * 0.78, 0.0)), radius * 0.14, radius * 0.14);
  }
  p.setBrush(Qt::white);
  p.drawEllipse(centre, radius * 0.3, radius * 0.3);
}

// The logo: the mark and three bars standing for the name, light on transparent.
QImage Logo(int width, int height) {
  return Draw(width, height, [&](QPainter& p) {
    const double r = height * 0.45;
    // Mark leaves the painter without a pen, which keeps the bars free of outlines, and with a
    // white brush, replaced next.
    Mark(p, QPointF(height * 0.5, height * 0.5), r);
    p.setBrush(kInk);
    // At 200 x 60 the bars start at 66 and the longest is 200 - 66 - 6 = 128; the width must
    // exceed 1.2 heights.
    const double left = height * 1.1, span = width - left - height * 0.1;
    const double rows[] = {0.28, 0.5, 0.72};
    const double lengths[] = {1.0, 0.8, 0.55};
    for (int i = 0; i < 3; ++i)
      p.drawRoundedRect(QRectF(left, height * rows[i] - height * 0.06, span * lengths[i], height * 0.12), 2, 2);
  });
}

// A range slider handle: a lighter cap with a notch; its outer edge on the side it closes.
QImage Handle(bool left) {
  constexpr int kWidth = 8, kHeight = 16;
  QImage image = Blank(kWidth, kHeight);
  QPainter p(&image);
  QLinearGradient gradient(0, 0, 0, kHeight);
  gradient.setColorAt(0, QColor(175, 175, 175));
  gradient.setColorAt(1, QColor(110, 110, 110));
  p.fillRect(QRect(0, 0, kWidth, kHeight), gradient);
  p.setPen(QColor(60, 60, 60));
  // Columns run from 0 to 7, so the right handle's edge is column 7.
  const int edge = left ? 0 : kWidth - 1;
  p.drawLine(edge, 0, edge, kHeight - 1);
  p.drawLine(kWidth / 2, 4, kWidth / 2, kHeight - 5);
  p.end();
  return image;
}

// A caption band: the dark gradient of the panes' captions with a light top line.
QImage Caption(int width, int height) {
  QImage image = Blank(width, height);
  QPainter p(&image);
  QLinearGradient gradient(0, 0, 0, height);
  gradient.setColorAt(0, QColor(82, 82, 82));
  gradient.setColorAt(1, QColor(60, 60, 60));
  p.fillRect(image.rect(), gradient);
  p.fillRect(QRect(0, 0, width, 1), QColor(105, 105, 105));
  p.fillRect(QRect(0, height - 1, width, 1), QColor(35, 35, 35));
  p.end();
  return image;
}

// The panel's frame, sliced 29 6 5 6 by its style: the caption band on top, thin dark
// sides and bottom round RGB(60, 60, 60).
QImage CaptionBorder() {
  constexpr int kSide = 48, kTop = 29, kEdge = 6, kBottom = 5;
  QImage image = Blank(kSide, kSide);
  QPainter p(&image);
  // This colour remains only in the middle the slices leave, columns 6 to 41 and rows 29 to 42;
  // everything painted later keeps outside it.
  p.fillRect(image.rect(), QColor(60, 60, 60));
  p.drawImage(0, 0, Caption(kSide, kTop));
  p.fillRect(QRect(0, kTop, 1, kSide - kTop), QColor(30, 30, 30));
  p.fillRect(QRect(kSide - 1, kTop, 1, kSide - kTop), QColor(30, 30, 30));
  p.fillRect(QRect(1, kTop, kEdge - 1, kSide - kTop), QColor(66, 66, 66));
  p.fillRect(QRect(kSide - kEdge, kTop, kEdge - 1, kSide - kTop), QColor(66, 66, 66));
  p.fillRect(QRect(0, kSide - kBottom, kSide, kBottom), QColor(66, 66, 66));
  p.fillRect(QRect(0, kSide - 1, kSide, 1), QColor(30, 30, 30));
  p.end();
  return image;
}

// Sizes are fractions of the side, giving strokes of 1 at 16 pixels and 1.5 at 24. The ink pen
// stays set on return, so callers choose theirs afterwards.
void Axes(QPainter& p, int side) {
  p.setPen(QPen(kInk, side / 16.0));
  p.drawLine(QPointF(side * 0.12, side * 0.1), QPointF(side * 0.12, side * 0.88));
  p.drawLine(QPointF(side * 0.12, side * 0.88), QPointF(side * 0.92, side * 0.88));
}

QImage LineChart(int side) {
  return Draw(side, side, [side](QPainter& p) {
    Axes(p, side);
    p.setPen(QPen(kAccent, side / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF points[] = {{0.2, 0.7}, {0.4, 0.45}, {0.58, 0.58}, {0.85, 0.2}};
    QPolygonF line;
    for (const QPointF& point : points) line << QPointF(point.x() * side, point.y() * side);
    p.drawPolyline(line);
  });
}

QImage BarChart(int side) {
  return Draw(side, side, [side](QPainter& p) {
    Axes(p, side);
    p.setPen(Qt::NoPen);
    const double heights[] = {0.35, 0.6, 0.45, 0.72};
    const QColor colours[] = {kAccent, QColor(80, 160, 220), QColor(90, 190, 90), QColor(230, 190, 60)};
    for (int i = 0; i < 4; ++i) {
      p.setBrush(colours[i]);
      const double left = side * (0.2 + 0.18 * i);
      // Top plus height is 0.86 for each bar, so all end inside the axis stroke, about 0.85 to
      // 0.91, and no gap shows.
      p.drawRect(QRectF(left, side * (0.86 - heights[i]), side * 0.13, side * heights[i]));
    }
  });
}

QImage PieChart(int side) {
  return Draw(side, side, [side](QPainter& p) {
    const QRectF disc(side * 0.08, side * 0.08, side * 0.84, side * 0.84);
    const int spans[] = {150, 90, 70, 50};
    const QColor colours[] = {kAccent, QColor(80, 160, 220), QColor(90, 190, 90), QColor(230, 190, 60)};
    int start = 90;
    p.setPen(QPen(kDark, 1));
    for (int i = 0; i < 4; ++i) {
      p.setBrush(colours[i]);
      // drawPie takes sixteenths of a degree, counterclockwise from three o'clock, so 90 is the
      // top. The spans must add up to 360: the last slice runs from 400 to 450, the top again.
      p.drawPie(disc, start * 16, spans[i] * 16);
      start += spans[i];
    }
  });
}

QImage Curve(bool withPoints) {
  return Draw(24, 24, [withPoints](QPainter& p) {
    QPainterPath path(QPointF(2, 19));
    path.cubicTo(QPointF(8, 2), QPointF(15, 22), QPointF(22, 5));
    p.setPen(QPen(withPoints ? kAccent : kInk, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    if (!withPoints) return;
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The middle dot is a fixed position near the curve's halfway point, (11.6, 12); changing the
    // control points means moving it too.
    for (const QPointF& point : {QPointF(2, 19), QPointF(12, 12), QPointF(22, 5)}) p.drawEllipse(point, 2.2, 2.2);
  });
}

QImage Colours() {
  return Draw(24, 24, [](QPainter& p) {
    const QColor colours[] = {kAccent, QColor(80, 160, 220), QColor(90, 190, 90), QColor(230, 190, 60)};
    p.setPen(QPen(kDark, 1));
    for (int i = 0; i < 4; ++i) {
      p.setBrush(colours[i]);
      // Column is i % 2 and row i / 2: i = 3 starts at (13, 13) and ends at 22, leaving a margin
      // of 2.
      p.drawRoundedRect(QRectF(2 + (i % 2) * 11, 2 + (i / 2) * 11, 9, 9), 2, 2);
    }
  });
}

QImage Folder() {
  return Draw(24, 24, [](QPainter& p) {
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(230, 190, 80));
    QPolygonF back;
    back << QPointF(2, 6) << QPointF(9, 6) << QPointF(11, 8) << QPointF(21, 8) << QPointF(21, 19) << QPointF(2, 19);
    p.drawPolygon(back);
    // Painted after the back to cover its lower part; they share the bottom corners, and the
    // shifted top edge makes the folder look open.
    p.setBrush(QColor(245, 210, 110));
    QPolygonF front;
    front << QPointF(4, 11) << QPointF(23, 11) << QPointF(21, 19) << QPointF(2, 19);
    p.drawPolygon(front);
  });
}

QImage Printer() {
  return Draw(24, 24, [](QPainter& p) {
    // The .5 offsets centre the one-pixel outlines on whole pixels, so they stay sharp under
    // antialiasing. The body hides the upper sheet's foot, then the lower sheet covers the body.
    p.setPen(QPen(kDark, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 2.5, 11, 8));
    p.setBrush(QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 14.5, 11, 7));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawLine(QPointF(8, 17), QPointF(16, 17));
    p.drawLine(QPointF(8, 19), QPointF(14, 19));
  });
}

QImage Pencil() {
  return Draw(24, 24, [](QPainter& p) {
    // Moving before turning puts the pencil's origin at the picture's centre. Its x axis then
    // points up and right: the tip (10, 0) lands near (19.1, 4.9).
    p.translate(12, 12);
    p.rotate(-45);
    p.setPen(QPen(kDark, 1));
    p.setBrush(QColor(230, 190, 60));
    p.drawRect(QRectF(-8, -2.5, 13, 5));
    p.setBrush(QColor(240, 210, 170));
    QPolygonF tip;
    tip << QPointF(5, -2.5) << QPointF(10, 0) << QPointF(5, 2.5);
    p.drawPolygon(tip);
    p.setBrush(kAccent);
    p.drawRect(QRectF(-10, -2.5, 2, 5));
  });
}

}  // namespace

// Names and order match ToolImages::Names(), and the tests compare the bundle's file count with
// kCount, so a picture added here must be added there too.
std::vector<Picture> DrawAll() {
  return {
      {"HelivexLogo.png", Logo(200, 60)},
      {"RangeHandleRight.png", Handle(false)},
      {"smooth.png", Curve(false)},
      {"color24x24.png", Colours()},
      {"Open24x24.png", Folder()},
      {"titlebar.png", Caption(32, 29)},
      {"line_chart_24.png", LineChart(24)},
      {"line_chart_16.png", LineChart(16)},
      {"RangeHandleLeft.png", Handle(true)},
      {"print24x24.png", Printer()},
      {"bar_chart_24.png", BarChart(24)},
      {"pie_chart_24.png", PieChart(24)},
      {"CaptionBorder.png", CaptionBorder()},
      {"frameCaption.png", Caption(32, 24)},
      {"Draw24x24.png", Pencil()},
      {"HelivexLogoSmall.png", Logo(100, 30)},
      {"curve1.png", Curve(true)},
  };
}

}  // namespace ToolImagesDrawing
