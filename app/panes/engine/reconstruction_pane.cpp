/*
 * Fills a property grid from the current sync group's settings and sends edits back to that group.
 * BuildGrids copies the group's record into mSettings and creates the items: numbers and lists are
 * bound to fields by address, while three flags are held by item pointer. A value change runs
 * through OnGridNotify, which collects the flags, hands over the record and adjusts the rows that
 * depend on a mode. The enable box sits outside the grid and has its own path to the group.
 * BuildGrids replaces the stored item pointers, so none of them may be kept across a rebuild.
 */
#include "app/panes/engine/reconstruction_pane.h"

#include "app/kit/property_grid.h"
#include "app/panes/engine/engine_pane_support.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QVBoxLayout>

cSyncGroupPane::cSyncGroupPane(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  EnginePanes::ApplyPaneLook(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  auto* box = new QGroupBox(QStringLiteral("Point Cloud"), this);
  outer->addWidget(box);
  auto* inner = new QVBoxLayout(box);
  mEnable = new QCheckBox(QStringLiteral("Enable Point Cloud Reconstruction"), box);
  inner->addWidget(mEnable);
  mGrid = new PropertyGrid(box);
  EnginePanes::ApplyGridLook(mGrid);
  mGrid->ShowHelp(true);
  inner->addWidget(mGrid, 1);
  // Qt emits clicked for a user's click but not for setChecked, so BuildGrids can set the box
  // without sending settings back to the group.
  connect(mEnable, &QCheckBox::clicked, this, [this] { OnEnableReconstruction(); });
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  // Runs last because it uses both mEnable and mGrid.
  BuildGrids();
}

cSyncGroupPane::~cSyncGroupPane() = default;

void cSyncGroupPane::BuildGrids() {
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  // These pointers refer to items of the previous build. They stay null on the early return for a
  // missing group, which is the case UpdateFilterItems and ReadFlags test for.
  mMarkerDiameter = mDiameter = mFilterType = nullptr;
  for (PropertyGridItem*& child : mFilterChildren) child = nullptr;
  mRayRanking = mBoundReconstruction = mVisibleBounds = nullptr;

  SyncGroup* group = mCore.CurrentSyncGroup();
  // The record is read before any item is made, because the items take their starting values from
  // mSettings.
  if (group) group->GetSettings(mSettings);
  mEnable->setChecked(mSettings.reconstructionEnabled != 0);
  mEnable->setEnabled(group != nullptr);
  if (!group) {
    // The early return needs its own EndUpdate to close the BeginUpdate above.
    mGrid->EndUpdate();
    return;
  }

  // The field is used twice: its value is what the row shows first, and its address binds the row
  // to the record. The fields passed in belong to the member mSettings, so their addresses stay
  // the same from one build to the next.
  auto number = [](PropertyGridItem* parent, const char* caption, int32_t* field, const char* description) {
    auto* item = parent->AddChildItem(new PropertyGridItemNumber(QString::fromLatin1(caption), *field, field));
    if (description) item->SetDescription(QString::fromLatin1(description));
    return item;
  };
  auto real = [](PropertyGridItem* parent, const char* caption, double* field, const char* format,
                 const char* description) {
    auto* item = parent->AddChildItem(
        new PropertyGridItemDouble(QString::fromLatin1(caption), *field, QString::fromLatin1(format), field));
    if (description) item->SetDescription(QString::fromLatin1(description));
    return item;
  };
  // Takes a value and no address, so a changed flag reaches the record only through ReadFlags. A
  // new flag row needs a member pointer and a line there as well.
  auto flag = [](PropertyGridItem* parent, const char* caption, int32_t value, const char* description) {
    auto* item = parent->AddChildItem(new PropertyGridItemBool(QString::fromLatin1(caption), value != 0));
    if (description) item->SetDescription(QString::fromLatin1(description));
    return item;
  };

  cCameraGroupSettings& s = mSettings;
  PropertyGridItem* options = mGrid->AddCategory(QStringLiteral("Options"));
  real(options, "Residual", &s.residual, "%.2f",
       "The maximum distance in millimeters between contributing camera rays.");
  number(options, "Minimum Angle", &s.minimumAngle, "The minimum allowable angle between two camera rays (degrees).");
  number(options, "Minimum Rays", &s.minimumRays, "The minimum allowable ray count for marker reconstruction.");
  real(options, "Minimum Ray Length", &s.minimumRayLength, "%.2f",
       "The minimum allowable ray length for marker reconstruction (meters).");
  real(options, "Maximum Ray Length", &s.maximumRayLength, "%.2f",
       "The maximum allowable ray length for marker reconstruction (meters).");
  number(options, "Pixel Gutter", &s.pixelGutter, "Ignore markers close to the edge of view (pixels).");
  number(options, "Maximum 2D Objects", &s.maximum2DObjects,
         "Maximum allowable 2D objects per camera submitted for triangulation.");
  number(options, "Maximum Calculation Time", &s.maximumCalculationTime, "Maximum reconstruction time (ms).");
  options->Expand();

  PropertyGridItem* size = mGrid->AddCategory(QStringLiteral("Marker Size"));
  // The diameter row is a child of this item, and UpdateFilterItems shows it only for mode 1, "Set
  // Diameter".
  auto* diameterMode = size->AddChildItem(
      new PropertyGridItemEnum(QStringLiteral("Marker Diameter"), s.markerDiameterMode, &s.markerDiameterMode));
  diameterMode->AddConstraint(QStringLiteral("Calculate"), 0);
  diameterMode->AddConstraint(QStringLiteral("Set Diameter"), 1);
  diameterMode->SetEnum(s.markerDiameterMode);
  mMarkerDiameter = diameterMode;
  auto* diameter = real(diameterMode, "Diameter (mm)", &s.markerDiameter, "%.1f", nullptr);
  diameter->SetSlider(0, 100);
  mDiameter = diameter;
  diameterMode->Expand();
  size->Expand();

  PropertyGridItem* advanced = mGrid->AddCategory(QStringLiteral("Advanced Options"));
  mRayRanking = flag(advanced, "Ray Ranking", s.rayRanking,
                     "Enable ray quality calculation to potentially improve reconstruction.");
  number(advanced, "Minimum Ray Count", &s.minimumRayCount,
         "Minimum number of rays before ray quality value is calculated.")
      ->SetSlider(3, 10);
  advanced->Expand();

  PropertyGridItem* filter = mGrid->AddCategory(QStringLiteral("2D Object Filter"));
  // The constraint numbers are the values stored in the record, not list positions: the second
  // entry stores 2. UpdateFilterItems tests the same numbers.
  auto* filterType =
      filter->AddChildItem(new PropertyGridItemEnum(QStringLiteral("Filter Type"), s.filterType, &s.filterType));
  filterType->AddConstraint(QStringLiteral("None"), 0);
  filterType->AddConstraint(QStringLiteral("Size & Roundness"), 2);
  filterType->SetEnum(s.filterType);
  mFilterType = filterType;
  // UpdateFilterItems addresses these rows by index, so the order matters: 0 and 1 are the size
  // limits, 2 the aspect ratio, 3 the roundness.
  mFilterChildren[0] = number(filterType, "Min Marker Size", &s.minimumMarkerSize, nullptr);
  mFilterChildren[1] = number(filterType, "Max Marker Size", &s.maximumMarkerSize, nullptr);
  mFilterChildren[2] = real(filterType, "Min Aspect Ratio", &s.minimumAspectRatio, "", nullptr);
  mFilterChildren[3] = real(filterType, "Min Roundness", &s.minimumRoundness, "", nullptr);
  filterType->Expand();
  filter->Expand();

  PropertyGridItem* bounds = mGrid->AddCategory(QStringLiteral("Reconstruction Bounds"));
  mBoundReconstruction = flag(bounds, "Bound Reconstruction", s.boundReconstruction,
                              "Ignore reconstructed 3D points outside of the reconstruction bounds.");
  mVisibleBounds = flag(bounds, "Visible Bounds", s.boundsVisible, "Display reconstruction bound region.");
  real(bounds, "Minimum X (meters)", &s.boundsMinX, "", nullptr);
  real(bounds, "Maximum X (meters)", &s.boundsMaxX, "", nullptr);
  real(bounds, "Minimum Y (meters)", &s.boundsMinY, "", nullptr);
  real(bounds, "Maximum Y (meters)", &s.boundsMaxY, "", nullptr);
  real(bounds, "Minimum Z (meters)", &s.boundsMinZ, "", nullptr);
  real(bounds, "Maximum Z (meters)", &s.boundsMaxZ, "", nullptr);
  bounds->Expand();

  // Done before EndUpdate, so the update closes with the rows already matching the modes in the
  // record.
  UpdateFilterItems();
  mGrid->EndUpdate();
}

// Derives row visibility from the modes in mSettings. With filterType 2 the two size rows and the
// roundness row show and the aspect ratio row is hidden; with 0 the four filter rows are hidden.
void cSyncGroupPane::UpdateFilterItems() {
  if (mDiameter) mDiameter->SetVisible(mSettings.markerDiameterMode == 1);
  // The four rows are created together, so the first one stands for the whole set.
  if (!mFilterChildren[0]) return;
  const int type = mSettings.filterType;
  const bool sizes = type == 1 || type == 2;
  mFilterChildren[0]->SetVisible(sizes);
  mFilterChildren[1]->SetVisible(sizes);
  mFilterChildren[2]->SetVisible(type == 1);
  mFilterChildren[3]->SetVisible(type == 2);
}

// The flags are ints in the record, so their items are read back rather than bound.
void cSyncGroupPane::ReadFlags() {
  // A null pointer means the last build had no group; the field then keeps its value.
  if (mRayRanking) mSettings.rayRanking = mRayRanking->GetBool() ? 1 : 0;
  if (mBoundReconstruction) mSettings.boundReconstruction = mBoundReconstruction->GetBool() ? 1 : 0;
  if (mVisibleBounds) mSettings.boundsVisible = mVisibleBounds->GetBool() ? 1 : 0;
}

void cSyncGroupPane::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged) return;
  SyncGroup* group = mCore.CurrentSyncGroup();
  if (!group) return;
  // Must come before the copy below, or a flag just changed would be sent with its old value.
  ReadFlags();
  // The group gets a separate copy, so a rebuild that overwrites mSettings during the call cannot
  // alter the argument.
  const cCameraGroupSettings settings = mSettings;
  group->SetSettings(settings);
  // Only these two lists decide which rows are visible; other edits leave the layout alone.
  if (item == mFilterType || item == mMarkerDiameter) {
    UpdateFilterItems();
    // Hidden rows leave the view only when the grid re-reads its items; queued, so the
    // in-place editor that sent this change has finished with its row first.
    QMetaObject::invokeMethod(mGrid, [grid = mGrid] { grid->Rebuilt(); }, Qt::QueuedConnection);
  }
  // The engine's SyncGroupSettingsChanged makes the main window rebuild this pane and
  // refresh the Record and Playback pane on its next tick.
  mCore.NotifyCameraSettingsChanged();
}

void cSyncGroupPane::OnEnableReconstruction() {
  SyncGroup* group = mCore.CurrentSyncGroup();
  if (!group) return;
  mSettings.reconstructionEnabled = mEnable->isChecked() ? 1 : 0;
  // SetSettings takes the whole record, so the other fields go along with the values mSettings
  // holds from the last build or edit.
  group->SetSettings(mSettings);
}
