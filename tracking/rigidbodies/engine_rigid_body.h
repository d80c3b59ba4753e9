#pragma once

#include "tracking/rigidbodies/rigid_body.h"

#include <functional>
#include <memory>
#include <string>

// The 3D model a rigid body is drawn with. The engine's model reader makes it; the body
// only owns it.
class cRigidBodyModel {
 public:
  virtual ~cRigidBodyModel() = default;
};

// Reads a model file; null or a throw when it cannot.
using RigidBodyModelLoader = std::function<std::unique_ptr<cRigidBodyModel>(const std::string& path)>;

// The engine core's rigid body: a CRigidBody with the 3D model it is drawn with and the
// trackd sensor number it would stream under (-1 = none).
class cRigidBody : public CRigidBody {
 public:
  cRigidBody() = default;
  ~cRigidBody() override = default;

  // The same name again changes nothing.
  void SetName(const std::string& name) override;

  bool HasModelObject() const { return mModel != nullptr; }
  cRigidBodyModel* Model() const { return mModel.get(); }
  // Drops the present model, then loads path (a regular file) and takes it as the model
  // file name. Any failure clears the model and throws "Unable to load 3D model".
  void LoadModel(const std::string& path, const RigidBodyModelLoader& loader);
  // Model file name empty, model object deleted.
  void ClearModel();

  // Draws the model under the current matrix with the body's model scale, rotation
  // (degrees about x, y, z) and offset; false without a model or when draw refuses it.
  using ModelDrawer =
      std::function<bool(cRigidBodyModel& model, float scale, const Vec3& rotation, const Vec3& translation)>;
  bool DrawModel(const ModelDrawer& draw) const;

  int TrackdSensor() const { return mTrackdSensor; }
  void SetTrackdSensor(int sensor) { mTrackdSensor = sensor; }

 private:
  std::unique_ptr<cRigidBodyModel> mModel;
  int mTrackdSensor = -1;
};
