/*
 * Checks single rigid bodies directly, with no tracker between the test and the body. Matches come
 * from MatchByNumber or from direct Assign calls, so pose fitting, distance checking and the
 * two-point swap each start from known matches. Confidence links several of the tests: it decides
 * whether the movement limits apply, it is 1 once a pose is set on a new body, and at the loss
 * limit it goes back to 0 together with the pose. The table-driven tests build a new body for each
 * case, so no state passes from one case to the next.
 */
#include "tracking/rigidbodies/rigid_body.h"

#include "tracking/tests/rigidbodies/rigid_body_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace RigidBodyTesting;

// Confidence counts hits up from 1 and misses down from -1; the loss limit resets.
TEST(RigidBody, ConfidenceCountsFramesAndResetsAtTheLossLimit) {
  struct Case { const char* name; int start; bool found; int expected; bool reset; };
  const Case cases[] = {
      {"tracked body misses", 5, false, -1, false},
      {"lost body misses", -1, false, -2, false},
      {"lost body hit", -7, true, 1, false},
      {"tracked body hit", 4, true, 5, false},
      {"twentieth miss resets", -19, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRigidBody body;
    // The pose must differ from the default for a reset to show. The squared length here is 14, so
    // the zero tested below can only come from a reset.
    body.SetPosition(Vec3(1.0f, 2.0f, 3.0f));
    body.SetOrientation(AxisAngle(0, 0, 1, 30));
    // Setting the count directly lets a case start one frame before the limit: from -19 one more
    // miss would make -20, and the body is reset to 0 instead.
    body.SetConfidence(c.start);
    body.UpdateConfidence(c.found);
    EXPECT_EQ(body.GetConfidence(), c.expected);
    EXPECT_EQ(body.GetPosition().LengthSquared() == 0.0f, c.reset);
    if (c.reset) {
      EXPECT_FLOAT_EQ(body.GetOrientation().w, 1.0f);
    }
  }
}

TEST(RigidBody, NamesAndFileNamesAreBounded) {
  CRigidBody body;
  body.SetName("Rigid Body 12");
  EXPECT_EQ(body.GetName(), "Rigid Body 12");
  // The name limit is 20 characters. A refused name does not leave the old one in place: the body
  // ends up with an empty name.
  EXPECT_EQ(Thrown([&] { body.SetName(std::string(21, 'n')); }), "Unable to set name");
  EXPECT_EQ(body.GetName(), "");
  // This call is outside Thrown, so 255 characters must be accepted; one more is refused and also
  // clears the stored filename.
  body.SetModelFilename(std::string(255, 'f'));
  EXPECT_EQ(Thrown([&] { body.SetModelFilename(std::string(256, 'f')); }), "Unable to set filename");
  EXPECT_EQ(body.ModelFilename(), "");
}

// The pose fit recovers a turned and moved pattern from its matched points, also with
// one point missing, and a body of two points never gets a pose.
TEST(RigidBody, ComputePoseRecoversThePatternsPose) {
  // A hidden value of -1 leaves all points matched. Three matched points are the least that give a
  // pose: three of four succeeds, two of three does not.
  struct Case { const char* name; int points; int hidden; bool expected; };
  const Case cases[] = {
      {"all of four", 4, -1, true}, {"three of four", 4, 2, true}, {"all of six", 6, -1, true},
      {"five of six", 6, 1, true},  {"two points", 2, -1, false},  {"two of three", 3, 3, false},
  };
  const Quat q = AxisAngle(0.3f, 1.0f, -0.2f, 65.0f);
  const Vec3 t(0.4f, 1.1f, -0.7f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRigidBody body;
    AddModel(body, Pattern(c.points));
    std::unique_ptr<C3DPointSet> frame(Frame(Place(Pattern(c.points), q, t)));
    MatchByNumber(body, *frame, c.hidden);
    Vec3 position;
    Quat orientation;
    Mat4 matrix;
    ASSERT_EQ(body.ComputePose(position, orientation, matrix), c.expected);
    // Without a pose there is nothing to compare, so the failing cases end here and the output
    // arguments are not used.
    if (!c.expected) continue;
    // ComputePose hands its result back through the arguments. SetPose then puts it into the body,
    // and the checks below read it from there.
    body.SetPose(position, orientation, matrix);
    EXPECT_LT(PoseError(body, q, t), 1e-4f);
    EXPECT_EQ(body.GetConfidence(), 1);
    // The model points' world positions follow the pose.
    EXPECT_LT(body.ModelPoint(0)->GetPosition().Distance(frame->GetAt(0)->GetPosition()), 1e-4f);
  }
}

TEST(RigidBody, ComputePositionOfATranslatedTriangleIsTheMovedOrigin) {
  CRigidBody body;
  // The mean of these points is about (0.0067, 0.0067, 0.0033), not the origin. A result that was
  // merely the mean of the seen points would give x = 2.0067 and miss the 1e-5 tolerance.
  const std::vector<Vec3> model = {{0.1f, 0.0f, 0.02f}, {-0.03f, 0.08f, 0.0f}, {-0.05f, -0.06f, -0.01f}};
  AddModel(body, model);
  Quat identity;
  std::unique_ptr<C3DPointSet> frame(Frame(Place(model, identity, Vec3(2.0f, -1.0f, 0.5f))));
  MatchByNumber(body, *frame);
  Vec3 position;
  ASSERT_TRUE(body.ComputePosition(position));
  EXPECT_NEAR(position.x, 2.0f, 1e-5f);
  EXPECT_NEAR(position.y, -1.0f, 1e-5f);
  EXPECT_NEAR(position.z, 0.5f, 1e-5f);
}

// Distance check: a stretched pair is one inconsistency; it fails three matched points
// but not five. A point far off its place is unmatched. The close pair of the fixtures
// is the only one a small shift stretches beyond the ratio.
TEST(RigidBody, CheckDistancesToleratesOneBadPairOnlyWithPointsToSpare) {
  // Moving the last point by 0.02 in y stretches the close pair from 0.02 to about 0.028, some 41
  // percent, while its distance to the first point changes only from 1.02 to about 1.0202.
  const std::vector<Vec3> three = {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.0f}};
  const std::vector<Vec3> five = {
      {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.0f}};
  // The matchedAfter column separates the two kinds of failure: a stretched pair keeps all its
  // matches, while a point 0.07 off its place loses its match and leaves two of three.
  struct Case { const char* name; std::vector<Vec3> model; int moved; Vec3 shift; bool expected; int matchedAfter; };
  const Case cases[] = {
      {"three, one pair stretched", three, 2, {0.0f, 0.02f, 0.0f}, false, 3},
      {"five, one pair stretched", five, 4, {0.0f, 0.02f, 0.0f}, true, 5},
      {"three, one point far off", three, 0, {0.0f, 0.07f, 0.0f}, false, 2},
      {"five, all in place", five, -1, {0.0f, 0.0f, 0.0f}, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRigidBody body;
    AddModel(body, c.model);
    std::vector<Vec3> seen = c.model;
    if (c.moved >= 0) seen[c.moved].AddInPlace(c.shift);
    std::unique_ptr<C3DPointSet> frame(Frame(seen));
    MatchByNumber(body, *frame);
    // With the identity as the pose, the model coordinates are also the places where the points
    // are expected in the world.
    Mat4 identity;
    identity.Identity();
    EXPECT_EQ(body.CheckDistances(identity), c.expected);
    EXPECT_EQ(body.GetMatchedCount(), c.matchedAfter);
  }
}

TEST(RigidBody, TranslationConstraintHoldsOnlyATrackedBody) {
  // A negative constraint switches the check off, and a confidence of 0 skips it, so a lost body
  // may reappear anywhere. That is why the step of 0.5 passes in the last two cases.
  struct Case { const char* name; float constraint; int confidence; float step; bool expected; };
  const Case cases[] = {
      {"within", 0.05f, 3, 0.04f, true}, {"beyond", 0.05f, 3, 0.06f, false},
      {"lost body", 0.05f, 0, 0.5f, true}, {"off", -1.0f, 3, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRigidBody body;
    body.SetTranslationConstraint(c.constraint);
    body.SetConfidence(c.confidence);
    Mat4 candidate;
    // The body is still at its default position, so the step is the whole distance moved: 0.04 is
    // within the limit of 0.05 and 0.06 is beyond it.
    candidate.Translation(c.step, 0.0f, 0.0f);
    EXPECT_EQ(body.CheckTranslation(candidate), c.expected);
  }
}

TEST(RigidBody, RotationConstraintLimitsTheTurnPerFrame) {
  CRigidBody body;
  body.SetRotationConstraint(0.1f);
  body.SetConfidence(2);
  Mat4 small = PoseMatrix(AxisAngle(0, 1, 0, 2), Vec3());
  Mat4 large = PoseMatrix(AxisAngle(0, 1, 0, 20), Vec3());
  EXPECT_TRUE(body.CheckRotation(small));
  EXPECT_FALSE(body.CheckRotation(large));
  // Only the confidence changes here. The same 20 degree turn that was just refused now passes,
  // because a body that is not tracked has no earlier pose to be held to.
  body.SetConfidence(0);
  EXPECT_TRUE(body.CheckRotation(large));
}

// Two matched points observed the wrong way round, judged by their distances from the
// body origin, exchange their matches.
TEST(RigidBody, TwoPointSwapExchangesMatchesThatFitTheOtherRadius) {
  CRigidBody body;
  AddModel(body, {{0.1f, 0.0f, 0.0f}, {0.0f, 0.03f, 0.0f}});
  // The model radii are 0.1 and 0.03, but the points are assigned the other way round, so each
  // match is off by 0.07. After the exchange both fit exactly.
  C3DPoint near(7, 0.0f, 0.03f, 0.0f), far(8, 0.1f, 0.0f, 0.0f);
  body.ModelPoint(0)->Assign(near);
  body.ModelPoint(1)->Assign(far);
  EXPECT_TRUE(body.ResolveTwoPointSwap(Vec3(0.0f, 0.0f, 0.0f)));
  EXPECT_EQ(body.ModelPoint(0)->GetLabel(), 8);
  EXPECT_EQ(body.ModelPoint(1)->GetLabel(), 7);
  EXPECT_EQ(body.GetMatchedCount(), 2);
  // The second call finds both matches fitting and must leave them alone; otherwise repeated calls
  // would swap them back and forth.
  EXPECT_FALSE(body.ResolveTwoPointSwap(Vec3(0.0f, 0.0f, 0.0f)));
}

TEST(RigidBody, PointAtTurnsTheAxisTowardsTheTarget) {
  CRigidBody body;
  body.SetAxis(Vec3(1.0f, 0.0f, 0.0f));
  body.SetPosition(Vec3(1.0f, 1.0f, 1.0f));
  body.PointAt(Vec3(1.0f, 3.0f, 1.0f));
  Vec3 axis;
  // The point one unit along the axis lands at (1, 2, 1), one unit from the body towards the
  // target at y = 3. The transform includes the body's position as well as its turn.
  axis.TransformPoint(Vec3(1.0f, 0.0f, 0.0f), body.GetMatrix());
  EXPECT_NEAR(axis.x, 1.0f, 1e-5f);
  EXPECT_NEAR(axis.y, 2.0f, 1e-5f);
  EXPECT_NEAR(axis.z, 1.0f, 1e-5f);
}

// Model points keep the matched count true, whatever is removed or added.
TEST(RigidBody, ModelPointsAddAtTheirBodyFramePlaceAndRemoveCleanly) {
  CRigidBody body;
  body.SetPosition(Vec3(1.0f, 0.0f, 0.0f));
  // Points are given in world coordinates and stored relative to the body: 1.5 minus the body's
  // 1.0 gives 0.5.
  body.AddPoint(C3DPoint(0, 1.5f, 0.0f, 0.0f));
  EXPECT_NEAR(body.ModelPoint(0)->GetWorking().x, 0.5f, 1e-6f);
  // Reset returns the body to the origin but keeps its model points, so the same world point is
  // now stored as 1.5, at index 1.
  body.Reset();
  body.AddPoint(C3DPoint(0, 1.5f, 0.0f, 0.0f));
  EXPECT_NEAR(body.ModelPoint(1)->GetWorking().x, 1.5f, 1e-6f);
  // The point about to be removed is matched first, so the matched count has to fall from 1 to 0
  // with it.
  body.ModelPoint(0)->Assign(C3DPoint(3, 0.0f, 0.0f, 0.0f));
  body.RemovePoint(0);
  // An index past the end is ignored, and the remaining point stays.
  body.RemovePoint(7);
  EXPECT_EQ(body.ModelPointCount(), 1);
  EXPECT_EQ(body.GetMatchedCount(), 0);
}
