// The engine core's rigid bodies: the list, its notifications and the profile file. The
// list itself (tracking/) does the editing; the engine core adds the selection it is
// made from, the effect of a profile on the trackables and the shared 3D models.

#include "core/app_core.h"

#include "core/devices/model_loader.h"
#include "tracking/rigidbodies/rigid_body_list.h"
#include "tracking/trackables/trackable_list.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Links the rigid body list to the engine core. The two change events go on to the engine's
// listener, which is looked up at each event, so one set or removed later takes effect without
// rewiring; with none set they are dropped. A profile load is different: the engine core itself
// acts on it, whether or not a listener is set.
class cRigidBodyEvents : public cRigidBodyListListener {
 public:
  explicit cRigidBodyEvents(cAppCore& core) : mCore(core) {}
  void RigidBodiesChanged() override {
    if (cAppCoreListener* listener = mCore.Listener()) listener->RigidBodiesChanged();
  }
  void RigidBodySelectionChanged() override {
    if (cAppCoreListener* listener = mCore.Listener()) listener->RigidBodySelectionChanged();
  }
  // A profile replaces the trackables with its rigid bodies.
  void RigidBodyProfileLoading() override { mCore.RemoveAllTrackables(); }

 private:
  // A plain reference, so the engine core must outlive this object, which it holds in
  // mRigidBodyEvents.
  cAppCore& mCore;
};

}  // namespace

// Must run before the other rigid body methods, which use mRigidBodies without a null check.
void cAppCore::CreateRigidBodies() {
  InstallModelLoader();
  mRigidBodyEvents = std::make_unique<cRigidBodyEvents>(*this);
  mRigidBodies = std::make_unique<cRigidBodyList>();
  // The list is given a bare pointer, and mRigidBodyEvents is what keeps the object alive; it has
  // to stay in place as long as the list can raise events.
  mRigidBodies->SetListener(mRigidBodyEvents.get());
  mRigidBodies->SetModelLoader(LoadRigidBodyModel);
}

// Null for an index without a trackable, just as for a trackable whose model cannot be had, so a
// caller cannot tell the two apart.
cLoadedModel* cAppCore::TrackableModel(int index) const {
  const cTrackable* trackable = TrackableByIndex(index);
  return trackable ? TrackableModel(*trackable) : nullptr;
}

// Looks the model up by file name on each call instead of keeping it with the trackable, so a
// changed modelFile is followed the next time.
cLoadedModel* cAppCore::TrackableModel(const cTrackable& trackable) const {
  const char* file = trackable.Settings().modelFile;
  // The settings block comes from files: never read past its array.
  const std::string path(file, strnlen(file, sizeof(trackable.Settings().modelFile)));
  ModelEntry* entry = ModelManager::Instance()->FindOrLoad(path.c_str());
  return entry ? entry->Model() : nullptr;
}

int cAppCore::RigidBodyCount() const { return mRigidBodies->Count(); }

// Builds a rigid body from the positions of the selected markers, in selection order. After
// success the selection stays empty; if the list throws, the selection is restored and the same
// exception goes on to the caller.
void cAppCore::CreateRigidBody() {
  std::vector<Vec3> markers;
  markers.reserve(static_cast<size_t>(mSelectedCount));
  for (int i = 0; i < mSelectedCount; ++i) markers.emplace_back(mSelected[i].x, mSelected[i].y, mSelected[i].z);
  // The list raises RigidBodiesChanged after appending: the selection is emptied before
  // so a listener reading the engine core sees it empty, and comes back on a refusal.
  const int selected = mSelectedCount;
  // The positions and the count must be taken before this call, since the list works from the copy
  // and the catch block needs the old count.
  ClearSelection();
  try {
    mRigidBodies->CreateRigidBody(markers.data(), static_cast<int>(markers.size()));
  } catch (...) {
    // Only the count is put back. This relies on the entries of mSelected being untouched since
    // ClearSelection, so neither that method nor a listener may overwrite them in between.
    mSelectedCount = selected;
    throw;
  }
}

