/*
 * Maintains 3D markers together with the camera rays that support them, and searches, sorts and
 * splits sets of such markers. A point only refers to its rays, so merging or removing rays edits
 * lists and deletes no ray. The merges first settle which rays the point keeps and then call
 * Refit, which works the position out again from pairs of rays. SplitIndex relies on an earlier
 * sort along the same axis. The queue at the end puts a lock around its ring operations.
 */
#include "tracking/core/point_3d.h"

#include "tracking/core/point_sort.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kNearestBound = 1000000.0f;  // squared metres

float Coordinate(const Vec3& v, int axis) {
  switch (axis) {
    case 1:
      return v.x;
    case 2:
      return v.y;
    case 3:
      return v.z;
    default:
      return 0.0f;
  }
}

int CarriedOf(const CRay* ray) { return ray ? ray->GetImagePoint().Carried() : 0; }

}  // namespace

// Null rays are skipped, so a point may start with none, one or two. The mask keeps a negative
// label out of the number half: label -1 gives the word 0x0000FFFF, which reads back as label -1
// and number 0.
C3DPoint::C3DPoint(int label, const Vec3& position, CRay* a, CRay* b)
    : mWord(static_cast<int32_t>(static_cast<uint32_t>(label) & 0xFFFFu)), mPosition(position) {
  CRay* rays[2];
  int n = 0;
  if (a) rays[n++] = a;
  if (b) rays[n++] = b;
  AddRays(rays, n);
  mAge = std::max(CarriedOf(a), CarriedOf(b));
}

C3DPoint::C3DPoint(int32_t word, const Vec3& position) : mWord(word), mPosition(position) {}

C3DPoint::C3DPoint(int label, float x, float y, float z)
    : mWord(static_cast<int32_t>(static_cast<uint32_t>(label) & 0xFFFFu)), mPosition(x, y, z) {}

C3DPoint::~C3DPoint() { mRays.RemoveAll(); }

void C3DPoint::SetLabel(int label) {
  mWord = static_cast<int32_t>((static_cast<uint32_t>(mWord) & 0xFFFF0000u) |
                               (static_cast<uint32_t>(label) & 0xFFFFu));
}

// Replaces the high half only: number 2 on a point with label 5 gives the word 0x00020005. A
// number outside the signed 16-bit range does not read back as given.
void C3DPoint::SetNumber(int number) {
  mWord = static_cast<int32_t>((static_cast<uint32_t>(mWord) & 0xFFFFu) |
                               ((static_cast<uint32_t>(number) & 0xFFFFu) << 16));
}

float C3DPoint::GetCoordinate(int axis) const { return Coordinate(mPosition, axis); }

void C3DPoint::AddRays(CRay* const* rays, int n) {
  if (n <= 0) return;
  const int at = mRays.GetCount();
  mRays.SetSize(at + n);
  for (int k = 0; k < n; ++k) mRays.ReplaceAt(at + k, rays[k]);
}

bool C3DPoint::RemoveRayAt(int i) {
  if (i < 0 || i >= mRays.GetCount()) return false;
  mRays.RemoveAt(i);
  return true;
}

int C3DPoint::FindRayFromCamera(int cameraNumber) const {
  for (int i = 0; i < mRays.GetCount(); ++i) {
    const CRay* ray = mRays.GetAt(i);
    if (ray && ray->GetCameraNumber() == cameraNumber) return i;
  }
  return -1;
}

int32_t C3DPoint::GetRayKey(int i) const {
  const CRay* ray = mRays.GetAt(i);
  return ray ? ray->GetKey() : 0;
}

bool C3DPoint::RemoveSharedRays(const CRaySet& other) {
  const int before = mRays.GetCount();
  for (int j = 0; j < other.GetCount(); ++j) {
    const CRay* r = other.GetAt(j);
    if (!r) continue;
    // Each ray of other takes away at most one own ray, so two equal own rays need two matching
    // entries in other before both are gone.
    for (int k = mRays.GetCount() - 1; k >= 0; --k) {
      const CRay* own = mRays.GetAt(k);
      if (own && own->IsEqual(*r)) {
        mRays.RemoveAt(k);
        break;
      }
    }
  }
  return mRays.GetCount() < before;
}

// Works the age out afresh, so it can also fall once the ray with the largest count has been
// removed.
void C3DPoint::UpdateAge() {
  int age = 0;
  for (int i = 0; i < mRays.GetCount(); ++i) age = std::max(age, CarriedOf(mRays.GetAt(i)));
  mAge = age;
}

