#pragma once

#include "core/devices/model_manager.h"
#include "files/models/model_3ds.h"
#include "tracking/rigidbodies/engine_rigid_body.h"

#include <memory>
#include <string>

// A 3D Studio model held by the model registry; drawing code reaches the meshes through
// Mesh().
class cModel3DS : public cLoadedModel {
 public:
  Model_3DS& Mesh() { return mMesh; }
  const Model_3DS& Mesh() const { return mMesh; }

 private:
  Model_3DS mMesh;
};

// Reads a .3ds file. Throws "Unable to load 3D model" when the file cannot be read or
// holds no triangle to draw (a file of another kind parses to nothing).
std::unique_ptr<cLoadedModel> LoadModel3DS(const char* path);

// The engine's model reader, installed in the process-wide registry by the engine core.
// A file that does not load is reported once by name (the registry tries it again on
// every request, e.g. every drawn frame); a later successful load lets a new failure be
// reported again.
void InstallModelLoader();

// Reports a model file that did not load, once per path until it loads.
void ReportModelFailure(const std::string& path);
void ForgetModelFailure(const std::string& path);

constexpr const char* kModelFailureCaption = "3D Model";

// A rigid body's model as the registry holds it: the body shares the registry's entry
// (the registry keeps every model for the life of the process).
class cSharedRigidBodyModel : public cRigidBodyModel {
 public:
  explicit cSharedRigidBodyModel(ModelEntry* entry) : mEntry(entry) {}
  ModelEntry* Entry() const { return mEntry; }

 private:
  ModelEntry* mEntry;
};

// The rigid bodies' model reader: the registry's entry for the path, or a throw.
std::unique_ptr<cRigidBodyModel> LoadRigidBodyModel(const std::string& path);
