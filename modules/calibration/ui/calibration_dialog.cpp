#include "modules/calibration/ui/calibration_dialog.h"

#include "app/kit/markup_static.h"
#include "app/kit/markup_translation.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/task_dialog.h"
#include "app/kit/theme.h"
#include "camera/devices/camera_rev11.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/ui/anchored_layout.h"
#include "modules/calibration/ui/calibration_catalogue.h"
#include "modules/calibration/ui/calibration_report.h"
#include "modules/calibration/ui/ground_plane_dialog.h"
#include "modules/calibration/ui/module_qv_calibration.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <algorithm>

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

QPushButton* MakeButton(const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

cQVCalibrationDialog::cQVCalibrationDialog(QWidget* parent) : cAnchoredPane(QSize(164, 332), parent) {
  RegisterCalibrationTaskDialogs();
  mValues.Load(cCalibrationOptions());

  auto* wandGroup = new QGroupBox(QStringLiteral("3-Marker Wand Calibration"), this);
  auto* engineGroup = new QGroupBox(QStringLiteral("Calibration Engine"), this);
  mBlockVisible = MakeButton("Block Visible", this);
  mStartWanding = MakeButton("Start Wanding", this);
  mStartWanding->setDefault(true);
  mReset = MakeButton("Reset", this);
  mGrid = new PropertyGrid(this);
  mCalculate = MakeButton("Calculate", this);
  mApplyResult = MakeButton("Apply Result", this);
  mStatus = new CMarkupStatic(this);
  mScroll = new QScrollBar(Qt::Vertical, this);
  mBlockVisible->setObjectName("BlockVisible");
  mStartWanding->setObjectName("StartWanding");
  mReset->setObjectName("Reset");
  mCalculate->setObjectName("Calculate");
  mApplyResult->setObjectName("ApplyResult");

  Layout().Add(mBlockVisible, QRect(7, 15, 56, 14), 0, 0, 0, 0);
  Layout().Add(mStartWanding, QRect(67, 15, 56, 14), 0, 0, 0, 0);
  Layout().Add(mReset, QRect(110, 14, 47, 14), 1, 0, 1, 0);
  Layout().Add(wandGroup, QRect(3, 3, 156, 150), 0, 0, 1, 0);
  Layout().Add(mGrid, QRect(9, 33, 144, 115), 0, 0, 1, 0);
  Layout().Add(engineGroup, QRect(3, 156, 156, 172), 0, 0, 1, 1);
  Layout().Add(mCalculate, QRect(9, 168, 63, 14), 0, 0, 0, 0);
  Layout().Add(mApplyResult, QRect(90, 168, 63, 14), 1, 0, 1, 0);
  Layout().Add(mStatus, QRect(9, 186, 132, 138), 0, 0, 1, 1);
  Layout().Add(mScroll, QRect(142, 186, 12, 138), 1, 0, 1, 1);
  // The template's buttons overlap where the pane is narrow; the later ones stay on top.
  mStartWanding->raise();
  mReset->raise();

  mCalculate->setEnabled(false);
  mApplyResult->setEnabled(false);
  Kit::MarkupImageManager::Register(64000, OkayPicture());

  mScroll->setRange(0, 1000);
  mScroll->setPageStep(100);
  mScroll->setEnabled(false);
  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  mGrid->SetVariableItemsHeight(true);
  mGrid->ShowHelp(false);  // the template's grid is small: rows only

  connect(mStartWanding, &QPushButton::clicked, this, [this] { OnStartWanding(); });
  connect(mCalculate, &QPushButton::clicked, this, [this] { OnCalculate(); });
  connect(mApplyResult, &QPushButton::clicked, this, [this] { OnApplyResult(); });
  connect(mReset, &QPushButton::clicked, this, [this] { OnReset(); });
  connect(mBlockVisible, &QPushButton::clicked, this, [this] { OnBlockVisible(); });
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  // A dragged thumb brings its position; arrow and page clicks come with position 0.
  connect(mScroll, &QScrollBar::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderMove) {
      OnVScroll(kThumbTrack, mScroll->sliderPosition());
    } else if (action != QAbstractSlider::SliderNoAction) {
      OnVScroll(kLineDown, 0);
      mScroll->setSliderPosition(0);
    }
  });
  FitTemplate();
  UpdateStatus();
}

