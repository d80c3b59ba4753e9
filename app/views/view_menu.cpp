/*
 * Builds the context menus of the 3D views as plain data: a tree of cViewMenuItem values with no
 * Qt menu behind it. Callers pass a list to the static Add functions, and AddPopup hands back the
 * new popup's child list, to be filled the same way. AddSelectionSections composes the marker and
 * view sections from a cSelectionMenuInput alone, so its result depends on nothing else. A chosen
 * item returns to the viewport through RunOnOwner.
 */
#include "app/views/view_menu.h"

#include "app/views/cube_view_state.h"

#include <QtWidgets/QWidget>

#include <cmath>
#include <cstdio>

namespace {

// The result is cut to 255 characters. The arguments go through C varargs, so pass numbers or C
// strings, not std::string.
template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Depth-first, first match wins. Popups, labels and separators never match, but a popup's children
// are still searched.
const cViewMenuItem* FindIn(const std::vector<cViewMenuItem>& items, int id) {
  for (const cViewMenuItem& item : items) {
    if (item.kind != cViewMenuItem::kLabel && item.kind != cViewMenuItem::kSeparator && item.id == id &&
        item.kind != cViewMenuItem::kPopup)
      return &item;
    if (const cViewMenuItem* found = FindIn(item.children, id)) return found;
  }
  return nullptr;
}

void OutlineOf(const std::vector<cViewMenuItem>& items, const std::string& indent, std::vector<std::string>& out) {
  for (const cViewMenuItem& item : items) {
    out.push_back(indent + (item.kind == cViewMenuItem::kSeparator ? std::string("-") : item.text));
    OutlineOf(item.children, indent + "  ", out);
  }
}

}  // namespace

void cViewPopupMenu::AddLabel(std::vector<cViewMenuItem>& to, const std::string& text) {
  cViewMenuItem item;
  item.kind = cViewMenuItem::kLabel;
  item.text = text;
  to.push_back(std::move(item));
}

void cViewPopupMenu::AddButton(std::vector<cViewMenuItem>& to, int id, const std::string& text, bool enabled,
                               bool checked) {
  cViewMenuItem item;
  item.kind = cViewMenuItem::kButton;
  item.id = id;
  item.text = text;
  item.enabled = enabled;
  item.checked = checked;
  to.push_back(std::move(item));
}

void cViewPopupMenu::AddSeparator(std::vector<cViewMenuItem>& to) {
  cViewMenuItem item;
  item.kind = cViewMenuItem::kSeparator;
  to.push_back(std::move(item));
}

// The returned reference points into the last element of the list, so it dangles once another item
// is added to the same list and the vector reallocates. Fill the popup completely before adding
// its next sibling, as AddSelectionSections does.
std::vector<cViewMenuItem>& cViewPopupMenu::AddPopup(std::vector<cViewMenuItem>& to, const std::string& text) {
  cViewMenuItem item;
  item.kind = cViewMenuItem::kPopup;
  item.text = text;
  to.push_back(std::move(item));
  return to.back().children;
}

const cViewMenuItem* cViewPopupMenu::Find(int id) const { return FindIn(items, id); }

std::vector<std::string> cViewPopupMenu::Outline() const {
  std::vector<std::string> out;
  OutlineOf(items, "", out);
  return out;
}

void AddDirectionItems(std::vector<cViewMenuItem>& to) {
  using namespace ViewCommands;
  cViewPopupMenu::AddButton(to, kTopView, "Top View");
  cViewPopupMenu::AddButton(to, kBottomView, "Bottom View");
  cViewPopupMenu::AddButton(to, kLeftView, "Left View");
  cViewPopupMenu::AddButton(to, kRightView, "Right View");
  cViewPopupMenu::AddButton(to, kFrontView, "Front View");
  cViewPopupMenu::AddButton(to, kBackView, "Back View");
}

void AddSelectionSections(cViewPopupMenu& menu, const cSelectionMenuInput& in) {
  using namespace ViewCommands;
  auto& items = menu.items;
  const int n = static_cast<int>(in.selected.size());
  if (in.mode != ViewPixels && n >= 1) {
    cViewPopupMenu::AddLabel(items, n == 1 ? Format("Selection: %d Marker", n) : Format("Selection: %d Markers", n));
    auto& trackables = cViewPopupMenu::AddPopup(items, "Trackables");
    // With 3 trackables, label 29 gets the pivot item and label 30 does not.
    if (n == 1 && in.selected[0].label < 10 * in.trackableCount)
      cViewPopupMenu::AddButton(trackables, kSetPivot, "Set Trackable Pivot Point");
    // Below two markers the button stays visible but disabled, and the label after it gives the
    // reason. The club popup does the same for its count of 13.
    cViewPopupMenu::AddButton(trackables, kCreateTrackable, "Create Trackable", n >= 2);
    if (n < 2) cViewPopupMenu::AddLabel(trackables, "Minimum of 2 markers required for trackable");
    if (n == 2) cViewPopupMenu::AddButton(trackables, kCreateFlexLink, "Create Flex Link");
    if (in.clubTracker) {
      auto& club = cViewPopupMenu::AddPopup(items, "Club Tracker");
      cViewPopupMenu::AddButton(club, kCreateClubTrackable, "Create Club Trackable", n == 13);
      if (n != 13) cViewPopupMenu::AddLabel(club, "Exactly 13 markers required for club trackable definition");
    }
    auto& info = cViewPopupMenu::AddPopup(items, "Marker Info");
    for (int j = 0; j < n; ++j) {
      const Marker& m = in.selected[j];
      // The number is the position in the selection, counted from 0, not the marker's label.
      cViewPopupMenu::AddLabel(info, Format("Marker #%d: (%f,%f,%f)", j, m.x, m.y, m.z));
    }
    if (n == 2) {
      const Marker& a = in.selected[0];
      const Marker& b = in.selected[1];
      const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Coordinates are in metres: 0.25 shows as 250.000000 mm, exactly 1 as 1.000000 m.
      cViewPopupMenu::AddLabel(info, d < 1 ? Format("Distance: %f mm", d * 1000) : Format("Distance: %f m", d));
    }
    cViewPopupMenu::AddButton(items, kClearSelection, "Clear Selection");
  }
  // A camera hit drops only this section; the marker section above is still built.
  if (!in.cameraHit) {
    cViewPopupMenu::AddLabel(items, ViewMenuLabel(in.mode));
    auto& change = cViewPopupMenu::AddPopup(items, "Change View");
    cViewPopupMenu::AddButton(change, kMenuPerspective, "Perspective View");
    cViewPopupMenu::AddButton(change, kMenuCameraView, "Camera View");
    cViewPopupMenu::AddSeparator(change);
    AddDirectionItems(change);
  }
}

void AddToolbarItem(cViewPopupMenu& menu, bool shown) {
  cViewPopupMenu::AddButton(menu.items, ViewCommands::kShowToolbar, "Show Toolbar", true, shown);
}

// The cast crosses from QWidget to the unrelated cViewMenuOwner. A null owner, or a widget that
// owns no menus, ignores the command, but a non-null pointer must still be alive because the cast
// reads the object.
void RunOnOwner(QWidget* owner, const cViewMenuItem& item, int cameraId) {
  if (auto* handler = dynamic_cast<cViewMenuOwner*>(owner)) handler->OnMenuCommand(item, cameraId);
}
