/*
 * Connects the wand module base to the span-rig engine: the tool functions create, free and draw
 * the engine held in the context, while the constructor puts the wand preset into the context's
 * settings. The static source object registers the module, and a call to the empty link function
 * keeps this object file in a program linked from a static library.
 */
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"

#include "core/app_core.h"
#include "core/modules/module_factory.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/calibration_views.h"

namespace {
cModuleSource<cModuleQVCalibration2> gSource;

// Frame groups from a recorded take are not live: the intake skips its camera-mode test.
bool CorePlaysBack() {
  const cAppCore* core = cAppCore::Existing();
  return core && core->IsTimelineInPlayback();
}
}  // namespace

void LinkModuleQVCalibration2() {}

void cQVCalibration2ModuleTool::NewEngine(Context& context) {
  // The engine gets the address of the context's settings, not a copy.
  context.engine = std::make_unique<cCalibrationEngine2>(&context.settings);
}

void cQVCalibration2ModuleTool::DeleteEngine(Context& context) { context.engine.reset(); }

void cQVCalibration2ModuleTool::DrawCameraCoverage(Context& context, int serial) {
  SpanrigViews::DrawCameraCoverage(*context.engine, context.settings, serial);
}

void cQVCalibration2ModuleTool::Draw3D(Context& context) { SpanrigViews::Draw3D(*context.engine, context.settings); }

cModuleQVCalibration2::cModuleQVCalibration2() : cWandModuleBase(std::make_unique<cCalibrationContext2>()) {
  Context().settings.ApplyWandPreset();
  Spanrig::SetPlaybackQuery(&CorePlaysBack);
}

cModuleQVCalibration2::~cModuleQVCalibration2() { Spanrig::SetPlaybackQuery(nullptr); }
