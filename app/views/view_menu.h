#pragma once

#include "common/src/types/marker.h"

#include <string>
#include <vector>

class QWidget;

// One context menu of the 3D views while it is built: the owning viewport, the screen
// point, the items, and the numbers the command handlers read (camera id, trackable
// index, camera-group index). The host shows it (view_host.h); the commands name cameras
// by id, never by pointer, so a handler looks the camera up again when it arrives.
struct cViewMenuItem {
  enum Kind { kLabel, kButton, kPopup, kSeparator };
  Kind kind = kLabel;
  int id = -1;
  std::string text;
  bool enabled = true;
  bool checked = false;
  // The viewport's camera (0) and trackable (1) choosers: what the button looks from and
  // its index in the engine's list, resolved when it is clicked.
  int chooserKind = -1;
  int chooserIndex = -1;
  std::vector<cViewMenuItem> children;   // popups only
};

// A view that owns context menus: the commands of its menus come back to it. The menu
// names its owner as a widget, so a host can tell when it is gone.
class cViewMenuOwner {
 public:
  virtual void OnMenuCommand(const cViewMenuItem& item, int cameraId) = 0;

 protected:
  ~cViewMenuOwner() = default;
};

class cViewPopupMenu {
 public:
  // The owner is a widget that is also a cViewMenuOwner (a viewport or the stage view).
  cViewPopupMenu(QWidget* owner, int screenX, int screenY) : owner(owner), screenX(screenX), screenY(screenY) {}

  static void AddLabel(std::vector<cViewMenuItem>& to, const std::string& text);
  static void AddButton(std::vector<cViewMenuItem>& to, int id, const std::string& text, bool enabled = true,
                        bool checked = false);
  static void AddSeparator(std::vector<cViewMenuItem>& to);
  static std::vector<cViewMenuItem>& AddPopup(std::vector<cViewMenuItem>& to, const std::string& text);

  // The item with that command id anywhere in the menu, or null.
  const cViewMenuItem* Find(int id) const;
  // Every item's text, depth-first, popups' children indented by two spaces per level;
  // separators as "-". What tests compare.
  std::vector<std::string> Outline() const;

  QWidget* owner;
  int screenX, screenY;
  int cameraId = -1;
  int trackableIndex = -1;
  int groupIndex = -1;
  std::vector<cViewMenuItem> items;
};

// The menu owner's handler of a command, when the owner is still there.
void RunOnOwner(QWidget* owner, const cViewMenuItem& item, int cameraId);

// Command ids of the views' menus and toolbar.
namespace ViewCommands {
enum Id : int {
  kSetPivot = 41010,
  kCreateTrackable = 41944,
  kCreateFlexLink = 42023,
  kCreateClubTrackable = 41992,
  kClearSelection = 41009,
  kMenuPerspective = 32777,
  kMenuCameraView = 32784,
  kTopView = 32778,
  kBottomView = 41001,
  kLeftView = 41002,
  kRightView = 41003,
  kFrontView = 41005,
  kBackView = 41006,
  kViewFromVector = 41940,
  kShowToolbar = 41963,
  kViewFromCameraMenu = 37815,
  kChooseCamera = 32779,
  // Toolbar.
  kPerspective = 41951,
  kMultiCamera = 41952,
  kAdditionalViews = 41953,
  kViewFromCamera = 41954,
  kViewFromTrackable = 41955,
  kViewAt50 = 41956,
  kViewAt100 = 41957,
  kViewAt200 = 41958,
  kFitView = 41959,
  kToggleCrosshairs = 41973,
  kToggleCaptureVolume = 41982,
  kDrawCameraMask = 41996,
  kDrawRectangularMask = 42015,
  kDrawCircularMask = 42016,
  kBlockVisibleMarkers = 42017,
  kClearBlocking = 42018,
  kDefineWindow = 42024,
  kMoveWindowing = 42025,
  kRemoveWindowing = 42026,
};
}  // namespace ViewCommands

// The club tracker's module id (its popup appears only while that module exists).
inline constexpr int kClubTrackerModuleID = 5;

// What the selection menu is built from.
struct cSelectionMenuInput {
  int mode = 0;
  std::vector<Marker> selected;
  int trackableCount = 0;
  bool clubTracker = false;
  bool cameraHit = false;
  bool toolbarShown = true;
};

// The marker section (outside the preview, with a selection) and the view section (no
// camera hit), in that order.
void AddSelectionSections(cViewPopupMenu& menu, const cSelectionMenuInput& input);
// "Show Toolbar", checked while shown (only menus without a camera section).
void AddToolbarItem(cViewPopupMenu& menu, bool shown);
// The direction popup of the toolbar and of the view section.
void AddDirectionItems(std::vector<cViewMenuItem>& to);
