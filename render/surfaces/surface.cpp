#include "render/surfaces/surface.h"

#include "render/context/gl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Neither dimension of a texture goes past this, nor a buffer past kMaxBufferBytes,
// whatever the image claims: such a surface is refused before anything is allocated.
constexpr int64_t kMaxTextureSide = 1 << 15;
constexpr int64_t kMaxBufferBytes = int64_t{256} << 20;

int PowerOfTwoAtLeast(int n) {
  int64_t p = 1;
  while (p < n && p < kMaxTextureSide * 2) p *= 2;
  return static_cast<int>(p);
}

}  // namespace

Surface::Surface(int width, int height, bool mipmaps) : Surface(width, height, mipmaps, 4) {}

Surface::Surface(int width, int height, bool mipmaps, int bytesPerPixel)
    : mWidth(std::max(width, 0)),
      mHeight(std::max(height, 0)),
      mTexWidth(PowerOfTwoAtLeast(mWidth)),
      mTexHeight(PowerOfTwoAtLeast(mHeight)),
      mMipmaps(mipmaps),
      mBytesPerPixel(bytesPerPixel) {
  mRowPixels = mTexWidth;
}

cMonoSurface::cMonoSurface(int width, int height, bool) : Surface(width, height, false, 1) {}

Surface::~Surface() {
  if (!mAllocated) return;
  delete mBitmap;
  std::free(mPixels);
  // The texture was made in the context current at its first use; deleting it needs that
  // context, and a name of another context (or none current) is left alone by OpenGL.
  if (mTexture != 0) {
    const GLuint name = mTexture;
    glDeleteTextures(1, &name);
  }
}

bool Surface::BufferSizeAllowed() const {
  const int64_t bytes = static_cast<int64_t>(mTexWidth) * mTexHeight * mBytesPerPixel;
  return mTexWidth <= kMaxTextureSide && mTexHeight <= kMaxTextureSide && bytes <= kMaxBufferBytes;
}

void Surface::AllocateBuffer() {
  if (mAllocated) return;
  if (!BufferSizeAllowed()) throw "Unable to allocate surface buffer";
  const int64_t bytes = static_cast<int64_t>(mTexWidth) * mTexHeight * mBytesPerPixel;
  mPixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (!mPixels) throw "Unable to allocate surface buffer";
  mBitmap = new (std::nothrow)
      Visorium::Bitmap(mWidth, mHeight, mRowPixels * mBytesPerPixel, mBytesPerPixel * 8, mPixels);
  if (!mBitmap) {
    std::free(mPixels);
    mPixels = nullptr;
    throw "Unable to allocate surface buffer";
  }
  mAllocated = true;
}

uint8_t* Surface::Data() {
  if (!mAllocated) AllocateBuffer();
  return mPixels;
}

Visorium::Bitmap* Surface::Buffer() {
  if (!mAllocated) AllocateBuffer();
  return mBitmap;
}

Visorium::Bitmap* Surface::ChangedBuffer() {
  if (!mAllocated) AllocateBuffer();
  mChanged = true;
  return mBitmap;
}

uint32_t Surface::Texture() {
  if (!mAllocated) AllocateBuffer();
  if (mTexture == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) throw "Unable to gen OpenGL texture";
    mTexture = name;
    glBindTexture(GL_TEXTURE_2D, mTexture);
    if (mMipmaps) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    } else {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
  }
  if (mChanged) {
    glBindTexture(GL_TEXTURE_2D, mTexture);
    // Rows are packed: a grey texture narrower than 4 pixels would otherwise be read
    // with padded rows, past the end of the buffer.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (mBytesPerPixel == 4 && mMipmaps) {
      // Uploads level 0 with the others: the buffer crosses to OpenGL once.
      gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, mTexWidth, mTexHeight, GL_RGBA, GL_UNSIGNED_BYTE, mPixels);
    } else if (mBytesPerPixel == 4) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, mTexWidth, mTexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, mPixels);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, mTexWidth, mTexHeight, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                   mPixels);
    }
    glPopClientAttrib();
    mChanged = false;
  }
  return mTexture;
}

void Surface::DrawQuad(float x, float y, float w, float h, float srcX, float srcY, float srcW, float srcH) const {
  if (srcW == 0) srcW = static_cast<float>(mWidth);
  if (srcH == 0) srcH = static_cast<float>(mHeight);
  const float sx = std::trunc(srcX), sy = std::trunc(srcY);
  const float uLeft = TexCoordU(sx);
  const float vTop = TexCoordV(sy);
  const float uRight = TexCoordU(sx + std::trunc(srcW));
  const float vBottom = TexCoordV(sy + std::trunc(srcH));
  glBegin(GL_QUADS);
  glTexCoord2f(uLeft, vTop);
  glVertex3f(x, y + h, 0);
  glTexCoord2f(uLeft, vBottom);
  glVertex3f(x, y, 0);
  glTexCoord2f(uRight, vBottom);
  glVertex3f(x + w, y, 0);
  glTexCoord2f(uRight, vTop);
  glVertex3f(x + w, y + h, 0);
  glEnd();
}
