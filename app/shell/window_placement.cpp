#include "app/shell/window_placement.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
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

namespace {

QScreen* ScreenOf(QWidget& window, const QRect& frame) {
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = window.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen;
}

void Fit(QWidget& window, const QRect& wanted) {
  QScreen* screen = ScreenOf(window, wanted);
  const QRect fitted = FitInside(wanted, screen ? screen->availableGeometry() : QRect());
  // The frame's own edges (known once a window manager framed the window) come off the
  // client's share; the window's least size may not go below what its panes need.
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  const QSize edges(frame.width() - client.width(), frame.height() - client.height());
  window.resize((fitted.size() - edges).expandedTo(QSize(1, 1)));
  window.move(fitted.topLeft());
}

// Watches a window until a window manager frames it, then fits the frame once: the
// placement before had no title bar to count, and a window the size of the screen
// hung its status bar below the screen's edge.
class cFitOnceFramed : public QObject {
 public:
  explicit cFitOnceFramed(QWidget& window) : QObject(&window), mWindow(window) {
    setObjectName(QStringLiteral("FitOnceFramed"));
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched != &mWindow || (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show)) return false;
    if (!mWindow.isVisible() || mWindow.frameGeometry() == mWindow.geometry()) return false;
    mWindow.removeEventFilter(this);
    // After the event: a geometry set while the toolkit takes in the new one is lost.
    QMetaObject::invokeMethod(
        this,
        [this] {
          const QRect frame = mWindow.frameGeometry();
          QScreen* screen = ScreenOf(mWindow, frame);
          if (screen && !screen->availableGeometry().contains(frame)) Fit(mWindow, frame);
          deleteLater();
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  QWidget& mWindow;
};

}  // namespace

void Place(QWidget& window, const QRect& wanted) {
  Fit(window, wanted);
  const bool framed = window.isVisible() && window.frameGeometry() != window.geometry();
  if (!framed && !window.findChild<QObject*>(QStringLiteral("FitOnceFramed"), Qt::FindDirectChildrenOnly)) {
    new cFitOnceFramed(window);
  }
}

}  // namespace WindowPlacement
