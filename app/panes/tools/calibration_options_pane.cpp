/*
 * Lays out the controls of a wanding calibration and switches which of them are enabled as a run
 * is started, calculated, applied or reset. Most grid items are given the address of a field in
 * the core's standard calibration settings, so the settings object is the shared state and the
 * pane keeps no copy; the camera group is the exception and is stored by OnGridNotify. BuildGrid
 * fills the grid from those settings and runs again on Refresh and ResetForProject, replacing the
 * cached item pointers. OnReset is the common way back to idle, used by the Reset button, a change
 * of camera group, a project change and the end of OnApplyResult.
 */
#include "app/panes/tools/calibration_options_pane.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/panes/tools/tool_pane_support.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/modules/application_module.h"
#include "core/settings/settings_records.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

// The enabled states set here match what OnReset leaves behind: grid on, progress at 0, and Reset,
// Calculate and Apply Result off. A change to the idle state has to be made in both places.
// BuildGrid comes near the end because it needs mGrid to exist.
CPaneDialog::CPaneDialog(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  ToolPanes::ApplyPaneLook(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);

  auto* wanding = new QGroupBox("1-Marker Wand Calibration", this);
  auto* wandingLayout = new QVBoxLayout(wanding);
  auto* runRow = new QHBoxLayout;
  mStart = new QPushButton("Start Wanding", wanding);
  mStart->setDefault(true);
  mReset = new QPushButton("Reset", wanding);
  mReset->setEnabled(false);
  runRow->addWidget(mStart);
  runRow->addStretch(1);
  runRow->addWidget(mReset);
  wandingLayout->addLayout(runRow);
  mProgress = new QProgressBar(wanding);
  mProgress->setRange(0, 100);
  mProgress->setValue(0);
  mProgress->setTextVisible(false);
  wandingLayout->addWidget(mProgress);
  mGrid = new PropertyGrid(wanding);
  mGrid->setMinimumHeight(240);
  wandingLayout->addWidget(mGrid);
  layout->addWidget(wanding);

  auto* engine = new QGroupBox("Calibration Engine", this);
  auto* engineLayout = new QVBoxLayout(engine);
  auto* engineRow = new QHBoxLayout;
  mCalculate = new QPushButton("Calculate", engine);
  mCalculate->setEnabled(false);
  mApply = new QPushButton("Apply Result", engine);
  mApply->setEnabled(false);
  engineRow->addWidget(mCalculate);
  engineRow->addStretch(1);
  engineRow->addWidget(mApply);
  engineLayout->addLayout(engineRow);
  mOutput = new QListWidget(engine);
  mOutput->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mOutput->setToolTip("Calibration Engine Output");
  engineLayout->addWidget(mOutput, 1);
  layout->addWidget(engine, 1);

  connect(mStart, &QPushButton::clicked, this, &CPaneDialog::OnStartWanding);
  connect(mReset, &QPushButton::clicked, this, &CPaneDialog::OnReset);
  connect(mCalculate, &QPushButton::clicked, this, &CPaneDialog::OnCalculate);
  connect(mApply, &QPushButton::clicked, this, &CPaneDialog::OnApplyResult);
  connect(mGrid, &PropertyGrid::GridNotify, this, &CPaneDialog::OnGridNotify);

  mGrid->ShowHelp(false);
  BuildGrid();
  mOutput->addItems({"Single Marker Calibration Engine", "No calibration engine installed", "", "Ready"});
}

