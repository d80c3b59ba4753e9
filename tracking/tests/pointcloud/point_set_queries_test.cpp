/*
 * Checks the search, sort, crop and merge operations of C3DPointSet on small hand-made sets. Make
 * fills a set with points labelled 1, 2, 3 and so on in input order, and LabelsOf reads the labels
 * back, so an expected label list states both which points remain and in what order. Sets
 * constructed with false only refer to points that another set owns, and that owner has to outlive
 * their use.
 */
#include "tracking/core/point_3d.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The points are allocated here and handed to the set, so it must be an owning one. Labels start
// at 1 because lookups and sorting treat 0 as no label.
C3DPointSet* Make(C3DPointSet& set, const std::vector<Vec3>& positions) {
  for (size_t i = 0; i < positions.size(); ++i) {
    set.Add(new C3DPoint(static_cast<int>(i + 1), positions[i].x, positions[i].y, positions[i].z));
  }
  return &set;
}

std::vector<int> LabelsOf(const C3DPointSet& set) {
  std::vector<int> labels;
  for (int i = 0; i < set.GetCount(); ++i) labels.push_back(set.GetAt(i)->GetLabel());
  return labels;
}

TEST(PointSetQueries, FindAtDistanceUsesTheToleranceBandAndPrefersTheNearestDistance) {
  // D = 0.01 (0.1 m), t = 0.1: squared distances 0.0081 .. 0.0121 qualify.
  C3DPointSet set;
  // The distance is passed squared, the tolerance as a fraction. 0.089 squared is 0.0079 and 0.111
  // squared is 0.0123, both outside the band. 0.095 gives 0.0090 and 0.102 gives 0.0104; the
  // latter is closer to 0.01, so label 4 wins although label 3 comes first.
  Make(set, {{0.089f, 0, 0}, {0.111f, 0, 0}, {0.095f, 0, 0}, {0.102f, 0, 0}, {0.5f, 0, 0}});
  const C3DPoint* found = set.FindAtDistance(Vec3(0, 0, 0), 0.01f, 0.1f);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetLabel(), 4);
  // With only the two points just outside the band the answer is null, not the nearest miss.
  C3DPointSet far;
  Make(far, {{0.089f, 0, 0}, {0.111f, 0, 0}});
  EXPECT_EQ(far.FindAtDistance(Vec3(0, 0, 0), 0.01f, 0.1f), nullptr);
}

TEST(PointSetQueries, PairsAtDistanceMayRepeatAPoint) {
  C3DPointSet set, out;
  Make(set, {{0, 0, 0}, {0.1f, 0, 0}, {0.2f, 0, 0}});
  // Neighbours are 0.01 apart when squared, the outer two 0.04, so two pairs qualify. The return
  // value counts pairs, while out holds two entries for each of them.
  EXPECT_EQ(set.CollectPairsAtDistance(out, 0.01f, 0.05f), 2);
  EXPECT_EQ(LabelsOf(out), (std::vector<int>{1, 2, 2, 3}));
  C3DPointSet one;
  Make(one, {{0, 0, 0}});
  EXPECT_EQ(one.CollectPairsAtDistance(out, 0.01f, 0.05f), 0);
}

