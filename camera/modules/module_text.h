#pragma once

#include <string>

namespace Visorium {

class Bitmap;
class Camera;

// Draws a module's one-line notice centred near the bottom of the camera view (small
// glyph font, white), rowsFromBottom pixels above the bottom edge, and only while the
// camera's text overlay is on.
void DrawModuleNotice(Camera* camera, Bitmap& bitmap, const char* text, int rowsFromBottom);

// A file module's path: the text given, cut to 255 characters (empty for null).
std::string ModuleFilePath(const char* path);

}  // namespace Visorium
