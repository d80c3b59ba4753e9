/*
 * Turns button clicks and grid edits into calls on the club tracker module that OnInitDialog
 * stores; until then the button and grid handlers do nothing. Most grid items are bound to fields
 * of mParameters and mSettings, and OnGridNotify decides which of those copies go on to the
 * identification and the tracker. A ball search starts from mSettings and reports back through its
 * Finished signal, after which the settings are updated, the grid is rebuilt and BallSearchDone is
 * emitted. A rebuild replaces the grid's items, so the stored item pointers hold only until the
 * next BuildPropertyGrid.
 */
#include "modules/club/ui/club_tracker_dialog.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/task_dialog.h"
#include "app/kit/task_dialog_catalogue.h"
#include "app/shell/message_box.h"
#include "camera/core/camera.h"
#include "core/modules/module_interface.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/club/ui/club_tracker_module.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

// Compared with the revision of the first camera only; a match switches the exposure default to
// kEthernetExposure.
constexpr int kEthernetCameraRevision = 26;
constexpr double kEthernetExposure = 3000.0;

// The Name attributes must match the strings passed to ShowTaskDialog, since an unmatched name
// shows no dialog. CreateTrackableFailed has empty content because its text is supplied at run
// time.
const char* const kCatalogue = R"XML(<?xml version="1.0" encoding="utf-8"?>
<Dialogs xmlns="urn:lumetra:task-dialogs">
  <Dialog Name="CreateTrackableFailed" MessageBoxStyle="true">
    <WindowTitle>Trackable Creation</WindowTitle>
    <MainInstruction Image="*Error">Unable to Create Trackable</MainInstruction>
    <Content></Content>
    <Buttons><Button ID="1">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="FindBallFailed" MessageBoxStyle="true">
    <WindowTitle>Locate Golf Ball</WindowTitle>
    <MainInstruction Image="*Error">Unable to Locate Golf Ball</MainInstruction>
    <Content>The ball was not located from a sufficient number of cameras.</Content>
    <Buttons><Button ID="1">&amp;OK</Button></Buttons>
  </Dialog>
</Dialogs>
)XML";

struct Choice {
  const char* text;
  int value;
};

// Dialog units of the pane's template to pixels ("MS Shell Dlg" 8 points).
int DluX(int x) { return x * 3 / 2; }
// Multiplying before the integer division keeps the fraction until the end, where it is cut off:
// DluY(220) is 2860 / 8 = 357, and DluX(168) is 252.
int DluY(int y) { return y * 13 / 8; }

}  // namespace

// The buttons and the grid are children of the pane, not of the group boxes, so Layout places them
// all in pane coordinates. Each group box is created before the widgets shown inside it, because
// later siblings are stacked on top. A doubled ampersand in a caption displays as one.
cClubTrackerDialog::cClubTrackerDialog(QWidget* parent) : QWidget(parent) {
  mDefinitionGroup = new QGroupBox(QStringLiteral("Club Definition"), this);
  mPrevious = new QPushButton(QStringLiteral("Previous && Reset"), this);
  mCreate = new QPushButton(QStringLiteral("Create from Selection"), this);
  mFindBall = new QPushButton(QStringLiteral("Find Ball && Reset"), this);
  mSettingsGroup = new QGroupBox(QStringLiteral("Club Identification Settings"), this);
  mGrid = new PropertyGrid(this);
  mResetTracking = new QPushButton(QStringLiteral("Reset Tracking"), this);
  connect(mPrevious, &QPushButton::clicked, this, [this] { OnPreviousAndReset(); });
  connect(mCreate, &QPushButton::clicked, this, [this] { OnCreateFromSelection(); });
  connect(mFindBall, &QPushButton::clicked, this, [this] { OnFindBallAndReset(); });
  connect(mResetTracking, &QPushButton::clicked, this, [this] { OnResetTracking(); });
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  // The lambda takes the result by value, so it stays valid while the handler shows modal boxes.
  connect(&mSearch, &cBallSearch::Finished, this, [this](BallSearchResult result) { OnBallSearchFinished(result); });
  resize(DluX(168), DluY(220));
  Layout();
}

cClubTrackerDialog::~cClubTrackerDialog() = default;

