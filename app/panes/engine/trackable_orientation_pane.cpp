/*
 * Shifts or turns the markers of the current trackable by amounts typed into two property grids.
 * The six members mX to mRoll link the two halves: BuildGrids hands their addresses to the grid
 * items, and the apply and undo handlers read them when pressed. Each handler wraps one call on
 * the trackable in a lambda and gives it to OnSelected, which finds the trackable, reports an
 * error if there is none, and then notifies the core. Apply passes the typed values negated and
 * undo passes them as typed.
 */
#include "app/panes/engine/trackable_orientation_pane.h"

#include "app/kit/property_grid.h"
#include "app/panes/engine/engine_pane_support.h"
#include "core/app_core.h"
#include "tracking/trackables/trackable.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

cTrackablesOrientationDialog::cTrackablesOrientationDialog(cAppCore& core, QWidget* parent)
    : QWidget(parent), mCore(core) {
  EnginePanes::ApplyPaneLook(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);

  auto* pivot = new QGroupBox(QStringLiteral("Trackable Pivot-Point Translation"), this);
  auto* pivotLayout = new QGridLayout(pivot);
  mTranslationGrid = new PropertyGrid(pivot);
  mTranslationGrid->setMinimumHeight(100);
  pivotLayout->addWidget(mTranslationGrid, 0, 0, 1, 2);
  mButtons[kUndoTranslation] = new QPushButton(QStringLiteral("Undo"), pivot);
  mButtons[kApplyTranslation] = new QPushButton(QStringLiteral("Apply Translation"), pivot);
  pivotLayout->addWidget(mButtons[kUndoTranslation], 1, 0, Qt::AlignLeft);
  pivotLayout->addWidget(mButtons[kApplyTranslation], 1, 1, Qt::AlignRight);
  outer->addWidget(pivot);

  auto* orientation = new QGroupBox(QStringLiteral("Trackable Orientation"), this);
  auto* orientationLayout = new QGridLayout(orientation);
  mRotationGrid = new PropertyGrid(orientation);
  mRotationGrid->setMinimumHeight(100);
  orientationLayout->addWidget(mRotationGrid, 0, 0, 1, 2);
  mButtons[kUndoRotation] = new QPushButton(QStringLiteral("Undo"), orientation);
  mButtons[kApplyRotation] = new QPushButton(QStringLiteral("Apply Rotation"), orientation);
  orientationLayout->addWidget(mButtons[kUndoRotation], 1, 0, Qt::AlignLeft);
  orientationLayout->addWidget(mButtons[kApplyRotation], 1, 1, Qt::AlignRight);
  mButtons[kResetToCurrent] = new QPushButton(QStringLiteral("Reset To Current Orientation"), orientation);
  orientationLayout->addWidget(mButtons[kResetToCurrent], 2, 0, 1, 2);
  outer->addWidget(orientation);
  outer->addStretch();

  EnginePanes::ApplyGridLook(mTranslationGrid);
  EnginePanes::ApplyGridLook(mRotationGrid);
  connect(mButtons[kApplyTranslation], &QPushButton::clicked, this, [this] { OnApplyTranslation(); });
  connect(mButtons[kUndoTranslation], &QPushButton::clicked, this, [this] { OnUndoTranslation(); });
  connect(mButtons[kApplyRotation], &QPushButton::clicked, this, [this] { OnApplyRotation(); });
  connect(mButtons[kUndoRotation], &QPushButton::clicked, this, [this] { OnUndoRotation(); });
  connect(mButtons[kResetToCurrent], &QPushButton::clicked, this, [this] { OnResetToCurrentOrientation(); });
  // Has to come after both grids are created, since BuildGrids dereferences them.
  Reset();
}

cTrackablesOrientationDialog::~cTrackablesOrientationDialog() = default;

// Zeroing the members is not enough, because the items were given their values when they were
// built; the grids are therefore filled again.
void cTrackablesOrientationDialog::Reset() {
  mX = mY = mZ = mYaw = mPitch = mRoll = 0;
  BuildGrids();
}

void cTrackablesOrientationDialog::BuildGrids() {
  struct Row {
    const char* caption;
    double* value;
  };
  // Empties the grid before filling it, so repeated calls do not pile up categories. The update
  // bracket holds the whole rebuild, and the array reference fixes the number of rows at three.
  auto build = [](PropertyGrid* grid, const char* category, const Row (&rows)[3], const char* description) {
    grid->ShowHelp(false);
    grid->BeginUpdate();
    grid->ResetContent();
    PropertyGridItem* c = grid->AddCategory(QString::fromLatin1(category));
    for (const Row& row : rows) {
      // The item gets the member's current value and also its address. The handlers read the
      // members and never ask the grid, so this pointer is what ties a row to its member.
      auto* item = c->AddChildItem(new PropertyGridItemDouble(QString::fromLatin1(row.caption), *row.value, {}, row.value));
      if (description) item->SetDescription(QString::fromLatin1(description));
    }
    c->Expand();
    grid->EndUpdate();
  };
  const Row translation[3] = {{"X (meters)", &mX}, {"Y (meters)", &mY}, {"Z (meters)", &mZ}};
  build(mTranslationGrid, "Pivot-Point Translation", translation, nullptr);
  const Row rotation[3] = {{"Yaw (degrees)", &mYaw}, {"Pitch (degrees)", &mPitch}, {"Roll (degrees)", &mRoll}};
  build(mRotationGrid, "Trackable Marker Rotation", rotation,
        "Adjusting the rotation will only affect the reported orientation of the trackable.");
}

// The trackable is looked up on each press and not kept, so the call acts on whichever one is
// current then. The notification goes out in both cases, also after the error dialog.
template <class Call>
void cTrackablesOrientationDialog::OnSelected(Call call) {
  if (cTrackable* trackable = mCore.CurrentTrackable()) {
    call(*trackable);
  } else {
    EnginePanes::ShowTaskDialog(this, QStringLiteral("TrackableOrientationError"));
  }
  // The trackables tab shows the moved markers on the next tick.
  mCore.NotifyTrackableSelectionChanged();
}

// The markers are given the opposite of the typed offset, which moves the pivot the typed way
// relative to them: X = 0.1 passes -0.1. The fields keep their values, so a second press applies
// the offset again.
void cTrackablesOrientationDialog::OnApplyTranslation() {
  OnSelected([this](cTrackable& t) {
    t.TranslateMarkers(static_cast<float>(-mX), static_cast<float>(-mY), static_cast<float>(-mZ));
  });
}

// Keeps no history: it passes whatever the fields hold at the press, with the sign opposite to
// apply.
void cTrackablesOrientationDialog::OnUndoTranslation() {
  OnSelected([this](cTrackable& t) {
    t.TranslateMarkers(static_cast<float>(mX), static_cast<float>(mY), static_cast<float>(mZ));
  });
}

// Same sign rule as the translation: a yaw of 90 is passed as -90.
void cTrackablesOrientationDialog::OnApplyRotation() {
  OnSelected([this](cTrackable& t) {
    t.RotateMarkers(static_cast<float>(-mYaw), static_cast<float>(-mPitch), static_cast<float>(-mRoll));
  });
}

void cTrackablesOrientationDialog::OnUndoRotation() {
  OnSelected([this](cTrackable& t) {
    t.RotateMarkers(static_cast<float>(mYaw), static_cast<float>(mPitch), static_cast<float>(mRoll));
  });
}

// Uses none of the typed values and leaves the grids as they are.
void cTrackablesOrientationDialog::OnResetToCurrentOrientation() {
  OnSelected([](cTrackable& t) { t.ResetOrientation(); });
}