void C3DPoint::Refit(float d, float a) {
  const int n = mRays.GetCount();
  if (n < 2) return;
  double sx = 0.0, sy = 0.0, sz = 0.0;
  int accepted = 0;
  const float d2 = d * d;
  const CAngleLimit limit(a);
  for (int i = 0; i < n; ++i) {
    CRay* ri = mRays.GetAt(i);
    if (!ri) continue;
    for (int j = i + 1; j < n; ++j) {
      CRay* rj = mRays.GetAt(j);
      if (!rj) continue;
      float ti = 0.0f, tj = 0.0f;
      Vec3 e, f;
      // Parallel rays have no closest points; their stand-in (0, 0, 0) is no midpoint.
      if (!ri->ClosestPointToRay(*rj, ti, e) || !rj->ClosestPointToRay(*ri, tj, f)) continue;
      if (e.DistanceSquared(f) > d2) continue;
      // The angle test last: its arc cosine costs most.
      if (a > 0.0f && limit.Below(*ri, *rj)) continue;
      // A ray in several accepted pairs ends up with the distance from the last of them. The
      // distances are written even when too few pairs are accepted to move the position.
      ri->SetDistance(ti);
      rj->SetDistance(tj);
      sx += 0.5 * (static_cast<double>(e.x) + f.x);
      sy += 0.5 * (static_cast<double>(e.y) + f.y);
      sz += 0.5 * (static_cast<double>(e.z) + f.z);
      ++accepted;
    }
  }
  // Two rays form a single pair, so a point with just two keeps its position; three rays give up
  // to three pairs.
  if (accepted < 2) return;
  mPosition.Set(static_cast<float>(sx / accepted), static_cast<float>(sy / accepted),
                static_cast<float>(sz / accepted));
}

void C3DPoint::MergeFrom(C3DPoint& other, float d, float a, CRaySetArray& working) {
  if (&other == this) return;
  // An added ray raises the list's count and a replaced one lowers c, so the two differ at the end
  // exactly when the list has changed. With 2 own rays, one replaced and one added, c is 1 and the
  // count is 3.
  int c = mRays.GetCount();
  auto handBack = [&working](CRay* ray) {
    // A ray without a working set for its camera is not handed anywhere.
    if (CRaySet* set = working.GetAt(ray->GetCameraNumber() - 1)) set->Add(ray);
  };
  const int otherCount = other.mRays.GetCount();
  for (int i = 0; i < otherCount; ++i) {
    CRay* r = other.mRays.GetAt(i);
    if (!r) continue;
    // The own count grows during the loop, so the order of other's rays matters. With own cameras
    // 1 and 2 and other's 2, 3, 4, the ray of camera 2 is replaced, as 2 is below 3. In the order
    // 3, 2, 4 the own count is already 3 by then and the own ray stays, as on any tie.
    const int k = FindRayFromCamera(r->GetCameraNumber());
    if (k < 0) {
      mRays.Add(r);
    } else if (mRays.GetCount() < otherCount) {
      CRay* own = mRays.GetAt(k);
      mRays.ReplaceAt(k, r);
      --c;
      handBack(own);
    } else {
      handBack(r);
    }
  }
  other.mRays.RemoveAll();
  if (mRays.GetCount() != c) Refit(d, a);
}

void C3DPoint::MergeFromSimple(C3DPoint& other, float d, float a) {
  if (&other == this) return;
  const int c = mRays.GetCount();
  for (int i = 0; i < other.mRays.GetCount(); ++i) {
    CRay* r = other.mRays.GetAt(i);
    if (r && FindRayFromCamera(r->GetCameraNumber()) < 0) mRays.Add(r);
  }
  other.mRays.RemoveAll();
  if (mRays.GetCount() != c) Refit(d, a);
}

// Overwrites the along-ray values Refit stored through the same setter. Another point that shares
// the ray sees the new value too.
void C3DPoint::ComputeRayDistances() {
  for (int i = 0; i < mRays.GetCount(); ++i) {
    if (CRay* ray = mRays.GetAt(i)) ray->SetDistance(mPosition.Distance(ray->GetOrigin()));
  }
}

float C3DPointSet::GetCoordinate(int index, int axis) const {
  const C3DPoint* point = GetAt(index);
  return point ? point->GetCoordinate(axis) : 0.0f;
}

float C3DPointSet::DistanceTo(int index, const Vec3& point) const {
  const C3DPoint* p = GetAt(index);
  return p ? p->GetPosition().Distance(point) : 0.0f;
}

void C3DPointSet::QuickSortByAxis(int axis) {
  QuickSortPointers(*this, [axis](const C3DPoint* p) { return p ? p->GetCoordinate(axis) : 0.0f; });
}

int C3DPointSet::LargestGap(int axis, float& gap) const {
  int best = 0;
  gap = 0.0f;
  for (int i = 0; i + 1 < GetCount(); ++i) {
    const float g = std::fabs(GetCoordinate(i + 1, axis) - GetCoordinate(i, axis));
    if (g > gap) {
      gap = g;
      best = i;
    }
  }
  return best;
}

