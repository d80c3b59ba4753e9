/*
 * Checks how a 3D k-d tree splits a set of model points, and how matching a frame of query points
 * writes their numbers onto the model points. The matching tests build the tree over the model
 * set, match, then read the numbers back from that same set. The model must therefore be filled
 * before its tree is built and stay alive while it is used.
 */
#include "tracking/kdtree/kd_tree3.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Q {
  float x, y, z;
  int number;
};

// Appends without clearing, so indices follow the list only when the set starts empty.
void Fill(C3DPointSet& set, const std::vector<Q>& points) {
  for (const Q& q : points) {
    auto* p = new C3DPoint(0, q.x, q.y, q.z);
    p->SetNumber(q.number);
    set.Add(p);
  }
}

TEST(Tree3, SplitAxisPrefersTheStrictlyWidestGapAndZOnTies) {
  struct Case { const char* name; std::vector<Q> points; int axis; float gap; };
  // In the tie case the gaps are 1, 1 and 0: neither x nor y is strictly widest, so z is split
  // despite its gap of 0.
  const Case cases[] = {
      {"x widest", {{0, 0, 0, 1}, {3, 1, 1, 2}}, 1, 3.0f},
      {"y widest", {{0, 0, 0, 1}, {1, 3, 1, 2}}, 2, 3.0f},
      {"x and y tie", {{0, 0, 0, 1}, {1, 1, 0, 2}}, 3, 0.0f},
      {"all coincident", {{2, 2, 2, 1}, {2, 2, 2, 2}, {2, 2, 2, 3}}, 3, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DPointSet set;
    Fill(set, c.points);
    CKDTree3 tree(&set);
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetRoot()->mAxis, c.axis);
    EXPECT_FLOAT_EQ(tree.GetRoot()->mGap, c.gap);
    EXPECT_TRUE(tree.GetRoot()->mLow->IsLeaf()) << "the first point along the axis is peeled off";
  }
}

TEST(Tree3, TheNearerOfTwoQueryPointsInACellStampsTheTreePoint) {
  C3DPointSet model;
  Fill(model, {{0, 0, 0, 100}, {5, 0, 0, 200}, {10, 0, 0, 300}});
  C3DPointSet frame;
  // The points at 0.3 and 0.1 compete for the model point at 0; 0.1 is nearer and wins although it
  // comes second.
  Fill(frame, {{0.3f, 0, 0, 7}, {0.1f, 0, 0, 9}, {9.0f, 0, 0, 4}});
  CKDTree3 tree(&model);
  tree.Match(frame);
  EXPECT_EQ(model.GetAt(0)->GetNumber(), 9);
  EXPECT_EQ(model.GetAt(1)->GetNumber(), 200) << "no query point reached it";
  EXPECT_EQ(model.GetAt(2)->GetNumber(), 4) << "a lone query point stamps however far it lies";
  EXPECT_EQ(frame.GetAt(0)->GetNumber(), 7) << "query points are not changed";
}

TEST(Tree3, OnlyTheHighHalfOfTheWordIsStamped) {
  C3DPointSet model;
  Fill(model, {{0, 0, 0, 1}});
  model.GetAt(0)->SetLabel(33);
  C3DPointSet frame;
  // A negative number also shows that its sign bits do not spill into the label.
  Fill(frame, {{0, 0, 0, -2}});
  CKDTree3 tree(&model);
  tree.Match(frame);
  EXPECT_EQ(model.GetAt(0)->GetNumber(), -2);
  EXPECT_EQ(model.GetAt(0)->GetLabel(), 33);
}

TEST(Tree3, EmptyTreesAndEmptyQueriesDoNothing) {
  C3DPointSet empty;
  CKDTree3 none(nullptr);
  CKDTree3 fromEmpty(&empty);
  CKDTree3 base;
  C3DPointSet frame;
  Fill(frame, {{1, 1, 1, 5}});
  none.Match(frame);
  fromEmpty.Match(frame);
  base.Match(frame);
  EXPECT_EQ(none.GetRoot(), nullptr);
  EXPECT_EQ(fromEmpty.GetRoot(), nullptr);

  C3DPointSet model;
  Fill(model, {{1, 1, 1, 8}});
  CKDTree3 tree(&model);
  tree.Match(empty);
  EXPECT_EQ(model.GetAt(0)->GetNumber(), 8);
}

TEST(Tree3, AShiftedCloudFindsEveryPartner) {
  // Scattered markers (no two share a coordinate, which would make the split peel).
  C3DPointSet model, frame;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
  // A 10 x 5 x 4 grid with 0.1 spacing: jitter leaves grid neighbours at least 0.06 apart, while
  // the shift is only about 0.0054, so each partner is unambiguous.
  for (int i = 0; i < 200; ++i) {
    const float x = 0.1f * (i % 10) + jitter(rng), y = 0.1f * ((i / 10) % 5) + jitter(rng),
                z = 0.1f * (i / 50) + jitter(rng);
    model.Add(new C3DPoint(0, x, y, z));
    auto* p = new C3DPoint(0, x + 0.004f, y - 0.003f, z + 0.002f);
    p->SetNumber(i + 1);
    frame.Add(p);
  }
  CKDTree3 tree(&model);
  // MatchSorted takes the same query points in three orders, so each view gets the whole frame and
  // is sorted on its own axis first.
  C3DPointSet xs(false), ys(false), zs(false);
  for (C3DPointSet* v : {&xs, &ys, &zs}) v->Copy(frame);
  xs.QuickSortByAxis(1);
  ys.QuickSortByAxis(2);
  zs.QuickSortByAxis(3);
  tree.MatchSorted(xs, ys, zs);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(model.GetAt(i)->GetNumber(), i + 1) << i;
}

}  // namespace
