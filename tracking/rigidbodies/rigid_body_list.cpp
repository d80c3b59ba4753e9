/*
 * Manages the engine's rigid bodies by list index and keeps the tracker's list in step with its
 * own. Creation and removal go through both lists, and settings are checked or converted here
 * before the body stores them. A bad index, axis or value is reported by throwing a string
 * literal, so callers have to catch const char*. IDs are handed out separately from indices,
 * because an index shifts when an earlier body is removed. The listener hears of bodies created
 * from markers, of removals and of selection changes, but not of AddRigidBody or ResetRigidBodies.
 */
#include "tracking/rigidbodies/rigid_body_list.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kDegree = 57.3f;  // the settings' degree factor

float& Component(Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

void CheckAxis(int axis) {
  if (axis < 0 || axis > 2) throw "Index out of range";
}

// One axis of the model's rotation (or offset).
void SetModelComponent(cRigidBody& body, bool rotation, int axis, float value) {
  // Has to come first, since Component treats any axis other than 0 and 1 as z.
  CheckAxis(axis);
  // The body sets the vector only as a whole, so a copy is changed in one component and written
  // back.
  Vec3 v = rotation ? body.ModelRotation() : body.ModelTranslation();
  Component(v, axis) = value;
  if (rotation) {
    body.SetModelRotation(v);
  } else {
    body.SetModelTranslation(v);
  }
}

float ModelComponent(const cRigidBody& body, bool rotation, int axis) {
  CheckAxis(axis);
  return Component(rotation ? body.ModelRotation() : body.ModelTranslation(), axis);
}

}  // namespace

cRigidBodyList::cRigidBodyList() : mTracker(std::make_unique<CRigidBodyTracker>()) {}

cRigidBodyList::~cRigidBodyList() {
  // The bodies go before the tracker that lists them.
  mCurrent = nullptr;
  mBodies.RemoveAll();
  mTracker.reset();
}

cRigidBody* cRigidBodyList::Checked(int index) const {
  cRigidBody* body = mBodies.GetAt(index);
  if (!body) throw "Index out of range";
  return body;
}

int cRigidBodyList::LowestFreeID() const {
  // Gaps are filled first: with 1, 2 and 4 in use the result is 3, so the ID of a removed body can
  // return on a new one.
  for (int id = 1; id <= kMaxID; ++id) {
    if (!RigidBodyByID(id)) return id;
  }
  throw "No free rigid-body ID";
}

void cRigidBodyList::Append(cRigidBody* body) {
  mBodies.Add(body);
  mTracker->AddRigidBody(body);
}

void cRigidBodyList::CreateRigidBody(const Vec3* markers, int count) {
  if (!markers || count < 1) throw "No markers selected";
  if (count > kMaxModelPoints) throw "Too many markers selected";
  const int id = LowestFreeID();
  auto body = std::make_unique<cRigidBody>();
  char name[32];
  // The number is the list length plus one and may differ from the ID. The fixed part takes 11 of
  // the 20 characters SetName accepts.
  std::snprintf(name, sizeof name, "Rigid Body %d", Count() + 1);
  body->SetName(name);

  Vec3 centroid(0.0f, 0.0f, 0.0f);
  for (int j = 0; j < count; ++j) centroid.AddInPlace(markers[j]);
  centroid.DivideInPlace(static_cast<float>(count));
  C3DPointSet points;
  for (int j = 0; j < count; ++j) {
    Vec3 local;
    // Model points are kept relative to the centroid: markers at x = 0 and x = 2 have their
    // centroid at 1 and become -1 and 1.
    local.Sub(markers[j], centroid);
    points.Add(new C3DPoint(j + 1, local.x, local.y, local.z));
  }
  // Must run before SetPosition: AddPoints maps through the body's inverse matrix, which is still
  // the identity, so the local coordinates go in unchanged. Afterwards the centroid would be
  // subtracted a second time.
  body->AddPoints(points);
  // The pose places the model points on the markers they came from.
  body->SetPosition(centroid);
  body->UpdateModelPoints();
  // The new body counts as found and its points as matched to their own markers, so a movement
  // limit set later has a valid pose to compare with.
  body->SetConfidence(1);
  for (int k = 0; k < count; ++k) body->ModelPoint(k)->SetObserved(k + 1, markers[k]);
  body->SetID(id);
  // Ownership passes to the list only here; if an earlier step throws, the unique_ptr deletes the
  // body.
  Append(body.release());
  if (mListener) mListener->RigidBodiesChanged();
}

void cRigidBodyList::AddRigidBody(const std::string& name) {
  const int id = LowestFreeID();
  auto body = std::make_unique<cRigidBody>();
  body->SetName(name);
  body->SetID(id);
  Append(body.release());
}

