/*
 * Draws shapes, grey rows and bitmap-font text into a pixel buffer and saves it as a BMP. Reinit
 * fixes the geometry and either allocates the buffer or borrows the caller's, and the rest of the
 * code relies on the sizes it derives. Lines, circles, rectangles and glyphs all end in SetPixel,
 * which adds full alpha and passes on to SetPixelRGBA, where bounds and pixel depth are handled.
 * DrawGreyRow writes bytes directly instead, so it clips its span beforehand. Pixel calls ignore a
 * depth other than 1 to 4 bytes, and reading one gives 0.
 */
#include "camera/frames/bitmap.h"

#include "camera/frames/bmp_file.h"
#include "camera/frames/fonts.h"
#include "camera/util/little_endian.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Visorium {

namespace {

// A 16-bit pixel: red in the low 5 bits, then 6 of green, then 5 of blue; low byte first.
void StoreRGB565(uint8_t* p, uint8_t red, uint8_t green, uint8_t blue) {
  // Pure red 255 becomes 31 in bits 0 to 4, so the word is 0x001F and the bytes are 1F 00.
  const uint16_t word = static_cast<uint16_t>((red >> 3) | ((green >> 2) << 5) | ((blue >> 3) << 11));
  p[0] = static_cast<uint8_t>(word);
  p[1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

Bitmap::Bitmap(int width, int height, int stride, int bitsPerPixel, uint8_t* pixels) {
  Reinit(width, height, stride, bitsPerPixel, pixels, false);
}

Bitmap::~Bitmap() { FreePixels(); }

void Bitmap::FreePixels() {
  if (mOwnsPixels) delete[] mPixels;
  mPixels = nullptr;
  mOwnsPixels = false;
}

void Bitmap::Reinit(int width, int height, int stride, int bitsPerPixel, uint8_t* pixels,
                    bool padRows) {
  // The old buffer goes first, so pixels must not point into a buffer this bitmap owns.
  FreePixels();
  mWidth = std::max(width, 0);
  mHeight = std::max(height, 0);
  mBitsPerPixel = bitsPerPixel;
  mBytesPerPixel = std::max(bitsPerPixel, 0) / 8;
  const int rowBytes = mWidth * mBytesPerPixel;
  // A stride shorter than a row would let the last row run past the buffer.
  mStride = std::max(stride, rowBytes);
  // Five 3-byte pixels take 15 bytes and are padded to 16; a longer stride given by the caller
  // stays.
  if (padRows) mStride = std::max(mStride, PaddedRowBytes());
  mBufferSize = mHeight * mStride;
  if (pixels) {
    mPixels = pixels;
    mOwnsPixels = false;
  } else {
    // The trailing parentheses zero the buffer, and at least one byte is allocated so that an
    // empty bitmap still has a valid pointer.
    mPixels = new uint8_t[std::max(mBufferSize, 1)]();
    mOwnsPixels = true;
  }
}

void Bitmap::Clear(uint8_t value) {
  if (mPixels && mBufferSize > 0) std::memset(mPixels, value, static_cast<size_t>(mBufferSize));
}

uint32_t Bitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
  const uint8_t* p = PixelAddress(x, y);
  switch (mBytesPerPixel) {
    case 1:
      return p[0];
    case 2: {
      const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
      const uint32_t red = (word & 0x1F) << 3;
      const uint32_t green = ((word >> 5) & 0x3F) << 2;
      const uint32_t blue = ((word >> 11) & 0x1F) << 3;
      return (red << 16) | (green << 8) | blue;
    }
    case 3:
    case 4:
      return static_cast<uint32_t>(p[0]) * 0x010101u;
    default:
      return 0;
  }
}

void Bitmap::SetPixelRGBA(int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
  uint8_t* p = PixelAddress(x, y);
  const uint8_t red = static_cast<uint8_t>(colour >> 16);
  const uint8_t green = static_cast<uint8_t>(colour >> 8);
  const uint8_t blue = static_cast<uint8_t>(colour);
  switch (mBytesPerPixel) {
    case 1:
      p[0] = blue;
      break;
    case 2:
      StoreRGB565(p, red, green, blue);
      break;
    case 3:
      p[0] = blue;
      p[1] = green;
      p[2] = red;
      break;
    case 4:
      p[0] = blue;
      p[1] = green;
      p[2] = red;
      p[3] = static_cast<uint8_t>(colour >> 24);
      break;
    default:
      break;
  }
}

void Bitmap::SetPixel(int x, int y, uint32_t colour) {
  SetPixelRGBA(x, y, (colour & 0xFFFFFFu) | 0xFF000000u);
}

void Bitmap::DrawHLine(int x0, int y, int x1, uint32_t colour) {
  if (y < 0 || y >= mHeight || mWidth <= 0) return;
  if (x1 < x0) std::swap(x0, x1);
  x0 = std::clamp(x0, 0, mWidth - 1);
  x1 = std::clamp(x1, 0, mWidth - 1);
  for (int x = x0; x <= x1; ++x) SetPixel(x, y, colour);
}

void Bitmap::DrawGreyRow(int x0, int y, int x1, const uint8_t* grey) {
  if (!grey || y < 0 || y >= mHeight || x1 < 0 || x0 >= mWidth || x1 < x0) return;
  const int first = std::max(x0, 0);
  const int last = std::min(x1, mWidth - 1);
  uint8_t* p = PixelAddress(first, y);
  for (int x = first; x <= last; ++x) {
    // The index counts from the unclipped x0: with x0 = -2 drawing starts at column 0 with
    // grey[2].
    const uint8_t g = grey[x - x0];
    switch (mBytesPerPixel) {
      case 1:
        *p = g;
        break;
      case 2:
        StoreRGB565(p, g, g, g);
        break;
      case 3:
        p[0] = p[1] = p[2] = g;
        break;
      case 4:
        p[0] = p[1] = p[2] = g;
        p[3] = 255;
        break;
      default:
        return;
    }
    p += mBytesPerPixel;
  }
}

void Bitmap::DrawLine(int x0, int y0, int x1, int y1, uint32_t colour) {
  const int dx = std::abs(x1 - x0);
  const int dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  // One pixel per step along the longer axis, both ends included. From (0,0) to (3,1) error starts
  // at 2 and the four pixels are (0,0), (1,0), (2,1) and (3,1).
  const int count = std::min(std::max(dx, dy) + 1, 2000);
  int error = dx - dy;
  int x = x0, y = y0;
  for (int i = 0; i < count; ++i) {
    SetPixel(x, y, colour);
    const int twice = 2 * error;
    if (twice > -dy) {
      error -= dy;
      x += sx;
    }
    if (twice < dx) {
      error += dx;
      y += sy;
    }
  }
}

void Bitmap::DrawCircle(int cx, int cy, int radius, uint32_t colour) {
  int x = 0, y = radius;
  // Midpoint method: a negative p means the midpoint between the two candidate pixels lies inside
  // the circle, so y stays. Radius 3 starts p at -1 and visits (0,3), (1,3) and (2,2), each
  // mirrored into eight octants. A negative radius draws nothing.
  int p = (5 - 4 * radius) / 4;
  while (x <= y) {
    SetPixel(cx + x, cy + y, colour);
    SetPixel(cx - x, cy + y, colour);
    SetPixel(cx + x, cy - y, colour);
    SetPixel(cx - x, cy - y, colour);
    SetPixel(cx + y, cy + x, colour);
    SetPixel(cx - y, cy + x, colour);
    SetPixel(cx + y, cy - x, colour);
    SetPixel(cx - y, cy - x, colour);
    ++x;
    if (p < 0) {
      p += 2 * x + 1;
    } else {
      --y;
      p += 2 * (x - y) + 1;
    }
  }
}

void Bitmap::DrawFilledCircle(int cx, int cy, int radius, uint32_t colour) {
  int x = 0, y = radius;
  int p = (5 - 4 * radius) / 4;
  while (x <= y) {
    // Each step fills two rows at distance y with half width x, and two at distance x with half
    // width y. Rows may be drawn more than once, which changes nothing because pixels are
    // overwritten, not blended.
    DrawHLine(cx - x, cy + y, cx + x, colour);
    DrawHLine(cx - x, cy - y, cx + x, colour);
    DrawHLine(cx - y, cy + x, cx + y, colour);
    DrawHLine(cx - y, cy - x, cx + y, colour);
    ++x;
    if (p < 0) {
      p += 2 * x + 1;
    } else {
      --y;
      p += 2 * (x - y) + 1;
    }
  }
}

void Bitmap::DrawRect(int x0, int y0, int x1, int y1, uint32_t colour) {
  DrawLine(x0, y0, x1, y0, colour);
  DrawLine(x1, y0, x1, y1, colour);
  DrawLine(x1, y1, x0, y1, colour);
  DrawLine(x0, y1, x0, y0, colour);
}

void Bitmap::FillRect(int x0, int y0, int x1, int y1, uint32_t colour) {
  // Corners may come in either order. The bottom row is left out while both end columns are
  // painted: (0,0) to (3,2) covers columns 0 to 3 of rows 0 and 1.
  const int top = std::max(std::min(y0, y1), 0);
  const int bottom = std::min(std::max(y0, y1), mHeight);
  for (int y = top; y < bottom; ++y) DrawHLine(x0, y, x1, colour);
}

void Bitmap::ScaleFrom(const Bitmap& source) {
  if (mWidth <= 0) return;
  // One whole-number step serves both axes: 640 columns onto 320 give 2, so every second pixel of
  // every second row is taken without averaging. Positions past the source's last row read as 0.
  const int s = source.Width() / mWidth;
  for (int y = 0; y < mHeight; ++y) {
    for (int x = 0; x < mWidth; ++x) SetPixel(x, y, source.GetPixel(x * s, y * s));
  }
}

void Bitmap::DrawGlyph(int x, int y, const char* glyph, int width, int height, uint32_t colour) {
  // Grey and 16-bit surfaces show the text in full white whatever the colour.
  const uint32_t paint = (mBytesPerPixel == 1 || mBytesPerPixel == 2) ? 0xFFFFFFu : colour;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const char c = glyph[row * width + column];
      // A cell of '1' paints black, '2' paints the text colour, and other characters leave the
      // background as it is.
      if (c == '1') {
        SetPixel(x + column, y + row, 0);
      } else if (c == '2') {
        SetPixel(x + column, y + row, paint);
      }
    }
  }
}

