/*
 * Builds the linear wand, projection and vector dialogs and moves settings between their controls
 * and one camera's modules. The caller constructs a dialog and then calls SetCameraID, which
 * stores the id, copies the module settings and fills the controls from the copy. Edits end up in
 * the copy, and SetSettings hands it back: from accept in the first two dialogs, from
 * ApplySettings after each change in the third. The camera is looked up by id each time and its
 * pointer is not kept, so one that has gone in the meantime is skipped.
 */
#include "app/panes/tools/tracking_settings_dialogs.h"

#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/panes/tools/tool_pane_support.h"
#include "app/panes/tools/tool_pictures.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "tracking/trackables/smoothing_vector_processing.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// "Cancel" then the default button, at the bottom right.
QHBoxLayout* ButtonRow(QDialog* dialog, QPushButton*& cancel, QPushButton*& ok, const char* okText) {
  // The row has no parent yet: the caller's addLayout takes it over, while the buttons belong to
  // the dialog from the start.
  auto* row = new QHBoxLayout;
  cancel = new QPushButton("Cancel", dialog);
  ok = new QPushButton(okText, dialog);
  ok->setDefault(true);
  row->addStretch(1);
  row->addWidget(cancel);
  row->addWidget(ok);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // accept is virtual, so this connection still runs the override of the dialog passed in, which
  // is where the settings are applied.
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  return row;
}

}  // namespace

// --- linear wand ---

CLinearTrackSettings::CLinearTrackSettings(cAppCore& core, QWidget* parent) : QDialog(parent), mCore(core) {
  setWindowTitle("Linear Wand Tracking");
  ToolPanes::ApplyPaneLook(this);
  mSettings.Reset();
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox("Linear Wand Settings", this);
  auto* boxLayout = new QVBoxLayout(box);
  mEnable = new QCheckBox("Enable Linear Wand Tracking", box);
  boxLayout->addWidget(mEnable);
  auto* offsetRow = new QHBoxLayout;
  mOffset = new QLineEdit(box);
  mOffset->setFixedWidth(70);
  offsetRow->addSpacing(90);
  offsetRow->addWidget(mOffset);
  offsetRow->addWidget(new QLabel("mm", box));
  offsetRow->addStretch(1);
  boxLayout->addLayout(offsetRow);
  mPicture = new CMarkupStatic(box);
  mPicture->setMinimumSize(300, 64);
  boxLayout->addWidget(mPicture);
  auto* lengthRow = new QHBoxLayout;
  mLength = new QLineEdit(box);
  mLength->setFixedWidth(70);
  lengthRow->addSpacing(120);
  lengthRow->addWidget(mLength);
  lengthRow->addWidget(new QLabel("mm", box));
  lengthRow->addStretch(1);
  boxLayout->addLayout(lengthRow);
  layout->addWidget(box);
  layout->addLayout(ButtonRow(this, mCancel, mApply, "Apply"));
  // clicked comes only from the user, not from setChecked, so filling the box in SetCameraID does
  // not run OnEnable.
  connect(mEnable, &QCheckBox::clicked, this, &CLinearTrackSettings::OnEnable);

  // The markup refers to the picture by id, so the picture is registered before the markup is set.
  ToolPictures::Register(ToolPictures::kLinearWand);
  mPicture->SetMarkupText(ToolPictures::PictureMarkup(ToolPictures::kLinearWand));
}

void CLinearTrackSettings::SetCameraID(int id) {
  // Stored before the lookup, because accept searches for the camera again with this id.
  mCameraID = id;
  TrackerCamera* camera = mCore.CameraByID(id);
  if (!camera) return;
  // Comes before Settings is read, so the copy includes whatever this call changes in the module.
  camera->PushModuleSettings();
  mSettings = camera->GetLinearWandModule().Settings();
  mEnable->setChecked(mSettings.mEnabled);
  // accept reads these texts back, so two decimals are what survives an Apply: a length of 250.126
  // is shown, and then stored, as 250.13.
  mOffset->setText(QString::asprintf("%.2f", mSettings.mOffset));
  mLength->setText(QString::asprintf("%.2f", mSettings.mLength));
}

// Changes the copy alone; the module learns of it in accept, and Cancel drops it.
void CLinearTrackSettings::OnEnable() { mSettings.mEnabled = mEnable->isChecked(); }

