/*
 * Tests 3D points built from camera rays, sets and a ring of such points, control points tied to a
 * body, and sphere drawing. A factory makes rays with known origins and targets; points only
 * borrow them, so the tests declare the factory first and it outlives the points. Refitting moves
 * a point to the average of the ray pairs that pass, and merging moves one point's rays into
 * another. Control points change between body and world space through their owner's matrices and
 * keep its matched count. Spheres go to a recording sink or to an installed renderer.
 */
#include "tracking/core/control_point.h"
#include "tracking/core/point_3d.h"
#include "tracking/core/sphere_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Rays of several cameras, each camera a unit lens-model camera looking along +z from
// its own origin, so a ray is given by origin and direction.
class RayFactory {
 public:
  CRay* Make(int camera, int id, const Vec3& origin, const Vec3& direction, int carried = 0) {
    CCameraParam param;
    param.SetCameraNumber(camera);
    const float R[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    const float unused[6] = {};
    param.SetLensModel(0, 0, 1, 1, 0, 0, 0, unused, origin.x, origin.y, origin.z, R);
    // With a focal length of 1 the image point is the direction divided by its depth, with y
    // negated, so direction.z must not be 0. A direction of (2, 0, 3) gives x = 0.667, and its
    // length is lost.
    auto ray = std::make_unique<CRay>(C2DPoint(id, direction.x / direction.z, -direction.y / direction.z, carried), param);
    // Rays are held by unique_ptr, so the pointers handed out stay valid when the vector grows,
    // until the factory is destroyed.
    mRays.push_back(std::move(ray));
    return mRays.back().get();
  }
  // A ray of the camera at origin aimed at target.
  CRay* Aim(int camera, const Vec3& origin, const Vec3& target, int carried = 0) {
    Vec3 d;
    d.Sub(target, origin);
    return Make(camera, 1, origin, d, carried);
  }

 private:
  std::vector<std::unique_ptr<CRay>> mRays;
};

std::vector<int> Cameras(const C3DPoint& p) {
  std::vector<int> out;
  for (int i = 0; i < p.GetRayCount(); ++i) out.push_back(p.GetRay(i)->GetCameraNumber());
  return out;
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Point3D, ConstructionWordsAndRays) {
  RayFactory rays;
  CRay* a = rays.Aim(1, Vec3(-1, 0, -3), Vec3(0, 0, 0), 4);
  CRay* b = rays.Aim(2, Vec3(1, 0, -3), Vec3(0, 0, 0), 9);
  C3DPoint p(12, Vec3(0, 0, 0), a, b);
  EXPECT_EQ(p.GetLabel(), 12);
  EXPECT_EQ(p.GetNumber(), 0);
  // The age is the larger of the two carried values, 4 and 9. It stays 9 when the ray carrying 4
  // is removed, and becomes 0 once no rays are left.
  EXPECT_EQ(p.GetAge(), 9);
  EXPECT_EQ(p.GetRayCount(), 2);
  p.SetNumber(-3);
  EXPECT_EQ(p.GetNumber(), -3);
  EXPECT_EQ(p.GetLabel(), 12);
  p.SetLabel(40000);  // wraps to a signed 16-bit value
  EXPECT_EQ(p.GetLabel(), 40000 - 65536);
  EXPECT_EQ(p.FindRayFromCamera(2), 1);
  EXPECT_EQ(p.FindRayFromCamera(5), -1);
  EXPECT_EQ(p.GetRayKey(1), b->GetKey());
  EXPECT_EQ(p.GetRayKey(2), 0);
  EXPECT_EQ(p.GetRay(2), nullptr);
  EXPECT_FALSE(p.RemoveRayAt(2));
  EXPECT_TRUE(p.RemoveRayAt(0));
  p.UpdateAge();
  EXPECT_EQ(p.GetAge(), 9);
  p.ClearRays();
  p.UpdateAge();
  EXPECT_EQ(p.GetAge(), 0);

  // The word splits into label 7 in the low half and number 5 in the high half. IsSame below holds
  // although the other point has number 0, so the number plays no part in it.
  C3DPoint other(0x00050007, Vec3(1, 2, 3));
  EXPECT_EQ(other.GetLabel(), 7);
  EXPECT_EQ(other.GetNumber(), 5);
  other.CopyIdTo(p);
  EXPECT_EQ(p.GetNumber(), 5);
  EXPECT_EQ(other.GetCoordinate(3), 3.0f);
  EXPECT_EQ(other.GetCoordinate(4), 0.0f);
  C3DPoint same(7, 0, 0, 0);
  EXPECT_TRUE(other.IsSame(same));
  EXPECT_FLOAT_EQ(other.Distance(same), std::sqrt(14.0f));
}

TEST(Point3D, RefitAveragesAcceptedPairsOnly) {
  RayFactory rays;
  const Vec3 target(0.2f, 0.1f, 0.0f);
  CRay* a = rays.Aim(1, Vec3(-2, 0, -3), target);
  CRay* b = rays.Aim(2, Vec3(2, 0, -3), target);
  CRay* c = rays.Aim(3, Vec3(0, 2, -3), target);

  // Three rays meeting at the target: three accepted pairs move the point there.
  C3DPoint p(1, Vec3(5, 5, 5), a, b);
  p.AddRay(c);
  p.Refit(0.01f, 0.0f);
  ExpectNear(p.GetPosition(), target, 1e-4f);
  p.ComputeRayDistances();
  EXPECT_NEAR(a->GetDistance(), Vec3(-2, 0, -3).Distance(target), 1e-4f);

  // Two rays: one pair is never enough to move the point.
  C3DPoint two(1, Vec3(5, 5, 5), a, b);
  two.Refit(0.01f, 0.0f);
  EXPECT_EQ(two.GetPosition().x, 5.0f);

  // Three rays of which only a-b meet: the position stays, their distances are written.
  CRay* stray = rays.Aim(3, Vec3(0, 2, -3), Vec3(1.5f, 0.1f, 0.0f));
  // A real distance cannot be -1, so this value shows which rays the refit wrote to.
  a->SetDistance(-1);
  b->SetDistance(-1);
  stray->SetDistance(-1);
  C3DPoint one(1, Vec3(5, 5, 5), a, b);
  one.AddRay(stray);
  one.Refit(0.01f, 0.0f);
  EXPECT_EQ(one.GetPosition().x, 5.0f);
  EXPECT_GT(a->GetDistance(), 0.0f);
  EXPECT_GT(b->GetDistance(), 0.0f);
  EXPECT_EQ(stray->GetDistance(), -1.0f);

  // A minimum angle skips rays that meet closely but nearly agree in direction: with
  // it, no pair of these three passes and no distance is written.
  for (float minimumAngle : {0.0f, 0.1f}) {
    SCOPED_TRACE(minimumAngle);
    CRay* close1 = rays.Aim(4, Vec3(0, 0, -3), target);
    CRay* close2 = rays.Aim(5, Vec3(0.01f, 0, -3), target);  // ~0.003 rad from close1
    CRay* away = rays.Aim(6, Vec3(0, -2, -3), Vec3(-1.5f, 0.1f, 0.0f));
    for (CRay* r : {close1, close2, away}) r->SetDistance(-1);
    C3DPoint narrow(1, Vec3(5, 5, 5), close1, close2);
    narrow.AddRay(away);
    narrow.Refit(0.01f, minimumAngle);
    // The close pair passes only with a minimum angle of 0: its angle of about 0.01 / 3 = 0.003
    // rad is below 0.1.
    EXPECT_EQ(close1->GetDistance() > 0.0f, minimumAngle == 0.0f);
    EXPECT_EQ(away->GetDistance(), -1.0f);
  }
}

TEST(Point3D, RefitNeverTakesParallelRaysForAMidpoint) {
  // a and b meet at (5, 5, 5); p1 and p2 are parallel, close to each other and far from
  // a and b. Taking the parallel pair's stand-in point (0, 0, 0) as a midpoint would
  // give a second accepted pair and drag the point to (2.5, 2.5, 2.5).
  RayFactory rays;
  const Vec3 target(5, 5, 5);
  CRay* a = rays.Aim(1, Vec3(4, 5, -3), target);
  CRay* b = rays.Aim(2, Vec3(6, 5, -3), target);
  CRay* p1 = rays.Make(3, 1, Vec3(20, 20, -3), Vec3(0, 0, 1));
  // Only 0.1 apart, the two rays are well inside the limit of 0.5, so closeness alone would not
  // keep them out.
  CRay* p2 = rays.Make(4, 1, Vec3(20.1f, 20, -3), Vec3(0, 0, 1));
  C3DPoint p(1, Vec3(9, 9, 9), a, b);
  p.AddRay(p1);
  p.AddRay(p2);
  p.Refit(0.5f, 0.0f);
  ExpectNear(p.GetPosition(), Vec3(9, 9, 9), 0);
  EXPECT_NEAR(a->GetDistance(), Vec3(4, 5, -3).Distance(target), 1e-4f);
}

TEST(Point3D, MergeFromHandsBackTheLosingRays) {
  RayFactory rays;
  const Vec3 target(0.1f, 0.2f, 0.3f);
  CRay* mine1 = rays.Aim(1, Vec3(-2, 0, -3), target);
  CRay* mine4 = rays.Aim(4, Vec3(2, 0, -3), target);
  CRay* theirs1 = rays.Aim(1, Vec3(-2, 0, -3), Vec3(0.1f, 0.21f, 0.3f));
  CRay* theirs2 = rays.Aim(2, Vec3(0, 2, -3), target);
  CRay* theirs3 = rays.Aim(3, Vec3(0, -2, -3), target);

  CRaySetArray working;
  // Four sets serve cameras 1 to 4; camera 1 finds its displaced ray in slot 0. The sets are views
  // because the factory owns the rays.
  for (int i = 0; i < 4; ++i) working.Add(new CRaySet(false));

  C3DPoint receiver(1, target, mine1, mine4);
  C3DPoint giver(2, target, theirs1, theirs2);
  giver.AddRay(theirs3);
  // Both points have a ray from camera 1. The giver has three rays against two, so its ray takes
  // place 0 in the receiver and mine1 is handed back; the rays of cameras 2 and 3 are appended.
  receiver.MergeFrom(giver, 0.05f, 0.0f, working);
  EXPECT_EQ(Cameras(receiver), (std::vector<int>{1, 4, 2, 3}));
  EXPECT_EQ(receiver.GetRay(0), theirs1);
  ASSERT_EQ(working.GetAt(0)->GetCount(), 1);
  EXPECT_EQ(working.GetAt(0)->GetAt(0), mine1);
  EXPECT_EQ(giver.GetRayCount(), 0);
  ExpectNear(receiver.GetPosition(), target, 0.01f);

  // The simple form keeps its own camera-1 ray and drops the other's.
  C3DPoint receiver2(1, target, mine1, mine4);
  // The same rays can be used again, because the merge only emptied the giver's list and deleted
  // none of them.
  C3DPoint giver2(2, target, theirs1, theirs2);
  giver2.AddRay(theirs3);
  receiver2.MergeFromSimple(giver2, 0.05f, 0.0f);
  EXPECT_EQ(Cameras(receiver2), (std::vector<int>{1, 4, 2, 3}));
  EXPECT_EQ(receiver2.GetRay(0), mine1);
  EXPECT_EQ(giver2.GetRayCount(), 0);

  // A point with as many rays as the giver keeps its own and hands the other's back.
  C3DPoint big(1, target, mine1, mine4);
  big.AddRay(theirs2);
  C3DPoint small(2, target, theirs1, nullptr);
  CRaySetArray noSlots(true);  // no working set for the camera: nothing is handed back
  big.MergeFrom(small, 0.05f, 0.0f, noSlots);
  EXPECT_EQ(big.GetRay(0), mine1);
  EXPECT_EQ(big.GetRayCount(), 3);
}

TEST(Point3D, RemoveSharedRays) {
  RayFactory rays;
  CRay* a = rays.Aim(1, Vec3(-2, 0, -3), Vec3());
  CRay* b = rays.Aim(2, Vec3(2, 0, -3), Vec3());
  C3DPoint p(1, Vec3(), a, b);
  CRaySet empty(false);
  EXPECT_FALSE(p.RemoveSharedRays(empty));
  CRaySet other(false);
  other.Add(b);
  EXPECT_TRUE(p.RemoveSharedRays(other));
  EXPECT_EQ(Cameras(p), (std::vector<int>{1}));
}

// Points with labels 1..n at the given coordinate on every axis.
void FillSet(C3DPointSet& set, const std::vector<float>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    set.Add(new C3DPoint(static_cast<int>(i) + 1, values[i], values[i], values[i]));
  }
}

