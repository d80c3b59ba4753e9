/*
 * Lays out the wanding buttons, the options grid and the scrolling status view, and turns clicks
 * into calls on the module and its calibration engine. UpdateStatus decides when the status text
 * is rebuilt: at once after a command, a scroll or a resize, otherwise at a fixed interval and
 * only while an engine exists. Dialogs are modal and the application keeps ticking behind them, so
 * handlers look at the module or engine again before acting on an answer. OnReset is the common
 * way back to the starting state, also after a result has been applied.
 */
#include "modules/calibration/ui/wand_calibration_pane.h"

#include "app/kit/markup_static.h"
#include "app/kit/markup_translation.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/tab_view.h"
#include "app/kit/task_dialog.h"
#include "modules/calibration/module_interface.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace {

// The values match Win32's SB_ENDSCROLL, SB_THUMBTRACK and SB_LINEDOWN. OnVScroll ignores the
// first and takes the given position for the others.
constexpr int kEndScroll = 8;
constexpr int kThumbTrack = 5;
constexpr int kLineDown = 1;

// The "okay" picture of the status view's "Ready to Apply" line: a green tick.
QImage OkayPicture() {
  QImage image(16, 16, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so it is cleared before painting; the corners outside
  // the disc stay transparent.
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

}  // namespace

cWandCalibrationPane::cWandCalibrationPane(int taskDialogs, QWidget* parent)
    : cAnchoredPane(QSize(164, 332), parent), mTaskDialogs(taskDialogs) {
  auto* wandGroup = new QGroupBox(QStringLiteral("3-Marker Wand Calibration"), this);
  auto* engineGroup = new QGroupBox(QStringLiteral("Calibration Engine"), this);
  mStartWanding = MakeButton("Start Wanding", "StartWanding", this);
  mStartWanding->setDefault(true);
  mReset = MakeButton("Reset", "Reset", this);
  mGrid = new PropertyGrid(this);
  mCalculate = MakeButton("Calculate", "Calculate", this);
  mApplyResult = MakeButton("Apply Result", "ApplyResult", this);
  mStatus = new CMarkupStatic(this);
  mScroll = new QScrollBar(Qt::Vertical, this);

  // The tools' templates agree but for the buttons above the grid, which each places.
  Layout().Add(wandGroup, QRect(3, 3, 156, 150), 0, 0, 1, 0);
  Layout().Add(mGrid, QRect(9, 33, 144, 115), 0, 0, 1, 0);
  Layout().Add(engineGroup, QRect(3, 156, 156, 172), 0, 0, 1, 1);
  Layout().Add(mCalculate, QRect(9, 168, 63, 14), 0, 0, 0, 0);
  Layout().Add(mApplyResult, QRect(90, 168, 63, 14), 1, 0, 1, 0);
  Layout().Add(mStatus, QRect(9, 186, 132, 138), 0, 0, 1, 1);
  Layout().Add(mScroll, QRect(142, 186, 12, 138), 1, 0, 1, 1);

  // Neither command makes sense before wanding. OnCalculate turns Apply Result on, and OnReset
  // turns both off again.
  mCalculate->setEnabled(false);
  mApplyResult->setEnabled(false);
  // The ready line's markup asks for its picture by this number.
  Kit::MarkupImageManager::Register(64000, OkayPicture());
  // The bar works in thousandths of the overflow, not in pixels, which is the same range OnVScroll
  // clamps to and ScrollState converts from.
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
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  // A dragged thumb brings its position; arrow and page clicks come with position 0.
  connect(mScroll, &QScrollBar::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderMove) {
      // Qt emits actionTriggered before the new position reaches value(), so the dragged position
      // has to be read from sliderPosition().
      OnVScroll(kThumbTrack, mScroll->sliderPosition());
    } else if (action != QAbstractSlider::SliderNoAction) {
      OnVScroll(kLineDown, 0);
      // After this signal Qt copies the slider position into the value. Without this line the
      // arrow's own step would overwrite the 0 that OnVScroll has just set.
      mScroll->setSliderPosition(0);
    }
  });
}

cWandCalibrationPane::~cWandCalibrationPane() = default;

