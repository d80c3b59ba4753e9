// Matching a rigid body's model points to one frame's 3D points: by the numbers an
// earlier proximity match stamped into the frame, by proximity, and by searches over
// pairs, triangles and four-point subsets whose distances agree with the pattern within
// the body's flexibility (widened by 0.05 a tracker pass).

#include "tracking/rigidbodies/rigid_body.h"
#include "tracking/rigidbodies/target_finder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using RigidBodyGeometry::Agrees;

namespace {

// Squared distance between two model points' working positions (0 when either is missing).
float WorkingDistance(const CRigidBody& body, int i, int j) {
  // Reads body-frame positions, so the value does not change as the body moves. It is a squared
  // distance and may only be compared with other squared distances.
  const CControlPoint* a = body.ModelPoint(i);
  const CControlPoint* b = body.ModelPoint(j);
  return a && b ? a->GetWorking().DistanceSquared(b->GetWorking()) : 0.0f;
}

// Uses the placed positions, and unlike WorkingDistance it has no null check: i and j must be
// below ModelPointCount().
float WorldDistance(const CRigidBody& body, int i, int j) {
  return body.ModelPoint(i)->GetPosition().DistanceSquared(body.ModelPoint(j)->GetPosition());
}

// A flexibility of 0.2 on pass 3 gives 0.35. FindFirstTriangle does not use this; it stays at the
// plain flexibility on every pass.
float PassTolerance(const CRigidBody& body) { return body.GetFlexibility() + 0.05f * static_cast<float>(RigidBodyPass()); }

}  // namespace

// Looks each unmatched point up in the frame by its stored number. The result is the body's total,
// so points matched before the call count too.
int CRigidBody::MatchByLabel(const C3DPointSet& frame) {
  for (int i = 0; i < ModelPointCount(); ++i) {
    CControlPoint* p = ModelPoint(i);
    // Matched points are left alone so that an earlier assignment is not replaced, and number 0
    // means there is nothing to look up.
    if (p->IsMatched() || p->GetNumber() == 0) continue;
    if (const C3DPoint* found = frame.FindByLabelOrId(0, p->GetNumber())) p->Assign(*found);
  }
  return mMatchedCount;
}

int CRigidBody::MatchByProximity(const C3DPointSet& frame) {
  CKDTreeTargetFinder finder(&frame);
  // The finder gets the body's own point list, and the total is read back from mMatchedCount
  // afterwards; nothing in this function adds to it.
  finder.Match(mModelPoints);
  return mMatchedCount;
}

// Returns only the number of points newly matched here, where the other matchers return the body's
// total. One leftover model point or a single frame point is handled directly; other cases go to
// the tree finder.
int CRigidBody::MatchRemaining(const C3DPointSet& frame) {
  const int n = frame.GetCount();
  if (n == 0 || mMatchedCount >= ModelPointCount()) return 0;
  // Holds pointers to the body's own model points, so an Assign made through this set lands in the
  // body itself.
  C3DPointSet unmatched(false);
  for (int i = 0; i < ModelPointCount(); ++i) {
    if (!ModelPoint(i)->IsMatched()) unmatched.Add(ModelPoint(i));
  }
  if (unmatched.GetCount() == 0) return 0;
  if (unmatched.GetCount() == 1) {
    CControlPoint* p = static_cast<CControlPoint*>(unmatched.GetAt(0));
    const C3DPoint* nearest = frame.FindNearest(p->GetPosition());
    // The limit is a squared distance: 0.0004 is 0.02 in length. A point 0.03 away gives 0.0009
    // and is refused.
    if (!nearest || nearest->DistanceSquared(*p) > 0.0004f) return 0;
    p->Assign(*nearest);
    return 1;
  }
  // With a single frame point and several open model points the search is turned round: the frame
  // point picks its nearest model point, so it is given to one of them at most.
  if (n == 1) {
    const C3DPoint* only = frame.GetAt(0);
    if (!only) return 0;
    CControlPoint* p = static_cast<CControlPoint*>(unmatched.FindNearest(only->GetPosition()));
    if (!p || p->DistanceSquared(*only) > 0.0004f) return 0;
    p->Assign(*only);
    return 1;
  }
  const int before = mMatchedCount;
  CKDTreeTargetFinder finder(&frame);
  finder.Match(unmatched);
  return mMatchedCount - before;
}