std::vector<int> Labels(const C3DPointSet& set) {
  std::vector<int> out;
  for (int i = 0; i < set.GetCount(); ++i) out.push_back(set.GetAt(i) ? set.GetAt(i)->GetLabel() : 0);
  return out;
}

TEST(Point3DSet, SortGapAndSplit) {
  C3DPointSet set;
  FillSet(set, {0, 2, 2, 4});
  float gap = -1;
  EXPECT_EQ(set.LargestGap(3, gap), 0);
  EXPECT_EQ(gap, 2.0f);
  EXPECT_EQ(set.SplitIndex(3, 2.0f, 0), 2) << "the second of two equal coordinates";
  C3DPointSet single;
  FillSet(single, {7});
  EXPECT_EQ(single.LargestGap(1, gap), 0);
  EXPECT_EQ(gap, 0.0f);

  std::mt19937 rng(11);
  std::vector<float> values(40);
  for (float& v : values) v = static_cast<float>(rng() % 15);
  C3DPointSet big;
  FillSet(big, values);
  big.QuickSortByAxis(2);
  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < big.GetCount(); ++i) ASSERT_EQ(big.GetCoordinate(i, 2), sorted[i]);
  for (float value : {-1.0f, 0.0f, 3.0f, 3.5f, 14.0f, 20.0f}) {
    // The split is the last index not above the value, that is upper_bound minus 1, which gives -1
    // for a value below them all.
    const int expected = static_cast<int>(std::upper_bound(sorted.begin(), sorted.end(), value) - sorted.begin()) - 1;
    // The hint must not affect the answer: even -4 and 100, which lie outside the set of 40, have
    // to give the same index.
    for (int hint : {-4, 0, 17, 39, 100}) {
      EXPECT_EQ(big.SplitIndex(2, value, hint), expected) << value << " hint " << hint;
    }
  }
}

