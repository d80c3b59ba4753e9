/*
 * Builds a Qt popup from a menu description and sends the chosen item back to the widget that
 * asked for it. The fill methods add entries to a description, ShowPopupMenu takes ownership of
 * it, and MakeQtMenu turns it into widgets. The popup opens without blocking, so both description
 * and Qt menu are kept as members and the choice arrives later through a callback.
 */
#include "app/views/view_host.h"

#include "app/views/viewport_view.h"
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "tracking/trackables/trackable.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidgetAction>

#include <cstdio>
#include <functional>

namespace {

cViewHost* gHost = nullptr;

// Calls itself for submenus with the same callback, so an item at any depth reports to one place.
// The Qt objects are created under the menu they belong to and go with it.
void AddItems(QMenu* to, const std::vector<cViewMenuItem>& items,
              const std::function<void(const cViewMenuItem&)>& run) {
  for (const cViewMenuItem& item : items) {
    switch (item.kind) {
      case cViewMenuItem::kSeparator: to->addSeparator(); break;
      case cViewMenuItem::kLabel: {
        auto* label = new QWidgetAction(to);
        auto* text = new QLabel(QString::fromStdString(item.text));
        text->setContentsMargins(8, 2, 8, 2);
        label->setDefaultWidget(text);
        label->setEnabled(false);
        to->addAction(label);
        break;
      }
      case cViewMenuItem::kPopup: AddItems(to->addMenu(QString::fromStdString(item.text)), item.children, run); break;
      case cViewMenuItem::kButton: {
        QAction* action = to->addAction(QString::fromStdString(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        // The click comes after this loop has ended, so the action carries its own copy of the
        // item rather than a reference into the list.
        const cViewMenuItem copy = item;
        QObject::connect(action, &QAction::triggered, to, [run, copy] { run(copy); });
        break;
      }
    }
  }
}

}  // namespace

std::unique_ptr<QMenu> MakeQtMenu(const cViewPopupMenu& menu, const std::function<void(const cViewMenuItem&)>& run) {
  auto qmenu = std::make_unique<QMenu>();
  AddItems(qmenu.get(), menu.items, run);
  return qmenu;
}

cViewHost& ViewHost() {
  static cViewHost builtIn;
  return gHost ? *gHost : builtIn;
}

// The pointer is not owned: the host must outlive its use here, and null brings back the built-in
// one.
void SetViewHost(cViewHost* host) { gHost = host; }

void cViewHost::FillCameraPopup(cViewPopupMenu& menu, TrackerCamera& camera) {
  char title[64];
  std::snprintf(title, sizeof title, "Camera %d", camera.Camera() ? camera.Camera()->Serial() : 0);
  cViewPopupMenu::AddLabel(menu.items, title);
  cViewPopupMenu::AddButton(menu.items, ViewCommands::kViewFromCameraMenu, "View From Camera");
}

void cViewHost::FillTrackablePopup(cViewPopupMenu& menu, int index) {
  cAppCore* core = cAppCore::Existing();
  cTrackable* trackable = core ? core->TrackableByIndex(index) : nullptr;
  // Without a core or a trackable at this index the menu is left as it was.
  if (!trackable) return;
  cViewPopupMenu::AddLabel(menu.items, trackable->Settings().name);
  if (core->SelectedMarkerCount() == 1 && core->SelectedMarker(0)->label < 10 * core->TrackableCount())
    cViewPopupMenu::AddButton(menu.items, ViewCommands::kSetPivot, "Set Trackable Pivot Point");
  cViewPopupMenu::AddButton(menu.items, 41945, "Properties...");
  cViewPopupMenu::AddButton(menu.items, 41011, "Reset Pivot");
  cViewPopupMenu::AddButton(menu.items, 41946, "Remove");
}

void cViewHost::ShowPopupMenu(std::unique_ptr<cViewPopupMenu> menu) {
  // Destroying the old Qt menu first also means that a null argument just closes what was open.
  mShown.reset();
  mMenu = std::move(menu);
  if (!mMenu) return;
  // The viewport may go while its menu is open.
  QPointer<QWidget> owner(mMenu->owner);
  // Copied out so that the callback does not need the description when the click comes.
  const int cameraId = mMenu->cameraId;
  mShown = MakeQtMenu(*mMenu, [owner, cameraId](const cViewMenuItem& item) { RunOnOwner(owner, item, cameraId); });
  mShown->popup(QPoint(mMenu->screenX, mMenu->screenY));
}
