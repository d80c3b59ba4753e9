#pragma once

#include "app/kit/tab_view.h"
#include "core/modules/application_module.h"
#include "modules/calibration/ui/wand_calibration_module.h"
#include "modules/spanrigcalibration/calibration_settings2.h"
#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"
#include "modules/spanrigcalibration/ui/spanrig_ground_plane_dialog.h"

#include <QtCore/QPointer>

#include <memory>
#include <string>

// The span-rig wand calibration as an application module: one docking pane with the tabs
// "Calibration" and "Ground Plane". It owns the calibration context (settings, engine,
// context lock), feeds the engine the camera groups' frame groups and refreshes the pane
// on every tick. Everything runs on the user-interface thread; the solver runs on the
// engine's own thread and never takes the context lock.
// Lock order: the context lock, then the engine's result lock.
class cModuleQVCalibration2 : public cApplicationModule, public cWandCalibrationModule {
 public:
  static constexpr int kModuleID = 16;

  cModuleQVCalibration2();
  ~cModuleQVCalibration2() override;
  cModuleQVCalibration2(const cModuleQVCalibration2&) = delete;
  cModuleQVCalibration2& operator=(const cModuleQVCalibration2&) = delete;

  const char* ModuleName() override { return "Spanrig Calibration"; }
  int ModuleID() override { return kModuleID; }
  // Skipped (never waited for) while a pane command holds the context lock.
  void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) override;
  // The calibration views. Drawn only when the context lock is free at once: a frame
  // drawn while a pane command holds it goes without the calibration's drawing.
  void DrawCameraView(Visorium::Camera* camera, Visorium::Frame* frame) override;
  void Draw3D() override;
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return false; }
  // `parent` is the QWidget the tab view goes into; returns the tab view (a QWidget*).
  void* CreatePane(void* parent) override;
  int PaneWidth() override { return 318; }
  int PaneHeight() override { return 400; }
  void RefreshSettings() override;
  void UpdatePane() override;
  void CameraListChanged() override;
  void CameraGroupsChanged() override;

  // Start Wanding: creates the engine when there is none, else switches "Wanding" and
  // "Wanding Complete".
  void StartWanding() override;
  // The extraneous-marker warning's "Continue": keeps wanding (creates the engine when
  // there is none; a wanding engine goes on wanding rather than pausing).
  void ContinueWanding() override;

  cCalibrationContext2& Context() { return *mContext; }
  bool ExtraMarkersWarningEnabled() const override { return mExtraMarkersWarning; }
  std::string& ResultSummary() override { return mResultSummary; }
  cQVCalibrationDialog2* CalibrationPane() { return mCalibrationPane; }
  cQVGroundPlaneDialog2* GroundPlanePane() { return mGroundPlanePane; }
  CRZTabView* TabView() override { return mTabView; }

 private:
  // The widgets belong to the tab view's tree, which the pane's parent owns; the module
  // deletes the tree when it goes first, and forgets it when the parent goes first.
  QPointer<cQVCalibrationDialog2> mCalibrationPane;
  QPointer<cQVGroundPlaneDialog2> mGroundPlanePane;
  std::unique_ptr<cCalibrationContext2> mContext;
  QPointer<CRZTabView> mTabView;
  bool mExtraMarkersWarning = true;
  std::string mResultSummary;
};

// Links the module's registration into a program (call once anywhere; does nothing).
void LinkModuleQVCalibration2();