TEST(Point3DSet, NearestPartitionAndLineQueries) {
  C3DPointSet set;
  EXPECT_EQ(set.FindNearest(Vec3()), nullptr);
  FillSet(set, {3, 1, 2, 5});
  // The probe is 0.4 per axis from the point at 1 and 0.6 from the one at 2; the point at 1 was
  // added second, hence label 2.
  EXPECT_EQ(set.FindNearest(Vec3(1.4f, 1.4f, 1.4f))->GetLabel(), 2);
  EXPECT_FLOAT_EQ(set.DistanceTo(1, Vec3(1, 1, 0)), 1.0f);
  EXPECT_EQ(set.DistanceTo(9, Vec3()), 0.0f);

  C3DPointSet nearest;
  EXPECT_EQ(set.CollectNearest(nearest, Vec3(2, 2, 2), 3), 3);
  EXPECT_FALSE(nearest.OwnsItems());
  // Labels 1 and 2 are equally far from (2, 2, 2), sqrt(3) each, so the check covers the first
  // result alone.
  EXPECT_EQ(nearest.GetAt(0)->GetLabel(), 3);
  EXPECT_EQ(Labels(set), (std::vector<int>{1, 2, 3, 4})) << "the source keeps its order";

  C3DPointSet filter(false), inside, rest;
  filter.Add(set.GetAt(3));
  filter.Add(set.GetAt(0));
  set.PartitionByIdentity(filter, inside, rest);
  EXPECT_EQ(Labels(inside), (std::vector<int>{1, 4}));
  EXPECT_EQ(Labels(rest), (std::vector<int>{2, 3}));
  C3DPointSet emptyFilter(false), inside2, rest2;
  set.PartitionByIdentity(emptyFilter, inside2, rest2);
  EXPECT_EQ(rest2.GetCount(), 4);

  // Line along z through the origin: the distance is sqrt(2) times the coordinate.
  C3DPointSet farthest;
  // The line is given by two points. The points at 5 and 3 lie farthest from it, at about 7.07 and
  // 4.24, and the result runs from the farthest down.
  EXPECT_EQ(set.CollectFarthestFromLine(farthest, 2, Vec3(0, 0, 0), Vec3(0, 0, 1)), 2);
  EXPECT_EQ(Labels(farthest), (std::vector<int>{4, 1}));
  C3DPointSet degenerate;
  // The distances are then 5, 3, 2 and 1 times sqrt(3), which gives the labels 4, 1, 3, 2.
  set.CollectFarthestFromLine(degenerate, 4, Vec3(0, 0, 0), Vec3(0, 0, 0));
  EXPECT_EQ(Labels(degenerate), (std::vector<int>{4, 1, 3, 2})) << "p equal to q measures from p";
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(degenerate.GetAt(i)->GetPosition().x));
}

