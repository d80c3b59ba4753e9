/*
 * Registers the compiled picture bundle with Qt on request and lists its file names from a fixed
 * table, which does not consult the bundle.
 */
#include "app/images/tool_images.h"

#include <QtCore/QtGlobal>

// In the global namespace, where the resource compiler puts its functions.
static void InitBundle() { Q_INIT_RESOURCE(tool_images); }

namespace ToolImages {

void Register() { InitBundle(); }

const std::array<const char*, kCount>& Names() {
  // kCount sets the length: a surplus name fails to compile, a missing one leaves a null pointer
  // last.
  static const std::array<const char*, kCount> names = {
      "HelivexLogo.png",   "RangeHandleRight.png", "smooth.png",         "color24x24.png",    "Open24x24.png",
      "titlebar.png",      "line_chart_24.png",    "line_chart_16.png",  "RangeHandleLeft.png", "print24x24.png",
      "bar_chart_24.png",  "pie_chart_24.png",     "CaptionBorder.png",  "frameCaption.png",  "Draw24x24.png",
      "HelivexLogoSmall.png", "curve1.png"};
  return names;
}

}  // namespace ToolImages
