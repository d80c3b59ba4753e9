// Search, selection, sort and removal operations of C3DPointSet, and C3DPoint's copy and
// ray-pair refinement. Positions in metres; labels are the low half of a point's word,
// ids (numbers) the high half.

#include "tracking/core/point_3d.h"
#include "tracking/core/point_sort.h"

#include <algorithm>
#include <cmath>

namespace {

// Starting value of a best difference in metres; a candidate must come in below it to be taken.
constexpr float kSearchBound = 1000000.0f;

// Axes count from 1 here (1 is x, 3 is z); another number gives 0, which makes points compare as
// equal.
float Coordinate(const Vec3& v, int axis) { return axis == 1 ? v.x : axis == 2 ? v.y : axis == 3 ? v.z : 0.0f; }

// Position of a point, mapped by the transform when one is given.
Vec3 PositionOf(const C3DPoint& point, const Mat4* transform) {
  if (!transform) return point.GetPosition();
  Vec3 mapped;
  mapped.TransformPoint(point.GetPosition(), *transform);
  return mapped;
}

// out becomes an empty view (elements it owned are deleted by the container's rules).
void EmptyAsView(C3DPointSet& out) {
  out.RemoveAll();
  out.SetOwnItems(false);
}

// The tolerance is a share of the distance, while s and squaredDistance are squares, so the
// factors are squared too. A squaredDistance of 4 with tolerance 0.1 accepts 3.24 to 4.84, that is
// distances from 1.8 to 2.2.
bool InBand(float s, float squaredDistance, float tolerance) {
  const float low = squaredDistance * (1.0f - tolerance) * (1.0f - tolerance);
  const float high = squaredDistance * (1.0f + tolerance) * (1.0f + tolerance);
  return s >= low && s <= high;
}

// A label or id of 0 switches that test off, so unlabelled points are not matched by passing 0.
bool MatchesLabelOrId(const C3DPoint& point, int label, int id) {
  return (label != 0 && point.GetLabel() == label) || (id != 0 && point.GetNumber() == id);
}

// Inserts point into target before the first point for which before(its coordinate) is
// true, then cuts target back to n points.
template <class Before>
void InsertOrdered(C3DPointSet& target, C3DPoint* point, int axis, int n, const Mat4* transform,
                   const Before& before) {
  // The caller's axis counts from 0 and Coordinate's from 1, hence the + 1.
  const float c = Coordinate(PositionOf(*point, transform), axis + 1);
  int at = target.GetCount();
  for (int k = 0; k < target.GetCount(); ++k) {
    const C3DPoint* held = target.GetAt(k);
    if (held && before(Coordinate(PositionOf(*held, transform), axis + 1), c)) {
      at = k;
      break;
    }
  }
  target.InsertAt(at, point);
  // One insertion needs at most one removal, so target must come in with no more than n points and
  // already in order for the result to be the best n.
  if (target.GetCount() > n) target.RemoveAt(n);
}

// Exchange sort that puts point j in front of point i whenever precedes(j, i); the
// positions before i are settled, so a restart only needs to rescan from i + 1.
template <class Precedes>
void ExchangeSort(C3DPointSet& set, const Precedes& precedes) {
  for (int i = 0; i + 1 < set.GetCount(); ++i) {
    int j = i + 1;
    while (j < set.GetCount()) {
      const C3DPoint* a = set.GetAt(i);
      const C3DPoint* b = set.GetAt(j);
      // A null in front gives way to any point, which moves nulls to the end. precedes must be
      // strict: if it held both ways for two equal points, they would swap without end.
      if (b && (!a || precedes(*b, *a))) {
        set.SwapItems(i, j);
        j = i + 1;
      } else {
        ++j;
      }
    }
  }
}

}  // namespace

// Carries over word, position, age and size but not the rays, so the copy cannot be refined from
// ray pairs until it is given some. The caller owns it.
C3DPoint* C3DPoint::Clone() const {
  auto* copy = new C3DPoint(mWord, mPosition);
  copy->mAge = mAge;
  copy->mSize = mSize;
  return copy;
}

