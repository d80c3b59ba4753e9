// The selection context menu's sections from the marker selection, the mode and what was
// hit, without a window.
#include "app/views/view_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <string>
#include <vector>

namespace {

// Places the markers in a row along x, so neighbours are exactly the spacing apart and two markers
// give a known distance. Labels start at 100, and the trackable count is left at its default by
// the test that uses this.
std::vector<Marker> Markers(int n, float spacing) {
  std::vector<Marker> markers;
  for (int i = 0; i < n; ++i) markers.push_back({spacing * i, 0, 0, 0.01f, 100 + i, 0});
  return markers;
}

// Matches a whole outline line, so the two leading spaces of an entry inside a section are part of
// the text and must be given.
bool Has(const std::vector<std::string>& outline, const std::string& text) {
  return std::find(outline.begin(), outline.end(), text) != outline.end();
}

TEST(SelectionMenu, SectionsFollowTheSelectionModeAndHit) {
  struct Case {
    const char* name;
    int mode;
    int markers;
    float spacing;
    bool club, cameraHit;
    std::vector<std::string> present, absent;
  };
  // The two distance rows pin the unit: 2 m is printed in metres, 0.5 m as 500 millimetres. The
  // club rows surround the only accepted count, with 12 and 14 both getting the warning and 13
  // not.
  const Case cases[] = {
      {"2 m apart", 0, 2, 2.0f, false, false, {"  Distance: 2.000000 m", "  Create Flex Link"}, {"Club Tracker"}},
      {"0.5 m apart", 3, 2, 0.5f, false, false, {"  Distance: 500.000000 mm", "Top View"}, {}},
      {"twelve for the club", 0, 12, 0.1f, true, false,
       {"Club Tracker", "  Exactly 13 markers required for club trackable definition"}, {"  Create Flex Link"}},
      {"fourteen for the club", 0, 14, 0.1f, true, false,
       {"  Exactly 13 markers required for club trackable definition"}, {}},
      {"thirteen for the club", 0, 13, 0.1f, true, false, {"  Create Club Trackable"},
       {"  Exactly 13 markers required for club trackable definition"}},
      {"preview: no marker section", 11, 3, 0.1f, false, false, {"Viewport", "Change View"}, {"Selection: 3 Markers"}},
      {"camera hit: no view section", 0, 3, 0.1f, false, true, {"Selection: 3 Markers"}, {"Change View"}},
      {"no selection", 12, 0, 0.1f, false, false, {"Viewport"}, {"Clear Selection", "Marker Info"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No owner and no position are needed, because the menu is only filled and read back as text,
    // never shown.
    cViewPopupMenu menu(nullptr, 0, 0);
    cSelectionMenuInput input;
    input.mode = c.mode;
    input.selected = Markers(c.markers, c.spacing);
    input.clubTracker = c.club;
    input.cameraHit = c.cameraHit;
    AddSelectionSections(menu, input);
    const std::vector<std::string> outline = menu.Outline();
    for (const std::string& text : c.present) EXPECT_TRUE(Has(outline, text)) << text;
    for (const std::string& text : c.absent) EXPECT_FALSE(Has(outline, text)) << text;
    // With the club tracker on, the create button is there for any of these counts, and only its
    // enabled state depends on having 13 markers.
    if (c.club) {
      // Stops the test on a missing button, since the next line goes through the pointer.
      ASSERT_NE(menu.Find(ViewCommands::kCreateClubTrackable), nullptr);
      EXPECT_EQ(menu.Find(ViewCommands::kCreateClubTrackable)->enabled, c.markers == 13);
    }
  }
}

TEST(SelectionMenu, PivotItemOnlyForOneMarkerOfAListedTrackable) {
  // The label must be below ten times the trackable count. With two trackables the bound is 20, so
  // 19 is offered and 20 is not; with none, even label 0 is refused.
  for (const auto& [label, trackables, offered] : {std::tuple{19, 2, true}, std::tuple{20, 2, false},
                                                   std::tuple{0, 0, false}}) {
    cViewPopupMenu menu(nullptr, 0, 0);
    cSelectionMenuInput input;
    input.selected = {{0, 0, 0, 0.01f, label, 0}};
    input.trackableCount = trackables;
    AddSelectionSections(menu, input);
    EXPECT_EQ(menu.Find(ViewCommands::kSetPivot) != nullptr, offered) << label << " " << trackables;
  }
}

}  // namespace