TEST(PointSetQueries, CropToVolumeTestsOnlyAxesWithARange) {
  C3DPointSet set;
  Make(set, {{50, 50, -0.5f}, {-50, 0, 1}, {0, 0, 2.5f}, {0, 9, 2}});
  // Each axis takes its maximum before its minimum. x and y get 0 and 1, which is no range, so x =
  // -50 and y = 9 pass. z runs from 0 to 2: -0.5 and 2.5 are dropped, and label 4 stays because it
  // lies on the bound.
  set.CropToVolume(0, 1, 0, 1, 2, 0);
  EXPECT_EQ(LabelsOf(set), (std::vector<int>{2, 4}));
  set.CropToVolume(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(set.GetCount(), 2) << "no axis with max > min: nothing happens";
}

TEST(PointSetQueries, SortsByLabelIdAndRayCount) {
  C3DPointSet set;
  for (int label : {3, 0, 1, -2, 2}) set.Add(new C3DPoint(label, 0, 0, 0));
  EXPECT_EQ(set.SortByLabel(false), 4);
  // Points without a positive key do not keep their input order: 0 came before -2 and ends up
  // after it.
  EXPECT_EQ(LabelsOf(set), (std::vector<int>{1, 2, 3, -2, 0})) << "zero and negative keys stay behind";

  C3DPointSet byId;
  for (int id : {0, 7, 5}) {
    // The label is the id plus 100, so the label list reveals the order by id. Sorting by label
    // instead would put 100 first, whereas id 0 belongs at the end.
    auto* p = new C3DPoint(id + 100, 0, 0, 0);
    p->SetNumber(id);
    byId.Add(p);
  }
  byId.SortByLabel(true);
  EXPECT_EQ(LabelsOf(byId), (std::vector<int>{105, 107, 100}));

  C3DPointSet byRays;
  CRay rays[3];
  for (int n : {1, 3, 0, 2}) {
    auto* p = new C3DPoint(n, 0, 0, 0);
    // The label equals the number of rays, so the expected list reads as descending counts. The
    // points share the same three ray objects.
    for (int r = 0; r < n; ++r) p->AddRay(&rays[r]);
    byRays.Add(p);
  }
  byRays.SortByRayCount();
  EXPECT_EQ(LabelsOf(byRays), (std::vector<int>{3, 2, 1, 0}));
}

TEST(PointSetQueries, CentroidFarthestAndLargestPair) {
  C3DPointSet one;
  Make(one, {{1, 2, 3}});
  EXPECT_EQ(one.FarthestFromCentroid(), nullptr);
  EXPECT_EQ(one.LargestPairDistance(), -1.0f);
  C3DPointSet empty;
  // Starts at 9 to show that an empty set writes zeros instead of leaving the argument alone.
  Vec3 c(9, 9, 9);
  empty.Centroid(c);
  EXPECT_EQ(c.x, 0.0f);

  C3DPointSet set;
  // Corners of a 1 by 3 rectangle with its centroid at (0.5, 1.5, 0), so the four are equally far
  // from it.
  Make(set, {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {1, 3, 0}});
  set.Centroid(c);
  EXPECT_FLOAT_EQ(c.y, 1.5f);
  EXPECT_EQ(set.FarthestFromCentroid()->GetLabel(), 1) << "first of equal distances";
  int i = -1, j = -1;
  // The result is the squared distance, 1 + 9 = 10. Both diagonals have it, and the indices,
  // counted from zero, name the first one found.
  EXPECT_FLOAT_EQ(set.LargestPairDistance(&i, &j), 10.0f);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j, 3);
}

TEST(PointSetQueries, LabelAndIdLookupsAndRemovals) {
  C3DPointSet set;
  Make(set, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  set.GetAt(2)->SetNumber(8);
  EXPECT_EQ(set.FindByLabelOrId(0, 8), set.GetAt(2));
  EXPECT_EQ(set.FindByLabelOrId(2, 0), set.GetAt(1));
  // Zero means not given for either key, so points that never got a number are not matched by it.
  EXPECT_EQ(set.FindByLabelOrId(0, 0), nullptr);
  set.RemoveByLabelOrId(2, 0);
  EXPECT_EQ(LabelsOf(set), (std::vector<int>{1, 3}));
  C3DPointSet other;
  Make(other, {{0, 0, 0}});
  // The point in other is a different object with label 1; the label alone decides what is
  // removed.
  set.RemoveMatchingLabels(other);
  EXPECT_EQ(LabelsOf(set), (std::vector<int>{3}));
}

TEST(PointSetQueries, AxisCollectionsKeepTheExtremes) {
  C3DPointSet set;
  Make(set, {{0, 5, 0}, {0, 1, 0}, {0, 4, 0}, {0, 2, 0}});
  C3DPointSet smallest(false), largest(false);
  // The axis counts from zero here, so 1 is y, whereas MergeSortedByAxis and QuickSortByAxis count
  // from one and use 3 for z.
  EXPECT_EQ(set.CollectSmallestAlongAxis(smallest, 1, 2), 2);
  EXPECT_EQ(LabelsOf(smallest), (std::vector<int>{2, 4}));
  EXPECT_EQ(set.CollectLargestAlongAxis(largest, 1, 3), 3);
  EXPECT_EQ(LabelsOf(largest), (std::vector<int>{1, 3, 4}));

  Mat4 flip;
  flip.Identity();
  flip.m[5] = -1.0f;  // y negated: the largest y become the smallest
  C3DPointSet flipped(false);
  set.CollectSmallestAlongAxis(flipped, 1, 1, &flip);
  EXPECT_EQ(LabelsOf(flipped), (std::vector<int>{1}));
}

TEST(PointSetQueries, MergeSortedInsertsAfterEqualCoordinates) {
  C3DPointSet base(false), extra;
  C3DPointSet owner;
  Make(owner, {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}});
  base.Copy(owner);
  Make(extra, {{0, 0, 2}, {0, 0, 0.5f}});
  // base must already be sorted by z; extra need not be. The result runs 0.5, 1, 2, 2, 3 and holds
  // the very objects of extra, not copies.
  base.MergeSortedByAxis(3, extra);
  ASSERT_EQ(base.GetCount(), 5);
  EXPECT_EQ(base.GetAt(0), extra.GetAt(1));
  EXPECT_EQ(base.GetAt(3), extra.GetAt(0)) << "after the point already at z = 2";
}

