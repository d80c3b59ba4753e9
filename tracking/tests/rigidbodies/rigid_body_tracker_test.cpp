#include "tracking/rigidbodies/rigid_body_tracker.h"

#include "camera/math/matrixd.h"
#include "tracking/rigidbodies/bone.h"
#include "tracking/rigidbodies/rigid_body.h"
#include "tracking/testing/trackable_rig.h"
#include "tracking/tests/rigidbodies/rigid_body_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace RigidBodyTesting;

namespace {

// A small triangle with clearly distinct sides.
const std::vector<Vec3> kTriangle = {{0.0f, 0.0f, 0.0f}, {0.12f, 0.0f, 0.0f}, {-0.05f, 0.06f, 0.0f}};

}  // namespace

TEST(RigidBodyTracker, TrackWithoutBodiesOrFramesChangesLittle) {
  CRigidBodyTracker tracker;
  EXPECT_FALSE(tracker.Track());

  CRigidBody tracked, empty, disabled;
  AddModel(tracked, kTriangle);
  AddModel(disabled, kTriangle);
  disabled.SetEnabled(false);
  tracked.SetConfidence(4);
  empty.SetConfidence(2);
  tracker.AddRigidBody(&tracked);
  tracker.AddRigidBody(&empty);
  tracker.AddRigidBody(&disabled);
  EXPECT_TRUE(tracker.Track());  // empty ring: an empty frame
  EXPECT_EQ(tracked.GetConfidence(), -1);
  EXPECT_EQ(empty.GetConfidence(), 2);

  // A disabled body is never matched, even in plain view, and is reset at the limit.
  disabled.SetPosition(Vec3(0.5f, 0.0f, 0.0f));
  for (int frame = 0; frame < 18; ++frame) {
    tracker.AddFrame(Frame(kTriangle));
    tracker.Track();
  }
  EXPECT_EQ(disabled.GetConfidence(), -19);
  tracker.AddFrame(Frame(kTriangle));
  tracker.Track();
  EXPECT_EQ(disabled.GetConfidence(), 0);
  EXPECT_EQ(disabled.GetPosition().x, 0.0f);
  EXPECT_EQ(empty.GetConfidence(), 2);
  EXPECT_GE(tracked.GetConfidence(), 1);
}

// An accepted body takes its points out of the frame: a twin later in the list finds
// nothing left.
TEST(RigidBodyTracker, AcceptedBodiesClaimTheirPoints) {
  CRigidBodyTracker tracker;
  CRigidBody first, twin;
  AddModel(first, kTriangle);
  AddModel(twin, kTriangle);
  tracker.AddRigidBody(&first);
  tracker.AddRigidBody(&twin);
  const Quat q = AxisAngle(0, 1, 0, 30);
  tracker.AddFrame(Frame(Place(kTriangle, q, Vec3(1.0f, 1.0f, 0.0f))));
  tracker.Track();
  EXPECT_EQ(first.GetConfidence(), 1);
  EXPECT_LT(PoseError(first, q, Vec3(1.0f, 1.0f, 0.0f)), 1e-4f);
  EXPECT_EQ(twin.GetConfidence(), -1);
}

// More bodies than a fixed table of 100 would hold: every one is found in its own copy
// of the pattern.
TEST(RigidBodyTracker, TracksMoreThanAHundredBodies) {
  constexpr int kBodies = 101;
  std::vector<std::unique_ptr<CRigidBody>> bodies;
  CRigidBodyTracker tracker;
  std::vector<Vec3> world;
  Quat identity;
  for (int i = 0; i < kBodies; ++i) {
    bodies.push_back(std::make_unique<CRigidBody>());
    AddModel(*bodies.back(), kTriangle);
    tracker.AddRigidBody(bodies.back().get());
    for (const Vec3& p : Place(kTriangle, identity, Vec3(0.5f * (i % 10), 0.5f * (i / 10), 0.0f))) world.push_back(p);
  }
  tracker.AddFrame(Frame(world));
  ASSERT_TRUE(tracker.Track());
  std::vector<int> cells;
  for (const auto& body : bodies) {
    EXPECT_EQ(body->GetConfidence(), 1);
    cells.push_back(static_cast<int>(body->GetPosition().x / 0.5f + 0.5f) + 10 * static_cast<int>(body->GetPosition().y / 0.5f + 0.5f));
  }
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(std::unique(cells.begin(), cells.end()), cells.end());
}