// The two lengths are taken from their edits only here, since no signal follows the typing.
// Without a camera the dialog still closes, through the base class.
void CLinearTrackSettings::accept() {
  if (TrackerCamera* camera = mCore.CameraByID(mCameraID)) {
    mSettings.mOffset = ToolPanes::LeadingDouble(mOffset->text());
    mSettings.mLength = ToolPanes::LeadingDouble(mLength->text());
    camera->GetLinearWandModule().SetSettings(mSettings);
  }
  QDialog::accept();
}

// --- projection ---

CProjectionTrackSettings::CProjectionTrackSettings(cAppCore& core, QWidget* parent) : QDialog(parent), mCore(core) {
  setWindowTitle("Marker Projection Tracking");
  ToolPanes::ApplyPaneLook(this);
  mSettings.Reset();
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox("Projection Settings", this);
  auto* boxLayout = new QVBoxLayout(box);
  mEnable = new QCheckBox("Enable Projection Tracking", box);
  boxLayout->addWidget(mEnable);
  auto* sizeRow = new QHBoxLayout;
  mSize = new QLineEdit(box);
  mSize->setFixedWidth(80);
  sizeRow->addWidget(new QLabel("Marker Size", box));
  sizeRow->addWidget(mSize);
  sizeRow->addWidget(new QLabel("mm", box));
  sizeRow->addStretch(1);
  boxLayout->addLayout(sizeRow);
  layout->addWidget(box);
  layout->addLayout(ButtonRow(this, mCancel, mApply, "Apply"));
  connect(mEnable, &QCheckBox::clicked, this, &CProjectionTrackSettings::OnEnable);
}

void CProjectionTrackSettings::SetCameraID(int id) {
  mCameraID = id;
  TrackerCamera* camera = mCore.CameraByID(id);
  if (!camera) return;
  camera->PushModuleSettings();
  mSettings = camera->GetProjectionModule().Settings();
  mEnable->setChecked(mSettings.mEnabled);
  // Four decimals here, against two for the wand's lengths; accept stores the diameter from this
  // text.
  mSize->setText(QString::asprintf("%.4f", mSettings.mMarkerDiameter));
}

void CProjectionTrackSettings::OnEnable() { mSettings.mEnabled = mEnable->isChecked(); }

void CProjectionTrackSettings::accept() {
  if (TrackerCamera* camera = mCore.CameraByID(mCameraID)) {
    // The rest of mSettings goes back as SetCameraID loaded it, apart from the enable flag that
    // OnEnable keeps current.
    mSettings.mMarkerDiameter = ToolPanes::LeadingDouble(mSize->text());
    camera->GetProjectionModule().SetSettings(mSettings);
  }
  QDialog::accept();
}

// --- vector ---