// Tries ordered pairs of frame points as M0 and M1 by their placed distance, then looks for a
// third point that closes the triangle. A two-point body is done at the first pair that agrees.
int CRigidBody::FindFirstTriangle(const C3DPointSet& frame) {
  const int n = frame.GetCount();
  const int m = ModelPointCount();
  if (n < 3 || m < 2) return 0;
  const float t = mFlexibility;
  const float d01 = WorldDistance(*this, 0, 1);
  // A two-point body leaves these at 0; they are not used then, because the function returns
  // before it looks for a third point.
  const float d12 = m > 2 ? WorldDistance(*this, 1, 2) : 0.0f;
  const float d20 = m > 2 ? WorldDistance(*this, 2, 0) : 0.0f;
  CControlPoint* m0 = ModelPoint(0);
  CControlPoint* m1 = ModelPoint(1);
  // The third point k closing the triangle from first (as M0) and second (as M1).
  auto third = [&](const C3DPoint* first, const C3DPoint* second) -> const C3DPoint* {
    for (int k = 0; k < n; ++k) {
      const C3DPoint* c = frame.GetAt(k);
      if (!c || c == first || c == second) continue;
      if (Agrees(second->DistanceSquared(*c), d12, t) && Agrees(c->DistanceSquared(*first), d20, t)) return c;
    }
    return nullptr;
  };
  for (int i = 0; i < n; ++i) {
    const C3DPoint* pi = frame.GetAt(i);
    if (!pi) continue;
    for (int j = 0; j < n; ++j) {
      const C3DPoint* pj = frame.GetAt(j);
      if (!pj || j == i || !Agrees(pi->DistanceSquared(*pj), d01, t)) continue;
      // The pair is assigned before the third point is known. When no triangle closes, later pairs
      // overwrite it and the total returned still counts whatever pair was assigned last.
      m0->Assign(*pi);
      m1->Assign(*pj);
      if (m < 3) return mMatchedCount;
      if (const C3DPoint* k = third(pi, pj)) {
        ModelPoint(2)->Assign(*k);
        return mMatchedCount;
      }
      // A distance does not tell which end is M0, so the exchanged order is tried before moving to
      // the next pair.
      m0->Assign(*pj);
      m1->Assign(*pi);
      if (const C3DPoint* k = third(pj, pi)) {
        ModelPoint(2)->Assign(*k);
        return mMatchedCount;
      }
    }
  }
  return mMatchedCount;
}

