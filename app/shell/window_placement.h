#pragma once

#include <QtCore/QRect>

class QWidget;

// Where a top-level window goes: never larger than its screen's available area and never
// outside it, whatever size was asked for or stored (a project saved on a larger screen,
// a display scale that makes the default size too large). Rectangles are frames, title
// bar included, in the toolkit's logical pixels.
namespace WindowPlacement {

// `wanted` cut to the size of `available`, then moved back inside it where it hangs over
// an edge. An empty `available` (no screen) leaves `wanted` as it is.
QRect FitInside(const QRect& wanted, const QRect& available);

// Gives `window` the frame `wanted`, fitted to the available area of the screen that
// holds the frame's centre (the window's own screen when none does). A window not yet
// framed by a window manager has no title bar to count: once it is framed, its frame is
// fitted again (once; a user may move it over an edge afterwards).
void Place(QWidget& window, const QRect& wanted);

}  // namespace WindowPlacement
