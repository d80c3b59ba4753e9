/*
 * Keeps a bitmap matched to the widget's size and copies it to the screen on paint. Resizing and
 * painting both go through PrepareBitmap, so the first paint has a bitmap even if no resize came
 * before it.
 */
#include "app/shell/camera_preview.h"

#include "camera/frames/bitmap.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

cGraphic::cGraphic(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

cGraphic::~cGraphic() = default;

int cGraphic::BitsPerPixelForDepth(int depth) { return depth == 24 ? 32 : depth; }

int cGraphic::ScreenBitsPerPixel() const { return BitsPerPixelForDepth(depth()); }

void cGraphic::PrepareBitmap(int width, int height) {
  mDepth = ScreenBitsPerPixel();
  if (mBitmap && mBitmap->Width() == width && mBitmap->Height() == height) return;
  if (mDepth != 16 && mDepth != 32) return;
  // Reinitialising keeps the same object, so a pointer obtained from Bitmap() still refers to it
  // after a resize, though its pixels may have changed.
  if (mBitmap) {
    mBitmap->Reinit(width, height, 0, mDepth, nullptr, false);
    ++mReinits;
    return;
  }
  mBitmap = std::make_unique<Visorium::Bitmap>(width, height, 0, mDepth);
  ++mCreations;
}

void cGraphic::resizeEvent(QResizeEvent* event) {
  mClientWidth = event->size().width();
  mClientHeight = event->size().height();
  PrepareBitmap(mClientWidth, mClientHeight);
}

void cGraphic::paintEvent(QPaintEvent*) {
  PrepareBitmap(width(), height());
  QPainter painter(this);
  if (!mBitmap || !mBitmap->Pixels()) {
    // No bitmap on this screen: an even dark face rather than stale pixels.
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The QImage below borrows the bitmap's pixels without copying, so the format and stride must
  // describe that memory exactly.
  const QImage::Format format = mBitmap->BytesPerPixel() == 2 ? QImage::Format_RGB16 : QImage::Format_RGB32;
  // 2-byte pixels hold red in the low bits: swap to Qt's order when copying.
  QImage image(mBitmap->Pixels(), mBitmap->Width(), mBitmap->Height(), mBitmap->Stride(), format);
  painter.drawImage(QPoint(0, 0), mBitmap->BytesPerPixel() == 2 ? image.rgbSwapped() : image);
}
