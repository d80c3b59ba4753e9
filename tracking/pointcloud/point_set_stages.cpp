// The reconstruction stages of C3DPointSet: rays of the working sets (one per camera
// slot, non-owning) become 3D points appended to the set. Rays move only as pointers;
// new points are owned by the set.

#include "tracking/core/geometry.h"
#include "tracking/core/point_3d.h"
#include "tracking/core/type_array.h"
#include "tracking/core/work_pool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

namespace {

constexpr float kBestStart = 1000000.0f;
constexpr float kPreviousNearLimit = 0.02f;  // squared metres
// Nanoseconds of one thread per ray pair of a refit, as measured on the rig.
constexpr int64_t kRefitPairWork = 40;
// Steps between the stages of fetching ahead in the merge walk.
constexpr int kWalkAhead = 2;
// Nanoseconds of one thread per ray pair of two cameras in the camera-pair stage.
constexpr int64_t kRayPairWork = 6;

struct PairResult {
  Vec3 e, f;
  float t1 = 0.0f, t2 = 0.0f;
};

// The pair test. Parallel rays have no closest points and never pass. All four
// conditions must hold, so the cheap distance test runs before the arc cosine.
bool PairTest(const CRay& r1, const CRay& r2, float d, const CAngleLimit& a, float lMin, float lMax,
              PairResult& out) {
  if (!r1.ClosestPointToRay(r2, out.t1, out.e) || !r2.ClosestPointToRay(r1, out.t2, out.f)) return false;
  if (!(out.e.DistanceSquared(out.f) <= d * d)) return false;
  if (lMin > 0.0f && (out.t1 < lMin || out.t2 < lMin)) return false;
  if (lMax > 0.0f && (out.t1 > lMax || out.t2 > lMax)) return false;
  return !a.On() || a.Within(r1, r2);
}

// A necessary condition of the pair test's distance clause, for rejecting most ray pairs
// of two cameras before the full test. With w joining the origins and n = u x v, the
// lines lie |w.n| / |n| apart, so a passing pair has |w.n| <= |d| |n| plus rounding.
// The rounding allowance (slack, in metres) is kept far above float error: 4e-4 of the
// origins' distances from the world origin, which also bound |w| and, through |n|, the
// along-ray distances. Non-finite values never reject.
bool MayPassPairTest(const CRay& r1, const CRay& r2, float d2, float slack) {
  const Vec3& u = r1.GetDirection();
  const Vec3& v = r2.GetDirection();
  const float nx = u.y * v.z - u.z * v.y;
  const float ny = u.z * v.x - u.x * v.z;
  const float nz = u.x * v.y - u.y * v.x;
  const Vec3& o1 = r1.GetOrigin();
  const Vec3& o2 = r2.GetOrigin();
  const float t = (o2.x - o1.x) * nx + (o2.y - o1.y) * ny + (o2.z - o1.z) * nz;
  const float n2 = nx * nx + ny * ny + nz * nz;
  // (|d||n| + slack)^2 <= 2 d^2 n^2 + 2 slack^2.
  return !(t * t > 2.0f * d2 * n2 + 2.0f * slack * slack);
}

Vec3 PairMid(const PairResult& pair) {
  Vec3 mid;
  mid.Add(pair.e, pair.f);
  mid.Scale(mid, 0.5f);
  return mid;
}

C3DPoint* MakePairPoint(int label, CRay* r1, CRay* r2, const PairResult& pair) {
  r1->SetDistance(pair.t1);
  r2->SetDistance(pair.t2);
  return new C3DPoint(label, PairMid(pair), r1, r2);
}

// A passing pair of the camera-pair stage, made while other camera pairs are intersected
// on other threads: the rays' distance values are written afterwards, in pair order, as
// if the points had been made one by one.
struct PendingPair {
  C3DPoint* point;
  CRay* r1;
  CRay* r2;
  float t1, t2;
};

// The pair of b's rays worth a full test for each ray of a, when every ray of a leaves
// one origin and every ray of b another (a camera's rays). Two lines that pass within d
// of each other lie in nearly the same plane through the baseline joining the origins:
// with b^ the baseline's direction, s the sine of a ray's angle to it and psi the
// orientation of its plane around it, |w . (u x v)| = |w| |u| |v| s_a s_b |sin(psi_b -
// psi_a)|, and the rejection of MayPassPairTest bounds that from above. So b's rays,
// sorted by psi in bands of s_b, need only be looked at within a window of psi around
// psi_a; the window is widened generously for float rounding, rays nearly along the
// baseline are always looked at, and any set the index cannot serve (mixed or
// non-finite origins, a baseline of zero) is tested ray by ray. The result is the same
// set of candidates as testing every pair, in the same order.
class EpipolarIndex {
 public:
  // False when the pair of sets must be tested ray by ray.
  bool Build(const CRaySet& a, const CRaySet& b, float d2) {
    if (!CommonOrigin(a, mOriginA) || !CommonOrigin(b, mOriginB)) return false;
    const double wx = static_cast<double>(mOriginB.x) - mOriginA.x;
    const double wy = static_cast<double>(mOriginB.y) - mOriginA.y;
    const double wz = static_cast<double>(mOriginB.z) - mOriginA.z;
    mBaseline = std::sqrt(wx * wx + wy * wy + wz * wz);
    if (!(mBaseline > 1e-6) || !std::isfinite(mBaseline)) return false;
    mAxis[0] = wx / mBaseline, mAxis[1] = wy / mBaseline, mAxis[2] = wz / mBaseline;
    // Two directions square to the baseline and to each other.
    AcrossAxis(mAxis, mE1, mE2);

    double lengthMinA = 1e300, lengthMaxA = 0.0, lengthMinB = 1e300, lengthMaxB = 0.0;
    for (int band = 0; band < kBands + 1; ++band) mBands[band].clear();
    for (int j = 0; j < b.GetCount(); ++j) {
      const CRay* ray = b.GetAt(j);
      if (!ray) continue;
      Placed p;
      if (!Place(*ray, p)) return false;
      lengthMinB = std::min(lengthMinB, p.length);
      lengthMaxB = std::max(lengthMaxB, p.length);
      p.index = j;
      mBands[BandOf(p.sine)].push_back(p);
    }
    mPlacedA.assign(a.GetCount(), Placed{});
    for (int i = 0; i < a.GetCount(); ++i) {
      const CRay* ray = a.GetAt(i);
      if (!ray) continue;
      if (!Place(*ray, mPlacedA[i])) return false;
      lengthMinA = std::min(lengthMinA, mPlacedA[i].length);
      lengthMaxA = std::max(lengthMaxA, mPlacedA[i].length);
    }
    if (lengthMaxA == 0.0 || lengthMaxB == 0.0) return false;
    for (int band = 0; band < kBands; ++band) {
      std::sort(mBands[band].begin(), mBands[band].end(),
                [](const Placed& x, const Placed& y) { return x.psi < y.psi; });
    }
    // The largest |w . (u x v)| that MayPassPairTest lets through, plus its rounding.
    const double reach = static_cast<double>(mOriginA.Length()) + mOriginB.Length();
    const double slack = 4e-4 * reach + 1e-6;
    const double lengths = lengthMaxA * lengthMaxB;
    const double passing = std::sqrt(2.0 * d2 * lengths * lengths * 1.0001 + 2.0 * slack * slack);
    const double rounding = (1e-5 * mBaseline + 1e-6 * reach) * lengths + 1e-9;
    mLimit = (passing + rounding) * 1.001 / (mBaseline * lengthMinA * lengthMinB);
    return std::isfinite(mLimit) && lengthMinA > 0.0 && lengthMinB > 0.0;
  }

