#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace Visorium {
class Bitmap;
}

// A plain window that shows a camera-library bitmap the size of its client area. The
// bitmap follows the window's size and the screen's pixel size (16 or 32 bits per pixel;
// none for other screens); whatever is drawn into it is copied to the screen on every
// paint.
class cGraphic : public QWidget {
  Q_OBJECT
 public:
  explicit cGraphic(QWidget* parent = nullptr);
  ~cGraphic() override;

  void PrepareBitmap(int width, int height);
  Visorium::Bitmap* Bitmap() const { return mBitmap.get(); }
  int ColourDepth() const { return mDepth; }
  int BitmapCreations() const { return mCreations; }
  int BitmapReinits() const { return mReinits; }

  // Bits per pixel of a screen of that colour depth (X keeps depth 24 in 32-bit pixels).
  static int BitsPerPixelForDepth(int depth);

 protected:
  // The screen's bits per pixel; a test stands in other screens.
  virtual int ScreenBitsPerPixel() const;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<Visorium::Bitmap> mBitmap;
  int mDepth = 0;
  int mClientWidth = 0;
  int mClientHeight = 0;
  int mCreations = 0;
  int mReinits = 0;
};