cQVCalibrationDialog::~cQVCalibrationDialog() = default;

void cQVCalibrationDialog::resizeEvent(QResizeEvent* event) {
  cAnchoredPane::resizeEvent(event);
  mForceRefresh = true;
}

void cQVCalibrationDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateStatus();
}

// ---------------------------------------------------------------------------------------
// Options grid

void cQVCalibrationDialog::BuildOptionsGrid() {
  if (!mModule) return;
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  mValues.Load(mModule->Options());
  cModuleInterface* host = cModuleInterface::Instance();

  auto enumItem = [](PropertyGridItem* parent, const char* caption, int* field,
                     std::initializer_list<std::pair<const char*, int>> choices) {
    auto* item = parent->AddChildItem(new PropertyGridItemEnum(QString::fromLatin1(caption), *field, field));
    for (const auto& [text, value] : choices) item->AddConstraint(QString::fromLatin1(text), value);
    item->SetEnum(*field);
    return item;
  };
  auto showHide = {std::pair<const char*, int>{"Show", 1}, {"Hide", 0}};
  auto trueFalse = {std::pair<const char*, int>{"True", 1}, {"False", 0}};

  PropertyGridItem* solver = mGrid->AddCategory(QStringLiteral("Solver Options"));
  enumItem(solver, "Quality", &mValues.quality,
           {{"Low (faster)", 0}, {"Medium", 1}, {"High", 2}, {"Very High (slower)", 3}});
  enumItem(solver, "Calibration Type", &mValues.calibrationType, {{"Full", 0}, {"Refine", 1}, {"Visualize Only", 2}});
  enumItem(solver, "Solver Scope", &mValues.solverScope,
           {{"All", 0}, {"Extrinsic + Focal", 3}, {"Extrinsic Only", 1}, {"Intrinsic Only", 2}});
  mWandTypeItem = enumItem(solver, "Wandex", &mValues.wandType,
                           {{"Large (500mm)", 0}, {"Medium (400mm)", 1}, {"Small (250mm)", 2}, {"Custom", 3}});
  mWandLengthItem = mWandTypeItem->AddChildItem(
      new PropertyGridItemDouble(QStringLiteral("Wand Length (mm)"), mValues.wandLength * 1000.0));
  mCentreDistanceItem = mWandTypeItem->AddChildItem(
      new PropertyGridItemDouble(QStringLiteral("Center Distance (mm)"), mValues.centreOffset * 1000.0));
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
  mValues.cameraGroup = std::clamp(mValues.cameraGroup, 0, groups - 1);
  mCameraGroupItem = acquisition->AddChildItem(
      new PropertyGridItemEnum(QStringLiteral("Camera Group"), mValues.cameraGroup, &mValues.cameraGroup));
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

void cQVCalibrationDialog::SetWandTypeState() {
  if (!mWandTypeItem) return;
  const bool custom = mValues.wandType == 3;
  mWandTypeItem->SetExpanded(custom);
  mWandLengthItem->SetReadOnly(!custom);
  mCentreDistanceItem->SetReadOnly(!custom);
}

void cQVCalibrationDialog::ReadWandSize(double& length, double& centreOffset) const {
  length = mWandLengthItem ? mWandLengthItem->GetDouble() / 1000.0 : mValues.wandLength;
  centreOffset = mCentreDistanceItem ? mCentreDistanceItem->GetDouble() / 1000.0 : mValues.centreOffset;
}

void cQVCalibrationDialog::StoreWandSettings() {
  cModuleInterface* host = cModuleInterface::Instance();
  double length = 0.0, offset = 0.0;
  ReadWandSize(length, offset);
  host->SetPersistentDouble("WandexLength", length);
  host->SetPersistentDouble("WandexCenterOffset", offset);
  host->SetPersistentInt("WandexType", mValues.wandType);
}

int cQVCalibrationDialog::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged || !mModule) return 0;
  cModuleInterface* host = cModuleInterface::Instance();
  if (item && (item == mWandLengthItem || item == mCentreDistanceItem)) {
    double length = 0.0, offset = 0.0;
    ReadWandSize(length, offset);
    host->SetPersistentDouble("WandexLength", length);
    host->SetPersistentDouble("WandexCenterOffset", offset);
  }
  if (item && item == mWandTypeItem) host->SetPersistentInt("WandexType", mValues.wandType);
  double length = 0.0, offset = 0.0;
  ReadWandSize(length, offset);
  host->SetPersistentDouble("WandexLength", length);
  host->SetPersistentDouble("WandexCenterOffset", offset);
  mValues.wandLength = length;
  mValues.centreOffset = offset;

  cCalibrationOptions& options = mModule->Options();
  mValues.Store(options);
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
// Commands

