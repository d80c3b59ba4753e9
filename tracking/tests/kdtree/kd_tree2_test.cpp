#include "tracking/kdtree/kd_tree2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

struct P {
  float x, y;
  int label = 0;
  int carried = 0;
};

// Points get ids 1..n in order.
void Fill(C2DPointSet& set, const std::vector<P>& points) {
  set.RemoveAll();
  for (size_t i = 0; i < points.size(); ++i) {
    auto* p = new C2DPoint(0, points[i].x, points[i].y, points[i].carried);
    p->SetWord(static_cast<int32_t>(i + 1));
    p->SetLabel(points[i].label);
    set.Add(p);
  }
}

std::vector<int> Labels(const C2DPointSet& set) {
  std::vector<int> labels;
  for (int i = 0; i < set.GetCount(); ++i) labels.push_back(set.GetAt(i)->GetLabel());
  return labels;
}

class Tree2 : public ::testing::Test {
 protected:
  // One pass: a frame of new points matched against the previous labelled points.
  std::vector<int> Pass(const std::vector<P>& previous, const std::vector<P>& next, float radius = 4.8f) {
    Fill(mPrevious, previous);
    mTree.Build(&mPrevious);
    Fill(mNext, next);
    mTree.MatchPoints(&mNext, radius);
    return Labels(mNext);
  }

  CKDTree2 mTree;
  C2DPointSet mPrevious;
  C2DPointSet mNext;
};

TEST_F(Tree2, ALoneNewPointTakesTheLabelWhereverItLiesAndTwoTakeNothing) {
  EXPECT_EQ(Pass({{100, 100, 7, 3}}, {{600, 400}}), (std::vector<int>{7}));
  EXPECT_EQ(mNext.GetAt(0)->Carried(), 4) << "carried count of the previous point + 1";
  EXPECT_EQ(Pass({{100, 100, 7}}, {{100, 100}, {101, 100}}), (std::vector<int>{0, 0}));
  EXPECT_EQ(Pass({{100, 100, 0}}, {{100, 100}}), (std::vector<int>{0})) << "label 0 is never handed on";
}

TEST_F(Tree2, MatchingClearsOldLabelsAndKeepsTheCarriedCountOfUnlabelledPoints) {
  // Two previous cells far apart; the new frame has two points in the first cell.
  const std::vector<P> previous = {{100, 100, 3, 5}, {500, 100, 4, 9}};
  EXPECT_EQ(Pass(previous, {{98, 100, 11, 6}, {102, 100, 12, 6}, {505, 102, 13, 2}}),
            (std::vector<int>{0, 0, 4}));
  EXPECT_EQ(mNext.GetAt(0)->Carried(), 6);
  EXPECT_EQ(mNext.GetAt(2)->Carried(), 10);
}

TEST_F(Tree2, ALonePointNearANarrowSplitBlocksBothLabelsForTwoPasses) {
  // Labels 5 and 6 three pixels apart: the root splits between them with a gap of 3.
  const std::vector<P> previous = {{100, 100, 5}, {103, 100, 6}};
  EXPECT_EQ(Pass(previous, {{100.5f, 100}}), (std::vector<int>{0}));
  EXPECT_EQ(mTree.BlockedPasses(5), 1) << "blocked at 2, aged once";
  EXPECT_EQ(mTree.BlockedPasses(6), 1);
  // Next pass: one point in each cell reaches each leaf alone, but the labels rest.
  EXPECT_EQ(Pass(previous, {{99, 100}, {104, 100}}), (std::vector<int>{0, 0}));
  EXPECT_EQ(Pass(previous, {{99, 100}, {104, 100}}), (std::vector<int>{5, 6}));
  // With a radius below the gap the lone point goes down to its leaf.
  EXPECT_EQ(Pass(previous, {{100.5f, 100}}, 2.0f), (std::vector<int>{5}));
}

TEST_F(Tree2, AnEmptyBuildKeepsThePreviousTree) {
  Fill(mPrevious, {{10, 10, 2}});
  mTree.Build(&mPrevious);
  C2DPointSet empty;
  mTree.Build(&empty);
  mTree.Build(nullptr);
  Fill(mNext, {{300, 300}});
  mTree.MatchPoints(&mNext, 4.8f);
  EXPECT_EQ(Labels(mNext), (std::vector<int>{2}));
}

TEST_F(Tree2, NoTreeMeansNoMatching) {
  Fill(mNext, {{1, 1, 9}});
  mTree.MatchPoints(&mNext, 4.8f);
  EXPECT_EQ(Labels(mNext), (std::vector<int>{9})) << "labels are not even cleared without a tree";
}

TEST_F(Tree2, SplitAxisFollowsTheWidestGapAndTiesGoToY) {
  struct Case { const char* name; std::vector<P> points; int axis; float split; };
  const Case cases[] = {
      {"x gap wider", {{0, 0, 1}, {10, 2, 2}}, 1, 5.0f},
      {"y gap wider", {{0, 0, 1}, {2, 10, 2}}, 2, 5.0f},
      {"equal gaps", {{0, 0, 1}, {4, 4, 2}}, 2, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKDTree2 tree;
    Fill(mPrevious, c.points);
    tree.Build(&mPrevious);
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetRoot()->mAxis, c.axis);
    EXPECT_FLOAT_EQ(tree.GetRoot()->mSplit, c.split);
    EXPECT_TRUE(tree.GetRoot()->mLow->mLeaf);
    EXPECT_EQ(tree.GetRoot()->mLow->mPoint.GetLabel(), 1);
  }
}

