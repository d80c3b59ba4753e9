/*
 * Feeds hand-built frames to the marker selectors and checks which markers they pick and in what
 * order. Blob tables become a TrackedFrame through MakeFrame, the selector runs on it, and the
 * picked positions are read back through the common base interface. Most cases use a fresh
 * selector, because a vector selector remembers its markers from one Select to the next; the tests
 * of that memory and of the setters reuse one on purpose. An unsuccessful selection must look
 * empty: a count of 0 and a null marker 0.
 */
#include "camera/markers/linear_wand_plus_one_selector.h"
#include "camera/markers/linear_wand_selector.h"
#include "camera/markers/vector_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Core::cLinearWandPlusOneSelector;
using Core::cLinearWandSelector;
using Core::cVectorSelector;
using Core::TrackedFrame;
using Core::TrackedMarker;

// Short form of a marker for the tables, filled by position, so the field order matters. The
// defaults let a row stop after the speed.
struct Blob {
  float x, y;
  int id;
  float speed;  // smoothed displacement, put into svx
  int motionCount = 1;
  float area = 50.0f;
};

// Copies the blobs in table order, which matters where a selector's result depends on listing
// order. There is no bounds check, so a table must fit into the frame's marker array.
TrackedFrame MakeFrame(const std::vector<Blob>& blobs) {
  TrackedFrame frame;
  for (const Blob& s : blobs) {
    TrackedMarker& m = frame.markers[frame.count++];
    m.x = s.x;
    m.y = s.y;
    m.id = s.id;
    m.svx = s.speed;
    m.motionCount = s.motionCount;
    m.area = s.area;
  }
  return frame;
}

struct XY {
  float x, y;
  // Exact float comparison is fine here, because selected positions are expected to come back
  // unchanged.
  bool operator==(const XY&) const = default;
};

// Reads markers below Count() only and dereferences them unchecked, so a selector must return a
// non-null marker for each of those indices.
std::vector<XY> Selected(Core::cMarkerSelector& selector) {
  std::vector<XY> out;
  for (int i = 0; i < selector.Count(); ++i) out.push_back({selector.Marker(i)->x, selector.Marker(i)->y});
  return out;
}

// Selects from a frame of `markers` and checks the picked positions in order: `fullCount`
// markers when `expected` is not empty, none (and no marker 0) when it is.
void ExpectSelection(Core::cMarkerSelector& selector, const std::vector<Blob>& markers,
                     const std::vector<XY>& expected, int fullCount) {
  TrackedFrame frame = MakeFrame(markers);
  selector.Select(frame);
  EXPECT_EQ(Selected(selector), expected);
  // A partial pick is a failure too: with nothing expected the count must be 0, whatever fullCount
  // says.
  EXPECT_EQ(selector.Count(), expected.empty() ? 0 : fullCount);
  if (expected.empty()) {
    EXPECT_EQ(selector.Marker(0), nullptr);
  }
}

// ---- cVectorSelector