// Backtracking search over the first model points, at most four. Nothing is assigned until every
// searched point has a candidate, so a failed search leaves the body's matches as they were.
int CRigidBody::CompleteMatch(const C3DPointSet& frame) {
  const int n = frame.GetCount();
  const int m = ModelPointCount();
  if (n < 3 || m < 2) return 0;
  const float t = PassTolerance(*this);
  // A three-marker body is searched to depth 3; a seven-marker body only through M0..M3, and its
  // other points are left to other matchers.
  const int searched = std::min(m, 4);
  float d[4][4] = {};
  for (int i = 0; i < searched; ++i)
    for (int j = i + 1; j < searched; ++j) d[i][j] = d[j][i] = WorkingDistance(*this, i, j);

  // An already matched model point stands for itself: one candidate at its observed
  // position, counted as frame index 0.
  C3DPoint substitutes[4];
  for (int i = 0; i < searched; ++i) {
    const CControlPoint* p = ModelPoint(i);
    if (p->IsMatched()) {
      // Only the low 16 bits of the label are carried over: 0x00030005 becomes 0x0005.
      substitutes[i].SetWord(p->GetLabel() & 0xFFFF);
      substitutes[i].SetPosition(p->GetObserved());
    }
  }
  auto candidateCount = [&](int level) { return ModelPoint(level)->IsMatched() ? 1 : n; };
  auto candidate = [&](int level, int index) -> const C3DPoint* {
    return ModelPoint(level)->IsMatched() ? &substitutes[level] : frame.GetAt(index);
  };

  int index[4] = {};
  const C3DPoint* chosen[4] = {};
  // Depth-first over M0..M3: level's candidate must differ by index from the earlier
  // levels' and agree in distance with each of them.
  auto fits = [&](int level) {
    // Level 0 has nothing to compare with and passes at once; level 3 must agree on three
    // distances, to M0, M1 and M2.
    for (int e = 0; e < level; ++e) {
      if (index[e] == index[level]) return false;
      if (!Agrees(chosen[e]->DistanceSquared(*chosen[level]), d[e][level], t)) return false;
    }
    return true;
  };
  auto search = [&](auto&& self, int level) -> bool {
    // The counter lives in the shared index array, which fits reads, and restarts at 0 each time
    // the level is entered. That restart is what makes backtracking try every combination.
    for (index[level] = 0; index[level] < candidateCount(level); ++index[level]) {
      chosen[level] = candidate(level, index[level]);
      if (!chosen[level] || !fits(level)) continue;
      // Returning true unwinds all levels without touching chosen again, so the array still holds
      // the complete answer for the caller.
      if (level + 1 == searched) return true;
      if (self(self, level + 1)) return true;
    }
    return false;
  };
  if (search(search, 0)) {
    for (int i = 0; i < searched; ++i) ModelPoint(i)->Assign(*chosen[i]);
  }
  return mMatchedCount;
}

int CRigidBody::FindPattern(const C3DPointSet& frame) {
  if (frame.GetCount() < 3) return 0;
  const int m = ModelPointCount();
  // The fixed indices may exceed a small body; MatchSubset drops c and d when they are not below
  // the point count.
  if (m <= 4) {
    MatchSubset(frame, 0, 1, 2, 3);
    return mMatchedCount;
  }
  // A subset matched in part can be a congruent triangle of the pattern's own markers
  // turned the wrong way; one matched in full ends the search, otherwise the first
  // partial match stands.
  int first[4] = {-1, -1, -1, -1};
  // Visits each set of four once, in rising index order: 5 sets for five markers, 15 for six.
  for (int a = 0; a < m; ++a)
    for (int b = a + 1; b < m; ++b)
      for (int c = b + 1; c < m; ++c)
        for (int d = c + 1; d < m; ++d) {
          const int matched = MatchSubset(frame, a, b, c, d);
          if (matched >= 4) return mMatchedCount;
          if (matched > 0 && first[0] < 0) {
            first[0] = a, first[1] = b, first[2] = c, first[3] = d;
          }
          // Each trial must start with no matches, or points from the previous subset would count
          // towards the four that end the search.
          ClearMatches();
        }
  // The matches of the remembered subset were cleared as the loop went on, so it is run again to
  // restore them.
  if (first[0] >= 0) MatchSubset(frame, first[0], first[1], first[2], first[3]);
  return mMatchedCount;
}