TEST_F(Tree2, AFullCameraFrameCarriesEveryLabelToItsShiftedPoint) {
  // A grid of 254 labelled points, each moved by a pixel: every label follows its point.
  std::vector<P> previous, next;
  for (int i = 0; i < 254; ++i) {
    const float x = 20.0f + 30.0f * (i % 20), y = 20.0f + 30.0f * (i / 20);
    previous.push_back({x, y, i + 1, i});
    next.push_back({x + 1.0f, y - 0.5f});
  }
  const std::vector<int> labels = Pass(previous, next, 0.02f * 480);
  for (int i = 0; i < 254; ++i) {
    EXPECT_EQ(labels[i], i + 1);
    EXPECT_EQ(mNext.GetAt(i)->Carried(), i + 1);
  }
}

TEST_F(Tree2, DuplicateIdsAndCoincidentPointsStillBuildAndMatch) {
  // Malformed input: equal ids and equal positions must not crash or loop.
  Fill(mPrevious, {{5, 5, 1}, {5, 5, 2}, {5, 5, 3}, {9, 9, 4}});
  for (int i = 0; i < mPrevious.GetCount(); ++i) mPrevious.GetAt(i)->SetWord((mPrevious.GetAt(i)->GetLabel() << 16) | 1);
  mTree.Build(&mPrevious);
  Fill(mNext, {{5, 5}, {9, 9}});
  mTree.MatchPoints(&mNext, 1.0f);
  // Three labels on one spot cannot say which one the new point there carries on; the
  // lone point at (9, 9) still takes its label.
  EXPECT_EQ(Labels(mNext), (std::vector<int>{0, 4}));
  EXPECT_EQ(mNext.GetAt(1)->Carried(), 1);
}

// The tree as nodes in pool order, for comparing two builds field by field.
struct NodeDump {
  int axis;
  float split, gap;
  bool leaf;
  int32_t word;
  float x, y;
  bool operator==(const NodeDump& o) const {
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return axis == o.axis && same(split, o.split) && same(gap, o.gap) && leaf == o.leaf && word == o.word &&
           same(x, o.x) && same(y, o.y);
  }
};

void Dump(const CNode2* node, std::vector<NodeDump>& out) {
  if (!node) return;
  out.push_back({node->mAxis, node->mSplit, node->mGap, node->mLeaf, node->mPoint.Word(), node->mPoint.X(),
                 node->mPoint.Y()});
  Dump(node->mLow, out);
  Dump(node->mHigh, out);
}

// The index form must build the same tree and hand on the same labels as the sorted
// views, over frames with ties, coincident points, NaN coordinates, null slots and
// more points than the node pool splits.
TEST(Tree2Forms, IndexedAndViewFormsGiveTheSameTreesAndLabels) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int n = trial < 50 ? 1 + trial % 25 : 560 + trial;
    const bool coarse = trial % 3 == 0;  // a pixel grid: many equal coordinates
    std::uniform_real_distribution<float> place(0.0f, coarse ? 8.0f : 640.0f);
    auto coordinate = [&] { return coarse ? std::floor(place(random)) : place(random); };
    std::vector<P> previous, next;
    for (int i = 0; i < n; ++i) previous.push_back({coordinate(), coordinate(), i + 1, i});
    for (int i = 0; i < n + trial % 4 - 2; ++i) next.push_back({coordinate(), coordinate()});
    if (trial % 7 == 1 && !next.empty()) next[0].x = std::numeric_limits<float>::quiet_NaN();
    if (trial % 7 == 2) previous[0].y = std::numeric_limits<float>::quiet_NaN();

    CKDTree2 trees[2];
    trees[1].SetIndexed(false);
    std::vector<NodeDump> dumps[2];
    std::vector<int> labels[2];
    std::vector<int> carried[2];
    for (int form = 0; form < 2; ++form) {
      // Two passes, so blocked labels carry from one to the next.
      for (int pass = 0; pass < 2; ++pass) {
        C2DPointSet before, after;
        Fill(before, previous);
        Fill(after, next);
        if (trial % 5 == 4) before.SetAt(0, nullptr);  // a null slot
        trees[form].Build(&before);
        trees[form].MatchPoints(&after, pass == 0 ? 4.8f : 0.5f);
        for (int i = 0; i < after.GetCount(); ++i) {
          labels[form].push_back(after.GetAt(i)->GetLabel());
          carried[form].push_back(after.GetAt(i)->Carried());
        }
        Dump(trees[form].GetRoot(), dumps[form]);
      }
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_EQ(labels[0], labels[1]);
    EXPECT_EQ(carried[0], carried[1]);
    for (int label = 1; label <= n; ++label) EXPECT_EQ(trees[0].BlockedPasses(label), trees[1].BlockedPasses(label));
  }
}

}  // namespace
