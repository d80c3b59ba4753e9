/*
 * Looks up three keyboard indicators by name over Qt's own X connection, giving a snapshot per
 * call.
 */
#include "app/shell/lock_keys.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>

namespace LockKeys {
namespace {

bool Indicator(Display* display, const char* name) {
  // With only-if-exists True, an unknown name yields None instead of creating an atom.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return false;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on != False;
}

}  // namespace

State Read() {
  State state;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  // Also taken before the application object exists; the defaults stand.
  if (!display) return state;
  state.caps = Indicator(display, "Caps Lock");
  state.num = Indicator(display, "Num Lock");
  state.scroll = Indicator(display, "Scroll Lock");
  return state;
}

}  // namespace LockKeys
