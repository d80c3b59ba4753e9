#include "modules/calibration/ui/module_qv_calibration.h"

#include "app/kit/tab_view.h"
#include "app/views/stage/dx_engine.h"
#include "camera/core/camera.h"
#include "core/modules/module_factory.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/ui/calibration_dialog.h"
#include "modules/calibration/ui/calibration_views.h"
#include "modules/calibration/ui/ground_plane_dialog.h"

#include <QtWidgets/QWidget>

namespace {
cModuleSource<cModuleQVCalibration> gSource;
}  // namespace

void LinkModuleQVCalibration() {}

cModuleQVCalibration::cModuleQVCalibration() : mOptions(std::make_unique<cCalibrationOptions>()) {
  mOptions->ApplyStandardWand();
}

cModuleQVCalibration::~cModuleQVCalibration() {
  delete mTabView.data();  // the panes go with it
  {
    Visorium::cLockGuard guard(mOptions->lock);
    delete mOptions->engine;  // stops and waits for its solver
    mOptions->engine = nullptr;
  }
}

void cModuleQVCalibration::ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) {
  if (!mOptions->lock.TryEnter()) return;  // a pane command holds it: this frame group is skipped
  if (mOptions->engine) mOptions->engine->AddFrameGroup(time, groupIndex, frameCount, frames);
  mOptions->lock.Leave();
}

void cModuleQVCalibration::DrawCameraView(Visorium::Camera* camera, Visorium::Frame*) {
  if (!camera || !mOptions->lock.TryEnter()) return;
  if (mOptions->engine) CalibrationViews::DrawCameraCoverage(*mOptions->engine, *mOptions, camera->CameraID());
  mOptions->lock.Leave();
}

void cModuleQVCalibration::Draw3D() {
  if (!mOptions->lock.TryEnter()) return;
  if (mOptions->engine) CalibrationViews::Draw3D(*mOptions->engine, *mOptions);
  mOptions->lock.Leave();
}

void cModuleQVCalibration::DrawDXView(void* view) {
  if (!view || !mOptions->lock.TryEnter()) return;
  if (mOptions->engine) CalibrationViews::DrawDXView(*mOptions->engine, *mOptions, *static_cast<CDXEngine*>(view));
  mOptions->lock.Leave();
}

void* cModuleQVCalibration::CreatePane(void* parent) {
  auto* parentWidget = static_cast<QWidget*>(parent);
  if (mTabView) return static_cast<QWidget*>(mTabView.data());
  mTabView = new CRZTabView(parentWidget);
  mTabView->setObjectName("CalibrationTabView");
  mTabView->SetTheme(std::make_unique<CRZTabBaseTheme>());
  mCalibrationPane = new cQVCalibrationDialog(mTabView);
  mCalibrationPane->SetModule(this);
  mCalibrationPane->BuildOptionsGrid();
  mCalibrationPane->UpdateStatus();
  mGroundPlanePane = new cQVGroundPlaneDialog(mTabView);
  mGroundPlanePane->SetModule(this);
  mGroundPlanePane->FillTranslationFields();
  mTabView->addTab(mCalibrationPane, QStringLiteral("Calibration"));
  mTabView->addTab(mGroundPlanePane, QStringLiteral("Ground Plane"));
  mTabView->setCurrentIndex(0);
  return static_cast<QWidget*>(mTabView.data());
}

void cModuleQVCalibration::UpdatePane() {
  if (mCalibrationPane) mCalibrationPane->UpdateStatus();
  Visorium::cLockGuard guard(mOptions->lock);
  cCalibrationEngine* engine = mOptions->engine;
  if (!engine || mOptions->applyResult != 1) return;
  const int state = engine->State();
  if (state >= kCalibrationInitialPosition && state < kCalibrationComplete && engine->ApplyTimer().Elapsed() > 1.0) {
    engine->ApplyTimer().Start();
    engine->ApplySolution(0.0f);
  }
}

void cModuleQVCalibration::RefreshSettings() {
  if (!mCalibrationPane) return;
  mCalibrationPane->BuildOptionsGrid();
  mCalibrationPane->UpdateStatus();
}

void cModuleQVCalibration::CameraListChanged() {
  if (mCalibrationPane) mCalibrationPane->BuildOptionsGrid();
}

void cModuleQVCalibration::CameraGroupsChanged() {
  if (mCalibrationPane) mCalibrationPane->BuildOptionsGrid();
}

void cModuleQVCalibration::StartWanding() {
  mResultSummary.clear();
  Visorium::cLockGuard guard(mOptions->lock);
  if (cCalibrationEngine* engine = mOptions->engine) {
    if (engine->State() == kCalibrationWanding) {
      engine->SetState(kCalibrationWandingComplete);
    } else if (engine->State() == kCalibrationWandingComplete) {
      engine->SetState(kCalibrationWanding);
    }
  } else {
    mOptions->engine = new cCalibrationEngine(mOptions.get());
  }
}

void cModuleQVCalibration::ContinueWanding() {
  Visorium::cLockGuard guard(mOptions->lock);
  if (!mOptions->engine) mOptions->engine = new cCalibrationEngine(mOptions.get());
}

void cModuleQVCalibration::ToggleSolver() {
  mResultSummary.clear();
  Visorium::cLockGuard guard(mOptions->lock);
  cCalibrationEngine* engine = mOptions->engine;
  if (!engine) return;
  if (engine->SolverRunning()) {
    engine->StopSolver();
  } else {
    engine->StartSolver();
  }
}