// Works in two steps: the mean of the closest points of every ray pair gives a rough centre, then
// each ray's nearest point to that centre is averaged with a weight that falls with its distance.
// A ray that passes far off thus influences the rough centre but not the final position.
void C3DPoint::RefineFromRayPairs(int minimumRays, float d) {
  const int n = mRays.GetCount();
  // Below two rays there is no pair, and the division by n * (n - 1) would be by zero.
  if (n < minimumRays || n < 2) return;
  Vec3 sum;
  for (int i = 0; i < n; ++i) {
    const CRay* ri = mRays.GetAt(i);
    if (!ri) continue;
    for (int j = i + 1; j < n; ++j) {
      const CRay* rj = mRays.GetAt(j);
      if (!rj) continue;
      float t = 0.0f;
      Vec3 e, f;
      ri->ClosestPointToRay(*rj, t, e);
      rj->ClosestPointToRay(*ri, t, f);
      sum.AddInPlace(e);
      sum.AddInPlace(f);
    }
  }
  Vec3 centre;
  // n rays form n * (n - 1) / 2 pairs that add two points each, so 4 rays sum up 12 points.
  centre.Scale(sum, 1.0f / static_cast<float>(n * (n - 1)));
  const float r = 0.8f * d;
  float weights = 0.0f;
  Vec3 weighted;
  for (int i = 0; i < n; ++i) {
    const CRay* ray = mRays.GetAt(i);
    if (!ray) continue;
    Vec3 foot;
    ray->ClosestPointTo(centre, foot);
    const float h = centre.Distance(foot);
    // The weight drops linearly from 1 at the centre to 0 at r. With d = 0.02, r is 0.016, and a
    // foot 0.004 away weighs 0.75. The test for 0 keeps the division valid.
    if (r != 0.0f && r - h > 0.0f) {
      const float w = (r - h) / r;
      weights += w;
      Vec3 part;
      part.Scale(foot, w);
      weighted.AddInPlace(part);
    }
  }
  // When no ray passes within r of the centre the old position stays.
  if (weights > 0.0f) {
    weighted.DivideInPlace(weights);
    mPosition = weighted;
  }
}

// Null entries are neither summed nor counted; a set without points gives the cleared vector.
void C3DPointSet::Centroid(Vec3& out) const {
  out.Clear();
  int n = 0;
  for (int i = 0; i < GetCount(); ++i) {
    if (const C3DPoint* p = GetAt(i)) {
      out.AddInPlace(p->GetPosition());
      ++n;
    }
  }
  if (n > 0) out.DivideInPlace(static_cast<float>(n));
}

// Returns null for an empty set and also when no point lies off the centroid, as with a single
// point, because only a distance above 0 counts.
C3DPoint* C3DPointSet::FarthestFromCentroid() const {
  Vec3 centre;
  Centroid(centre);
  C3DPoint* best = nullptr;
  float bestDistance = 0.0f;
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    const float d = p->GetPosition().DistanceSquared(centre);
    if (d > bestDistance) {
      bestDistance = d;
      best = p;
    }
  }
  return best;
}

// The result is the squared distance, or -1 for fewer than two entries, in which case i and j are
// not written. The indices are also left alone unless both pointers are given.
float C3DPointSet::LargestPairDistance(int* i, int* j) const {
  if (GetCount() < 2) return -1.0f;
  // Starting below 0 lets two coincident points, at distance 0, still count as a pair.
  float best = -1.0f;
  int bi = 0, bj = 1;
  for (int a = 0; a < GetCount(); ++a) {
    const C3DPoint* p = GetAt(a);
    if (!p) continue;
    for (int b = a + 1; b < GetCount(); ++b) {
      const C3DPoint* q = GetAt(b);
      if (!q) continue;
      const float d = p->DistanceSquared(*q);
      if (d > best) {
        best = d;
        bi = a;
        bj = b;
      }
    }
  }
  if (i && j) {
    *i = bi;
    *j = bj;
  }
  return best;
}

C3DPoint* C3DPointSet::FindNearestToPosition(const Vec3& position) const { return FindNearest(position); }

// Among the points inside the tolerance band, takes the one whose distance is nearest to the
// wanted one; on a tie the earlier index wins. Null when the band is empty.
C3DPoint* C3DPointSet::FindAtDistance(const Vec3& position, float squaredDistance, float tolerance) const {
  C3DPoint* best = nullptr;
  float bestDifference = kSearchBound;
  const float target = std::sqrt(squaredDistance);
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    const float s = p->GetPosition().DistanceSquared(position);
    if (!InBand(s, squaredDistance, tolerance)) continue;
    // Compared as plain distances, not squares: for a wanted distance of 2, a point at 1.9 differs
    // by 0.1.
    const float difference = std::fabs(target - std::sqrt(s));
    if (difference < bestDifference) {
      bestDifference = difference;
      best = p;
    }
  }
  return best;
}

// A point exactly at the radius is included. out receives this set's own point pointers and is
// emptied first, so it must not be this set.
int C3DPointSet::CollectWithinRadius(C3DPointSet& out, const Vec3& position, float radius) const {
  EmptyAsView(out);
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (p && p->GetPosition().DistanceSquared(position) <= radius * radius) out.Add(p);
  }
  return out.GetCount();
}