  // The indices in b worth testing against ray i of a, ascending.
  const std::vector<int>& Candidates(int i) {
    mCandidates.clear();
    const Placed& p = mPlacedA[i];
    for (int band = 0; band < kBands; ++band) {
      const std::vector<Placed>& rays = mBands[band];
      if (rays.empty()) continue;
      const double sine = p.sine * kBandSine[band];
      const double window = sine > 0.0 ? mLimit / sine : 2.0;
      if (window >= 0.9) {
        for (const Placed& r : rays) mCandidates.push_back(r.index);
        continue;
      }
      const double half = std::asin(window) + 1e-9;
      // psi lies in [-pi/2, pi/2); orientations wrap around by pi.
      AddRange(rays, p.psi - half, p.psi + half);
      if (p.psi - half < -kHalfPi) AddRange(rays, p.psi - half + kPiDouble, kHalfPi);
      if (p.psi + half >= kHalfPi) AddRange(rays, -kHalfPi, p.psi + half - kPiDouble);
    }
    for (const Placed& r : mBands[kBands]) mCandidates.push_back(r.index);
    std::sort(mCandidates.begin(), mCandidates.end());
    mCandidates.erase(std::unique(mCandidates.begin(), mCandidates.end()), mCandidates.end());
    return mCandidates;
  }

 private:
  static constexpr int kBands = 3;
  static constexpr double kBandSine[kBands] = {0.5, 0.2, 0.05};  // least sine of each band
  static constexpr double kPiDouble = 3.14159265358979323846;
  static constexpr double kHalfPi = kPiDouble / 2.0;

  struct Placed {
    double psi = 0.0;     // orientation of the ray's plane around the baseline
    double sine = 0.0;    // sine of the angle to the baseline
    double length = 0.0;  // of the direction as stored
    int index = 0;
  };

  static bool CommonOrigin(const CRaySet& set, Vec3& origin) {
    bool first = true;
    for (int i = 0; i < set.GetCount(); ++i) {
      const CRay* ray = set.GetAt(i);
      if (!ray) continue;
      const Vec3& o = ray->GetOrigin();
      if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z)) return false;
      if (first) {
        origin = o;
        first = false;
      } else if (!(o.x == origin.x && o.y == origin.y && o.z == origin.z)) {
        return false;
      }
    }
    return !first;
  }

  static int BandOf(double sine) {
    for (int band = 0; band < kBands; ++band) {
      if (sine >= kBandSine[band]) return band;
    }
    return kBands;  // nearly along the baseline: always tested
  }

  bool Place(const CRay& ray, Placed& p) const {
    const Vec3& u = ray.GetDirection();
    const double ux = u.x, uy = u.y, uz = u.z;
    p.length = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (!(p.length > 0.0) || !std::isfinite(p.length)) return false;
    const double p1 = (ux * mE1[0] + uy * mE1[1] + uz * mE1[2]) / p.length;
    const double p2 = (ux * mE2[0] + uy * mE2[1] + uz * mE2[2]) / p.length;
    p.sine = std::hypot(p1, p2);
    double psi = std::atan2(p2, p1);  // (-pi, pi]; planes repeat every pi
    if (psi >= kHalfPi) psi -= kPiDouble;
    if (psi < -kHalfPi) psi += kPiDouble;
    p.psi = psi;
    return true;
  }

  void AddRange(const std::vector<Placed>& rays, double low, double high) {
    auto from = std::lower_bound(rays.begin(), rays.end(), low, [](const Placed& r, double v) { return r.psi < v; });
    for (; from != rays.end() && from->psi <= high; ++from) mCandidates.push_back(from->index);
  }

  Vec3 mOriginA, mOriginB;
  double mBaseline = 0.0;
  double mAxis[3] = {0, 0, 0}, mE1[3] = {0, 0, 0}, mE2[3] = {0, 0, 0};
  double mLimit = 0.0;
  std::vector<Placed> mBands[kBands + 1];
  std::vector<Placed> mPlacedA;
  std::vector<int> mCandidates;
};

// Sets this small are tested ray by ray: the index costs more than it saves.
constexpr int kIndexedPairWork = 256;

// Every ray of a against every ray of b, in order; each passing pair becomes a point,
// labelled when it is appended.
void CollectPairPoints(CRaySet& a, CRaySet& b, float d, float angle, float lMin, float lMax,
                       std::vector<PendingPair>& pending) {
  const float d2 = d * d;
  const CAngleLimit limit(angle);
  thread_local std::vector<float> reach;  // grows only
  reach.assign(static_cast<size_t>(b.GetCount()), 0.0f);
  for (int j = 0; j < b.GetCount(); ++j) {
    if (const CRay* rb = b.GetAt(j)) reach[j] = rb->GetOrigin().Length();
  }
  auto test = [&](CRay* ra, float reachA, int j) {
    CRay* rb = b.GetAt(j);
    if (!rb || !MayPassPairTest(*ra, *rb, d2, 4e-4f * (reachA + reach[j]) + 1e-6f)) return;
    PairResult pair;
    if (PairTest(*ra, *rb, d, limit, lMin, lMax, pair)) {
      pending.push_back({new C3DPoint(0, PairMid(pair), ra, rb), ra, rb, pair.t1, pair.t2});
    }
  };
  thread_local EpipolarIndex index;
  const bool indexed = a.GetCount() * b.GetCount() >= kIndexedPairWork && index.Build(a, b, d2);
  for (int i = 0; i < a.GetCount(); ++i) {
    CRay* ra = a.GetAt(i);
    if (!ra) continue;
    const float reachA = ra->GetOrigin().Length();
    if (indexed) {
      for (const int j : index.Candidates(i)) test(ra, reachA, j);
    } else {
      for (int j = 0; j < b.GetCount(); ++j) test(ra, reachA, j);
    }
  }
}