QPushButton* cWandCalibrationPane::MakeButton(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  // Auto-default buttons in a dialog take over the Enter key when focused; with it off, Enter
  // stays with the button made default explicitly.
  button->setAutoDefault(false);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// The text is not rebuilt here; the flag lets the next UpdateStatus skip its interval, provided
// there is an engine.
void cWandCalibrationPane::resizeEvent(QResizeEvent* event) {
  cAnchoredPane::resizeEvent(event);
  mForceRefresh = true;
}

// An UpdateStatus call on a hidden pane clears mStatusShown, so this one then rebuilds the text at
// once, even without an engine.
void cWandCalibrationPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateStatus();
}

// ---------------------------------------------------------------------------------------
// Options grid

PropertyGridItemEnum* cWandCalibrationPane::AddEnum(PropertyGridItem* parent, const char* caption, int* field,
                                                    std::initializer_list<std::pair<const char*, int>> choices) {
  // The item gets the field's address as well as its value, and StoreEditedWand later reads the
  // type from that field rather than from the item.
  auto* item = parent->AddChildItem(new PropertyGridItemEnum(QString::fromLatin1(caption), *field, field));
  for (const auto& [text, value] : choices) item->AddConstraint(QString::fromLatin1(text), value);
  item->SetEnum(*field);
  return item;
}

// Sizes are kept in metres and shown in millimetres, so 0.5 appears as 500. Unlike the type, the
// two size items are not given a field's address, so edits reach the fields only through
// ReadWandSize and StoreEditedWand.
void cWandCalibrationPane::AddWandItems(PropertyGridItem* parent) {
  const WandFields wand = Wand();
  mWandTypeItem = AddEnum(parent, "Wandex", wand.type,
                          {{"Large (500mm)", 0}, {"Medium (400mm)", 1}, {"Small (250mm)", 2}, {"Custom", 3}});
  mWandLengthItem = mWandTypeItem->AddChildItem(
      new PropertyGridItemDouble(QStringLiteral("Wand Length (mm)"), *wand.length * 1000.0));
  mCentreDistanceItem = mWandTypeItem->AddChildItem(
      new PropertyGridItemDouble(QStringLiteral("Center Distance (mm)"), *wand.centreOffset * 1000.0));
}

void cWandCalibrationPane::SetWandTypeState() {
  if (!mWandTypeItem) return;
  // Type 3 is "Custom", the one wand whose measurements the user may edit. The size items are
  // created together with the type item, so the single null check above covers all three.
  const bool custom = *Wand().type == 3;
  mWandTypeItem->SetExpanded(custom);
  mWandLengthItem->SetReadOnly(!custom);
  mCentreDistanceItem->SetReadOnly(!custom);
}

// Prefers what the grid shows, converted back to metres (400 becomes 0.4), and falls back to the
// fields before the grid's items exist. The cast is there because Wand() is not const; nothing is
// written through it.
void cWandCalibrationPane::ReadWandSize(double& length, double& centreOffset) const {
  const WandFields wand = const_cast<cWandCalibrationPane*>(this)->Wand();
  length = mWandLengthItem ? mWandLengthItem->GetDouble() / 1000.0 : *wand.length;
  centreOffset = mCentreDistanceItem ? mCentreDistanceItem->GetDouble() / 1000.0 : *wand.centreOffset;
}

void cWandCalibrationPane::StoreWandSettings() {
  cModuleInterface* host = cModuleInterface::Instance();
  double length = 0.0, offset = 0.0;
  ReadWandSize(length, offset);
  host->SetPersistentDouble("WandexLength", length);
  host->SetPersistentDouble("WandexCenterOffset", offset);
  host->SetPersistentInt("WandexType", *Wand().type);
}

// The type is saved only when the type item itself was edited, but the sizes are saved on each
// call and also copied back into the fields, which StoreWandSettings does not do.
void cWandCalibrationPane::StoreEditedWand(PropertyGridItem* item) {
  cModuleInterface* host = cModuleInterface::Instance();
  const WandFields wand = Wand();
  if (item && item == mWandTypeItem) host->SetPersistentInt("WandexType", *wand.type);
  double length = 0.0, offset = 0.0;
  ReadWandSize(length, offset);
  host->SetPersistentDouble("WandexLength", length);
  host->SetPersistentDouble("WandexCenterOffset", offset);
  *wand.length = length;
  *wand.centreOffset = offset;
}

