/*
 * Tests the stages that turn camera rays into 3D points, one stage at a time: pairing, label-based
 * building, attaching, merging, settling shared rays, sizing, labelling and refining. A RayRig
 * makes and owns the rays, while its working sets only point at them; a stage takes rays out of
 * those sets or hands them back, and the tests read the counts afterwards. Small hand-placed
 * scenes check single rules with known geometry. The later tests run a stage on a crowded scene
 * and compare it with a plain walk, often on a twin scene built by the same calls, because stages
 * also write into the rays.
 */
#include "tracking/core/point_3d.h"
#include "tracking/core/work_pool.h"
#include "tracking/tests/pointcloud/ray_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using PointCloudTesting::RayRig;

namespace {

// Distance tolerance d, in world units. The limits in case names and comments are multiples of it:
// 0.9 d is 0.018 and 2 d is 0.04.
constexpr float kD = 0.02f;
constexpr float kDeg = 3.1415927f / 180.0f;

// Places a camera on a horizontal circle around the origin: 0 degrees gives (-3, 0, 0) and 90
// degrees about (0, 0, -3). Cameras aim at the origin unless told otherwise, so two rays through
// the origin cross at the difference of their degrees, and a test picks its crossing angle
// directly.
Vec3 OnCircle(float degrees, float radius = 3.0f) {
  return Vec3(-radius * std::cos(degrees * kDeg), 0.0f, -radius * std::sin(degrees * kDeg));
}

TEST(PairTest, DistanceAndAngleLimits) {
  // Rays along x and along z: their common perpendicular is y, so a y offset of the
  // second target is exactly the gap between the rays.
  struct Case { const char* name; float secondCameraDegrees; float gap; bool passes; };
  // The minimum angle passed below is 10 degrees and works from both ends: rays at 175 degrees are
  // only 5 degrees from parallel, so they fail just like the pair at 5. With a 90 degree crossing
  // only the distance matters: 0.018 is inside 0.02, 0.022 is outside.
  const Case cases[] = {
      {"0.9 d apart", 90, 0.9f * kD, true},
      {"1.1 d apart", 90, 1.1f * kD, false},
      {"5 degrees", 5, 0, false},
      {"175 degrees", 175, 0, false},
      {"15 degrees", 15, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayRig rig({OnCircle(0), OnCircle(c.secondCameraDegrees)});
    rig.Add(0, Vec3(0, 0, 0));
    rig.Add(1, Vec3(0, c.gap, 0));
    C3DPointSet points;
    points.IntersectRaySets(*rig.Working().GetAt(0), *rig.Working().GetAt(1), kD, 10 * kDeg, 0, 0);
    ASSERT_EQ(points.GetCount(), c.passes ? 1 : 0);
    if (c.passes) {
      // The new point lies midway between the two rays, so a gap of 0.018 puts it at y = 0.009.
      // The pairing also writes into each ray how far along it the point lies, here the circle's
      // radius of 3.
      EXPECT_NEAR(points.GetAt(0)->GetPosition().y, c.gap / 2, 1e-4f);
      EXPECT_EQ(points.GetAt(0)->GetLabel(), 1);
      EXPECT_NEAR(points.GetAt(0)->GetRay(0)->GetDistance(), 3.0f, 1e-3f) << "t along the ray";
    }
  }
}

TEST(PairTest, RayLengthWindow) {
  RayRig rig({OnCircle(0), OnCircle(90)});
  rig.Add(0, Vec3(0, 0, 0));
  rig.Add(1, Vec3(0, 0, 0));
  struct Case { float lMin, lMax; int expected; };
  // Both rays are 3 long at the crossing. A minimum of 3.5 rejects them, and so does a maximum of
  // 2.5. Zero or a negative value switches its limit off: the second case has no upper limit and
  // fails on the minimum alone, and the last case has no window at all and passes.
  const Case cases[] = {{0.5f, 8.0f, 1}, {3.5f, 0.0f, 0}, {0.0f, 2.5f, 0}, {-1.0f, -1.0f, 1}};
  for (const Case& c : cases) {
    C3DPointSet points;
    points.IntersectCameraPairs(rig.Working(), kD, 0, c.lMin, c.lMax);
    EXPECT_EQ(points.GetCount(), c.expected) << c.lMin << " " << c.lMax;
  }
}

TEST(ReconstructFromLabels, TheFirstCameraWithALabelMustFindItsPartnerLater) {
  const Vec3 target(0.1f, 0.2f, 0.0f);
  const Vec3 elsewhere(0.6f, 0.2f, 0.0f);
  {
    SCOPED_TRACE("cameras 1 and 3 pass, 2 is skipped");
    RayRig rig({OnCircle(0), OnCircle(60), OnCircle(120)});
    rig.Add(0, target, 4);
    // Carries the same label 4 but runs through a place half a unit away, so the label alone must
    // not let it join. The pointer is kept to check below that this very ray is still in the
    // working set.
    CRay* stray = rig.Add(1, elsewhere, 4);
    rig.Add(2, target, 4);
    C3DPointSet points;
    EXPECT_EQ(points.ReconstructFromLabels(rig.Working(), kD, 10 * kDeg, 0, 0), 1);
    const C3DPoint* p = points.GetAt(0);
    ASSERT_EQ(p->GetRayCount(), 2);
    EXPECT_EQ(p->GetRay(0)->GetCameraNumber(), 1);
    EXPECT_EQ(p->GetRay(1)->GetCameraNumber(), 3);
    EXPECT_NEAR(p->GetPosition().Distance(target), 0.0f, 1e-4f);
    // Rays built into a point leave their working sets, so a later stage can't use them again;
    // cameras 1 and 3 end up empty, while the skipped ray of camera 2 stays available.
    EXPECT_EQ(rig.WorkingCount(0), 0);
    ASSERT_EQ(rig.WorkingCount(1), 1) << "compacted back to the untaken ray";
    EXPECT_EQ(rig.Working().GetAt(1)->GetAt(0), stray);
    EXPECT_EQ(rig.WorkingCount(2), 0);
  }
  {
    SCOPED_TRACE("camera 1 finds no partner: cameras 2 and 3 are not paired");
    RayRig rig({OnCircle(0), OnCircle(60), OnCircle(120)});
    rig.Add(0, elsewhere, 4);
    rig.Add(1, target, 4);
    rig.Add(2, target, 4);
    C3DPointSet points;
    // The rays of cameras 2 and 3 meet exactly, yet no point comes out, because only the first
    // camera holding the label looks for a partner. With no point built, no ray may leave its
    // working set.
    EXPECT_EQ(points.ReconstructFromLabels(rig.Working(), kD, 10 * kDeg, 0, 0), 0);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(rig.WorkingCount(s), 1);
  }
}

TEST(ReconstructFromLabels, LaterCamerasJoinWithinTwiceTheTolerance) {
  // Cameras 1 and 2 see the target exactly and start the point. The others then test the joining
  // rule: the limit there is 2 d = 0.04, so an offset of 0.03 joins although it is over the pair
  // limit of 0.02, and 0.05 does not.
  RayRig rig({OnCircle(0), OnCircle(45), OnCircle(90), OnCircle(135), OnCircle(160)});
  const Vec3 target(0, 0.1f, 0.05f);
  rig.Add(0, target, 2);
  rig.Add(1, target, 2);
  rig.Add(2, Vec3(target.x, target.y + 0.03f, target.z), 2);  // 1.5 d off: joins (limit 2 d)
  rig.Add(3, Vec3(target.x, target.y + 0.05f, target.z), 2);  // 2.5 d off: stays
  rig.Add(4, target, 0);  // unlabelled: not part of this stage
  C3DPointSet points;
  points.ReconstructFromLabels(rig.Working(), kD, 10 * kDeg, 0, 0);
  ASSERT_EQ(points.GetCount(), 1);
  EXPECT_EQ(points.GetAt(0)->GetRayCount(), 3);
  EXPECT_EQ(rig.WorkingCount(3), 1);
  // This ray passes straight through the target, so its missing label is the only thing that keeps
  // it out.
  EXPECT_EQ(rig.WorkingCount(4), 1);
}

TEST(AttachRays, TheNearestCandidateAlongTheRayWinsAndLaterPointsWinTies) {
  struct Case { const char* name; Vec3 a, b; int winner; };
  // The camera stands at (-3, 0, 0) and its ray runs along +x, so x = -2.5 is 0.5 along and x =
  // -2.7 is 0.3 along. The first two cases swap the points to show that distance decides, not
  // index. In the third, both points are 0.5 along and 0.01 off the ray, within d, and the higher
  // index wins.
  const Case cases[] = {
      {"0.5 m and 0.3 m along", Vec3(-2.5f, 0, 0), Vec3(-2.7f, 0, 0), 1},
      {"0.3 m and 0.5 m along", Vec3(-2.7f, 0, 0), Vec3(-2.5f, 0, 0), 0},
      {"equal distances", Vec3(-2.5f, 0.01f, 0), Vec3(-2.5f, -0.01f, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayRig rig({OnCircle(0)});
    CRay* ray = rig.Add(0, Vec3(0, 0, 0));
    C3DPointSet points;
    points.Add(new C3DPoint(1, c.a.x, c.a.y, c.a.z));
    points.Add(new C3DPoint(2, c.b.x, c.b.y, c.b.z));
    points.AttachRays(rig.Working(), kD, 0, true);
    EXPECT_EQ(points.GetAt(c.winner)->GetRay(0), ray);
    EXPECT_EQ(points.GetAt(1 - c.winner)->GetRayCount(), 0);
    EXPECT_EQ(rig.WorkingCount(0), 0);
  }
}

TEST(AttachRays, APointAlreadyHoldingTheCamerasRayIsNoCandidate) {
  RayRig rig({OnCircle(0), OnCircle(90)});
  CRay* own = rig.Add(0, Vec3(0, 0, 0));
  // Empties only the view: the rig still owns the ray, so the point can go on holding it.
  // Otherwise this ray itself would be offered to the stage along with the second one.
  rig.Working().GetAt(0)->RemoveAll();
  rig.Add(0, Vec3(0, 0.005f, 0));
  C3DPointSet points;
  auto* p = new C3DPoint(1, 0, 0, 0);
  p->AddRay(own);
  points.Add(p);
  points.AttachRays(rig.Working(), kD, 0, false);
  // The second ray passes 0.005 from the point, well within d, and is refused only because the
  // point already has a ray of camera 1. A refused ray stays in the working set.
  EXPECT_EQ(p->GetRayCount(), 1);
  EXPECT_EQ(rig.WorkingCount(0), 1);
}

TEST(MergeClosePoints, TheNearestEarlierIndexAbsorbs) {
  RayRig rig({OnCircle(0), OnCircle(90)});
  C3DPointSet points;
  // These five fill indices 0 to 4, so the call's first = 5 starts at the point labelled 6. They
  // lie at x = 10 and beyond, far from the three points under test.
  for (int i = 0; i < 5; ++i) points.Add(new C3DPoint(i + 1, 10.0f + i, 0, 0));  // before first
  points.Add(new C3DPoint(6, 0, 0, 0));
  points.Add(new C3DPoint(7, 0.06f, 0, 0));
  auto* last = new C3DPoint(8, 0.03f, 0, 0);  // within 2 d of both
  CRay* ray = rig.Add(0, Vec3(0.03f, 0, 0));
  last->AddRay(ray);
  points.Add(last);
  // The merge radius is 0.04. The last point is 0.03 from both index 5 and index 6, and index 6
  // wins as the first one met when walking down. Indices 5 and 6 are 0.06 apart, so they stay
  // separate and the count drops from 8 to 7 only.
  points.MergeClosePoints(2 * kD, kD, 0, 5, rig.Working());
  ASSERT_EQ(points.GetCount(), 7);
  EXPECT_EQ(points.GetAt(6)->GetLabel(), 7);
  EXPECT_EQ(points.GetAt(6)->GetRay(0), ray) << "point 7 (index 7) merged into index 6, not 5";
  EXPECT_EQ(points.GetAt(5)->GetRayCount(), 0);
}

TEST(ResolveSharedRays, FewerRaysLoseOrTheLaterRulesDecide) {
  RayRig rig({OnCircle(0), OnCircle(40), OnCircle(80), OnCircle(120), OnCircle(160)});
  const Vec3 target(0, 0.1f, 0);
  CRay* rays[5];
  for (int s = 0; s < 5; ++s) rays[s] = rig.Add(s, target);
  // Builds a point from the chosen cameras' rays. The same CRay pointers go into several points,
  // which is what makes a ray shared; the rig owns them, so the points may come and go.
  auto make = [&](std::initializer_list<int> slots, int age) {
    auto* p = new C3DPoint(0, target.x, target.y, target.z);
    for (int s : slots) p->AddRay(rays[s]);
    p->SetAge(age);
    return p;
  };
  {
    SCOPED_TRACE("4 rays against 2");
    C3DPointSet points;
    points.Add(make({0, 1, 2, 3}, 0));
    points.Add(make({3, 4}, 0));
    // A lead of two rays settles the conflict at once. The loser gives up only the ray in dispute,
    // that of slot 3, and keeps the one of slot 4. The return value counts the conflicts found.
    EXPECT_EQ(points.ResolveSharedRays(C3DPointSet(), kD, 0, 0), 1);
    EXPECT_EQ(points.GetAt(0)->GetRayCount(), 4);
    EXPECT_EQ(points.GetAt(1)->GetRayCount(), 1);
  }
  {
    SCOPED_TRACE("3 rays against 2: the younger point loses despite more rays");
    C3DPointSet points;
    points.Add(make({0, 1, 2}, 1));
    points.Add(make({2, 3}, 5));
    // A lead of one ray is too small to decide, so age does: age 1 loses to age 5 and drops from
    // three rays to two.
    EXPECT_EQ(points.ResolveSharedRays(C3DPointSet(), kD, 0, 0), 1);
    EXPECT_EQ(points.GetAt(0)->GetRayCount(), 2);
    EXPECT_EQ(points.GetAt(1)->GetRayCount(), 2);
  }
  {
    SCOPED_TRACE("the point farther from the previous frame loses");
    C3DPointSet points;
    points.Add(make({0, 1}, 0));
    points.Add(make({1, 2}, 0));
    // Ray counts and ages are equal here, so the previous frame decides. Its only point lies
    // exactly where this one is moved to and 0.05 from the other, so the other gives up the shared
    // ray.
    points.GetAt(1)->SetPosition(Vec3(0.05f, 0.1f, 0));
    C3DPointSet previous;
    previous.Add(new C3DPoint(1, 0.05f, 0.1f, 0));
    points.ResolveSharedRays(previous, kD, 0, 0);
    EXPECT_EQ(points.GetAt(0)->GetRayCount(), 1);
    EXPECT_EQ(points.GetAt(1)->GetRayCount(), 2);
  }
}

TEST(ComputeSizes, AveragesTheFirstEligibleRaysOnly) {
  RayRig rig({OnCircle(0), OnCircle(60), OnCircle(120)});
  CPointerArray<CCameraParam> params(false);
  rig.Params(params);
  const Vec3 target(0, 0, 0);
  // Stands first in the ray list on purpose. An ineligible ray must be skipped without using up
  // one of the rays to average: with a limit of 1, the size comes from the second ray, a, and not
  // from nothing.
  CRay* small = rig.Add(0, target, 0, 3);  // area below the minimum of 5
  CRay* a = rig.Add(1, target, 0, 40);
  CRay* b = rig.Add(2, target, 0, 90);
  C3DPointSet points;
  auto* p = new C3DPoint(1, 0, 0, 0);
  for (CRay* r : {small, a, b}) p->AddRay(r);
  points.Add(p);
  auto* none = new C3DPoint(2, 0, 0, 0);
  none->AddRay(small);
  // Starts from a nonzero size so that the final check proves the stage resets it: a point without
  // a single eligible ray ends at 0 and does not keep its old value.
  none->SetSize(1.0f);
  points.Add(none);

  points.ComputeSizes(1, 5, params);
  EXPECT_FLOAT_EQ(p->GetSize(), a->MarkerDiameter(target, rig.Camera(1).param));
  points.ComputeSizes(2, 5, params);
  const float mean = 0.5f * (a->MarkerDiameter(target, rig.Camera(1).param) + b->MarkerDiameter(target, rig.Camera(2).param));
  EXPECT_FLOAT_EQ(p->GetSize(), mean);
  EXPECT_GT(mean, 0.0f);
  EXPECT_EQ(none->GetSize(), 0.0f);
}

TEST(WeakPoints, RemovingHandsRaysBackPruningDoesNot) {
  RayRig rig({OnCircle(0), OnCircle(90)});
  CRay* r0 = rig.Add(0, Vec3(0, 0, 0));
  CRay* r1 = rig.Add(1, Vec3(0, 0, 0));
  // The working sets start empty, so any ray counted later was handed back by the stage. The
  // points keep their rays because the rig owns them.
  rig.Working().GetAt(0)->RemoveAll();
  rig.Working().GetAt(1)->RemoveAll();
  auto build = [&](C3DPointSet& points) {
    points.Add(new C3DPoint(1, 5, 5, 5));  // before first: never touched
    auto* weak = new C3DPoint(2, 0, 0, 0);
    weak->AddRay(r0);
    weak->AddRay(r1);
    points.Add(weak);
  };
  C3DPointSet removed;
  build(removed);
  // The weak point has two rays and the minimum is three. The point at index 0 has no rays at all
  // but survives, since work starts at index 1.
  EXPECT_EQ(removed.RemoveWeakPoints(3, 1, rig.Working()), 1);
  EXPECT_EQ(removed.GetCount(), 1);
  EXPECT_EQ(rig.WorkingCount(0), 1);
  EXPECT_EQ(rig.WorkingCount(1), 1);

  C3DPointSet pruned;
  build(pruned);
  // Takes no working sets, so the rays of the dropped point go nowhere. The counts still hold the
  // one ray per camera left by the removal above; handing back again would make them 2.
  pruned.PruneWeakPoints(3, 1);
  EXPECT_EQ(pruned.GetCount(), 1);
  EXPECT_EQ(rig.WorkingCount(0), 1) << "unchanged";
}

TEST(AssignLabels, LabelsAgesAndRayStamps) {
  RayRig rig({OnCircle(0), OnCircle(90)});
  // The last argument is the value the 2D point carries, 4 here and 9 on the other ray. The point
  // takes the larger as its age, and both rays are then stamped with 9.
  CRay* r0 = rig.Add(0, Vec3(0, 0, 0), 0, 0, 4);
  CRay* r1 = rig.Add(1, Vec3(0, 0, 0), 0, 0, 9);
  C3DPointSet points;
  points.Add(new C3DPoint(40, 1, 1, 1));
  auto* p = new C3DPoint(0, 0, 0, 0);
  p->AddRay(r0);
  p->AddRay(r1);
  points.Add(p);
  EXPECT_EQ(points.AssignLabels(1), 2);
  EXPECT_EQ(points.GetAt(0)->GetLabel(), 40) << "before first";
  // The label is the index plus one, so index 1 gets label 2. The point before first keeps its 40,
  // although that breaks the sequence.
  EXPECT_EQ(p->GetLabel(), 2);
  EXPECT_EQ(p->GetAge(), 9);
  for (CRay* r : {r0, r1}) {
    EXPECT_EQ(r->GetLabel(), 2);
    EXPECT_EQ(r->GetImagePoint().Carried(), 9);
    EXPECT_NEAR(r->GetDistance(), 3.0f, 1e-4f);
  }
}

TEST(RefineFromRayPairs, MovesToTheWeightedFeetOrStays) {
  RayRig rig({OnCircle(0), OnCircle(60), OnCircle(120)});
  const Vec3 target(0.02f, 0.1f, -0.03f);
  C3DPoint p(1, 0, 0, 0);
  for (int s = 0; s < 3; ++s) p.AddRay(rig.Add(s, target));
  p.SetPosition(Vec3(0.025f, 0.1f, -0.03f));
  p.RefineFromRayPairs(4, kD);
  EXPECT_FLOAT_EQ(p.GetPosition().x, 0.025f) << "below the minimum rays: untouched";
  p.RefineFromRayPairs(3, kD);
  EXPECT_NEAR(p.GetPosition().Distance(target), 0.0f, 1e-4f);

  // Three rays that do not meet: every foot lies beyond 0.8 d of the pair centre.
  C3DPoint q(2, 0, 0, 0);
  // Seen from above, all three rays cross at the origin, but at heights 0.2, -0.2 and 0.6. The
  // pairs are thus roughly 0.4 or 0.8 apart, and each foot is half of that from its pair centre,
  // far over 0.8 d = 0.016. No pair counts, so the position must stay as set.
  q.AddRay(rig.Add(0, Vec3(0, 0.2f, 0)));
  q.AddRay(rig.Add(1, Vec3(0, -0.2f, 0)));
  q.AddRay(rig.Add(2, Vec3(0, 0.6f, 0)));
  q.SetPosition(Vec3(1, 2, 3));
  q.RefineFromRayPairs(3, kD);
  EXPECT_EQ(q.GetPosition().x, 1.0f);
  EXPECT_EQ(q.GetPosition().z, 3.0f);
}

}  // namespace

// The merges, the shared-ray settling and the used-ray removal against the stages'
// walks written out one point (or ray) at a time, on crowded scenes: markers a few
// centimetres apart seen by five cameras give many pair points, near and false.
namespace {

// Twelve clusters of three markers, each marker seen by all five cameras. One marker can give 10
// camera pairs, so 36 markers give up to 360 true pair points, plus false ones where rays of
// neighbouring markers cross. The same spacing builds the same scene again, which the twin
// comparisons rely on. The points are declared after the rig, so they are destroyed before the
// rays they refer to.
struct CrowdedScene {
  static constexpr int kCameras = 5;
  RayRig rig{{OnCircle(0), OnCircle(70), OnCircle(140), OnCircle(210), OnCircle(280)}};
  C3DPointSet points;

  explicit CrowdedScene(float spacing) {
    for (int cluster = 0; cluster < 12; ++cluster) {
      // The division cluster / 4 is meant to be whole: it gives rows 0 to 2, while cluster % 4
      // gives the column. Cluster 6, for example, sits at x = 0.15, y = 0.25, z = 0.
      const Vec3 centre(0.3f * static_cast<float>(cluster % 4) - 0.45f, 0.25f * static_cast<float>(cluster / 4),
                        0.1f * static_cast<float>(cluster % 3));
      for (int m = 0; m < 3; ++m) {
        const Vec3 marker(centre.x + spacing * static_cast<float>(m), centre.y + 0.4f * spacing * static_cast<float>(m),
                          centre.z - 0.7f * spacing * static_cast<float>(m));
        for (int c = 0; c < kCameras; ++c) rig.Add(c, marker);
      }
    }
    points.IntersectCameraPairs(rig.Working(), 1.5f * kD, 10 * kDeg, 0.5f, 0);
  }
};

// States the merge rule in its plainest form. Each point, from the last down, goes into the
// nearest lower index within the radius, never below first. The order matters because absorbing
// can move q, and q is compared from its new position when its own turn comes. Walking down also
// makes RemoveAt harmless to the loop, since only visited points shift.
template <class Absorb>
void ReferenceMergeWalk(C3DPointSet& set, float radius, int first, const Absorb& absorb) {
  for (int i = set.GetCount() - 1; i > first; --i) {
    C3DPoint* p = set.GetAt(i);
    if (!p) continue;
    for (int k = i - 1; k >= first; --k) {
      C3DPoint* q = set.GetAt(k);
      // Comparing squares makes a radius of -0.04 act like 0.04, and a radius of 0 match only
      // equal positions. A NaN distance fails the comparison, so such a point neither absorbs nor
      // is absorbed.
      if (q && q->DistanceSquared(*p) <= radius * radius) {
        absorb(*q, *p);
        set.RemoveAt(i);
        break;
      }
    }
  }
}

// Compares by key rather than by pointer, since twin scenes hold separate CRay objects. The fatal
// count check leaves only this helper, not the calling test, but it keeps the loop from reading
// past the shorter set.
void ExpectSameRays(const CRaySet& a, const CRaySet& b) {
  ASSERT_EQ(a.GetCount(), b.GetCount());
  for (int r = 0; r < a.GetCount(); ++r) EXPECT_EQ(a.GetAt(r)->GetKey(), b.GetAt(r)->GetKey()) << "ray " << r;
}

// Every working ray of the first cameras left the same distance value, bit for bit.
void ExpectSameDistances(const CRaySetArray& a, const CRaySetArray& b, int cameras) {
  for (int k = 0; k < cameras; ++k) {
    const CRaySet& rays = *a.GetAt(k);
    const CRaySet& reference = *b.GetAt(k);
    ASSERT_EQ(rays.GetCount(), reference.GetCount());
    for (int r = 0; r < rays.GetCount(); ++r) {
      // Comparing bits is stricter than comparing floats: it tells 0 from -0, and it accepts two
      // identical NaNs, which a float comparison would call different.
      EXPECT_EQ(std::bit_cast<uint32_t>(rays.GetAt(r)->GetDistance()),
                std::bit_cast<uint32_t>(reference.GetAt(r)->GetDistance()))
          << "camera " << k + 1 << " ray " << r;
    }
  }
}

void ExpectSamePoints(const C3DPointSet& a, const C3DPointSet& b) {
  ASSERT_EQ(a.GetCount(), b.GetCount());
  for (int i = 0; i < a.GetCount(); ++i) {
    SCOPED_TRACE(i);
    const C3DPoint* p = a.GetAt(i);
    const C3DPoint* q = b.GetAt(i);
    EXPECT_EQ(p->Word(), q->Word());
    // Bit for bit (NaN included): the same refits in the same order.
    EXPECT_EQ(std::bit_cast<uint32_t>(p->GetPosition().x), std::bit_cast<uint32_t>(q->GetPosition().x));
    EXPECT_EQ(std::bit_cast<uint32_t>(p->GetPosition().y), std::bit_cast<uint32_t>(q->GetPosition().y));
    EXPECT_EQ(std::bit_cast<uint32_t>(p->GetPosition().z), std::bit_cast<uint32_t>(q->GetPosition().z));
    ExpectSameRays(p->GetRays(), q->GetRays());
  }
}

}  // namespace

TEST(CrowdedScenes, MergesMatchThePointByPointWalk) {
  struct Case { const char* name; float spacing; float radius; int first; };
  const Case cases[] = {
      {"markers 1 cm apart", 0.01f, 2 * kD, 0},
      {"markers 3 cm apart", 0.03f, 2 * kD, 0},
      {"from a later first", 0.03f, 2 * kD, 40},
      {"radius 0: equal positions only", 0.01f, 0.0f, 0},
      {"negative radius acts by its square", 0.01f, -2 * kD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Merging changes both the points and the working sets, so the stage and the walk each need a
    // scene of their own, and the simple variant below needs two more.
    CrowdedScene fast(c.spacing), reference(c.spacing);
    ASSERT_GT(fast.points.GetCount(), 100);
    // A point with no position to compare takes no part in either walk.
    fast.points.GetAt(7)->SetPosition(Vec3(NAN, 0, 0));
    reference.points.GetAt(7)->SetPosition(Vec3(NAN, 0, 0));

    fast.points.MergeClosePoints(c.radius, kD, 10 * kDeg, c.first, fast.rig.Working());
    ReferenceMergeWalk(reference.points, c.radius, c.first, [&](C3DPoint& q, C3DPoint& p) {
      q.MergeFrom(p, kD, 10 * kDeg, reference.rig.Working());
    });
    ExpectSamePoints(fast.points, reference.points);
    // The full merge is given the working sets, so they have to agree as well, including the order
    // of their rays. The simple merge below gets none, which is why only its points are compared.
    for (int s = 0; s < CrowdedScene::kCameras; ++s) {
      ExpectSameRays(*fast.rig.Working().GetAt(s), *reference.rig.Working().GetAt(s));
    }

    CrowdedScene simple(c.spacing), simpleReference(c.spacing);
    simple.points.MergeClosePointsSimple(c.radius, kD, 10 * kDeg, c.first);
    ReferenceMergeWalk(simpleReference.points, c.radius, c.first,
                       [&](C3DPoint& q, C3DPoint& p) { q.MergeFromSimple(p, kD, 10 * kDeg); });
    ExpectSamePoints(simple.points, simpleReference.points);
  }
}

// Many cameras make long merge chains: points of up to one ray per camera, handed on
// from point to point. The simple merge must give what the point-by-point walk gives,
// bit for bit, and leave every ray the distance value that the walk's refits leave it.
// Scenes near the world origin and rigs past 64 cameras take other paths of the merge.
TEST(CrowdedScenes, SimpleMergeOfManyCamerasMatchesThePointByPointWalk) {
  struct Case { const char* name; int cameras; int seeing; int clusters; Vec3 centre; float spacing; };
  const Case cases[] = {
      {"12 cameras", 12, 12, 4, Vec3(0.7f, 1.1f, -0.4f), 0.01f},
      {"32 cameras", 32, 32, 2, Vec3(-0.35f, 0.9f, 0.6f), 0.02f},
      {"24 cameras at the origin", 24, 24, 2, Vec3(0.0f, 0.0f, 0.0f), 0.01f},
      {"cameras past 64", 70, 12, 1, Vec3(0.2f, 1.0f, 0.3f), 0.01f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> positions;
    for (int k = 0; k < c.cameras; ++k) {
      const float degrees = 360.0f * static_cast<float>(k) / static_cast<float>(c.cameras);
      Vec3 at = OnCircle(degrees, 3.0f + 0.1f * static_cast<float>(k % 3));
      // Staggering height and radius keeps the cameras off one common circle: k = 5 stands at
      // height 2.4 and radius 3.2, its neighbour k = 6 at height 2.8 and radius 3.0.
      at.y = 2.0f + 0.4f * static_cast<float>(k % 4);
      positions.push_back(at);
    }
    auto scene = [&](RayRig& rig, C3DPointSet& points) {
      for (int cluster = 0; cluster < c.clusters; ++cluster) {
        for (int m = 0; m < 3; ++m) {
          const float step = c.spacing * static_cast<float>(m);
          const Vec3 marker(c.centre.x + 0.3f * static_cast<float>(cluster) + step, c.centre.y + 0.5f * step,
                            c.centre.z - 0.2f * static_cast<float>(cluster) - 0.7f * step);
          // Only the last cameras see the markers. With 70 cameras and 12 seeing, these are slots
          // 58 to 69, camera numbers 59 to 70, so the rays of a single point lie on both sides of
          // 64.
          for (int k = c.cameras - c.seeing; k < c.cameras; ++k) rig.Add(k, marker);
        }
      }
      points.IntersectCameraPairs(rig.Working(), 1.5f * kD, 10 * kDeg, 0.5f, 0);
    };
    // Two rigs are needed because refits store distances in the rays. With shared rays the second
    // merge would overwrite the values of the first, and the last check would compare a ray with
    // itself.
    RayRig rig(positions, c.centre), referenceRig(positions, c.centre);
    C3DPointSet points, reference;
    scene(rig, points);
    scene(referenceRig, reference);
    ASSERT_GT(points.GetCount(), 100);
    points.MergeClosePointsSimple(2 * kD, kD, 10 * kDeg, 0);
    ReferenceMergeWalk(reference, 2 * kD, 0, [&](C3DPoint& q, C3DPoint& p) { q.MergeFromSimple(p, kD, 10 * kDeg); });
    ExpectSamePoints(points, reference);
    // Makes sure that the scene really produced long chains; without them the comparison could
    // pass on trivial merges. For 32 seeing cameras, some point must end with at least 24 rays.
    int longest = 0;
    for (int i = 0; i < points.GetCount(); ++i) longest = std::max(longest, points.GetAt(i)->GetRayCount());
    EXPECT_GE(longest, c.seeing * 3 / 4) << "the markers' points gather most cameras";
    ExpectSameDistances(rig.Working(), referenceRig.Working(), c.cameras);
  }
}

TEST(CrowdedScenes, SharedRaysAndUsedRaysMatchThePairByPairWalk) {
  CrowdedScene fast(0.03f), reference(0.03f);
  for (CrowdedScene* scene : {&fast, &reference}) scene->points.MergeClosePointsSimple(2 * kD, kD, 10 * kDeg, 0);
  C3DPointSet previous;
  previous.Add(new C3DPoint(1, 0.0f, 0.0f, 0.0f));
  previous.Add(new C3DPoint(2, 0.3f, 0.25f, 0.1f));

  const int found = fast.points.ResolveSharedRays(previous, kD, 10 * kDeg, 0);
  // Every pair in index order, as the stage describes it, through a one-pair call each:
  // a two-point set of views settles exactly that pair.
  int referenceFound = 0;
  for (int i = 0; i < reference.points.GetCount(); ++i) {
    for (int j = i + 1; j < reference.points.GetCount(); ++j) {
      // Built with false, the set does not own its two points, so they outlive it. The pairs have
      // to run in this order, because a ray lost in one pair changes the ray counts that later
      // pairs are judged by.
      C3DPointSet pair(false);
      pair.Add(reference.points.GetAt(i));
      pair.Add(reference.points.GetAt(j));
      referenceFound += pair.ResolveSharedRays(previous, kD, 10 * kDeg, 0);
    }
  }
  EXPECT_GT(found, 0);
  EXPECT_EQ(found, referenceFound);
  ExpectSamePoints(fast.points, reference.points);

  // Used rays: a camera set naming one ray twice loses both copies when two points
  // still hold it, one copy when one does; the rest keeps its order.
  CRay* doubled = fast.rig.Working().GetAt(0)->GetAt(0);
  // The same ray object goes into both scenes although the rig of the first owns it. That works
  // because the sets are views and rays are matched with IsEqual, not by address.
  for (CrowdedScene* scene : {&fast, &reference}) scene->rig.Working().GetAt(0)->Add(doubled);
  fast.rig.Working().RemoveUsedRays(fast.points, 0);
  for (int s = 0; s < CrowdedScene::kCameras; ++s) {
    CRaySet& set = *reference.rig.Working().GetAt(s);
    for (int p = 0; p < reference.points.GetCount(); ++p) {
      const C3DPoint* point = reference.points.GetAt(p);
      for (int r = 0; r < point->GetRayCount(); ++r) {
        // Searches from the back and removes one copy per use. The doubled ray stands at index 0
        // and at the end, so a single use takes the appended copy and leaves the original in its
        // place, which the order check would notice.
        for (int k = set.GetCount() - 1; k >= 0; --k) {
          if (set.GetAt(k)->IsEqual(*point->GetRay(r))) {
            set.RemoveAt(k);
            break;
          }
        }
      }
    }
    ExpectSameRays(*fast.rig.Working().GetAt(s), set);
  }
}

// Sets whose points hold at most one ray per camera are settled from a flat copy of the
// points' ray keys, any other set from the points themselves: both settle alike.
TEST(CrowdedScenes, SharedRaysSettleAlikeFromKeysAndFromPoints) {
  for (const bool withPrevious : {false, true}) {
    SCOPED_TRACE(withPrevious ? "with a previous frame" : "without a previous frame");
    CrowdedScene keys(0.01f), points(0.01f);
    for (CrowdedScene* scene : {&keys, &points}) {
      scene->points.MergeClosePointsSimple(2 * kD, kD, 10 * kDeg, 0);
      // Gives every seventh point, starting at index 3, an age of 2, so that some conflicts are
      // between points of unequal age.
      for (int i = 0; i < scene->points.GetCount(); ++i) scene->points.GetAt(i)->SetAge(i % 7 == 3 ? 2 : 0);
    }
    // Two rays of one camera, far from the markers and shared with no point: only the
    // way the set is settled changes.
    auto* doubled = new C3DPoint(0, 5.0f, 5.0f, 5.0f);
    doubled->AddRay(points.rig.Add(0, Vec3(5.0f, 5.0f, 5.0f)));
    doubled->AddRay(points.rig.Add(0, Vec3(5.0f, 5.1f, 5.0f)));
    points.points.Add(doubled);
    C3DPointSet previous;
    if (withPrevious) {
      previous.Add(new C3DPoint(1, 0.0f, 0.0f, 0.0f));
      previous.Add(new C3DPoint(2, 0.3f, 0.25f, 0.1f));
    }
    const int found = keys.points.ResolveSharedRays(previous, kD, 10 * kDeg, 0);
    EXPECT_GT(found, 20);
    EXPECT_EQ(points.points.ResolveSharedRays(previous, kD, 10 * kDeg, 0), found);
    EXPECT_EQ(points.points.GetAt(points.points.GetCount() - 1)->GetRayCount(), 2);
    // The extra point was added last, so the indices of the others match the twin's throughout,
    // and removing it makes the two sets comparable.
    points.points.RemoveAt(points.points.GetCount() - 1);
    ExpectSamePoints(keys.points, points.points);
  }
}

TEST(PairTest, PassesFarFromTheWorldOrigin) {
  // The quick rejection before the full pair test allows for float rounding that grows
  // with the distance from the world origin.
  for (const float offset : {0.0f, 100.0f, 5000.0f}) {
    SCOPED_TRACE(offset);
    const Vec3 target(offset, 0, 0);
    Vec3 a = OnCircle(0), b = OnCircle(90);
    a.x += offset;
    b.x += offset;
    RayRig rig({a, b}, target);
    rig.Add(0, target);
    rig.Add(1, Vec3(offset, 0.9f * kD, 0));
    C3DPointSet points;
    points.IntersectRaySets(*rig.Working().GetAt(0), *rig.Working().GetAt(1), kD, 10 * kDeg, 0, 0);
    EXPECT_EQ(points.GetCount(), 1);
  }
}

// The camera-pair stage looks only at the ray pairs that can meet (by their planes
// around the baseline); it must find exactly the points that testing every pair finds,
// in the same order, also for pairs just inside and outside the tolerance, rays nearly
// along the baseline and rigs far from the world origin. The reference tests each ray
// of the first camera on its own, too few pairs for any index.
TEST(IntersectRaySets, IndexedPairsMatchTestingEveryPair) {
  struct Case {
    const char* name;
    float secondCameraDegrees;
    float offset;
  };
  const Case cases[] = {{"square", 90, 0}, {"narrow baseline", 20, 0}, {"far from the origin", 120, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 a = OnCircle(0), b = OnCircle(c.secondCameraDegrees);
    a.x += c.offset;
    b.x += c.offset;
    const Vec3 target(c.offset, 0, 0);
    RayRig rig({a, b}, target);
    // A fixed seed gives the same scatter on each run. Unsigned overflow wraps by definition, and
    // the upper 24 bits fit a float exactly.
    uint32_t random = 12345;
    auto next = [&random] {
      random = random * 1664525u + 1013904223u;
      return static_cast<float>(random >> 8) / 16777216.0f - 0.5f;  // [-0.5, 0.5)
    };
    const float misses[] = {0.5f * kD, 0.95f * kD, 1.05f * kD, 2.0f * kD, 10.0f * kD};
    for (int k = 0; k < 60; ++k) {
      const Vec3 p(target.x + 0.6f * next(), 0.6f * next(), 0.6f * next());
      // Each round adds one ray to the first camera and two to the second: one that misses by a
      // chosen multiple of d, and one through a random neighbour. With the two baseline rays per
      // camera that makes 62 and 122 rays, or 7564 pairs for the indexed call against 122 for each
      // reference call.
      rig.Add(0, p);
      rig.Add(1, Vec3(p.x, p.y + misses[k % 5], p.z));
      rig.Add(1, Vec3(p.x + 0.3f * next(), p.y, p.z + 0.3f * next()));
    }
    // Rays nearly along the baseline, toward the other camera.
    Vec3 towardB;
    towardB.Sub(b, a);
    // A ray almost parallel to the baseline lies close to many of the planes through it, so its
    // own plane says little about which rays it can meet. These are the rays a selection by plane
    // could most easily miss.
    for (const float t : {0.3f, 0.7f}) {
      rig.Add(0, Vec3(a.x + t * towardB.x, a.y + 0.01f, a.z + t * towardB.z));
      rig.Add(1, Vec3(a.x + t * towardB.x, a.y - 0.01f, a.z + t * towardB.z));
    }
    CRaySet& first = *rig.Working().GetAt(0);
    CRaySet& second = *rig.Working().GetAt(1);
    ASSERT_LT(second.GetCount(), 256) << "one ray against the second camera stays unindexed";

    C3DPointSet indexed;
    indexed.IntersectRaySets(first, second, kD, 5 * kDeg, 0, 0);
    C3DPointSet reference;
    for (int i = 0; i < first.GetCount(); ++i) {
      // Does not own the ray, which still belongs to the rig. Adding to one reference set in the
      // order of the first camera gives the order and the running labels that the indexed call has
      // to reproduce.
      CRaySet one(false);
      one.Add(first.GetAt(i));
      reference.IntersectRaySets(one, second, kD, 5 * kDeg, 0, 0);
    }
    ASSERT_GT(reference.GetCount(), 60);
    ASSERT_EQ(indexed.GetCount(), reference.GetCount());
    for (int i = 0; i < indexed.GetCount(); ++i) {
      const C3DPoint& x = *indexed.GetAt(i);
      const C3DPoint& y = *reference.GetAt(i);
      // Both runs use the same ray sets here, so the rays can be compared by address and not just
      // by key.
      EXPECT_EQ(x.GetRay(0), y.GetRay(0)) << "point " << i;
      EXPECT_EQ(x.GetRay(1), y.GetRay(1)) << "point " << i;
      EXPECT_EQ(std::bit_cast<uint32_t>(x.GetPosition().x), std::bit_cast<uint32_t>(y.GetPosition().x));
      EXPECT_EQ(x.GetLabel(), i + 1);
    }
  }
}

// Camera pairs intersected side by side on the work pool must leave what intersecting
// them one pair at a time leaves: the same points in the same order with the labels of
// one-by-one appending, and every ray the distance value of the last pair that took it.
TEST(IntersectCameraPairs, SideBySideMatchesPairByPair) {
  // The pool is shared by the whole process, so the thread count is saved first and the settings
  // are put back after the run; otherwise they would carry over into later tests.
  cWorkPool& pool = cWorkPool::Shared();
  const int threads = pool.ThreadCount();
  pool.SetThreadCount(4);
  pool.SetMinimumSplitWork(0);  // split however small
  pool.SetLoadCheck(false);
  std::vector<Vec3> positions;
  for (int k = 0; k < 8; ++k) positions.push_back(OnCircle(45.0f * static_cast<float>(k), 3.0f + 0.2f * (k % 2)));
  auto scene = [&](RayRig& rig, C3DPointSet& points) {
    points.Add(new C3DPoint(1, 0.0f, 0.0f, 0.0f));  // earlier points: labels go on from them
    points.Add(new C3DPoint(2, 1.0f, 0.0f, 0.0f));
    uint32_t random = 99;
    auto next = [&random] {
      random = random * 1664525u + 1013904223u;
      return static_cast<float>(random >> 8) / 16777216.0f - 0.5f;
    };
    for (int m = 0; m < 40; ++m) {
      const Vec3 marker(0.8f * next(), 0.6f * next(), 0.8f * next());
      for (int c = 0; c < 8; ++c) {
        // Leaves gaps so that the cameras hold different numbers of rays: marker 3 is missed by
        // slot 4, marker 0 by slots 0 and 7. Slot 5 stays empty to cover pairs with nothing to
        // intersect.
        if (c != 5 && (m + c) % 7 != 0) rig.Add(c, marker);  // camera 6 sees nothing
      }
    }
  };
  RayRig rig(positions), referenceRig(positions);
  C3DPointSet points, reference;
  scene(rig, points);
  scene(referenceRig, reference);
  points.IntersectCameraPairs(rig.Working(), 1.5f * kD, 10 * kDeg, 0.5f, 0);
  CRaySetArray& working = referenceRig.Working();
  // Seven of the eight cameras have rays, so this makes 21 calls, in the order (0,1), (0,2) and so
  // on. The parallel run has to end in this same order, whichever pair finishes first.
  for (int i = 0; i < working.GetCount(); ++i) {
    for (int j = i + 1; j < working.GetCount(); ++j) {
      if (working.GetAt(i)->GetCount() > 0 && working.GetAt(j)->GetCount() > 0) {
        reference.IntersectRaySets(*working.GetAt(i), *working.GetAt(j), 1.5f * kD, 10 * kDeg, 0.5f, 0);
      }
    }
  }
  // Has to come before the checks: a failing ASSERT returns from the test at once and would leave
  // the shared pool with the settings made here.
  pool.SetThreadCount(threads);
  pool.SetMinimumSplitWork(cWorkPool::kDefaultMinimumSplitWork);
  pool.SetLoadCheck(true);

  ASSERT_GT(points.GetCount(), 500) << "true and chance crossings of many camera pairs";
  ExpectSamePoints(points, reference);
  ExpectSameDistances(rig.Working(), referenceRig.Working(), 8);
}
