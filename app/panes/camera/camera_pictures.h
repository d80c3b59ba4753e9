#pragma once

#include <QtGui/QIcon>
#include <QtGui/QPixmap>

// The camera pane's pictures, drawn once: the model pictures of the header (106 x 106
// with alpha, by picture index), the overlay shown while nothing is selected, and the
// report's 16 x 16 images (0 tracking symbol, 1 greyscale symbol, 2 status).
namespace CameraPictures {
QPixmap ModelPicture(int index);
QPixmap Ghost();
QIcon ReportImage(int index);
QIcon ToolbarIcon(int command);
}  // namespace CameraPictures
