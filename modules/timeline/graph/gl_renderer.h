#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class glObject;

// The drawing engine behind a graph view: OpenGL state of one context, two textured
// fonts and one bitmap font, and an ordered list of scene objects drawn once per frame in
// a perspective pass (3D objects) and a pixel pass (2D objects, origin bottom-left).
//
// Immediate-mode OpenGL (compatibility profile). Every operation but construction needs
// the renderer's context current on the calling thread (the user-interface thread).
class glRenderer {
 public:
  // Orientation of the 3D pass, degrees and scene units; all zero.
  struct Camera {
    double pitch = 0, yaw = 0, roll = 0, distance = 0;
  };
  // One glyph of a textured font, in atlas pixels; y offset measured down from the
  // baseline, the pen advancing by xadvance.
  struct BakedChar {
    uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float xoff = 0, yoff = 0, xadvance = 0;
  };
  static constexpr int kFirstChar = 32;
  static constexpr int kCharCount = 96;  // codes 32..127
  static constexpr int kFontCount = 2;   // 0: 48 pixels, 1: 16 pixels
  static constexpr int kMaxText = 255;

  glRenderer();
  ~glRenderer();  // needs the context current; the objects are not destroyed
  glRenderer(const glRenderer&) = delete;
  glRenderer& operator=(const glRenderer&) = delete;

  // GL state and fonts; true (a failed bitmap font is logged and leaves its text blank).
  bool InitGL();
  void BakeFonts();
  // One frame of every visible object; the caller presents it.
  void Render();

  // printf-style text from font 0 or 1 at (x, y) of the current projection, rotated by
  // angle degrees about z and scaled; in the current GL colour. Null format: nothing.
  void DrawText(double x, double y, double angle, double scale, int font, const char* format, ...)
      __attribute__((format(printf, 7, 8)));
  // printf-style text of the 12-pixel bitmap font at raster position (x, y).
  void DrawBitmapText(double x, double y, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // printf-style trace line, written only while logging is enabled.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Logging is off unless turned on; the trace goes to "glRenderer.log" in the working
  // folder unless another path is given before the first message.
  void EnableLogging(bool enabled, const std::string& path = "glRenderer.log");

  std::vector<glObject*> objects;  // drawn in order; not owned
  Camera camera;
  int32_t width = 0;   // viewport, pixels
  int32_t height = 0;

  const BakedChar* BakedTable(int font) const;  // null before baking or for a bad index
  int FontCount() const { return mFontCount; }
  uint32_t BitmapFontBase() const { return mBitmapFontBase; }

 private:
  void BuildBitmapFont();
  void DrawTextChars(const char* text, int font);

  uint32_t mBitmapFontBase = 0;  // 96 display lists, codes 32..127
  std::unique_ptr<BakedChar[]> mBaked[kFontCount];
  float mAtlasWidth[kFontCount] = {1, 1};
  float mAtlasHeight[kFontCount] = {1, 1};
  uint32_t mFontTextures[kFontCount] = {0, 0};
  int32_t mFontCount = 0;
  FILE* mLogFile = nullptr;
  bool mLoggingEnabled = false;
  std::string mLogPath = "glRenderer.log";
};
