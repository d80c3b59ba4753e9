/*
 * Builds the calibration tab and keeps a private copy of the settings between the options grid and
 * the module's context. An edit in the grid lands in that copy; OnGridNotify marks it changed, and
 * StoreCopy publishes it under the settings' write lock and reads the outcome back. The remaining
 * overrides are steps the wand pane base calls to run the engine, report on it and refresh the
 * status view. SetModule has to come first, because most of those steps use the module without
 * testing it.
 */
#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"

#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "camera/util/lock.h"
#include "modules/calibration/module_interface.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/spanrigcalibration/ui/spanrig_catalogue.h"
#include "modules/spanrigcalibration/ui/spanrig_status.h"

#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <optional>

cQVCalibrationDialog2::cQVCalibrationDialog2(QWidget* parent) : cWandCalibrationPane(kSpanrigTaskDialogs, parent) {
  RegisterSpanrigTaskDialogs();
  mCameraSettings = MakeButton("Camera Settings", "CameraSettings", this);
  // Hidden in the template and kept so: the output list, "Visualize" and "Extend".
  mVisualize = MakeButton("Visualize", "Visualize", this);
  mExtend = MakeButton("Extend", "Extend", this);
  mOutputList = new QTreeWidget(this);
  mOutputList->setObjectName(QStringLiteral("EngineOutputList"));
  mOutputList->setHeaderHidden(true);
  mOutputList->setRootIsDecorated(false);
  mOutputList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mOutputList->setHeaderLabels({QStringLiteral("Calibration Engine Output")});
  mOutputList->setColumnWidth(0, 1000);
  for (const char* row : {"3-Marker Calibration Engine", "Ready"})
    mOutputList->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(row)}));
  for (QWidget* hidden : {static_cast<QWidget*>(mVisualize), static_cast<QWidget*>(mExtend)}) {
    hidden->setEnabled(false);
    hidden->hide();
  }
  mOutputList->hide();

  Layout().Add(mStartWanding, QRect(9, 15, 55, 14), 0, 0, 0, 0);
  Layout().Add(mReset, QRect(69, 15, 47, 14), 0, 0, 0, 0);
  Layout().Add(mCameraSettings, QRect(87, 15, 66, 14), 1, 0, 1, 0);
  Layout().Add(mVisualize, QRect(18, 168, 63, 14), 0, 0, 0, 0);
  Layout().Add(mExtend, QRect(99, 168, 63, 14), 1, 0, 1, 0);
  Layout().Add(mOutputList, QRect(9, 294, 133, 30), 0, 1, 1, 1);
  // The template's buttons overlap where the pane is narrow; the earlier ones stay on top.
  mReset->raise();
  // Raised last, so Start Wanding ends up above Reset. In template units Reset spans x 69 to 116
  // and Camera Settings begins at 87, so those two share 29 units and Reset covers them.
  mStartWanding->raise();

  connect(mCameraSettings, &QPushButton::clicked, this, [this] { OnCameraSettings(); });
  connect(mVisualize, &QPushButton::clicked, this, [this] { OnVisualize(); });
  FitTemplate();
  UpdateStatus();
}

cQVCalibrationDialog2::~cQVCalibrationDialog2() = default;

// The typed pointer is set before the base attaches the module, so an override called during the
// attachment already finds it.
void cQVCalibrationDialog2::SetModule(cModuleQVCalibration2* module) {
  mModule = module;
  AttachModule(module);
}

// ---------------------------------------------------------------------------------------
// Settings copy and options grid

void cQVCalibrationDialog2::LoadCopy() {
  if (!mModule) return;
  mSettings = mModule->Context().settings;
  // The shadow fields have to be refreshed together with the copy. Left stale, they would
  // overwrite the newly loaded values at the next StoreCopy.
  mLive.quality = mSettings.quality;
  mLive.showSolverVisualizations = mSettings.showSolverVisualizations;
  mLive.showProjectionError = mSettings.showProjectionError;
  mLive.sampleSpacing = mSettings.sampleSpacing;
}

