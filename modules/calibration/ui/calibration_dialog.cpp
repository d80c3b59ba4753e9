/*
 * Connects the options grid, the commands and the status view of a calibration pane to one
 * module's options and engine. Grid items edit mValues, the pane's working copy; OnGridNotify then
 * stores it in the module's options and asks for a restart. The overrides fetch the engine through
 * the options each time they run, because DiscardEngine can delete it. RebuildStatus turns the
 * engine's state and a private copy of its result into markup. SetModule has to come before any
 * work on the options or the engine.
 */
#include "modules/calibration/ui/calibration_dialog.h"

#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/task_dialog.h"
#include "app/kit/theme.h"
#include "camera/devices/camera_rev11.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/ui/calibration_catalogue.h"
#include "modules/calibration/ui/calibration_report.h"
#include "modules/calibration/ui/module_qv_calibration.h"

#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>

#include <algorithm>

// The dialogs are registered under the same id that is passed to the base class. mValues starts
// from default options, so it holds defined settings before a module is set.
cQVCalibrationDialog::cQVCalibrationDialog(QWidget* parent) : cWandCalibrationPane(kCalibrationTaskDialogs, parent) {
  RegisterCalibrationTaskDialogs();
  mValues.Load(cCalibrationOptions());
  mBlockVisible = MakeButton("Block Visible", "BlockVisible", this);
  setTabOrder(mBlockVisible, mStartWanding);  // the template's order: Block Visible first
  // Rectangles are x, y, width and height in dialog units. Start Wanding spans 67 to 123 and Reset
  // begins at 110, so at the template's own width they overlap by 13 units. Reset's left and right
  // anchors of 1 carry it along as the pane widens, while the other two buttons stay put.
  Layout().Add(mBlockVisible, QRect(7, 15, 56, 14), 0, 0, 0, 0);
  Layout().Add(mStartWanding, QRect(67, 15, 56, 14), 0, 0, 0, 0);
  Layout().Add(mReset, QRect(110, 14, 47, 14), 1, 0, 1, 0);
  // The template's buttons overlap where the pane is narrow; the later ones stay on top.
  mStartWanding->raise();
  mReset->raise();
  connect(mBlockVisible, &QPushButton::clicked, this, [this] { OnBlockVisible(); });
  // Comes after the last Add, because it places the controls that the layout knows by then.
  FitTemplate();
  UpdateStatus();
}

cQVCalibrationDialog::~cQVCalibrationDialog() = default;

// The module is not owned. mModule is set before AttachModule, so an override of this class that
// runs from there already finds it.
void cQVCalibrationDialog::SetModule(cModuleQVCalibration* module) {
  mModule = module;
  AttachModule(module);
}

// ---------------------------------------------------------------------------------------
// Options grid

