#pragma once

#include "camera/frames/bitmap.h"

#include <cstdint>

// An image in main memory with a lazily made OpenGL texture that is uploaded again only
// after the pixels changed. The buffer is texWidth x texHeight (powers of two) so that
// any image size works without non-power-of-two textures; the image occupies its top-left
// width x height corner. Four bytes per pixel (RGBA) here, one (grey) in cMonoSurface.
// Texture operations need a current OpenGL context; the texture belongs to that context.
class Surface {
 public:
  Surface(int width, int height, bool mipmaps);
  virtual ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Allocates and zeroes the buffer and makes the bitmap over it. Throws "Unable to
  // allocate surface buffer". The accessors below allocate on first use.
  virtual void AllocateBuffer();
  // Whether the size is one a buffer may be allocated for (nothing is allocated).
  bool BufferSizeAllowed() const;

  uint8_t* Data();
  Visorium::Bitmap* Buffer();
  Visorium::Bitmap* ChangedBuffer();  // marks the pixels changed
  void SetChanged() { mChanged = true; }

  // The texture name, made and uploaded as needed. Throws "Unable to gen OpenGL texture".
  uint32_t Texture();
  // Draws the image region (srcX, srcY, srcW, srcH) in pixels onto (x, y, w, h) at z 0,
  // first image row at y + h; srcW / srcH 0 mean the image width / height. The caller
  // binds the texture and enables texturing.
  void DrawQuad(float x, float y, float w, float h, float srcX, float srcY, float srcW, float srcH) const;
  float TexCoordU(float n) const { return n / static_cast<float>(mTexWidth); }
  float TexCoordV(float n) const { return n / static_cast<float>(mTexHeight); }

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int TexWidth() const { return mTexWidth; }
  int TexHeight() const { return mTexHeight; }
  int RowPixels() const { return mRowPixels; }
  int BytesPerPixel() const { return mBytesPerPixel; }
  bool Changed() const { return mChanged; }
  bool Mipmaps() const { return mMipmaps; }

 protected:
  Surface(int width, int height, bool mipmaps, int bytesPerPixel);

 private:
  int mRowPixels;
  uint8_t* mPixels = nullptr;
  int mWidth;
  int mHeight;
  int mTexWidth;
  int mTexHeight;
  bool mChanged = true;
  bool mMipmaps;
  uint32_t mTexture = 0;
  Visorium::Bitmap* mBitmap = nullptr;
  int mBytesPerPixel;
  bool mAllocated = false;
};

// Grey-level image: one byte per pixel, uploaded as luminance, never with mipmaps.
class cMonoSurface : public Surface {
 public:
  cMonoSurface(int width, int height, bool mipmaps);
};
