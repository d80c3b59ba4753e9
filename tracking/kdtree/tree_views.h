#pragma once

// The sorted views both trees split their point sets into, for C2DPointSet and
// C3DPointSet alike. Views never own: emptying or cutting one deletes no point.

// out becomes a view of source[start, start + n), empty when n < 1.
template <class Set>
void MakeView(Set& out, const Set& source, int start, int n) {
  out.SetOwnItems(false);
  out.RemoveAll();
  if (n > 0) out.Copy(source, start, n);
}

// A view of every point of source sorted along axis, null slots dropped.
template <class Set>
void SortedView(Set& out, const Set& source, int axis) {
  MakeView(out, source, 0, source.GetCount());
  out.Compact(0);
  out.QuickSortByAxis(axis);
}
