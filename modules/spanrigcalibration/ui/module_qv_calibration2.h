#pragma once

#include "modules/calibration/ui/wand_module_base.h"
#include "modules/spanrigcalibration/calibration_settings2.h"
#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"
#include "modules/spanrigcalibration/ui/spanrig_ground_plane_dialog.h"

class cCalibrationEngine2;
class cModuleQVCalibration2;

// How the wand module base reaches the span-rig calibration's context (settings, engine,
// context lock).
struct cQVCalibration2ModuleTool {
  using Context = cCalibrationContext2;
  using Engine = cCalibrationEngine2;
  using CalibrationPane = cQVCalibrationDialog2;
  using GroundPlanePane = cQVGroundPlaneDialog2;
  static constexpr const char* kTabViewName = "SpanrigCalibrationTabView";
  static constexpr bool kAppliesWithoutPane = false;
  static Visorium::cLock& Lock(Context& context) { return context.lock; }
  static Engine* EngineOf(Context& context) { return context.engine.get(); }
  static void NewEngine(Context& context);
  static void DeleteEngine(Context& context);
  static bool ContinuousApply(const Context& context) { return context.settings.applyResult == 1; }
  static int CameraIdOf(Visorium::Camera& camera) { return camera.Serial(); }
  static void DrawCameraCoverage(Context& context, int serial);
  static void Draw3D(Context& context);
};

// The span-rig wand calibration as an application module ("Spanrig Calibration"): the
// wand module base over the calibration context; its pane is hidden at start and it
// draws nothing in the stage view.
class cModuleQVCalibration2 : public cWandModuleBase<cModuleQVCalibration2, cQVCalibration2ModuleTool> {
 public:
  static constexpr int kModuleID = 16;

  cModuleQVCalibration2();
  ~cModuleQVCalibration2() override;

  const char* ModuleName() override { return "Spanrig Calibration"; }
  int ModuleID() override { return kModuleID; }
  bool PaneVisibleAtStart() override { return false; }

  cCalibrationContext2& Context() { return ModuleContext(); }
};

// Links the module's registration into a program (call once anywhere; does nothing).
void LinkModuleQVCalibration2();