void cRigidBodyList::RemoveRigidBody(int index) {
  cRigidBody* body = Checked(index);
  // The order matters: the selection is dropped and the tracker lets go of the body while it still
  // exists, and only then does it leave the list. Bodies behind it move down by one index.
  if (body == mCurrent) SelectRigidBody(-1);
  mTracker->RemoveRigidBody(body);
  mBodies.RemoveAt(index);
  if (mListener) mListener->RigidBodiesChanged();
}

void cRigidBodyList::SelectRigidBody(int index) {
  cRigidBody* body = mBodies.GetAt(index);
  if (body == mCurrent) return;
  // The listener is told before mCurrent changes, so during the call the old body is still the
  // selected one. An index without a body, such as -1, clears the selection.
  if (mListener) mListener->RigidBodySelectionChanged();
  mCurrent = body;
}

cRigidBody* cRigidBodyList::RigidBody(int index) const { return Checked(index); }

cRigidBody* cRigidBodyList::RigidBodyByID(int id) const {
  for (int i = 0; i < mBodies.GetCount(); ++i) {
    if (mBodies.GetAt(i)->ID() == id) return mBodies.GetAt(i);
  }
  return nullptr;
}

int cRigidBodyList::RigidBodyMarkerCount(int index) const { return Checked(index)->ModelPointCount(); }

void cRigidBodyList::RigidBodyMarker(int index, int marker, float& x, float& y, float& z) const {
  const CControlPoint* p = Checked(index)->ModelPoint(marker);
  if (!p) throw "Index out of range";
  x = p->GetWorking().x;
  y = p->GetWorking().y;
  z = p->GetWorking().z;
}

int cRigidBodyList::AddRigidBodyMarker(int index, float x, float y, float z) {
  cRigidBody* body = Checked(index);
  if (body->ModelPointCount() >= kMaxModelPoints) throw "Too many markers";
  // The coordinates are world coordinates, which AddPoint maps into the body's frame.
  // RigidBodyMarker returns that body frame position, so the numbers read back differ unless the
  // body is at the origin and unturned.
  const C3DPoint world(0, x, y, z);
  body->AddPoint(world);
  return body->ModelPointCount() - 1;
}

void cRigidBodyList::RemoveRigidBodyMarker(int index, int marker) {
  cRigidBody* body = Checked(index);
  // RemovePoint ignores a bad index silently, so the error has to be raised here.
  if (!body->ModelPoint(marker)) throw "Index out of range";
  body->RemovePoint(marker);
}

int cRigidBodyList::TranslateRigidBodyMarkers(int index, float x, float y, float z) {
  cRigidBody* body = Checked(index);
  const Vec3 shift(x, y, z);
  for (int i = 0; i < body->ModelPointCount(); ++i) {
    CControlPoint* p = body->ModelPoint(i);
    Vec3 moved;
    // Subtracting moves the body's origin by the shift relative to its markers: with a shift of
    // 0.1 in x, a marker at x = 0.1 ends up at 0.
    moved.Sub(p->GetWorking(), shift);
    p->SetWorking(moved);
  }
  return body->ModelPointCount();
}

void cRigidBodyList::SetRigidBodyEnabled(int index, bool enabled) { Checked(index)->SetEnabled(enabled); }
bool cRigidBodyList::RigidBodyEnabled(int index) const { return Checked(index)->IsEnabled(); }

void cRigidBodyList::SetRigidBodyID(int index, int id) {
  if (id < 1 || id > kMaxID) throw "Out of range";
  for (int i = 0; i < mBodies.GetCount(); ++i) {
    // The body's own entry is skipped, so setting the ID it already has is accepted.
    if (i != index && mBodies.GetAt(i)->ID() == id) throw "ID in use";
  }
  Checked(index)->SetID(id);
}

void cRigidBodyList::SetRigidBodyColor(int index, int red, int green, int blue) {
  Checked(index)->SetColor(red, green, blue);
}
int cRigidBodyList::RigidBodyColorR(int index) const { return Checked(index)->ColorR(); }
int cRigidBodyList::RigidBodyColorG(int index) const { return Checked(index)->ColorG(); }
int cRigidBodyList::RigidBodyColorB(int index) const { return Checked(index)->ColorB(); }

std::string cRigidBodyList::RigidBodyModelFilename(int index) const { return Checked(index)->ModelFilename(); }
bool cRigidBodyList::RigidBodyHasModel(int index) const { return !Checked(index)->ModelFilename().empty(); }

void cRigidBodyList::ClearRigidBodyModel(int index) {
  cRigidBody* body = Checked(index);
  if (body->HasModelObject()) body->ClearModel();
}

void cRigidBodyList::SetRigidBodyModel(int index, const std::string& path) {
  cRigidBody* body = Checked(index);
  body->LoadModel(path, mModelLoader);
  // Reached only after a successful load; when LoadModel throws, the old scale, rotation and
  // offset remain.
  body->SetModelScale(1.0f);
  body->SetModelRotation(Vec3(0.0f, 0.0f, 0.0f));
  body->SetModelTranslation(Vec3(0.0f, 0.0f, 0.0f));
}