// These calls and the plain accessors below go straight to the list. The engine core adds no index
// check of its own, and whatever the list throws reaches the caller.
void cAppCore::AddRigidBody(const std::string& name) { mRigidBodies->AddRigidBody(name); }
void cAppCore::RemoveRigidBody(int index) { mRigidBodies->RemoveRigidBody(index); }
void cAppCore::SelectRigidBody(int index) { mRigidBodies->SelectRigidBody(index); }
cRigidBody* cAppCore::CurrentRigidBody() const { return mRigidBodies->CurrentRigidBody(); }
cRigidBody* cAppCore::RigidBody(int index) const { return mRigidBodies->RigidBody(index); }
cRigidBody* cAppCore::RigidBodyByID(int id) const { return mRigidBodies->RigidBodyByID(id); }

int cAppCore::RigidBodyMarkerCount(int index) const { return mRigidBodies->RigidBodyMarkerCount(index); }
void cAppCore::RigidBodyMarker(int index, int marker, float& x, float& y, float& z) const {
  mRigidBodies->RigidBodyMarker(index, marker, x, y, z);
}
int cAppCore::AddRigidBodyMarker(int index, float x, float y, float z) {
  return mRigidBodies->AddRigidBodyMarker(index, x, y, z);
}
void cAppCore::RemoveRigidBodyMarker(int index, int marker) { mRigidBodies->RemoveRigidBodyMarker(index, marker); }
int cAppCore::TranslateRigidBodyMarkers(int index, float x, float y, float z) {
  return mRigidBodies->TranslateRigidBodyMarkers(index, x, y, z);
}

void cAppCore::SetRigidBodyEnabled(int index, bool enabled) { mRigidBodies->SetRigidBodyEnabled(index, enabled); }
bool cAppCore::RigidBodyEnabled(int index) const { return mRigidBodies->RigidBodyEnabled(index); }
void cAppCore::SetRigidBodyID(int index, int id) { mRigidBodies->SetRigidBodyID(index, id); }
void cAppCore::SetRigidBodyColor(int index, int red, int green, int blue) {
  mRigidBodies->SetRigidBodyColor(index, red, green, blue);
}
int cAppCore::RigidBodyColorR(int index) const { return mRigidBodies->RigidBodyColorR(index); }
int cAppCore::RigidBodyColorG(int index) const { return mRigidBodies->RigidBodyColorG(index); }
int cAppCore::RigidBodyColorB(int index) const { return mRigidBodies->RigidBodyColorB(index); }

std::string cAppCore::RigidBodyModelFilename(int index) const { return mRigidBodies->RigidBodyModelFilename(index); }
bool cAppCore::RigidBodyHasModel(int index) const { return mRigidBodies->RigidBodyHasModel(index); }
void cAppCore::ClearRigidBodyModel(int index) { mRigidBodies->ClearRigidBodyModel(index); }

// A failed load is both reported and thrown again, so the caller still has to handle the
// exception. The look-up before the try block is made only for its exception: a bad index leaves
// there, before ReportModelFailure can be reached.
void cAppCore::SetRigidBodyModel(int index, const std::string& path) {
  RigidBody(index);   // an index outside the list is not a model failure
  try {
    mRigidBodies->SetRigidBodyModel(index, path);
  } catch (...) {
    ReportModelFailure(path);
    throw;
  }
}