void cQVCalibrationDialog::BuildOptionsGrid() {
  // Rebuilds the whole grid from the module's options. The items are bound to addresses inside
  // mValues and start from its values, so Load has to run before they are created. ResetContent
  // empties the grid, and the item pointers kept as members are then set anew; OnGridNotify
  // compares against them.
  if (!mModule) return;
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  mValues.Load(mModule->Options());
  cModuleInterface* host = cModuleInterface::Instance();

  // A function pointer keeps AddEnum's parameter types, so the braced choice lists below convert
  // to them; a generic lambda could not deduce a type from such a list.
  const auto enumItem = &cWandCalibrationPane::AddEnum;
  auto showHide = {std::pair<const char*, int>{"Show", 1}, {"Hide", 0}};
  auto trueFalse = {std::pair<const char*, int>{"True", 1}, {"False", 0}};

  PropertyGridItem* solver = mGrid->AddCategory(QStringLiteral("Solver Options"));
  enumItem(solver, "Quality", &mValues.quality,
           {{"Low (faster)", 0}, {"Medium", 1}, {"High", 2}, {"Very High (slower)", 3}});
  enumItem(solver, "Calibration Type", &mValues.calibrationType, {{"Full", 0}, {"Refine", 1}, {"Visualize Only", 2}});
  enumItem(solver, "Solver Scope", &mValues.solverScope,
           {{"All", 0}, {"Extrinsic + Focal", 3}, {"Extrinsic Only", 1}, {"Intrinsic Only", 2}});
  AddWandItems(solver);
  solver->Expand();

  PropertyGridItem* acquisition = mGrid->AddCategory(QStringLiteral("Data Acquisition"));
  auto* speed = acquisition->AddChildItem(
      new PropertyGridItemNumber(QStringLiteral("Sampling Speed %"), mValues.samplingSpeed, &mValues.samplingSpeed));
  speed->SetSlider(10, 100);
  auto* coverage = acquisition->AddChildItem(new PropertyGridItemNumber(
      QStringLiteral("Min Camera Coverage %"), mValues.minimumCoverage, &mValues.minimumCoverage));
  coverage->SetSlider(1, 100);
  enumItem(acquisition, "Stationary Markers", &mValues.stationaryMarkers, {{"Block", 1}, {"Unblocked", 0}});
  const int groups = std::max(1, host->CameraGroupCount());
  // A stored group can lie beyond the groups the host reports now: with 3 groups, a stored 5
  // becomes 2. With no groups the list still offers one. Only mValues is corrected here; the
  // options receive the value at the next Store.
  mValues.cameraGroup = std::clamp(mValues.cameraGroup, 0, groups - 1);
  mCameraGroupItem = acquisition->AddChildItem(
      new PropertyGridItemEnum(QStringLiteral("Camera Group"), mValues.cameraGroup, &mValues.cameraGroup));
  // Labels count from 1 and values from 0, so "Group #1" stores 0. The item was created without
  // choices, hence the SetEnum once they have all been added.
  for (int g = 0; g < groups; ++g) mCameraGroupItem->AddConstraint(QStringLiteral("Group #%1").arg(g + 1), g);
  mCameraGroupItem->SetEnum(mValues.cameraGroup);
  acquisition->Expand();

  PropertyGridItem* display = mGrid->AddCategory(QStringLiteral("Display Options"));
  enumItem(display, "Solver Visualizations", &mValues.solverVisualizations, showHide);
  enumItem(display, "Lens Distortion", &mValues.showLensDistortion, showHide);
  enumItem(display, "Cameras", &mValues.showCameras, showHide);
  enumItem(display, "Wanding Projection", &mValues.wandingProjection, showHide);
  PropertyGridItemEnum* projection = enumItem(display, "Projection Error", &mValues.showProjectionError, showHide);
  projection->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Residual Error (mm)"),
                                                      mValues.residualDisplayLimit, QStringLiteral("%.2f"),
                                                      &mValues.residualDisplayLimit));
  projection->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Wand Error (mm)"), mValues.wandErrorDisplayLimit,
                                                      QStringLiteral("%.2f"), &mValues.wandErrorDisplayLimit));
  mSampleSpacingItem = projection->AddChildItem(
      new PropertyGridItemNumber(QStringLiteral("Sample Spacing"), mValues.sampleSpacing, &mValues.sampleSpacing));
  mSampleSpacingItem->SetSlider(1, 10);
  projection->Expand();
  display->Expand();

  PropertyGridItem* advanced = mGrid->AddCategory(QStringLiteral("Advanced Options"));
  // The first camera of the chosen group decides which lens list is offered, which is why a change
  // of camera group rebuilds the grid. A null camera gets the longer list. Value 2 is the 5.5mm
  // lens in both lists, and only its label differs.
  Visorium::Camera* first = host->CameraInGroup(mValues.cameraGroup, 0);
  const bool rev11Family = first && (dynamic_cast<Visorium::CameraRev11*>(first) || first->Revision() == 21);
  if (rev11Family) {
    mLensTypeItem =
        enumItem(advanced, "Lens Type", &mValues.lensType, {{"Auto Select", -2}, {"5.5mm (Standard)", 2}, {"8.0mm", 3}});
  } else {
    mLensTypeItem = enumItem(advanced, "Lens Type", &mValues.lensType,
                             {{"Auto Select", -2},
                              {"5.5mm (Narrow)", 2},
                              {"4.5mm", 0},
                              {"3.5mm (Wide)", 1},
                              {"2.1mm (Very Wide)", 4}});
  }
  enumItem(advanced, "Single Focal", &mValues.singleFocal, trueFalse);
  enumItem(advanced, "Lock Principal Point", &mValues.lockPrincipalPoint, trueFalse);
  enumItem(advanced, "Wand Constraint", &mValues.wandConstraint, {{"Disabled", 0}, {"Initial Fit", 1}, {"Always", 2}});
  enumItem(advanced, "3rd Order Intrinsics", &mValues.thirdOrder, {{"Final Phase", 2}, {"Always", 1}, {"False", 0}});
  enumItem(advanced, "Solver Thread", &mValues.solverThreadPriority,
           {{"Highest Priority", 2}, {"High Priority", 1}, {"Normal Priority", 0}});
  enumItem(advanced, "Apply Result", &mValues.applyResult, {{"Continuous", 1}, {"Apply Button", 0}});
  advanced->Collapse();

  PropertyGridItem* wand = mGrid->AddCategory(QStringLiteral("Wand Acquisition"));
  wand->AddChildItem(
      new PropertyGridItemNumber(QStringLiteral("Imager Border (pixels)"), mValues.imagerBorder, &mValues.imagerBorder));
  wand->AddChildItem(new PropertyGridItemNumber(QStringLiteral("Min Object Size (pixels)"), mValues.minimumObjectSize,
                                                &mValues.minimumObjectSize));
  wand->AddChildItem(new PropertyGridItemNumber(QStringLiteral("Max Object Size (pixels)"), mValues.maximumObjectSize,
                                                &mValues.maximumObjectSize));
  wand->AddChildItem(new PropertyGridItemNumber(QStringLiteral("Min Feature Size (pixels)"),
                                                mValues.minimumFeatureSize, &mValues.minimumFeatureSize));
  wand->AddChildItem(new PropertyGridItemNumber(QStringLiteral("Min Camera Distance (mm)"),
                                                mValues.minimumCameraDistance, &mValues.minimumCameraDistance));
  wand->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Min Object Roundness"), mValues.minimumRoundness,
                                                QStringLiteral("%.2f"), &mValues.minimumRoundness));
  wand->Collapse();

  mGrid->EndUpdate();
  SetWandTypeState();  // after the update, which would give the wand item its kept expansion
}

