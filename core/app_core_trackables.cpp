// The engine core's trackables outside the per-frame solve: creating, naming, selecting
// and removing them, their reported location, and the trackables file.
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "core/stream_file.h"
#include "core/trackables_file.h"
#include "tracking/rigidbodies/rigid_body_list.h"
#include "tracking/trackables/trackable_list.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// Ownership passes to the list only once it has accepted the trackable. On refusal the unique_ptr
// still holds it and deletes it on return.
bool cAppCore::AddTrackable(std::unique_ptr<cStreamableTrackable> trackable) {
  if (!trackable || !mTrackables->AddTrackable(trackable.get())) return false;
  trackable.release();
  return true;
}

// Null both when there is no trackable at the index and when the one there is of another kind.
cStreamableTrackable* cAppCore::StreamableTrackableByIndex(int index) const {
  return dynamic_cast<cStreamableTrackable*>(TrackableByIndex(index));
}

cTrackable* cAppCore::CurrentTrackable() const {
  // The list is also reachable for the frame solve: never hand out a trackable it dropped.
  for (int i = 0; i < TrackableCount(); ++i) {
    // Only addresses are compared, so a stale mCurrentTrackable is never dereferenced here.
    if (mTrackables->GetTrackable(i) == mCurrentTrackable) return mCurrentTrackable;
  }
  return nullptr;
}

void cAppCore::TrackableLocation(int index, float* x, float* y, float* z, float* qx, float* qy, float* qz,
                                 float* qw, float* yaw, float* pitch, float* roll) const {
  const cTrackable* trackable = TrackableByIndex(index);
  // Thrown before any output is written, so the caller's values stay as they were. No output
  // pointer may be null, since each is written through unchecked.
  if (!trackable) throw "Index out of range";
  *x = trackable->X();
  *y = trackable->Y();
  *z = trackable->Z();
  *yaw = trackable->Yaw();
  *pitch = trackable->Pitch();
  *roll = trackable->Roll();
  // The quaternion is derived from the reported angles, with yaw, pitch and roll in degrees
  // serving as heading, attitude and bank.
  EulerToQuaternion(*yaw, *pitch, *roll, *qx, *qy, *qz, *qw);
}

// An index for which TrackableByIndex returns null clears the selection. Choosing the current
// trackable again notifies no one.
void cAppCore::SelectTrackable(int index) {
  cTrackable* trackable = TrackableByIndex(index);
  // Listeners read the selection when told, so they hear before it moves.
  if (trackable != CurrentTrackable()) NotifyTrackableSelectionChanged();
  mCurrentTrackable = trackable;
}

void cAppCore::RemoveAllTrackables() {
  // Cleared before the list is emptied, so the selection never points at a removed trackable.
  // Listeners are not told here; LoadTrackables notifies them once its new entries are in.
  mCurrentTrackable = nullptr;
  mTrackables->RemoveAll();
}

void cAppCore::RemoveTrackable(int index) {
  cTrackable* trackable = TrackableByIndex(index);
  if (!trackable) return;
  // The selection is dropped while the trackable is still in the list, because listeners notified
  // by SelectTrackable may still read it as current.
  if (trackable == CurrentTrackable()) SelectTrackable(-1);
  mTrackables->RemoveTrackable(index);
  Notify([](cAppCoreListener& l) { l.TrackablesChanged(); });
}

void cAppCore::CreateTrackableFromMarkers() {
  const int count = MarkerCount();
  if (count < 3) throw "Less than 3 markers in view";
  // The array below has a fixed size, so this limit must be checked before the copy loop.
  if (count > cTrackable::kMaxMarkers) throw "Too many markers in view";
  ::Marker markers[cTrackable::kMaxMarkers];
  for (int i = 0; i < count; ++i) markers[i] = *Marker(i);
  CreateTrackable(markers, count);
}

