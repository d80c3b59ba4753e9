#pragma once

// Xlib's display, declared here so that its macros stay out of the includers.
typedef struct _XDisplay Display;

// Helpers the view windows use when they create their contexts. On this platform the
// window-system binding is GLX: extension names are GLX names ("GLX_ARB_multisample",
// "GLX_EXT_swap_control"). All need a current context, except
// ChooseMultisamplePixelFormat; they report absence by their results and never throw.

// True when name is a whole word of the window-system extension string of the current
// context's display, or, when that is missing, of the OpenGL extension string.
bool HasWglExtension(const char* name);

// Sets the swap interval of the current drawable when the swap-control extension is
// there (or no extension string can be had); otherwise does nothing.
void SetSwapInterval(int interval);

// Looks for a multisampled, double-buffered window pixel format (24 colour bits, 8
// alpha, 16 depth, no stencil) with 4 samples, then 2. On success keeps the format and
// marks multisampling available; when the extension is missing marks it unavailable;
// when no format is found leaves the availability as it was.
bool ChooseMultisamplePixelFormat(Display* display, int screen);
bool MultisampleAvailable();
// The format chosen last; null before a successful choice. A GLXFBConfig.
void* MultisamplePixelFormat();

// True when name occurs in list as a whole word: at the start or after a blank, and
// followed by a blank or the end.
bool ExtensionListHas(const char* list, const char* name);