// Handles value changes only, and only while a module is set; other notifications return 0
// untouched.
int cQVCalibrationDialog::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged || !mModule) return 0;
  // Wand() gives the base class pointers into mValues, so this has to precede Store for whatever
  // it changes there to reach the options.
  StoreEditedWand(item);
  cCalibrationOptions& options = mModule->Options();
  mValues.Store(options);
  // Any edited value asks for a restart, while sample spacing asks for a refresh as well. Loading
  // again afterwards makes mValues match what the options now hold.
  options.restartRequest = 1;
  if (item && item == mSampleSpacingItem) options.refreshRequest = 1;
  mValues.Load(options);

  if (item && (item == mCameraGroupItem || item == mWandTypeItem)) {
    // The grid is still inside the item's own notification: rebuild once it has returned.
    QTimer::singleShot(0, this, [this] { BuildOptionsGrid(); });
  } else {
    SetWandTypeState();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// The module and its engine

bool cQVCalibrationDialog::HasEngine() { return mModule && mModule->Options().engine != nullptr; }

// Like the other module and engine overrides below, this dereferences mModule without a test, so a
// module must be set first. HasEngine is the one that accepts a null module.
void cQVCalibrationDialog::LoadSettings() { mValues.Load(mModule->Options()); }

void cQVCalibrationDialog::StoreSettings() { mValues.Store(mModule->Options()); }

void cQVCalibrationDialog::ToggleSolver() { mModule->ToggleSolver(); }

// The stored summary goes too, since it describes a result of the engine being removed. The lock
// is held from the test until the pointer is null, so code that takes the same lock sees either a
// whole engine or none. The solver is stopped before the delete, as it works on the engine.
void cQVCalibrationDialog::DiscardEngine() {
  mModule->ResultSummary().clear();
  cCalibrationOptions& options = mModule->Options();
  Visorium::cLockGuard guard(options.lock);
  if (options.engine) {
    options.engine->StopSolver();
    delete options.engine;
    options.engine = nullptr;
  }
}

void cQVCalibrationDialog::OnBlockVisible() { cModuleInterface::Instance()->BlockVisibleMarkers(); }

// Needs an engine. The test uses the state recorded in the published result, not the engine's live
// State(), and relies on the enum order: everything from kCalibrationRefineInitial to
// kCalibrationGlobalFinal, both included, can be reported.
bool cQVCalibrationDialog::ResultToReport() {
  const int recorded = mModule->Options().engine->ResultCopy().state;  // the state the result was published in
  return recorded >= kCalibrationRefineInitial && recorded <= kCalibrationGlobalFinal;
}

cWandCalibrationPane::ReportTexts cQVCalibrationDialog::StopAndReport() {
  cCalibrationEngine* engine = mModule->Options().engine;
  // The order matters: stopping first ends the solver's updates, and evaluating before the copy
  // lets the copy carry the evaluated figures. The texts and the suggested residual both come from
  // that one copy, so they agree. The advice in the footer follows the pane's Quality option,
  // which can differ from the result's own quality.
  engine->StopSolver();
  engine->EvaluateForReport();
  const cCalibrationResult copy = engine->ResultCopy();
  CalibrationReport::Texts texts = CalibrationReport::Build(copy, mValues.quality);
  return {std::move(texts.mainInstruction), std::move(texts.content), std::move(texts.footer),
          std::move(texts.summary), copy.suggestedResidual};
}

void cQVCalibrationDialog::ApplySolution(float residual) {
  cCalibrationOptions& options = mModule->Options();
  // The lock covers both the test and the call, so a DiscardEngine that waits for it cannot delete
  // the engine in between. Without an engine nothing is applied.
  Visorium::cLockGuard guard(options.lock);
  if (options.engine) options.engine->ApplySolution(residual);
}

void cQVCalibrationDialog::AfterApply() {
  cCalibrationOptions& options = mModule->Options();
  if (options.engine && options.engine->HasRev21CameraOutsideObjectMode()) {
    CRZTaskDialog mode(this);
    mode.CreateFromResource(kCalibrationTaskDialogs, QStringLiteral("ObjectTrackingMode"));
    // 100 is the ID of the dialog's "Switch to Object Mode" button; any other outcome leaves the
    // cameras as they are. The engine is tested again because the pointer may have been cleared
    // while the dialog was open.
    if (mode.DoModal() == 100 && options.engine) options.engine->SetRev21CameraVideoType(Visorium::kVideoTypeObject);
  }
}

void cQVCalibrationDialog::StartSolver() {
  if (cCalibrationEngine* engine = mModule->Options().engine) engine->StartSolver();
}

bool cQVCalibrationDialog::ObjectModeRequired() {
  return mModule->Options().engine->RequiredVideoMode() == Visorium::kVideoTypeObject;
}

void cQVCalibrationDialog::AfterCameraModeWarning() {
  // Selects the precision type without a question of its own, whereas AfterApply asks before it
  // selects the object type.
  mModule->Options().engine->SetRev21CameraVideoType(Visorium::kVideoTypePrecision);
}

// ---------------------------------------------------------------------------------------
// Status view

void cQVCalibrationDialog::RebuildStatus() {
  // Picks one of four views: ready when there is no engine, otherwise wanding, error or solving
  // according to the engine's state.
  cCalibrationEngine* engine = mModule->Options().engine;
  std::string text;
  if (!engine) {
    text = CalibrationStatus::ReadyMarkup();
  } else {
    // At most one warning is raised per pass, and the video mode comes first. Extra markers found
    // meanwhile are not cleared, so a later pass can still report them.
    const bool modeDue = engine->VideoModeWarning() && !engine->VideoModeWarningShown();
    // Each flag is settled before ShowDueWarning, so a rebuild that happens while the warning is
    // open does not raise it a second time. When a warning was shown, the method returns and the
    // status text stays as it was.
    if (modeDue) engine->SetVideoModeWarningShown(true);
    const bool extra = !modeDue && mModule->ExtraMarkersWarningEnabled() && engine->ExtraneousMarkers();
    if (extra) engine->ClearExtraneousMarkers();
    if (ShowDueWarning(modeDue, extra)) return;
    // The 10 equals the outer border's padding of 5 above and below. A very short view still
    // counts as 1, never as zero or negative.
    const int available = std::max(1, StatusView()->height() - 10);
    const int state = engine->State();
    const cCalibrationResult result = engine->ResultCopy();
    // Relies on the enum order: every state up to kCalibrationWandingComplete counts as wanding.
    if (state <= kCalibrationWandingComplete) {
      CalibrationStatus::WandingInput input;
      input.state = state;
      input.grade = result.wandingGrade;
      input.expectingWand = engine->ExpectingThreeMarkerWand();
      input.chosenQuality = mModule->Options().quality;
      // The height is computed from the same result copy as the table, so the scroll offset fits
      // the rows drawn. The offset goes into the markup as a top margin.
      input.margin =
          StatusScrollOffset(available, CalibrationStatus::WandingContentHeight(std::clamp(result.cameraCount, 0, 256)));
      // Enables the button once a grade is reached; a lower grade later does not disable it here.
      if (input.grade >= 0) mCalculate->setEnabled(true);
      text = CalibrationStatus::WandingMarkup(input, result);
    } else if (state == kCalibrationError) {
      text = CalibrationStatus::ErrorMarkup(engine->StateName(), engine->ErrorText());
    } else {
      CalibrationStatus::SolvingInput input;
      input.state = state;
      input.solverRunning = engine->SolverRunning();
      input.elapsedSeconds = engine->ElapsedSolveTime();
      input.margin = StatusScrollOffset(available, CalibrationStatus::SolvingContentHeight(result));
      text = CalibrationStatus::SolvingMarkup(input, result, engine->StateName());
    }
  }
  SetStatusMarkup(std::move(text));
}
