#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"

#include "camera/core/camera.h"
#include "camera/util/lock.h"
#include "core/app_core.h"
#include "core/modules/module_factory.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/calibration_views.h"
#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"
#include "modules/spanrigcalibration/ui/spanrig_ground_plane_dialog.h"

#include <QtWidgets/QWidget>

namespace {
cModuleSource<cModuleQVCalibration2> gSource;

// Frame groups from a recorded take are not live: the intake skips its camera-mode test.
bool CorePlaysBack() {
  const cAppCore* core = cAppCore::Existing();
  return core && core->IsTimelineInPlayback();
}
}  // namespace

void LinkModuleQVCalibration2() {}

cModuleQVCalibration2::cModuleQVCalibration2() : mContext(std::make_unique<cCalibrationContext2>()) {
  mContext->settings.ApplyWandPreset();
  Spanrig::SetPlaybackQuery(&CorePlaysBack);
}

cModuleQVCalibration2::~cModuleQVCalibration2() {
  delete mTabView.data();  // the panes go with it
  Visorium::cLockGuard guard(mContext->lock);
  mContext->engine.reset();  // stops and waits for its solver
  Spanrig::SetPlaybackQuery(nullptr);
}

void cModuleQVCalibration2::ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) {
  if (!mContext->lock.TryEnter()) return;  // a pane command holds it: this frame group is skipped
  if (mContext->engine) mContext->engine->AddFrameGroup(time, groupIndex, frameCount, frames);
  mContext->lock.Leave();
}

void cModuleQVCalibration2::DrawCameraView(Visorium::Camera* camera, Visorium::Frame*) {
  if (!camera || !mContext->lock.TryEnter()) return;
  if (mContext->engine) SpanrigViews::DrawCameraCoverage(*mContext->engine, mContext->settings, camera->Serial());
  mContext->lock.Leave();
}

void cModuleQVCalibration2::Draw3D() {
  if (!mContext->lock.TryEnter()) return;
  if (mContext->engine) SpanrigViews::Draw3D(*mContext->engine, mContext->settings);
  mContext->lock.Leave();
}

void* cModuleQVCalibration2::CreatePane(void* parent) {
  auto* parentWidget = static_cast<QWidget*>(parent);
  if (mTabView) return static_cast<QWidget*>(mTabView.data());
  mTabView = new CRZTabView(parentWidget);
  mTabView->setObjectName("SpanrigCalibrationTabView");
  mTabView->SetTheme(std::make_unique<CRZTabBaseTheme>());
  mCalibrationPane = new cQVCalibrationDialog2(mTabView);
  mCalibrationPane->SetModule(this);
  mCalibrationPane->BuildOptionsGrid();
  mCalibrationPane->UpdateStatus();
  mGroundPlanePane = new cQVGroundPlaneDialog2(mTabView);
  mGroundPlanePane->SetModule(this);
  mGroundPlanePane->FillTranslationFields();
  mTabView->addTab(mCalibrationPane, QStringLiteral("Calibration"));
  mTabView->addTab(mGroundPlanePane, QStringLiteral("Ground Plane"));
  mTabView->setCurrentIndex(0);
  return static_cast<QWidget*>(mTabView.data());
}

void cModuleQVCalibration2::UpdatePane() {
  if (!mCalibrationPane) return;
  mCalibrationPane->UpdateStatus();
  Visorium::cLockGuard guard(mContext->lock);
  cCalibrationEngine2* engine = mContext->engine.get();
  if (!engine || mContext->settings.applyResult != 1) return;
  const int state = engine->State();
  if (state >= Spanrig::kStateInitialPosition && state <= Spanrig::kStateGlobalFinal &&
      engine->ApplyTimer().Elapsed() > 1.0) {
    engine->ApplyTimer().Start();
    engine->ApplySolution(0.0f);
  }
}

void cModuleQVCalibration2::RefreshSettings() {
  if (!mCalibrationPane) return;
  mCalibrationPane->BuildOptionsGrid();
  mCalibrationPane->UpdateStatus();
}

void cModuleQVCalibration2::CameraListChanged() {
  if (mCalibrationPane) mCalibrationPane->BuildOptionsGrid();
}

void cModuleQVCalibration2::CameraGroupsChanged() {
  if (mCalibrationPane) mCalibrationPane->BuildOptionsGrid();
}

void cModuleQVCalibration2::StartWanding() {
  mResultSummary.clear();
  Visorium::cLockGuard guard(mContext->lock);
  if (cCalibrationEngine2* engine = mContext->engine.get()) {
    if (engine->State() == Spanrig::kStateWanding) {
      engine->SetState(Spanrig::kStateWandingComplete);
    } else if (engine->State() == Spanrig::kStateWandingComplete) {
      engine->SetState(Spanrig::kStateWanding);
    }
  } else {
    mContext->engine = std::make_unique<cCalibrationEngine2>(&mContext->settings);
  }
}

void cModuleQVCalibration2::ContinueWanding() {
  mResultSummary.clear();
  Visorium::cLockGuard guard(mContext->lock);
  if (!mContext->engine) mContext->engine = std::make_unique<cCalibrationEngine2>(&mContext->settings);
}
