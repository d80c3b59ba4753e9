/*
 * Supplies the model registry with a 3DS reader and turns load failures into one message per path.
 * The installed callback loads, then clears or records the path's failure. Rigid bodies ask the
 * registry for their models, so they share its entries.
 */
#include "core/devices/model_loader.h"

#include "core/engine_messages.h"

#include <mutex>
#include <set>

namespace {

constexpr const char* kUnableToLoad = "Unable to load 3D model";

struct FailureLog {
  std::mutex lock;
  std::set<std::string> reported;
};

FailureLog& Failures() {
  // Built on first use, which the language makes safe across threads.
  static FailureLog log;
  return log;
}

}  // namespace

std::unique_ptr<cLoadedModel> LoadModel3DS(const char* path) {
  auto model = std::make_unique<cModel3DS>();
  try {
    model->Mesh().Load(path);
  } catch (...) {
    throw kUnableToLoad;
  }
  if (model->Mesh().TotalFaces() <= 0) throw kUnableToLoad;
  return model;
}

void ReportModelFailure(const std::string& path) {
  {
    FailureLog& log = Failures();
    std::lock_guard<std::mutex> guard(log.lock);
    // insert reports false for a path already in the set, which ends a repeated report here. The
    // lock is released before the message goes out.
    if (!log.reported.insert(path).second) return;
  }
  ReportEngineMessage(kModelFailureCaption, std::string(kUnableToLoad) + " \"" + path + "\"");
}

void ForgetModelFailure(const std::string& path) {
  FailureLog& log = Failures();
  std::lock_guard<std::mutex> guard(log.lock);
  log.reported.erase(path);
}

void InstallModelLoader() {
  ModelManager::Instance()->SetLoader([](const char* path) -> std::unique_ptr<cLoadedModel> {
    try {
      std::unique_ptr<cLoadedModel> model = LoadModel3DS(path);
      ForgetModelFailure(path);
      return model;
    } catch (...) {
      ReportModelFailure(path);
      // Rethrown so that the registry still learns of the failure.
      throw;
    }
  });
}

std::unique_ptr<cRigidBodyModel> LoadRigidBodyModel(const std::string& path) {
  ModelEntry* entry = ModelManager::Instance()->FindOrLoad(path.c_str());
  if (!entry) throw kUnableToLoad;
  return std::make_unique<cSharedRigidBodyModel>(entry);
}
