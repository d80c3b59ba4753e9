/*
 * Keeps focus, modality and activation consistent between a Qt panel and the pane around it. Child
 * widgets are watched through an event filter from the moment they are added, and the filter
 * reacts to their presses and to their windows being shown, hidden or closed. A flag records that
 * this host disabled the pane, so that only then is it enabled again. Tab handling walks Qt's
 * focus chain, first into the panel and later out of it.
 */
#include "app/shell/qt_host.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

QWinWidget::QWinWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), mParent(parent) {
  Q_ASSERT_X(parent, "QWinWidget", "hParent");
  setAttribute(Qt::WA_NativeWindow, false);
  setFocusPolicy(Qt::TabFocus);
}

// Covers a host destroyed while its dialog is still open, which would otherwise leave the pane
// disabled. The QPointer is null if the pane went first.
QWinWidget::~QWinWidget() {
  if (mParentDisabled && mParent) mParent->setEnabled(true);
}

// Qt moves a filter that is already installed instead of adding it twice, so watching a widget
// again is harmless.
void QWinWidget::Watch(QObject* child) {
  if (!child->isWidgetType()) return;
  child->installEventFilter(this);
  // Widgets added inside the child are watched too, so a press anywhere counts.
  for (QObject* grandChild : child->children()) Watch(grandChild);
}

void QWinWidget::childEvent(QChildEvent* event) {
  QObject* child = event->child();
  if (event->added() && child->isWidgetType()) {
    Watch(child);
  } else if (event->removed() && mParentDisabled) {
    // A dialog taken out of the host may no longer deliver its Hide here, so the pane is enabled
    // now.
    mParentDisabled = false;
    if (mParent) mParent->setEnabled(true);
    child->removeEventFilter(this);
  }
  QWidget::childEvent(event);
}

bool QWinWidget::eventFilter(QObject* watched, QEvent* event) {
  QWidget* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && mouse->position().y() < kCaptionStrip && mParent) {
        // An explicit mouse grab would keep the following moves away from the pane, so it ends
        // before the press is forwarded.
        if (event->type() == QEvent::MouseButtonPress && QWidget::mouseGrabber()) QWidget::mouseGrabber()->releaseMouse();
        const QPointF local = mouse->position();
        QMouseEvent forwarded(event->type(), local, widget->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                              mouse->modifiers());
        QCoreApplication::sendEvent(mParent, &forwarded);
      }
      break;
    }
    case QEvent::Show:
      if (widget->isWindow()) {
        QWidget* focus = QApplication::focusWidget();
        // Focus already inside the dialog is no place to return to once it hides, so the pane
        // stands in for it.
        mPreviousFocus = focus && focus != widget && !widget->isAncestorOf(focus) ? focus : mParent.data();
        if (widget->isModal() && !mParentDisabled && mParent) {
          mParent->setEnabled(false);
          mParentDisabled = true;
        }
      }
      break;
    case QEvent::Hide:
      if (widget->isWindow()) {
        if (mParentDisabled) {
          if (mParent) mParent->setEnabled(true);
          mParentDisabled = false;
        }
        if (QWidget* back = mPreviousFocus ? mPreviousFocus.data() : mParent.data()) {
          back->activateWindow();
          back->setFocus(Qt::OtherFocusReason);
        }
        // Deletion is deferred because this code still runs inside the host's own event handling.
        // Close may request it too, and Qt deletes the object once.
        if (widget->testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
      }
      break;
    case QEvent::Close:
      if (mParent) mParent->activateWindow();
      if (widget->testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
      break;
    case QEvent::WindowDeactivate:
      if (widget->isModal() && widget->isHidden() && mParent) mParent->raise();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void QWinWidget::focusInEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return;
  // Into the panel from outside: its first (or, backwards, its last) tab stop.
  QWidget* candidate = nextInFocusChain();
  QWidget* found = nullptr;
  // The chain is circular and ends back at this widget. With tab stops A, B and C, Tab stops at A,
  // while Backtab walks on and keeps the last match, C.
  while (candidate && candidate != this) {
    if (isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
        candidate->isVisibleTo(this)) {
      found = candidate;
      if (reason == Qt::TabFocusReason) break;
    }
    candidate = candidate->nextInFocusChain();
  }
  if (found) found->setFocus(reason);
}

bool QWinWidget::focusNextPrevChild(bool next) {
  QWidget* current = focusWidget();
  if (!current || !isAncestorOf(current)) return QWidget::focusNextPrevChild(next);
  // Stay inside the panel while another of its tab stops lies that way.
  QWidget* step = next ? current->nextInFocusChain() : current->previousInFocusChain();
  while (step && step != current) {
    // The host is not its own ancestor, so reaching it ends the walk just as an outside widget
    // does.
    if (!isAncestorOf(step)) break;
    if ((step->focusPolicy() & Qt::TabFocus) && step->isEnabled() && step->isVisibleTo(this)) {
      step->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
    step = next ? step->nextInFocusChain() : step->previousInFocusChain();
  }
  // Past the panel's last (or first) one: out to the pane.
  if (mParent) mParent->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}
