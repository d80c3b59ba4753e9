/*
 * Edits the ground plane size and the volume offset held in the core's standard calibration
 * settings and passes them to the camera group selected there. Refresh loads the settings into the
 * controls; the offset items then hold the addresses of their settings, while the size edit is
 * read only when OnSetGroundPlane runs. Apply and Undo both go through Translate with opposite
 * signs. Values are in millimetres in the controls, and Translate converts the offset to metres
 * for the group.
 */
#include "app/panes/tools/ground_plane_pane.h"

#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/panes/tools/tool_pane_support.h"
#include "app/panes/tools/tool_pictures.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/settings/settings_records.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

// Refresh needs mSize and mGrid, so it follows the layout code. The picture is registered before
// the markup that refers to it is set.
cGroundPlaneDialog::cGroundPlaneDialog(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  ToolPanes::ApplyPaneLook(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);

  auto* plane = new QGroupBox("Ground Plane", this);
  auto* planeLayout = new QVBoxLayout(plane);
  auto* sizeRow = new QHBoxLayout;
  mSize = new QLineEdit(plane);
  mSize->setFixedWidth(64);
  sizeRow->addStretch(1);
  sizeRow->addWidget(mSize);
  sizeRow->addWidget(new QLabel("mm", plane));
  sizeRow->addStretch(1);
  planeLayout->addLayout(sizeRow);
  mPicture = new CMarkupStatic(plane);
  mPicture->setMinimumHeight(86);
  planeLayout->addWidget(mPicture);
  mSetButton = new QPushButton("Set Ground Plane", plane);
  auto* setRow = new QHBoxLayout;
  setRow->addStretch(1);
  setRow->addWidget(mSetButton);
  planeLayout->addLayout(setRow);
  layout->addWidget(plane);

  auto* volume = new QGroupBox("Capture Volume Translation", this);
  auto* volumeLayout = new QVBoxLayout(volume);
  mGrid = new PropertyGrid(volume);
  mGrid->setMinimumHeight(96);
  volumeLayout->addWidget(mGrid);
  auto* buttons = new QHBoxLayout;
  mUndoButton = new QPushButton("Undo", volume);
  mApplyButton = new QPushButton("Apply Translation", volume);
  buttons->addWidget(mUndoButton);
  buttons->addStretch(1);
  buttons->addWidget(mApplyButton);
  volumeLayout->addLayout(buttons);
  layout->addWidget(volume);
  layout->addStretch(1);

  connect(mSetButton, &QPushButton::clicked, this, &cGroundPlaneDialog::OnSetGroundPlane);
  connect(mApplyButton, &QPushButton::clicked, this, &cGroundPlaneDialog::OnApplyTranslation);
  connect(mUndoButton, &QPushButton::clicked, this, &cGroundPlaneDialog::OnUndoTranslation);

  Refresh();
  ToolPictures::Register(ToolPictures::kGroundPlane);
  mPicture->SetMarkupText(ToolPictures::PictureMarkup(ToolPictures::kGroundPlane));
}

// Rebuilds the grid on each call, so item pointers taken from it earlier must not be kept. The
// size is cut to whole millimetres and written back to the settings, so 12.7 shows as 12 and is
// also stored as 12.
void cGroundPlaneDialog::Refresh() {
  cStandardCalibrationSettings& settings = mCore.StandardCalibrationSettings();
  // A stored size that is no number or past what an int holds (a damaged project) is
  // brought into range before it is converted.
  double size = std::trunc(settings.groundPlaneDistance);
  // This test must come before the clamp: comparisons with NaN are false, so std::clamp would
  // return NaN unchanged, and converting that to int is undefined. NaN and infinities become 1,
  // while a finite 5e12 is clamped to 1e9, which fits an int.
  if (!std::isfinite(size)) size = kMinimumSize;
  size = std::clamp(size, -1e9, 1e9);
  settings.groundPlaneDistance = size;
  mSize->setText(QString::asprintf("%d", static_cast<int>(size)));

  mGrid->ShowHelp(false);
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  PropertyGridItem* category = mGrid->AddCategory("Capture Volume Translation (mm)");
  category->AddChildItem(new PropertyGridItemDouble("X", settings.groundPlaneOffsetX, {}, &settings.groundPlaneOffsetX));
  category->AddChildItem(new PropertyGridItemDouble("Y", settings.groundPlaneOffsetY, {}, &settings.groundPlaneOffsetY));
  category->AddChildItem(new PropertyGridItemDouble("Z", settings.groundPlaneOffsetZ, {}, &settings.groundPlaneOffsetZ));
  category->Expand();
  mGrid->EndUpdate();
}

// Needs three markers: either the group already holds exactly three, or three are selected now.
// The marker check comes before the group check, so without a group the user still gets the marker
// message unless three are selected, in which case nothing happens.
void cGroundPlaneDialog::OnSetGroundPlane() {
  cStandardCalibrationSettings& settings = mCore.StandardCalibrationSettings();
  SyncGroup* group = mCore.SyncGroupByIndex(settings.groundPlaneGroup);
  const bool kept = group && group->MarkerCount() == 3;
  if (!kept && mCore.SelectedMarkerCount() != 3) {
    ToolPanes::ShowTaskDialog(this, "GroundPlaneMarkerCountError");
    return;
  }
  int size = ToolPanes::LeadingInt(mSize->text());
  // Zero and negative sizes are raised to 1 mm, so "-5" gives 1. The edit keeps the typed text
  // until the next Refresh.
  if (size < kMinimumSize) size = kMinimumSize;
  if (!group) return;
  // Stored before the group is called, so the size is kept even when setting the plane throws.
  settings.groundPlaneDistance = size;
  // An exception from the group is caught inside the helper and shown as an error box, so it does
  // not escape through the button's signal, which Qt does not support.
  if (ToolPanes::ThrownText([&] { group->SetGroundPlane(static_cast<double>(size), 0.0); })) {
    ToolPanes::ShowError(this, "Set Ground Plane Error", "Set Ground Plane Error");
  }
}

void cGroundPlaneDialog::OnApplyTranslation() { Translate(1.0); }

// Moves by the negated offset as the settings hold it at the click; no earlier move is recorded.
void cGroundPlaneDialog::OnUndoTranslation() { Translate(-1.0); }

// The sign is 1 to apply and -1 to undo. Without a group, or with an offset that is not finite,
// nothing moves. The settings are only read, so the typed offset stays for the next click.
void cGroundPlaneDialog::Translate(double sign) {
  const cStandardCalibrationSettings& settings = mCore.StandardCalibrationSettings();
  SyncGroup* group = mCore.SyncGroupByIndex(settings.groundPlaneGroup);
  if (!group) return;
  const double x = settings.groundPlaneOffsetX, y = settings.groundPlaneOffsetY, z = settings.groundPlaneOffsetZ;
  // An offset that is no number would move every camera out of the world.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
  // Millimetres to metres: an offset of 250 moves the volume by 0.25, or by -0.25 on undo.
  group->TranslateCaptureVolume(sign * x / 1000.0, sign * y / 1000.0, sign * z / 1000.0);
}
