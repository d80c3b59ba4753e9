/*
 * Checks how bones link into a tree, reset, take a pose and follow markers. The tests join bones
 * with AddChild and, where markers matter, give them model points through AddModel. A CSkeleton is
 * itself a bone and serves as the root; the tests that solve or track it also list its bones with
 * AddBone. The last test runs the whole path: true poses become world points, these go to the
 * tracker as a frame, and the solved bones are compared with the truth.
 */
#include "tracking/rigidbodies/bone.h"

#include "tracking/rigidbodies/rigid_body_tracker.h"
#include "tracking/tests/rigidbodies/rigid_body_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace RigidBodyTesting;

namespace {

// The square in y bends the row, so three or more points never lie on one line: Points(3) gives
// (0, 0), (0.05, 0.02) and (0.1, 0.08) in x and y.
std::vector<Vec3> Points(int n) {
  std::vector<Vec3> out;
  for (int i = 0; i < n; ++i) out.emplace_back(0.05f * i, 0.02f * i * i, 0.01f);
  return out;
}

}  // namespace

TEST(Bone, ABoneOfThreeMarkersDrivesAParentWithout) {
  struct Case { int parentPoints; int childPoints; bool drives; };
  const Case cases[] = {{0, 3, true}, {0, 2, false}, {3, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parentPoints << " parent, " << c.childPoints << " child markers");
    CBone parent, child;
    AddModel(parent, Points(c.parentPoints));
    AddModel(child, Points(c.childPoints));
    parent.AddChild(&child);
    // Only a markerless parent is driven, and two child markers are too few; the parent link is
    // set in all three cases.
    EXPECT_EQ(child.DrivesParent(), c.drives);
    EXPECT_EQ(child.Parent(), &parent);
  }
}

TEST(Bone, ResetPlacesTheSubtreeAtItsOffsets) {
  CSkeleton root;
  CBone child;
  root.AddChild(&child);
  root.SetOffset(Vec3(1.0f, 0.0f, 0.0f));
  child.SetOffset(Vec3(0.0f, 0.5f, 0.0f));
  root.SetConfidence(7);
  child.SetConfidence(4);
  // The turn must be gone before the child is placed: if the 40 degrees stayed, the child would
  // land near x 0.68 instead of 1.0.
  root.SetOrientation(AxisAngle(0, 0, 1, 40));
  root.Reset();
  EXPECT_FLOAT_EQ(root.GetPosition().x, 1.0f);
  EXPECT_FLOAT_EQ(root.GetOrientation().w, 1.0f);
  EXPECT_EQ(root.GetConfidence(), 0);
  EXPECT_EQ(child.GetConfidence(), 0);
  EXPECT_FLOAT_EQ(child.GetPosition().x, 1.0f);
  EXPECT_FLOAT_EQ(child.GetPosition().y, 0.5f);
  EXPECT_EQ(child.Skeleton(), &root);
}

TEST(Bone, SetPoseKeepsTheBoneLength) {
  CBone parent, child;
  AddModel(parent, Points(3));
  AddModel(child, Points(3));
  parent.AddChild(&child);
  child.SetOffset(Vec3(0.5f, 0.0f, 0.0f));
  parent.SetPosition(Vec3(1.0f, 1.0f, 1.0f));
  Quat q;
  // The target is (0.6, 0.8, 0) from the parent, a distance of 1.0, while the offset allows 0.5.
  // Halving the vector keeps its direction and gives (1.3, 1.4, 1.0).
  Mat4 m = PoseMatrix(q, Vec3(1.6f, 1.8f, 1.0f));
  child.SetPose(Vec3(1.6f, 1.8f, 1.0f), q, m);  // 1.0 from the parent
  EXPECT_NEAR(child.GetPosition().x, 1.3f, 1e-5f);
  EXPECT_NEAR(child.GetPosition().y, 1.4f, 1e-5f);
  EXPECT_NEAR(child.GetMatrix().m[12], 1.3f, 1e-5f);  // the matrix follows the moved position
}

