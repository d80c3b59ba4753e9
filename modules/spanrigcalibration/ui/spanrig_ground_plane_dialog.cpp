#include "modules/spanrigcalibration/ui/spanrig_ground_plane_dialog.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/task_dialog.h"
#include "modules/calibration/module_interface.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/spanrigcalibration/ui/spanrig_catalogue.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include <cstdint>
#include <string>

cQVGroundPlaneDialog2::cQVGroundPlaneDialog2(QWidget* parent) : cAnchoredPane(QSize(168, 150), parent) {
  RegisterSpanrigTaskDialogs();
  auto* planeGroup = new QGroupBox(QStringLiteral("Ground Plane"), this);
  mSetGroundPlane = new QPushButton(QStringLiteral("Set Ground Plane"), this);
  auto* volumeGroup = new QGroupBox(QStringLiteral("Capture Volume Translation"), this);
  mGrid = new PropertyGrid(this);
  mApplyTranslation = new QPushButton(QStringLiteral("Apply Translation"), this);
  mUndo = new QPushButton(QStringLiteral("Undo"), this);
  mSetGroundPlane->setObjectName("SetGroundPlane");
  mUndo->setObjectName("Undo");
  mApplyTranslation->setObjectName("ApplyTranslation");
  for (QPushButton* button : {mSetGroundPlane, mUndo, mApplyTranslation}) button->setAutoDefault(false);

  Layout().Add(planeGroup, QRect(3, 3, 160, 31), 0, 0, 1, 0);
  Layout().Add(mSetGroundPlane, QRect(82, 14, 76, 15), 1, 0, 1, 0);
  Layout().Add(volumeGroup, QRect(3, 38, 160, 105), 0, 0, 1, 0);
  Layout().Add(mGrid, QRect(8, 50, 149, 74), 0, 0, 1, 0);
  Layout().Add(mApplyTranslation, QRect(86, 125, 71, 14), 1, 0, 1, 0);
  Layout().Add(mUndo, QRect(8, 125, 71, 14), 0, 0, 0, 0);

  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  mGrid->SetVariableItemsHeight(true);
  connect(mSetGroundPlane, &QPushButton::clicked, this, [this] { OnSetGroundPlane(); });
  connect(mApplyTranslation, &QPushButton::clicked, this, [this] { OnApplyTranslation(); });
  connect(mUndo, &QPushButton::clicked, this, [this] { OnUndoTranslation(); });
  FitTemplate();
  FillTranslationFields();
}

cQVGroundPlaneDialog2::~cQVGroundPlaneDialog2() = default;

void cQVGroundPlaneDialog2::FillTranslationFields() {
  mGrid->ShowHelp(false);
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  PropertyGridItem* category = mGrid->AddCategory(QStringLiteral("Capture Volume Translation (mm)"));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("X"), mX, {}, &mX));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Y"), mY, {}, &mY));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Z"), mZ, {}, &mZ));
  category->Expand();
  mGrid->EndUpdate();
}

void cQVGroundPlaneDialog2::OnSetGroundPlane() {
  if (!mModule) return;
  cCalibrationContext2& context = mModule->Context();
  const cCalibrationSettings2 settings = context.settings;
  const int applyResult = settings.applyResult;
  const int group = settings.cameraGroup;
  cModuleInterface* host = cModuleInterface::Instance();
  cCalibrationEngine2* engine = context.engine.get();
  bool stopped = false;
  try {
    if (applyResult != 1) {
      host->SetGroundPlane(group);
      host->OrderCamerasByAzimuth();
    } else if (engine && engine->SolverRunning()) {
      engine->StopSolver();
      stopped = true;
      host->SetGroundPlane(group);
      host->OrderCamerasByAzimuth();
      for (int i = 0; i < engine->CameraCount(); ++i) engine->Camera(i)->ReloadCalibration();
      engine->SetGroundPlaneSet(true);
      engine->StartSolver(context.settings.solverPriority);
      stopped = false;
    } else {
      host->SetGroundPlane(group);
      host->OrderCamerasByAzimuth();
      std::string& summary = mModule->ResultSummary();
      if (!summary.empty()) {
        host->RequestSaveCalibration(summary.data());
        summary.clear();
      }
      host->ApplyTrackingLayout();
    }
  } catch (...) {
    const uint64_t serial = engine ? engine->Serial() : 0;
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(kSpanrigTaskDialogs, QStringLiteral("SetQVGroundPlaneError"));
    dialog.DoModal();
    // The tick ran on under the notice: only the engine stopped here, if it is still
    // there, is started again (a reset or replaced one is left as it is now).
    engine = context.engine.get();
    if (stopped && engine && engine->Serial() == serial) engine->StartSolver(context.settings.solverPriority);
  }
}

void cQVGroundPlaneDialog2::Translate(double divisor) {
  if (!mModule) return;
  cCalibrationEngine2* engine = mModule->Context().engine.get();
  if (engine && engine->SolverRunning()) {
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(kSpanrigTaskDialogs, QStringLiteral("SetQVTranslateError"));
    dialog.DoModal();
    return;
  }
  cModuleInterface::Instance()->TranslateCaptureVolume(mX / divisor, mY / divisor, mZ / divisor, 0);
}

void cQVGroundPlaneDialog2::OnApplyTranslation() { Translate(1000.0); }

void cQVGroundPlaneDialog2::OnUndoTranslation() { Translate(-1000.0); }
