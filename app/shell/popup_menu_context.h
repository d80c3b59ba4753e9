#pragma once

#include "app/shell/popup_menus.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include <functional>
#include <map>
#include <memory>

class CRZSliderCtrl;
class QAction;
class QLabel;
class QWidget;

// The context of one right-click menu built in code: the window that opened it, where it
// opens, the one identifier it is about (a camera id, a camera-group index, a rigid-body
// or trackable index) and the menu's controls. The opener fills it, the main window
// shows it and keeps it until the next menu, so that the command chosen after the menu
// closed can read what it is about. The identity of the object at opening time is kept
// beside the index, so a command can tell when the index has come to name another object.
class PopupMenuContext {
 public:
  PopupMenuContext(QWidget* owner, int screenX, int screenY);
  ~PopupMenuContext();
  PopupMenuContext(const PopupMenuContext&) = delete;
  PopupMenuContext& operator=(const PopupMenuContext&) = delete;

  QMenu* PopupBar() const { return mPopupBar.get(); }
  // Adds the items of a built menu to the popup bar (a root's children).
  void AddItems(const PopupMenus::MenuItem& root);

  // Every chosen item and every slider move goes here (the main window's handlers).
  using CommandSink = std::function<void(int id)>;
  void SetCommandSink(CommandSink command, CommandSink controlChanged);

  // The menu item carrying this command id (sliders excluded); null when the menu has none.
  QAction* Action(int id) const;
  // The sub-menu with this caption anywhere in the menu; null when none.
  QMenu* SubMenu(const QString& caption) const;

  QPointer<QWidget> owner;
  int screenX = 0, screenY = 0;
  int cameraId = -1;
  int itemIndex = -1;
  int groupIndex = -1;
  const void* objectIdentity = nullptr;   // the group, rigid body or trackable opened on

  CRZSliderCtrl* exposureSlider = nullptr;
  CRZSliderCtrl* thresholdSlider = nullptr;
  CRZSliderCtrl* intensitySlider = nullptr;
  QLabel* exposureLabel = nullptr;
  QLabel* thresholdLabel = nullptr;
  QLabel* intensityLabel = nullptr;

 private:
  void AddTo(QMenu* menu, const PopupMenus::MenuItem& item);

  std::unique_ptr<QMenu> mPopupBar;
  std::map<int, QAction*> mActions;
  CommandSink mCommand;
  CommandSink mControlChanged;
};
