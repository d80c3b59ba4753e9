/*
 * Arranges two windows around a thin bar and overrides the way QSplitter would share out the room.
 * One remembered number, the left width or the lower height, is the source: Layout turns it into
 * sizes after each resize, show or layout request, and RememberSizes takes it back from the real
 * sizes after a drag. CreateSplitter has to run before the rest is of use, as it supplies the
 * windows, the minimums and the number in the profile keys. The handle turns mouse moves into bar
 * positions and either resizes at once or moves a tracker until release.
 */
#include "app/kit/splitter.h"

#include "app/kit/app_profile.h"
#include "app/kit/theme.h"

#include <QtCore/QSettings>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

CSSplitter::CSSplitter(QSettings* profile) : mProfile(profile) {
  if (!mProfile) {
    mOwnProfile = OpenApplicationProfile();
    mProfile = mOwnProfile.get();
  }
  setHandleWidth(kBarThickness);
  setChildrenCollapsible(false);
  setOpaqueResize(false);
}

// Runs while the two windows still exist, since the base class deletes its children later. Number
// 0, the value before CreateSplitter, saves nothing. Hidden or zero-sized windows are skipped so
// that a useful stored size is not overwritten.
CSSplitter::~CSSplitter() {
  if (count() < 2 || !mNumber) return;
  const QList<int> now = sizes();
  if (!Stacked() && widget(0)->isVisibleTo(this) && now[0] > 0) mProfile->setValue(VertKey(mNumber), now[0]);
  if (Stacked() && !mBottomCollapsed && now[1] > 0) mProfile->setValue(HorizKey(mNumber), now[1]);
  mProfile->sync();
}

QString CSSplitter::VertKey(int number) { return QStringLiteral("splt/init_v%1/VertSplitPos").arg(number); }
QString CSSplitter::HorizKey(int number) { return QStringLiteral("splt/init_h%1/HorizSplitPos").arg(number); }

bool CSSplitter::CreateSplitter(int mode, QWidget* owner, QWidget* first, QWidget* second, int number,
                                const QRect& rect, int firstMinimum, int secondMinimum) {
  setParent(owner);
  setObjectName(QStringLiteral("splitter%1").arg(number));
  mNumber = number;
  mFirstMinimum = qMax(0, firstMinimum);
  mSecondMinimum = qMax(0, secondMinimum);
  setOrientation((mode & kSideBySide) ? Qt::Horizontal : Qt::Vertical);
  addWidget(first);
  addWidget(second);
  setStretchFactor(0, 1);  // the second window keeps its size, the first takes the rest
  setStretchFactor(1, 0);
  if (Stacked()) {
    first->setMinimumHeight(mFirstMinimum);
    second->setMinimumHeight(mSecondMinimum);
    bool ok = false;
    const int stored = mProfile->value(HorizKey(number)).toInt(&ok);
    // A missing, non-numeric or non-positive entry falls back to twice the minimum: a lower
    // minimum of 80 starts at 160.
    mLowerHeight = ok && stored > 0 ? stored : 2 * mSecondMinimum;
  } else {
    first->setMinimumWidth(mFirstMinimum);
    second->setMinimumWidth(mSecondMinimum);
    bool ok = false;
    const int stored = mProfile->value(VertKey(number)).toInt(&ok);
    mLeftWidth = ok && stored > 0 ? stored : 2 * mFirstMinimum;
  }
  setGeometry(rect);
  Layout();
  return true;
}

// Clamps without changing the remembered size, so a splitter made small and then large again
// returns to its former split.
void CSSplitter::Layout() {
  if (count() < 2) return;
  const int extent = Extent();
  if (extent <= 0) return;
  const int room = qMax(0, extent - kBarThickness);
  if (Stacked()) {
    if (mBottomCollapsed) return setSizes({extent, 0});
    // The inner qMax keeps the upper bound from falling below the lower one. Height 402 with
    // minimums 100 and 80 leaves room 400, so a remembered 350 becomes 300 and the upper window
    // gets 100; with room 150 the lower window keeps 80 and the upper is given 70.
    const int lower = qBound(mSecondMinimum, mLowerHeight, qMax(mSecondMinimum, room - mFirstMinimum));
    setSizes({room - lower, lower});
  } else {
    if (!widget(1)->isVisibleTo(this)) return setSizes({extent, 0});
    if (!widget(0)->isVisibleTo(this)) return setSizes({0, extent});
    const int left = qBound(mFirstMinimum, mLeftWidth, qMax(mFirstMinimum, room - mSecondMinimum));
    setSizes({left, room - left});
  }
}

// A size of 0 belongs to a hidden window and is not taken over, so the last real size survives
// hiding.
void CSSplitter::RememberSizes() {
  const QList<int> now = sizes();
  if (now.size() < 2) return;
  if (Stacked()) {
    if (!mBottomCollapsed && now[1] > 0) mLowerHeight = now[1];
  } else if (now[0] > 0) {
    mLeftWidth = now[0];
  }
}

