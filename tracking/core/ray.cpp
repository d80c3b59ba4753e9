#include "tracking/core/ray.h"

#include "tracking/core/point_3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr float kParallelLimit = 1e-6f;       // |d1 x d2|^2 below this: parallel
constexpr float kInversePi = 0.318309886f;    // 1 / pi, as the marker size uses it

}  // namespace

bool CRay::Compute(const C2DPoint& point, const CCameraParam& camera) {
  mKey = static_cast<int32_t>((static_cast<uint32_t>(camera.GetCameraNumber()) << 16) |
                              (static_cast<uint32_t>(point.Word()) & 0xFFFFu));
  mImagePoint = point;
  mDistance = 0.0f;
  mOrigin = camera.GetPosition();
  if (camera.ImageToDirection(point.X(), point.Y(), mDirection)) return true;
  mDirection.Clear();
  return false;
}

float CRay::ClosestPointTo(const Vec3& point, Vec3& foot) const {
  Vec3 offset;
  offset.Sub(point, mOrigin);
  const float t = offset.Dot(mDirection);
  foot.Set(mOrigin.x + t * mDirection.x, mOrigin.y + t * mDirection.y, mOrigin.z + t * mDirection.z);
  return t;
}

// Written out (the operations of Vec3's Sub, Cross and Dot, in their order): the
// reconstruction calls this for every ray pair it weighs.
bool CRay::ClosestPointToRay(const CRay& other, float& t, Vec3& point) const {
  const Vec3& u = mDirection;
  const Vec3& v = other.mDirection;
  const float wx = other.mOrigin.x - mOrigin.x, wy = other.mOrigin.y - mOrigin.y, wz = other.mOrigin.z - mOrigin.z;
  const float nx = u.y * v.z - u.z * v.y, ny = u.z * v.x - u.x * v.z, nz = u.x * v.y - u.y * v.x;
  const float n2 = nx * nx + ny * ny + nz * nz;
  if (!(n2 >= kParallelLimit)) {
    t = 0.0f;
    point.Clear();
    return false;
  }
  const float cx = wy * v.z - wz * v.y, cy = wz * v.x - wx * v.z, cz = wx * v.y - wy * v.x;
  t = (cx * nx + cy * ny + cz * nz) / n2;
  point.Set(mOrigin.x + t * u.x, mOrigin.y + t * u.y, mOrigin.z + t * u.z);
  return true;
}

float CRay::AngleTo(const CRay& other) const {
  const float c = std::clamp(mDirection.Dot(other.mDirection), -1.0f, 1.0f);
  return std::acos(c);
}

CAngleLimit::CAngleLimit(float a) : mA(a), mPlain(std::cos(static_cast<double>(a)) - kMargin) {
  if (!(a > 0.0f && a < 1.5f)) mPlain = -2.0;  // no shortcut: every test takes the arc cosine
}

bool CAngleLimit::Below(const CRay& r1, const CRay& r2) const {
  const float c = std::clamp(r1.GetDirection().Dot(r2.GetDirection()), -1.0f, 1.0f);
  if (c <= mPlain) return false;  // NaN goes on to the arc cosine, as in AngleTo
  return std::acos(c) < mA;
}

bool CAngleLimit::Within(const CRay& r1, const CRay& r2) const {
  constexpr float kPi = 3.1415927f;
  const float c = std::clamp(r1.GetDirection().Dot(r2.GetDirection()), -1.0f, 1.0f);
  if (std::fabs(c) <= mPlain) return true;
  const float angle = std::acos(c);
  return angle >= mA && angle <= kPi - mA;
}

float CRay::MarkerDiameter(const Vec3& point, const CCameraParam& camera) const {
  if (!(mImagePoint.Area() > 0)) return 0.0f;
  const float r = std::sqrt(static_cast<float>(mImagePoint.Area()) * kInversePi);
  C2DPoint edge = mImagePoint;
  const float x = mImagePoint.X() < static_cast<float>(camera.GetWidth() / 2) ? mImagePoint.X() + r
                                                                                : mImagePoint.X() - r;
  edge.SetPosition(x, mImagePoint.Y());
  CRay aux;
  if (!aux.Compute(edge, camera)) return 0.0f;
  Vec3 foot;
  aux.ClosestPointTo(point, foot);
  return 2.0f * foot.Distance(point);
}

