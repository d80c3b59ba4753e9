#pragma once

#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "files/calibration/virtual_camera.h"
#include "files/project/project_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ProjectTesting {

// An application module that keeps a few bytes as its settings.
class BytesModule : public cApplicationModule {
 public:
  explicit BytesModule(int id) : mId(id) {}
  int ModuleID() override { return mId; }
  void SaveSettings(Core::cSerializer& stream) override {
    if (!bytes.empty()) stream.WriteData(bytes.data(), static_cast<int>(bytes.size()));
  }
  void LoadSettings(Core::cSerializer& stream) override {
    bytes.assign(static_cast<size_t>(stream.Remaining()), 0);
    if (!bytes.empty()) stream.ReadData(bytes.data(), static_cast<int>(bytes.size()));
    ++loads;
  }

  int mId;
  std::vector<uint8_t> bytes;
  int loads = 0;
};

// A folder of the test's own, removed with the scope.
class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    mPath = std::filesystem::path(::testing::TempDir()) /
            ("lumetra_project_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(mPath);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  std::string File(const std::string& name) const { return (mPath / name).string(); }
  const std::filesystem::path& Path() const { return mPath; }

 private:
  std::filesystem::path mPath;
};

// An offline engine core with its own camera manager, so cameras of one test never
// meet another's. Cameras are virtual cameras of the Ethernet revision 11 (they keep a
// blocking mask).
class ProjectEngine {
 public:
  ProjectEngine() {
    Visorium::RegisterEthernetCameraRevisions();
    mEngine = std::make_unique<CoreTesting::OfflineEngine>();
  }
  // Virtual cameras belong to the process in the product; here they go with the test.
  ~ProjectEngine() {
    for (int i = 0; i < Core().CameraCount(); ++i) mCameras.insert(Core().CameraByIndex(i)->Camera());
    for (int i = 0; i < Core().DeviceCount(); ++i) mCameras.insert(Core().DeviceByIndex(i)->Device());
    mEngine.reset();
    for (Visorium::Camera* camera : mCameras) camera->Shutdown();
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
    }
    for (Visorium::Camera* camera : mCameras) delete camera;
  }
  cAppCore& Core() { return *mEngine->core; }

  TrackerCamera* AddCamera(int serial, int revision = 11) {
    Visorium::Camera* camera = CreateVirtualCamera(revision, serial);
    if (camera) mCameras.insert(camera);
    return camera ? Core().AddVirtualCamera(camera) : nullptr;
  }
  BytesModule* AddModule(int id) {
    auto* module = new BytesModule(id);
    Core().AddModule(module);
    return module;
  }
  // The captured state of every camera by serial, as a project stores it.
  std::map<int, cProjectCamera> Stored() {
    std::map<int, cProjectCamera> cameras;
    for (cProjectCamera& c : CaptureProject(Core()).cameras) cameras[c.serial] = std::move(c);
    return cameras;
  }

 private:
  std::unique_ptr<CoreTesting::OfflineEngine> mEngine;
  std::set<Visorium::Camera*> mCameras;
};

// Direct SQL on a saved file, for checks and for damaging it on purpose.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) { sqlite3_open(path.c_str(), &mDb); }
  ~RawDatabase() { sqlite3_close(mDb); }
  void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(mDb); }
  // The first column of every row, as text ("NULL" for a null value).
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(mDb);
      return values;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    return values;
  }
  std::string Value(const std::string& sql) {
    std::vector<std::string> values = Column(sql);
    return values.empty() ? "(no row)" : values.front();
  }
  sqlite3* Handle() { return mDb; }

 private:
  sqlite3* mDb = nullptr;
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ProjectTesting