// Appends the pairs' points in order with the labels they would have had if added one by
// one (the set's count + 1 each), and leaves every ray the distance value of the last
// pair that holds it.
void AppendPoints(C3DPointSet& set, std::span<const std::vector<PendingPair>> lists) {
  size_t total = 0;
  for (const std::vector<PendingPair>& list : lists) total += list.size();
  if (total == 0) return;
  int at = set.GetCount();
  set.SetSize(at + static_cast<int>(total));
  for (const std::vector<PendingPair>& list : lists) {
    for (const PendingPair& pair : list) {
      pair.point->SetLabel(at + 1);
      pair.r1->SetDistance(pair.t1);
      pair.r2->SetDistance(pair.t2);
      set.ReplaceAt(at++, pair.point);
    }
  }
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

// Point indices of a set, each with a copy of its position, in cubic cells twice as
// wide as a search radius (plus 1% for float rounding of the distance test), so every
// point within the radius of a position lies in at most 2 x 2 x 2 cells around it. Each
// cell keeps its entries in ascending index order. Cell coordinates are clamped to 21
// bits and packed into one key: clamping keeps nearby points in the same or neighbouring
// cells, it only crowds far-away ones. Non-finite positions are kept out: they never
// pass a distance test.
class PointGrid {
 public:
  struct Entry {
    int index;
    Vec3 position;
  };
  using List = std::vector<Entry>;

  // False when the radius gives no usable cell size (zero, tiny or not finite).
  static bool Usable(float radius) {
    const float r = std::fabs(radius);
    return r >= 1e-6f && std::isfinite(r * r);
  }

  static bool Placeable(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

  PointGrid(float radius, int expectedPoints)
      : mReach(1.01 * std::fabs(static_cast<double>(radius))), mCell(2.0 * mReach) {
    // Crowded frames put many points in a cell, so the table starts at a quarter of the
    // points and grows when it must: a small table stays in cache.
    size_t capacity = 64;
    while (capacity < static_cast<size_t>(std::max(expectedPoints, 1)) / 4) capacity *= 2;
    mSlots.resize(capacity);
    mMask = capacity - 1;
  }

  uint64_t CellOf(const Vec3& v) const { return Pack(Index(v.x), Index(v.y), Index(v.z)); }

  // Indices must arrive in ascending order here; Insert keeps any order sorted.
  void Append(uint64_t cell, int index, const Vec3& position) { ListOf(cell).push_back({index, position}); }

  void Insert(uint64_t cell, int index, const Vec3& position) {
    List& list = ListOf(cell);
    list.insert(std::upper_bound(list.begin(), list.end(), index, EntryAfter), {index, position});
  }

  void Remove(uint64_t cell, int index) {
    const ptrdiff_t slot = At(cell);
    if (slot < 0) return;
    List& list = mSlots[slot].list;
    if (!list.empty() && list.back().index == index) {  // the walk's usual case
      list.pop_back();
      return;
    }
    auto at = std::lower_bound(list.begin(), list.end(), index, EntryBefore);
    if (at != list.end() && at->index == index) list.erase(at);
  }

  // Fetches ahead what a search around v will read: first (lists false) the table slots
  // of its cells, which hold the lists' sizes, later (lists true) the lists' last
  // entries, once the slots have arrived.
  void Prefetch(const Vec3& v, bool lists) const {
    ForCells(v, [&](uint64_t key) {
      if (!lists) {
        __builtin_prefetch(&mSlots[Hash(key) & mMask]);
      } else if (const Slot* slot = Find(key); slot && !slot->list.empty()) {
        __builtin_prefetch(&slot->list.back());
      }
    });
  }

  // Calls visit(list) for every non-empty cell that may hold a point within the radius
  // of v.
  template <class Visit>
  void ForNeighbours(const Vec3& v, const Visit& visit) const {
    // The point's own cell first: it most often holds the answer of a search, and the
    // other cells are then scanned only above it.
    const uint64_t own = CellOf(v);
    const Slot* first = Find(own);
    if (first && !first->list.empty()) visit(first->list);
    ForCells(v, [&](uint64_t key) {
      if (key == own) return;
      const Slot* slot = Find(key);
      if (slot && !slot->list.empty()) visit(slot->list);
    });
  }

 private:
  // Calls visit(key) for every cell that may hold a point within the radius of v.
  template <class Visit>
  void ForCells(const Vec3& v, const Visit& visit) const {
    int64_t low[3], high[3];
    const float c[3] = {v.x, v.y, v.z};
    for (int a = 0; a < 3; ++a) {
      low[a] = Index(static_cast<double>(c[a]) - mReach);
      high[a] = Index(static_cast<double>(c[a]) + mReach);
    }
    for (int64_t x = low[0]; x <= high[0]; ++x) {
      for (int64_t y = low[1]; y <= high[1]; ++y) {
        for (int64_t z = low[2]; z <= high[2]; ++z) visit(Pack(x, y, z));
      }
    }
  }

  static bool EntryAfter(int index, const Entry& e) { return index < e.index; }
  static bool EntryBefore(const Entry& e, int index) { return e.index < index; }

  static constexpr uint64_t kEmpty = ~0ull;
  static constexpr double kLimit = 1048576.0;  // 2^20 cells either way

  int64_t Index(double v) const {
    return static_cast<int64_t>(std::floor(std::clamp(v / mCell, -kLimit, kLimit - 1.0)));
  }

  static uint64_t Pack(int64_t x, int64_t y, int64_t z) {
    constexpr int64_t kOffset = 1048576;
    return static_cast<uint64_t>(x + kOffset) | (static_cast<uint64_t>(y + kOffset) << 21) |
           (static_cast<uint64_t>(z + kOffset) << 42);
  }

  static uint64_t Hash(uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  }

  // A cell's key and list together, so that a search reaches a list's entries after one
  // table line rather than a table line and a list header elsewhere.
  struct Slot {
    uint64_t key = kEmpty;
    List list;
  };

  // The table index of the cell's slot; -1 when the cell has none.
  ptrdiff_t At(uint64_t key) const {
    for (size_t at = Hash(key) & mMask;; at = (at + 1) & mMask) {
      if (mSlots[at].key == key) return static_cast<ptrdiff_t>(at);
      if (mSlots[at].key == kEmpty) return -1;
    }
  }

  const Slot* Find(uint64_t key) const {
    const ptrdiff_t at = At(key);
    return at < 0 ? nullptr : &mSlots[at];
  }

  // The list of the cell, created when missing; the table stays at most half full.
  List& ListOf(uint64_t key) {
    size_t at = Hash(key) & mMask;
    for (; mSlots[at].key != kEmpty; at = (at + 1) & mMask) {
      if (mSlots[at].key == key) return mSlots[at].list;
    }
    if (2 * (mUsed + 1) > mSlots.size()) {
      Grow();
      return ListOf(key);
    }
    ++mUsed;
    mSlots[at].key = key;
    return mSlots[at].list;
  }

  void Grow() {
    std::vector<Slot> slots(mSlots.size() * 2);
    const size_t mask = slots.size() - 1;
    for (Slot& slot : mSlots) {
      if (slot.key == kEmpty) continue;
      size_t at = Hash(slot.key) & mask;
      while (slots[at].key != kEmpty) at = (at + 1) & mask;
      slots[at].key = slot.key;
      slots[at].list.swap(slot.list);
    }
    mSlots.swap(slots);
    mMask = mask;
  }

  double mReach;  // the radius with its rounding allowance
  double mCell;
  size_t mMask = 0;
  size_t mUsed = 0;
  std::vector<Slot> mSlots;  // cells by open addressing
};

// Drops the marked slots of set, keeping the order of the others; owned points that go
// are deleted. The capacity stays, as with RemoveAt.
void RemoveMarked(C3DPointSet& set, const std::vector<char>& marked, int from) {
  const int n = set.GetCount();
  int kept = from;
  for (int i = from; i < n; ++i) {
    C3DPoint* p = set.GetAt(i);
    if (marked[i - from]) {
      if (set.OwnsItems()) delete p;
      set.ReplaceAt(i, nullptr);
      continue;
    }
    if (kept != i) {
      set.ReplaceAt(kept, p);
      set.ReplaceAt(i, nullptr);
    }
    ++kept;
  }
  set.SetSize(kept);
}

// The merge walk of the two MergeClosePoints forms: from the last point down to
// first + 1, the nearest earlier point by index within the radius absorbs the point
// (absorb(earlier index, later index)), which then leaves the set. Only points that
// absorb move, so the grid follows them; a point is taken out of the grid when its turn
// comes, which leaves exactly the earlier points in it.
// finish() runs once the walk is over, before the merged points leave the set.
template <class Absorb, class Finish>
void MergeWalk(C3DPointSet& set, float radius, int first, const Absorb& absorb, const Finish& finish) {
  first = std::max(first, 0);
  const int n = set.GetCount();
  if (n - first < 2) return;
  const float r2 = radius * radius;
  std::vector<char> merged(n - first, 0);
  if (!PointGrid::Usable(radius)) {
    for (int i = n - 1; i > first; --i) {
      C3DPoint* p = set.GetAt(i);
      if (!p) continue;
      for (int k = i - 1; k >= first; --k) {
        C3DPoint* q = set.GetAt(k);
        if (q && q->DistanceSquared(*p) <= r2) {
          absorb(k, i);
          merged[i - first] = 1;
          break;
        }
      }
    }
    finish();
    RemoveMarked(set, merged, first);
    return;
  }

  PointGrid grid(radius, n - first);
  std::vector<uint64_t> cells(n - first);
  std::vector<char> placed(n - first, 0);
  for (int i = first; i < n; ++i) {
    const C3DPoint* p = set.GetAt(i);
    if (!p || !PointGrid::Placeable(p->GetPosition())) continue;
    cells[i - first] = grid.CellOf(p->GetPosition());
    placed[i - first] = 1;
    grid.Append(cells[i - first], i, p->GetPosition());
  }
  // The walk is memory bound: the next steps' points, table slots and lists are fetched
  // ahead, each stage a few steps after the one before.
  auto ahead = [&](int k, int stage) {
    if (k <= first || !placed[k - first]) return;
    if (stage == 0) {
      __builtin_prefetch(set.GetAt(k));
    } else {
      grid.Prefetch(set.GetAt(k)->GetPosition(), stage == 2);
    }
  };
  for (int i = n - 1; i > first; --i) {
    ahead(i - 3 * kWalkAhead, 0);
    ahead(i - 2 * kWalkAhead, 1);
    ahead(i - kWalkAhead, 2);
    if (!placed[i - first]) continue;  // null or non-finite: no earlier point is near it
    C3DPoint* p = set.GetAt(i);
    grid.Remove(cells[i - first], i);
    int best = -1;
    const Vec3& position = p->GetPosition();
    // The same distance as q->DistanceSquared(*p), from the copied positions.
    grid.ForNeighbours(position, [&](const std::vector<PointGrid::Entry>& list) {
      for (auto at = list.rbegin(); at != list.rend() && at->index > best; ++at) {
        if (at->position.DistanceSquared(position) <= r2) {
          best = at->index;
          break;
        }
      }
    });
    if (best < 0) continue;
    C3DPoint* q = set.GetAt(best);
    grid.Remove(cells[best - first], best);
    absorb(best, i);
    merged[i - first] = 1;
    if (PointGrid::Placeable(q->GetPosition())) {
      cells[best - first] = grid.CellOf(q->GetPosition());
      grid.Insert(cells[best - first], best, q->GetPosition());
    } else {
      placed[best - first] = 0;
    }
  }
  finish();
  RemoveMarked(set, merged, first);
}

// C3DPoint::MergeFromSimple for the merge walk, with the same results, without refitting
// every ray pair of the growing point each time. A cold frame yields hundreds of
// thousands of pair points, and a crowd of them hands its rays on from point to point
// (each merge refits the earlier point over every pair of its rays, up to one ray per
// camera). Here a point keeps the sums of its accepted pair midpoints, so a merge
// evaluates only the pairs it adds or drops. The sums must equal the refit's in-order
// double sums bit for bit: they do when every term lies on a grid of 2^low and their
// magnitudes stay far below 2^(53 + low), since every sum is then exact in any order.
// A point that leaves those bounds (or has rays outside cameras 1..64, null rays or
// two rays of one camera) falls back to the plain merge. A point's fit also holds its
// ray list, in order, from its first merge until the walk is over: the points' lists
// are written once at the end instead of growing and freeing at every merge.
class MergeFits {
 public:
  MergeFits(C3DPointSet& set, int first, float d, float a)
      : mSet(set),
        mFirst(first),
        mD(d),
        mD2(d * d),
        mA(a),
        mSlot(std::max(set.GetCount() - first, 0), -1),
        mList(mSlot.size(), kInPoint) {}

  void Absorb(int qi, int pi) {
    C3DPoint& q = *mSet.GetAt(qi);
    C3DPoint& p = *mSet.GetAt(pi);
    const int sq = Take(qi, q);
    const int sp = sq >= 0 ? Take(pi, p) : -1;
    if (sq < 0 || sp < 0) {
      // A fit that failed to build was built from its point; any other is untouched.
      if (sq >= 0) Restore(qi, q, mFits[sq].rays.data(), static_cast<int>(mFits[sq].rays.size()));
      if (const int slot = mSlot[pi - mFirst]; slot >= 0) {
        Restore(pi, p, mFits[slot].rays.data(), static_cast<int>(mFits[slot].rays.size()));
      }
      return Plain(qi, pi, q, p);
    }
    Fit& fq = mFits[sq];
    Fit& fp = mFits[sp];
    uint64_t qCameras = 0;
    for (const RayFit& r : fq.rays) {
      qCameras |= Bit(r.camera);
      mRayOf[r.camera] = r.ray;
    }
    int added = 0, dropped = 0, shared = 0;
    for (const RayFit& r : fp.rays) {
      if (!(qCameras & Bit(r.camera))) {
        ++added;
      } else {
        ++dropped;
        if (mRayOf[r.camera] == r.ray) ++shared;
      }
    }
    if (added == 0) {  // no new camera: p only loses its rays
      Release(pi);
      mList[pi - mFirst] = kEmptied;
      return;
    }
    // Pairs to evaluate starting from p's fit (drop p's rays that q replaces, add q's
    // own) or from q's (add p's rays of new cameras); the cheaper start is taken.
    const int64_t nq = static_cast<int64_t>(fq.rays.size());
    const int64_t np = static_cast<int64_t>(fp.rays.size());
    const int64_t total = nq + added;
    const bool fromP = (dropped - shared) * np + (nq - shared) * total < added * total;
    if (fromP) {
      // p's list, should Replace fail after rewriting it.
      if (mList[pi - mFirst] == kInFit) mPrevious.assign(fp.rays.begin(), fp.rays.end());
      std::swap(fq, fp);  // q's slot works on p's fit; buffers keep circulating
    }
    Fit& fit = fq;
    const double start[3] = {fit.bound[0], fit.bound[1], fit.bound[2]};
    bool exact = true;
    if (fromP) {
      exact = Replace(fit, fp, qCameras);
    } else {
      // The ray list as MergeFromSimple leaves it: q's rays, then p's of new cameras.
      for (size_t k = 0; k < fp.rays.size() && exact; ++k) {
        if (!(qCameras & Bit(fp.rays[k].camera))) exact = AddRay(fit, fp.rays[k].ray);
      }
    }
    if (!exact || !Bounded(fit, start)) {
      // Back to the lists before the merge: q's fit only grew at its end, or (from p)
      // stands untouched in p's slot; p's was kept aside when Replace took it.
      if (fromP) {
        Restore(qi, q, fp.rays.data(), static_cast<int>(fp.rays.size()));
        Restore(pi, p, mPrevious.data(), static_cast<int>(mPrevious.size()));
      } else {
        Restore(qi, q, fit.rays.data(), static_cast<int>(nq));
        Restore(pi, p, fp.rays.data(), static_cast<int>(fp.rays.size()));
      }
      return Plain(qi, pi, q, p);
    }
    // The points' ray lists are written once the walk is over: q's lives in its fit
    // until then, p's is emptied.
    mList[qi - mFirst] = kInFit;
    mList[pi - mFirst] = kEmptied;
    Release(pi);
    if (fit.accepted >= 2) {
      const double n = fit.accepted;
      q.SetPosition(Vec3(static_cast<float>(fit.sum[0] / n), static_cast<float>(fit.sum[1] / n),
                         static_cast<float>(fit.sum[2] / n)));
    }
    WriteDistances(fit);
  }

  // Writes the ray lists the walk kept in fits, and empties the merged points'.
  void Finish() {
    for (size_t k = 0; k < mList.size(); ++k) {
      const int index = mFirst + static_cast<int>(k);
      if (mList[k] == kEmptied) {
        mSet.GetAt(index)->ClearRays();
        mList[k] = kInPoint;
      } else if (mList[k] == kInFit) {
        const Fit& fit = mFits[mSlot[k]];
        Restore(index, *mSet.GetAt(index), fit.rays.data(), static_cast<int>(fit.rays.size()));
      }
    }
  }

 private:
  struct RayFit {
    CRay* ray;
    CRay* last;         // the partner whose pair gave the ray its distance value
    uint64_t partners;  // cameras of the rays it makes an accepted pair with
    float t;
    int camera;
  };
  struct Fit {
    double sum[3] = {0.0, 0.0, 0.0};
    double bound[3] = {0.0, 0.0, 0.0};  // per axis: the terms' magnitudes summed
    int low[3] = {0, 0, 0};              // per axis: every term is a multiple of 2^low
    int accepted = 0;
    std::vector<RayFit> rays;  // in the point's ray order
  };
  struct Term {
    bool accepted = false;
    double m[3] = {0.0, 0.0, 0.0};
  };

  static uint64_t Bit(int camera) { return 1ull << (camera - 1); }

  // One pair as C3DPoint::Refit weighs it: the same operations, so the same values (the
  // arc cosine last, as it costs most).
  Term Evaluate(const CRay& ri, const CRay& rj) const {
    Term term;
    float ti = 0.0f, tj = 0.0f;
    Vec3 e, f;
    if (!ri.ClosestPointToRay(rj, ti, e) || !rj.ClosestPointToRay(ri, tj, f)) return term;
    if (e.DistanceSquared(f) > mD2) return term;
    if (mA > 0.0f && mLimit.Below(ri, rj)) return term;
    term.accepted = true;
    term.m[0] = 0.5 * (static_cast<double>(e.x) + f.x);
    term.m[1] = 0.5 * (static_cast<double>(e.y) + f.y);
    term.m[2] = 0.5 * (static_cast<double>(e.z) + f.z);
    return term;
  }

  // Counts an accepted pair in (sign 1) or out (-1); false when a term is off every
  // usable grid (not finite, subnormal).
  static bool Apply(Fit& fit, const Term& term, double sign) {
    for (int c = 0; c < 3; ++c) {
      const double v = term.m[c];
      if (v == 0.0) continue;
      if (!std::isfinite(v)) return false;
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
      if (exponent == 0) return false;
      const uint64_t mantissa = (bits & ((1ull << 52) - 1)) | (1ull << 52);
      fit.low[c] = std::min(fit.low[c], exponent - 1075 + __builtin_ctzll(mantissa));
      fit.sum[c] += sign * v;
      fit.bound[c] += sign * std::fabs(v);
    }
    fit.accepted += sign > 0.0 ? 1 : -1;
    return true;
  }

  // Multiples of 2^low whose magnitudes sum to at most bound add up exactly in doubles,
  // in any order; the margin covers the rounding of bound itself.
  static bool Bounded(const Fit& fit, const double* peak) {
    for (int c = 0; c < 3; ++c) {
      if (!(2.0 * std::max(std::fabs(peak[c]), std::fabs(fit.bound[c])) + 0x1p-20 < std::ldexp(1.0, 53 + fit.low[c]))) {
        return false;
      }
    }
    return true;
  }

  bool AddRay(Fit& fit, CRay* ray) const {
    RayFit added{ray, nullptr, 0, 0.0f, ray->GetCameraNumber()};
    for (RayFit& other : fit.rays) {
      const Term term = Evaluate(*other.ray, *ray);
      if (!term.accepted) continue;
      if (!Apply(fit, term, 1.0)) return false;
      other.partners |= Bit(added.camera);
      added.partners |= Bit(other.camera);
    }
    fit.rays.push_back(added);
    return true;
  }

  bool RemoveAt(Fit& fit, int k) const {
    const RayFit gone = fit.rays[k];
    fit.rays.erase(fit.rays.begin() + k);
    for (RayFit& other : fit.rays) {
      if (!(gone.partners & Bit(other.camera))) continue;
      if (!Apply(fit, Evaluate(*other.ray, *gone.ray), -1.0)) return false;
      other.partners &= ~Bit(gone.camera);
    }
    return true;
  }

  // p's fit becomes the fit of q's rays (qFit's, in order) followed by p's rays of
  // cameras q lacks.
  bool Replace(Fit& fit, const Fit& qFit, uint64_t qCameras) {
    for (int k = static_cast<int>(fit.rays.size()) - 1; k >= 0; --k) {
      const RayFit& r = fit.rays[k];
      if ((qCameras & Bit(r.camera)) && mRayOf[r.camera] != r.ray && !RemoveAt(fit, k)) return false;
    }
    uint64_t present = 0;
    for (const RayFit& r : fit.rays) present |= Bit(r.camera);
    for (const RayFit& r : qFit.rays) {
      if (!(present & Bit(r.camera)) && !AddRay(fit, r.ray)) return false;
    }
    for (int k = 0; k < static_cast<int>(fit.rays.size()); ++k) mAt[fit.rays[k].camera] = k;
    mOrdered.clear();
    for (const RayFit& r : qFit.rays) mOrdered.push_back(fit.rays[mAt[r.camera]]);
    for (const RayFit& r : fit.rays) {
      if (!(qCameras & Bit(r.camera))) mOrdered.push_back(r);
    }
    fit.rays.assign(mOrdered.begin(), mOrdered.end());
    return true;
  }

  // Refit leaves each ray the distance of its last accepted pair in pair order: the pair
  // with its accepted partner latest in the ray list.
  void WriteDistances(Fit& fit) {
    const int n = static_cast<int>(fit.rays.size());
    for (int k = 0; k < n; ++k) {
      RayFit& r = fit.rays[k];
      if (!r.partners) continue;
      // Most rays pair with nearly every other: the latest partner is found from the end.
      int j = n - 1;
      while (!(r.partners & Bit(fit.rays[j].camera))) --j;
      CRay* partner = fit.rays[j].ray;
      if (partner != r.last) {
        Vec3 e;
        r.ray->ClosestPointToRay(*partner, r.t, e);
        r.last = partner;
      }
      r.ray->SetDistance(r.t);
    }
  }

  // The slot of the point's fit, built when missing; -1 when the point cannot have one.
  int Take(int index, const C3DPoint& point) {
    int& slot = mSlot[index - mFirst];
    if (slot >= 0) return slot;
    if (!mFree.empty()) {
      slot = mFree.back();
      mFree.pop_back();
    } else {
      slot = static_cast<int>(mFits.size());
      mFits.emplace_back();
    }
    Fit& fit = mFits[slot];
    uint64_t cameras = 0;
    for (int k = 0; k < point.GetRayCount(); ++k) {
      CRay* ray = point.GetRay(k);
      const int camera = ray ? ray->GetCameraNumber() : 0;
      if (camera < 1 || camera > kCameras || (cameras & Bit(camera)) || !AddRay(fit, ray)) {
        Release(index);
        return -1;
      }
      cameras |= Bit(camera);
    }
    if (Bounded(fit, fit.bound)) return slot;
    Release(index);
    return -1;
  }

  // The fit is emptied; its buffer stays for the next point.
  void Release(int index) {
    int& slot = mSlot[index - mFirst];
    if (slot < 0) return;
    Fit& fit = mFits[slot];
    fit.sum[0] = fit.sum[1] = fit.sum[2] = 0.0;
    for (int c = 0; c < 3; ++c) {
      fit.bound[c] = 0.0;
      fit.low[c] = 0;
    }
    fit.accepted = 0;
    fit.rays.clear();
    mFree.push_back(slot);
    slot = -1;
  }

  void Plain(int qi, int pi, C3DPoint& q, C3DPoint& p) {
    Release(qi);
    Release(pi);
    q.MergeFromSimple(p, mD, mA);
  }

  // The point's ray list becomes the n rays given, when its fit held it.
  void Restore(int index, C3DPoint& point, const RayFit* rays, int n) {
    char& list = mList[index - mFirst];
    if (list != kInFit) return;
    mRayList.clear();
    for (int k = 0; k < n; ++k) mRayList.push_back(rays[k].ray);
    point.ClearRays();
    point.AddRays(mRayList.data(), n);
    list = kInPoint;
  }

  static constexpr int kCameras = 64;  // one bit per camera

  C3DPointSet& mSet;
  int mFirst;
  float mD, mD2, mA;
  CAngleLimit mLimit{mA};
  std::vector<int> mSlot;  // per point from first: its fit in mFits, or -1
  std::vector<Fit> mFits;
  std::vector<int> mFree;
  CRay* mRayOf[kCameras + 1] = {};  // q's ray of each camera, while q's cameras say so
  int mAt[kCameras + 1] = {};
  std::vector<RayFit> mOrdered;
  std::vector<CRay*> mRayList;
  std::vector<RayFit> mPrevious;
  // Per point from first: where its ray list stands.
  static constexpr char kInPoint = 0, kInFit = 1, kEmptied = 2;
  std::vector<char> mList;
};

// The two views of the points' rays that settling shared rays works on. PointRays asks
// the points themselves. RayKeyMirror keeps every point's ray keys in list order in flat
// arrays, so the settling loop reads a few cache lines instead of a point, its ray list
// and every ray; it serves sets whose rays are non-null and of distinct cameras 1..64
// (what the merge walk leaves) and small point ids, where keys are unique within a
// point and two points share a ray exactly when they hold the same key. Both also index
// the points by ray key: the points from first on holding each key, built once at the
// start.
class PointRays {
 public:
  PointRays(C3DPointSet& set, int first) : mSet(set) {
    for (int i = first; i < set.GetCount(); ++i) {
      if (!set.GetAt(i)) continue;
      ForKeys(i, [&](int32_t key) {
        std::vector<int>& list = mHolders[key];
        if (list.empty() || list.back() != i) list.push_back(i);
      });
    }
  }

  int Count(int i) const { return mSet.GetAt(i)->GetRayCount(); }
  int Age(int i) const { return mSet.GetAt(i)->GetAge(); }
  bool Shares(int i, int j) const {
    const C3DPoint* q = mSet.GetAt(j);
    return q && mSet.GetAt(i)->GetRays().CountShared(q->GetRays()) > 0;
  }
  template <class Visit>
  void ForKeys(int i, const Visit& visit) const {
    const C3DPoint* p = mSet.GetAt(i);
    for (int r = 0; r < p->GetRayCount(); ++r) {
      if (const CRay* ray = p->GetRay(r)) visit(ray->GetKey());
    }
  }
  // The points holding the key, ascending.
  std::span<const int> Holders(int32_t key) const {
    auto at = mHolders.find(key);
    if (at == mHolders.end()) return {};
    return at->second;
  }
  bool RemoveShared(int loser, int winner) {
    return mSet.GetAt(loser)->RemoveSharedRays(mSet.GetAt(winner)->GetRays());
  }
  void RemoveAt(int i, int x) { mSet.GetAt(i)->RemoveRayAt(x); }

 private:
  C3DPointSet& mSet;
  std::unordered_map<int32_t, std::vector<int>> mHolders;
};

class RayKeyMirror {
 public:
  // False when some point of the set breaks the conditions above.
  bool Build(C3DPointSet& set, int first) {
    mSet = &set;
    mFirst = first;
    const int n = std::max(set.GetCount() - first, 0);
    mPoints.assign(n, Point{});
    mKeys.clear();
    int cameras = 0, width = 0;
    for (int i = 0; i < n; ++i) {
      Point& point = mPoints[i];
      point.start = static_cast<int>(mKeys.size());
      const C3DPoint* p = set.GetAt(first + i);
      if (!p) continue;
      for (int r = 0; r < p->GetRayCount(); ++r) {
        const CRay* ray = p->GetRay(r);
        const int camera = ray ? ray->GetCameraNumber() : 0;
        if (camera < 1 || camera > 64 || (point.mask & Bit(camera))) return false;
        point.mask |= Bit(camera);
        mKeys.push_back(ray->GetKey());
        cameras = std::max(cameras, camera);
        width = std::max(width, LowOf(ray->GetKey()) + 1);
      }
      point.count = p->GetRayCount();
      point.age = p->GetAge();
    }
    // Holders by key, in one table of runs: a key's slot is (camera - 1) * width + low.
    // Point ids are small in practice; a table far larger than the keys is not built.
    const size_t table = static_cast<size_t>(cameras) * width;
    if (table > std::max<size_t>(65536, 8 * mKeys.size())) return false;
    mWidth = width;
    mRunStart.assign(static_cast<size_t>(cameras) * width + 1, 0);
    for (const int32_t key : mKeys) ++mRunStart[SlotOf(key) + 1];
    for (size_t k = 1; k < mRunStart.size(); ++k) mRunStart[k] += mRunStart[k - 1];
    mHolders.resize(mKeys.size());
    std::vector<int> fill(mRunStart.begin(), mRunStart.end() - 1);
    for (int i = 0; i < n; ++i) {
      for (int x = 0; x < mPoints[i].count; ++x) mHolders[fill[SlotOf(mKeys[mPoints[i].start + x])]++] = first + i;
    }
    return true;
  }

  int Count(int i) const { return mPoints[i - mFirst].count; }
  int Age(int i) const { return mPoints[i - mFirst].age; }

  bool Shares(int i, int j) const {
    const Point& pi = mPoints[i - mFirst];
    const Point& pj = mPoints[j - mFirst];
    const uint64_t both = pi.mask & pj.mask;
    if (!both) return false;
    const int32_t* ki = &mKeys[pi.start];
    const int32_t* kj = &mKeys[pj.start];
    for (int x = 0; x < pi.count; ++x) {
      if (!(both & Bit(CameraOf(ki[x])))) continue;
      for (int y = 0; y < pj.count; ++y) {
        if (kj[y] == ki[x]) return true;
      }
    }
    return false;
  }

  template <class Visit>
  void ForKeys(int i, const Visit& visit) const {
    const Point& point = mPoints[i - mFirst];
    for (int x = 0; x < point.count; ++x) visit(mKeys[point.start + x]);
  }

  std::span<const int> Holders(int32_t key) const {
    const size_t slot = SlotOf(key);
    return {mHolders.data() + mRunStart[slot], mHolders.data() + mRunStart[slot + 1]};
  }

  // C3DPoint::RemoveSharedRays of the loser against the winner: with keys unique in a
  // point, exactly the loser's rays whose keys the winner holds go, the rest keep their
  // order.
  bool RemoveShared(int loser, int winner) {
    const Point& l = mPoints[loser - mFirst];
    const Point& w = mPoints[winner - mFirst];
    const uint64_t both = l.mask & w.mask;
    if (!both) return false;
    const int32_t* kw = &mKeys[w.start];
    bool removed = false;
    for (int x = l.count - 1; x >= 0; --x) {
      const int32_t key = mKeys[l.start + x];
      if (!(both & Bit(CameraOf(key)))) continue;
      for (int y = 0; y < w.count; ++y) {
        if (kw[y] == key) {
          RemoveAt(loser, x);
          removed = true;
          break;
        }
      }
    }
    return removed;
  }

  void RemoveAt(int i, int x) {
    mSet->GetAt(i)->RemoveRayAt(x);
    Point& point = mPoints[i - mFirst];
    int32_t* keys = &mKeys[point.start];
    point.mask &= ~Bit(CameraOf(keys[x]));
    std::memmove(keys + x, keys + x + 1, sizeof(int32_t) * (point.count - x - 1));
    --point.count;
  }

 private:
  struct Point {
    uint64_t mask = 0;  // cameras of the rays
    int start = 0;      // first key in mKeys
    int count = 0;
    int age = 0;
  };

  static uint64_t Bit(int camera) { return 1ull << (camera - 1); }
  static int CameraOf(int32_t key) { return static_cast<int>(static_cast<uint32_t>(key) >> 16); }
  static int LowOf(int32_t key) { return static_cast<int>(static_cast<uint32_t>(key) & 0xFFFFu); }
  size_t SlotOf(int32_t key) const {
    return static_cast<size_t>(CameraOf(key) - 1) * mWidth + static_cast<size_t>(LowOf(key));
  }

  C3DPointSet* mSet = nullptr;
  int mFirst = 0;
  size_t mWidth = 0;
  std::vector<Point> mPoints;
  std::vector<int32_t> mKeys;
  std::vector<int> mRunStart, mHolders;
};

// Every pair of points from first on that shares a ray, in index order, settled by the
// rules of ResolveSharedRays; rays reads and removes the rays. Rays only leave points
// here, so a pair that shares no ray when its first point's turn comes never will: the
// holders of the first point's keys name every pair that may, and each is still checked
// at its turn.
template <class Rays>
int SettleSharedRays(C3DPointSet& set, const C3DPointSet& previous, float d, float a, int first, Rays& rays) {
  auto lose = [&](int loser, int winner, float refitD) {
    if (rays.RemoveShared(loser, winner)) set.GetAt(loser)->Refit(refitD, a);
  };
  auto nearestPrevious = [&previous](const C3DPoint& p) {
    const C3DPoint* near = previous.FindNearest(p.GetPosition());
    return near ? near->DistanceSquared(p) : kBestStart;
  };
  std::vector<int> partners;
  int found = 0;
  for (int i = first; i < set.GetCount(); ++i) {
    C3DPoint* p = set.GetAt(i);
    if (!p) continue;
    partners.clear();
    rays.ForKeys(i, [&](int32_t key) {
      const std::span<const int> run = rays.Holders(key);
      partners.insert(partners.end(), std::upper_bound(run.begin(), run.end(), i), run.end());
    });
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    for (const int j : partners) {
      if (!rays.Shares(i, j)) continue;
      C3DPoint* q = set.GetAt(j);
      ++found;
      const int np = rays.Count(i);
      const int nq = rays.Count(j);
      if (std::abs(np - nq) >= 2 || (np != nq && std::min(np, nq) <= 1)) {
        if (np < nq) lose(i, j, d);
        else lose(j, i, d);
        continue;
      }
      if (previous.GetCount() > 0) {
        const float gp = nearestPrevious(*p);
        const float gq = nearestPrevious(*q);
        if (gp != gq && (gp < kPreviousNearLimit || gq < kPreviousNearLimit)) {
          if (gq > gp) lose(j, i, kPreviousNearLimit);
          else lose(i, j, kPreviousNearLimit);
          continue;
        }
      }
      if (rays.Age(i) != rays.Age(j)) {
        if (rays.Age(i) < rays.Age(j)) lose(i, j, d);
        else lose(j, i, d);
        continue;
      }
      if (np != nq) {
        if (np < nq) lose(i, j, d);
        else lose(j, i, d);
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
            rays.RemoveAt(i, x);
            p->Refit(d, a);
          } else {
            rays.RemoveAt(j, y);
            q->Refit(d, a);
          }
          settled = true;
        }
      }
    }
  }
  return found;
}

