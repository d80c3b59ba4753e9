#pragma once

#include "tracking/core/point_2d.h"
#include "tracking/core/type_array.h"

#include <cstdint>
#include <vector>

// One node of a camera's 2D tree. Inner nodes split along x (axis 1) or y (axis 2) at
// the middle of the widest gap between consecutive coordinates; a leaf keeps a copy of
// the previous frame's point (word, position, carried count).
class CNode2 {
 public:
  CNode2() = default;
  virtual ~CNode2() = default;

  void Reset();

  int32_t mAxis = 0;     // 0 = not split, 1 = x, 2 = y
  float mSplit = 0.0f;   // coordinates <= split go to the low child
  float mGap = 0.0f;     // pixels
  CNode2* mLow = nullptr;
  CNode2* mHigh = nullptr;
  C2DPoint mPoint;
  bool mLeaf = false;
};

// Hands the 3D labels of a camera's last solved 2D points on to the points of its next
// frame: a new point that ends alone in a labelled point's cell takes that label and
// the carried count + 1. Nodes come from a fixed pool of 1000 and the point orders
// are kept from one build to the next, so a build allocates little. Used by one
// reconstruction worker at a time; takes no locks.
class CKDTree2 {
 public:
  static constexpr int kPoolSize = 1000;

  CKDTree2();
  virtual ~CKDTree2();
  CKDTree2(const CKDTree2&) = delete;
  CKDTree2& operator=(const CKDTree2&) = delete;

  // A null or empty set keeps the previous tree.
  void Build(const C2DPointSet* set);
  // Back to the state of a new tree (no tree, nothing blocked, indexed), keeping the
  // node pool and the orders' buffers.
  void Clear();
  // radius in pixels. Clears the set's labels, then hands labels on; nothing while no
  // tree has been built.
  void MatchPoints(C2DPointSet* set, float radius);

  const CNode2* GetRoot() const { return mRoot; }
  // Further matching passes during which a label may not be handed on (0 = free).
  int BlockedPasses(int label) const { return mBlocked.GetAt(label); }
  // Off: every split works on sorted point-set views, as the index form (the default)
  // does for sets of distinct ids with the same results; for comparing the two.
  void SetIndexed(bool on) { mIndexed = on; }

 private:
  // A set's points once, with their order along x and along y as indices; the spans of
  // a node cover the same points in both orders.
  struct Orders {
    std::vector<C2DPoint*> points;
    std::vector<float> x, y;
    std::vector<int> xs, ys;
    std::vector<char> low;     // by point: on the low side of the split under way
    std::vector<int> scratch;
  };
  struct Span {
    int x, y, n;  // starts in xs and ys, length
  };

  void BuildNode(CNode2* node, C2DPointSet& xs, C2DPointSet& ys);
  void MatchNode(const CNode2* node, C2DPointSet& xs, C2DPointSet& ys, float radius);
  // False when the set's ids are not distinct: the views then decide by id.
  bool Order(const C2DPointSet& set);
  void BuildNode(CNode2* node, Span span);
  void MatchNode(const CNode2* node, Span span, float radius);
  // Cuts span after its first cut points along axis; the other order is split to match.
  void Split(int axis, Span span, int cut, Span& low, Span& high);
  void TakeLabel(const CNode2& leaf, C2DPoint& point);
  void BlockChildren(const CNode2& node);

  Orders mOrders;
  bool mIndexed = true;

  CNode2* mRoot = nullptr;
  CMergeArray mBlocked;
  CNode2* mPool;  // kPoolSize nodes; the root is node 0
  int mNodeCount = 0;
};