void cAppCore::CreateTrackableFromSelection() {
  const int count = SelectedMarkerCount();
  // Two markers are enough when the user picked them; taking everything in view needs three.
  if (count < 2) throw "Less than 2 markers selected";
  if (count > cTrackable::kMaxMarkers) throw "Too many markers selected";
  ::Marker markers[cTrackable::kMaxMarkers];
  for (int i = 0; i < count; ++i) markers[i] = *SelectedMarker(i);
  CreateTrackable(markers, count);
  // Reached only when the create succeeded. If CreateTrackable throws, the selection stays for
  // another try.
  ClearSelection();
}

void cAppCore::CreateTrackable(const ::Marker* markers, int count) {
  // A full list would drop the new trackable while the user sees the create succeed.
  if (TrackableCount() >= cTrackableList::kMaxTrackables) throw "Too many trackables";
  auto trackable = std::make_unique<cStreamableTrackable>(count, markers, true);
  // Named before it joins the list, so the search for a free id does not meet the new trackable
  // itself and listeners first see it with its final name.
  NameNewTrackable(trackable.get());
  AddTrackable(std::move(trackable));
  Notify([](cAppCoreListener& l) { l.TrackablesChanged(); });
  // The new trackable is taken to be the last entry. Listeners hear of the changed list before the
  // selection moves to it.
  SelectTrackable(TrackableCount() - 1);
}

void cAppCore::NameNewTrackable(cTrackable* trackable) {
  if (!trackable) return;
  int id = 1;
  // Finds the lowest unused id: with 1, 2 and 4 taken, the new one gets 3. A list with room always
  // leaves one free in this range, since fewer ids are taken than the range holds.
  for (; id <= cTrackableList::kMaxTrackables; ++id) {
    bool used = false;
    for (int i = 0; i < TrackableCount() && !used; ++i) used = mTrackables->GetTrackable(i)->Settings().id == id;
    if (!used) break;
  }
  // Works on a copy of the settings and hands it back whole, so everything except id, name and
  // color keeps its value.
  cTrackableSettings settings = trackable->Settings();
  settings.id = id;
  std::snprintf(settings.name, sizeof(settings.name), "Trackable %d", id);
  // A random point from 0 to 0.999 on the color ramp, so two trackables can come out with the same
  // color.
  const float ramp = static_cast<float>(std::rand() % 1000) / 1000.0f;
  UnpackColorFloat(cRigidBodyList::ColorRamp(ramp), &settings.color[0], &settings.color[1], &settings.color[2]);
  trackable->SetSettings(settings);
}

void cAppCore::ClearTrackableFlags() {
  for (int i = 0; i < TrackableCount(); ++i) mTrackables->GetTrackable(i)->ClearLoaded();
}

// Solves again with the markers already collected for the frame; it collects no new ones and runs
// no module hooks.
void cAppCore::SolveCurrentMarkers() { SolveTrackables(); }

void cAppCore::WriteTrackables(Core::cSerializer& stream) const { TrackablesFile::Write(*mTrackables, stream); }

void cAppCore::SaveTrackables(const char* path) const {
  if (!path) throw TrackablesFile::kUnableToOpen;
  TrackablesFile::Save(*mTrackables, path);
}

void cAppCore::LoadTrackables(Core::cSerializer& stream, bool replace) {
  // Read whole first, so a refused stream leaves the list as it was even when replacing.
  auto trackables = TrackablesFile::Read(stream);
  // Also clears the current selection, which would otherwise refer to one of the removed
  // trackables.
  if (replace) RemoveAllTrackables();
  TrackablesFile::AddTo(*mTrackables, std::move(trackables));
  Notify([](cAppCoreListener& l) { l.TrackablesChanged(); });
}

void cAppCore::AddTrackables(const char* path) { ReadTrackablesFile(path); }

void cAppCore::ReadTrackablesFile(const char* path) {
  if (!path) throw TrackablesFile::kUnableToOpen;
  Core::cSerializer stream(kStreamBlockBytes);
  TrackablesFile::ReadFile(path, stream);
  // Passing false keeps the existing trackables and adds the file's to them.
  LoadTrackables(stream, false);
}
