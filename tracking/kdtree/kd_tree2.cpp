#include "tracking/kdtree/kd_tree2.h"

#include "tracking/kdtree/tree_views.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

// C2DPointSet::LargestGap and Gap over n coordinates taken in the given order.
int LargestGapOf(const std::vector<float>& c, const int* order, int n) {
  if (n <= 2) return 0;
  int best = 0;
  float bestGap = 0.0f;
  for (int i = 0; i < n - 1; ++i) {
    const float gap = std::fabs(c[order[i + 1]] - c[order[i]]);
    if (gap > bestGap) {
      bestGap = gap;
      best = i;
    }
  }
  return best;
}

float GapOf(const std::vector<float>& c, const int* order, int n, int i) {
  if (i < 0 || i >= n - 1) return 0.0f;
  return std::fabs(c[order[i + 1]] - c[order[i]]);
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

void CKDTree2::Clear() {
  mRoot = nullptr;
  mNodeCount = 0;
  mBlocked.SetSize(0);
  mIndexed = true;
  mOrders.points.clear();
  mOrders.x.clear();
  mOrders.y.clear();
  mOrders.xs.clear();
  mOrders.ys.clear();
  mOrders.low.clear();
  mOrders.scratch.clear();
}

void CKDTree2::Build(const C2DPointSet* set) {
  if (!set || set->GetCount() == 0) return;
  if (mIndexed && Order(*set)) {
    const int n = static_cast<int>(mOrders.points.size());
    if (n == 0) return;
    mRoot = &mPool[0];
    mNodeCount = 1;
    BuildNode(mRoot, Span{0, 0, n});
    return;
  }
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
  if (mIndexed && Order(*set)) {
    MatchNode(mRoot, Span{0, 0, static_cast<int>(mOrders.points.size())}, radius);
  } else {
    C2DPointSet xs(false);
    C2DPointSet ys(false);
    SortedView(xs, *set, 1);
    SortedView(ys, *set, 2);
    MatchNode(mRoot, xs, ys, radius);
  }
  mBlocked.Age();
}

void CKDTree2::MatchNode(const CNode2* node, C2DPointSet& xs, C2DPointSet& ys, float radius) {
  if (!node || xs.GetCount() == 0) return;
  if (node->mLeaf) {
    if (xs.GetCount() == 1) TakeLabel(*node, *xs.GetAt(0));
    return;
  }
  if (node->mAxis == 0) return;  // left unsplit by the pool limit
  if (xs.GetCount() == 1 && radius > node->mGap) {
    BlockChildren(*node);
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

void CKDTree2::TakeLabel(const CNode2& leaf, C2DPoint& point) {
  const int label = leaf.mPoint.GetLabel();
  if (label == 0 || mBlocked.GetAt(label) > 0) return;
  point.SetLabel(label);
  point.SetCarried(leaf.mPoint.Carried() + 1);
}

void CKDTree2::BlockChildren(const CNode2& node) {
  // A lone point close to a narrow split cannot tell its neighbours apart: it takes
  // nothing, and the labels on either side rest for this pass and the next.
  for (const CNode2* child : {node.mLow, node.mHigh}) {
    if (child && child->mLeaf) mBlocked.SetAt(child->mPoint.GetLabel(), 2);
  }
}

bool CKDTree2::Order(const C2DPointSet& set) {
  Orders& o = mOrders;
  o.points.clear();
  for (int i = 0; i < set.GetCount(); ++i) {
    if (C2DPoint* p = set.GetAt(i)) o.points.push_back(p);
  }
  o.xs.clear();
  for (const C2DPoint* p : o.points) o.xs.push_back(p->GetId());
  std::sort(o.xs.begin(), o.xs.end());
  if (std::adjacent_find(o.xs.begin(), o.xs.end()) != o.xs.end()) return false;

  // The views' own sort, so equal coordinates keep the order they get there.
  C2DPointSet byX(false);
  C2DPointSet byY(false);
  SortedView(byX, set, 1);
  SortedView(byY, set, 2);
  const int n = byX.GetCount();
  std::vector<std::pair<const C2DPoint*, int>> slots;
  slots.reserve(n);
  o.points.clear();
  o.x.clear();
  o.y.clear();
  o.xs.clear();
  for (int i = 0; i < n; ++i) {
    C2DPoint* p = byX.GetAt(i);
    o.points.push_back(p);
    o.x.push_back(p->X());
    o.y.push_back(p->Y());
    o.xs.push_back(i);
    slots.emplace_back(p, i);
  }
  std::sort(slots.begin(), slots.end());
  o.ys.clear();
  for (int i = 0; i < byY.GetCount(); ++i) {
    const auto at = std::lower_bound(slots.begin(), slots.end(), std::pair<const C2DPoint*, int>(byY.GetAt(i), -1));
    o.ys.push_back(at->second);
  }
  o.low.assign(n, 0);
  return true;
}

void CKDTree2::Split(int axis, Span span, int cut, Span& low, Span& high) {
  Orders& o = mOrders;
  const int* along = axis == 1 ? &o.xs[span.x] : &o.ys[span.y];
  int* other = axis == 1 ? &o.ys[span.y] : &o.xs[span.x];
  for (int k = 0; k < span.n; ++k) o.low[along[k]] = k < cut;
  // The other order keeps its sequence on either side.
  o.scratch.clear();
  int kept = 0;
  for (int k = 0; k < span.n; ++k) {
    const int point = other[k];
    if (o.low[point]) {
      other[kept++] = point;
    } else {
      o.scratch.push_back(point);
    }
  }
  std::copy(o.scratch.begin(), o.scratch.end(), other + kept);
  low = Span{span.x, span.y, cut};
  high = Span{span.x + cut, span.y + cut, span.n - cut};
}

void CKDTree2::BuildNode(CNode2* node, Span span) {
  node->Reset();
  const Orders& o = mOrders;
  if (span.n == 1) {
    node->mLeaf = true;
    node->mPoint = *o.points[o.xs[span.x]];
    return;
  }
  if (span.n < 1 || mNodeCount >= kSplitLimit) return;

  const int* xs = &o.xs[span.x];
  const int* ys = &o.ys[span.y];
  const int ix = LargestGapOf(o.x, xs, span.n);
  const float gx = GapOf(o.x, xs, span.n, ix);
  const int iy = LargestGapOf(o.y, ys, span.n);
  const float gy = GapOf(o.y, ys, span.n, iy);

  Span low{}, high{};
  if (gx > gy) {
    node->mAxis = 1;
    node->mSplit = o.x[xs[ix]] + gx / 2.0f;
    node->mGap = gx;
    Split(1, span, ix + 1, low, high);
  } else {
    node->mAxis = 2;
    node->mSplit = o.y[ys[iy]] + gy / 2.0f;
    node->mGap = gy;
    Split(2, span, iy + 1, low, high);
  }
  node->mLow = &mPool[mNodeCount];
  node->mHigh = &mPool[mNodeCount + 1];
  mNodeCount += 2;
  BuildNode(node->mLow, low);
  BuildNode(node->mHigh, high);
}

void CKDTree2::MatchNode(const CNode2* node, Span span, float radius) {
  if (!node || span.n == 0) return;
  const Orders& o = mOrders;
  if (node->mLeaf) {
    if (span.n == 1) TakeLabel(*node, *o.points[o.xs[span.x]]);
    return;
  }
  if (node->mAxis == 0) return;  // left unsplit by the pool limit
  if (span.n == 1 && radius > node->mGap) {
    BlockChildren(*node);
    return;
  }
  // As SplitIndex: the points up to the first one past the split go low.
  const std::vector<float>& c = node->mAxis == 1 ? o.x : o.y;
  const int* order = node->mAxis == 1 ? &o.xs[span.x] : &o.ys[span.y];
  int cut = 0;
  while (cut < span.n && c[order[cut]] <= node->mSplit) ++cut;
  Span low{}, high{};
  Split(node->mAxis, span, cut, low, high);
  MatchNode(node->mLow, low, radius);
  MatchNode(node->mHigh, high, radius);
}