void cQVCalibrationDialog::OnStartWanding() {
  if (!mModule) return;
  cCalibrationOptions& options = mModule->Options();
  mValues.Load(options);
  if (mValues.wandType == 4) {
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(kCalibrationTaskDialogs, QStringLiteral("WandSelection"));
    const int answer = dialog.DoModal();
    if (answer >= 10 && answer <= 13) mValues.wandType = answer - 10;
    mValues.Store(options);
    BuildOptionsGrid();
    UpdateStatus();
    StoreWandSettings();
    if (answer == 13) return;  // the custom wand's measurements come first
  }
  mStatusShown = false;
  mModule->StartWanding();
  mCalculate->setEnabled(false);
}

void cQVCalibrationDialog::OnCalculate() {
  if (!mModule) return;
  mStatusShown = false;
  mModule->ToggleSolver();
  mApplyResult->setEnabled(true);
  mStartWanding->setEnabled(false);
}

void cQVCalibrationDialog::OnReset() {
  cModuleInterface::Instance()->ClearCalibrationRecording();
  mStatusShown = false;
  if (mModule) {
    mModule->ResultSummary().clear();
    cCalibrationOptions& options = mModule->Options();
    Visorium::cLockGuard guard(options.lock);
    if (options.engine) {
      options.engine->StopSolver();
      delete options.engine;
      options.engine = nullptr;
    }
  }
  mCalculate->setEnabled(false);
  mApplyResult->setEnabled(false);
  mStartWanding->setEnabled(true);
  mScroll->setEnabled(false);
  mScroll->setValue(0);
  mScrollState = {};
}

void cQVCalibrationDialog::OnBlockVisible() { cModuleInterface::Instance()->BlockVisibleMarkers(); }

void cQVCalibrationDialog::OnApplyResult() {
  if (!mModule) return;
  cCalibrationOptions& options = mModule->Options();
  cCalibrationEngine* engine = options.engine;
  if (!engine) return;
  const int recorded = engine->ResultCopy().state;  // the state the result was published in
  if (recorded < kCalibrationRefineInitial || recorded > kCalibrationGlobalFinal) return;
  engine->StopSolver();
  engine->EvaluateForReport();
  const cCalibrationResult copy = engine->ResultCopy();

  const CalibrationReport::Texts texts = CalibrationReport::Build(copy, mValues.quality);
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(kCalibrationTaskDialogs, QStringLiteral("Report"));
  dialog.SetMainIcon(Kit::TaskDialogIcon::kApplication);
  dialog.SetFooter(QString::fromLocal8Bit(texts.footer.c_str()));
  dialog.SetMainInstruction(QString::fromLocal8Bit(texts.mainInstruction.c_str()));
  dialog.SetContent(QString::fromLocal8Bit(texts.content.c_str()));
  const int answer = dialog.DoModal();
  const float residual = dialog.IsVerificationChecked() ? static_cast<float>(copy.suggestedResidual) : 0.0f;
  cModuleInterface* host = cModuleInterface::Instance();
  // The tick ran while the report was open; whatever it did, act on the engine as it is now.
  engine = options.engine;
  if (!engine) return;

  if (answer == 100) {  // Apply and Refine
    {
      Visorium::cLockGuard guard(options.lock);
      engine->ApplySolution(residual);
    }
    mValues.quality = 3;
    OnGridNotify(kPropertyGridValueChanged, nullptr);
    BuildOptionsGrid();
    host->OrderCamerasByAzimuth();
    engine->StartSolver();
  } else if (answer == 101) {  // Apply
    {
      Visorium::cLockGuard guard(options.lock);
      if (options.engine) options.engine->ApplySolution(residual);
    }
    if (options.engine && options.engine->HasRev21CameraOutsideObjectMode()) {
      CRZTaskDialog mode(this);
      mode.CreateFromResource(kCalibrationTaskDialogs, QStringLiteral("ObjectTrackingMode"));
      if (mode.DoModal() == 100 && options.engine) options.engine->SetRev21CameraVideoType(Visorium::kVideoTypeObject);
    }
    host->RequestSaveCalibrationTimeline();
    OnReset();
    mModule->ResultSummary() = texts.summary;
    host->ApplyDefaultLayout();
    host->OrderCamerasByAzimuth();
    if (mModule->TabView()) mModule->TabView()->setCurrentIndex(1);
  } else {
    engine->StartSolver();  // the calculation simply continues
  }
}

