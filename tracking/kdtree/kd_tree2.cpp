#include "tracking/kdtree/kd_tree2.h"

#include "tracking/kdtree/tree_views.h"

namespace {

// Nodes stop splitting once this many pool nodes are taken (two more per split).
constexpr int kSplitLimit = 998;

// Splits other by the ids of filter into inside and rest, both fresh views. Duplicate
// ids (malformed input) can leave holes; they are dropped so every slot is a point.
void PartitionByIds(const C2DPointSet& other, const C2DPointSet& filter, C2DPointSet& inside, C2DPointSet& rest) {
  inside.SetOwnItems(false);
  rest.SetOwnItems(false);
  inside.RemoveAll();
  rest.RemoveAll();
  C2DPointSet::Partition(inside, other, filter, rest);
  inside.Compact(0);
  rest.Compact(0);
}

// Cuts sorted (the view along the split axis) after index cut into lowSorted and
// highSorted, and splits other (the view along the other axis) by the ids of the low
// side into lowOther and highOther.
void Divide(const C2DPointSet& sorted, const C2DPointSet& other, int cut, C2DPointSet& lowSorted,
            C2DPointSet& highSorted, C2DPointSet& lowOther, C2DPointSet& highOther) {
  MakeView(lowSorted, sorted, 0, cut + 1);
  MakeView(highSorted, sorted, cut + 1, sorted.GetCount() - cut - 1);
  PartitionByIds(other, lowSorted, lowOther, highOther);
}

}  // namespace

void CNode2::Reset() {
  mAxis = 0;
  mSplit = 0.0f;
  mGap = 0.0f;
  mLow = nullptr;
  mHigh = nullptr;
  mLeaf = false;
}

CKDTree2::CKDTree2() : mPool(new CNode2[kPoolSize]) {}

CKDTree2::~CKDTree2() { delete[] mPool; }

void CKDTree2::Build(const C2DPointSet* set) {
  if (!set || set->GetCount() == 0) return;
  C2DPointSet xs(false);
  C2DPointSet ys(false);
  SortedView(xs, *set, 1);
  SortedView(ys, *set, 2);
  if (xs.GetCount() == 0) return;
  mRoot = &mPool[0];
  mNodeCount = 1;
  BuildNode(mRoot, xs, ys);
}

void CKDTree2::BuildNode(CNode2* node, C2DPointSet& xs, C2DPointSet& ys) {
  node->Reset();
  if (xs.GetCount() == 1) {
    node->mLeaf = true;
    node->mPoint = *xs.GetAt(0);
    return;
  }
  if (xs.GetCount() < 1 || mNodeCount >= kSplitLimit) return;

  const int ix = xs.LargestGap(1);
  const float gx = xs.Gap(1, ix);
  const int iy = ys.LargestGap(2);
  const float gy = ys.Gap(2, iy);

  C2DPointSet lowX(false), highX(false), lowY(false), highY(false);
  if (gx > gy) {
    node->mAxis = 1;
    node->mSplit = xs.GetAt(ix)->X() + gx / 2.0f;
    node->mGap = gx;
    Divide(xs, ys, ix, lowX, highX, lowY, highY);
  } else {
    node->mAxis = 2;
    node->mSplit = ys.GetAt(iy)->Y() + gy / 2.0f;
    node->mGap = gy;
    Divide(ys, xs, iy, lowY, highY, lowX, highX);
  }
  node->mLow = &mPool[mNodeCount];
  node->mHigh = &mPool[mNodeCount + 1];
  mNodeCount += 2;
  BuildNode(node->mLow, lowX, lowY);
  BuildNode(node->mHigh, highX, highY);
}

void CKDTree2::MatchPoints(C2DPointSet* set, float radius) {
  if (!mRoot || !set) return;
  set->ClearLabels();
  C2DPointSet xs(false);
  C2DPointSet ys(false);
  SortedView(xs, *set, 1);
  SortedView(ys, *set, 2);
  MatchNode(mRoot, xs, ys, radius);
  mBlocked.Age();
}

void CKDTree2::MatchNode(const CNode2* node, C2DPointSet& xs, C2DPointSet& ys, float radius) {
  if (!node || xs.GetCount() == 0) return;
  if (node->mLeaf) {
    const int label = node->mPoint.GetLabel();
    if (label == 0 || mBlocked.GetAt(label) > 0 || xs.GetCount() > 1) return;
    C2DPoint* point = xs.GetAt(0);
    point->SetLabel(label);
    point->SetCarried(node->mPoint.Carried() + 1);
    return;
  }
  if (node->mAxis == 0) return;  // left unsplit by the pool limit
  if (xs.GetCount() == 1 && radius > node->mGap) {
    // A lone point close to a narrow split cannot tell its neighbours apart: it takes
    // nothing, and the labels on either side rest for this pass and the next.
    for (const CNode2* child : {node->mLow, node->mHigh}) {
      if (child && child->mLeaf) mBlocked.SetAt(child->mPoint.GetLabel(), 2);
    }
    return;
  }
  C2DPointSet lowX(false), highX(false), lowY(false), highY(false);
  if (node->mAxis == 1) {
    Divide(xs, ys, xs.SplitIndex(1, node->mSplit), lowX, highX, lowY, highY);
  } else {
    Divide(ys, xs, ys.SplitIndex(2, node->mSplit), lowY, highY, lowX, highX);
  }
  MatchNode(node->mLow, lowX, lowY, radius);
  MatchNode(node->mHigh, highX, highY, radius);
}
