#include "tracking/kdtree/kd_tree2.h"

#include <gtest/gtest.h>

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

}  // namespace