// Looks for edge a-b in the frame, closes it with c and adds d if it can; failing that it tries
// triangles a-b-d, a-c-d and b-c-d. Starting with no matches, a body of three or more points ends
// with 0, 3 or 4 matched.
int CRigidBody::MatchSubset(const C3DPointSet& frame, int a, int b, int c, int d) {
  const int n = frame.GetCount();
  const int m = ModelPointCount();
  if (n < 2 || m < 2) return 0;
  const float t = PassTolerance(*this);
  const bool hasC = m > 2 && c < m;
  const bool hasD = m > 3 && d < m;
  const float dab = WorkingDistance(*this, a, b);
  const float dac = hasC ? WorkingDistance(*this, a, c) : 0.0f;
  const float dbc = hasC ? WorkingDistance(*this, b, c) : 0.0f;
  const float dad = hasD ? WorkingDistance(*this, a, d) : 0.0f;
  const float dbd = hasD ? WorkingDistance(*this, b, d) : 0.0f;
  const float dcd = hasD ? WorkingDistance(*this, c, d) : 0.0f;
  CControlPoint* ma = ModelPoint(a);
  CControlPoint* mb = ModelPoint(b);
  CControlPoint* mc = hasC ? ModelPoint(c) : nullptr;
  CControlPoint* md = hasD ? ModelPoint(d) : nullptr;

  // The point at distance2 from `from` whose distance to `check` agrees with checkDistance.
  auto pointAt = [&](const C3DPoint* from, float distance2, const C3DPoint* check, float checkDistance) -> const C3DPoint* {
    // Only the one point that FindAtDistance returns is tested against the second distance.
    const C3DPoint* w = frame.FindAtDistance(from->GetPosition(), distance2, t);
    return w && Agrees(check->DistanceSquared(*w), checkDistance, t) ? w : nullptr;
  };

  C3DPointSet pairs(false);
  // The set is a flat list in which entries 0 and 1 are the first pair, 2 and 3 the second, which
  // is why the loops below step by two.
  frame.CollectPairsAtDistance(pairs, dab, t);
  if (m == 2 || !hasC) {
    // Two points have no third distance to settle which end is which, so the first pair is taken
    // in the order it was found.
    if (pairs.GetCount() >= 2) {
      ma->Assign(*pairs.GetAt(0));
      mb->Assign(*pairs.GetAt(1));
    }
    return mMatchedCount;
  }
  for (int k = 0; k + 1 < pairs.GetCount(); k += 2) {
    const C3DPoint* p[2] = {pairs.GetAt(k), pairs.GetAt(k + 1)};
    for (int order = 0; order < 2; ++order) {
      const C3DPoint* x = p[order];
      const C3DPoint* y = p[1 - order];
      // x stands for a and y for b here, so the third point must lie at a-c from x and b-c from y.
      // The other order swaps these roles.
      const C3DPoint* u = pointAt(x, dac, y, dbc);
      if (!u) continue;
      ma->Assign(*x);
      mb->Assign(*y);
      mc->Assign(*u);
      if (hasD) {
        // The fourth point is sought from a checked against b, then from b against c, then from c
        // against a. If all three fail, the triangle a, b, c still stands.
        const C3DPoint* w = pointAt(x, dad, y, dbd);
        if (!w) w = pointAt(y, dbd, u, dcd);
        if (!w) w = pointAt(u, dcd, x, dad);
        if (w) md->Assign(*w);
      }
      return mMatchedCount;
    }
    if (!hasD) continue;
    // No third point: the fourth may still close the triangle, exchanged order first.
    for (int order = 1; order >= 0; --order) {
      const C3DPoint* x = p[order];
      const C3DPoint* y = p[1 - order];
      // Here d takes the place of c, so c stays unmatched and three points are assigned.
      if (const C3DPoint* w = pointAt(x, dad, y, dbd)) {
        ma->Assign(*x);
        mb->Assign(*y);
        md->Assign(*w);
        return mMatchedCount;
      }
    }
  }
  if (!hasD) return mMatchedCount;

  // Triangles (a, c, d) and then (b, c, d), for patterns whose a-b edge is hidden.
  struct Phase {
    // Squared distances: first is the edge whose pairs are collected, fromX runs from x to d, and
    // check from y to d.
    float first, fromX, check;
    CControlPoint* mx;
    CControlPoint* my;
  };
  const Phase phases[2] = {{dac, dad, dcd, ma, mc}, {dbc, dbd, dcd, mb, mc}};
  for (const Phase& phase : phases) {
    frame.CollectPairsAtDistance(pairs, phase.first, t);
    for (int k = 0; k + 1 < pairs.GetCount(); k += 2) {
      const C3DPoint* p[2] = {pairs.GetAt(k), pairs.GetAt(k + 1)};
      for (int order = 0; order < 2; ++order) {
        const C3DPoint* x = p[order];
        const C3DPoint* y = p[1 - order];
        if (const C3DPoint* u = pointAt(x, phase.fromX, y, phase.check)) {
          phase.mx->Assign(*x);
          phase.my->Assign(*y);
          md->Assign(*u);
          return mMatchedCount;
        }
      }
    }
  }
  return mMatchedCount;
}

