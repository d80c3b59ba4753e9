#include "tracking/reconstruction/direction_index.h"

#include "tracking/core/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// A query line must run at least this steeply along the axis (cosine), so that its
// spot stays on the near part of the plane.
constexpr double kSteepest = 0.2;
// Relative and absolute slack on every radius: far more than the rounding of the spots
// and of the caller's own distance test.
constexpr double kRadiusSlack = 1.001;
constexpr double kRadiusFloor = 1e-9;
// Grid cells across the window, and the most cells one point may take before it is
// visited by every query instead.
constexpr int kCellsAcross = 48;
constexpr int kMostCellsPerPoint = 36;

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Normalize(double v[3]) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int k = 0; k < 3; ++k) v[k] /= length;
  return true;
}

}  // namespace

bool cDirectionIndex::Spot(double dx, double dy, double dz, double& sx, double& sy) const {
  const double d[3] = {dx, dy, dz};
  const double length = std::sqrt(Dot(d, d));
  const double along = Dot(d, mAxis);
  // Both ways along a line give the same spot.
  if (!(length > 0.0) || !std::isfinite(length) || !(std::fabs(along) >= kSteepest * length)) return false;
  sx = Dot(d, mSide) / along;
  sy = Dot(d, mUp) / along;
  return std::isfinite(sx) && std::isfinite(sy);
}

int cDirectionIndex::CellX(double x) const {
  const double c = (x - mMinX) * mInverseCellX;
  if (!(c > 0.0)) return 0;
  return c >= mCellsX - 1 ? mCellsX - 1 : static_cast<int>(c);
}

int cDirectionIndex::CellY(double y) const {
  const double c = (y - mMinY) * mInverseCellY;
  if (!(c > 0.0)) return 0;
  return c >= mCellsY - 1 ? mCellsY - 1 : static_cast<int>(c);
}

bool cDirectionIndex::Begin(const Vec3& origin, double reach, const std::vector<Direction>& directions) {
  mEntries.clear();
  mAlways.clear();
  mCellStart.clear();
  mCellPoints.clear();
  mUsable = false;
  mOrigin[0] = origin.x;
  mOrigin[1] = origin.y;
  mOrigin[2] = origin.z;
  mReach = reach;
  if (!(reach >= 0.0) || !std::isfinite(reach) || directions.empty()) return false;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(mOrigin[k])) return false;
  }

  // The axis: the mean of the directions, each turned to the first one's side.
  double axis[3] = {0.0, 0.0, 0.0};
  const double first[3] = {directions[0].x, directions[0].y, directions[0].z};
  for (const Direction& v : directions) {
    double d[3] = {v.x, v.y, v.z};
    if (!Normalize(d)) continue;
    const double sign = Dot(d, first) < 0.0 ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k) axis[k] += sign * d[k];
  }
  if (!Normalize(axis)) return false;
  for (int k = 0; k < 3; ++k) mAxis[k] = axis[k];
  AcrossAxis(mAxis, mSide, mUp);

  // The window: every query spot lies in it.
  bool any = false;
  for (const Direction& v : directions) {
    double sx = 0.0, sy = 0.0;
    if (!Spot(v.x, v.y, v.z, sx, sy)) continue;
    if (!any) {
      mMinX = mMaxX = sx;
      mMinY = mMaxY = sy;
      any = true;
    }
    mMinX = std::min(mMinX, sx);
    mMaxX = std::max(mMaxX, sx);
    mMinY = std::min(mMinY, sy);
    mMaxY = std::max(mMaxY, sy);
  }
  if (!any) return false;
  const double width = mMaxX - mMinX, height = mMaxY - mMinY;
  const double cell = std::max(width, height) / kCellsAcross;
  mCellsX = cell > 0.0 ? std::clamp(static_cast<int>(width / cell) + 1, 1, kCellsAcross + 1) : 1;
  mCellsY = cell > 0.0 ? std::clamp(static_cast<int>(height / cell) + 1, 1, kCellsAcross + 1) : 1;
  mInverseCellX = cell > 0.0 ? 1.0 / cell : 0.0;
  mInverseCellY = mInverseCellX;
  mUsable = true;
  return true;
}

void cDirectionIndex::AddPoint(int index, const Vec3& position) {
  if (!mUsable) return;
  const double p[3] = {position.x - mOrigin[0], position.y - mOrigin[1], position.z - mOrigin[2]};
  const double depth = Dot(p, mAxis);
  // Near the origin's plane (or behind nothing finite) the spot says too little.
  if (!std::isfinite(depth) || !(std::fabs(depth) > 2.0 * mReach + kRadiusFloor)) {
    mAlways.push_back(index);
    return;
  }
  const double x = Dot(p, mSide) / depth;
  const double y = Dot(p, mUp) / depth;
  // A point within reach r of a line through the origin has its spot within
  // r (|p| / |depth| + 1) / (|depth| - r) of the line's spot.
  const double slope = std::sqrt(1.0 + x * x + y * y);
  const double radius = mReach * (slope + 1.0) / (std::fabs(depth) - mReach) * kRadiusSlack + kRadiusFloor;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius)) {
    mAlways.push_back(index);
    return;
  }
  // Out of every query's way.
  if (x + radius < mMinX || x - radius > mMaxX || y + radius < mMinY || y - radius > mMaxY) return;
  const int cells = (CellX(x + radius) - CellX(x - radius) + 1) * (CellY(y + radius) - CellY(y - radius) + 1);
  if (cells > kMostCellsPerPoint) {
    mAlways.push_back(index);
    return;
  }
  mEntries.push_back({index, x, y, radius});
}

void cDirectionIndex::Finish() {
  if (!mUsable) return;
  const int cellCount = mCellsX * mCellsY;
  mCellStart.assign(static_cast<size_t>(cellCount) + 1, 0);
  for (const Entry& e : mEntries) {
    for (int cy = CellY(e.y - e.radius); cy <= CellY(e.y + e.radius); ++cy) {
      for (int cx = CellX(e.x - e.radius); cx <= CellX(e.x + e.radius); ++cx) ++mCellStart[cy * mCellsX + cx + 1];
    }
  }
  for (int c = 0; c < cellCount; ++c) mCellStart[c + 1] += mCellStart[c];
  mCellPoints.resize(static_cast<size_t>(mCellStart[cellCount]));
  // Filled in entry order, so every cell lists its points in ascending index.
  std::vector<int>& fill = mFill;
  fill.assign(mCellStart.begin(), mCellStart.end() - 1);
  for (const Entry& e : mEntries) {
    for (int cy = CellY(e.y - e.radius); cy <= CellY(e.y + e.radius); ++cy) {
      for (int cx = CellX(e.x - e.radius); cx <= CellX(e.x + e.radius); ++cx) {
        mCellPoints[static_cast<size_t>(fill[cy * mCellsX + cx]++)] = e.index;
      }
    }
  }
}