TEST(Point3DSetQueue, PushFindAndDeleteOverwrittenSets) {
  C3DPointSetQueue queue(3);
  EXPECT_EQ(queue.FindByTime(1.0f, 0.1f), -1);
  // Four sets go into three slots, so the one at 0.25 is overwritten and those at 0.5, 0.75 and
  // 1.0 remain. These times are exact in binary, so they can be compared for equality.
  for (int k = 1; k <= 4; ++k) {
    auto* set = new C3DPointSet();
    set->SetTime(0.25f * k);
    set->Add(new C3DPoint(k, 0, 0, 0));
    queue.Push(set);
  }
  EXPECT_EQ(queue.GetCurrent()->GetTime(), 1.0f);
  EXPECT_EQ(queue.GetByTime(0.5f, 0.01f)->GetTime(), 0.5f);
  EXPECT_EQ(queue.FindByTime(0.25f, 0.1f), -1) << "overwritten";
  // The set at 0.75 is 0.05 away and within the tolerance, while the one at 0.5 is 0.2 away.
  EXPECT_EQ(queue.GetByTime(0.7f, 0.1f)->GetTime(), 0.75f);
  queue.Clear();
  EXPECT_EQ(queue.GetCount(), 0);
}

// A body stand-in: a pure translation by (1, 2, 3).
class FakeBody : public CControlPointOwner {
 public:
  // The two matrices must stay inverses of each other, since points go to world space by one and
  // back by the other.
  FakeBody() {
    mMatrix.Translation(1, 2, 3);
    mInverse.Translation(-1, -2, -3);
  }
  const Mat4& GetMatrix() const override { return mMatrix; }
  const Mat4& GetInverseMatrix() const override { return mInverse; }
  int GetMatchedCount() const override { return mMatched; }
  void SetMatchedCount(int count) override { mMatched = count; }