// ---------------------------------------------------------------------------------------
// Commands

void cWandCalibrationPane::OnStartWanding() {
  if (!HasModule()) return;
  LoadSettings();
  int* wandType = Wand().type;
  // 4 is none of the grid's choices 0 to 3, so the user is asked for the wand. Answers 10 to 13
  // map onto those choices: 12 becomes 2, the small wand.
  if (*wandType == 4) {
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(mTaskDialogs, QStringLiteral("WandSelection"));
    const int answer = dialog.DoModal();
    if (answer >= 10 && answer <= 13) *wandType = answer - 10;
    StoreSettings();
    // StoreWandSettings reads the sizes out of the grid's items, so the grid has to be rebuilt
    // before it runs.
    BuildOptionsGrid();
    UpdateStatus();
    StoreWandSettings();
    if (answer == 13) return;  // the custom wand's measurements come first
  }
  // Clearing the flag makes the next UpdateStatus rebuild the text without waiting for its
  // interval.
  mStatusShown = false;
  mWandModule->StartWanding();
  mCalculate->setEnabled(false);
}

void cWandCalibrationPane::OnCalculate() {
  if (!HasModule()) return;
  mStatusShown = false;
  // The same button starts and stops the solver. Start Wanding stays off in both cases until
  // OnReset enables it.
  ToggleSolver();
  mApplyResult->setEnabled(true);
  mStartWanding->setEnabled(false);
}

void cWandCalibrationPane::OnReset() {
  cModuleInterface::Instance()->ClearCalibrationRecording();
  mStatusShown = false;
  if (HasModule()) DiscardEngine();
  mCalculate->setEnabled(false);
  mApplyResult->setEnabled(false);
  mStartWanding->setEnabled(true);
  // The next engine's status starts at the top with the bar off.
  mScroll->setEnabled(false);
  mScroll->setValue(0);
  // Setting the bar's value does not emit actionTriggered, so OnVScroll does not run and the
  // stored thumb must be cleared separately.
  mScrollState = {};
}

void cWandCalibrationPane::OnApplyResult() {
  if (!HasModule() || !HasEngine() || !ResultToReport()) return;
  // The solver stops here, so the branches that keep the engine must start it again. The texts are
  // held in a local because the engine may be gone once the dialog closes.
  const ReportTexts texts = StopAndReport();
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(mTaskDialogs, QStringLiteral("Report"));
  dialog.SetMainIcon(Kit::TaskDialogIcon::kApplication);
  dialog.SetFooter(QString::fromLocal8Bit(texts.footer.c_str()));
  dialog.SetMainInstruction(QString::fromLocal8Bit(texts.mainInstruction.c_str()));
  dialog.SetContent(QString::fromLocal8Bit(texts.content.c_str()));
  const int answer = dialog.DoModal();
  const float residual = dialog.IsVerificationChecked() ? static_cast<float>(texts.suggestedResidual) : 0.0f;
  cModuleInterface* host = cModuleInterface::Instance();
  // The tick ran while the report was open; whatever it did, act on the engine as it is now.
  if (!HasEngine()) return;

  if (answer == 100) {  // Apply and Refine
    // This branch keeps the engine. The refine quality is set and announced like an edit in the
    // grid, with no particular item, and the solver starts last so that it runs with the new
    // settings in place.
    ApplySolution(residual);
    SetRefineQuality();
    OnGridNotify(kPropertyGridValueChanged, nullptr);
    BuildOptionsGrid();
    host->OrderCamerasByAzimuth();
    StartSolver();
  } else if (answer == 101) {  // Apply
    // The solution has to be applied before OnReset, which discards the engine. The summary is
    // then filled from the local texts, and the view moves to tab 1, the ground plane step.
    ApplySolution(residual);
    AfterApply();
    host->RequestSaveCalibrationTimeline();
    OnReset();
    mWandModule->ResultSummary() = texts.summary;
    host->ApplyDefaultLayout();
    host->OrderCamerasByAzimuth();
    if (CRZTabView* tabs = mWandModule->TabView()) tabs->setCurrentIndex(1);
  } else {
    StartSolver();  // the calculation simply continues
  }
}

// ---------------------------------------------------------------------------------------
// Status view

