#pragma once

#include "app/kit/tab_view.h"
#include "camera/core/camera.h"
#include "camera/util/lock.h"
#include "core/modules/application_module.h"
#include "modules/calibration/ui/wand_calibration_module.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>
#include <string>

// What both wand calibration tools' application modules do alike: one docking pane with
// the tabs "Calibration" and "Ground Plane", a context (settings, engine pointer and the
// lock that guards both) owned by the module, the frame groups handed to the engine, the
// drawing hooks forwarded to the views, the pane refreshed on every tick and the running
// solution applied once a second when "Apply Result" is Continuous. Everything runs on
// the user-interface thread; the solver runs on the engine's own thread and never takes
// the context lock. Lock order: the context lock, then the engine's locks.
//
// `Derived` is the tool's module; `Tool` offers the types Context, Engine,
// CalibrationPane and GroundPlanePane, and Lock(context), EngineOf(context),
// NewEngine(context), DeleteEngine(context), ContinuousApply(context),
// CameraIdOf(camera), DrawCameraCoverage(context, id), Draw3D(context), the tab view's
// object name kTabViewName and whether the tick applies the solution while the module
// has no pane (kAppliesWithoutPane).
template <class Derived, class Tool>
class cWandModuleBase : public cApplicationModule, public cWandCalibrationModule {
 public:
  using Context = typename Tool::Context;
  using Engine = typename Tool::Engine;
  using CalibrationPaneType = typename Tool::CalibrationPane;
  using GroundPlanePaneType = typename Tool::GroundPlanePane;

  static constexpr int kStateWanding = 1;
  static constexpr int kStateWandingComplete = 2;
  static constexpr int kStateInitialPosition = 3;
  static constexpr int kStateGlobalFinal = 7;

  explicit cWandModuleBase(std::unique_ptr<Context> context) : mContext(std::move(context)) {}
  ~cWandModuleBase() override {
    delete mTabView.data();  // the panes go with it
    Visorium::cLockGuard guard(Tool::Lock(*mContext));
    Tool::DeleteEngine(*mContext);  // stops and waits for its solver
  }
  cWandModuleBase(const cWandModuleBase&) = delete;
  cWandModuleBase& operator=(const cWandModuleBase&) = delete;

