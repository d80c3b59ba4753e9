/*
 * Paints the small marker diagrams shown in the tool panes and supplies the markup that displays
 * them. Register draws a picture once and stores it in the image manager under its id.
 * PictureMarkup returns text that names the picture by number, so the id has to be registered for
 * the image to be found. Both switches treat an id they do not list as the linear wand.
 */
#include "app/panes/tools/tool_pictures.h"

#include "app/kit/markup_translation.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace ToolPictures {
namespace {

// Draws a shaded ball lit from the upper left. For radius 6 the highlight sits 2 px left and 2 px
// up of the centre and the gradient reaches 8.4 px; the small rim beyond that keeps the end grey.
// The painter's brush and pen are left changed.
void Marker(QPainter& p, QPointF at, double radius) {
  QRadialGradient shine(at - QPointF(radius / 3, radius / 3), radius * 1.4);
  shine.setColorAt(0, QColor(255, 255, 255));
  shine.setColorAt(1, QColor(150, 150, 150));
  p.setBrush(shine);
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.drawEllipse(at, radius, radius);
}

QImage Draw(int id) {
  QSize size(158, 82);
  if (id == kAccuracyWand) size = QSize(158, 50);
  if (id == kVector) size = QSize(98, 70);
  if (id == kLinearWand) size = QSize(199, 62);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(60, 60, 60));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPen rod(QColor(20, 20, 20), 4, Qt::SolidLine, Qt::RoundCap);
  p.setFont(QFont("Arial", 7));
  switch (id) {
    case kGroundPlane: {
      // Corner, long leg along the depth and short leg across, seen at a slant.
      const QPointF corner(40, 62), along(120, 62), across(58, 22);
      p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
      p.drawLine(corner, along);
      p.drawLine(corner, across);
      // Markers come after the lines so that the discs cover the line ends.
      Marker(p, corner, 6);
      Marker(p, along, 6);
      Marker(p, across, 6);
      // Marker left a dark pen, which would barely show on the dark background, so the labels need
      // a light one.
      p.setPen(QColor(200, 200, 200));
      p.drawText(QRectF(60, 64, 70, 14), Qt::AlignCenter, "Size");
      // The short leg is three quarters of the size: 300 mm for a size of 400.
      p.drawText(QRectF(2, 30, 50, 14), Qt::AlignCenter, "3/4");
      break;
    }
    case kAccuracyWand:
      p.setPen(rod);
      p.drawLine(QPointF(25, 25), QPointF(133, 25));
      Marker(p, QPointF(25, 25), 8);
      Marker(p, QPointF(133, 25), 8);
      break;
    case kVector:
      p.setPen(rod);
      p.drawLine(QPointF(49, 12), QPointF(20, 56));
      p.drawLine(QPointF(49, 12), QPointF(78, 56));
      Marker(p, QPointF(49, 12), 6);
      Marker(p, QPointF(20, 56), 6);
      Marker(p, QPointF(78, 56), 6);
      break;
    default:
      p.setPen(rod);
      p.drawLine(QPointF(20, 28), QPointF(179, 28));
      Marker(p, QPointF(20, 28), 7);
      Marker(p, QPointF(112, 28), 7);
      Marker(p, QPointF(179, 28), 7);
      p.setPen(QColor(200, 200, 200));
      // The label box runs from x 20 to 112, the centres of the first two markers, so the text is
      // centred under the distance it names.
      p.drawText(QRectF(20, 42, 92, 14), Qt::AlignCenter, "Offset");
      break;
  }
  return image;
}

}  // namespace

// Later calls for the same id find the stored image and paint nothing. Drawing uses fonts, so the
// Qt GUI application must exist first.
void Register(int id) {
  if (!Kit::MarkupImageManager::Find(id)) Kit::MarkupImageManager::Register(id, Draw(id));
}

// The image numbers are literals inside the strings, so changing an id constant means changing its
// string too.
const char* PictureMarkup(int id) {
  switch (id) {
    case kGroundPlane:
      return "<Border  Background='{x:Static SystemColors.ControlBrush}' ><TextBlock HorizontalAlignment='Center'>"
             "<InlineUIContainer BaselineAlignment='Top'><Image Source='12'/></InlineUIContainer></TextBlock></Border>";
    case kAccuracyWand:
      return "<Border  Background='{x:Static SystemColors.ControlBrush}' ><TextBlock HorizontalAlignment='Center'>"
             "<InlineUIContainer BaselineAlignment='Top'><Image Source='13'/></InlineUIContainer></TextBlock></Border>";
    case kVector:
      return "<Border  Background='{x:Static SystemColors.ControlBrush}'><TextBlock HorizontalAlignment='Center'>"
             "<InlineUIContainer BaselineAlignment='Top'><Image Source='14'/></InlineUIContainer></TextBlock></Border>";
    default:
      return "<Border  Background='{x:Static SystemColors.ControlBrush}'><TextBlock HorizontalAlignment='Center'>"
             "<InlineUIContainer BaselineAlignment='Top'><Image Source='130'/></InlineUIContainer></TextBlock></Border>";
  }
}

}  // namespace ToolPictures
