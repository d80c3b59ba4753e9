/*
 * Paints the icon of a command with vector shapes instead of loading image files. ForCommand
 * prepares a transparent picture and a fresh painter, Draw selects the shapes by command id, and
 * small helpers supply the motifs that several commands share. Shapes use fixed pixel coordinates,
 * while DrawText centres on kWidth and kHeight, so changing the icon size means revisiting the
 * drawings. Nothing is cached: each call paints again.
 */
#include "app/shell/command_icons.h"

#include "app/shell/command_ids.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QPolygonF>

namespace CommandIcons {
namespace {

// The palette is shared between pictures: changing kPane, for example, recolours window panes,
// tree entries and speech bubbles alike.
const QColor kStroke(220, 220, 220);
const QColor kPaper(245, 245, 245);
const QColor kFolder(232, 188, 72);
const QColor kBlue(86, 150, 230);
const QColor kRed(220, 70, 60);
const QColor kGreen(96, 190, 96);
const QColor kPane(120, 170, 235);

// A window outline with the parts of it a layout fills (fractions of the inner area).
void DrawWindow(QPainter& p, const std::initializer_list<QRectF>& filled) {
  // The fractions scale to this area: {0.3, 0.65, 0.4, 0.35} becomes x 5.6, y 9.5, width 4.8 and
  // height 3.5, ending at the lower edge, 13.
  const QRectF inner(2, 3, 12, 10);
  p.setPen(Qt::NoPen);
  p.setBrush(kPane);
  for (const QRectF& f : filled)
    p.drawRect(QRectF(inner.x() + f.x() * inner.width(), inner.y() + f.y() * inner.height(),
                      f.width() * inner.width(), f.height() * inner.height()));
  // The frame goes on after the panes so that their fill does not cover it.
  p.setPen(QPen(kStroke, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1.5, 1.5, 13, 12));
  p.drawLine(QPointF(2, 3), QPointF(14, 3));
}

void DrawText(QPainter& p, const QString& text, const QColor& colour) {
  QFont font = p.font();
  // A size in pixels keeps the letter in proportion to the picture whatever the screen's
  // resolution; points would not.
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRectF(0, 0, kWidth, kHeight), Qt::AlignCenter, text);
}

void DrawCircledText(QPainter& p, const QString& text, const QColor& fill) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // The circle's centre is (8, 7.5), while the text is centred on the whole icon, so the two line
  // up only if that is also the icon's middle.
  p.drawEllipse(QRectF(1.5, 1, 13, 13));
  DrawText(p, text, Qt::white);
}

void DrawPage(QPainter& p) {
  QPolygonF page({{3.5, 1.5}, {10, 1.5}, {12.5, 4}, {12.5, 13.5}, {3.5, 13.5}});
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(kPaper);
  p.drawPolygon(page);
}

// Red marks the half that is to go, before or after the green position line at x = 8. The line is
// drawn last, over the seam between the halves.
void DrawTimeline(QPainter& p, bool left, bool right) {
  p.setPen(Qt::NoPen);
  p.setBrush(left ? kRed : kStroke);
  p.drawRect(QRectF(1, 6, 7, 3));
  p.setBrush(right ? kRed : kStroke);
  p.drawRect(QRectF(8, 6, 7, 3));
  p.setPen(QPen(kGreen, 2));
  p.drawLine(QPointF(8, 2), QPointF(8, 13));
}

