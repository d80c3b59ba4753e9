/*
 * Checks how a rigid body pairs its model points with the labelled points of a frame, from the
 * search over four-point subsets down to single matching steps. Most tests number the model points
 * from 1 with AddModel, build a frame in which the right answer is known, call one step and read
 * the labels left on the model points. Labels name frame points and numbers name model points, so
 * the two are often chosen to differ. The widening pass is set apart from the body and has to be
 * put back.
 */
#include "tracking/rigidbodies/rigid_body.h"

#include "tracking/tests/rigidbodies/rigid_body_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

using namespace RigidBodyTesting;

namespace {

// Records the subsets FindPattern tries.
class SubsetRecorder : public CRigidBody {
 public:
  // Overrides the virtual step that FindPattern calls and passes on to the real matching, so the
  // search still stops when a subset fits.
  int MatchSubset(const C3DPointSet& frame, int a, int b, int c, int d) override {
    tried.emplace_back(a, b, c, d);
    return CRigidBody::MatchSubset(frame, a, b, c, d);
  }
  std::vector<std::tuple<int, int, int, int>> tried;
};

// Points at least 0.6 m apart, far more than any distance within Pattern, so no pair can fit.
std::vector<Vec3> Scattered(int n) {
  std::vector<Vec3> out;
  for (int i = 0; i < n; ++i) out.emplace_back(0.5f * i, 0.37f * i * i, 0.0f);
  return out;
}

}  // namespace

TEST(RigidBodyMatching, FindPatternTriesEveryFourPointSubsetInOrderUntilOneMatches) {
  SubsetRecorder body;
  AddModel(body, Pattern(6));
  std::unique_ptr<C3DPointSet> nothing(Frame(Scattered(5)));
  body.FindPattern(*nothing);
  // Six points give 15 subsets of four, and all are tried when nothing matches.
  ASSERT_EQ(body.tried.size(), 15u);
  EXPECT_EQ(body.tried.front(), std::make_tuple(0, 1, 2, 3));
  EXPECT_EQ(body.tried[1], std::make_tuple(0, 1, 2, 4));
  EXPECT_EQ(body.tried.back(), std::make_tuple(2, 3, 4, 5));
  EXPECT_EQ(body.GetMatchedCount(), 0);

  body.tried.clear();
  std::unique_ptr<C3DPointSet> seen(Frame(Place(Pattern(6), AxisAngle(1, 0, 0, 40), Vec3(0.2f, 0.3f, 0.1f))));
  EXPECT_GE(body.FindPattern(*seen), 3);
  // With every point in view the first subset fits, and no other is tried.
  EXPECT_EQ(body.tried.size(), 1u);

  body.tried.clear();
  std::unique_ptr<C3DPointSet> two(Frame(Scattered(2)));
  EXPECT_EQ(body.FindPattern(*two), 0);
  // Two frame points are too few, so the search ends before its first subset.
  EXPECT_TRUE(body.tried.empty());
}

TEST(RigidBodyMatching, MatchByLabelFollowsStampedNumbersButNeverNumberZero) {
  CRigidBody body;
  AddModel(body, Pattern(3));
  body.AddPoint(C3DPoint(0, 0.0f, 0.0f, 0.0f));  // numbered 0
  C3DPointSet frame;
  // Labels are 10 more than the numbers, so a match by label instead of number would show. Model
  // point 3 has no partner, and the two points numbered 0 must not pair up, which leaves 2
  // matches.
  for (int number : {0, 2, 1}) {
    auto* p = new C3DPoint(10 + number, 0.0f, 0.0f, 0.0f);
    p->SetNumber(number);
    frame.Add(p);
  }
  EXPECT_EQ(body.MatchByLabel(frame), 2);
  EXPECT_EQ(body.ModelPoint(0)->GetLabel(), 11);
  EXPECT_EQ(body.ModelPoint(1)->GetLabel(), 12);
  EXPECT_FALSE(body.ModelPoint(3)->IsMatched());
}