void cQVCalibrationDialog2::StoreCopy() {
  if (!mModule) return;
  // The shadowed fields go back into the copy first, since the assignment below publishes the
  // whole record at once.
  mSettings.quality = mLive.quality;
  mSettings.showSolverVisualizations = mLive.showSolverVisualizations;
  mSettings.showProjectionError = mLive.showProjectionError;
  mSettings.sampleSpacing = mLive.sampleSpacing;
  cCalibrationSettings2& master = mModule->Context().settings;
  {
    // The running solver copies the record between its passes; never half of a write.
    Visorium::cLockGuard guard(master.writeLock.Lock());
    master = mSettings;
    // The preset is applied to the context's record inside the same lock, so the solver cannot
    // pick up a new wand choice without the values that the preset derives from it.
    master.ApplyWandPreset();
  }
  // Brings what the preset changed back into the pane's copy, so that the copy and the context
  // agree after each store.
  LoadCopy();
}

// Empties the grid and fills it again from a fresh copy of the settings. Items are built with a
// field's current value and its address, so LoadCopy must run before them, and the copy must stay
// where it is while they exist. The item pointers kept in members belong to the current content
// and are assigned anew on each build.
void cQVCalibrationDialog2::BuildOptionsGrid() {
  if (!mModule) return;
  mGrid->ShowHelp(false);
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  LoadCopy();
  cModuleInterface* host = cModuleInterface::Instance();

  const auto enumItem = &cWandCalibrationPane::AddEnum;
  auto showHide = {std::pair<const char*, int>{"Show", 1}, {"Hide", 0}};
  // Adds a number item bound to the field and returns it, so that a caller can chain a slider
  // range.
  auto number = [](PropertyGridItem* parent, const char* caption, int* field) {
    return parent->AddChildItem(new PropertyGridItemNumber(QString::fromLatin1(caption), *field, field));
  };

  PropertyGridItem* solver = mGrid->AddCategory(QStringLiteral("Solver Options"));
  enumItem(solver, "Quality", &mLive.quality,
           {{"Low (faster)", 0}, {"Medium", 1}, {"Very High", 2}, {"2x Very High", 3}});
  AddWandItems(solver);
  solver->Expand();

  PropertyGridItem* acquisition = mGrid->AddCategory(QStringLiteral("Data Acquisition"));
  number(acquisition, "Sampling Speed %", &mSettings.samplingSpeed)->SetSlider(10, 100);
  number(acquisition, "Min Camera Coverage %", &mSettings.minimumCoverage)->SetSlider(1, 100);
  enumItem(acquisition, "Stationary Markers", &mSettings.blockStationaryMarkers, {{"Block", 1}, {"Unblocked", 0}});
  // At least one group is assumed even when the host reports none; otherwise the upper bound of
  // the clamp would be -1, below its lower bound. With two groups, a stored index of 4 becomes 1
  // and shows as "Group #2". The correction stays in the pane's copy until the next StoreCopy.
  const int groups = std::max(1, host->CameraGroupCount());
  mSettings.cameraGroup = std::clamp(mSettings.cameraGroup, 0, groups - 1);
  mCameraGroupItem = acquisition->AddChildItem(
      new PropertyGridItemEnum(QStringLiteral("Camera Group"), mSettings.cameraGroup, &mSettings.cameraGroup));
  for (int g = 0; g < groups; ++g) mCameraGroupItem->AddConstraint(QStringLiteral("Group #%1").arg(g + 1), g);
  // Selected again now that the entries exist: the item was constructed before it had a constraint
  // to match its value.
  mCameraGroupItem->SetEnum(mSettings.cameraGroup);
  acquisition->Expand();

  PropertyGridItem* display = mGrid->AddCategory(QStringLiteral("Display Options"));
  enumItem(display, "Solver Visualizations", &mLive.showSolverVisualizations, showHide);
  enumItem(display, "Lens Distortion", &mSettings.showLensDistortion, showHide);
  enumItem(display, "Cameras", &mSettings.showCameras, showHide);
  enumItem(display, "Wanding Projection", &mSettings.showWandingProjection, showHide);
  PropertyGridItemEnum* projection = enumItem(display, "Projection Error", &mLive.showProjectionError, showHide);
  projection->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Residual Error (mm)"),
                                                      mSettings.residualErrorScale, QStringLiteral("%.2f"),
                                                      &mSettings.residualErrorScale));
  projection->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Wand Error (mm)"), mSettings.wandErrorScale,
                                                      QStringLiteral("%.2f"), &mSettings.wandErrorScale));
  // Kept in a member because OnGridNotify recognises this item by its pointer.
  mSampleSpacingItem = number(projection, "Sample Spacing", &mLive.sampleSpacing);
  mSampleSpacingItem->SetSlider(1, 10);
  projection->Expand();
  display->Expand();

  PropertyGridItem* advanced = mGrid->AddCategory(QStringLiteral("Advanced Options"));
  mLensTypeItem = enumItem(advanced, "Lens Type", &mSettings.lensType, {{"Calculated", -2}});
  enumItem(advanced, "Solver Thread", &mSettings.solverPriority,
           {{"Highest Priority", 2}, {"High Priority", 1}, {"Normal Priority", 0}});
  // The value 1 is what the module tool's ContinuousApply tests for.
  enumItem(advanced, "Apply Result", &mSettings.applyResult, {{"Continuous", 1}, {"Apply Button", 0}});
  advanced->Collapse();

  PropertyGridItem* wand = mGrid->AddCategory(QStringLiteral("Wand Acquisition"));
  number(wand, "Imager Border (pixels)", &mSettings.imagerBorder);
  number(wand, "Min Object Size (pixels)", &mSettings.minimumObjectSize);
  number(wand, "Max Object Size (pixels)", &mSettings.maximumObjectSize);
  number(wand, "Min Feature Size (pixels)", &mSettings.minimumFeatureSize);
  number(wand, "Min Camera Distance (mm)", &mSettings.minimumCameraDistance);
  wand->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Min Object Roundness"), mSettings.minimumRoundness,
                                                QStringLiteral("%.2f"), &mSettings.minimumRoundness));
  wand->Collapse();

  mGrid->EndUpdate();
  SetWandTypeState();  // after the update, which would give the wand item its kept expansion
}

