#pragma once

#include "tracking/core/pointer_array.h"
#include "tracking/rigidbodies/engine_rigid_body.h"
#include "tracking/rigidbodies/rigid_body_tracker.h"

#include <memory>
#include <string>

// What the rigid-body list tells its owner (the engine core).
class cRigidBodyListListener {
 public:
  virtual ~cRigidBodyListListener() = default;
  virtual void RigidBodiesChanged() {}
  virtual void RigidBodySelectionChanged() {}
  // A profile was read and checked and its bodies come next: the engine core removes
  // its trackables here.
  virtual void RigidBodyProfileLoading() {}
};

// The engine core's rigid bodies: the list it owns (creation order), the tracker that
// holds every listed body, the current (selected) body, the per-index editing
// operations and the rigid-body profile file.
//
// IDs are kept unique in 1..1024. Index-taking operations throw "Index out of range"
// outside the list. Failures throw their message text and change nothing. Runs on the
// engine core's thread; nothing here takes a lock.
class cRigidBodyList {
 public:
  static constexpr int kMaxID = 1024;
  // The most markers a body is made of: the engine core's marker selection holds 256.
  static constexpr int kMaxModelPoints = 256;
  // A profile file larger than this is not read.
  static constexpr long long kMaxProfileBytes = 64ll << 20;

  cRigidBodyList();
  ~cRigidBodyList();
  cRigidBodyList(const cRigidBodyList&) = delete;
  cRigidBodyList& operator=(const cRigidBodyList&) = delete;

  void SetListener(cRigidBodyListListener* listener) { mListener = listener; }
  // The engine's model reader; without one no model loads.
  void SetModelLoader(RigidBodyModelLoader loader) { mModelLoader = std::move(loader); }

  int Count() const { return mBodies.GetCount(); }
  CRigidBodyTracker& Tracker() { return *mTracker; }

  // A body of the selected markers (world positions), each model point matched to its
  // marker: named "Rigid Body <count + 1>", placed at their centroid, confidence 1, the
  // lowest free ID. Throws "No markers selected" for none, "Too many markers selected"
  // past 256 and "No free rigid-body ID" when 1..1024 are taken. The caller empties
  // its selection afterwards.
  void CreateRigidBody(const Vec3* markers, int count);
  // An empty body with that name and the lowest free ID.
  void AddRigidBody(const std::string& name);
  void RemoveRigidBody(int index);
  void SelectRigidBody(int index);  // any index outside the list clears the selection
  cRigidBody* CurrentRigidBody() const { return mCurrent; }
  cRigidBody* RigidBody(int index) const;
  cRigidBody* RigidBodyByID(int id) const;  // null when none

  int RigidBodyMarkerCount(int index) const;
  // The model point's working position (body frame).
  void RigidBodyMarker(int index, int marker, float& x, float& y, float& z) const;
  int AddRigidBodyMarker(int index, float x, float y, float z);
  void RemoveRigidBodyMarker(int index, int marker);
  int TranslateRigidBodyMarkers(int index, float x, float y, float z);

  void SetRigidBodyEnabled(int index, bool enabled);
  bool RigidBodyEnabled(int index) const;
  // Throws "Out of range" outside 1..1024 and "ID in use" when another body has it.
  void SetRigidBodyID(int index, int id);
  void SetRigidBodyColor(int index, int red, int green, int blue);
  int RigidBodyColorR(int index) const;
  int RigidBodyColorG(int index) const;
  int RigidBodyColorB(int index) const;

  std::string RigidBodyModelFilename(int index) const;
  bool RigidBodyHasModel(int index) const;  // a model file name is set
  void ClearRigidBodyModel(int index);
  // Loads the model; on success the model's scale is 1 and its rotation and offset 0.
  void SetRigidBodyModel(int index, const std::string& path);
  void SetRigidBodyModelScale(int index, float value);
  float RigidBodyModelScale(int index) const;
  // axis 0, 1, 2 = x, y, z.
  void SetRigidBodyModelRotation(int index, int axis, float value);
  float RigidBodyModelRotation(int index, int axis) const;
  void SetRigidBodyModelTranslation(int index, int axis, float value);
  float RigidBodyModelTranslation(int index, int axis) const;

  // Throws "Invalid flexibility value." outside 0..1.
  void SetRigidBodyFlexibility(int index, float value);
  float RigidBodyFlexibility(int index) const;
  // 0 or less switches the constraint off; the getter then gives 0.
  void SetRigidBodyTranslationConstraint(int index, float value);
  float RigidBodyTranslationConstraint(int index) const;
  // Degrees, 0..180 (0 = off); stored as 1 - cos(degrees / 57.3).
  void SetRigidBodyRotationConstraint(int index, float degrees);
  float RigidBodyRotationConstraint(int index) const;

  // Writes every body to an XML profile, replacing the file only once all is written;
  // throws "Unable to save profile" on failure.
  void SaveRigidBodyProfile(const std::string& path) const;
  // Appends the profile's bodies. The whole file is checked first: an unreadable or
  // malformed profile, a missing or malformed attribute, an ID outside 1..1024 or
  // already used, or a body of more than 256 markers throws and changes nothing. Model
  // files are resolved from the profile's folder; one that does not load leaves its
  // body without a model.
  void LoadRigidBodyProfile(const std::string& path);
  // The same from the profile's text; relative model paths resolve from folder.
  void LoadRigidBodyProfileText(const std::string& text, const std::string& folder);

  // Every body destroyed, no selection, a new empty tracker.
  void ResetRigidBodies();

  // Packed colour 0x00BBGGRR along red, yellow, green, cyan, blue, magenta for v in 0..1.
  static int ColorRamp(float v);

 private:
  cRigidBody* Checked(int index) const;
  int LowestFreeID() const;
  void Append(cRigidBody* body);

  std::unique_ptr<CRigidBodyTracker> mTracker;
  CPointerArray<cRigidBody> mBodies{true};
  cRigidBody* mCurrent = nullptr;
  cRigidBodyListListener* mListener = nullptr;
  RigidBodyModelLoader mModelLoader;
};