void cRigidBodyList::SetRigidBodyModelScale(int index, float value) { Checked(index)->SetModelScale(value); }
float cRigidBodyList::RigidBodyModelScale(int index) const { return Checked(index)->ModelScale(); }

void cRigidBodyList::SetRigidBodyModelRotation(int index, int axis, float value) {
  SetModelComponent(*Checked(index), true, axis, value);
}

float cRigidBodyList::RigidBodyModelRotation(int index, int axis) const {
  return ModelComponent(*Checked(index), true, axis);
}

void cRigidBodyList::SetRigidBodyModelTranslation(int index, int axis, float value) {
  SetModelComponent(*Checked(index), false, axis, value);
}

float cRigidBodyList::RigidBodyModelTranslation(int index, int axis) const {
  return ModelComponent(*Checked(index), false, axis);
}

void cRigidBodyList::SetRigidBodyFlexibility(int index, float value) {
  cRigidBody* body = Checked(index);
  // Written so that a NaN is refused too.
  if (!(value >= 0.0f && value <= 1.0f)) throw "Invalid flexibility value.";
  body->SetFlexibility(value);
}

float cRigidBodyList::RigidBodyFlexibility(int index) const { return Checked(index)->GetFlexibility(); }

void cRigidBodyList::SetRigidBodyTranslationConstraint(int index, float value) {
  // Zero means "off" to callers, but CheckTranslation would read a stored 0 as no movement
  // allowed. Zero, negative and NaN values therefore become -1, which the getter reports as 0
  // again.
  Checked(index)->SetTranslationConstraint(value > 0.0f ? value : -1.0f);
}

float cRigidBodyList::RigidBodyTranslationConstraint(int index) const {
  const float value = Checked(index)->GetTranslationConstraint();
  return value > 0.0f ? value : 0.0f;
}

void cRigidBodyList::SetRigidBodyRotationConstraint(int index, float degrees) {
  cRigidBody* body = Checked(index);
  if (!(degrees >= 0.0f && degrees <= 180.0f)) {
    throw "Invalid rotational constraint. Values range from 0 to 180 degrees. A value of 0 disables constraint";
  }
  // 60 degrees is stored as about 0.5. An angle of 0, or one so small that its cosine rounds to 1,
  // yields 0 and is stored as -1, the "off" value.
  const float stored = 1.0f - std::cos(degrees / kDegree);
  body->SetRotationConstraint(stored > 0.0f ? stored : -1.0f);
}

float cRigidBodyList::RigidBodyRotationConstraint(int index) const {
  const float stored = Checked(index)->GetRotationConstraint();
  if (stored < 0.0f) return 0.0f;
  // Undoes the conversion with the same factor, so angles come back as they were set, apart from
  // rounding. As 57.3 is slightly more than 180/pi, 180 degrees stays just below pi, within the
  // range acos returns.
  return std::acos(1.0f - stored) * kDegree;
}

void cRigidBodyList::ResetRigidBodies() {
  // The selection is cleared directly, without SelectRigidBody. The bodies go while the old
  // tracker still exists, and the new tracker starts with none of the old one's state.
  mCurrent = nullptr;
  mBodies.RemoveAll();
  mTracker = std::make_unique<CRigidBodyTracker>();
}

int cRigidBodyList::ColorRamp(float v) {
  const float x = v / 2.0f;
  // Also catches NaN, which must not reach the conversion to a band number.
  if (!(x > 0.0f)) return 0x0000FF;
  // Five bands 0.1 wide, measured in tenths so that band ends fall on whole numbers.
  static const unsigned from[5] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000};
  static const unsigned to[5] = {0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF};
  const double tenths = static_cast<double>(x) * 10.0;
  // Since x is half of v, a band covers 0.2 of v. From v = 1 upwards the last band is used with f
  // held at 1, which gives 0xFF00FF.
  const int b = tenths < 4.0 ? static_cast<int>(tenths) : 4;
  double f = tenths - b;
  f = f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
  unsigned out = 0;
  for (int byte = 0; byte < 4; ++byte) {
    const int start = static_cast<int>((from[b] >> (8 * byte)) & 0xFFu);
    const int end = static_cast<int>((to[b] >> (8 * byte)) & 0xFFu);
    // Blending byte by byte keeps the channels from carrying into one another. For v = 0.5, tenths
    // is 2.5, so band 2 is half way from 0x00FF00 to 0xFFFF00; the rising byte becomes 127 and the
    // result is 0x7FFF00.
    const int value = static_cast<int>(start + f * (end - start));
    out |= static_cast<unsigned>(value & 0xFF) << (8 * byte);
  }
  return static_cast<int>(out);
}
