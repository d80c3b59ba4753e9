// Life cycle, result texts, the camera manager and the API listener.
#include "QVLumetrax64.h"

#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/library_init.h"
#include "engine/api/engine_state.h"
#include "engine/api/solution_test_harness.h"

#include <vector>

using namespace LumetraEngine;

namespace {

// Held from load to unload: the desktop application does not start while a program has
// the library loaded. Programs with the library never refuse one another.
[[maybe_unused]] const bool gHoldsInstanceName = (Visorium::LibraryMutex(), true);

// Deletes the engine core under the singleton's lock and forgets it.
void DeleteEngineCore() {
  if (!EngineCore()) return;
  SetEngineCore(nullptr);
  cAppCore::Destroy();
  ForgetRemovedSolutionTests(nullptr);
}

}  // namespace

LM_API int LM_Initialize(void) {
  if (EngineCore()) return LM_SUCCESS;
  // A core that could not be made is a failure the caller must hear of: it would
  // otherwise go on against an engine that is not there.
  cAppCore* core = Guarded<cAppCore*>(nullptr, [] {
    // The Ethernet camera kinds the camera manager may create, known before it starts
    // (registering again only replaces the same entries).
    Visorium::RegisterEthernetCameraRevisions();
    return CreateEngineCore();
  });
  if (!core) return LM_FAILED;
  GuardedVoid([core] {
    core->SetLibraryMode(true);
    MarkInitialized();
    SetEngineCore(core);
    core->Update(false);  // the first frame step's result does not matter
  });
  return EngineCore() ? LM_SUCCESS : LM_FAILED;
}

LM_API int LM_Update(void) {
  return Guarded(LM_NO_FRAME_AVAILABLE, [] {
    cAppCore* core = EngineCore();
    if (!core) return LM_NOT_INITIALIZED;
    return core->Update(false) ? LM_SUCCESS : LM_NO_FRAME_AVAILABLE;
  });
}

LM_API int LM_UpdateSingleFrame(void) {
  return Guarded(LM_NO_FRAME_AVAILABLE, [] {
    cAppCore* core = EngineCore();
    if (!core) return LM_NOT_INITIALIZED;
    return core->Update(true) ? LM_SUCCESS : LM_NO_FRAME_AVAILABLE;
  });
}

LM_API int LM_Shutdown(void) {
  GuardedVoid(DeleteEngineCore);
  return LM_SUCCESS;
}

LM_API int LM_FinalCleanup(void) {
  GuardedVoid([] {
    if (!WasInitialized()) return;
    DeleteEngineCore();
    // The manager goes whole, so a later LM_Initialize or LM_GetCameraManager starts a
    // fresh one instead of handing out a shut-down manager.
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      std::vector<Visorium::Camera*> cameras = manager->TakeCameras();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
      // Shut down, their threads have ended; nothing of the library refers to them now.
      for (Visorium::Camera* camera : cameras) delete camera;
    }
  });
  return LM_SUCCESS;
}

LM_API const char* LM_GetResultString(int code) {
  switch (code) {
    case LM_FILE_NOT_FOUND: return "File not found";
    case LM_LOAD_FAILED: return "Load failed";
    case LM_FAILED: return "Failed";
    case LM_CAMERAS_ALREADY_STARTED: return "Cameras already started";
    case LM_CAMERAS_NOT_RUNNING: return "Cameras not running";
    case LM_PROFILE_ALREADY_LOADED: return "Profile already loaded";
    case LM_CAMERAS_RUNNING: return "Cameras running";
    case LM_INVALID_FILE: return "Invalid file";
    case LM_INVALID_PROFILE_CAMERA_COUNT: return "Invalid profile camera count";
    case LM_UNABLE_TO_INITIALIZE_CAMERAS: return "Unable to initialize cameras";
    case LM_NO_PROFILE_LOADED: return "No profile loaded";
    case LM_NOT_INITIALIZED: return "Point Cloud Library not initialized";
    case LM_NO_FRAME_AVAILABLE: return "No frame available";
    case LM_UNABLE_TO_ACCESS_CAMERAS: return "Unable to access cameras";
    default: return "Unknown";
  }
}

LM_API LMCameraManager* LM_GetCameraManager(void) {
  return Guarded<LMCameraManager*>(nullptr, [] {
    Visorium::RegisterEthernetCameraRevisions();
    return Visorium::CameraManager::Instance();
  });
}

LM_API void LM_AttachListener(cLMAPIListener* listener) {
  // Null puts the built-in listener back: the engine calls the attached one unchecked.
  GuardedVoid([listener] {
    if (cAppCore* core = EngineCore()) core->SetAPIListener(listener);
  });
}

LM_API void LM_DetachListener(cLMAPIListener* listener) {
  GuardedVoid([listener] {
    if (cAppCore* core = EngineCore()) core->RemoveAPIListener(listener);
  });
}
