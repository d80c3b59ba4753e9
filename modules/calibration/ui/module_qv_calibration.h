#pragma once

#include "modules/calibration/calibration_options.h"
#include "modules/calibration/ui/calibration_dialog.h"
#include "modules/calibration/ui/ground_plane_dialog.h"
#include "modules/calibration/ui/wand_module_base.h"

class cCalibrationEngine;
class cModuleQVCalibration;

// How the wand module base reaches the three-marker calibration: its options record
// carries the options lock and the engine pointer.
struct cQVCalibrationModuleTool {
  using Context = cCalibrationOptions;
  using Engine = cCalibrationEngine;
  using CalibrationPane = cQVCalibrationDialog;
  using GroundPlanePane = cQVGroundPlaneDialog;
  static constexpr const char* kTabViewName = "CalibrationTabView";
  static constexpr bool kAppliesWithoutPane = true;
  static Visorium::cLock& Lock(Context& options) { return options.lock; }
  static Engine* EngineOf(Context& options) { return options.engine; }
  static void NewEngine(Context& options);
  static void DeleteEngine(Context& options);
  static bool ContinuousApply(const Context& options) { return options.applyResult == 1; }
  static int CameraIdOf(Visorium::Camera& camera) { return camera.CameraID(); }
  static void DrawCameraCoverage(Context& options, int cameraId);
  static void Draw3D(Context& options);
};

// The three-marker wand calibration as an application module: the wand module base over
// the options record, with the stage view's drawing and the "Calculate" command.
class cModuleQVCalibration : public cWandModuleBase<cModuleQVCalibration, cQVCalibrationModuleTool> {
 public:
  cModuleQVCalibration();

  const char* ModuleName() override { return "3-Marker Calibration"; }
  int ModuleID() override { return 7; }
  // The engine's drawing in the stage view (a CDXEngine*). Skipped (never waited for)
  // while a pane command holds the options lock.
  void DrawDXView(void* view) override;
  bool PaneVisibleAtStart() override { return true; }
  void ClearCalibrationState() override { ResultSummary().clear(); }

  void ToggleSolver();  // stops a running solver (and waits) or starts it

  cCalibrationOptions& Options() { return ModuleContext(); }
};

// Links the module's registration into a program (call once anywhere; does nothing).
void LinkModuleQVCalibration();