int CRaySet::Allocate(int n) {
  const int old = GetCount();
  SetSize(n);
  for (int i = old; i < GetCount(); ++i) mItems[i] = new CRay();
  return GetCount();
}

bool CRaySet::SetRay(int index, const C2DPoint& point, const CCameraParam& camera) {
  CRay* ray = GetAt(index);
  if (!ray) return false;
  return ray->Compute(point, camera);
}

void CRaySet::ResetLabels(float distance) {
  for (int i = 0; i < GetCount(); ++i) {
    if (CRay* ray = GetAt(i)) {
      ray->SetLabel(0);
      ray->SetDistance(distance);
    }
  }
}

int CRaySet::OrderByLabel() {
  // Every exchange puts one ray at the index equal to its label, where it stays; a ray
  // whose label is already taken by the ray at that index is left in place (labels are
  // meant to be unique per camera, and swapping two equal labels would never end).
  int i = 0;
  while (i < GetCount()) {
    const CRay* ray = GetAt(i);
    const int label = ray ? ray->GetLabel() : 0;
    if (label > 0 && label != i) {
      const CRay* occupant = GetAt(label);
      if (occupant && occupant->GetLabel() == label) {
        ++i;
        continue;
      }
      Swap(i, label);
    } else {
      ++i;
    }
  }
  return GetCount();
}

int CRaySet::CopyOrderedByLabel(const CRaySet& source) {
  if (&source == this) return OrderByLabel();
  RemoveAll();
  Append(source);
  return OrderByLabel();
}

int CRaySet::CountShared(const CRaySet& other) const {
  int shared = 0;
  for (int i = 0; i < GetCount(); ++i) {
    const CRay* ray = GetAt(i);
    if (!ray) continue;
    for (int j = 0; j < other.GetCount(); ++j) {
      const CRay* candidate = other.GetAt(j);
      if (candidate && ray->IsEqual(*candidate)) {
        ++shared;
        break;
      }
    }
  }
  return shared;
}

void CRaySet::RemoveRaysOfPoints(const C3DPointSet& points, int first) {
  // Each ray of the points removes the last entry equal to it that is still here, so a
  // key named c times takes the last c entries with that key. Counting the requests
  // first and walking the set once from the end removes exactly those.
  std::unordered_map<int32_t, int> requests;
  for (int p = std::max(first, 0); p < points.GetCount(); ++p) {
    const C3DPoint* point = points.GetAt(p);
    if (!point) continue;
    for (int r = 0; r < point->GetRayCount(); ++r) {
      if (const CRay* ray = point->GetRay(r)) ++requests[ray->GetKey()];
    }
  }
  if (requests.empty()) return;
  std::vector<char> removed(GetCount(), 0);
  int removedCount = 0;
  for (int k = GetCount() - 1; k >= 0; --k) {
    const CRay* entry = GetAt(k);
    if (!entry) continue;
    auto found = requests.find(entry->GetKey());
    if (found == requests.end() || found->second == 0) continue;
    --found->second;
    removed[k] = 1;
    ++removedCount;
  }
  if (removedCount == 0) return;
  int kept = 0;
  for (int k = 0; k < GetCount(); ++k) {
    CRay* entry = mItems[k];
    if (removed[k]) {
      if (OwnsItems()) delete entry;
      continue;
    }
    mItems[kept++] = entry;
  }
  // The capacity stays, as with RemoveAt.
  std::fill(mItems + kept, mItems + mCount, nullptr);
  mCount = kept;
}

void CRaySetArray::RemoveUsedRays(const C3DPointSet& points, int first) {
  for (int i = 0; i < GetCount(); ++i) {
    CRaySet* set = GetAt(i);
    if (set && set->GetCount() > 0) set->RemoveRaysOfPoints(points, first);
  }
}