TEST(RigidBodyTracker, BodyListAddsSkeletonBonesAndRemovesFirstEntries) {
  CRigidBodyTracker tracker;
  CRigidBody body, stranger;
  EXPECT_EQ(tracker.AddRigidBody(&body), 1);
  EXPECT_EQ(tracker.AddRigidBody(&body), 2);
  tracker.RemoveRigidBody(&body);
  EXPECT_EQ(tracker.BodyCount(), 1);
  EXPECT_EQ(Thrown([&] { tracker.RemoveRigidBody(&stranger); }), "Rigid body not being tracked");
  tracker.RemoveRigidBody(nullptr);
  EXPECT_EQ(tracker.BodyCount(), 1);

  CSkeleton skeleton;
  CBone bones[4];
  for (CBone& bone : bones) skeleton.AddBone(&bone);
  EXPECT_EQ(tracker.AddRigidBody(&skeleton), 5);
  EXPECT_EQ(tracker.Body(1), &bones[0]);
  tracker.Clear();
  EXPECT_EQ(tracker.BodyCount(), 0);
}

// Bodies of 4 to 8 markers on the shared rig's paths, with single markers hidden now
// and then and spurious markers near them, are found frame after frame and fitted to
// their true poses. A pattern seen in part must not settle for a congruent triangle of
// its own markers turned the wrong way.
TEST(RigidBodyTracker, FollowsBodiesOnKnownPathsThroughOcclusion) {
  SyntheticRig::TrackableRigConfig config;
  config.trackables = 5;
  config.minMarkers = 4;
  config.maxMarkers = 8;
  config.noise = 0.0002;
  config.occlusionRate = 0.3;
  config.spurious = 2;
  config.seed = 19;
  const SyntheticRig::cTrackableRig rig(config);

  std::vector<std::unique_ptr<CRigidBody>> bodies;
  CRigidBodyTracker tracker;
  for (int i = 0; i < rig.TrackableCount(); ++i) {
    bodies.push_back(std::make_unique<CRigidBody>());
    std::vector<Vec3> model;
    for (const Marker& m : rig.Model(i)) model.emplace_back(m.x, m.y, m.z);
    AddModel(*bodies.back(), model);
    bodies.back()->SetTranslationConstraint(0.05f);
    // The rig's patterns differ from each other by millimetres, so their bodies take a
    // tolerance to suit.
    bodies.back()->SetFlexibility(0.01f);
    tracker.AddRigidBody(bodies.back().get());
  }

  constexpr int kFrames = 60;
  int found = 0, occluded = 0;
  double worst = 0.0;
  for (int f = 0; f < kFrames; ++f) {
    const SyntheticRig::TrackableFrame frame = rig.Frame(f);
    std::vector<Vec3> points;
    for (const Marker& m : frame.markers) points.emplace_back(m.x, m.y, m.z);
    tracker.AddFrame(Frame(points));
    ASSERT_TRUE(tracker.Track());
    for (int i = 0; i < rig.TrackableCount(); ++i) {
      const CRigidBody& body = *bodies[i];
      const int seen = static_cast<int>(std::count_if(frame.identity.begin(), frame.identity.end(),
                                                      [i](int id) { return id >= 0 && id / 16 == i; }));
      if (seen < body.ModelPointCount()) ++occluded;
      if (body.GetConfidence() < 1) continue;
      ++found;
      const SyntheticRig::TrackablePose& truth = frame.truth[i];
      Matrixd r;
      r.FromEulerDegrees(truth.yaw, truth.pitch, truth.roll);
      for (int j = 0; j < body.ModelPointCount(); ++j) {
        const Vec3& p = body.ModelPoint(j)->GetWorking();
        const double* m = r.mData;
        const double expected[3] = {m[0] * p.x + m[3] * p.y + m[6] * p.z + truth.x,
                                    m[1] * p.x + m[4] * p.y + m[7] * p.z + truth.y,
                                    m[2] * p.x + m[5] * p.y + m[8] * p.z + truth.z};
        Vec3 fitted;
        fitted.TransformPoint(p, body.GetMatrix());
        const double e = std::sqrt((fitted.x - expected[0]) * (fitted.x - expected[0]) +
                                   (fitted.y - expected[1]) * (fitted.y - expected[1]) +
                                   (fitted.z - expected[2]) * (fitted.z - expected[2]));
        worst = std::max(worst, e);
      }
    }
  }
  EXPECT_GT(occluded, 10);  // the scenario does hide markers
  EXPECT_EQ(found, kFrames * rig.TrackableCount());
  EXPECT_LT(worst, 0.002);
}