// For a two-point body the given position settles which marker is which, by each marker's distance
// from it. Bodies with more points go straight to FindPattern.
int CRigidBody::MatchTwoFromPosition(const C3DPointSet& frame, const Vec3& position) {
  const int n = frame.GetCount();
  const int m = ModelPointCount();
  if (n < 2 || m < 2) return mMatchedCount;
  const float t = PassTolerance(*this);
  // Squared distances of the two model points from the body's origin. They do not depend on
  // orientation, so a position alone is enough to compare with.
  const float r0 = ModelPoint(0)->GetWorking().LengthSquared();
  const float r1 = ModelPoint(1)->GetWorking().LengthSquared();
  C3DPointSet pairs(false);
  frame.CollectPairsAtDistance(pairs, WorkingDistance(*this, 0, 1), t);
  for (int k = 0; m == 2 && k + 1 < pairs.GetCount(); k += 2) {
    const C3DPoint* p[2] = {pairs.GetAt(k), pairs.GetAt(k + 1)};
    for (int order = 0; order < 2; ++order) {
      const C3DPoint* x = p[order];
      const C3DPoint* y = p[1 - order];
      const float g = x->GetPosition().DistanceSquared(position);
      const float e = y->GetPosition().DistanceSquared(position);
      if (!Agrees(g, r0, t) || !Agrees(e, r1, t)) continue;
      // Both orders can agree within the tolerance. With r0 1.0, r1 1.2, g 1.15 and e 1.05, each
      // end is off by 0.15 as it stands and by 0.05 exchanged, so the two are swapped.
      if (std::fabs(r0 - g) > std::fabs(r0 - e) && std::fabs(r1 - e) > std::fabs(r1 - g)) std::swap(x, y);
      ModelPoint(0)->Assign(*x);
      ModelPoint(1)->Assign(*y);
      return mMatchedCount;
    }
  }
  // The qualified name runs this class's search even where a derived class overrides it. It
  // returns 0 for a frame of fewer than three points.
  return CRigidBody::FindPattern(frame);
}

// Fills two parallel lists, longest distance first: entry k of pairs names the points whose
// distance is entry k of distances. It matches nothing itself and returns the current total.
int CRigidBody::BuildPairList(const C3DPointSet& frame, std::vector<float>& distances, std::vector<int>& pairs) {
  const int n = frame.GetCount();
  if (n < 2 || ModelPointCount() < 2) return 0;
  // A filled list is reused as it is, so distances must be emptied before a different frame is
  // passed.
  if (!distances.empty()) return mMatchedCount;
  std::vector<float> unsorted;
  std::vector<int> codes;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const C3DPoint* a = frame.GetAt(i);
      const C3DPoint* b = frame.GetAt(j);
      unsorted.push_back(a && b ? a->Distance(*b) : 0.0f);
      // The lower index sits in the low 16 bits and the higher one above it: points 2 and 5 give 5
      // * 65536 + 2 = 327682.
      codes.push_back(j << 16 | i);
    }
  }
  std::vector<size_t> order(unsorted.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting positions instead of values keeps each distance with its code, and the stable sort
  // leaves equal distances in frame order.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return unsorted[x] > unsorted[y]; });
  pairs.clear();
  for (size_t k : order) {
    distances.push_back(unsorted[k]);
    pairs.push_back(codes[k]);
  }
  return mMatchedCount;
}
