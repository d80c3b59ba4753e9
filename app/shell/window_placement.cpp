#include "app/shell/window_placement.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace WindowPlacement {

QRect FitInside(const QRect& wanted, const QRect& available) {
  if (available.isEmpty()) return wanted;
  QRect fitted(wanted.topLeft(), wanted.size().boundedTo(available.size()).expandedTo(QSize(1, 1)));
  fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() + 1 - fitted.width()));
  fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() + 1 - fitted.height()));
  return fitted;
}

void Place(QWidget& window, const QRect& wanted) {
  QScreen* screen = QGuiApplication::screenAt(wanted.center());
  if (!screen) screen = window.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect fitted = FitInside(wanted, screen ? screen->availableGeometry() : QRect());
  // The frame's own edges (known once a window manager framed the window) come off the
  // client's share; the window's least size may not go below what its panes need.
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  const QSize edges(frame.width() - client.width(), frame.height() - client.height());
  window.resize((fitted.size() - edges).expandedTo(QSize(1, 1)));
  window.move(fitted.topLeft());
}

}  // namespace WindowPlacement