void cAppCore::SetRigidBodyModelScale(int index, float value) { mRigidBodies->SetRigidBodyModelScale(index, value); }
float cAppCore::RigidBodyModelScale(int index) const { return mRigidBodies->RigidBodyModelScale(index); }
// The list takes the axis as a number, 0 for X, 1 for Y and 2 for Z, in the rotation and
// translation calls alike. A wrong number here would compile and turn the model about another
// axis.
void cAppCore::SetRigidBodyModelRotX(int index, float value) { mRigidBodies->SetRigidBodyModelRotation(index, 0, value); }
void cAppCore::SetRigidBodyModelRotY(int index, float value) { mRigidBodies->SetRigidBodyModelRotation(index, 1, value); }
void cAppCore::SetRigidBodyModelRotZ(int index, float value) { mRigidBodies->SetRigidBodyModelRotation(index, 2, value); }
void cAppCore::SetRigidBodyModelTransX(int index, float value) {
  mRigidBodies->SetRigidBodyModelTranslation(index, 0, value);
}
void cAppCore::SetRigidBodyModelTransY(int index, float value) {
  mRigidBodies->SetRigidBodyModelTranslation(index, 1, value);
}
void cAppCore::SetRigidBodyModelTransZ(int index, float value) {
  mRigidBodies->SetRigidBodyModelTranslation(index, 2, value);
}
float cAppCore::RigidBodyModelRotX(int index) const { return mRigidBodies->RigidBodyModelRotation(index, 0); }
float cAppCore::RigidBodyModelRotY(int index) const { return mRigidBodies->RigidBodyModelRotation(index, 1); }
float cAppCore::RigidBodyModelRotZ(int index) const { return mRigidBodies->RigidBodyModelRotation(index, 2); }
float cAppCore::RigidBodyModelTransX(int index) const { return mRigidBodies->RigidBodyModelTranslation(index, 0); }
float cAppCore::RigidBodyModelTransY(int index) const { return mRigidBodies->RigidBodyModelTranslation(index, 1); }
float cAppCore::RigidBodyModelTransZ(int index) const { return mRigidBodies->RigidBodyModelTranslation(index, 2); }

void cAppCore::SetRigidBodyFlexibility(int index, float value) { mRigidBodies->SetRigidBodyFlexibility(index, value); }
float cAppCore::RigidBodyFlexibility(int index) const { return mRigidBodies->RigidBodyFlexibility(index); }
void cAppCore::SetRigidBodyTranslationConstraint(int index, float value) {
  mRigidBodies->SetRigidBodyTranslationConstraint(index, value);
}
float cAppCore::RigidBodyTranslationConstraint(int index) const {
  return mRigidBodies->RigidBodyTranslationConstraint(index);
}
// The angle is handed on in degrees as given, with no conversion here.
void cAppCore::SetRigidBodyRotationConstraint(int index, float degrees) {
  mRigidBodies->SetRigidBodyRotationConstraint(index, degrees);
}
float cAppCore::RigidBodyRotationConstraint(int index) const { return mRigidBodies->RigidBodyRotationConstraint(index); }

void cAppCore::SaveRigidBodyProfile(const std::string& path) { mRigidBodies->SaveRigidBodyProfile(path); }

// Loads the profile, then reports each new rigid body whose model is named but not loaded. A
// missing model does not make the load fail: the body stays in the list without it. While loading,
// the list raises RigidBodyProfileLoading, through which cRigidBodyEvents removes the trackables.
void cAppCore::LoadRigidBodyProfile(const std::string& path) {
  // Taken before loading, as it marks where the profile's own bodies begin.
  const int before = mRigidBodies->Count();
  mRigidBodies->LoadRigidBodyProfile(path);
  // The list resolves relative model names from the profile's folder and keeps the
  // profile's own text; the report names the file it looked for.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Checks only what the profile appended: with 2 bodies before and 5 after, indices 2, 3 and 4.
  // Bodies already there are not reported a second time.
  for (int i = before; i < mRigidBodies->Count(); ++i) {
    const cRigidBody* body = mRigidBodies->RigidBody(i);
    // A body that names no model has nothing to miss, and one with a model object has loaded it.
    if (body->ModelFilename().empty() || body->HasModelObject()) continue;
    std::filesystem::path file(body->ModelFilename());
    // For a profile in folder "sets", the model name "cup" is reported as "cup" inside "sets"; an
    // absolute name is reported unchanged.
    if (file.is_relative()) file = folder / file;
    ReportModelFailure(file.string());
  }
}

// Calls NewRecording before the list is reset, so this reaches further than the rigid bodies
// alone.
void cAppCore::ResetRigidBodies() {
  NewRecording();
  mRigidBodies->ResetRigidBodies();
}

// Calls a static function of the list class, so it works even before CreateRigidBodies has made a
// list.
int cAppCore::ColorRamp(float value) { return cRigidBodyList::ColorRamp(value); }
