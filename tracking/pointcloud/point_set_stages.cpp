// The reconstruction stages of C3DPointSet: rays of the working sets (one per camera
// slot, non-owning) become 3D points appended to the set. Rays move only as pointers;
// new points are owned by the set.

#include "tracking/core/point_3d.h"
#include "tracking/core/type_array.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kBestStart = 1000000.0f;
constexpr float kPreviousNearLimit = 0.02f;  // squared metres

struct PairResult {
  Vec3 e, f;
  float t1 = 0.0f, t2 = 0.0f;
};

// The pair test. Parallel rays have no closest points and never pass.
bool PairTest(const CRay& r1, const CRay& r2, float d, float a, float lMin, float lMax, PairResult& out) {
  if (a > 0.0f) {
    const float angle = r1.AngleTo(r2);
    if (!(angle >= a && angle <= kPi - a)) return false;
  }
  if (!r1.ClosestPointToRay(r2, out.t1, out.e) || !r2.ClosestPointToRay(r1, out.t2, out.f)) return false;
  if (!(out.e.DistanceSquared(out.f) <= d * d)) return false;
  if (lMin > 0.0f && (out.t1 < lMin || out.t2 < lMin)) return false;
  if (lMax > 0.0f && (out.t1 > lMax || out.t2 > lMax)) return false;
  return true;
}

C3DPoint* MakePairPoint(int label, CRay* r1, CRay* r2, const PairResult& pair) {
  Vec3 mid;
  mid.Add(pair.e, pair.f);
  mid.Scale(mid, 0.5f);
  r1->SetDistance(pair.t1);
  r2->SetDistance(pair.t2);
  return new C3DPoint(label, mid, r1, r2);
}

// The working ray at index k of slot s when it carries label k.
CRay* LabelledRayAt(CRaySetArray& working, int s, int k) {
  CRaySet* set = working.GetAt(s);
  if (!set || set->GetCount() <= k) return nullptr;
  CRay* ray = set->GetAt(k);
  return ray && ray->GetLabel() == k ? ray : nullptr;
}

bool NonEmpty(const CRaySet* set) { return set && set->GetCount() > 0; }

void HandBack(CRaySetArray& working, CRay* ray) {
  if (CRaySet* set = working.GetAt(ray->GetCameraNumber() - 1)) set->Add(ray);
}

}  // namespace

int C3DPointSet::ReconstructFromLabels(CRaySetArray& working, float d, float a, float lMin, float lMax) {
  const int slots = working.GetCount();
  int largest = 0;
  for (int s = 0; s < slots; ++s) {
    CRaySet* set = working.GetAt(s);
    if (NonEmpty(set)) largest = std::max(largest, set->OrderByLabel());
  }
  const float reach = 4.0f * d * d;  // (2 d)^2
  for (int k = 1; k < largest; ++k) {
    C3DPoint* point = nullptr;
    int s = 0;
    while (s < slots) {
      CRay* r = LabelledRayAt(working, s, k);
      if (!r) {
        ++s;
        continue;
      }
      if (point) {
        Vec3 foot;
        const float t = r->ClosestPointTo(point->GetPosition(), foot);
        const bool near = foot.DistanceSquared(point->GetPosition()) <= reach;
        if (near && !(lMin > 0.0f && t < lMin) && !(lMax > 0.0f && t > lMax)) {
          r->SetDistance(t);
          point->AddRay(r);
          if (point->GetRayCount() == 3) point->Refit(d, a);
          working.GetAt(s)->ReplaceAt(k, nullptr);
        }
        ++s;
        continue;
      }
      int partner = -1;
      for (int s2 = s + 1; s2 < slots && partner < 0; ++s2) {
        CRay* r2 = LabelledRayAt(working, s2, k);
        PairResult pair;
        if (r2 && PairTest(*r, *r2, d, a, lMin, lMax, pair)) {
          point = MakePairPoint(GetCount() + 1, r, r2, pair);
          working.GetAt(s)->ReplaceAt(k, nullptr);
          working.GetAt(s2)->ReplaceAt(k, nullptr);
          partner = s2;
        }
      }
      if (partner < 0) break;  // the first camera with the label found no partner
      s = partner + 1;
    }
    if (point) {
      point->Refit(d, a);
      Add(point);
    }
  }
  for (int s = 0; s < slots; ++s) {
    if (CRaySet* set = working.GetAt(s)) set->Compact(0);
  }
  return GetCount();
}

int C3DPointSet::IntersectCameraPairs(CRaySetArray& working, float d, float a, float lMin, float lMax) {
  const int slots = working.GetCount();
  for (int i = 0; i < slots; ++i) {
    if (!NonEmpty(working.GetAt(i))) continue;
    for (int j = i + 1; j < slots; ++j) {
      if (NonEmpty(working.GetAt(j))) IntersectRaySets(*working.GetAt(i), *working.GetAt(j), d, a, lMin, lMax);
    }
  }
  return GetCount();
}

