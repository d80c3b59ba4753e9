#pragma once

#include <QtGui/QImage>
#include <QtCore/QString>

#include <vector>

// The tool panels' pictures, drawn by the project's own code: the caption border of the
// panels, the range slider's handles, the logos and the chart and tool icons.
namespace ToolImagesDrawing {

struct Picture {
  QString name;  // file name in the bundle
  QImage image;
};

// Every picture of the bundle, in the bundle's order.
std::vector<Picture> DrawAll();

}  // namespace ToolImagesDrawing