int C3DPointSet::CollectPairsAtDistance(C3DPointSet& out, float squaredDistance, float tolerance) const {
  // Returns before out is emptied, so out keeps its old content here.
  if (GetCount() < 2) return 0;
  EmptyAsView(out);
  int pairs = 0;
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    for (int j = i + 1; j < GetCount(); ++j) {
      C3DPoint* q = GetAt(j);
      if (q && InBand(p->DistanceSquared(*q), squaredDistance, tolerance)) {
        // Both ends are added for each pair, so a point with several partners is added once per
        // pair: three points with equal sides give 3 pairs and six additions.
        out.Add(p);
        out.Add(q);
        ++pairs;
      }
    }
  }
  return pairs;
}

C3DPoint* C3DPointSet::FindByLabelOrId(int label, int id) const {
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (p && MatchesLabelOrId(*p, label, id)) return p;
  }
  return nullptr;
}

// Takes out the first match only; further points with the same label or id stay.
void C3DPointSet::RemoveByLabelOrId(int label, int id) {
  for (int i = 0; i < GetCount(); ++i) {
    const C3DPoint* p = GetAt(i);
    if (p && MatchesLabelOrId(*p, label, id)) {
      RemoveAt(i);
      return;
    }
  }
}

void C3DPointSet::RemoveMatchingLabels(const C3DPointSet& other) {
  for (int k = 0; k < other.GetCount(); ++k) {
    const C3DPoint* o = other.GetAt(k);
    if (!o) continue;
    // Each point of other removes at most one point here, the last with its label: labels 3, 3, 5
    // against a single 3 leave 3, 5. Label 0 is compared like the others, so unlabelled points
    // cancel out too.
    for (int i = GetCount() - 1; i >= 0; --i) {
      const C3DPoint* p = GetAt(i);
      if (p && p->GetLabel() == o->GetLabel()) {
        RemoveAt(i);
        break;
      }
    }
  }
}

// Each axis is bounded only if its maximum exceeds its minimum, so passing 0 and 0 leaves that
// axis open. Points on a bound stay. The maximum comes before the minimum in the arguments, the
// reverse of RangeQuery.
void C3DPointSet::CropToVolume(float xMax, float xMin, float yMax, float yMin, float zMax, float zMin) {
  const float maxima[3] = {xMax, yMax, zMax};
  const float minima[3] = {xMin, yMin, zMin};
  bool anyAxis = false;
  for (int a = 0; a < 3; ++a) anyAxis = anyAxis || maxima[a] > minima[a];
  if (!anyAxis) return;
  // Runs backwards so that a removal does not shift entries still to be tested.
  for (int i = GetCount() - 1; i >= 0; --i) {
    const C3DPoint* p = GetAt(i);
    if (!p) continue;
    bool outside = false;
    for (int a = 0; a < 3 && !outside; ++a) {
      if (!(maxima[a] > minima[a])) continue;
      const float c = p->GetCoordinate(a + 1);
      outside = c < minima[a] || c > maxima[a];
    }
    if (outside) RemoveAt(i);
  }
}

// Adds to both sets without emptying them, so results of several calls can build up. A point
// exactly on the plane goes to other. The return value is this set's size, null entries included,
// not the number of points handed out.
int C3DPointSet::SplitByPlane(C3DPointSet& positive, C3DPointSet& other, const Plane& plane,
                              const Mat4* transform) const {
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    if (plane.SignedDistance(PositionOf(*p, transform)) > 0.0f) {
      positive.Add(p);
    } else {
      other.Add(p);
    }
  }
  return GetCount();
}

// Keeps target in ascending order and at most n long while it feeds the points in one by one: with
// n = 2, coordinates 5, 1, 3 give 5, then 1 5, then 1 3. The axis counts from 0 here, and target
// is not emptied first, so several sets can be searched in turn.
int C3DPointSet::CollectSmallestAlongAxis(C3DPointSet& target, int axis, int n, const Mat4* transform) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (C3DPoint* p = GetAt(i)) {
      InsertOrdered(target, p, axis, n, transform, [](float held, float c) { return held > c; });
    }
  }
  return target.GetCount();
}

// Mirror of the smallest search: target runs in descending order, so the largest coordinate comes
// first.
int C3DPointSet::CollectLargestAlongAxis(C3DPointSet& target, int axis, int n, const Mat4* transform) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (C3DPoint* p = GetAt(i)) {
      InsertOrdered(target, p, axis, n, transform, [](float held, float c) { return held < c; });
    }
  }
  return target.GetCount();
}

