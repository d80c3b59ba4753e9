/*
 * Chooses the grid of camera tiles and converts between tile positions and view pixels. The
 * setters store the inputs and flag the grid as stale; Compute then derives the label heights and,
 * when flagged, the columns, content size and fit scale. TileRect places a tile in content units,
 * UnsnappedScreenRect applies zoom and pan, and the other position queries build on these two.
 */
#include "render/layout/camera_tile_layout.h"

#include <algorithm>
#include <cmath>

void CameraTileLayout::SetTileCount(int count) {
  if (count != mTileCount) mDirty = true;
  mTileCount = count;
}

// The gap plays no part in the column search, but Compute rebuilds the content size only after a
// search, so a new gap must set the flag too.
void CameraTileLayout::SetPaneGap(int gap) {
  if (gap != mGap) mDirty = true;
  mGap = gap;
}

void CameraTileLayout::SetImageSize(int width, int height) {
  if (width != mImageWidth || height != mImageHeight) mDirty = true;
  mImageWidth = width;
  mImageHeight = height;
}

void CameraTileLayout::SetViewSize(int width, int height) {
  if (width != mViewWidth || height != mViewHeight) mDirty = true;
  mViewWidth = width;
  mViewHeight = height;
}

// Divisor for label heights, which are in content units and so grow with the zoom. At image width
// 640 and zoom 0.25 it is 0.5: a 34-high label takes 68 units, 17 view pixels. Both branches meet
// at 0.6 a, and the lower bound keeps the result above zero.
double CameraTileLayout::LabelScale(double zoom) const {
  const double a = 640.0 / mImageWidth;
  const double z = std::max(zoom, 0.2 * a);
  if (z < 0.6 * a) return std::sqrt(z);
  return std::sqrt(0.6 * a) + std::min(z - 0.6 * a, 5 * a);
}

void CameraTileLayout::Compute() {
  if (mTileCount < 1 || mViewWidth < 1 || mViewHeight < 1) return;
  // Without an image width nothing below has a meaning (the label scale divides by it).
  if (mImageWidth < 1) return;

  int top = 34, mid = 7, bottom = 0;
  if (mImageWidth > 832) {
    top = static_cast<int>(top * 1.2);
    mid = static_cast<int>(mid * 1.2);
    bottom = static_cast<int>(bottom * 1.2);
  }
  const float s = static_cast<float>(LabelScale(mZoom));
  mLabelTop = static_cast<int>(top / s);
  mLabelMid = static_cast<int>(mid / s);
  mLabelBottom = static_cast<int>(bottom / s);

  const double aspect = static_cast<double>(mImageWidth) / (mLabelTop + mLabelBottom + mImageHeight);
  int bestColumns = 0, bestRows = 0;
  if (mDirty) {
    // The search keeps single precision on purpose: a column count whose tiles only
    // fill the width through rounding must not be refused by a wider type.
    float best = 0;
    for (int c = 1; c <= mTileCount; ++c) {
      int r = mTileCount / c;
      if (r * c < mTileCount) ++r;
      float tileH = static_cast<float>(mViewHeight) / static_cast<float>(r);
      float tileW = static_cast<float>(tileH * aspect);
      if (tileW * c > mViewWidth) {
        tileW = static_cast<float>(mViewWidth) / static_cast<float>(c);
        tileH = static_cast<float>(tileW / aspect);
      }
      const float covered = tileW * c > mViewWidth ? 0.0f : tileW * tileH * mTileCount;
      const float fraction = covered / (static_cast<float>(mViewWidth) * static_cast<float>(mViewHeight));
      // Strictly greater, so among equal fractions the fewest columns win and a candidate counted
      // as 0 is never taken.
      if (fraction > best) {
        best = fraction;
        bestColumns = c;
        bestRows = r;
      }
    }
  }
  // Without a search, or with no usable candidate, the earlier grid, content size and fit scale
  // stay.
  if (bestColumns == 0) return;

  mChosenColumns = bestColumns;
  mDirty = false;
  mRows = bestRows;
  mColumns = mChosenColumns;
  mContentHeight = mRows * mImageHeight + (mRows - 1) * mGap + mRows * (mLabelTop + mLabelBottom);
  mContentWidth = mColumns * mImageWidth + (mColumns - 1) * mGap;

  // Nine view pixels expressed in content units at the current zoom; the fit scale is the smaller
  // of the height and width ratios.
  const float margin = static_cast<float>(9.0 / mZoom);
  mFitScale = mViewHeight / (mContentHeight + margin);
  if (mFitScale * (mContentWidth + margin) > mViewWidth) mFitScale = mViewWidth / (mContentWidth + margin);
}