TEST(RigidBodyMatching, MatchByProximityStampsTheNearestModelNumbers) {
  CRigidBody body;
  AddModel(body, Pattern(4));
  std::vector<Vec3> seen = Pattern(4);
  for (Vec3& p : seen) p.x += 0.002f;
  std::unique_ptr<C3DPointSet> frame(Frame(seen, 20));
  // Stamping numbers on the frame matches nothing yet, hence the 0; MatchByLabel has to follow to
  // turn the stamps into matches.
  EXPECT_EQ(body.MatchByProximity(*frame), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->GetAt(i)->GetNumber(), i + 1);
  EXPECT_EQ(body.MatchByLabel(*frame), 4);
}

// An already matched first point stands for itself, and frame point 0 is then no
// candidate for the others.
TEST(RigidBodyMatching, CompleteMatchKeepsAMatchedPointAndSkipsFramePointZero) {
  CRigidBody body;
  const std::vector<Vec3> truth = {{0.0f, 0.0f, 0.0f}, {0.12f, 0.0f, 0.0f}, {-0.05f, 0.06f, 0.0f}};
  AddModel(body, truth);
  C3DPointSet frame;
  frame.Add(new C3DPoint(1, truth[1].x, truth[1].y, truth[1].z));  // would fit model point 1
  frame.Add(new C3DPoint(2, 5.0f, 5.0f, 5.0f));
  frame.Add(new C3DPoint(3, truth[2].x, truth[2].y, truth[2].z));
  body.ModelPoint(0)->SetObserved(9, truth[0]);
  // Frame point 2 lies exactly on model point 2, yet the count stays at 1 while model point 1 has
  // no candidate.
  EXPECT_EQ(body.CompleteMatch(frame), 1);
  EXPECT_EQ(body.ModelPoint(0)->GetLabel(), 9);

  // The same position as frame point 0, now at index 3, where it does count as a candidate.
  frame.Add(new C3DPoint(4, truth[1].x, truth[1].y, truth[1].z));
  EXPECT_EQ(body.CompleteMatch(frame), 3);
  EXPECT_EQ(body.ModelPoint(1)->GetLabel(), 4);
  EXPECT_EQ(body.ModelPoint(2)->GetLabel(), 3);
}

TEST(RigidBodyMatching, MatchSubsetOfTwoPointsTakesTheFirstPairInOrder) {
  CRigidBody body;
  AddModel(body, {{0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}});
  std::unique_ptr<C3DPointSet> frame(Frame({{1.0f, 0.0f, 0.0f}, {1.0f, 0.1f, 0.0f}, {3.0f, 0.0f, 0.0f}, {3.1f, 0.0f, 0.0f}}));
  // Both frame pairs are 0.1 m long like the model, so order decides. The indices 2 and 3 lie
  // beyond the two model points and are left out.
  EXPECT_EQ(body.MatchSubset(*frame, 0, 1, 2, 3), 2);
  EXPECT_EQ(body.ModelPoint(0)->GetLabel(), 1);
  EXPECT_EQ(body.ModelPoint(1)->GetLabel(), 2);
}

// Flexibility 0.1 widens by 0.05 a pass: 0.09..0.11 in pass 0, 0.08..0.12 in pass 2.
TEST(RigidBodyMatching, ToleranceWidensWithThePass) {
  struct Case { float distance; int pass; bool expected; };
  const Case cases[] = {{0.0905f, 0, true}, {0.0895f, 0, false}, {0.1095f, 0, true}, {0.1105f, 0, false},
                        {0.0805f, 2, true}, {0.0795f, 2, false}, {0.1195f, 2, true}, {0.1205f, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " in pass " << c.pass);
    CRigidBody body;
    AddModel(body, {{0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}});
    std::unique_ptr<C3DPointSet> frame(Frame({{0.0f, 0.0f, 0.0f}, {c.distance, 0.0f, 0.0f}}));
    SetRigidBodyPass(c.pass);
    EXPECT_EQ(body.MatchSubset(*frame, 0, 1, 2, 3) == 2, c.expected);
    // The pass is not held by the body, so without this the tests that follow would run with a
    // wider tolerance.
    SetRigidBodyPass(0);
  }
}

