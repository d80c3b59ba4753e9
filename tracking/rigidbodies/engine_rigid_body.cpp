/*
 * Holds the drawable model of a rigid body: the caller's loader builds it, the body owns it, and
 * drawing passes it to a callback with the scale, rotation and offset stored in the base class.
 */
#include "tracking/rigidbodies/engine_rigid_body.h"

#include <filesystem>
#include <system_error>

void cRigidBody::SetName(const std::string& name) {
  if (name == mName) return;
  CRigidBody::SetName(name);
}

void cRigidBody::ClearModel() {
  mModelFilename.clear();
  mModel.reset();
}

bool cRigidBody::DrawModel(const ModelDrawer& draw) const {
  if (!mModel || !draw) return false;
  return draw(*mModel, ModelScale(), ModelRotation(), ModelTranslation());
}

void cRigidBody::LoadModel(const std::string& path, const RigidBodyModelLoader& loader) {
  mModel.reset();
  std::error_code error;
  bool loaded = false;
  if (loader && std::filesystem::is_regular_file(path, error)) {
    try {
      mModel = loader(path);
      if (mModel) {
        // This throws for a path past 255 characters; inside the try, that ends like a failed
        // load.
        SetModelFilename(path);
        loaded = true;
      }
    } catch (...) {
      loaded = false;
    }
  }
  if (!loaded) {
    ClearModel();
    throw "Unable to load 3D model";
  }
}