TEST(VectorSelector, OrdersTheClipByMode) {
  struct Case {
    const char* name;
    int mode;
    std::vector<Blob> markers;
    std::vector<XY> order;  // empty: nothing selected
  };
  // Top means the smallest y. The straight wand's middle lies a third of the way along: from (100,
  // 100) to (70, 70) is 30 per axis, on to (10, 10) is 60, so (100, 100) is the near end. The
  // horizontal and vertical rows keep the same 30 to 60 split and still select nothing.
  const Case cases[] = {
      {"vector-like: top, then left to right", 0,
       {{10, 5, 2, 1}, {20, 30, 3, 1}, {0, 30, 4, 1}}, {{10, 5}, {0, 30}, {20, 30}}},
      {"vector-like: top marker found last", 0,
       {{20, 30, 2, 1}, {0, 30, 3, 1}, {10, 5, 4, 1}}, {{10, 5}, {0, 30}, {20, 30}}},
      {"grivet-like: top, then by y", 1,
       {{0, 40, 2, 1}, {10, 5, 3, 1}, {20, 30, 4, 1}}, {{10, 5}, {20, 30}, {0, 40}}},
      {"straight wand: near end, middle, far end", 2,
       {{100, 100, 2, 1}, {10, 10, 3, 1}, {70, 70, 4, 1}}, {{100, 100}, {70, 70}, {10, 10}}},
      {"straight wand on a horizontal line", 2,
       {{10, 50, 2, 1}, {40, 50, 3, 1}, {100, 50, 4, 1}}, {}},
      {"straight wand on a vertical line", 2,
       {{50, 10, 2, 1}, {50, 40, 3, 1}, {50, 100, 4, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cVectorSelector selector;
    selector.SetMode(c.mode);
    ExpectSelection(selector, c.markers, c.order, 3);
  }
}

TEST(VectorSelector, IdentitiesTravelWithTheirCopies) {
  cVectorSelector selector;
  TrackedFrame frame = MakeFrame({{10, 5, 7, 1}, {20, 30, 8, 1}, {0, 30, 9, 1}});
  selector.Select(frame);
  ASSERT_EQ(selector.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(selector.Identity(i), selector.Marker(i)->id);
  // The order is (10, 5), (0, 30), (20, 30), so the marker listed last, id 9, ends in slot 1.
  // Sorting positions without their identities would fail here.
  EXPECT_EQ(selector.Marker(1)->id, 9);
}

TEST(VectorSelector, NeedsThreeMovingMarkers) {
  struct Case {
    const char* name;
    std::vector<Blob> markers;
    int count;
  };
  // With exactly three markers a speed only has to differ from 0, and its sign does not matter:
  // -0.2 counts. With four, 0.2 falls below the 0.3 threshold, so the last row keeps just the
  // three at 0.5.
  const Case cases[] = {
      {"two markers", {{0, 0, 2, 1}, {50, 50, 3, 1}}, 0},
      {"one of three still", {{0, 0, 2, 1}, {50, 50, 3, 1}, {90, 0, 4, 0}}, 0},
      {"three slow markers, threshold 0", {{0, 0, 2, 0.2f}, {50, 50, 3, 0.2f}, {90, 0, 4, -0.2f}}, 3},
      {"four slow markers, threshold 0.3",
       {{0, 0, 2, 0.2f}, {50, 50, 3, 0.2f}, {90, 0, 4, 0.2f}, {200, 0, 5, 0.2f}}, 0},
      {"four markers, three fast", {{0, 0, 2, 0.5f}, {50, 50, 3, 0.5f}, {90, 0, 4, 0.5f}, {200, 0, 5, 0.2f}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cVectorSelector selector;
    TrackedFrame frame = MakeFrame(c.markers);
    selector.Select(frame);
    EXPECT_EQ(selector.Count(), c.count);
    if (c.count == 0) {
      EXPECT_EQ(selector.Marker(0), nullptr);
    }
  }
}

// Chosen markers stay chosen while they are tracked, even when others move faster; a
// lost marker's slot goes to the fastest remaining one, as does a slot whose marker has
// been still for more than 200 frames.
TEST(VectorSelector, KeepsItsMarkersWhileTheyAreTracked) {
  cVectorSelector selector;
  TrackedFrame first = MakeFrame({{10, 5, 2, 1}, {20, 30, 3, 1}, {0, 30, 4, 1}});
  selector.Select(first);
  ASSERT_EQ(selector.Count(), 3);

  // Four markers are present and the chosen ones move at 0.1, below the 0.3 that new candidates
  // need in a crowd. They must stay all the same, although id 5 moves at 9.
  TrackedFrame faster = MakeFrame({{10, 5, 2, 0.1f}, {20, 30, 3, 0.1f}, {0, 30, 4, 0.1f}, {5, 60, 5, 9}});
  selector.Select(faster);
  EXPECT_EQ(selector.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NE(selector.Marker(i)->id, 5);

  // Id 3 is missing, so its slot is free and id 5 is the only marker left to fill it.
  TrackedFrame lost = MakeFrame({{10, 5, 2, 0.5f}, {0, 30, 4, 0.5f}, {5, 60, 5, 9}});
  selector.Select(lost);
  ASSERT_EQ(selector.Count(), 3);
  // The clip is ordered again after a replacement, so the test looks for the identities in any
  // slot.
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(selector.Marker(i)->id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 5), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), 0);

  struct Case {
    int motionCount;
    bool replaced;
  };
  // The limit is strict: a count of -200 keeps the still marker, -201 gives its slot to id 6.
  for (const Case& c : {Case{-200, false}, Case{-201, true}}) {
    SCOPED_TRACE(c.motionCount);
    cVectorSelector s;
    TrackedFrame a = MakeFrame({{10, 5, 2, 1}, {20, 30, 3, 1}, {0, 30, 4, 1}});
    s.Select(a);
    TrackedFrame b = MakeFrame({{10, 5, 2, 1}, {20, 30, 3, 1}, {0, 30, 4, 0, c.motionCount}, {5, 60, 6, 2}});
    s.Select(b);
    ASSERT_EQ(s.Count(), 3);
    bool holds6 = false;
    for (int i = 0; i < 3; ++i) holds6 = holds6 || s.Marker(i)->id == 6;
    EXPECT_EQ(holds6, c.replaced);
  }
}

TEST(VectorSelector, AverageAreaOfTheSelectedMarkers) {
  cVectorSelector selector;
  // The last two values of each blob are its motion count and its area: (30 + 60 + 90) / 3 = 60.
  TrackedFrame frame = MakeFrame({{10, 5, 2, 1, 1, 30}, {20, 30, 3, 1, 1, 60}, {0, 30, 4, 1, 1, 90}});
  selector.Select(frame);
  EXPECT_FLOAT_EQ(selector.AverageArea(), 60.0f);
  // Only two identities found: the average is over those two, and nothing is selected.
  cVectorSelector partial;
  TrackedFrame two = MakeFrame({{10, 5, 2, 1, 1, 30}, {20, 30, 3, 1, 1, 60}});
  partial.Select(two);
  EXPECT_EQ(partial.Count(), 0);
  EXPECT_FLOAT_EQ(partial.AverageArea(), 45.0f);
  // No identity at all: 0, not a division by zero.
  cVectorSelector none;
  TrackedFrame empty;
  none.Select(empty);
  EXPECT_EQ(none.AverageArea(), 0.0f);
}

// ---- cLinearWandSelector

TEST(LinearWandSelector, FindsAStraightWandInExactlyThreeMarkers) {
  struct Case {
    const char* name;
    std::vector<Blob> markers;
    std::vector<XY> order;
  };
  // The default middle sits at 104 / 200 = 0.52 of the length; 140 / 200 = 0.7 is too far off. A
  // rise of 5.45 over 104 is about 3 degrees, 12.8 about 7. The short wand keeps the 0.52 ratio,
  // so its length of 100 alone rejects it. Four markers fail even though the first three form a
  // wand. All speeds are 0, so this selector needs no motion.
  const Case cases[] = {
      {"ends and middle in order", {{0, 0, 2, 0}, {104, 0, 3, 0}, {200, 0, 4, 0}},
       {{0, 0}, {104, 0}, {200, 0}}},
      // The first accepted choice in loop order starts from marker 1.
      {"far end listed second", {{96, 0, 2, 0}, {200, 0, 3, 0}, {0, 0, 4, 0}},
       {{200, 0}, {96, 0}, {0, 0}}},
      {"bent by 3 degrees", {{0, 0, 2, 0}, {104, 5.45f, 3, 0}, {200, 0, 4, 0}},
       {{0, 0}, {104, 5.45f}, {200, 0}}},
      {"bent by 7 degrees", {{0, 0, 2, 0}, {104, 12.8f, 3, 0}, {200, 0, 4, 0}}, {}},
      {"middle off the ratio", {{0, 0, 2, 0}, {140, 0, 3, 0}, {200, 0, 4, 0}}, {}},
      {"too short in the image", {{0, 0, 2, 0}, {52, 0, 3, 0}, {100, 0, 4, 0}}, {}},
      {"four markers", {{0, 0, 2, 0}, {104, 0, 3, 0}, {200, 0, 4, 0}, {400, 400, 5, 0}}, {}},
      {"two markers", {{0, 0, 2, 0}, {200, 0, 3, 0}}, {}},
      {"all on one pixel", {{50, 50, 2, 0}, {50, 50, 3, 0}, {50, 50, 4, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cLinearWandSelector selector;
    ExpectSelection(selector, c.markers, c.order, 3);
  }
}

TEST(LinearWandSelector, RatioAndMinimumLengthAreSettable) {
  cLinearWandSelector selector;
  selector.SetWandLength(300.0f);
  // The middle at 200 is 100 away from the far end at 300, which gives the ratio (300 - 100) / 300
  // = 2 / 3.
  selector.SetWandOffset(100.0f);  // middle two thirds from the first end
  selector.SetMinimumLength(250.0f);
  TrackedFrame frame = MakeFrame({{0, 0, 2, 0}, {200, 0, 3, 0}, {300, 0, 4, 0}});
  selector.Select(frame);
  EXPECT_EQ(selector.Count(), 3);
  // The wand measures exactly 300, so it must be longer than the minimum, not equal to it.
  selector.SetMinimumLength(300.0f);
  selector.Select(frame);
  EXPECT_EQ(selector.Count(), 0);
  // A wand length of 0 leaves no usable ratio and must select nothing. The minimum drops to 10 so
  // that it cannot be the reason for the rejection.
  selector.SetWandLength(0.0f);
  selector.SetMinimumLength(10.0f);
  selector.Select(frame);
  EXPECT_EQ(selector.Count(), 0);
}

// ---- cLinearWandPlusOneSelector

TEST(LinearWandPlusOneSelector, FindsTheWandAndTheExtraMarker) {
  struct Case {
    const char* name;
    std::vector<Blob> markers;
    std::vector<XY> roles;  // end A, middle, end B, extra
  };
  // The first three rows hold the same four points in different listing orders, so the roles must
  // come from geometry: (90, 2) lies nearly on the line between the ends, and the left end comes
  // first.
  const Case cases[] = {
      {"wand left to right", {{0, 0, 2, 1}, {200, 0, 3, 1}, {90, 2, 4, 1}, {50, 80, 5, 1}},
       {{0, 0}, {90, 2}, {200, 0}, {50, 80}}},
      {"ends listed right to left", {{200, 0, 2, 1}, {0, 0, 3, 1}, {90, 2, 4, 1}, {50, 80, 5, 1}},
       {{0, 0}, {90, 2}, {200, 0}, {50, 80}}},
      {"extra marker listed first", {{50, 80, 2, 1}, {0, 0, 3, 1}, {200, 0, 4, 1}, {90, 2, 5, 1}},
       {{0, 0}, {90, 2}, {200, 0}, {50, 80}}},
      {"three moving markers", {{0, 0, 2, 1}, {200, 0, 3, 1}, {90, 2, 4, 1}, {50, 80, 5, 0}}, {}},
      {"all on one pixel", {{5, 5, 2, 1}, {5, 5, 3, 1}, {5, 5, 4, 1}, {5, 5, 5, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cLinearWandPlusOneSelector selector;
    ExpectSelection(selector, c.markers, c.roles, 4);
    // Stays 0 even after a successful selection of blobs with area 50; this selector reports no
    // average.
    EXPECT_EQ(selector.AverageArea(), 0.0f);
    EXPECT_EQ(selector.Marker(4), nullptr);
  }
}

TEST(LinearWandPlusOneSelector, PicksTheFourFastestWhenCrowded) {
  cLinearWandPlusOneSelector selector;
  TrackedFrame frame = MakeFrame({{0, 0, 2, 2},
                                  {200, 0, 3, 2},
                                  {90, 2, 4, 2},
                                  {500, 500, 6, 0.25f},  // below 0.3 with more than four markers
                                  {50, 80, 5, 2}});
  selector.Select(frame);
  ASSERT_EQ(selector.Count(), 4);
  // Id 5 is listed after the slow id 6, so taking the first four markers of the frame would put
  // the wrong one here.
  EXPECT_EQ(selector.Marker(cLinearWandPlusOneSelector::kRoleExtra)->id, 5);
}

// The frame holds a moving marker, so the empty result comes from the base class and not from
// missing input.
TEST(MarkerSelector, BaseSelectsNothing) {
  Core::cMarkerSelector selector;
  TrackedFrame frame = MakeFrame({{0, 0, 2, 1}});
  selector.SetMode(2);
  selector.Select(frame);
  selector.Notify(frame, 1, true);
  EXPECT_EQ(selector.Count(), 0);
  EXPECT_EQ(selector.Marker(0), nullptr);
  EXPECT_EQ(selector.AverageArea(), 0.0f);
}

}  // namespace