TEST(RigidBodyMatching, SortModelPointsPutsTheFarthestFirst) {
  CRigidBody body;
  AddModel(body, {{1.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 2.0f}});
  // The distances from the origin, 1, 3 and 2, become 3, 2 and 1. The numbers travel with their
  // points and so read 2, 3, 1.
  EXPECT_EQ(body.SortModelPoints(), 2);
  EXPECT_EQ(body.ModelPoint(0)->GetNumber(), 2);
  EXPECT_EQ(body.ModelPoint(1)->GetNumber(), 3);
  EXPECT_EQ(body.ModelPoint(2)->GetNumber(), 1);
}

TEST(RigidBodyMatching, FindFirstTriangleMatchesTheFirstThreeModelPoints) {
  CRigidBody body;
  const std::vector<Vec3> model = {
      {0.0f, 0.0f, 0.0f}, {0.12f, 0.0f, 0.0f}, {-0.05f, 0.06f, 0.0f}, {0.03f, -0.09f, 0.04f}, {0.2f, 0.2f, 0.2f}};
  AddModel(body, model);
  std::vector<Vec3> seen = Place(model, AxisAngle(0, 0, 1, 70), Vec3(1.0f, 0.0f, 0.0f));
  // The frame is shuffled and holds a stray point and a fifth model point as decoys. Model points
  // 0, 1 and 2 stand at places 3, 4 and 1, which gives the labels 4, 5 and 2.
  std::unique_ptr<C3DPointSet> frame(Frame({seen[4], seen[2], {9.0f, 9.0f, 9.0f}, seen[0], seen[1]}));
  EXPECT_EQ(body.FindFirstTriangle(*frame), 3);
  EXPECT_EQ(body.ModelPoint(0)->GetLabel(), 4);
  EXPECT_EQ(body.ModelPoint(1)->GetLabel(), 5);
  EXPECT_EQ(body.ModelPoint(2)->GetLabel(), 2);
}

TEST(RigidBodyMatching, MatchRemainingTakesTheLastPointWithin2Centimetres) {
  CRigidBody body;
  AddModel(body, Pattern(3));
  std::unique_ptr<C3DPointSet> frame(Frame(Pattern(3)));
  body.ModelPoint(0)->Assign(*frame->GetAt(0));
  body.ModelPoint(1)->Assign(*frame->GetAt(1));
  // Moves the last point 1.5 cm off its model position, still within the limit.
  frame->GetAt(2)->SetPosition(Vec3(Pattern(3)[2].x + 0.015f, Pattern(3)[2].y, Pattern(3)[2].z));
  EXPECT_EQ(body.MatchRemaining(*frame), 1);
  EXPECT_EQ(body.GetMatchedCount(), 3);
  // The result counts new matches only, so a second call finds nothing left to do.
  EXPECT_EQ(body.MatchRemaining(*frame), 0);
}

TEST(RigidBodyMatching, BuildPairListSortsPairsByDecreasingDistance) {
  CRigidBody body;
  AddModel(body, Pattern(3));
  std::unique_ptr<C3DPointSet> frame(Frame({{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}}));
  std::vector<float> distances;
  std::vector<int> pairs;
  body.BuildPairList(*frame, distances, pairs);
  EXPECT_EQ(distances, (std::vector<float>{3.0f, 2.0f, 1.0f}));
  // Each pair is packed with the higher frame index in the upper 16 bits and the lower one below:
  // points 2 and 0, 3 m apart, give 2 << 16 | 0, or 131072.
  EXPECT_EQ(pairs, (std::vector<int>{2 << 16 | 0, 2 << 16 | 1, 1 << 16 | 0}));
}
