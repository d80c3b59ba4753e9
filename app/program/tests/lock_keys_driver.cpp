/*
 * Sets the locked Caps Lock and Num Lock modifiers on the X server for tests.
 */
#include "app/program/tests/lock_keys_driver.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

bool SetServerLockKeys(bool caps, bool num) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return false;
  const unsigned numMask = XkbKeysymToModifiers(display, XK_Num_Lock);
  // Only bits in affect change; one missing from values is unlocked.
  const unsigned affect = LockMask | numMask;
  const unsigned values = (caps ? LockMask : 0u) | (num ? numMask : 0u);
  if (!XkbLockModifiers(display, XkbUseCoreKbd, affect, values)) return false;
  // Xlib queues requests; this waits until the server has handled them.
  XSync(display, False);
  return true;
}