int C3DPointSet::SplitIndex(int axis, float value, int hint) const {
  const int n = GetCount();
  if (n <= 10) {
    int i = 0;
    while (i < n && !(GetCoordinate(i, axis) > value)) ++i;
    return i - 1;
  }
  // In a sorted set the hint changes only the length of the scan, not the result. With coordinates
  // 0 to 11 and value 4.5, hint 8 walks down to 4, while hint 2 walks up to 5 and returns 4.
  int i = std::clamp(hint, 0, n - 1);
  if (value < GetCoordinate(i, axis)) {
    while (i >= 0 && !(GetCoordinate(i, axis) <= value)) --i;
    return i;
  }
  while (i < n && !(GetCoordinate(i, axis) > value)) ++i;
  return i - 1;
}

void C3DPointSet::PartitionByIdentity(const C3DPointSet& filter, C3DPointSet& inside, C3DPointSet& rest) const {
  if (filter.GetCount() == 0) {
    rest.Copy(this);
    return;
  }
  inside.SetOwnItems(false);
  rest.SetOwnItems(false);
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    C3DPoint* p = GetAt(i);
    if (filter.Find(p) >= 0) {
      inside.Add(p);
    } else {
      rest.Add(p);
    }
  }
}

C3DPoint* C3DPointSet::FindNearest(const Vec3& point) const {
  C3DPoint* best = nullptr;
  float bestDistance = kNearestBound;
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* candidate = GetAt(i);
    if (!candidate) continue;
    const float d = candidate->GetPosition().DistanceSquared(point);
    // The strict comparison against the starting bound means that a point 1000 metres away or
    // farther is not found.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

int C3DPointSet::CollectNearest(C3DPointSet& out, const Vec3& point, int n) const {
  out.Copy(this);
  QuickSortPointers(out, [&point](const C3DPoint* p) { return p ? p->GetPosition().Distance(point) : 0.0f; });
  if (n < out.GetCount()) out.SetSize(std::max(n, 0));
  return out.GetCount();
}

int C3DPointSet::CollectFarthestFromLine(C3DPointSet& out, int n, const Vec3& p, const Vec3& q) const {
  out.SetOwnItems(false);
  Vec3 direction;
  direction.Sub(p, q);
  if (direction.LengthSquared() > 0.0f) {
    direction.Normalize();
  } else {
    direction.Clear();
  }
  auto place = [&](C3DPoint* point) {
    if (!point) return;
    const float distance = DistanceToLine(point->GetPosition(), p, direction);
    int at = out.GetCount();
    for (int k = 0; k < out.GetCount(); ++k) {
      const C3DPoint* held = out.GetAt(k);
      if (held && DistanceToLine(held->GetPosition(), p, direction) < distance) {
        at = k;
        break;
      }
    }
    // Inserting first and then dropping the entry at n keeps the list in order. Starting empty
    // with n 2, distances 3, 5, 4 give 3, then 5 3, then 5 4 3, and the 3 is dropped. Among equal
    // distances the earlier point stays ahead.
    out.InsertAt(at, point);
    if (out.GetCount() > n) out.RemoveAt(std::max(n, 0));
  };
  if (&out == this) {
    // Collecting into this set itself: walk a snapshot of it.
    std::vector<C3DPoint*> points;
    for (int i = 0; i < GetCount(); ++i) points.push_back(GetAt(i));
    // Ownership was given up at the top of the method, so emptying the set here deletes none of
    // the points in the snapshot.
    out.RemoveAll();
    for (C3DPoint* point : points) place(point);
  } else {
    for (int i = 0; i < GetCount(); ++i) place(GetAt(i));
  }
  return out.GetCount();
}

C3DPointSetQueue::~C3DPointSetQueue() {
  // The lock goes with the members; the sets are deleted by the base destructor.
}

int C3DPointSetQueue::Push(C3DPointSet* set) {
  CSectionLockGuard guard(&mLock);
  // The base must be named: a plain Push would call this method again without end.
  return CPointerQueue<C3DPointSet>::Push(set);
}

void C3DPointSetQueue::Clear() {
  CSectionLockGuard guard(&mLock);
  CPointerQueue<C3DPointSet>::Clear();
}

int C3DPointSetQueue::FindByTime(float time, float tolerance) {
  CSectionLockGuard guard(&mLock);
  return FindByTimeInRing(time, tolerance);
}

C3DPointSet* C3DPointSetQueue::GetByTime(float time, float tolerance) {
  CSectionLockGuard guard(&mLock);
  // One guard covers both search and fetch, so a Push from another thread cannot move the ring
  // between them.
  return GetAt(FindByTimeInRing(time, tolerance));
}
