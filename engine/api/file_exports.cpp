// File and streaming exports: thin wrappers over the engine core that turn what it
// throws into result codes. None of them touches the engine before LM_Initialize.
#include "QVLumetrax64.h"

#include "engine/api/engine_state.h"
#include "engine/api/solution_test_harness.h"
#include "files/project/project_file.h"
#include "tracking/pointcloud/point_cloud.h"

#include <string>

using namespace LumetraEngine;

namespace {

// Runs body on the running engine: its result, the value of a point-cloud failure (when
// passed on), or catchAll for any other failure (a missing file name included).
template <class Body>
int FileCall(const char* file, int catchAll, Body&& body, bool passPointCloudCodes = true) noexcept {
  try {
    cAppCore* core = EngineCore();
    if (!core) return LM_NOT_INITIALIZED;
    if (!file) return catchAll;
    return body(*core, std::string(file));
  } catch (PointCloudException code) {
    return passPointCloudCodes ? static_cast<int>(code) : catchAll;
  } catch (...) {
    return catchAll;
  }
}

// Whether a streaming switch took effect: a text thrown by the engine core or an output
// still off after switching it on means the server did not start.
template <class Body>
int StreamingCall(bool enable, Body&& body) noexcept {
  try {
    cAppCore* core = EngineCore();
    if (!core) return LM_NOT_INITIALIZED;
    return body(*core) || !enable ? LM_SUCCESS : LM_FAILED;
  } catch (...) {
    return LM_FAILED;
  }
}

}  // namespace

LM_API int LM_LoadCalibration(const char* file) {
  return FileCall(file, LM_LOAD_FAILED, [](cAppCore& core, const std::string& path) {
    core.LoadCalibration(path);
    return LM_SUCCESS;
  });
}

LM_API int LM_LoadCalibrationFromMemory(const unsigned char* buffer, int size) {
  // A buffer that is not there is a failed load, not a file name.
  return FileCall(buffer ? "" : nullptr, LM_LOAD_FAILED, [buffer, size](cAppCore& core, const std::string&) {
    if (size <= 0) return LM_LOAD_FAILED;
    core.LoadCalibrationFromMemory(buffer, size);
    return LM_SUCCESS;
  });
}

LM_API int LM_LoadTrackables(const char* file) {
  return FileCall(file, LM_LOAD_FAILED, [](cAppCore& core, const std::string& path) {
    LM_ClearTrackableList();
    core.AddTrackables(path.c_str());
    return LM_SUCCESS;
  });
}

LM_API int LM_AddTrackables(const char* file) {
  return FileCall(file, LM_LOAD_FAILED, [](cAppCore& core, const std::string& path) {
    core.AddTrackables(path.c_str());
    return LM_SUCCESS;
  });
}

// The catch-all of a failed trackables save, as the header promises: 16, a code of none
// of the API's names (its text is "Unknown"), which callers test for.
constexpr int kSaveTrackablesFailed = 16;

LM_API int LM_SaveTrackables(const char* file) {
  return FileCall(file, kSaveTrackablesFailed, [](cAppCore& core, const std::string& path) {
    core.SaveTrackables(path.c_str());
    return LM_SUCCESS;
  });
}

LM_API int LM_LoadProject(const char* file) {
  // Every failure of a project, a point-cloud one included, is 3.
  return FileCall(
      file, LM_FAILED,
      [](cAppCore& core, const std::string& path) {
        const bool loaded = LoadProjectFile(core, path);
        ForgetRemovedSolutionTests(&core);
        return loaded ? LM_SUCCESS : LM_FAILED;
      },
      false);
}

LM_API int LM_SaveProject(const char* file) {
  return FileCall(
      file, LM_FAILED,
      [](cAppCore& core, const std::string& path) { return SaveProjectFile(core, path) ? LM_SUCCESS : LM_FAILED; },
      false);
}

LM_API int LM_StreamQV(bool enable) {
  return StreamingCall(enable, [enable](cAppCore& core) {
    core.EnableOrbicastStreaming(enable);
    return core.OrbicastStreaming();
  });
}

LM_API int LM_StreamVRPN(bool enable, int port) {
  return StreamingCall(enable, [enable, port](cAppCore& core) {
    core.EnableVRPNStreaming(enable, port);
    return core.VRPNStreaming();
  });
}

LM_API int LM_StreamTrackd(bool enable) {
  return StreamingCall(enable, [enable](cAppCore& core) {
    core.EnableTrackdStreaming(enable);
    return core.TrackdStreaming();
  });
}
