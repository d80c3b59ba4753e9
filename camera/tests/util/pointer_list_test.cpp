/*
 * Checks a growable list of untyped pointers and a helper that swaps pointers in a fixed array.
 * The list tests follow capacity through adds and removals; because a removal moves the last
 * entry, they check content by membership or by slot, not by original order.
 */
#include "camera/util/pointer_list.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Visorium::cPointerList;

// Turns a number into a distinct pointer value. It points to nothing, so tests may compare it but
// must not dereference it.
void* Item(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(PointerList, GrowsAndShrinksInStepsOfTwenty) {
  cPointerList list;
  EXPECT_EQ(list.Capacity(), 0);
  list.Add(Item(1));
  EXPECT_EQ(list.Capacity(), 20);
  // The first 20 entries fill one step, and the 21st adds another, giving 40.
  for (int i = 2; i <= 21; ++i) list.Add(Item(i));
  EXPECT_EQ(list.Count(), 21);
  EXPECT_EQ(list.Capacity(), 40);
  EXPECT_TRUE(list.RemoveAt(0));  // 20 left: capacity 40 - 20 is room enough
  EXPECT_EQ(list.Capacity(), 20);
  std::set<void*> left;
  for (int i = 0; i < list.Count(); ++i) left.insert(*list.At(i));
  EXPECT_EQ(left.size(), 20u);
  EXPECT_EQ(left.count(Item(1)), 0u);
  while (list.Count() > 0) EXPECT_TRUE(list.RemoveAt(list.Count() - 1));
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(PointerList, RemoveMovesTheLastIntoTheSlot) {
  cPointerList list;
  for (int i = 1; i <= 4; ++i) list.Add(Item(i));
  EXPECT_TRUE(list.RemoveAt(1));
  // The four entries 1, 2, 3, 4 are now 1, 4, 3.
  EXPECT_EQ(*list.At(1), Item(4));
  EXPECT_EQ(list.Count(), 3);
  // Index 3 was valid before the removal but now equals the count.
  EXPECT_FALSE(list.RemoveAt(3));
  EXPECT_FALSE(list.RemoveAt(-1));
  list.Free();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.RemoveAt(0));
  list.Add(Item(5));  // usable again after Free
  EXPECT_EQ(*list.At(0), Item(5));
}

TEST(ReplacePointerInList, ReplacesEveryMatchWithinTheCount) {
  int a, b, c;
  int* items[32] = {&a, &b, &a, &c, &a};
  Visorium::ReplacePointerInList(items, 4, &a, &c);
  EXPECT_EQ(items[0], &c);
  EXPECT_EQ(items[1], &b);
  EXPECT_EQ(items[2], &c);
  EXPECT_EQ(items[4], &a);  // beyond the count
  // A count beyond the fixed 32 slots touches only the 32.
  int* full[33];
  for (auto& p : full) p = &a;
  Visorium::ReplacePointerInList(full, 1000, &a, &b);
  EXPECT_EQ(full[31], &b);
  EXPECT_EQ(full[32], &a);
}

}  // namespace
