/*
 * Connects the calibration module to its engine and views. The options hold the engine pointer,
 * and drawing and solver control reach the engine through them under the options lock.
 */
#include "modules/calibration/ui/module_qv_calibration.h"

#include "app/views/stage/dx_engine.h"
#include "core/modules/module_factory.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/ui/calibration_views.h"

namespace {
cModuleSource<cModuleQVCalibration> gSource;
}  // namespace

// Empty on purpose: a call to it makes the linker keep this object, and gSource with it, when it
// comes from a static library.
void LinkModuleQVCalibration() {}

void cQVCalibrationModuleTool::NewEngine(Context& options) { options.engine = new cCalibrationEngine(&options); }

void cQVCalibrationModuleTool::DeleteEngine(Context& options) {
  delete options.engine;
  // Cleared so that the null checks elsewhere see that the engine is gone.
  options.engine = nullptr;
}

void cQVCalibrationModuleTool::DrawCameraCoverage(Context& options, int cameraId) {
  CalibrationViews::DrawCameraCoverage(*options.engine, options, cameraId);
}

void cQVCalibrationModuleTool::Draw3D(Context& options) { CalibrationViews::Draw3D(*options.engine, options); }

cModuleQVCalibration::cModuleQVCalibration() : cWandModuleBase(std::make_unique<cCalibrationOptions>()) {
  Options().ApplyStandardWand();
}

void cModuleQVCalibration::DrawDXView(void* view) {
  cCalibrationOptions& options = Options();
  // Skips the frame if the lock is busy, whereas ToggleSolver waits for it.
  if (!view || !options.lock.TryEnter()) return;
  if (options.engine) CalibrationViews::DrawDXView(*options.engine, options, *static_cast<CDXEngine*>(view));
  options.lock.Leave();
}

void cModuleQVCalibration::ToggleSolver() {
  ResultSummary().clear();
  cCalibrationOptions& options = Options();
  Visorium::cLockGuard guard(options.lock);
  cCalibrationEngine* engine = options.engine;
  if (!engine) return;
  if (engine->SolverRunning()) {
    engine->StopSolver();
  } else {
    engine->StartSolver();
  }
}
