#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"

#include "app/kit/markup_static.h"
#include "app/kit/markup_translation.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/task_dialog.h"
#include "camera/util/lock.h"
#include "modules/calibration/module_interface.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/spanrigcalibration/ui/spanrig_catalogue.h"
#include "modules/spanrigcalibration/ui/spanrig_status.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <optional>

namespace {

constexpr int kEndScroll = 8;
constexpr int kThumbTrack = 5;
constexpr int kLineDown = 1;

// The "okay" picture of the status view's "Ready to Apply" line: a green tick.
QImage OkayPicture() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(40, 160, 60));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(4, 8.5), QPointF(7, 11.5), QPointF(12, 5)}));
  return image;
}

QPushButton* MakeButton(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setAutoDefault(false);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

cQVCalibrationDialog2::cQVCalibrationDialog2(QWidget* parent) : cAnchoredPane(QSize(164, 332), parent) {
  RegisterSpanrigTaskDialogs();
  auto* wandGroup = new QGroupBox(QStringLiteral("3-Marker Wand Calibration"), this);
  auto* engineGroup = new QGroupBox(QStringLiteral("Calibration Engine"), this);
  mStartWanding = MakeButton("Start Wanding", "StartWanding", this);
  mStartWanding->setDefault(true);
  mReset = MakeButton("Reset", "Reset", this);
  mCameraSettings = MakeButton("Camera Settings", "CameraSettings", this);
  mGrid = new PropertyGrid(this);
  mCalculate = MakeButton("Calculate", "Calculate", this);
  mApplyResult = MakeButton("Apply Result", "ApplyResult", this);
  mStatus = new CMarkupStatic(this);
  mScroll = new QScrollBar(Qt::Vertical, this);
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

  Layout().Add(wandGroup, QRect(3, 3, 156, 150), 0, 0, 1, 0);
  Layout().Add(mStartWanding, QRect(9, 15, 55, 14), 0, 0, 0, 0);
  Layout().Add(mReset, QRect(69, 15, 47, 14), 0, 0, 0, 0);
  Layout().Add(mCameraSettings, QRect(87, 15, 66, 14), 1, 0, 1, 0);
  Layout().Add(mGrid, QRect(9, 33, 144, 115), 0, 0, 1, 0);
  Layout().Add(engineGroup, QRect(3, 156, 156, 172), 0, 0, 1, 1);
  Layout().Add(mCalculate, QRect(9, 168, 63, 14), 0, 0, 0, 0);
  Layout().Add(mApplyResult, QRect(90, 168, 63, 14), 1, 0, 1, 0);
  Layout().Add(mStatus, QRect(9, 186, 132, 138), 0, 0, 1, 1);
  Layout().Add(mScroll, QRect(142, 186, 12, 138), 1, 0, 1, 1);
  Layout().Add(mVisualize, QRect(18, 168, 63, 14), 0, 0, 0, 0);
  Layout().Add(mExtend, QRect(99, 168, 63, 14), 1, 0, 1, 0);
  Layout().Add(mOutputList, QRect(9, 294, 133, 30), 0, 1, 1, 1);
  // The template's buttons overlap where the pane is narrow; the earlier ones stay on top.
  mReset->raise();
  mStartWanding->raise();

  mCalculate->setEnabled(false);
  mApplyResult->setEnabled(false);
  Kit::MarkupImageManager::Register(64000, OkayPicture());
  mScroll->setRange(0, 1000);
  mScroll->setPageStep(100);
  mScroll->setEnabled(false);
  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  mGrid->SetVariableItemsHeight(true);
  mGrid->ShowHelp(false);

  connect(mStartWanding, &QPushButton::clicked, this, [this] { OnStartWanding(); });
  connect(mCalculate, &QPushButton::clicked, this, [this] { OnCalculate(); });
  connect(mApplyResult, &QPushButton::clicked, this, [this] { OnApplyResult(); });
  connect(mReset, &QPushButton::clicked, this, [this] { OnReset(); });
  connect(mCameraSettings, &QPushButton::clicked, this, [this] { OnCameraSettings(); });
  connect(mVisualize, &QPushButton::clicked, this, [this] { OnVisualize(); });
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  connect(mScroll, &QScrollBar::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderMove) {
      OnVScroll(kThumbTrack, mScroll->sliderPosition());
    } else if (action != QAbstractSlider::SliderNoAction) {
      OnVScroll(kLineDown, mScroll->sliderPosition());
    }
  });
  FitTemplate();
  UpdateStatus();
}