CVectorTrackSettings::CVectorTrackSettings(cAppCore& core, QWidget* parent) : QDialog(parent), mCore(core) {
  setWindowTitle("Vector Arrangement Tracking");
  ToolPanes::ApplyPaneLook(this);
  mVector.Reset();
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox("Vector Tracking", this);
  auto* boxLayout = new QVBoxLayout(box);
  auto* top = new QHBoxLayout;
  mEnable = new QCheckBox("Enable Tracking", box);
  mPicture = new CMarkupStatic(box);
  mPicture->setFixedSize(120, 80);
  top->addWidget(mEnable, 0, Qt::AlignBottom);
  top->addStretch(1);
  top->addWidget(mPicture);
  boxLayout->addLayout(top);
  mGrid = new PropertyGrid(box);
  mGrid->setMinimumSize(300, 420);
  boxLayout->addWidget(mGrid, 1);
  layout->addWidget(box, 1);

  // Laid out by hand instead of with ButtonRow, because Recenter sits between the other two, with
  // a stretch on either side.
  auto* row = new QHBoxLayout;
  mCancel = new QPushButton("Cancel", this);
  mRecenter = new QPushButton("Recenter", this);
  mOk = new QPushButton("OK", this);
  mOk->setDefault(true);
  row->addWidget(mCancel);
  row->addStretch(1);
  row->addWidget(mRecenter);
  row->addStretch(1);
  row->addWidget(mOk);
  layout->addLayout(row);
  connect(mCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(mOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(mRecenter, &QPushButton::clicked, this, &CVectorTrackSettings::OnRecenter);
  connect(mEnable, &QCheckBox::clicked, this, &CVectorTrackSettings::OnEnable);
  // Each change in the grid arrives here, which is what makes this dialog apply its settings while
  // it is still open.
  connect(mGrid, &PropertyGrid::GridNotify, this, &CVectorTrackSettings::OnGridNotify);

  ToolPictures::Register(ToolPictures::kVector);
  mPicture->SetMarkupText(ToolPictures::PictureMarkup(ToolPictures::kVector));
}

void CVectorTrackSettings::SetCameraID(int id) {
  mCameraID = id;
  TrackerCamera* camera = mCore.CameraByID(id);
  if (!camera) return;
  camera->PushModuleSettings();
  // Both copies are loaded before BuildGrid, which takes the rows' starting values from them.
  mVector = camera->GetVectorModule().Settings();
  mProcessing = camera->GetSmoothingModule().Settings();
  mEnable->setChecked(mVector.mEnabled);
  BuildGrid();
}

// Fills the grid from mVector and mProcessing. It runs again for each camera that is found, and
// every row pointer the class keeps is assigned anew, so none is left pointing at a row of the
// previous grid.
void CVectorTrackSettings::BuildGrid() {
  mGrid->ShowHelp(false);
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  // Each number row gets the field's value and also its address, so an edit lands in the copy
  // without a branch in OnGridNotify. The fields must therefore stay where they are: assigning a
  // whole new struct to mProcessing is fine, moving it elsewhere is not.
  auto dbl = [](PropertyGridItem* parent, const char* caption, double& field, const QString& format = {}) {
    return parent->AddChildItem(new PropertyGridItemDouble(caption, field, format, &field));
  };

  PropertyGridItem* arrangement = mGrid->AddCategory("Vector Arrangement");
  mDistances[0] = dbl(arrangement, "Distance12 (mm)", mVector.mDistance12, "%.3f");
  mDistances[1] = dbl(arrangement, "Distance13 (mm)", mVector.mDistance13, "%.3f");
  mDistances[2] = dbl(arrangement, "Distance23 (mm)", mVector.mDistance23, "%.3f");
  arrangement->Expand();

  PropertyGridItem* selection = mGrid->AddCategory("Marker Selection Algorithm");
  // The row is bound to this separate member, not to mVector; OnGridNotify carries the choice
  // over.
  mArrangement = mVector.mArrangement;
  mArrangementItem = selection->AddChildItem(new PropertyGridItemEnum("Marker Arrangement", mArrangement, &mArrangement));
  mArrangementItem->AddConstraint("Vector-Like", 0);
  mArrangementItem->AddConstraint("Grivet Pro-Like", 1);
  mArrangementItem->SetEnum(mArrangement);
  selection->Expand();

  PropertyGridItem* result = mGrid->AddCategory("Result Processing");
  // The yes/no rows get a value but no address, so their pointers are kept and OnGridNotify copies
  // each one back. A new row of this kind needs a branch there too.
  mOrvista = result->AddChildItem(new PropertyGridItemBool("Orvista", mProcessing.mRotateTranslation));
  mShowPivot = result->AddChildItem(new PropertyGridItemBool("Show Pivot", mProcessing.mShowPivot));
  result->Expand();

  PropertyGridItem* smoothing = mGrid->AddCategory("Smoothing");
  dbl(smoothing, "X Axis", mProcessing.mSmoothX);
  dbl(smoothing, "Y Axis", mProcessing.mSmoothY);
  dbl(smoothing, "Z Axis", mProcessing.mSmoothZ);
  dbl(smoothing, "Rotational", mProcessing.mSmoothRotation);
  smoothing->Expand();

  PropertyGridItem* scaling = mGrid->AddCategory("Result Scaling");
  dbl(scaling, "Scale X", mProcessing.mScaleX);
  dbl(scaling, "Scale Y", mProcessing.mScaleY);
  dbl(scaling, "Scale Z", mProcessing.mScaleZ);
  dbl(scaling, "Scale Yaw", mProcessing.mScaleYaw);
  dbl(scaling, "Scale Pitch", mProcessing.mScalePitch);
  dbl(scaling, "Scale Roll", mProcessing.mScaleRoll);

  PropertyGridItem* pivot = mGrid->AddCategory("Pivot Point Processing");
  // The pivot rows are kept, like the distance rows, because choosing an arrangement rewrites
  // them.
  mPivot[0] = dbl(pivot, "Pivot X (mm)", mProcessing.mPivotX);
  mPivot[1] = dbl(pivot, "Pivot Y (mm)", mProcessing.mPivotY);
  mPivot[2] = dbl(pivot, "Pivot Z (mm)", mProcessing.mPivotZ);
  pivot->Expand();

  PropertyGridItem* advanced = mGrid->AddCategory("Advanced");
  mShowProcessed = advanced->AddChildItem(new PropertyGridItemBool("Show Processed", mProcessing.mShowProcessed));
  mReplace = advanced->AddChildItem(new PropertyGridItemBool("Replace Original", mProcessing.mReplaceRaw));
  dbl(advanced, "Processed Scale", mProcessing.mProcessedScale);
  // Bound to its own member in the same way as the arrangement, with 0 for "False" and 1 for
  // "True".
  mHighlight = mVector.mHighlightSelected;
  mHighlightItem = advanced->AddChildItem(new PropertyGridItemEnum("Highlight 2D Markers", mHighlight, &mHighlight));
  mHighlightItem->AddConstraint("False", 0);
  mHighlightItem->AddConstraint("True", 1);
  mHighlightItem->SetEnum(mHighlight);
  advanced->Expand();
  mGrid->EndUpdate();
}

void CVectorTrackSettings::OnGridNotify(int code, PropertyGridItem* item) {
  // Other notifications, and those without a row, must not reach ApplySettings.
  if (code != kPropertyGridValueChanged || !item) return;
  if (item == mOrvista) mProcessing.mRotateTranslation = mOrvista->GetBool();
  if (item == mShowPivot) mProcessing.mShowPivot = mShowPivot->GetBool();
  if (item == mShowProcessed) mProcessing.mShowProcessed = mShowProcessed->GetBool();
  if (item == mReplace) mProcessing.mReplaceRaw = mReplace->GetBool();
  if (item == mHighlightItem) mVector.mHighlightSelected = mHighlightItem->GetEnum();
  if (item == mArrangementItem) {
    struct Preset {
      double d12, d13, d23, px, py, pz;
    };
    static constexpr Preset kPresets[2] = {{116.052, 116.052, 69.621, 0, -120, 160},
                                           {49.961, 112.014, 94.539, 130, 0, 50}};
    // Anything but 1 becomes 0, which keeps the index inside the two presets. Choosing "Grivet
    // Pro-Like" gives 1, so the distances become 49.961, 112.014 and 94.539 and the pivot 130, 0,
    // 50.
    const int choice = mArrangementItem->GetEnum() == 1 ? 1 : 0;
    mVector.mArrangement = choice;
    const Preset& p = kPresets[choice];
    const double distances[3] = {p.d12, p.d13, p.d23};
    const double pivot[3] = {p.px, p.py, p.pz};
    // The preset replaces distances and pivot values typed earlier. It goes in through the rows so
    // that the grid shows it; the fields themselves are not written here and rely on the addresses
    // given in BuildGrid.
    for (int i = 0; i < 3; ++i) {
      mDistances[i]->SetDouble(distances[i]);
      mPivot[i]->SetDouble(pivot[i]);
    }
  }
  // Reached for every changed row, including the number rows that no branch above mentions.
  ApplySettings();
}

// Hands over both copies together, so callers need not know which of the two an edit touched.
void CVectorTrackSettings::ApplySettings() {
  TrackerCamera* camera = mCore.CameraByID(mCameraID);
  if (!camera) return;
  camera->GetVectorModule().SetSettings(mVector);
  camera->GetSmoothingModule().SetSettings(mProcessing);
}

// Takes effect at once, unlike the check boxes of the other two dialogs.
void CVectorTrackSettings::OnEnable() {
  mVector.mEnabled = mEnable->isChecked();
  ApplySettings();
}

void CVectorTrackSettings::OnRecenter() {
  TrackerCamera* camera = mCore.CameraByID(mCameraID);
  if (!camera) return;
  // The reference is captured before Reset, so that smoothing starts again from the new one.
  camera->GetSmoothingModule().CaptureReference();
  camera->GetSmoothingModule().Reset();   // smoothing restarts at the new zero point
  // Takes up what the two calls changed in the module's settings; with the old copy, the next
  // ApplySettings would write the earlier values over them.
  mProcessing = camera->GetSmoothingModule().Settings();
}

void CVectorTrackSettings::accept() {
  ApplySettings();
  QDialog::accept();
}