int C3DPointSet::IntersectRaySets(CRaySet& a, CRaySet& b, float d, float angle, float lMin, float lMax) {
  for (int i = 0; i < a.GetCount(); ++i) {
    CRay* ra = a.GetAt(i);
    if (!ra) continue;
    for (int j = 0; j < b.GetCount(); ++j) {
      CRay* rb = b.GetAt(j);
      PairResult pair;
      if (rb && PairTest(*ra, *rb, d, angle, lMin, lMax, pair)) Add(MakePairPoint(GetCount() + 1, ra, rb, pair));
    }
  }
  return GetCount();
}

int C3DPointSet::IntersectCameraPairsByLabel(CRaySetArray& working, float d, float a, float lMin, float lMax,
                                             int stride) {
  const int step = std::max(stride + 1, 1);
  const int slots = working.GetCount();
  for (int i = 0; i < slots - 1; i += step) {
    if (!NonEmpty(working.GetAt(i))) continue;
    for (int j = i + 1; j < slots; j += step) {
      if (NonEmpty(working.GetAt(j))) {
        IntersectRaySetsByLabel(*working.GetAt(i), *working.GetAt(j), d, a, lMin, lMax);
      }
    }
  }
  return GetCount();
}

int C3DPointSet::IntersectRaySetsByLabel(CRaySet& a, CRaySet& b, float d, float angle, float lMin, float lMax) {
  // seen[label] = index in b + 1 of the first ray with that label met so far.
  CTypeArray<int32_t> seen;
  seen.SetSize(2 * b.GetCount());
  int scanned = 0;
  for (int i = 0; i < a.GetCount(); ++i) {
    CRay* ra = a.GetAt(i);
    if (!ra || ra->GetLabel() == 0) continue;
    const int label = ra->GetLabel();
    CRay* rb = nullptr;
    if (const int at = seen.GetAt(label); at > 0) {
      rb = b.GetAt(at - 1);
    } else {
      while (scanned < b.GetCount() && !rb) {
        CRay* candidate = b.GetAt(scanned);
        if (candidate) {
          const int met = candidate->GetLabel();
          if (met > 0 && seen.GetAt(met) == 0) seen.SetAt(met, scanned + 1);
          if (met == label) rb = candidate;
        }
        ++scanned;
      }
    }
    PairResult pair;
    if (rb && PairTest(*ra, *rb, d, angle, lMin, lMax, pair)) Add(MakePairPoint(GetCount() + 1, ra, rb, pair));
  }
  return GetCount();
}

void C3DPointSet::AttachRays(CRaySetArray& working, float d, float a, bool removeAttached) {
  const float d2 = d * d;
  for (int s = 0; s < working.GetCount(); ++s) {
    CRaySet* set = working.GetAt(s);
    if (!set) continue;
    for (int idx = set->GetCount() - 1; idx >= 0; --idx) {
      CRay* r = set->GetAt(idx);
      if (!r) continue;
      C3DPoint* best = nullptr;
      float bestDistance = kBestStart;
      int candidates = 0;
      for (int i = 0; i < GetCount(); ++i) {
        C3DPoint* p = GetAt(i);
        if (!p || p->FindRayFromCamera(r->GetCameraNumber()) >= 0) continue;
        Vec3 foot;
        const float t = r->ClosestPointTo(p->GetPosition(), foot);
        if (!(foot.DistanceSquared(p->GetPosition()) <= d2)) continue;
        ++candidates;
        if (t <= bestDistance) {
          best = p;
          bestDistance = t;
          if (candidates >= 3) break;
        }
      }
      if (best) {
        best->AddRay(r);
        best->Refit(d, a);
        if (removeAttached) set->RemoveAt(idx);
      }
    }
  }
}

void C3DPointSet::MergeClosePoints(float radius, float d, float a, int first, CRaySetArray& working) {
  first = std::max(first, 0);
  const float r2 = radius * radius;
  for (int i = GetCount() - 1; i > first; --i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    for (int k = i - 1; k >= first; --k) {
      C3DPoint* q = GetAt(k);
      if (q && q->DistanceSquared(*p) <= r2) {
        q->MergeFrom(*p, d, a, working);
        RemoveAt(i);
        break;
      }
    }
  }
}

void C3DPointSet::MergeClosePointsSimple(float radius, float d, float a, int first) {
  first = std::max(first, 0);
  const float r2 = radius * radius;
  for (int i = GetCount() - 1; i > first; --i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    for (int k = i - 1; k >= first; --k) {
      C3DPoint* q = GetAt(k);
      if (q && q->DistanceSquared(*p) <= r2) {
        q->MergeFromSimple(*p, d, a);
        RemoveAt(i);
        break;
      }
    }
  }
}