cQVCalibrationDialog2::~cQVCalibrationDialog2() = default;

void cQVCalibrationDialog2::resizeEvent(QResizeEvent* event) {
  cAnchoredPane::resizeEvent(event);
  mScrolled = true;
}

void cQVCalibrationDialog2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateStatus();
}

// ---------------------------------------------------------------------------------------
// Settings copy and options grid

void cQVCalibrationDialog2::LoadCopy() {
  if (!mModule) return;
  mSettings = mModule->Context().settings;
  mLive.quality = mSettings.quality;
  mLive.showSolverVisualizations = mSettings.showSolverVisualizations;
  mLive.showProjectionError = mSettings.showProjectionError;
  mLive.sampleSpacing = mSettings.sampleSpacing;
}

void cQVCalibrationDialog2::StoreCopy() {
  if (!mModule) return;
  mSettings.quality = mLive.quality;
  mSettings.showSolverVisualizations = mLive.showSolverVisualizations;
  mSettings.showProjectionError = mLive.showProjectionError;
  mSettings.sampleSpacing = mLive.sampleSpacing;
  cCalibrationSettings2& master = mModule->Context().settings;
  {
    // The running solver copies the record between its passes; never half of a write.
    Visorium::cLockGuard guard(master.writeLock.Lock());
    master = mSettings;
    master.ApplyWandPreset();
  }
  LoadCopy();
}

