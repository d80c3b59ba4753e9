/*
 * Draws a short overlay notice centred on the bitmap and turns a possibly null C string into a
 * bounded path string.
 */
#include "camera/modules/module_text.h"

#include "camera/core/camera.h"
#include "camera/frames/bitmap.h"

#include <cstring>

namespace Visorium {

void DrawModuleNotice(Camera* camera, Bitmap& bitmap, const char* text, int rowsFromBottom) {
  if (!camera || !camera->TextOverlay()) return;
  const int length = static_cast<int>(std::strlen(text));
  // Centres by taking 6 pixels per character: 10 characters start 30 pixels left of the middle.
  bitmap.DrawSmallText(bitmap.Width() / 2 - 3 * length, bitmap.Height() - rowsFromBottom, text,
                       0xFFFFFF);
}

std::string ModuleFilePath(const char* path) {
  std::string text(path ? path : "");
  constexpr size_t kMaxPathLength = 255;
  if (text.size() > kMaxPathLength) text.resize(kMaxPathLength);
  return text;
}

}  // namespace Visorium
