/*
 * Finds OpenGL and GLX extensions at run time and uses them to set the swap interval and pick a
 * multisampled framebuffer configuration. Entry points are looked up by name, after the extension
 * list has been checked where one is available. SetSwapInterval acts on the current context's
 * drawable, while ChooseMultisamplePixelFormat needs just a display and screen, so it can run
 * before a context exists. Its result is kept in globals that the two getters at the end return.
 */
#include "render/context/gl_extensions.h"

#include "render/context/gl.h"

#include <GL/glx.h>

#include <cstring>
#include <initializer_list>

namespace {

using SwapIntervalFunction = void (*)(Display*, GLXDrawable, int);
using ChooseConfigFunction = GLXFBConfig* (*)(Display*, int, const int*, int*);
using QueryExtensionsFunction = const char* (*)(Display*, int);

SwapIntervalFunction gSwapInterval = nullptr;
bool gMultisampleAvailable = false;
GLXFBConfig gMultisampleFormat = nullptr;

template <typename F>
F Lookup(const char* name) {
  // GLX may return a non-null address even for a function the driver does not support, so a
  // pointer alone does not prove that an extension is present.
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// The window-system extension string of the current context, else the OpenGL one.
const char* ExtensionString() {
  Display* display = glXGetCurrentDisplay();
  const auto query = Lookup<QueryExtensionsFunction>("glXQueryExtensionsString");
  if (display && query) {
    if (const char* list = query(display, DefaultScreen(display))) return list;
  }
  return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

}  // namespace

bool ExtensionListHas(const char* list, const char* name) {
  if (!list || !name || !*name) return false;
  const size_t length = std::strlen(name);
  // A hit counts only as a whole word: "GLX_EXT_swap" is found inside "GLX_EXT_swap_control", but
  // the next character is '_', so the search resumes one character further on.
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == ' ' || at[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

bool HasWglExtension(const char* name) { return ExtensionListHas(ExtensionString(), name); }

void SetSwapInterval(int interval) {
  const char* list = ExtensionString();
  if (list && !std::strstr(list, "GLX_EXT_swap_control")) return;
  gSwapInterval = Lookup<SwapIntervalFunction>("glXSwapIntervalEXT");
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  // Without a current display and drawable there is nothing to set the interval on, and the call
  // does nothing.
  if (gSwapInterval && display && drawable) gSwapInterval(display, drawable, interval);
}

bool ChooseMultisamplePixelFormat(Display* display, int screen) {
  const char* list = display ? glXQueryExtensionsString(display, screen) : nullptr;
  if (!ExtensionListHas(list, "GLX_ARB_multisample")) {
    gMultisampleAvailable = false;
    return false;
  }
  const auto choose = Lookup<ChooseConfigFunction>("glXChooseFBConfig");
  if (!choose) {
    gMultisampleAvailable = false;
    return false;
  }
  // Four samples are tried first, and two only if no configuration offers four. The colour and
  // depth sizes in the list are minimums, so deeper formats match too.
  for (int samples : {4, 2}) {
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_RED_SIZE,      8,              GLX_GREEN_SIZE,  8,
                              GLX_BLUE_SIZE,     8,              GLX_ALPHA_SIZE,  8,
                              GLX_DEPTH_SIZE,    16,             GLX_STENCIL_SIZE, 0,
                              GLX_DOUBLEBUFFER,  True,           GLX_SAMPLE_BUFFERS, 1,
                              GLX_SAMPLES,       samples,        None};
    int count = 0;
    GLXFBConfig* configs = choose(display, screen, attributes, &count);
    if (configs && count > 0) {
      // XFree releases only the array; the configuration handle copied from it stays valid.
      gMultisampleFormat = configs[0];
      XFree(configs);
      gMultisampleAvailable = true;
      return true;
    }
    if (configs) XFree(configs);
  }
  return false;
}

bool MultisampleAvailable() { return gMultisampleAvailable; }

// Null until ChooseMultisamplePixelFormat has succeeded; the pointer is a GLXFBConfig passed as
// void*.
void* MultisamplePixelFormat() { return gMultisampleFormat; }
