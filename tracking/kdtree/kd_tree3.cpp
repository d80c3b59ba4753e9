/*
 * Builds a binary tree over one 3D point set by cutting it at its widest coordinate gap until
 * single points remain, then sends a second set down through the same cuts. Both passes carry
 * three views of the same points, sorted by x, y and z, and each cut divides all three so that
 * they keep covering the same points. The tree's nodes come from a pool sized in the constructor
 * that takes a set, and matching does nothing while there is no root.
 */
#include "tracking/kdtree/kd_tree3.h"

#include "tracking/kdtree/tree_views.h"

namespace {

void Partition(const C3DPointSet& source, const C3DPointSet& filter, C3DPointSet& inside, C3DPointSet& rest) {
  inside.SetOwnItems(false);
  rest.SetOwnItems(false);
  inside.RemoveAll();
  rest.RemoveAll();
  source.PartitionByIdentity(filter, inside, rest);
}

// The view of the given axis among the three.
C3DPointSet& ViewOf(int axis, C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs) {
  return axis == 1 ? xs : axis == 2 ? ys : zs;
}

// Cuts the view of the node's axis after cut and splits the other two views by
// identity into the low and high triples.
void Divide(int axis, int cut, C3DPointSet* views[3], C3DPointSet* low[3], C3DPointSet* high[3]) {
  // The views are indexed from 0 and the axes from 1. With five points and a cut of 2, low gets
  // points 0 to 2 and high gets 3 and 4; a cut of -1 leaves low empty.
  const int a = axis - 1;
  C3DPointSet& sorted = *views[a];
  MakeView(*low[a], sorted, 0, cut + 1);
  MakeView(*high[a], sorted, cut + 1, sorted.GetCount() - cut - 1);
  // The low view just made is the filter here, so it has to be complete before the other two axes
  // are divided.
  for (int other = 0; other < 3; ++other) {
    if (other != a) Partition(*views[other], *low[a], *low[other], *high[other]);
  }
}

}  // namespace

void CNode3::Clear() {
  mAxis = 0;
  mSplit = 0.0f;
  mGap = 0.0f;
  mIndex = 0;
  mLow = nullptr;
  mHigh = nullptr;
  mPoint = nullptr;
}

void CNode3::Split(C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs, C3DPointSet* low[3], C3DPointSet* high[3]) {
  float gx = 0.0f, gy = 0.0f, gz = 0.0f;
  const int ix = xs.LargestGap(1, gx);
  const int iy = ys.LargestGap(2, gy);
  const int iz = zs.LargestGap(3, gz);
  int axis = 3;
  int index = iz;
  float gap = gz;
  if (gx > gy && gx > gz) {
    axis = 1, index = ix, gap = gx;
  } else if (gy > gx && gy > gz) {
    axis = 2, index = iy, gap = gy;
  }
  C3DPointSet* views[3] = {&xs, &ys, &zs};
  mAxis = axis;
  // Halfway across the gap: a last low point at 1.0 and a gap of 0.4 give a split at 1.2.
  mSplit = views[axis - 1]->GetCoordinate(index, axis) + gap / 2.0f;
  mGap = gap;
  mIndex = index;
  Divide(axis, index, views, low, high);
}

CKDTree3::CKDTree3() = default;

CKDTree3::CKDTree3(const C3DPointSet* set) {
  if (!set || set->GetCount() == 0) return;
  C3DPointSet xs(false), ys(false), zs(false);
  SortedView(xs, *set, 1);
  SortedView(ys, *set, 2);
  SortedView(zs, *set, 3);
  if (xs.GetCount() == 0) return;
  delete[] mPool;
  // Sized from the view, which has dropped null slots. Three points need five nodes and get six.
  mPoolSize = 2 * xs.GetCount();
  mPool = new CNode3[mPoolSize];
  mRoot = &mPool[0];
  mNodeCount = 1;
  BuildNode(mRoot, xs, ys, zs);
}

CKDTree3::~CKDTree3() { delete[] mPool; }

void CKDTree3::BuildNode(CNode3* node, C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs) {
  node->Clear();
  if (xs.GetCount() == 1) {
    node->mPoint = xs.GetAt(0);
    return;
  }
  // n points need at most 2n - 1 nodes; the check only guards the pool.
  if (xs.GetCount() < 1 || mNodeCount + 2 > mPoolSize) return;
  C3DPointSet lx(false), ly(false), lz(false), hx(false), hy(false), hz(false);
  C3DPointSet* low[3] = {&lx, &ly, &lz};
  C3DPointSet* high[3] = {&hx, &hy, &hz};
  node->Split(xs, ys, zs, low, high);
  // Both children are reserved before either is built, otherwise the low subtree would take the
  // high child's place.
  node->mLow = &mPool[mNodeCount];
  node->mHigh = &mPool[mNodeCount + 1];
  mNodeCount += 2;
  BuildNode(node->mLow, lx, ly, lz);
  BuildNode(node->mHigh, hx, hy, hz);
}

void CKDTree3::Match(const C3DPointSet& query) {
  if (!mRoot) return;
  C3DPointSet xs(false), ys(false), zs(false);
  SortedView(xs, query, 1);
  SortedView(ys, query, 2);
  SortedView(zs, query, 3);
  MatchNode(mRoot, xs, ys, zs);
}

void CKDTree3::MatchSorted(C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs) {
  if (mRoot) MatchNode(mRoot, xs, ys, zs);
}

void CKDTree3::MatchNode(const CNode3* node, C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs) {
  if (!node || xs.GetCount() == 0) return;
  if (node->IsLeaf()) {
    // A lone point is taken whatever its distance; only when several share the cell does the
    // position decide.
    C3DPoint* partner = xs.GetCount() == 1 ? xs.GetAt(0) : xs.FindNearest(node->mPoint->GetPosition());
    if (partner) partner->CopyIdTo(*node->mPoint);
    return;
  }
  if (node->mAxis < 1 || node->mAxis > 3) return;
  C3DPointSet* views[3] = {&xs, &ys, &zs};
  // The query has its own points, so the cut is searched anew from the split coordinate, and
  // mIndex only tells where to start.
  const int cut = ViewOf(node->mAxis, xs, ys, zs).SplitIndex(node->mAxis, node->mSplit, node->mIndex);
  C3DPointSet lx(false), ly(false), lz(false), hx(false), hy(false), hz(false);
  C3DPointSet* low[3] = {&lx, &ly, &lz};
  C3DPointSet* high[3] = {&hx, &hy, &hz};
  Divide(node->mAxis, cut, views, low, high);
  MatchNode(node->mLow, lx, ly, lz);
  MatchNode(node->mHigh, hx, hy, hz);
}