TEST(Bone, SolveBonesResetsASkeletonWithTooFewBonesFound) {
  struct Case { int found; bool reset; };
  for (const Case& c : {Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.found);
    CSkeleton skeleton;
    CBone bones[4];
    // The skeleton lists itself too, so five bones are listed in all.
    skeleton.AddBone(&skeleton);
    for (CBone& bone : bones) {
      skeleton.AddChild(&bone);
      skeleton.AddBone(&bone);
    }
    skeleton.SetPosition(Vec3(0.3f, 0.0f, 0.0f));
    skeleton.SetConfidence(5);
    skeleton.SetFoundCount(c.found);
    skeleton.SolveBones(&skeleton);
    EXPECT_EQ(skeleton.GetConfidence() == 0, c.reset);
    // The found count is cleared only when the skeleton is solved; the reset path leaves it at 3.
    EXPECT_EQ(skeleton.FoundCount(), c.reset ? c.found : 0);
  }
}

TEST(Bone, CheckAverageWantsTheMeansWithin20Centimetres) {
  for (float shift : {0.19f, 0.21f}) {
    SCOPED_TRACE(shift);
    CBone bone;
    AddModel(bone, Points(3));
    std::vector<Vec3> seen = Points(3);
    // Moving all points equally moves their mean by the same amount, so under the identity matrix
    // the means differ by exactly the shift.
    for (Vec3& p : seen) p.x += shift;
    std::unique_ptr<C3DPointSet> frame(Frame(seen));
    MatchByNumber(bone, *frame);
    Mat4 identity;
    identity.Identity();
    EXPECT_EQ(bone.CheckAverage(identity), shift < 0.2f);
  }
}

// A chain of three bones, each turning freely at its joint, followed frame by frame.
TEST(Bone, SkeletonOfThreeBonesFollowsItsBones) {
  const std::vector<Vec3> patterns[3] = {
      {{0.0f, 0.0f, 0.0f}, {0.12f, 0.0f, 0.0f}, {-0.05f, 0.06f, 0.0f}, {0.02f, -0.03f, 0.09f}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.15f, 0.0f}, {0.07f, 0.0f, -0.04f}, {-0.06f, 0.05f, 0.05f}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.2f}, {0.09f, 0.03f, 0.0f}, {-0.03f, -0.08f, 0.06f}},
  };
  const Vec3 offsets[3] = {{0.0f, 0.0f, 0.0f}, {0.4f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f}};
  CSkeleton root;
  CBone upper, lower;
  CBone* bones[3] = {&root, &upper, &lower};
  for (int b = 0; b < 3; ++b) {
    AddModel(*bones[b], patterns[b]);
    bones[b]->SetFlexibility(0.02f);
    root.AddBone(bones[b]);
  }
  root.AddChild(&upper);
  upper.AddChild(&lower);
  for (int b = 0; b < 3; ++b) bones[b]->SetOffset(offsets[b]);
  // Replaces the zero offset from the loop, so that Reset puts the bones where frame 0 has them:
  // (0, 1, 0), (0.4, 1, 0) and (0.4, 1.4, 0).
  root.SetOffset(Vec3(0.0f, 1.0f, 0.0f));
  root.Reset();
  CRigidBodyTracker tracker;
  EXPECT_EQ(tracker.AddRigidBody(&root), 3);

  for (int f = 0; f < 40; ++f) {
    // Truth: world rotation of each bone, the root moving, children hanging at offsets.
    const Quat q[3] = {AxisAngle(0, 1, 0, 1.5f * f), AxisAngle(0, 0, 1, 2.0f * f), AxisAngle(1, 0.3f, 0, -2.5f * f)};
    Vec3 p[3];
    p[0] = Vec3(0.01f * f, 1.0f, 0.0f);
    // Parents come before children in the array, so p[b - 1] is already known when a bone is hung
    // from it.
    for (int b = 1; b < 3; ++b) p[b].TransformPoint(offsets[b], PoseMatrix(q[b - 1], p[b - 1]));
    std::vector<Vec3> world;
    for (int b = 0; b < 3; ++b) {
      for (const Vec3& m : Place(patterns[b], q[b], p[b])) world.push_back(m);
    }
    tracker.AddFrame(Frame(world));
    tracker.Track();
    for (int b = 0; b < 3; ++b) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " bone " << b);
      EXPECT_GE(bones[b]->GetConfidence(), 1);
      // PoseError measures model points, so the limit of 1 mm covers errors of rotation as well as
      // of position.
      EXPECT_LT(PoseError(*bones[b], q[b], p[b]), 1e-3f);
    }
  }
}