// ---------------------------------------------------------------------------------------
// Status view

void cQVCalibrationDialog::OnVScroll(int code, int position) {
  if (code == kEndScroll) return;
  mScrollState.thumb = std::clamp(position, 0, 1000);
  mScroll->setValue(mScrollState.thumb);
  mStatus->update();
  mForceRefresh = true;
}

int cQVCalibrationDialog::StatusScrollOffset(int available, int content) {
  const int offset = mScrollState.Offset(available, content);
  if (mScroll->isEnabled() != mScrollState.enabled) mScroll->setEnabled(mScrollState.enabled);
  if (!mScrollState.enabled && mScroll->value() != 0) mScroll->setValue(0);
  return offset;
}

void cQVCalibrationDialog::UpdateStatus() {
  if (!mModule) return;
  if (!isVisible()) {
    mStatusShown = false;
    return;
  }
  bool forced = false;
  if (!mStatusShown) {
    mStatusShown = true;
    forced = true;
  }
  const bool hasEngine = mModule->Options().engine != nullptr;
  bool rebuild = forced;
  if (mStatusTimer.Elapsed() > mStatusInterval || mForceRefresh) {
    mForceRefresh = false;
    mStatusTimer.Start();
    rebuild = rebuild || hasEngine;
  }
  if (rebuild) RebuildStatus();
}

bool cQVCalibrationDialog::RebuildStatus() {
  cCalibrationEngine* engine = mModule->Options().engine;
  std::string text;
  if (!engine) {
    text = CalibrationStatus::ReadyMarkup();
  } else {
    if (engine->VideoModeWarning() && !engine->VideoModeWarningShown()) {
      engine->SetVideoModeWarningShown(true);
      ShowCameraModeWarning();
      return false;
    }
    if (mModule->ExtraMarkersWarningEnabled() && engine->ExtraneousMarkers()) {
      engine->ClearExtraneousMarkers();
      if (!mCameraModeDialogOpen) {
        ShowExtraMarkersWarning();
        return false;
      }
    }
    const int available = std::max(1, mStatus->height() - 10);
    const int state = engine->State();
    const cCalibrationResult result = engine->ResultCopy();
    if (state <= kCalibrationWandingComplete) {
      CalibrationStatus::WandingInput input;
      input.state = state;
      input.grade = result.wandingGrade;
      input.expectingWand = engine->ExpectingThreeMarkerWand();
      input.chosenQuality = mModule->Options().quality;
      input.margin =
          StatusScrollOffset(available, CalibrationStatus::WandingContentHeight(std::clamp(result.cameraCount, 0, 256)));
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
  if (text.size() > CalibrationStatus::kStatusTextLimit) text.resize(CalibrationStatus::kStatusTextLimit);
  mStatusText = text;
  mStatus->SetMarkupText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
  return true;
}

void cQVCalibrationDialog::ShowExtraMarkersWarning() {
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(kCalibrationTaskDialogs, QStringLiteral("ExtraMarkers"));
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

void cQVCalibrationDialog::ShowCameraModeWarning() {
  cCalibrationEngine* engine = mModule ? mModule->Options().engine : nullptr;
  const bool object = engine && engine->RequiredVideoMode() == Visorium::kVideoTypeObject;
  mCameraModeDialogOpen = true;
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(kCalibrationTaskDialogs, object ? QStringLiteral("ObjectMode") : QStringLiteral("PrecisionMode"));
  dialog.DoModal();
  mCameraModeDialogOpen = false;
  if (mModule && mModule->Options().engine) {
    mModule->Options().engine->SetRev21CameraVideoType(Visorium::kVideoTypePrecision);
  }
}