// Has to run before the buttons and the grid have any effect. The exposure is set before the grid
// is built so that its item starts with the new value.
void cClubTrackerDialog::OnInitDialog(cModuleClubTracker* module) {
  mModule = module;
  cModuleInterface* facade = cModuleInterface::Instance();
  // The default is applied once, so a later call keeps an exposure the user has edited. With no
  // camera, or a first camera of another revision, the flag stays false and the next call tries
  // again.
  if (facade->CameraCount() > 0 && !mExposureDefaultApplied) {
    Visorium::Camera* first = facade->CameraByIndex(0);
    if (first && first->Revision() == kEthernetCameraRevision) {
      mSettings.cameraExposure = kEthernetExposure;
      mExposureDefaultApplied = true;
    }
  }
  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  BuildPropertyGrid();
}

void cClubTrackerDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// The template's places, stretched with the pane: groups and the grid follow the right
// and bottom edges, "Reset Tracking" stays at the bottom.
void cClubTrackerDialog::Layout() {
  // At the template's size of 252 x 357 pixels, right is 246 and grow is 0. A lower pane makes
  // grow negative, which shortens the group and the grid and moves the bottom button up.
  const int w = width(), h = height();
  const int right = w - DluX(4), grow = h - DluY(220);
  mDefinitionGroup->setGeometry(DluX(4), DluY(4), right - DluX(4), DluY(32));
  // The two buttons share the group's width, as their anchors stretch them.
  const int half = (right - DluX(4) - DluX(16)) / 2;
  // The template widths act as minimums. At 252 pixels half is 108, so this button spans 12 to 120
  // and the next one, held at 114, spans 126 to 240.
  mPrevious->setGeometry(DluX(8), DluY(16), std::max(half, DluX(72)), DluY(14));
  mCreate->setGeometry(right - DluX(4) - std::max(half, DluX(76)), DluY(16), std::max(half, DluX(76)), DluY(14));
  mFindBall->setGeometry(DluX(4), DluY(48), right - DluX(4), DluY(14));
  mSettingsGroup->setGeometry(DluX(4), DluY(72), right - DluX(4), DluY(128) + grow);
  mGrid->setGeometry(DluX(8), DluY(84), right - DluX(12), DluY(112) + grow);
  mResetTracking->setGeometry(DluX(4), DluY(202) + grow, right - DluX(4), DluY(14));
}

