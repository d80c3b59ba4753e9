/*
 * Turns mouse input on the title band into caption drags and docking toggles of the surrounding
 * pane. A press starts a drag, moves continue it and the release ends it. mBandPressed links these
 * three handlers.
 */
#include "app/kit/docking_host_dialog.h"

#include "app/kit/docking_pane_manager.h"

#include <QtGui/QMouseEvent>

CDockingHostDialog::CDockingHostDialog(QWidget* parent) : QWidget(parent) {
  // The window text names the kind, whatever title a derived dialog's template has.
  setWindowTitle(QString::fromLatin1(kWindowText));
  // Without this attribute a QWidget subclass does not paint a style sheet's background.
  setAttribute(Qt::WA_StyledBackground, true);
}

CDockingHostDialog::~CDockingHostDialog() = default;

CRZDockingPane* CDockingHostDialog::Container() const { return qobject_cast<CRZDockingPane*>(parentWidget()); }

void CDockingHostDialog::mousePressEvent(QMouseEvent* event) {
  CRZDockingPane* pane = Container();
  if (pane && event->button() == Qt::LeftButton && event->position().y() < mTitleBandHeight) {
    mBandPressed = true;
    // Global coordinates, because this widget moves along with the pane during the drag.
    pane->BeginCaptionDrag(event->globalPosition().toPoint());
  }
  QWidget::mousePressEvent(event);
}

void CDockingHostDialog::mouseMoveEvent(QMouseEvent* event) {
  if (mBandPressed && (event->buttons() & Qt::LeftButton)) {
    if (CRZDockingPane* pane = Container()) pane->ContinueCaptionDrag(event->globalPosition().toPoint());
  }
  QWidget::mouseMoveEvent(event);
}

void CDockingHostDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (mBandPressed && event->button() == Qt::LeftButton) {
    mBandPressed = false;
    if (CRZDockingPane* pane = Container()) pane->EndCaptionDrag();
  }
  QWidget::mouseReleaseEvent(event);
}

void CDockingHostDialog::mouseDoubleClickEvent(QMouseEvent* event) {
  CRZDockingPane* pane = Container();
  if (pane && event->button() == Qt::LeftButton && event->position().y() < mTitleBandHeight) pane->ToggleDocking();
  // The base handler calls mousePressEvent, so a band press also begins here, measured from the
  // pane's place after the toggle.
  QWidget::mouseDoubleClickEvent(event);
}