 private:
  Mat4 mMatrix, mInverse;
  int mMatched = 0;
};

TEST(ControlPoint, PositionsFollowTheOwnersPose) {
  FakeBody body;
  CControlPoint fromModel(4, &body, Vec3(1, 0, 0));
  ExpectNear(fromModel.GetPosition(), Vec3(2, 2, 3), 0);
  ExpectNear(fromModel.GetModel(), Vec3(1, 0, 0), 0);
  EXPECT_EQ(fromModel.GetNumber(), 4);
  EXPECT_EQ(fromModel.GetLabel(), 0);

  C3DPoint world(9, 5, 5, 5);
  // The inverse pose takes (5, 5, 5) to (4, 3, 2) in body space. The label 9 of the source point
  // is not taken over.
  CControlPoint fromWorld(2, &body, world);
  ExpectNear(fromWorld.GetWorking(), Vec3(4, 3, 2), 0);
  ExpectNear(fromWorld.GetPosition(), Vec3(5, 5, 5), 0);
  EXPECT_EQ(fromWorld.GetLabel(), 0);
  EXPECT_FALSE(fromWorld.IsSame(fromModel));
  // It has the same number 4 but no owner: the owner plays no part in the comparison.
  CControlPoint twin(4, nullptr, Vec3());
  EXPECT_TRUE(fromModel.IsSame(twin));
}