  // Skipped (never waited for) while a pane command holds the context lock.
  void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) override {
    Visorium::cLock& lock = Tool::Lock(*mContext);
    if (!lock.TryEnter()) return;  // a pane command holds it: this frame group is skipped
    if (Engine* engine = Tool::EngineOf(*mContext)) engine->AddFrameGroup(time, groupIndex, frameCount, frames);
    lock.Leave();
  }
  // The calibration views. Drawn only when the context lock is free at once: a frame
  // drawn while a pane command holds it goes without the calibration's drawing.
  void DrawCameraView(Visorium::Camera* camera, Visorium::Frame*) override {
    Visorium::cLock& lock = Tool::Lock(*mContext);
    if (!camera || !lock.TryEnter()) return;
    if (Tool::EngineOf(*mContext)) Tool::DrawCameraCoverage(*mContext, Tool::CameraIdOf(*camera));
    lock.Leave();
  }
  void Draw3D() override {
    Visorium::cLock& lock = Tool::Lock(*mContext);
    if (!lock.TryEnter()) return;
    if (Tool::EngineOf(*mContext)) Tool::Draw3D(*mContext);
    lock.Leave();
  }
  bool HasPane() override { return true; }
  // `parent` is the QWidget the tab view goes into; returns the tab view (a QWidget*).
  void* CreatePane(void* parent) override {
    if (mTabView) return static_cast<QWidget*>(mTabView.data());
    mTabView = new CRZTabView(static_cast<QWidget*>(parent));
    mTabView->setObjectName(QString::fromLatin1(Tool::kTabViewName));
    mTabView->SetTheme(std::make_unique<CRZTabBaseTheme>());
    mCalibrationPane = new CalibrationPaneType(mTabView);
    mCalibrationPane->SetModule(static_cast<Derived*>(this));
    mCalibrationPane->BuildOptionsGrid();
    mCalibrationPane->UpdateStatus();
    mGroundPlanePane = new GroundPlanePaneType(mTabView);
    mGroundPlanePane->SetModule(static_cast<Derived*>(this));
    mGroundPlanePane->FillTranslationFields();
    mTabView->addTab(mCalibrationPane, QStringLiteral("Calibration"));
    mTabView->addTab(mGroundPlanePane, QStringLiteral("Ground Plane"));
    mTabView->setCurrentIndex(0);
    return static_cast<QWidget*>(mTabView.data());
  }
  int PaneWidth() override { return 318; }
  int PaneHeight() override { return 400; }
  void RefreshSettings() override {
    if (!mCalibrationPane) return;
    mCalibrationPane->BuildOptionsGrid();
    mCalibrationPane->UpdateStatus();
  }
  // Every tick: the status, then the continuous apply at most once a second (the 3D
  // drawing applies on every draw and restarts the same stopwatch).
  void UpdatePane() override {
    if (!mCalibrationPane && !Tool::kAppliesWithoutPane) return;
    if (mCalibrationPane) mCalibrationPane->UpdateStatus();
    Visorium::cLockGuard guard(Tool::Lock(*mContext));
    Engine* engine = Tool::EngineOf(*mContext);
    if (!engine || !Tool::ContinuousApply(*mContext)) return;
    const int state = engine->State();
    if (state >= kStateInitialPosition && state <= kStateGlobalFinal && engine->ApplyTimer().Elapsed() > 1.0) {
      engine->ApplyTimer().Start();
      engine->ApplySolution(0.0f);
    }
  }
  // The camera-group choices follow the engine core's groups.
  void CameraListChanged() override {
    if (mCalibrationPane) mCalibrationPane->BuildOptionsGrid();
  }
  void CameraGroupsChanged() override {
    if (mCalibrationPane) mCalibrationPane->BuildOptionsGrid();
  }

  void StartWanding() override {
    mResultSummary.clear();
    Visorium::cLockGuard guard(Tool::Lock(*mContext));
    if (Engine* engine = Tool::EngineOf(*mContext)) {
      if (engine->State() == kStateWanding) {
        engine->SetState(kStateWandingComplete);
      } else if (engine->State() == kStateWandingComplete) {
        engine->SetState(kStateWanding);
      }
    } else {
      Tool::NewEngine(*mContext);
    }
  }
  // The extraneous-markers warning's "Continue": keeps wanding (creates the engine when
  // there is none; a wanding engine goes on wanding rather than pausing).
  void ContinueWanding() override {
    mResultSummary.clear();
    Visorium::cLockGuard guard(Tool::Lock(*mContext));
    if (!Tool::EngineOf(*mContext)) Tool::NewEngine(*mContext);
  }

  bool ExtraMarkersWarningEnabled() const override { return mExtraMarkersWarning; }
  std::string& ResultSummary() override { return mResultSummary; }
  CalibrationPaneType* CalibrationPane() { return mCalibrationPane; }
  GroundPlanePaneType* GroundPlanePane() { return mGroundPlanePane; }
  CRZTabView* TabView() override { return mTabView; }

 protected:
  Context& ModuleContext() { return *mContext; }

 private:
  // The widgets belong to the tab view's tree, which the pane's parent owns; the module
  // deletes the tree when it goes first, and forgets it when the parent goes first.
  QPointer<CalibrationPaneType> mCalibrationPane;
  QPointer<GroundPlanePaneType> mGroundPlanePane;
  std::unique_ptr<Context> mContext;
  QPointer<CRZTabView> mTabView;
  bool mExtraMarkersWarning = true;
  std::string mResultSummary;
};