void cQVCalibrationDialog2::BuildOptionsGrid() {
  if (!mModule) return;
  mGrid->ShowHelp(false);
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  LoadCopy();
  cModuleInterface* host = cModuleInterface::Instance();

  auto enumItem = [](PropertyGridItem* parent, const char* caption, int* field,
                     std::initializer_list<std::pair<const char*, int>> choices) {
    auto* item = parent->AddChildItem(new PropertyGridItemEnum(QString::fromLatin1(caption), *field, field));
    for (const auto& [text, value] : choices) item->AddConstraint(QString::fromLatin1(text), value);
    item->SetEnum(*field);
    return item;
  };
  auto showHide = {std::pair<const char*, int>{"Show", 1}, {"Hide", 0}};
  auto number = [](PropertyGridItem* parent, const char* caption, int* field) {
    return parent->AddChildItem(new PropertyGridItemNumber(QString::fromLatin1(caption), *field, field));
  };

  PropertyGridItem* solver = mGrid->AddCategory(QStringLiteral("Solver Options"));
  enumItem(solver, "Quality", &mLive.quality,
           {{"Low (faster)", 0}, {"Medium", 1}, {"Very High", 2}, {"2x Very High", 3}});
  mWandTypeItem = enumItem(solver, "Wandex", &mSettings.wandType,
                           {{"Large (500mm)", 0}, {"Medium (400mm)", 1}, {"Small (250mm)", 2}, {"Custom", 3}});
  mWandLengthItem = mWandTypeItem->AddChildItem(
      new PropertyGridItemDouble(QStringLiteral("Wand Length (mm)"), mSettings.wandLength * 1000.0));
  mCentreDistanceItem = mWandTypeItem->AddChildItem(
      new PropertyGridItemDouble(QStringLiteral("Center Distance (mm)"), mSettings.centreOffset * 1000.0));
  solver->Expand();

  PropertyGridItem* acquisition = mGrid->AddCategory(QStringLiteral("Data Acquisition"));
  number(acquisition, "Sampling Speed %", &mSettings.samplingSpeed)->SetSlider(10, 100);
  number(acquisition, "Min Camera Coverage %", &mSettings.minimumCoverage)->SetSlider(1, 100);
  enumItem(acquisition, "Stationary Markers", &mSettings.blockStationaryMarkers, {{"Block", 1}, {"Unblocked", 0}});
  const int groups = std::max(1, host->CameraGroupCount());
  mSettings.cameraGroup = std::clamp(mSettings.cameraGroup, 0, groups - 1);
  mCameraGroupItem = acquisition->AddChildItem(
      new PropertyGridItemEnum(QStringLiteral("Camera Group"), mSettings.cameraGroup, &mSettings.cameraGroup));
  for (int g = 0; g < groups; ++g) mCameraGroupItem->AddConstraint(QStringLiteral("Group #%1").arg(g + 1), g);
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
  mSampleSpacingItem = number(projection, "Sample Spacing", &mLive.sampleSpacing);
  mSampleSpacingItem->SetSlider(1, 10);
  projection->Expand();
  display->Expand();

  PropertyGridItem* advanced = mGrid->AddCategory(QStringLiteral("Advanced Options"));
  mLensTypeItem = enumItem(advanced, "Lens Type", &mSettings.lensType, {{"Calculated", -2}});
  enumItem(advanced, "Solver Thread", &mSettings.solverPriority,
           {{"Highest Priority", 2}, {"High Priority", 1}, {"Normal Priority", 0}});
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

void cQVCalibrationDialog2::SetWandTypeState() {
  if (!mWandTypeItem) return;
  const bool custom = mSettings.wandType == 3;
  mWandTypeItem->SetExpanded(custom);
  mWandLengthItem->SetReadOnly(!custom);
  mCentreDistanceItem->SetReadOnly(!custom);
}

void cQVCalibrationDialog2::ReadWandSize(double& length, double& centreOffset) const {
  length = mWandLengthItem ? mWandLengthItem->GetDouble() / 1000.0 : mSettings.wandLength;
  centreOffset = mCentreDistanceItem ? mCentreDistanceItem->GetDouble() / 1000.0 : mSettings.centreOffset;
}

void cQVCalibrationDialog2::StoreWandSettings() {
  cModuleInterface* host = cModuleInterface::Instance();
  double length = 0.0, offset = 0.0;
  ReadWandSize(length, offset);
  host->SetPersistentDouble("WandexLength", length);
  host->SetPersistentDouble("WandexCenterOffset", offset);
  host->SetPersistentInt("WandexType", mSettings.wandType);
}

int cQVCalibrationDialog2::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged || !mModule) return 0;
  cModuleInterface* host = cModuleInterface::Instance();
  double length = 0.0, offset = 0.0;
  if (item && (item == mWandLengthItem || item == mCentreDistanceItem)) {
    ReadWandSize(length, offset);
    host->SetPersistentDouble("WandexLength", length);
    host->SetPersistentDouble("WandexCenterOffset", offset);
  }
  if (item && item == mWandTypeItem) host->SetPersistentInt("WandexType", mSettings.wandType);
  ReadWandSize(length, offset);
  host->SetPersistentDouble("WandexLength", length);
  host->SetPersistentDouble("WandexCenterOffset", offset);
  mSettings.wandLength = length;
  mSettings.centreOffset = offset;
  mSettings.settingsChanged = 1;
  if (item && item == mSampleSpacingItem) mSettings.refreshRequest = 1;
  StoreCopy();

  if (item && (item == mCameraGroupItem || item == mWandTypeItem)) {
    // The grid is still inside the item's own notification: rebuild once it has returned.
    QTimer::singleShot(0, this, [this] { BuildOptionsGrid(); });
  } else {
    SetWandTypeState();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Commands

void cQVCalibrationDialog2::OnStartWanding() {
  if (!mModule) return;
  LoadCopy();
  if (mSettings.wandType == 4) {
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(kSpanrigTaskDialogs, QStringLiteral("WandSelection"));
    const int answer = dialog.DoModal();
    if (answer >= 10 && answer <= 13) mSettings.wandType = answer - 10;
    StoreCopy();
    BuildOptionsGrid();
    UpdateStatus();
    StoreWandSettings();
    if (answer == 13) return;  // the custom wand's measurements come first
  }
  mStatusShown = false;
  mModule->StartWanding();
  mCalculate->setEnabled(false);
}

void cQVCalibrationDialog2::OnCalculate() {
  if (!mModule) return;
  mStatusShown = false;
  mModule->ResultSummary().clear();
  mModule->Context().ToggleSolver();
  mApplyResult->setEnabled(true);
  mStartWanding->setEnabled(false);
}

void cQVCalibrationDialog2::OnReset() {
  cModuleInterface::Instance()->ClearCalibrationRecording();
  mStatusShown = false;
  if (mModule) {
    mModule->ResultSummary().clear();
    cCalibrationContext2& context = mModule->Context();
    Visorium::cLockGuard guard(context.lock);
    context.engine.reset();  // stops its solver first
  }
  mCalculate->setEnabled(false);
  mApplyResult->setEnabled(false);
  mStartWanding->setEnabled(true);
  mScroll->setEnabled(false);
}

void cQVCalibrationDialog2::OnCameraSettings() { cModuleInterface::Instance()->ShowReconstructionProperties(); }

void cQVCalibrationDialog2::OnApplyResult() {
  if (!mModule) return;
  cCalibrationContext2& context = mModule->Context();
  cCalibrationEngine2* engine = context.engine.get();
  if (!engine) return;
  int published = 0;
  {
    Visorium::cLockGuard guard(engine->ResultLock());
    published = engine->Result().state;
  }
  if (published < Spanrig::kStateRefineInitial || published > Spanrig::kStateGlobalFinal) return;
  engine->StopSolver();
  engine->EvaluateForReport();
  const Spanrig::cCalibrationResult snapshot = engine->ResultCopy();

  const SpanrigStatus::ReportTexts texts = SpanrigStatus::BuildReport(snapshot, mLive.quality);
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(kSpanrigTaskDialogs, QStringLiteral("Report"));
  dialog.SetMainIcon(Kit::TaskDialogIcon::kApplication);
  dialog.SetFooter(QString::fromLocal8Bit(texts.footer.c_str()));
  dialog.SetMainInstruction(QString::fromLocal8Bit(texts.mainInstruction.c_str()));
  dialog.SetContent(QString::fromLocal8Bit(texts.content.c_str()));
  const int answer = dialog.DoModal();
  const float residual = dialog.IsVerificationChecked() ? static_cast<float>(snapshot.suggestedResidual) : 0.0f;
  cModuleInterface* host = cModuleInterface::Instance();
  // The tick ran while the report was open; act on the engine as it is now.
  engine = context.engine.get();
  if (!engine) return;

  if (answer == 101) {  // Apply
    {
      Visorium::cLockGuard guard(context.lock);
      engine->ApplySolution(residual);
    }
    host->RequestSaveCalibrationTimeline();
    OnReset();
    mModule->ResultSummary() = texts.summary;
    host->ApplyDefaultLayout();
    host->OrderCamerasByAzimuth();
    if (mModule->TabView()) mModule->TabView()->setCurrentIndex(1);
  } else if (answer == 100) {  // Apply and Refine
    {
      Visorium::cLockGuard guard(context.lock);
      engine->ApplySolution(residual);
    }
    mLive.quality = 3;
    OnGridNotify(kPropertyGridValueChanged, nullptr);
    BuildOptionsGrid();
    host->OrderCamerasByAzimuth();
    engine->StartSolver(context.settings.solverPriority);
  } else {
    engine->StartSolver(context.settings.solverPriority);  // the calculation simply continues
  }
}

// ---------------------------------------------------------------------------------------
// Status view

void cQVCalibrationDialog2::OnVScroll(int code, int position) {
  if (code == kEndScroll) return;
  mScrollState.thumb = std::clamp(position, 0, 1000);
  mScroll->setValue(mScrollState.thumb);
  update();
  mScrolled = true;
}

int cQVCalibrationDialog2::StatusScrollOffset(int visible, int content) {
  mScrollState.enabled = mScroll->isEnabled();
  const int offset = mScrollState.Offset(visible, content);
  if (mScroll->isEnabled() != mScrollState.enabled) mScroll->setEnabled(mScrollState.enabled);
  if (!mScrollState.enabled && mScroll->value() != 0) mScroll->setValue(0);
  return offset;
}

void cQVCalibrationDialog2::UpdateStatus() {
  if (!mModule) return;
  if (!isVisible()) {
    mStatusShown = false;
    return;
  }
  bool due = false;
  if (!mStatusShown) {
    mStatusShown = true;
    due = true;
  }
  if (mStatusTimer.Elapsed() > mStatusInterval || mScrolled) {
    mScrolled = false;
    mStatusTimer.Start();
    due = due || mModule->Context().engine != nullptr;
  }
  if (due) RebuildStatus();
}

void cQVCalibrationDialog2::RebuildStatus() {
  cCalibrationEngine2* engine = mModule->Context().engine.get();
  const int visible = std::max(1, mStatus->height() - 10);
  std::string text;
  std::optional<double> logWand;  // logged once the result lock is released
  if (!engine) {
    text = SpanrigStatus::ReadyMarkup();
  } else {
    if (engine->CameraModeWarningPending() && !engine->CameraModeWarningShownFlag()) {
      engine->SetCameraModeWarningShown(true);
      ShowCameraModeWarning();
      return;
    }
    if (mModule->ExtraMarkersWarningEnabled() && engine->ExtraMarkers()) {
      engine->ClearExtraMarkers();
      if (!mModeWarningOpen) {
        ShowExtraMarkersWarning();
        return;
      }
    }
    const int state = engine->State();
    if (state <= Spanrig::kStateWandingComplete) {
      mCalculate->setEnabled(true);
      text = SpanrigStatus::ReadyMarkup();
    } else {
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
        if (result.state == Spanrig::kStateGlobalFinal) logWand = result.wandMean;
      }
    }
  }
  mStatusText = text;
  mStatus->SetMarkupText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
  if (logWand) SpanrigStatus::LogMeasurement(*logWand);
}

void cQVCalibrationDialog2::ShowExtraMarkersWarning() {
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(kSpanrigTaskDialogs, QStringLiteral("ExtraMarkers"));
  const int answer = dialog.DoModal();
  cModuleInterface* host = cModuleInterface::Instance();
  if (answer == 100) {
    host->BlockVisibleMarkers();
    OnReset();
  } else if (answer == 101) {
    host->ShowReconstructionProperties();
    OnReset();
  } else if (answer == 102) {
    if (mModule) mModule->ContinueWanding();
  } else {
    OnReset();
  }
}

void cQVCalibrationDialog2::ShowCameraModeWarning() {
  cCalibrationEngine2* engine = mModule ? mModule->Context().engine.get() : nullptr;
  const bool object = engine && engine->CameraModeWarning() == Spanrig::kWarningObjectMode;
  mModeWarningOpen = true;
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(kSpanrigTaskDialogs, object ? QStringLiteral("ObjectMode") : QStringLiteral("PrecisionMode"));
  dialog.DoModal();
  mModeWarningOpen = false;
}

void cQVCalibrationDialog2::OnVisualize() { mStatusShown = false; }