TEST(PointSetQueries, RadiusSplitGapsAndDistanceSort) {
  C3DPointSet set, near;
  Make(set, {{0, 0, 3}, {0, 0, 1}, {0, 0, 2}, {0, 0, 0.5f}});
  EXPECT_EQ(set.CollectWithinRadius(near, Vec3(0, 0, 0), 1.0f), 2);
  // near was created as an owning set. Collecting switches that off, since its points still belong
  // to set and would otherwise be deleted twice.
  EXPECT_FALSE(near.OwnsItems());

  Plane plane;
  plane.nz = 1.0f;
  // The plane lies at z = 1.5, so the points at z = 3 and z = 2 count as above it.
  plane.d = -1.5f;
  C3DPointSet above(false), below(false);
  EXPECT_EQ(set.SplitByPlane(above, below, plane), 4);
  EXPECT_EQ(LabelsOf(above), (std::vector<int>{1, 3}));

  set.QuickSortByDistance(Vec3(0, 0, 0), 0);
  EXPECT_EQ(LabelsOf(set), (std::vector<int>{4, 2, 3, 1}));
  // After the sort z runs 0.5, 1, 2, 3. GapAt measures from the given index to the next one, 3 - 2
  // = 1 here, and the last index has no successor, hence 0 below.
  EXPECT_FLOAT_EQ(set.GapAt(3, 2), 1.0f);
  EXPECT_EQ(set.GapAt(3, 3), 0.0f);
  EXPECT_EQ(set.LargestGapIndex(3), 1) << "the first of two gaps of 1";

  C3DPoint* clone = set.GetAt(0)->Clone();
  EXPECT_EQ(clone->GetLabel(), 4);
  EXPECT_EQ(clone->GetRayCount(), 0);
  // A clone belongs to no set, so the caller has to delete it.
  delete clone;
}

TEST(PointSetQueries, RangeQueryIncludesTheBounds) {
  C3DPointSet set, xs(false), ys(false), zs(false), out;
  Make(set, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 5, 1}});
  // Three views of the same points, each then sorted along its own axis, which is the form the
  // query is given them in.
  for (C3DPointSet* v : {&xs, &ys, &zs}) v->Copy(set);
  xs.QuickSortByAxis(1);
  ys.QuickSortByAxis(2);
  zs.QuickSortByAxis(3);
  // The minimum comes first here, unlike in CropToVolume. x from 1 to 2 drops the origin, y from 0
  // to 3 drops the point at y = 5, and 0, 0 leaves z untested. (1, 1, 1) and (2, 2, 2) remain,
  // both on a bound of x.
  EXPECT_EQ(set.RangeQuery(out, xs, ys, zs, 1, 2, 0, 3, 0, 0), 2);
}

}  // namespace