int C3DPointSet::ResolveSharedRays(const C3DPointSet& previous, float d, float a, int first) {
  auto lose = [a](C3DPoint& loser, const C3DPoint& winner, float refitD) {
    if (loser.RemoveSharedRays(winner.GetRays())) loser.Refit(refitD, a);
  };
  auto nearestPrevious = [&previous](const C3DPoint& p) {
    const C3DPoint* near = previous.FindNearest(p.GetPosition());
    return near ? near->DistanceSquared(p) : kBestStart;
  };
  int found = 0;
  for (int i = std::max(first, 0); i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    for (int j = i + 1; j < GetCount(); ++j) {
      C3DPoint* q = GetAt(j);
      if (!q || p->GetRays().CountShared(q->GetRays()) == 0) continue;
      ++found;
      const int np = p->GetRayCount();
      const int nq = q->GetRayCount();
      if (std::abs(np - nq) >= 2 || (np != nq && std::min(np, nq) <= 1)) {
        if (np < nq) lose(*p, *q, d);
        else lose(*q, *p, d);
        continue;
      }
      if (previous.GetCount() > 0) {
        const float gp = nearestPrevious(*p);
        const float gq = nearestPrevious(*q);
        if (gp != gq && (gp < kPreviousNearLimit || gq < kPreviousNearLimit)) {
          if (gq > gp) lose(*q, *p, kPreviousNearLimit);
          else lose(*p, *q, kPreviousNearLimit);
          continue;
        }
      }
      if (p->GetAge() != q->GetAge()) {
        if (p->GetAge() < q->GetAge()) lose(*p, *q, d);
        else lose(*q, *p, d);
        continue;
      }
      if (np != nq) {
        if (np < nq) lose(*p, *q, d);
        else lose(*q, *p, d);
        continue;
      }
      // Equal in every respect: the point farther from the camera of the first shared
      // ray whose origin tells them apart gives up that ray alone.
      bool settled = false;
      for (int x = 0; x < p->GetRayCount() && !settled; ++x) {
        const CRay* rp = p->GetRay(x);
        if (!rp) continue;
        for (int y = 0; y < q->GetRayCount() && !settled; ++y) {
          const CRay* rq = q->GetRay(y);
          if (!rq || !rp->IsEqual(*rq)) continue;
          const float dp = p->GetPosition().DistanceSquared(rp->GetOrigin());
          const float dq = q->GetPosition().DistanceSquared(rp->GetOrigin());
          if (dp == dq) continue;
          if (dp > dq) {
            p->RemoveRayAt(x);
            p->Refit(d, a);
          } else {
            q->RemoveRayAt(y);
            q->Refit(d, a);
          }
          settled = true;
        }
      }
    }
  }
  return found;
}

void C3DPointSet::CheckRayConsistency(int minimumRays, float d) {
  for (int i = 0; i < GetCount(); ++i) {
    if (C3DPoint* p = GetAt(i)) p->RefineFromRayPairs(minimumRays, d);
  }
}

void C3DPointSet::ComputeSizes(unsigned maximumRays, unsigned minimumArea, const CPointerArray<CCameraParam>& cameras) {
  const unsigned limit = std::max(maximumRays, 1u);
  for (int i = 0; i < GetCount(); ++i) {
    C3DPoint* p = GetAt(i);
    if (!p) continue;
    p->SetSize(0.0f);
    float sum = 0.0f;
    unsigned n = 0;
    for (int k = 0; k < p->GetRayCount() && n < limit; ++k) {
      const CRay* ray = p->GetRay(k);
      if (!ray || static_cast<unsigned>(ray->GetImagePoint().Area()) < minimumArea) continue;
      const CCameraParam* camera = cameras.GetAt(ray->GetCameraNumber() - 1);
      if (!camera) continue;
      sum += ray->MarkerDiameter(p->GetPosition(), *camera);
      ++n;
    }
    if (n > 0) p->SetSize(sum / static_cast<float>(n));
  }
}

int C3DPointSet::AssignLabels(int first) {
  for (int k = std::max(first, 0); k < GetCount(); ++k) {
    C3DPoint* p = GetAt(k);
    if (!p) continue;
    p->SetLabel(k + 1);
    p->UpdateAge();
    for (int r = 0; r < p->GetRayCount(); ++r) {
      CRay* ray = p->GetRay(r);
      if (!ray) continue;
      ray->SetLabel(k + 1);
      ray->SetDistance(p->GetPosition().Distance(ray->GetOrigin()));
      ray->GetImagePoint().SetCarried(p->GetAge());
    }
  }
  return GetCount();
}

int C3DPointSet::RemoveWeakPoints(int minimumRays, int first, CRaySetArray& working) {
  int removed = 0;
  for (int i = GetCount() - 1; i >= std::max(first, 0); --i) {
    C3DPoint* p = GetAt(i);
    if (!p || p->GetRayCount() >= minimumRays) continue;
    for (int r = 0; r < p->GetRayCount(); ++r) {
      if (CRay* ray = p->GetRay(r)) HandBack(working, ray);
    }
    p->ClearRays();
    RemoveAt(i);
    ++removed;
  }
  return removed;
}

void C3DPointSet::PruneWeakPoints(int minimumRays, int first) {
  for (int i = GetCount() - 1; i >= std::max(first, 0); --i) {
    const C3DPoint* p = GetAt(i);
    if (p && p->GetRayCount() < minimumRays) RemoveAt(i);
  }
}