CameraTileLayout::Rect CameraTileLayout::TileRect(int index) const {
  const int columns = std::max(mColumns, 1);
  const int column = index % columns, row = index / columns;
  const double x0 = static_cast<double>(column) * (mImageWidth + mGap);
  // Each row has its label band above it: with image height 480, gap 10, top 28 and bottom 0, row
  // 1 starts at 490 + 56 = 546.
  const double y0 = static_cast<double>(row) * (mImageHeight + mGap + mLabelBottom) +
                    static_cast<double>(row + 1) * mLabelTop;
  return {x0, y0, x0 + mImageWidth, y0 + mImageHeight};
}

CameraTileLayout::Rect CameraTileLayout::UnsnappedScreenRect(int index) const {
  const double cx = mOffsetX + mViewWidth / 2;
  const double cy = mOffsetY + mViewHeight / 2;
  const Rect tile = TileRect(index);
  const double left = cx - HalfContentWidth() * mZoom + tile.left * mZoom;
  const double top = cy - HalfContentHeight() * mZoom + tile.top * mZoom;
  return {left, top, left + mImageWidth * mZoom, top + mImageHeight * mZoom};
}

CameraTileLayout::Rect CameraTileLayout::ScreenRect(int index) const {
  if (std::fabs(mZoom - 1.0) >= 0.000001) return UnsnappedScreenRect(index);
  // Half the content size is already whole, so truncating the centre puts the image edges on whole
  // pixels at zoom 1.
  const double originX = std::trunc(mOffsetX + mViewWidth / 2) - HalfContentWidth();
  const double originY = std::trunc(mOffsetY + mViewHeight / 2) - HalfContentHeight();
  const Rect tile = TileRect(index);
  const double left = originX + tile.left * mZoom, top = originY + tile.top * mZoom;
  return {left, top, left + mImageWidth * mZoom, top + mImageHeight * mZoom};
}

void CameraTileLayout::ViewToTile(double x, double y, int index, float& u, float& v) const {
  const Rect r = UnsnappedScreenRect(index);
  u = static_cast<float>((x - r.left) / (r.right - r.left));
  v = static_cast<float>((y - r.top) / (r.bottom - r.top));
}

CameraTileLayout::Hit CameraTileLayout::TileAt(double x, double y) const {
  for (int i = 0; i < mTileCount; ++i) {
    const Rect r = UnsnappedScreenRect(i);
    if (r.left < x && x < r.right && r.top < y && y < r.bottom) {
      Hit hit{true, i, 0, 0};
      ViewToTile(x, y, i, hit.u, hit.v);
      return hit;
    }
  }
  return {false, -1, 0, 0};
}

// Largest scale at which the whole camera image fits the tile: 1280 x 1024 into 640 x 480 first
// gives 0.5, but 512 is over 480, so the result is 480 / 1024 = 0.469.
double CameraTileLayout::TileScale(int cameraWidth, int cameraHeight) const {
  const double scale = static_cast<double>(mImageWidth) / cameraWidth;
  if (cameraHeight * scale > mImageHeight) return static_cast<double>(mImageHeight) / cameraHeight;
  return scale;
}