// C3DPoint::Refit of every point from first on, split over the work pool; the points
// must share no ray.
void RefitFrom(C3DPointSet& set, int first, float d, float a) {
  const int count = set.GetCount() - first;
  int64_t work = 0;
  for (int i = first; i < set.GetCount(); ++i) {
    const int64_t n = set.GetAt(i)->GetRayCount();
    work += kRefitPairWork * n * (n - 1) / 2;
  }
  cWorkPool::Shared().Run(count, work, [&set, first, d, a](int i) { set.GetAt(first + i)->Refit(d, a); });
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
  const CAngleLimit limit(a);
  const int first = GetCount();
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
        if (r2 && PairTest(*r, *r2, d, limit, lMin, lMax, pair)) {
          point = MakePairPoint(GetCount() + 1, r, r2, pair);
          working.GetAt(s)->ReplaceAt(k, nullptr);
          working.GetAt(s2)->ReplaceAt(k, nullptr);
          partner = s2;
        }
      }
      if (partner < 0) break;  // the first camera with the label found no partner
      s = partner + 1;
    }
    if (point) Add(point);
  }
  // The final refits: each touches only its own point and rays, so they may run side
  // by side, once every label has been walked.
  RefitFrom(*this, first, d, a);
  for (int s = 0; s < slots; ++s) {
    if (CRaySet* set = working.GetAt(s)) set->Compact(0);
  }
  return GetCount();
}