// Publishes one edited value. Other notifications, and calls made before a module is set, change
// nothing; the return value is 0 in each case.
int cQVCalibrationDialog2::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged || !mModule) return 0;
  // Runs before StoreCopy, so whatever it puts into the copy is published with the same edit.
  StoreEditedWand(item);
  mSettings.settingsChanged = 1;
  // A new sample spacing also asks for a refresh, on top of the general change mark set for each
  // edit.
  if (item && item == mSampleSpacingItem) mSettings.refreshRequest = 1;
  StoreCopy();

  // These two choices need new items: the wand preset may have altered other fields, and existing
  // items were built from the earlier values. For other edits, updating the state of the wand
  // items is enough. The timer is tied to this object, so a rebuild still waiting is dropped if
  // the pane is destroyed first.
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

bool cQVCalibrationDialog2::HasEngine() { return mModule && mModule->Context().engine != nullptr; }

void cQVCalibrationDialog2::ToggleSolver() {
  // The summary describes the previous run and would be out of date once the solver is toggled.
  mModule->ResultSummary().clear();
  mModule->Context().ToggleSolver();
}

void cQVCalibrationDialog2::DiscardEngine() {
  mModule->ResultSummary().clear();
  cCalibrationContext2& context = mModule->Context();
  // Code that uses the engine under the context lock must have finished before the engine is
  // freed.
  Visorium::cLockGuard guard(context.lock);
  context.engine.reset();  // stops its solver first
}

void cQVCalibrationDialog2::OnCameraSettings() { cModuleInterface::Instance()->ShowReconstructionProperties(); }

// Judges by the state stored in the published result, not by the engine's current state, since the
// report is made from that result. Both ends of the range count. The caller must have made sure
// that an engine exists.
bool cQVCalibrationDialog2::ResultToReport() {
  cCalibrationEngine2* engine = mModule->Context().engine.get();
  int published = 0;
  {
    Visorium::cLockGuard guard(engine->ResultLock());
    published = engine->Result().state;
  }
  return published >= Spanrig::kStateRefineInitial && published <= Spanrig::kStateGlobalFinal;
}