// Expects a painter in its default state: some cases draw outlines without setting a brush and
// rely on there being none. An id without a case draws nothing, which leaves the icon transparent.
void Draw(QPainter& p, int id) {
  using namespace ShellCommands;
  switch (id) {
    case kNew: DrawPage(p); return;
    case kOpen:
      p.setPen(QPen(QColor(150, 110, 30), 1));
      p.setBrush(kFolder);
      p.drawPolygon(QPolygonF({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}}));
      return;
    case kSaveProject:
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawRect(QRectF(2, 1, 12, 13));
      p.setBrush(kPaper);
      p.drawRect(QRectF(4, 2, 8, 5));
      p.setBrush(QColor(50, 50, 50));
      p.drawRect(QRectF(5, 10, 6, 4));
      return;
    case kSettings: {
      p.setPen(QPen(kStroke, 2));
      // Each stroke runs through the centre to both sides, so four of them at 0, 45, 90 and 135
      // degrees make eight teeth. Moving before rotating turns them about (8, 7.5), and save and
      // restore stop the turns from adding up.
      for (int i = 0; i < 4; ++i) {
        p.save();
        p.translate(8, 7.5);
        p.rotate(45.0 * i);
        p.drawLine(QPointF(-6, 0), QPointF(6, 0));
        p.restore();
      }
      p.setBrush(QColor(60, 60, 60));
      p.drawEllipse(QPointF(8, 7.5), 3, 3);
      return;
    }
    case kClearTimeline:
      DrawTimeline(p, false, false);
      p.setPen(QPen(kRed, 2));
      p.drawLine(QPointF(3, 2), QPointF(13, 13));
      p.drawLine(QPointF(13, 2), QPointF(3, 13));
      return;
    case kDeleteBefore: DrawTimeline(p, true, false); return;
    case kDeleteAfter: DrawTimeline(p, false, true); return;
    case kShowAllPanes: DrawWindow(p, {{0, 0, 0.3, 1}, {0.7, 0, 0.3, 1}, {0.3, 0.65, 0.4, 0.35}}); return;
    case kHideAllPanes: DrawWindow(p, {}); return;
    case kProjectExplorer:
      p.setPen(QPen(kStroke, 1));
      p.drawLine(QPointF(3.5, 2), QPointF(3.5, 12.5));
      // Each entry is 3 high and starts 1.5 above its branch, which centres it there; the last
      // branch meets the end of the trunk at 12.5.
      for (double y : {4.5, 8.5, 12.5}) {
        p.drawLine(QPointF(3.5, y), QPointF(7, y));
        p.fillRect(QRectF(8, y - 1.5, 6, 3), kPane);
      }
      return;
    case kCameras:
      p.setPen(Qt::NoPen);
      p.setBrush(kStroke);
      p.drawRoundedRect(QRectF(1, 4, 11, 8), 1.5, 1.5);
      p.drawPolygon(QPolygonF({{12, 8}, {15, 5}, {15, 11}}));
      p.setBrush(kRed);
      p.drawEllipse(QPointF(4, 8), 1.5, 1.5);
      return;
    case kCameraCalibration:
      p.setPen(QPen(kStroke, 1.5));
      p.drawLine(QPointF(3, 13), QPointF(13, 3));
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      for (const QPointF c : {QPointF(13, 3), QPointF(9, 7), QPointF(5, 11)}) p.drawEllipse(c, 2, 2);
      return;
    case kReconstructionProperties:
      p.setPen(QPen(kStroke, 1));
      p.drawPolygon(QPolygonF({{8, 2}, {14, 12}, {2, 12}}));
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      for (const QPointF c : {QPointF(8, 2.5), QPointF(13.5, 12), QPointF(2.5, 12)}) p.drawEllipse(c, 2, 2);
      return;
    case kRecordingPlayback:
      p.setPen(Qt::NoPen);
      p.setBrush(kRed);
      p.drawEllipse(QPointF(5, 7.5), 4, 4);
      p.setBrush(kStroke);
      p.drawPolygon(QPolygonF({{10, 3}, {15, 7.5}, {10, 12}}));
      return;
    case kTrackableProperties:
      p.setPen(QPen(kPane, 1.5));
      // A polyline does not close itself, so the first point is repeated at the end.
      p.drawPolyline(QPolygonF({{3, 12}, {8, 3}, {13, 10}, {3, 12}}));
      p.setPen(Qt::NoPen);
      p.setBrush(kStroke);
      for (const QPointF c : {QPointF(3, 12), QPointF(8, 3), QPointF(13, 10)}) p.drawEllipse(c, 2, 2);
      return;
    case kFrameInformation: DrawCircledText(p, "i", kBlue); return;
    case kStreamingPane:
      p.setPen(QPen(kStroke, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(3, 12), 1, 1);
      // Angles are in sixteenths of a degree, counter-clockwise from three o'clock, so each arc is
      // the upper right quarter. All three rectangles centre on the dot at (3, 12), with radii 5,
      // 9 and 13; their parts outside the picture are not drawn.
      p.drawArc(QRectF(-2, 7, 10, 10), 0, 90 * 16);
      p.drawArc(QRectF(-6, 3, 18, 18), 0, 90 * 16);
      p.drawArc(QRectF(-10, -1, 26, 26), 0, 90 * 16);
      return;
    case kPerspectiveView:
      p.setPen(QPen(kStroke, 1));
      p.drawRect(QRectF(2.5, 5.5, 8, 8));
      // The back corners are the front square's corners moved by (3, -3); the line after this adds
      // the one edge the polyline misses.
      p.drawPolyline(QPolygonF({{2.5, 5.5}, {5.5, 2.5}, {13.5, 2.5}, {13.5, 10.5}, {10.5, 13.5}}));
      p.drawLine(QPointF(10.5, 5.5), QPointF(13.5, 2.5));
      return;
    case kCameraPreview:
      p.setPen(Qt::NoPen);
      // The remainder gives the column and the integer quotient the row: i = 3 lands at (8.5, 8).
      // The first tile alone is highlighted.
      for (int i = 0; i < 4; ++i)
        p.fillRect(QRectF(1.5 + (i % 2) * 7, 1.5 + (i / 2) * 6.5, 6, 5.5), i == 0 ? kPane : kStroke);
      return;
    case kViewPortPane:
      p.setPen(QPen(kStroke, 1));
      p.setBrush(QColor(40, 60, 90));
      p.drawRect(QRectF(1.5, 1.5, 13, 9));
      p.drawLine(QPointF(8, 11), QPointF(8, 13));
      p.drawLine(QPointF(4, 13.5), QPointF(12, 13.5));
      return;
    case kDefaultLayout: DrawWindow(p, {{0, 0, 0.3, 1}, {0.75, 0, 0.25, 1}}); return;
    case kCalibrationLayout: DrawWindow(p, {{0, 0, 0.3, 1}, {0.65, 0, 0.35, 1}}); return;
    case kCameraLayout: DrawWindow(p, {{0, 0, 0.3, 1}}); return;
    // The right pane stops at 0.6 of the height, where the bottom pane begins, so the two do not
    // overlap.
    case kTrackingLayout: DrawWindow(p, {{0, 0, 0.3, 1}, {0.3, 0.6, 0.7, 0.4}, {0.75, 0, 0.25, 0.6}}); return;
    case kAskQuestion:
    case kForums:
      p.setPen(Qt::NoPen);
      p.setBrush(kPane);
      p.drawRoundedRect(QRectF(1, 1, 12, 9), 2, 2);
      p.drawPolygon(QPolygonF({{3, 9}, {3, 13}, {7, 9}}));
      if (id == kForums) {
        p.setBrush(kStroke);
        p.drawRoundedRect(QRectF(7, 6, 8, 6), 2, 2);
      } else {
        p.setPen(Qt::white);
        // DrawText would centre a larger letter on the whole icon; this one has to fit the bubble.
        QFont font = p.font();
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(1, 1, 12, 9), Qt::AlignCenter, "?");
      }
      return;
    case kTutorials:
      p.setPen(QPen(kStroke, 1));
      p.setBrush(QColor(40, 40, 40));
      p.drawRect(QRectF(1.5, 2.5, 13, 10));
      p.setPen(Qt::NoPen);
      p.setBrush(kRed);
      p.drawPolygon(QPolygonF({{6, 5}, {11, 7.5}, {6, 10}}));
      return;
    case kFeedback:
      p.setPen(QPen(QColor(90, 90, 90), 1));
      p.setBrush(kPaper);
      p.drawRect(QRectF(1.5, 3.5, 13, 9));
      p.drawPolyline(QPolygonF({{1.5, 3.5}, {8, 9}, {14.5, 3.5}}));
      return;
    case kCatalog:
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawRect(QRectF(3, 1, 10, 13));
      p.setBrush(kPaper);
      p.drawRect(QRectF(5, 3, 6, 2));
      return;
    case kTopicIndex: DrawCircledText(p, "?", kBlue); return;
    case kNews:
      DrawPage(p);
      p.setPen(QPen(QColor(90, 90, 90), 1));
      for (double y : {5.5, 8.5, 11.5}) p.drawLine(QPointF(5, y), QPointF(11, y));
      return;
    case kCheckUpdates:
      p.setPen(QPen(kGreen, 2));
      p.setBrush(Qt::NoBrush);
      // Starts at twelve o'clock and runs 270 degrees counter-clockwise, leaving the upper right
      // quarter open. The arrowhead sits on the arc's start at (8, 2.5) and points right.
      p.drawArc(QRectF(3, 2.5, 10, 10), 90 * 16, 270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawPolygon(QPolygonF({{8, 0}, {11, 2.5}, {8, 5}}));
      return;
    case kShowQuickStart:
      p.setPen(Qt::NoPen);
      p.setBrush(kFolder);
      p.drawPolygon(QPolygonF({{9, 1}, {3, 9}, {7.5, 9}, {6, 14}, {13, 5.5}, {8.5, 5.5}}));
      return;
    case kAbout: DrawCircledText(p, "i", kGreen); return;
    default: return;
  }
}

}  // namespace

QIcon ForCommand(int id) {
  QPixmap picture(kWidth, kHeight);
  // A new pixmap's contents are undefined, so it must be cleared before shapes that cover only
  // part of it are drawn.
  picture.fill(Qt::transparent);
  {
    // The inner block ends the painter before the picture is handed to the icon; a pixmap should
    // not be copied while it is still being painted on.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    Draw(painter, id);
  }
  return QIcon(picture);
}

}  // namespace CommandIcons