int C3DPointSet::IntersectCameraPairs(CRaySetArray& working, float d, float a, float lMin, float lMax) {
  // The first cold frames create a great many points. Camera pairs are intersected side
  // by side, each into its own list; the rays are only read there, and the lists are
  // appended in pair order, so the set ends as if the pairs had been walked one by one.
  struct CameraPair {
    CRaySet* a;
    CRaySet* b;
  };
  // Kept from frame to frame on this thread: they only grow. The jobs reach them through
  // these references (a thread_local named in a job would be the worker's own).
  thread_local std::vector<CameraPair> pairScratch;
  thread_local std::vector<std::vector<PendingPair>> foundScratch;
  std::vector<CameraPair>& pairs = pairScratch;
  std::vector<std::vector<PendingPair>>& found = foundScratch;
  pairs.clear();
  int64_t work = 0;
  const int slots = working.GetCount();
  for (int i = 0; i < slots; ++i) {
    if (!NonEmpty(working.GetAt(i))) continue;
    for (int j = i + 1; j < slots; ++j) {
      if (NonEmpty(working.GetAt(j))) {
        pairs.push_back({working.GetAt(i), working.GetAt(j)});
        work += kRayPairWork * working.GetAt(i)->GetCount() * working.GetAt(j)->GetCount();
      }
    }
  }
  if (found.size() < pairs.size()) found.resize(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) found[k].clear();
  cWorkPool::Shared().Run(static_cast<int>(pairs.size()), work, [&](int k) {
    CollectPairPoints(*pairs[k].a, *pairs[k].b, d, a, lMin, lMax, found[k]);
  });
  AppendPoints(*this, std::span<const std::vector<PendingPair>>(found.data(), pairs.size()));
  return GetCount();
}