// This set must already be ascending on the axis, which counts from 1; other may be in any order
// unless this set is empty.
int C3DPointSet::MergeSortedByAxis(int axis, const C3DPointSet& other) {
  if (other.GetCount() == 0) return GetCount();
  if (GetCount() == 0) {
    // Nothing to merge with, so other's order is taken over as it is.
    for (int k = 0; k < other.GetCount(); ++k) Add(other.GetAt(k));
    return GetCount();
  }
  for (int k = 0; k < other.GetCount(); ++k) {
    C3DPoint* p = other.GetAt(k);
    if (!p) continue;
    const float c = p->GetCoordinate(axis);
    int i = 0;
    while (i < GetCount() && GetCoordinate(i, axis) <= c) ++i;
    // Lands behind points of equal coordinate: 3 put into 1, 3, 5 goes to index 2.
    InsertAt(i, p);
  }
  return GetCount();
}

// Positive keys end up in front in ascending order, the rest behind them in no set order: 0, 4,
// -2, 1 becomes 1, 4, -2, 0. Returns the last index, which is -1 for an empty set.
int C3DPointSet::SortByLabel(bool byId) {
  auto key = [byId](const C3DPoint& p) { return byId ? p.GetNumber() : p.GetLabel(); };
  // Only positive keys move forward: two negative keys would otherwise swap for ever.
  ExchangeSort(*this, [&key](const C3DPoint& j, const C3DPoint& i) {
    const int kj = key(j);
    const int ki = key(i);
    return kj > 0 && (ki < 1 || kj < ki);
  });
  return GetCount() - 1;
}

// Puts the points with the most rays first and returns the last index, not the count.
int C3DPointSet::SortByRayCount() {
  ExchangeSort(*this, [](const C3DPoint& j, const C3DPoint& i) { return j.GetRayCount() > i.GetRayCount(); });
  return GetCount() - 1;
}

void C3DPointSet::QuickSortByDistance(const Vec3& position, int first, int last) {
  // A last that is negative or past the end means the end of the set, so 0 and -1 sort it whole.
  if (last < 0 || last >= GetCount()) last = GetCount() - 1;
  first = std::max(first, 0);
  if (first >= last) return;
  QuickSortPointerRange(*this, first, last, [&position](const C3DPoint* p) {
    // A null entry sorts as if it lay exactly at the position.
    return p ? p->GetPosition().Distance(position) : 0.0f;
  });
}

// The gap between entry i and the next one, 0 when there is no next. It is a gap between
// neighbours in space only if the set is sorted on this axis.
float C3DPointSet::GapAt(int axis, int i) const {
  if (i < 0 || i >= GetCount() - 1) return 0.0f;
  return std::fabs(GetCoordinate(i, axis) - GetCoordinate(i + 1, axis));
}

int C3DPointSet::LargestGapIndex(int axis) const {
  float gap = 0.0f;
  return LargestGap(axis, gap);
}

// xs, ys and zs must hold this set's points in ascending order of x, y and z; only the copy of the
// walked axis is read, and out takes its order. An axis whose minimum is not below its maximum is
// unbounded. out is emptied first, so it must be none of the sets searched.
int C3DPointSet::RangeQuery(C3DPointSet& out, const C3DPointSet& xs, const C3DPointSet& ys, const C3DPointSet& zs,
                            float xMin, float xMax, float yMin, float yMax, float zMin, float zMax) const {
  EmptyAsView(out);
  const C3DPointSet* sorted[3] = {&xs, &ys, &zs};
  const float minima[3] = {xMin, yMin, zMin};
  const float maxima[3] = {xMax, yMax, zMax};
  // Walk the sorted copy of the first bounded axis between its bounds; test the rest.
  int walk = -1;
  for (int a = 0; a < 3 && walk < 0; ++a) {
    if (minima[a] < maxima[a]) walk = a;
  }
  // With no bounded axis the whole set is walked and every point passes.
  const C3DPointSet& source = walk < 0 ? *this : *sorted[walk];
  int from = 0;
  int to = source.GetCount() - 1;
  if (walk >= 0) {
    // The last index below the minimum, then the last index at or below the maximum.
    int below = -1;
    while (below + 1 < source.GetCount() && source.GetCoordinate(below + 1, walk + 1) < minima[walk]) ++below;
    // For sorted values 1, 2, 4, 7 and bounds 2 to 5, below stops at 0, so the walk covers indices
    // 1 to 2, the values 2 and 4.
    from = below + 1;
    to = source.SplitIndex(walk + 1, maxima[walk], from);
  }
  for (int i = from; i <= to; ++i) {
    C3DPoint* p = source.GetAt(i);
    if (!p) continue;
    bool inside = true;
    for (int a = 0; a < 3 && inside; ++a) {
      if (!(minima[a] < maxima[a])) continue;
      const float c = p->GetCoordinate(a + 1);
      inside = c >= minima[a] && c <= maxima[a];
    }
    if (inside) out.Add(p);
  }
  return out.GetCount();
}