TEST(ControlPoint, MatchingCountsEachPointOnce) {
  FakeBody body;
  CControlPoint point(1, &body, Vec3());
  point.Unassign();
  EXPECT_EQ(body.GetMatchedCount(), 0) << "unmatched: nothing to count down";

  C3DPoint a(7, 1, 1, 1), b(8, 2, 2, 2);
  point.Assign(a);
  // A second match replaces the first without an Unassign in between, and must not count the point
  // twice.
  point.Assign(b);
  EXPECT_EQ(body.GetMatchedCount(), 1);
  EXPECT_EQ(point.GetLabel(), 8);
  ExpectNear(point.GetObserved(), Vec3(2, 2, 2), 0);

  point.Unassign();
  EXPECT_EQ(body.GetMatchedCount(), 0);
  EXPECT_FALSE(point.IsMatched());
  ExpectNear(point.GetObserved(), Vec3(0, 0, 0), 0);

  point.SetObserved(3, Vec3(4, 4, 4));
  body.SetMatchedCount(0);  // an owner that lost count
  point.Unassign();
  EXPECT_EQ(body.GetMatchedCount(), 0) << "never below 0";
}

class CountingSink : public cSphereStripSink {
 public:
  void BeginStrip() override { strips.emplace_back(); }
  void Vertex(float x, float y, float z) override { strips.back().push_back(Vec3(x, y, z)); }
  void EndStrip() override { ++ended; }
  std::vector<std::vector<Vec3>> strips;
  int ended = 0;
};

class CountingRenderer : public cSphereRenderer {
 public:
  // Summing the radii shows which draws arrived: had the last sphere of radius 8 got through, fine
  // would be 8.5 instead of 0.5.
  void DrawSphere(float, float, float, float radius) override { fine += radius; }
  void DrawSphereCoarse(float, float, float, float radius) override { coarse += radius; }
  float fine = 0, coarse = 0;
};

TEST(SphereDrawing, UnitSphereStripsAndTheRendererSeam) {
  CountingSink sink;
  DrawUnitSphere(18, 18, sink);
  // The steps run from 0 to 18 inclusive in both directions, which makes 19 strips of 2 x 19 = 38
  // vertices.
  ASSERT_EQ(sink.strips.size(), 19u);
  EXPECT_EQ(sink.ended, 19);
  for (const auto& strip : sink.strips) {
    ASSERT_EQ(strip.size(), 38u);
    for (const Vec3& v : strip) EXPECT_NEAR(v.Length(), 1.0f, 1e-5f);
  }
  // The first vertex of the first strip: lat0 = pi (-1/18 - 0.5), lng = -2 pi / 18.
  const float lat = 3.14159265f * (-1.0f / 18 - 0.5f);
  const float lng = -6.2831853f / 18;
  ExpectNear(sink.strips[0][0], Vec3(std::cos(lng) * std::cos(lat), std::sin(lng) * std::cos(lat), std::sin(lat)),
             1e-6f);

  DrawSphere(0, 0, 0, 1);  // nothing installed: draws nothing, does not crash
  CountingRenderer renderer;
  SetSphereRenderer(&renderer);
  DrawSphere(0, 0, 0, 0.5f);
  DrawSphereCoarse(0, 0, 0, 0.25f);
  // The renderer is a local object that was installed by address, so it must be taken out before
  // it goes out of scope.
  SetSphereRenderer(nullptr);
  DrawSphere(0, 0, 0, 8.0f);
  EXPECT_EQ(renderer.fine, 0.5f);
  EXPECT_EQ(renderer.coarse, 0.25f);
}

}  // namespace
