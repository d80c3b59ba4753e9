#pragma once

#include "app/kit/tab_view.h"
#include "core/modules/application_module.h"
#include "modules/calibration/ui/wand_calibration_module.h"
#include "modules/calibration/ui/calibration_dialog.h"
#include "modules/calibration/ui/ground_plane_dialog.h"

#include <QtCore/QPointer>

#include <memory>
#include <string>

class cCalibrationOptions;

// The three-marker wand calibration as an application module: one docking pane with the
// tabs "Calibration" and "Ground Plane". It owns the options record (which carries the
// options lock and the engine pointer), feeds the engine the camera group's frame groups
// and refreshes the pane on every tick. Everything runs on the user-interface thread;
// the solver runs on the engine's own thread and never takes the options lock.
// Lock order: options lock, then the engine lock, then the engine core's locks.
class cModuleQVCalibration : public cApplicationModule, public cWandCalibrationModule {
 public:
  cModuleQVCalibration();
  ~cModuleQVCalibration() override;
  cModuleQVCalibration(const cModuleQVCalibration&) = delete;
  cModuleQVCalibration& operator=(const cModuleQVCalibration&) = delete;

  const char* ModuleName() override { return "3-Marker Calibration"; }
  int ModuleID() override { return 7; }
  // Skipped (never waited for) while a pane command holds the options lock.
  void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) override;
  // The engine's drawing over a camera's view, in the 3D view and in the stage view (a
  // CDXEngine*). Skipped (never waited for) while a pane command holds the options lock.
  void DrawCameraView(Visorium::Camera* camera, Visorium::Frame* frame) override;
  void Draw3D() override;
  void DrawDXView(void* view) override;
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return true; }
  // `parent` is the QWidget the tab view goes into; returns the tab view (a QWidget*).
  void* CreatePane(void* parent) override;
  int PaneWidth() override { return 318; }
  int PaneHeight() override { return 400; }
  void RefreshSettings() override;
  void UpdatePane() override;
  void CameraListChanged() override;
  void CameraGroupsChanged() override;
  void ClearCalibrationState() override { mResultSummary.clear(); }

  // Pane commands.
  void StartWanding() override;   // creates the engine, or toggles "Wanding" and "Wanding Complete"
  void ToggleSolver();   // stops a running solver (and waits) or starts it
  // The extraneous-markers warning's "Continue": keeps wanding (creates the engine if
  // there is none; a wanding engine goes on wanding).
  void ContinueWanding() override;

  cCalibrationOptions& Options() { return *mOptions; }
  bool ExtraMarkersWarningEnabled() const override { return mExtraMarkersWarning; }
  std::string& ResultSummary() override { return mResultSummary; }
  cQVCalibrationDialog* CalibrationPane() { return mCalibrationPane; }
  cQVGroundPlaneDialog* GroundPlanePane() { return mGroundPlanePane; }
  CRZTabView* TabView() override { return mTabView; }

 private:
  // The widgets belong to the tab view's tree, which the pane's parent owns; the module
  // deletes the tree when it goes first, and forgets it when the parent goes first.
  QPointer<cQVCalibrationDialog> mCalibrationPane;
  QPointer<cQVGroundPlaneDialog> mGroundPlanePane;
  std::unique_ptr<cCalibrationOptions> mOptions;
  QPointer<CRZTabView> mTabView;
  bool mExtraMarkersWarning = true;
  std::string mResultSummary;
};

// Links the module's registration into a program (call once anywhere; does nothing).
void LinkModuleQVCalibration();
