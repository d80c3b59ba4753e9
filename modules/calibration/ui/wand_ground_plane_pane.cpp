/*
 * Runs the ground plane tab: three buttons and a small grid that holds a translation in
 * millimetres. Setting the ground plane goes through the module interface, with the tool's hooks
 * called around it, and a solver that has to be stopped for the move is started again afterwards.
 * An exception on the way ends in an error notice. Translating uses the grid's values with a sign,
 * so Apply and Undo share one path.
 */
#include "modules/calibration/ui/wand_ground_plane_pane.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/task_dialog.h"
#include "modules/calibration/module_interface.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

cWandGroundPlanePane::cWandGroundPlanePane(QSize templateUnits, int taskDialogs, QWidget* parent)
    : cAnchoredPane(templateUnits, parent), mTaskDialogs(taskDialogs) {
  mPlaneGroup = new QGroupBox(QStringLiteral("Ground Plane"), this);
  mSetGroundPlane = new QPushButton(QStringLiteral("Set Ground Plane"), this);
  mVolumeGroup = new QGroupBox(QStringLiteral("Capture Volume Translation"), this);
  mGrid = new PropertyGrid(this);
  mUndo = new QPushButton(QStringLiteral("Undo"), this);
  mApplyTranslation = new QPushButton(QStringLiteral("Apply Translation"), this);
  mSetGroundPlane->setObjectName("SetGroundPlane");
  mUndo->setObjectName("Undo");
  mApplyTranslation->setObjectName("ApplyTranslation");
  // Without this, Enter pressed inside a dialog could click one of these buttons.
  for (QPushButton* button : {mSetGroundPlane, mUndo, mApplyTranslation}) button->setAutoDefault(false);

  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  mGrid->SetVariableItemsHeight(true);
  mGrid->ShowHelp(false);  // the template's grid is small: rows only
  connect(mSetGroundPlane, &QPushButton::clicked, this, [this] { OnSetGroundPlane(); });
  connect(mApplyTranslation, &QPushButton::clicked, this, [this] { OnApplyTranslation(); });
  connect(mUndo, &QPushButton::clicked, this, [this] { OnUndoTranslation(); });
}

cWandGroundPlanePane::~cWandGroundPlanePane() = default;

// Each row starts from its member and gets that member's address, so edits reach Translate() and a
// rebuild keeps the values. Clearing first prevents duplicate rows.
void cWandGroundPlanePane::FillTranslationFields() {
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  PropertyGridItem* category = mGrid->AddCategory(QStringLiteral("Capture Volume Translation (mm)"));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("X"), mX, {}, &mX));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Y"), mY, {}, &mY));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Z"), mZ, {}, &mZ));
  category->Expand();
  mGrid->EndUpdate();
}

// If SetGroundPlane throws, neither the tool's hook nor the camera ordering runs; the caller
// handles the exception.
void cWandGroundPlanePane::MoveGroundPlane(int group) {
  cModuleInterface* host = cModuleInterface::Instance();
  host->SetGroundPlane(group);
  AfterPlaneSet();
  host->OrderCamerasByAzimuth();
}

void cWandGroundPlanePane::OnSetGroundPlane() {
  if (!mWandModule) return;
  const PlaneSettings settings = Settings();
  cModuleInterface* host = cModuleInterface::Instance();
  BeforeGroundPlane();
  const bool running = SolverRunning();
  // Remembers which engine is meant, so that the handler below can tell it from a replacement.
  const uint64_t serial = HasEngine() ? EngineSerial() : 0;
  bool stopped = false;
  try {
    if (settings.applyResult != 1) {
      MoveGroundPlane(settings.cameraGroup);
    } else if (running) {
      StopSolver();
      // Set only once the stop has returned and cleared after the restart, so the handler restarts
      // just a solver that was stopped here.
      stopped = true;
      MoveGroundPlane(settings.cameraGroup);
      CamerasMoved();
      StartSolver();
      stopped = false;
    } else {
      MoveGroundPlane(settings.cameraGroup);
      std::string& summary = mWandModule->ResultSummary();
      // Clearing the summary after the request keeps a second press from asking for the same save
      // again.
      if (!summary.empty()) {
        host->RequestSaveCalibration(summary.data());
        summary.clear();
      }
      host->ApplyTrackingLayout();
    }
  } catch (...) {
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(mTaskDialogs, QStringLiteral("SetQVGroundPlaneError"));
    dialog.DoModal();
    // The tick ran on under the notice: only the engine stopped here, if it is still
    // there, is started again (a reset or replaced one is left as it is now).
    if (stopped && HasEngine() && EngineSerial() == serial) StartSolver();
  }
}

void cWandGroundPlanePane::Translate(double sign) {
  if (SolverRunning()) {
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(mTaskDialogs, QStringLiteral("SetQVTranslateError"));
    dialog.DoModal();
    return;
  }
  // Millimetres become metres: X = 250 with sign -1 gives -0.25.
  cModuleInterface::Instance()->TranslateCaptureVolume(sign * mX / 1000.0, sign * mY / 1000.0, sign * mZ / 1000.0, 0);
}

void cWandGroundPlanePane::OnApplyTranslation() { Translate(1.0); }

// Negates the values now in the grid, so it reverses an Apply only while they are unchanged.
void cWandGroundPlanePane::OnUndoTranslation() { Translate(-1.0); }