// Bound items receive the current value and the address of the same field, so the settings object
// must stay in place for as long as the items do. The item pointers kept in members are reassigned
// on each build; a pointer taken before a rebuild must not be used after it.
void CPaneDialog::BuildGrid() {
  cStandardCalibrationSettings& s = mCore.StandardCalibrationSettings();
  mGrid->BeginUpdate();
  mGrid->ResetContent();

  PropertyGridItem* options = mGrid->AddCategory("Calibration Options");
  auto* accuracy = options->AddChildItem(
      new PropertyGridItemEnum("Calibration Accuracy", s.calibrationAccuracy, &s.calibrationAccuracy));
  accuracy->AddConstraint("Low (Fast)", 60);
  accuracy->AddConstraint("Medium", 110);
  accuracy->AddConstraint("High", 220);
  accuracy->AddConstraint("Very High (Slow)", 300);
  accuracy->SetEnum(s.calibrationAccuracy);
  options->AddChildItem(new PropertyGridItemNumber("Wanding Time (Seconds)", s.wandingTime, &s.wandingTime));
  auto* volume =
      options->AddChildItem(new PropertyGridItemEnum("Approximate Volume", s.approximateVolume, &s.approximateVolume));
  volume->AddConstraint("1 Cubic Meter", 0);
  volume->AddConstraint("3 Cubic Meters", 1);
  volume->AddConstraint("6 Cubic Meters", 2);
  volume->SetEnum(s.approximateVolume);
  options->AddChildItem(
      new PropertyGridItemNumber("Min Camera Coverage", s.minimumCameraCoverage, &s.minimumCameraCoverage));
  auto* selection =
      options->AddChildItem(new PropertyGridItemEnum("Selection", s.wandSampleSelection, &s.wandSampleSelection));
  selection->AddConstraint("Distributed", 0);
  selection->SetEnum(s.wandSampleSelection);

  const int groups = mCore.SyncGroupCount();
  // Groups may have been removed since the index was stored, so it is clamped and written back:
  // with 2 groups a stored 5 becomes 1. With no groups the inner max turns the upper bound from -1
  // into 0, which keeps the bounds valid for std::clamp and gives index 0.
  s.groundPlaneGroup = std::clamp(s.groundPlaneGroup, 0, std::max(groups - 1, 0));
  // No settings address is passed here, unlike the other items: a new group must also reset the
  // run, so OnGridNotify does both. Values count from 0 while the labels count from 1, so "Camera
  // Group #1" is index 0.
  mCameraGroup = options->AddChildItem(new PropertyGridItemEnum("Camera Group", s.groundPlaneGroup));
  for (int i = 0; i < groups; ++i) mCameraGroup->AddConstraint(QString::asprintf("Camera Group #%d", i + 1), i);
  mCameraGroup->SetEnum(s.groundPlaneGroup);
  options->Expand();

  PropertyGridItem* filtering = mGrid->AddCategory("Wand Filtering");
  mFilterType = filtering->AddChildItem(new PropertyGridItemEnum("Filter Type", s.wandFilterType, &s.wandFilterType));
  mFilterType->AddConstraint("None", 0);
  mFilterType->AddConstraint("Size & Aspect", 1);
  mFilterType->AddConstraint("Size & Roundness", 2);
  mFilterType->SetEnum(s.wandFilterType);
  mMinimumSize =
      mFilterType->AddChildItem(new PropertyGridItemNumber("Min Marker Size", s.wandMinimumMarkerSize, &s.wandMinimumMarkerSize));
  mMaximumSize =
      mFilterType->AddChildItem(new PropertyGridItemNumber("Max Marker Size", s.wandMaximumMarkerSize, &s.wandMaximumMarkerSize));
  mAspect = mFilterType->AddChildItem(
      new PropertyGridItemDouble("Min Aspect Ratio", s.wandMinimumAspectRatio, {}, &s.wandMinimumAspectRatio));
  mRoundness = mFilterType->AddChildItem(
      new PropertyGridItemDouble("Min Roundness", s.wandMinimumRoundness, {}, &s.wandMinimumRoundness));
  mFilterType->Expand();
  filtering->Expand();
  mGrid->EndUpdate();
  // The filter limits were just created anew, so their read-only state has to be derived again
  // from the stored filter type.
  UpdateFilterItems();
}

// Type 1 opens the two size limits and the aspect ratio, type 2 the two size limits and the
// roundness; type 0 locks all four. Locked items keep their values, so switching the type back and
// forth loses nothing. The null checks allow a call before the grid has been built, when the type
// counts as 0.
void CPaneDialog::UpdateFilterItems() {
  const int type = mFilterType ? mFilterType->GetEnum() : 0;
  const bool sized = type == 1 || type == 2;
  if (mMinimumSize) mMinimumSize->SetReadOnly(!sized);
  if (mMaximumSize) mMaximumSize->SetReadOnly(!sized);
  if (mAspect) mAspect->SetReadOnly(type != 1);
  if (mRoundness) mRoundness->SetReadOnly(type != 2);
}

// Handles the two items whose change has side effects. Edits of the other items need no code here,
// as those items hold the address of their setting.
void CPaneDialog::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged) return;
  if (item == mCameraGroup) {
    // A run belongs to the group it was started for, so it is dropped before the new index is
    // stored.
    OnReset();
    mCore.StandardCalibrationSettings().groundPlaneGroup = mCameraGroup->GetEnum();
  } else if (item == mFilterType) {
    UpdateFilterItems();
  }
}

// Locks the options for the length of the run; OnReset is what unlocks them. Apply Result goes off
// so that an earlier result cannot be applied while a new run is under way.
void CPaneDialog::OnStartWanding() {
  mReset->setEnabled(true);
  mGrid->setEnabled(false);
  mApply->setEnabled(false);
}

// Safe to repeat, since it sets fixed states whatever came before. It leaves the settings and the
// output list alone.
void CPaneDialog::OnReset() {
  mReset->setEnabled(false);
  mGrid->setEnabled(true);
  mCalculate->setEnabled(false);
  mProgress->setValue(0);
  mApply->setEnabled(false);
}

// Calculate goes off to prevent a second click, and the grid stays locked until OnReset.
void CPaneDialog::OnCalculate() {
  mCalculate->setEnabled(false);
  mGrid->setEnabled(false);
}

// Turns reconstruction on for the chosen group, then leads the user to the ground plane step. If
// the index matches no group, that first part is skipped, but the view hooks, the reset and the
// module clearing still run.
void CPaneDialog::OnApplyResult() {
  if (SyncGroup* group = mCore.SyncGroupByIndex(mCore.StandardCalibrationSettings().groundPlaneGroup)) {
    // The settings are changed on a copy and handed back whole through SetSettings, which keeps
    // the group's other values; listeners are notified only after the group has the new ones.
    cCameraGroupSettings settings = group->GetSettings();
    settings.reconstructionEnabled = 1;
    group->SetSettings(settings);
    mCore.NotifySyncGroupSettingsChanged();
  }
  if (showPerspectiveView) showPerspectiveView();
  if (showGroundPlaneTab) showGroundPlaneTab();
  OnReset();
  if (cApplicationModule* module = mCore.ModuleByID(kThreeMarkerCalibrationModule)) module->ClearCalibrationState();
}

void CPaneDialog::Refresh() { BuildGrid(); }

// The rebuild is needed because the opened project may bring other settings and another number of
// groups.
void CPaneDialog::ResetForProject() {
  OnReset();
  BuildGrid();
}
