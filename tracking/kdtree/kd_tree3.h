#pragma once

#include "tracking/core/point_3d.h"

#include <cstdint>

// One node of a 3D tree. A node is a leaf exactly when it refers to a point.
class CNode3 {
 public:
  CNode3() = default;
  virtual ~CNode3() = default;

  void Clear();
  bool IsLeaf() const { return mPoint != nullptr; }
  // Splits at the largest gap of the axis that has it (z unless x or y is strictly
  // larger) and divides the three sorted views (two or more points) into the low and
  // high triples, which become views.
  void Split(C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs, C3DPointSet* low[3], C3DPointSet* high[3]);

  int32_t mAxis = 0;     // 1 = x, 2 = y, 3 = z
  float mSplit = 0.0f;   // coordinates <= split go low
  float mGap = 0.0f;     // metres
  int32_t mIndex = 0;    // last low point in the build's sorted order; a search hint
  CNode3* mLow = nullptr;
  CNode3* mHigh = nullptr;
  C3DPoint* mPoint = nullptr;  // not owned
};

// Pairs the points of one 3D set with the nearest points of another that fall into the
// same cell, and stamps each tree point with the number (high half of the word) of its
// partner. Built for one use; it refers to the build set's points, which must outlive
// it. Derived trees that create their own nodes use the empty base constructor and
// store their root in mRoot; the destructor frees only the pool.
class CKDTree3 {
 public:
  CKDTree3();
  explicit CKDTree3(const C3DPointSet* set);
  virtual ~CKDTree3();
  CKDTree3(const CKDTree3&) = delete;
  CKDTree3& operator=(const CKDTree3&) = delete;

  void Match(const C3DPointSet& query);
  // xs, ys, zs: views of one query set sorted by x, y and z.
  void MatchSorted(C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs);

  const CNode3* GetRoot() const { return mRoot; }

 protected:
  void MatchNode(const CNode3* node, C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs);

  CNode3* mRoot = nullptr;
  CNode3* mPool = nullptr;  // 2 x the build set's points

 private:
  void BuildNode(CNode3* node, C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs);

  int mNodeCount = 0;
  int mPoolSize = 0;
};
