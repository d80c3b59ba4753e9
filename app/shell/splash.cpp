/*
 * Builds a frameless window from a picture with alpha: UpdateView layers the visible render
 * children over mImage into mComposed, and paintEvent copies that result to the window. Initialise
 * must run from a subclass constructor, since it calls the virtual hooks for the companion and the
 * children, which a base constructor could not dispatch to the subclass. The splash draws its
 * picture in code first, then hands it to the base class and calls Initialise.
 */
#include "app/shell/splash.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>

CTranslucentDialog::CTranslucentDialog(QImage image, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::SplashScreen), mImage(std::move(image)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setModal(false);
}

// Runs before QWidget deletes its children, so a companion parented to this dialog leaves the
// child list first and is not deleted twice.
CTranslucentDialog::~CTranslucentDialog() { delete mCompanion; }

void CTranslucentDialog::Initialise() {
  setFixedSize(mImage.size());
  if (centre) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // With a work area of 1920 x 1040 at the origin, the 756 x 568 splash lands at (582, 236).
      // Without a primary screen the position is left alone.
      QRect area(QPoint(0, 0), mImage.size());
      area.moveCenter(screen->availableGeometry().center());
      move(area.topLeft());
    }
  }
  mCompanion = CreateCompanion();
  if (mCompanion) mCompanion->show();
  InitRenderChildren();
  UpdateView();
}

void CTranslucentDialog::UpdateView() {
  mComposed = QImage(mImage.size(), QImage::Format_ARGB32_Premultiplied);
  mComposed.fill(Qt::transparent);
  QPainter painter(&mComposed);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.drawImage(QPoint(0, 0), mImage);
  // Later children paint over earlier ones. The pointers are borrowed, so each child must outlive
  // its use here.
  for (cRenderChild* child : mRenderChildren)
    if (child->visible) child->Draw(painter);
  painter.end();
  update();
}

void CTranslucentDialog::HideAll() {
  hide();
  if (mCompanion) mCompanion->hide();
}

void CTranslucentDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode replaces the window's pixels, alpha included; blending would mix the picture with
  // what the surface already holds.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(0, 0), mComposed);
}

void CTranslucentDialog::mousePressEvent(QMouseEvent* event) {
  if (draggable && event->button() == Qt::LeftButton) {
    mDragging = true;
    // The grab point within the frame: a press at (510, 320) on a window at (500, 300) keeps (10,
    // 20), and a move to (600, 400) puts the window at (590, 380).
    mDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
}

void CTranslucentDialog::mouseMoveEvent(QMouseEvent* event) {
  if (mDragging) move(event->globalPosition().toPoint() - mDragOffset);
}

void CTranslucentDialog::mouseReleaseEvent(QMouseEvent*) { mDragging = false; }

void CTranslucentDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (mCompanion) mCompanion->move(pos());
}

void CTranslucentDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (mCompanion) mCompanion->resize(size());
}

CTransparentSplashDlg::CTransparentSplashDlg(QWidget* parent) : CTranslucentDialog(Picture(), parent) {
  setObjectName("Splash");
  Initialise();
  raise();
}

QImage CTransparentSplashDlg::Picture() {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A soft shadow fading out to the edges, then the panel.
  for (int ring = 24; ring > 0; --ring) {
    QPainterPath shade;
    // Ring 24 covers the full 756 x 568 with radius 52, ring 1 only a pixel beyond the panel. Each
    // adds alpha 6 of 255, so the overlap darkens inwards to roughly 0.43 opacity.
    shade.addRoundedRect(QRectF(24 - ring, 24 - ring, kWidth - 48 + 2 * ring, kHeight - 48 + 2 * ring), 28 + ring,
                         28 + ring);
    painter.fillPath(shade, QColor(0, 0, 0, 6));
  }
  QPainterPath panel;
  panel.addRoundedRect(QRectF(24, 24, kWidth - 48, kHeight - 48), 28, 28);
  QLinearGradient fill(0, 24, 0, kHeight - 24);
  fill.setColorAt(0.0, QColor(0x4A, 0x4A, 0x4A));
  fill.setColorAt(1.0, QColor(0x1E, 0x1E, 0x1E));
  painter.fillPath(panel, fill);
  painter.setPen(QPen(QColor(0x8C, 0x8C, 0x8C), 2));
  painter.drawPath(panel);
  QFont title = painter.font();
  title.setPixelSize(64);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(QColor(0xEB, 0xEB, 0xEB));
  painter.drawText(QRect(24, 150, kWidth - 48, 90), Qt::AlignCenter, "Lumetra");
  // The painter still holds the title font here, so both size and weight have to be set back.
  QFont line = painter.font();
  line.setPixelSize(22);
  line.setBold(false);
  painter.setFont(line);
  painter.setPen(QColor(0xC0, 0xC0, 0xC0));
  painter.drawText(QRect(24, 250, kWidth - 48, 40), Qt::AlignCenter, "Helivex optical motion capture");
  painter.setPen(QColor(0x5A, 0xFF, 0x5A));
  painter.drawText(QRect(24, kHeight - 120, kWidth - 48, 40), Qt::AlignCenter, "Starting...");
  return image;
}
