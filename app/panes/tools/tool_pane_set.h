#pragma once

#include "app/panes/tools/usb_device_tree.h"

#include <QtCore/QPointer>

#include <functional>

class cAccuracyDialog;
class cAppCore;
class cGroundPlaneDialog;
class CPaneDialog;
class CResourcesPane;
class QTabWidget;
class QWidget;

// The tool panes as the main window's docks hold them: each Create makes a pane as a child
// of the dock's widget (which owns it); the refresh calls are the ones the window's pane
// seam makes; the Run calls are the camera menu's dialogs (41934, 41936, 41935). A pane
// that is gone is skipped. UI thread only.
class cToolPaneSet {
 public:
  explicit cToolPaneSet(cAppCore& core) : mCore(core) {}

  CResourcesPane* CreateProjectExplorer(QWidget* parent);   // "Project Explorer"
  // The "1-Marker Calibration" dock: tabs "Calibration", "Ground Plane" and "Accuracy".
  // The hooks are the main window's (perspective view; may be empty).
  QTabWidget* CreateCalibrationPane(QWidget* parent, std::function<void()> showPerspectiveView = {});
  // "Linear Calibration Method": a second accuracy pane. Only the calibration tabs' one is
  // measured on the tick; a new or opened project resets both lengths.
  cAccuracyDialog* CreateLinearCalibrationPane(QWidget* parent);

  void UpdatePerTick();          // the accuracy read-out (throttled, skipped while hidden)
  void RefreshTree();            // project, cameras, groups, rigid bodies or trackables changed
  void RefreshCameraGroups();    // groups added or removed: the calibration options
  void RefreshAll();             // a new or opened project
  void ShowGroundPlaneTab();

  // The single-camera dialogs, run modally for the camera with that id.
  int RunLinearWandDialog(int cameraId);
  int RunProjectionDialog(int cameraId);
  int RunVectorDialog(int cameraId);

  CResourcesPane* Explorer() const;
  CPaneDialog* CalibrationTab() const;
  cGroundPlaneDialog* GroundPlaneTab() const;
  cAccuracyDialog* AccuracyTab() const;

 private:
  cAppCore& mCore;
  cSysfsUsbDeviceTree mUsbTree;   // this machine's, for the explorer's USB branch
  QPointer<CResourcesPane> mExplorer;
  QPointer<QTabWidget> mTabs;
  QPointer<CPaneDialog> mCalibration;
  QPointer<cGroundPlaneDialog> mGroundPlane;
  QPointer<cAccuracyDialog> mAccuracy;
  QPointer<cAccuracyDialog> mLinearAccuracy;
};
