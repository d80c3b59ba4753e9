/*
 * Builds the tool panes for the window's docks and passes refresh calls on to them. The panes are
 * held in QPointers, which turn null when Qt deletes a pane, so a refresh may come before a pane
 * is made or after it is gone. Making a pane again repoints its member, and the earlier one then
 * gets no more refreshes. The camera dialogs are not kept: each Run call builds one on the stack
 * and blocks until it closes.
 */
#include "app/panes/tools/tool_pane_set.h"

#include "app/panes/tools/accuracy_pane.h"
#include "app/panes/tools/calibration_options_pane.h"
#include "app/panes/tools/ground_plane_pane.h"
#include "app/panes/tools/project_explorer.h"
#include "app/panes/tools/tracking_settings_dialogs.h"

#include <QtWidgets/QTabWidget>

CResourcesPane* cToolPaneSet::CreateProjectExplorer(QWidget* parent) {
  mExplorer = new CResourcesPane(mCore, parent);
  // The explorer gets the address of a member, so this set must live as long as the explorer may
  // read the tree.
  mExplorer->SetUsbDeviceTree(&mUsbTree);
  return mExplorer;
}

QTabWidget* cToolPaneSet::CreateCalibrationPane(QWidget* parent, std::function<void()> showPerspectiveView) {
  mTabs = new QTabWidget(parent);
  // The pages start without a parent because addTab reparents them, and the tab widget then
  // deletes them with itself.
  mCalibration = new CPaneDialog(mCore);
  mGroundPlane = new cGroundPlaneDialog(mCore);
  mAccuracy = new cAccuracyDialog(mCore);
  mTabs->addTab(mCalibration, "Calibration");
  mTabs->addTab(mGroundPlane, "Ground Plane");
  mTabs->addTab(mAccuracy, "Accuracy");
  mCalibration->showPerspectiveView = std::move(showPerspectiveView);
  // The lambda captures this, so the set must outlive any call the pane makes through the hook.
  mCalibration->showGroundPlaneTab = [this] { ShowGroundPlaneTab(); };
  return mTabs;
}

cAccuracyDialog* cToolPaneSet::CreateLinearCalibrationPane(QWidget* parent) {
  mLinearAccuracy = new cAccuracyDialog(mCore, parent);
  mLinearAccuracy->setObjectName("LinearCalibrationMethod");
  return mLinearAccuracy;
}

void cToolPaneSet::UpdatePerTick() {
  if (mAccuracy) mAccuracy->UpdateMeasurement();
}

void cToolPaneSet::RefreshTree() {
  if (mExplorer) mExplorer->RefreshTree();
}

void cToolPaneSet::RefreshCameraGroups() {
  if (mCalibration) mCalibration->Refresh();
}

void cToolPaneSet::RefreshAll() {
  RefreshTree();
  if (mCalibration) mCalibration->ResetForProject();
  if (mGroundPlane) mGroundPlane->Refresh();
  if (mAccuracy) mAccuracy->ResetWandLength();
  if (mLinearAccuracy) mLinearAccuracy->ResetWandLength();
}

// Selects by widget rather than by index, so reordering the tabs does not break it.
void cToolPaneSet::ShowGroundPlaneTab() {
  if (mTabs && mGroundPlane) mTabs->setCurrentWidget(mGroundPlane);
}

int cToolPaneSet::RunLinearWandDialog(int cameraId) {
  CLinearTrackSettings dialog(mCore);
  // The id is set before exec(), which does not return until the dialog is closed.
  dialog.SetCameraID(cameraId);
  return dialog.exec();
}

int cToolPaneSet::RunProjectionDialog(int cameraId) {
  CProjectionTrackSettings dialog(mCore);
  dialog.SetCameraID(cameraId);
  return dialog.exec();
}

int cToolPaneSet::RunVectorDialog(int cameraId) {
  CVectorTrackSettings dialog(mCore);
  dialog.SetCameraID(cameraId);
  return dialog.exec();
}

// Null until the matching Create call has run and again once the pane is destroyed, so callers
// have to test the result.
CResourcesPane* cToolPaneSet::Explorer() const { return mExplorer; }
CPaneDialog* cToolPaneSet::CalibrationTab() const { return mCalibration; }
cGroundPlaneDialog* cToolPaneSet::GroundPlaneTab() const { return mGroundPlane; }
cAccuracyDialog* cToolPaneSet::AccuracyTab() const { return mAccuracy; }
