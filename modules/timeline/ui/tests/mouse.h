#pragma once

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

// Mouse input sent straight to a widget, with the buttons held stated, so that moves
// carry their buttons whatever the pointer of the virtual display does.
namespace Mouse {

inline void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}
inline void Press(QWidget* w, Qt::MouseButton b, QPoint at) { Send(w, QEvent::MouseButtonPress, at, b, b); }
inline void Move(QWidget* w, Qt::MouseButtons held, QPoint at) { Send(w, QEvent::MouseMove, at, Qt::NoButton, held); }
inline void Release(QWidget* w, Qt::MouseButton b, QPoint at) {
  Send(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}
inline void Wheel(QWidget* w, QPoint at, int delta) {
  QWheelEvent event(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

}  // namespace Mouse
