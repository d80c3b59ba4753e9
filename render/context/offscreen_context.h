#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An OpenGL compatibility context that draws into an offscreen buffer (a GLX pbuffer)
// of a fixed size, for tests, benchmarks and snapshots. The application's views get
// their contexts from Qt's OpenGL widget instead. Made current on the constructing
// thread; owned by that thread.
class cOffscreenContext {
 public:
  // Starts a virtual X server when needed (EnsureDisplay). Throws a text naming what
  // failed when no context can be made.
  cOffscreenContext(int width, int height);
  ~cOffscreenContext();
  cOffscreenContext(const cOffscreenContext&) = delete;
  cOffscreenContext& operator=(const cOffscreenContext&) = delete;

  void MakeCurrent();
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }

  // The whole buffer as RGBA bytes, rows from the top of the image down (glReadPixels
  // reads bottom-up; the rows are turned here so that (x, y) is a window position with y
  // downward).
  std::vector<uint8_t> ReadPixels() const;
  // One pixel of ReadPixels' result, y downward from the top row.
  struct Rgba {
    uint8_t r, g, b, a;
  };
  Rgba Pixel(const std::vector<uint8_t>& pixels, int x, int y) const;
  // Writes the buffer as a PNG; false when the file cannot be written.
  bool SavePng(const std::string& path) const;

 private:
  struct Native;
  Native* mNative;
  int mWidth;
  int mHeight;
};
