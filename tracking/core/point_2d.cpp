#include "tracking/core/point_2d.h"

#include "tracking/core/point_sort.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kNearestBound = 1000000.0f;  // squared pixels

// The ids of a filter set, for "does the filter hold a point with this id" asked once
// per source point: a sorted table, so the tree partitions stay n log n; a linear look
// for small filters and for a filter that is also being written (read as it changes).
class FilterIds {
 public:
  FilterIds(const C2DPointSet& filter, bool written)
      : mFilter(filter), mLinear(written || filter.GetCount() <= kLinearLimit) {
    if (mLinear) return;
    mSorted.reserve(filter.GetCount());
    for (int k = 0; k < filter.GetCount(); ++k) {
      if (const C2DPoint* f = filter.GetAt(k)) mSorted.push_back(f->GetId());
    }
    std::sort(mSorted.begin(), mSorted.end());
  }

  bool Holds(int id) const {
    if (!mLinear) return std::binary_search(mSorted.begin(), mSorted.end(), id);
    for (int k = 0; k < mFilter.GetCount(); ++k) {
      const C2DPoint* f = mFilter.GetAt(k);
      if (f && f->GetId() == id) return true;
    }
    return false;
  }

 private:
  static constexpr int kLinearLimit = 16;
  const C2DPointSet& mFilter;
  const bool mLinear;
  std::vector<int> mSorted;
};

}  // namespace

bool C2DPointSet::SetPoint(int index, int32_t word, float x, float y, int32_t area) {
  C2DPoint* point = GetAt(index);
  if (!point) return false;
  point->SetWord(word);
  point->SetPosition(x, y);
  point->SetArea(area);
  return true;
}

int C2DPointSet::EnsureSize(int n) {
  const int old = GetCount();
  SetSize(n);
  for (int i = old; i < GetCount(); ++i) mItems[i] = new C2DPoint();
  return GetCount();
}

float C2DPointSet::GetCoordinate(int index, int axis) const {
  const C2DPoint* point = GetAt(index);
  if (!point) return 0.0f;
  if (axis == 1) return point->X();
  if (axis == 2) return point->Y();
  return 0.0f;
}

C2DPoint* C2DPointSet::FindNearest(const C2DPoint& point) const {
  C2DPoint* best = nullptr;
  float bestDistance = kNearestBound;
  for (int i = 0; i < GetCount(); ++i) {
    C2DPoint* candidate = GetAt(i);
    if (!candidate) continue;
    const float dx = candidate->X() - point.X();
    const float dy = candidate->Y() - point.Y();
    const float d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

void C2DPointSet::QuickSortByAxis(int axis) {
  QuickSortPointers(*this, [axis](const C2DPoint* p) {
    if (!p) return 0.0f;
    return axis == 1 ? p->X() : axis == 2 ? p->Y() : 0.0f;
  });
}

void C2DPointSet::SortByLabel() {
  // A point takes position i when it is labelled (label above 0) and the point there is
  // unlabelled or has a larger label. Labels of 0 or less all count as unlabelled, so
  // the exchanges always make progress.
  for (int i = 0; i + 1 < GetCount(); ++i) {
    int j = i + 1;
    while (j < GetCount()) {
      C2DPoint* a = GetAt(i);
      C2DPoint* b = GetAt(j);
      const int la = a ? a->GetLabel() : 0;
      const int lb = b ? b->GetLabel() : 0;
      if (lb > 0 && (la < 1 || lb < la)) {
        SwapItems(i, j);
        j = i + 1;
      } else {
        ++j;
      }
    }
  }
}

void C2DPointSet::ClearLabels() {
  for (int i = 0; i < GetCount(); ++i) {
    if (C2DPoint* p = GetAt(i)) p->SetLabel(0);
  }
}

float C2DPointSet::Gap(int axis, int i) const {
  if (i < 0 || i >= GetCount() - 1) return 0.0f;
  return std::fabs(GetCoordinate(i + 1, axis) - GetCoordinate(i, axis));
}

int C2DPointSet::LargestGap(int axis) const {
  if (GetCount() <= 2) return 0;
  int best = 0;
  float bestGap = 0.0f;
  for (int i = 0; i < GetCount() - 1; ++i) {
    const float gap = Gap(axis, i);
    if (gap > bestGap) {
      bestGap = gap;
      best = i;
    }
  }
  return best;
}

int C2DPointSet::SplitIndex(int axis, float value) const {
  int i = 0;
  while (i < GetCount() && GetCoordinate(i, axis) <= value) ++i;
  return i - 1;
}

void C2DPointSet::Partition(C2DPointSet& inside, const C2DPointSet& source, const C2DPointSet& filter,
                            C2DPointSet& rest) {
  inside.SetOwnItems(false);
  if (filter.GetCount() == 0) {
    rest.Copy(source);
    return;
  }
  if (filter.GetCount() == source.GetCount()) {
    inside.Copy(source);
    return;
  }
  // inside or rest may be the source itself: read from a snapshot then.
  std::vector<C2DPoint*> snapshot;
  const bool aliased = &inside == &source || &rest == &source;
  const int sourceCount = source.GetCount();
  if (aliased) {
    snapshot.reserve(sourceCount);
    for (int i = 0; i < sourceCount; ++i) snapshot.push_back(source.GetAt(i));
  }
  auto sourceAt = [&](int i) { return aliased ? snapshot[i] : source.GetAt(i); };

  // Sizes rely on filter being a subset (by id) of source; points that do not fit a
  // side are left out rather than written past its end.
  rest.SetOwnItems(false);
  const int insideCount = filter.GetCount();
  const int restCount = sourceCount > insideCount ? sourceCount - insideCount : 0;
  inside.SetSize(insideCount);
  rest.SetSize(restCount);
  for (int i = 0; i < inside.GetCount(); ++i) inside.ReplaceAt(i, nullptr);
  for (int i = 0; i < rest.GetCount(); ++i) rest.ReplaceAt(i, nullptr);
  const FilterIds ids(filter, &filter == &inside || &filter == &rest);
  int in = 0;
  int out = 0;
  for (int i = 0; i < sourceCount; ++i) {
    C2DPoint* p = sourceAt(i);
    if (p && in < insideCount && ids.Holds(p->GetId())) {
      inside.ReplaceAt(in++, p);
    } else if (out < restCount) {
      rest.ReplaceAt(out++, p);
    }
  }
}

void C2DPointSet::IntersectById(C2DPointSet& out, const C2DPointSet& source, const C2DPointSet& filter) {
  const int limit = filter.GetCount();
  if (limit == 0) return;
  std::vector<C2DPoint*> snapshot;
  const bool aliased = &out == &source;
  const int sourceCount = source.GetCount();
  if (aliased) {
    for (int i = 0; i < sourceCount; ++i) snapshot.push_back(source.GetAt(i));
  }
  out.SetOwnItems(false);
  out.SetSize(limit);
  for (int i = 0; i < limit; ++i) out.ReplaceAt(i, nullptr);
  const FilterIds ids(filter, &filter == &out);
  int n = 0;
  for (int i = 0; i < sourceCount && n < limit; ++i) {
    C2DPoint* p = aliased ? snapshot[i] : source.GetAt(i);
    if (p && ids.Holds(p->GetId())) out.ReplaceAt(n++, p);
  }
}
