#pragma once

#include "app/views/view_menu.h"

#include <functional>
#include <memory>

class QMenu;
class TrackerCamera;
class cAppCore;

// What the views need of the main window: its closing flag, the camera-selection mark,
// the camera and trackable menus it fills, and the showing of a built context menu. The
// views reach it through ViewHost(); the main window installs its own with SetViewHost.
// The built-in host fills minimal camera and trackable menus, shows the menu without
// blocking and sends the viewport's own commands back to the owning viewport.
// User-interface thread only.
class cViewHost {
 public:
  virtual ~cViewHost() = default;

  virtual bool IsClosing() const { return false; }
  virtual void MarkCameraSelectionChanged() {}
  // Title "Camera %d" (the camera's serial) and "View From Camera".
  virtual void FillCameraPopup(cViewPopupMenu& menu, TrackerCamera& camera);
  // The trackable's name as title, "Set Trackable Pivot Point" (one selected marker of
  // that trackable), "Properties...", "Reset Pivot" and "Remove".
  virtual void FillTrackablePopup(cViewPopupMenu& menu, int index);
  // Takes the menu (replacing any earlier one) and shows it at its screen point.
  virtual void ShowPopupMenu(std::unique_ptr<cViewPopupMenu> menu);

  const cViewPopupMenu* CurrentMenu() const { return mMenu.get(); }
  QMenu* ShownMenu() const { return mShown.get(); }

 protected:
  std::unique_ptr<cViewPopupMenu> mMenu;
  std::unique_ptr<QMenu> mShown;
};

cViewHost& ViewHost();
// Null puts the built-in host back. The host is not owned.
void SetViewHost(cViewHost* host);

// The Qt menu of a built menu; each chosen command calls run with its item.
std::unique_ptr<QMenu> MakeQtMenu(const cViewPopupMenu& menu, const std::function<void(const cViewMenuItem&)>& run);