namespace {

// Upper-case fonts draw lower case as upper case.
int FoldToUpper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

}  // namespace

int Bitmap::DrawSmallText(int x, int y, const char* text, uint32_t colour) {
  if (!text) return 0;
  int i = 0;
  for (; text[i]; ++i) {
    // The unsigned cast keeps bytes above 127 from turning negative. A character without a glyph
    // still uses up its cell, since the position comes from i.
    const int c = FoldToUpper(static_cast<unsigned char>(text[i]));
    if (c >= kSmallFontFirst && c <= kSmallFontLast) {
      DrawGlyph(x + kSmallFontAdvance * i, y, kSmallFont[c - kSmallFontFirst], kSmallFontWidth,
                kSmallFontHeight, colour);
    }
  }
  return i;
}

void Bitmap::DrawLargeText(int x, int y, const char* text, uint32_t colour) {
  if (!text) return;
  for (int i = 0; text[i]; ++i) {
    const int c = FoldToUpper(static_cast<unsigned char>(text[i]));
    if (c >= kLargeFontFirst && c <= kLargeFontLast) {
      DrawGlyph(x + kLargeFontAdvance * i, y, kLargeFont[c - kLargeFontFirst], kLargeFontWidth,
                kLargeFontHeight, colour);
    }
  }
}

