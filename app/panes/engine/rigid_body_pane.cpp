/*
 * Shows the current rigid body in a property grid and applies each accepted edit directly to the
 * body or, for the 3D model, through the core. Refresh rebuilds the rows and ends with
 * FillTracking, which writes the pose into read-only rows. OnGridNotify recognises an edited row
 * by comparing its pointer with the members Refresh stored, so those members must match the rows
 * now in the grid. Body and index are looked up again on every edit and not kept between calls.
 * Listener calls announce changes to the rest of the program.
 */
#include "app/panes/engine/rigid_body_pane.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_custom_items.h"
#include "app/panes/engine/engine_pane_support.h"
#include "app/shell/message_box.h"
#include "core/app_core.h"
#include "core/app_core_listener.h"
#include "tracking/rigidbodies/engine_rigid_body.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <string>

cRigidBodyDialog::cRigidBodyDialog(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  EnginePanes::ApplyPaneLook(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  auto* box = new QGroupBox(QStringLiteral("Properties"), this);
  auto* inner = new QVBoxLayout(box);
  mGrid = new PropertyGrid(box);   // this grid keeps the kit's plain look
  inner->addWidget(mGrid);
  outer->addWidget(box);
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  Refresh();
}

cRigidBodyDialog::~cRigidBodyDialog() = default;

// Finds the index by comparing pointers, because the model calls of the core take an index while
// the current body is known by pointer. With no current body the loop condition fails at once and
// the result is -1.
int cRigidBodyDialog::CurrentIndex() const {
  const cRigidBody* current = mCore.CurrentRigidBody();
  for (int i = 0; current && i < mCore.RigidBodyCount(); ++i) {
    if (mCore.RigidBody(i) == current) return i;
  }
  return -1;
}

void cRigidBodyDialog::Refresh() {
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  mGrid->SetVariableItemsHeight(true);
  mGrid->ShowHelp(false);
  // Cleared before the lookup, so after a build with no selection no member still points at a row
  // of the previous build.
  mName = mID = mColor = mTracking = mFile = nullptr;
  std::fill(std::begin(mPose), std::end(mPose), nullptr);
  std::fill(std::begin(mModel), std::end(mModel), nullptr);

  const int index = CurrentIndex();
  cRigidBody* body = index >= 0 ? mCore.RigidBody(index) : nullptr;
  if (!body) {
    // With no body, the hint becomes the caption of an otherwise empty category.
    mGrid->AddCategory(QString::fromLatin1(kNoSelection));
    mGrid->EndUpdate();
    return;
  }

  PropertyGridItem* general = mGrid->AddCategory(QStringLiteral("General"));
  mName = general->AddChildItem(new PropertyGridItem(QStringLiteral("Name"), QString::fromStdString(body->GetName())));
  mID = general->AddChildItem(new PropertyGridItemNumber(QStringLiteral("Rigid Body ID"), body->ID()));
  // Packs red into the lowest byte, then green, then blue. Red 255, green 128, blue 0 gives
  // 0x0080FF. The masks keep a component outside 0 to 255 from spilling into its neighbour, and
  // OnGridNotify unpacks in the same order.
  const uint32_t packed = static_cast<uint32_t>(body->ColorR() & 0xff) | static_cast<uint32_t>(body->ColorG() & 0xff) << 8 |
                          static_cast<uint32_t>(body->ColorB() & 0xff) << 16;
  mColor = general->AddChildItem(new PropertyGridItemColor(QStringLiteral("Color"), packed));
  general->Expand();

  // Kept as a member because FillTracking asks whether this category is expanded.
  mTracking = mGrid->AddCategory(QStringLiteral("Tracking"));
  const char* poseCaptions[6] = {"X", "Y", "Z", "Yaw", "Pitch", "Roll"};
  for (int i = 0; i < 6; ++i) {
    // The "0" is a placeholder that stays until a Refresh finds the category open.
    mPose[i] = mTracking->AddChildItem(new PropertyGridItem(QString::fromLatin1(poseCaptions[i]), QStringLiteral("0")));
    mPose[i]->SetReadOnly(true);
  }
  mTracking->Expand();

  PropertyGridItem* model = mGrid->AddCategory(QStringLiteral("3D Model"));
  mFile = model->AddChildItem(new CCustomItemFileBox(QStringLiteral("File")));
  mFile->SetValue(QString::fromStdString(body->ModelFilename()));
  const char* modelCaptions[7] = {"Scale", "Rotate X", "Rotate Y", "Rotate Z", "Translate X", "Translate Y", "Translate Z"};
  // The order must match modelCaptions above and the switch in OnGridNotify, since the index in
  // mModel is the only link between the three.
  const float modelValues[7] = {mCore.RigidBodyModelScale(index),  mCore.RigidBodyModelRotX(index),
                                mCore.RigidBodyModelRotY(index),   mCore.RigidBodyModelRotZ(index),
                                mCore.RigidBodyModelTransX(index), mCore.RigidBodyModelTransY(index),
                                mCore.RigidBodyModelTransZ(index)};
  for (int i = 0; i < 7; ++i) {
    mModel[i] = model->AddChildItem(new PropertyGridItemDouble(QString::fromLatin1(modelCaptions[i]), modelValues[i]));
  }
  model->Expand();
  // After the update ends, when the grid has given "Tracking" its kept expansion.
  mGrid->EndUpdate();
  FillTracking();
}

// A snapshot of the last solution, taken only while the category is open.
void cRigidBodyDialog::FillTracking() {
  const cRigidBody* body = mCore.CurrentRigidBody();
  // The null test on mTracking covers a grid built without a body.
  if (!body || !mTracking || !mTracking->IsExpanded()) return;
  const bool flip = mCore.ApplicationSettings().rightHandedSystem != 0;
  const Vec3& p = body->GetPosition();
  const Quat& q = body->GetOrientation();
  mPose[0]->SetValue(QString::asprintf("%.4f m", p.x));
  mPose[1]->SetValue(QString::asprintf("%.4f m", p.y));
  // The right-handed setting mirrors the displayed Z: a stored 0.5 reads "-0.5000 m". The body
  // itself is not changed.
  mPose[2]->SetValue(QString::asprintf("%.4f m", flip ? -p.z : p.z));
  float yaw = 0, pitch = 0, roll = 0;
  // The last three arguments receive the angles, which are then shown as degrees without
  // conversion.
  cAppCore::QuaternionToEuler(q.x, q.y, q.z, q.w, yaw, pitch, roll);
  mPose[3]->SetValue(QString::asprintf("%.2f degrees", yaw));
  mPose[4]->SetValue(QString::asprintf("%.2f degrees", pitch));
  mPose[5]->SetValue(QString::asprintf("%.2f degress", roll));
}

void cRigidBodyDialog::LoadModel(const QString& path) {
  const int index = CurrentIndex();
  if (index < 0) return;
  // Any exception type ends in the same warning. The return then skips the listener call, so a
  // failed load is not announced as a change.
  try {
    mCore.SetRigidBodyModel(index, path.toLocal8Bit().toStdString());
  } catch (...) {
    ShellMessages::Message message;
    message.caption = QStringLiteral("Load 3D Model");
    message.text = QStringLiteral("Unable to load model.");
    message.icon = QMessageBox::Warning;
    ShellMessages::Show(this, message);
    return;
  }
  // Reported as a selection change, which makes the main window refresh this pane on a later tick.
  if (cAppCoreListener* listener = mCore.Listener()) listener->RigidBodySelectionChanged();
}

void cRigidBodyDialog::OnGridNotify(int code, PropertyGridItem* item) {
  const int index = CurrentIndex();
  // Because item is known to be non-null from here on, a member that Refresh left null can never
  // match it below.
  if (index < 0 || !item) return;
  cRigidBody* body = mCore.RigidBody(index);
  cAppCoreListener* listener = mCore.Listener();
  // A typed file name loads when the edit is committed (a value change), not on every
  // keystroke: each half-typed name would report "Unable to load model.".
  if (code != kPropertyGridValueChanged) return;
  // A file chosen in the item's browse dialog loads at once, as a typed one does.
  if (item == mFile) {
    LoadModel(item->GetValue());
    return;
  }
  for (int i = 0; i < 7; ++i) {
    if (item != mModel[i]) continue;
    // The downcast relies on Refresh having created the mModel rows as PropertyGridItemDouble. The
    // value narrows to float, the type the setters are given.
    const float value = static_cast<float>(static_cast<PropertyGridItemDouble*>(item)->GetDouble());
    switch (i) {
      case 0: mCore.SetRigidBodyModelScale(index, value); break;
      case 1: mCore.SetRigidBodyModelRotX(index, value); break;
      case 2: mCore.SetRigidBodyModelRotY(index, value); break;
      case 3: mCore.SetRigidBodyModelRotZ(index, value); break;
      case 4: mCore.SetRigidBodyModelTransX(index, value); break;
      case 5: mCore.SetRigidBodyModelTransY(index, value); break;
      case 6: mCore.SetRigidBodyModelTransZ(index, value); break;
    }
    // Model edits end here, without a call to the listener.
    return;
  }
  if (item == mID) {
    // The ID is limited to 0 to 255: 300 becomes 255 and -5 becomes 0. The refresh that follows
    // RigidBodyChanged shows the stored number in place of the typed one.
    body->SetID(std::clamp(static_cast<PropertyGridItemNumber*>(item)->GetNumber(), 0, 255));
    if (listener) listener->RigidBodyChanged();
  } else if (item == mColor) {
    const uint32_t packed = static_cast<PropertyGridItemColor*>(item)->GetColor();
    body->SetColor(static_cast<int>(packed & 0xff), static_cast<int>((packed >> 8) & 0xff),
                   static_cast<int>((packed >> 16) & 0xff));
    if (listener) listener->RigidBodyChanged();
  } else if (item == mName) {
    body->SetName(item->GetValue().toLocal8Bit().toStdString());
    if (listener) {
      // A rename reports CamerasChanged too, unlike an ID or colour edit.
      listener->CamerasChanged();
      listener->RigidBodyChanged();
    }
  }
}