int C3DPointSet::IntersectRaySets(CRaySet& a, CRaySet& b, float d, float angle, float lMin, float lMax) {
  thread_local std::vector<PendingPair> found;  // grows only
  found.clear();
  CollectPairPoints(a, b, d, angle, lMin, lMax, found);
  AppendPoints(*this, std::span<const std::vector<PendingPair>>(&found, 1));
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
  const CAngleLimit limit(angle);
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
    if (rb && PairTest(*ra, *rb, d, limit, lMin, lMax, pair)) Add(MakePairPoint(GetCount() + 1, ra, rb, pair));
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
        if (!p) continue;
        // Both tests must pass; the distance is the cheaper one.
        Vec3 foot;
        const float t = r->ClosestPointTo(p->GetPosition(), foot);
        if (!(foot.DistanceSquared(p->GetPosition()) <= d2)) continue;
        if (p->FindRayFromCamera(r->GetCameraNumber()) >= 0) continue;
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
  MergeWalk(
      *this, radius, first, [&](int q, int p) { GetAt(q)->MergeFrom(*GetAt(p), d, a, working); }, [] {});
}

void C3DPointSet::MergeClosePointsSimple(float radius, float d, float a, int first) {
  MergeFits fits(*this, std::max(first, 0), d, a);
  MergeWalk(*this, radius, first, [&](int q, int p) { fits.Absorb(q, p); }, [&] { fits.Finish(); });
}

int C3DPointSet::ResolveSharedRays(const C3DPointSet& previous, float d, float a, int first) {
  first = std::max(first, 0);
  RayKeyMirror mirror;
  if (mirror.Build(*this, first)) return SettleSharedRays(*this, previous, d, a, first, mirror);
  PointRays rays(*this, first);
  return SettleSharedRays(*this, previous, d, a, first, rays);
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