void cWandCalibrationPane::OnVScroll(int code, int position) {
  // For other codes the thumb is stored first; the forced refresh then lets the next UpdateStatus
  // rebuild the text at the new offset.
  if (code == kEndScroll) return;
  mScrollState.thumb = std::clamp(position, 0, 1000);
  mScroll->setValue(mScrollState.thumb);
  mStatus->update();
  mForceRefresh = true;
}

// Offset() also decides whether scrolling is needed, so the bar is brought into line after it.
// With 100 visible of 350 and the thumb at 500 the result is -125; when everything fits, the bar
// is disabled and returns to 0.
int cWandCalibrationPane::StatusScrollOffset(int available, int content) {
  const int offset = mScrollState.Offset(available, content);
  if (mScroll->isEnabled() != mScrollState.enabled) mScroll->setEnabled(mScrollState.enabled);
  if (!mScrollState.enabled && mScroll->value() != 0) mScroll->setValue(0);
  return offset;
}

// The first call after mStatusShown was cleared rebuilds unconditionally. Later calls need an
// engine and either an elapsed interval or the force flag, which is used up by the check even when
// no engine exists.
void cWandCalibrationPane::UpdateStatus() {
  if (!HasModule()) return;
  if (!isVisible()) {
    mStatusShown = false;
    return;
  }
  bool rebuild = false;
  if (!mStatusShown) {
    mStatusShown = true;
    rebuild = true;
  }
  if (mStatusTimer.Elapsed() > mStatusInterval || mForceRefresh) {
    mForceRefresh = false;
    mStatusTimer.Start();
    rebuild = rebuild || HasEngine();
  }
  if (rebuild) RebuildStatus();
}

void cWandCalibrationPane::SetStatusMarkup(std::string text) {
  // The limit counts bytes and the cut ignores tags, so the markup builders must stay within it;
  // the status tests check this with 256 cameras.
  if (text.size() > CalibrationStatus::kStatusTextLimit) text.resize(CalibrationStatus::kStatusTextLimit);
  mStatusText = std::move(text);
  mStatus->SetMarkupText(QString::fromLocal8Bit(mStatusText.data(), static_cast<qsizetype>(mStatusText.size())));
}

// The camera mode warning goes first. While its dialog is open, ticks can still arrive here, and
// the flag keeps the marker warning from opening on top of it. True tells the caller that a dialog
// has run and the engine may have changed meanwhile.
bool cWandCalibrationPane::ShowDueWarning(bool cameraModeDue, bool extraMarkersSeen) {
  if (cameraModeDue) {
    ShowCameraModeWarning();
    return true;
  }
  if (extraMarkersSeen && !mCameraModeDialogOpen) {
    ShowExtraMarkersWarning();
    return true;
  }
  return false;
}

// Only answer 102 keeps the wanding. Blocking the visible markers (100), opening the
// reconstruction properties (101) and closing the dialog in another way all end in OnReset.
void cWandCalibrationPane::ShowExtraMarkersWarning() {
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(mTaskDialogs, QStringLiteral("ExtraMarkers"));
  const int answer = dialog.DoModal();
  cModuleInterface* host = cModuleInterface::Instance();
  if (answer == 100) {
    host->BlockVisibleMarkers();
    OnReset();
  } else if (answer == 101) {
    host->ShowReconstructionProperties();
    OnReset();
  } else if (answer == 102) {
    if (HasModule()) mWandModule->ContinueWanding();
  } else {
    OnReset();
  }
}

void cWandCalibrationPane::ShowCameraModeWarning() {
  // The engine is asked for the mode only when there is one; otherwise the precision text is used.
  // The choice is made before the dialog opens.
  const bool object = HasModule() && HasEngine() && ObjectModeRequired();
  mCameraModeDialogOpen = true;
  CRZTaskDialog dialog(this);
  dialog.CreateFromResource(mTaskDialogs, object ? QStringLiteral("ObjectMode") : QStringLiteral("PrecisionMode"));
  dialog.DoModal();
  mCameraModeDialogOpen = false;
  // The engine may have been discarded while the dialog was open, so both checks are repeated
  // instead of relying on the earlier ones.
  if (HasModule() && HasEngine()) AfterCameraModeWarning();
}