// Can be called again at any time to show values that changed outside the grid. The helpers add to
// whichever category c points to, so the order of AddCategory calls decides where an item lands.
void cClubTrackerDialog::BuildPropertyGrid() {
  if (!mGrid) return;
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  PropertyGridItem* c = nullptr;
  // The field is passed twice: its value to show now, and its address for the item to edit. It
  // must therefore be a member that outlives the item, not a local.
  auto dbl = [&](const char* caption, double* field, const char* format = "") {
    return c->AddChildItem(new PropertyGridItemDouble(QString::fromLatin1(caption), *field, QString::fromLatin1(format), field));
  };
  // Returns the item so that the caller can keep it or make it read-only.
  auto choices = [&](const char* caption, int32_t* field, std::initializer_list<Choice> list) {
    auto* item = new PropertyGridItemEnum(QString::fromLatin1(caption), *field, field);
    for (const Choice& choice : list) item->AddConstraint(QString::fromLatin1(choice.text), choice.value);
    c->AddChildItem(item);
    item->SetValue(item->GetValue());  // shows the constraint's text
    return static_cast<PropertyGridItem*>(item);
  };
  const std::initializer_list<Choice> trueFalse = {{"True", 1}, {"False", 0}};

  ClubIdentificationParameters& p = mParameters;
  ClubTrackerSettings& s = mSettings;
  c = mGrid->AddCategory(QStringLiteral("Head Jig Parameters"));
  dbl("Horizontal Length (mm)", &p.horizontalLength);
  dbl("Vertical Up Length (mm)", &p.verticalUpLength);
  dbl("Vertical Down Length (mm)", &p.verticalDownLength);
  dbl("Stand-off (mm)", &p.standOff);
  c = mGrid->AddCategory(QStringLiteral("Shaft Jig Parameters"));
  dbl("Large Stand-off Length (mm)", &p.largeStandOff);
  dbl("Small Stand-off Length (mm)", &p.smallStandOff);
  choices("Grip End Marker", &p.gripEndMarker, trueFalse);
  c = mGrid->AddCategory(QStringLiteral("Advanced Constraints"));
  dbl("Head-Shaft Min Distance (mm)", &p.minDistance);
  dbl("Head-Shaft Max Distance (mm)", &p.maxDistance);
  dbl("Shaft Jig Tilt Ratio", &p.tiltRatio);
  c = mGrid->AddCategory(QStringLiteral("Ball Finder Settings"));
  dbl("Camera Exposure", &s.cameraExposure);
  dbl("Frame Rate", &s.frameRate);
  dbl("Iterations", &s.iterations);
  dbl("ROI Origin X", &s.searchOrigin[0], "%3.2f");
  dbl("ROI Origin Y", &s.searchOrigin[1], "%3.2f");
  dbl("ROI Origin Z", &s.searchOrigin[2], "%3.2f");
  dbl("ROI Radius", &s.searchRadius, "%3.2f");
  // Kept because OnGridNotify recognises this item by its pointer. Value 2 is not offered here; it
  // appears only in the list of modes a search can report.
  mItemSearchMode = choices("Search Mode", &s.searchMode, {{"Robust", 0}, {"Fast", 1}, {"Live", 3}});
  // Read-only because its value comes from the search result, not from the user.
  choices("Search Mode Used", &s.searchModeUsed, {{"Robust", 0}, {"Fast", 1}, {"Fast+NewCameraSet", 2}, {"Live", 3}})
      ->SetReadOnly(true);
  c = mGrid->AddCategory(QStringLiteral("Swing Capture Settings"));
  dbl("Post Strike Time", &s.postStrikeTime);
  dbl("Impact Min MPH", &s.impactMinSpeed);
  dbl("Impact Radius", &s.impactRadius);
  choices("Extrapolate Forward", &s.extrapolateForward, trueFalse);
  choices("Face Extrapolate Forward", &s.faceExtrapolateForward, trueFalse);
  choices("Swing", &s.swing, {{"Right Handed", 0}, {"Left Handed", 1}});
  choices("Face Fit", &s.faceFit, {{"1st Order", 1}, {"2nd Order", 2}});
  choices("Strike Track", &s.strikeTrack, {{"Upsample", 1}, {"Normal", 0}});
  choices("Time Shifting", &s.timeShifting, {{"Enabled", 1}, {"Disabled", 0}});
  auto* upsamples = new PropertyGridItemNumber(QStringLiteral("Upsamples"), s.upsamples, &s.upsamples);
  c->AddChildItem(upsamples);
  upsamples->SetSlider(1, 5);
  c = mGrid->AddCategory(QStringLiteral("Display Options"));
  choices("Show Swing", &s.showSwing, trueFalse);
  choices("Show Club Trail", &s.showClubTrail, trueFalse);
  choices("Strike Window", &s.strikeWindow, trueFalse);
  choices("Animated Club", &s.animatedClub, trueFalse);
  c = mGrid->AddCategory(QStringLiteral("Ball Location"));
  // The tracker settings hold metres and the items show millimetres: 0.0215 is shown as 21.50.
  // These three items get no bound field, so an edit reaches the tracker only through
  // OnGridNotify, which converts back.
  for (int k = 0; k < 3; ++k) mBallShown[k] = static_cast<double>(s.ball[k]) * 1000.0;
  mItemX = c->AddChildItem(new PropertyGridItemDouble(QStringLiteral("X (mm)"), mBallShown[0], QStringLiteral("%3.2f")));
  mItemY = c->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Y (mm)"), mBallShown[1], QStringLiteral("%3.2f")));
  mItemZ = c->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Z (mm)"), mBallShown[2], QStringLiteral("%3.2f")));
  dbl("X Offset (mm)", &s.ballOffset[0], "%3.2f");
  dbl("Y Offset (mm)", &s.ballOffset[1], "%3.2f");
  dbl("Z Offset (mm)", &s.ballOffset[2], "%3.2f");
  // This one stays in metres, hence four decimals where the millimetre items have two.
  dbl("Ball Radius (m)", &s.ballRadius, "%3.4f");
  for (int i = 0; i < mGrid->CategoryCount(); ++i) mGrid->Category(i)->SetExpanded(true);
  mGrid->EndUpdate();
  mGrid->SetViewDivider(0.7);
}

// Registers the catalogue on first use, so no set-up call is needed. Being static, it can be used
// without a pane. It blocks until the user closes the dialog.
void cClubTrackerDialog::ShowTaskDialog(const char* name, const QString& content) {
  if (!Kit::TaskDialogCatalogue(kTaskDialogs)) Kit::RegisterTaskDialogCatalogue(kTaskDialogs, QString::fromUtf8(kCatalogue));
  CRZTaskDialog dialog;
  if (!dialog.CreateFromResource(kTaskDialogs, QString::fromLatin1(name))) return;
  if (!content.isEmpty()) dialog.SetContent(content);
  dialog.DoModal();
}