// Side by side, `position` is taken as the middle of the bar: 201 asks for a left width of 200.
// Stacked, height 400 and position 300 ask for a lower height of 100. RememberSizes then replaces
// the request with what the clamping allowed.
void CSSplitter::SetSplitPosition(int position) {
  if (count() < 2) return;
  if (Stacked())
    mLowerHeight = Extent() - position;
  else
    mLeftWidth = position - kBarThickness / 2;
  Layout();
  RememberSizes();
}

void CSSplitter::ShowBottomPane() {
  if (!Stacked() || count() < 2) return;
  // Cleared before the window is shown, so that a Layout set off by showing it already gives it
  // its height.
  mBottomCollapsed = false;
  widget(1)->show();
  refresh();
  Layout();
}

void CSSplitter::HideBottomPane() {
  if (!Stacked() || count() < 2 || mBottomCollapsed) return;
  // Has to come before the flag and hide(): RememberSizes ignores the lower height once the pane
  // is marked collapsed.
  RememberSizes();
  mBottomCollapsed = true;
  widget(1)->hide();
  refresh();  // the bar goes with the lower window
  Layout();
}

QSplitterHandle* CSSplitter::createHandle() { return new CSSplitterHandle(orientation(), this); }

bool CSSplitter::event(QEvent* event) {
  const bool handled = QSplitter::event(event);
  // QSplitter spreads its room anew when shown or when a child changes; the remembered
  // width or height wins.
  if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish)
    Layout();
  return handled;
}

void CSSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  Layout();
}

CSSplitterHandle::CSSplitterHandle(Qt::Orientation orientation, CSSplitter* parent)
    : QSplitterHandle(orientation, parent), mSplitter(parent) {
  // No focus on click: the press remembers who had the focus, then takes it itself.
  setFocusPolicy(Qt::NoFocus);
}

int CSSplitterHandle::Position(QMouseEvent* event) {
  // The bar's position at the press moved by the mouse's way since, in global points (the
  // handle itself moves while resizing live, and its widget is wider than the bar).
  const QPoint global = event->globalPosition().toPoint();
  const int moved = orientation() == Qt::Horizontal ? global.x() - mPressGlobal.x() : global.y() - mPressGlobal.y();
  return closestLegalPosition(mPressPosition + moved);
}

void CSSplitterHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QSplitterHandle::mousePressEvent(event);
  mTracking = true;
  mStartSizes = mSplitter->sizes();
  mPressGlobal = event->globalPosition().toPoint();
  const int index = mSplitter->indexOf(this);
  // Sums the windows and bars in front of this handle. The bar between two windows has index 1, so
  // no bar is added and the position equals the first window's size.
  mPressPosition = (index - 1) * mSplitter->handleWidth();
  for (int i = 0; i < index; ++i) mPressPosition += mStartSizes.value(i);
  mPreviousFocus = QApplication::focusWidget();
  // Escape reaches keyPressEvent only while the handle has the focus.
  setFocus(Qt::MouseFocusReason);
  if (!opaqueResize()) mSplitter->ShowTracker(Position(event));
  event->accept();
}

void CSSplitterHandle::mouseMoveEvent(QMouseEvent* event) {
  // Only a drag this handle started (and Escape did not cancel) moves the bar.
  if (!mTracking || !(event->buttons() & Qt::LeftButton)) return;
  const int position = Position(event);
  if (opaqueResize()) {
    moveSplitter(position);
    // Without this the next Layout would put the bar back to where the drag began.
    mSplitter->RememberSizes();
  } else {
    mSplitter->ShowTracker(position);
  }
}

void CSSplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (!mTracking || event->button() != Qt::LeftButton) return;
  const int position = Position(event);
  mTracking = false;
  mSplitter->HideTracker();
  moveSplitter(position);
  mSplitter->RememberSizes();
}

void CSSplitterHandle::keyPressEvent(QKeyEvent* event) {
  if (mTracking && event->key() == Qt::Key_Escape) {
    // Cancelled: the windows keep (or get back) the sizes they had.
    mSplitter->HideTracker();
    if (opaqueResize()) mSplitter->setSizes(mStartSizes);
    Stop();
    event->accept();
    return;
  }
  QSplitterHandle::keyPressEvent(event);
}

// With tracking off, later moves and the release of the same press are ignored. The previous focus
// is a QPointer, so it reads null if that widget was deleted during the drag.
void CSSplitterHandle::Stop() {
  mTracking = false;
  if (mouseGrabber() == this) releaseMouse();
  if (mPreviousFocus) mPreviousFocus->setFocus(Qt::OtherFocusReason);
}

void CSSplitterHandle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(KitTheme::kCaptionBackground));
}
