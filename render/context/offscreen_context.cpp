/*
 * Gives a thread an OpenGL context that draws into a pbuffer instead of a window, and gets the
 * picture back as bytes or as a PNG. Construction goes in a fixed order: shared display,
 * framebuffer configuration, pbuffer, context, then MakeCurrent and the viewport. ReadPixels, and
 * SavePng through it, read from whatever context is current, so call MakeCurrent first when
 * another one has been current since. The display connection is shared and outlives the objects.
 */
#include "render/context/offscreen_context.h"

#include "render/context/gl.h"
#include "render/context/x_display.h"

#include <GL/glx.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

// One connection serves every offscreen context of the process; Xlib is told about
// threads before the first connection.
Display* SharedDisplay() {
  // A throw inside the initialiser leaves the static unset, so a later call runs it again; a null
  // from XOpenDisplay is kept, and later calls then throw below.
  static Display* display = [] {
    std::string reason;
    if (!EnsureDisplay(&reason)) throw std::string("No X display: " + reason);
    XInitThreads();
    return XOpenDisplay(nullptr);
  }();
  if (!display) throw std::string("Unable to open the X display");
  return display;
}

}  // namespace

struct cOffscreenContext::Native {
  Display* display = nullptr;
  GLXPbuffer pbuffer = 0;
  GLXContext context = nullptr;
};

cOffscreenContext::cOffscreenContext(int width, int height) : mNative(new Native), mWidth(width), mHeight(height) {
  // The destructor does not run for an object whose constructor threw, so the handler below
  // deletes Native itself; a pbuffer still 0 was not created and is skipped.
  try {
    if (width < 1 || height < 1 || width > 8192 || height > 8192) throw std::string("Offscreen size out of range");
    mNative->display = SharedDisplay();
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_RED_SIZE,      8,               GLX_GREEN_SIZE,  8,
                              GLX_BLUE_SIZE,     8,               GLX_ALPHA_SIZE,  0,
                              GLX_DEPTH_SIZE,    24,              GLX_STENCIL_SIZE, 8,
                              // Drawing goes to the back buffer: the software rasteriser
                              // copies a front buffer out to the X server on every flush.
                              GLX_DOUBLEBUFFER,  True,            None};
    int count = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(mNative->display, DefaultScreen(mNative->display), attributes, &count);
    if (!configs || count < 1) throw std::string("No OpenGL pixel format for an offscreen buffer");
    const GLXFBConfig config = configs[0];
    // XFree releases the array only; the chosen handle was copied out first and stays valid.
    XFree(configs);
    const int bufferAttributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    mNative->pbuffer = glXCreatePbuffer(mNative->display, config, bufferAttributes);
    if (!mNative->pbuffer) throw std::string("Unable to create an offscreen buffer");
    // The null share list keeps textures and display lists of other contexts out of this one.
    mNative->context = glXCreateNewContext(mNative->display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!mNative->context) throw std::string("Unable to create an OpenGL context");
    MakeCurrent();
    glViewport(0, 0, width, height);
  } catch (...) {
    if (mNative->pbuffer) glXDestroyPbuffer(mNative->display, mNative->pbuffer);
    delete mNative;
    throw;
  }
}

cOffscreenContext::~cOffscreenContext() {
  // Another context current on this thread is left alone; GLX would put off destroying one that is
  // still current.
  if (glXGetCurrentContext() == mNative->context) glXMakeContextCurrent(mNative->display, None, None, nullptr);
  glXDestroyContext(mNative->display, mNative->context);
  glXDestroyPbuffer(mNative->display, mNative->pbuffer);
  delete mNative;
}

void cOffscreenContext::MakeCurrent() {
  if (!glXMakeContextCurrent(mNative->display, mNative->pbuffer, mNative->pbuffer, mNative->context))
    throw std::string("Unable to make the OpenGL context current");
}

std::vector<uint8_t> cOffscreenContext::ReadPixels() const {
  const size_t rowBytes = static_cast<size_t>(mWidth) * 4;
  std::vector<uint8_t> bottomUp(rowBytes * mHeight);
  glFinish();
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  glPopClientAttrib();
  std::vector<uint8_t> topDown(bottomUp.size());
  // GL's row 0 is the bottom one: with a height of 3, output row 0 copies input row 2.
  for (int y = 0; y < mHeight; ++y)
    std::memcpy(&topDown[y * rowBytes], &bottomUp[(mHeight - 1 - y) * rowBytes], rowBytes);
  return topDown;
}

cOffscreenContext::Rgba cOffscreenContext::Pixel(const std::vector<uint8_t>& pixels, int x, int y) const {
  // Positions outside take the nearest edge pixel: with a width of 4, (5, 1) becomes (3, 1), at
  // byte (1 * 4 + 3) * 4 = 28.
  x = std::clamp(x, 0, mWidth - 1);
  y = std::clamp(y, 0, mHeight - 1);
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * mWidth + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool cOffscreenContext::SavePng(const std::string& path) const {
  const std::vector<uint8_t> pixels = ReadPixels();
  return stbi_write_png(path.c_str(), mWidth, mHeight, 4, pixels.data(), mWidth * 4) != 0;
}