// A missing path and a file without a usable definition end in the same branch, decided by the
// defined flag alone. silent suppresses the message for callers that reload as a side effect.
void cClubTrackerDialog::LoadClubDefinition(bool silent) {
  if (!mModule) return;
  const std::string path = ClubDefinitionFilePath();
  const ClubDefinition definition = path.empty() ? ClubDefinition() : LoadClubDefinitionFile(path);
  if (definition.defined) {
    mModule->CreateClubTrackable(definition);
  } else if (!silent) {
    ShowTaskDialog("CreateTrackableFailed", QString::fromLatin1(mModule->IdentificationStatusText()));
  }
}

void cClubTrackerDialog::OnPreviousAndReset() { LoadClubDefinition(false); }

void cClubTrackerDialog::OnCreateFromSelection() {
  if (mModule) mModule->CreateClubTrackableCommand();
}

void cClubTrackerDialog::OnResetTracking() {
  if (!mModule) return;
  // Passing a default-constructed definition replaces the current club; the captured impact is
  // then cleared separately.
  mModule->CreateClubTrackable(ClubDefinition());
  mModule->Tracker().ResetImpact();
}

// Sorts a value change into three routes: ball position, search mode, and everything else. The
// result is 0 on each of them.
int cClubTrackerDialog::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged || !mModule || !item) return 0;
  if (item == mItemX || item == mItemY || item == mItemZ) {
    // Starts from the tracker's own settings, so only the ball changes. All three axes are
    // recomputed whichever was edited: X at 100 mm with an offset of 5 mm gives 0.105 m.
    ClubTrackerSettings live = mModule->Tracker().Settings();
    const PropertyGridItem* items[3] = {mItemX, mItemY, mItemZ};
    for (int k = 0; k < 3; ++k)
      live.ball[k] = static_cast<float>(
          (static_cast<const PropertyGridItemDouble*>(items[k])->GetDouble() + mSettings.ballOffset[k]) / 1000.0);
    mModule->Tracker().SetClubDefinition(live);
    return 0;
  }
  if (item == mItemSearchMode) {
    // Nothing is pushed to the tracker here, because the mode is read from mSettings when a search
    // starts. Mode 3 is also handed to the ball tracker at once, if there is one.
    if (mSettings.searchMode == 3)
      if (cModuleBallTracker* tracker = cBallSearch::BallTracker()) tracker->mMode = 3;
    return 0;
  }
  // The identification is reset with the new parameters before the stored club is loaded again.
  // The load is silent, so editing without a stored definition does not raise an error for each
  // change.
  mModule->Identification().Reset(mParameters);
  mModule->Tracker().SetClubDefinition(mSettings);
  LoadClubDefinition(true);
  return 0;
}

void cClubTrackerDialog::OnFindBallAndReset() {
  if (!mModule) return;
  // The button is a toggle. On a cancel its caption is left alone here; OnBallSearchFinished puts
  // it back.
  if (mSearch.Running()) {
    mSearch.Cancel();
    return;
  }
  mModule->Tracker().ResetImpact();
  // The caption changes only if the search really started.
  if (mSearch.Start(mSettings)) mFindBall->setText(QStringLiteral("Cancel Ball Search"));
}

void cClubTrackerDialog::OnBallSearchFinished(const BallSearchResult& result) {
  // Restored first, so the button already reads correctly behind a modal error box.
  mFindBall->setText(QStringLiteral("Find Ball && Reset"));
  // A cancelled search leaves the settings, the tracker and the grid as they were.
  if (result.outcome != BallSearchResult::kCancelled) {
    if (result.outcome == BallSearchResult::kTooFewCameras) {
      ShowTaskDialog("FindBallFailed");
    } else if (result.outcome == BallSearchResult::kTriangulationFailed) {
      ShellMessages::Message message;
      message.caption = QStringLiteral("Ball Find Error");
      message.text = QStringLiteral("Unable to triangulate ball position from points given.");
      message.icon = QMessageBox::Critical;
      ShellMessages::Show(this, message);
    }
    mSettings.searchModeUsed = result.searchModeUsed;
    for (int k = 0; k < 3; ++k) mSettings.ball[k] = result.position[k];
    if (mModule) mModule->Tracker().SetClubDefinition(mSettings);
    // The ball items and "Search Mode Used" hold values copied at build time, so they are rebuilt
    // to show the result.
    BuildPropertyGrid();
  }
  // Emitted for cancelled and failed searches too, so listeners must check the outcome.
  emit BallSearchDone(result);
}
