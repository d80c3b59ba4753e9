/*
 * Builds a KD tree over a frame's points and assigns those points to unmatched model points. The
 * finder makes three views of the points, sorted by x, y and z; each node splits them between two
 * children until one point is left.
 */
#include "tracking/rigidbodies/target_finder.h"

#include "tracking/core/control_point.h"
#include "tracking/kdtree/tree_views.h"

// An empty set gives a leaf without a point, which Visit ignores. The local views do not own their
// points and can go once the children are built.
CTargetNode::CTargetNode(C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs) {
  if (xs.GetCount() == 1) {
    mPoint = xs.GetAt(0);
    return;
  }
  if (xs.GetCount() < 1) return;
  C3DPointSet lx(false), ly(false), lz(false), hx(false), hy(false), hz(false);
  C3DPointSet* low[3] = {&lx, &ly, &lz};
  C3DPointSet* high[3] = {&hx, &hy, &hz};
  Split(xs, ys, zs, low, high);
  mLow = new CTargetNode(lx, ly, lz);
  mHigh = new CTargetNode(hx, hy, hz);
}

CTargetNode::~CTargetNode() {
  delete mLow;
  delete mHigh;
}

void CTargetNode::Visit(CControlPoint& point) {
  if (mPoint && !point.IsMatched()) point.Assign(*mPoint);
}

CKDTreeTargetFinder::CKDTreeTargetFinder(const C3DPointSet* points) {
  if (!points || points->GetCount() == 0) return;
  C3DPointSet xs(false), ys(false), zs(false);
  SortedView(xs, *points, 1);
  SortedView(ys, *points, 2);
  SortedView(zs, *points, 3);
  if (xs.GetCount() > 0) mRoot = new CTargetNode(xs, ys, zs);
}

CKDTreeTargetFinder::~CKDTreeTargetFinder() {
  delete mRoot;
  // The base destructor runs after this one and must not find the deleted root.
  mRoot = nullptr;
}