int Bitmap::DrawText(int x, int y, const char* text, uint32_t colour) {
  if (!text) return 0;
  int i = 0;
  for (; text[i]; ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    if (c >= kTextFontFirst && c <= kTextFontLast) {
      DrawGlyph(x + kTextFontAdvance * i, y, kTextFont[c - kTextFontFirst], kTextFontWidth,
                kTextFontHeight, colour);
    }
  }
  return i;
}

void Bitmap::SaveBMP(const char* path) const {
  FILE* file = path ? std::fopen(path, "wbe") : nullptr;
  if (!file) throw "Unable to create BMP file";
  bool ok = false;
  try {
    ok = WriteBmp24(file, mWidth, mHeight, {true, 2834}, [this](int y, uint8_t* bgr) {
      for (int x = 0; x < mWidth; ++x) {
        // GetPixel reads a 3- or 4-byte pixel as grey (its blue byte); the file takes the
        // pixel's own colour so that overlays keep theirs. A grey pixel is grey in all three.
        uint32_t colour = GetPixel(x, y);
        // GetPixel gives a 1-byte pixel as a bare value, so 0x40 is spread to 0x404040 for the
        // three file components.
        if (mBytesPerPixel == 1) colour *= 0x010101u;
        if (mBytesPerPixel == 3 || mBytesPerPixel == 4) {
          const uint8_t* p = PixelAddress(x, y);
          colour = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
        bgr[x * 3 + 0] = static_cast<uint8_t>(colour);
        bgr[x * 3 + 1] = static_cast<uint8_t>(colour >> 8);
        bgr[x * 3 + 2] = static_cast<uint8_t>(colour >> 16);
      }
    });
  } catch (const std::bad_alloc&) {
    // The file is a plain handle that nothing else closes, so it is closed before the exception is
    // replaced.
    std::fclose(file);
    throw "Unable to allocate memory";
  }
  // Buffered data may be written out only now, so a failed close counts as a failed write.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) throw "Unable to write BMP";
}

}  // namespace Visorium
