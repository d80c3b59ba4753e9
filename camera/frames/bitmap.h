#pragma once

#include <cstdint>

namespace Visorium {

// Pixel surface on which frames, overlays and status texts are drawn. Rows run top to
// bottom; colours are 0xRRGGBB. Pixel layouts by depth: 1 byte grey; 2 bytes a
// little-endian word with red's top 5 bits in bits 0-4, green's top 6 in bits 5-10 and
// blue's top 5 in bits 11-15; 3 bytes blue, green, red; 4 bytes blue, green, red,
// alpha. Every drawing call clips pixel by pixel. Not thread-safe: one drawing thread.
class Bitmap {
 public:
  // stride 0 means width * bytes per pixel. With pixels given the bitmap draws into the
  // caller's buffer (height * stride bytes) and does not own it.
  Bitmap(int width, int height, int stride, int bitsPerPixel, uint8_t* pixels = nullptr);
  virtual ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // As the constructor, on an existing bitmap; padRows rounds rows up to 4 bytes.
  void Reinit(int width, int height, int stride, int bitsPerPixel, uint8_t* pixels,
              bool padRows);

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int Stride() const { return mStride; }
  int BytesPerPixel() const { return mBytesPerPixel; }
  int BitsPerPixel() const { return mBytesPerPixel * 8; }
  uint8_t* Pixels() const { return mPixels; }
  int BufferSize() const { return mBufferSize; }
  int PaddedRowBytes() const { return (mWidth * mBytesPerPixel + 3) & ~3; }

  void Clear(uint8_t value);

  // 0 outside. 1 byte: the grey value; 2 bytes: the word expanded to 0xRRGGBB (low bits
  // zero); 3 and 4 bytes: the blue byte repeated into all three components.
  uint32_t GetPixel(int x, int y) const;
  void SetPixel(int x, int y, uint32_t colour);
  void SetPixelRGBA(int x, int y, uint32_t colour);   // alpha in bits 24-31

  // Ends in either order; both ends are clamped, so a span wholly left or right of the
  // bitmap still sets the edge pixel of its row.
  void DrawHLine(int x0, int y, int x1, uint32_t colour);
  // grey[i] goes to column x0 + i; spans wholly outside draw nothing.
  void DrawGreyRow(int x0, int y, int x1, const uint8_t* grey);
  void DrawLine(int x0, int y0, int x1, int y1, uint32_t colour);   // at most 2000 pixels
  void DrawCircle(int cx, int cy, int radius, uint32_t colour);
  void DrawFilledCircle(int cx, int cy, int radius, uint32_t colour);
  void DrawRect(int x0, int y0, int x1, int y1, uint32_t colour);
  void FillRect(int x0, int y0, int x1, int y1, uint32_t colour);   // rows y0 .. y1 - 1
  void ScaleFrom(const Bitmap& source);

  // Glyph cell's top-left at (x + advance * i, y). The two int forms return the number
  // of characters processed.
  int DrawSmallText(int x, int y, const char* text, uint32_t colour);
  void DrawLargeText(int x, int y, const char* text, uint32_t colour);
  int DrawText(int x, int y, const char* text, uint32_t colour);

  // 24-bit bottom-up BMP. Throws "Unable to create BMP file", "Unable to write BMP" or
  // "Unable to allocate memory".
  void SaveBMP(const char* path) const;

 private:
  void FreePixels();
  uint8_t* PixelAddress(int x, int y) const {
    return mPixels + static_cast<intptr_t>(y) * mStride + static_cast<intptr_t>(x) * mBytesPerPixel;
  }
  void DrawGlyph(int x, int y, const char* glyph, int width, int height, uint32_t colour);

  int mBitsPerPixel = 0;
  int mBytesPerPixel = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mStride = 0;
  uint8_t* mPixels = nullptr;
  int mBufferSize = 0;
  bool mOwnsPixels = false;
};

}  // namespace Visorium
