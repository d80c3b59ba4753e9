#pragma once

#include <cstdint>

// Tiles of the multi-camera view: every camera's image with a label band above it, laid
// out in the column count that covers the largest part of the view. Content units are
// tile-image pixels at zoom 1; view pixels are content units x zoom, measured from the
// view's centre shifted by the pan offset. Tiles are numbered row by row from the top
// left. The owner calls every setter and then Compute before each use.
class CameraTileLayout {
 public:
  struct Rect {
    double left, top, right, bottom;
  };
  struct Hit {
    bool found;
    int index;
    float u, v;
  };

  // These mark the grid shape for a new search when the value changes.
  void SetTileCount(int count);
  void SetPaneGap(int gap);
  void SetImageSize(int width, int height);
  void SetViewSize(int width, int height);
  // These do not.
  void SetOffset(double x, double y) {
    mOffsetX = x;
    mOffsetY = y;
  }
  void SetZoom(double zoom) { mZoom = zoom; }

  void Compute();

  Rect TileRect(int index) const;    // image rectangle in content units: x0, y0, x1, y1
  Rect ScreenRect(int index) const;  // image rectangle in view pixels, whole pixels at zoom 1
  void ViewToTile(double x, double y, int index, float& u, float& v) const;
  Hit TileAt(double x, double y) const;  // strictly inside a tile's image
  double TileScale(int cameraWidth, int cameraHeight) const;
  double LabelScale(double zoom) const;

  double Zoom() const { return mZoom; }
  double FitScale() const { return mFitScale; }
  int ImageWidth() const { return mImageWidth; }
  int ImageHeight() const { return mImageHeight; }
  int LabelTop() const { return mLabelTop; }
  int LabelMid() const { return mLabelMid; }
  int LabelBottom() const { return mLabelBottom; }
  int ViewWidth() const { return mViewWidth; }
  int ViewHeight() const { return mViewHeight; }
  double OffsetX() const { return mOffsetX; }
  double OffsetY() const { return mOffsetY; }
  double HalfContentWidth() const { return static_cast<double>(mContentWidth / 2); }
  double HalfContentHeight() const { return static_cast<double>(mContentHeight / 2); }
  int Rows() const { return mRows; }
  int Columns() const { return mColumns; }
  int ContentWidth() const { return mContentWidth; }
  int ContentHeight() const { return mContentHeight; }

 private:
  Rect UnsnappedScreenRect(int index) const;

  int32_t mTileCount = 0;
  int32_t mGap = 0;
  int32_t mViewWidth = 0;
  int32_t mViewHeight = 0;
  int32_t mImageWidth = 0;
  int32_t mImageHeight = 0;
  bool mDirty = true;
  int32_t mContentHeight = 0;
  int32_t mContentWidth = 0;
  int32_t mRows = 0;
  int32_t mColumns = 0;
  double mFitScale = 0;
  double mZoom = 1.0;
  double mOffsetX = 0;
  double mOffsetY = 0;
  int32_t mLabelTop = 120;
  int32_t mLabelMid = 14;
  int32_t mLabelBottom = 14;
  int32_t mChosenColumns = 0;
};
