#pragma once

#include "common/src/types/vec3.h"

#include <cstdint>
#include <vector>

// Points by their direction from one origin, for finding every point that may lie
// within reach of a line through (about) that origin without measuring them all. The
// points go onto the plane one metre along an axis (where every line through the
// origin is one spot, whichever way it runs), each with a radius that its depth gives
// the reach there; a grid over the spots of the lines that will ask holds each point in
// the cells its radius touches. A query returns a superset, in ascending point index, of
// the points within reach of its line: the caller measures them as it would have
// measured all of them.
class cDirectionIndex {
 public:
  struct Direction {
    double x, y, z;
  };

  // Starts a build: origin of the lines (metres), reach = largest distance of a point
  // from a line that must be found (spread of the lines' origins about origin
  // included), and the lines' unit directions that will query. False when the
  // directions give no usable plane (then every query must scan all points).
  bool Begin(const Vec3& origin, double reach, const std::vector<Direction>& directions);
  // Points in ascending index; non-finite or near the origin's plane they are always
  // returned.
  void AddPoint(int index, const Vec3& position);
  void Finish();

  // Calls visit(index) for every point that may lie within reach of the line through
  // the origin with direction (dx, dy, dz), in ascending index. False, visiting
  // nothing, when the line cannot use the index (runs across the axis, or is not
  // finite): the caller scans every point itself.
  template <class Visit>
  bool ForNear(double dx, double dy, double dz, Visit&& visit) const;

 private:
  struct Entry {
    int index;
    double x, y;    // spot on the plane
    double radius;  // reach there
  };
  bool Spot(double dx, double dy, double dz, double& sx, double& sy) const;
  int CellX(double x) const;
  int CellY(double y) const;

  double mOrigin[3] = {};
  double mAxis[3] = {};
  double mSide[3] = {};
  double mUp[3] = {};
  double mReach = 0.0;
  bool mUsable = false;
  // Window of the query spots and its grid.
  double mMinX = 0.0, mMinY = 0.0, mMaxX = 0.0, mMaxY = 0.0;
  double mInverseCellX = 0.0, mInverseCellY = 0.0;
  int mCellsX = 1, mCellsY = 1;

  std::vector<Entry> mEntries;     // points in the window, until Finish
  std::vector<int> mAlways;        // points every query visits, ascending
  std::vector<int> mCellStart;     // mCellsX * mCellsY + 1 offsets into mCellPoints
  std::vector<int> mCellPoints;    // per cell, ascending point index
  std::vector<int> mFill;          // build scratch
};

template <class Visit>
bool cDirectionIndex::ForNear(double dx, double dy, double dz, Visit&& visit) const {
  double sx = 0.0, sy = 0.0;
  if (!mUsable || !Spot(dx, dy, dz, sx, sy)) return false;
  // Only the lines the window was made for.
  if (sx < mMinX || sx > mMaxX || sy < mMinY || sy > mMaxY) return false;
  const int cell = CellY(sy) * mCellsX + CellX(sx);
  const int* a = mCellPoints.data() + mCellStart[cell];
  const int* aEnd = mCellPoints.data() + mCellStart[cell + 1];
  const int* b = mAlways.data();
  const int* bEnd = b + mAlways.size();
  while (a != aEnd || b != bEnd) {
    if (b == bEnd || (a != aEnd && *a < *b)) {
      visit(*a++);
    } else {
      visit(*b++);
    }
  }
  return true;
}