cWandCalibrationPane::ReportTexts cQVCalibrationDialog2::StopAndReport() {
  cCalibrationEngine2* engine = mModule->Context().engine.get();
  // The order matters: stopping the solver ends its changes to the result, the evaluation then
  // completes the figures, and only after that is the copy taken. The texts and the suggested
  // residual thus come from one and the same snapshot.
  engine->StopSolver();
  engine->EvaluateForReport();
  const Spanrig::cCalibrationResult snapshot = engine->ResultCopy();
  SpanrigStatus::ReportTexts texts = SpanrigStatus::BuildReport(snapshot, mLive.quality);
  // The fields are filled by position, so this list has to follow the member order of the base's
  // ReportTexts.
  return {std::move(texts.mainInstruction), std::move(texts.content), std::move(texts.footer),
          std::move(texts.summary), snapshot.suggestedResidual};
}

void cQVCalibrationDialog2::ApplySolution(float residual) {
  cCalibrationContext2& context = mModule->Context();
  Visorium::cLockGuard guard(context.lock);
  // Does nothing when the engine has already been discarded.
  if (context.engine) context.engine->ApplySolution(residual);
}

void cQVCalibrationDialog2::StartSolver() {
  cCalibrationContext2& context = mModule->Context();
  // The priority comes from the context, not from the pane's copy, so an edit has to be stored
  // before it can affect a start.
  if (context.engine) context.engine->StartSolver(context.settings.solverPriority);
}

bool cQVCalibrationDialog2::ObjectModeRequired() {
  return mModule->Context().engine->CameraModeWarning() == Spanrig::kWarningObjectMode;
}

// ---------------------------------------------------------------------------------------
// Status view

void cQVCalibrationDialog2::RebuildStatus() {
  cCalibrationEngine2* engine = mModule->Context().engine.get();
  // Kept at 1 or more for a collapsed view: a height of 5 would otherwise give -5.
  const int visible = std::max(1, StatusView()->height() - 10);
  std::string text;
  std::optional<double> logWand;  // logged once the result lock is released
  if (!engine) {
    text = SpanrigStatus::ReadyMarkup();
  } else {
    const bool modeDue = engine->CameraModeWarningPending() && !engine->CameraModeWarningShownFlag();
    // Marked as shown before the warning opens, so a refresh that arrives while it is open does
    // not raise it again.
    if (modeDue) engine->SetCameraModeWarningShown(true);
    // Only one warning is raised per refresh. If both are due, the camera mode goes first and the
    // extra-marker flag stays set, so that a later refresh can pick it up.
    const bool extra = !modeDue && mModule->ExtraMarkersWarningEnabled() && engine->ExtraMarkers();
    if (extra) engine->ClearExtraMarkers();
    // The markup already on view stays; a later refresh replaces it.
    if (ShowDueWarning(modeDue, extra)) return;
    const int state = engine->State();
    if (state <= Spanrig::kStateWandingComplete) {
      mCalculate->setEnabled(true);
      text = SpanrigStatus::ReadyMarkup();
    } else {
      // Held while the markup is built, because the result is a reference into the engine. It is
      // released before the view is updated and the measurement is logged.
      Visorium::cLockGuard guard(engine->ResultLock());
      const Spanrig::cCalibrationResult& result = engine->Result();
      if (state == Spanrig::kStateError) {
        text = SpanrigStatus::ErrorMarkup(engine->StateName(), engine->ErrorText());
      } else {
        SpanrigStatus::SolvingInput input;
        input.stateName = engine->StateName();
        input.solverRunning = engine->SolverRunning();
        input.elapsedSeconds = engine->SolveTime();
        input.offset = StatusScrollOffset(visible, SpanrigStatus::ContentHeight(result));
        text = SpanrigStatus::SolvingMarkup(input, result);
        // Tests the published state instead of the one read above: the solver may have moved on in
        // between, and the logged wand error must belong to the final phase.
        if (result.state == Spanrig::kStateGlobalFinal) logWand = result.wandMean;
      }
    }
  }
  SetStatusMarkup(std::move(text));
  if (logWand) SpanrigStatus::LogMeasurement(*logWand);
}

void cQVCalibrationDialog2::OnVisualize() { mStatusShown = false; }
