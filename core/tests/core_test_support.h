#pragma once

#include "camera/core/camera.h"
#include "camera/core/camera_command.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/drawing/engine_drawing.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "render/context/offscreen_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace CoreTesting {

// The views' OpenGL context, current on the calling thread, for the tracker cameras'
// texture calls (a private virtual X server starts when no display is set). Null, with
// the test failed, when none can be made.
inline std::unique_ptr<cOffscreenContext> MakeViewContext() {
  try {
    return std::make_unique<cOffscreenContext>(64, 64);
  } catch (const std::string& reason) {
    ADD_FAILURE() << "no OpenGL context: " << reason;
    return nullptr;
  }
}

// A camera with no device behind it: commands are dropped, kinds and identity are set
// by the test.
class TestCamera : public Visorium::Camera {
 public:
  explicit TestCamera(int serial = 0, bool network = false) : mNetwork(network) {
    mSerial = serial;
    SetInitialized();
  }
  void QueueCommand(Visorium::cCameraCommand* command) override { command->Release(); }
  bool IsGroupKind1() override { return !mNetwork; }
  bool IsGroupKind2() override { return mNetwork; }
  bool IsHub() override { return mHub; }
  void SetRevision(int revision) { mRevision = revision; }
  void SetFrameRateValue(int rate) { mFrameRate = rate; }

  bool mNetwork = false;
  bool mHub = false;
};

// Counts every owner notification and the thread it came on.
class CountingListener : public cAppCoreListener {
 public:
  void CamerasChanged() override { ++camerasChanged; }
  void CameraSettingsChanged() override { ++cameraSettingsChanged; }
  void SyncGroupsChanged() override { ++syncGroupsChanged; }
  void SyncGroupSettingsChanged() override { ++groupSettingsChanged; }
  void DisplaySettingChanged() override { ++displayChanged; }
  void ModuleChanged() override { ++moduleChanged; }
  void CameraStateChanged() override { ++cameraStateChanged; }
  void ApplyDefaultLayout() override { ++defaultLayout; }
  void FrameAvailable() override {
    ++frameAvailable;
    if (std::this_thread::get_id() != owner) ++frameAvailableElsewhere;
  }

  std::thread::id owner = std::this_thread::get_id();
  std::atomic<int> camerasChanged{0}, cameraSettingsChanged{0}, syncGroupsChanged{0}, groupSettingsChanged{0},
      displayChanged{0}, moduleChanged{0}, cameraStateChanged{0}, defaultLayout{0}, frameAvailable{0},
      frameAvailableElsewhere{0};
};

// A file of the test's own, removed afterwards.
class TempFile {
 public:
  explicit TempFile(const std::string& text, const char* suffix = ".xml") {
    mPath = std::string(::testing::TempDir()) + "lumetra_core_" + std::to_string(Counter()++) + suffix;
    FILE* file = std::fopen(mPath.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  ~TempFile() { std::remove(mPath.c_str()); }
  const std::string& Path() const { return mPath; }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  std::string mPath;
};

// An engine core with no transport running (the camera manager touches no network and
// no USB) and the installation defaults of the given file (none by default). Destroyed
// with the scope.
class OfflineEngine {
 public:
  explicit OfflineEngine(const std::string& defaultsPath = "") {
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(defaultsPath));
    // The engine keeps this switch across runs; every test starts with it off.
    Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", 0);
    core = cAppCore::Instance();
  }
  ~OfflineEngine() {
    cAppCore::Destroy();
    cDefaultSettings::Replace(nullptr);
  }
  cAppCore* operator->() { return core; }

  cAppCore* core;
};

// Cameras owned by the test; the engine holds one use of each while it wraps them.
class CameraSet {
 public:
  ~CameraSet() {
    for (TestCamera* camera : mCameras) delete camera;
  }
  TestCamera* Make(int serial, bool network = false) {
    mCameras.push_back(new TestCamera(serial, network));
    mCameras.back()->AddUser();
    return mCameras.back();
  }

 private:
  std::vector<TestCamera*> mCameras;
};

// Draws nothing; keeps what was asked of it.
class RecordingDrawing : public cEngineDrawing {
 public:
  void BeginLineStrip() override { strips.emplace_back(); }
  void Vertex(float, float, float, float r, float, float, float) override { strips.back().push_back(r); }
  void ModifierKeys(bool& s, bool& c) override {
    s = shift;
    c = ctrl;
  }

  std::vector<std::vector<float>> strips;  // grey level per vertex
  bool shift = false;
  bool ctrl = false;
};

// Runs the engine's frame step until the condition holds or the time is up.
inline bool StepUntil(cAppCore* core, const std::function<bool()>& condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    core->Update(false);
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

// Shuts the camera manager down and deletes it, so the next test discovers afresh.
inline void ShutDownManager() {
  if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
    manager->Shutdown();
    Visorium::Singleton<Visorium::CameraManager>::Destroy();
  }
}

}  // namespace CoreTesting
