/* The engine library's interface for other programs: C linkage, one engine per process.
 *
 * Call from one thread: LM_Initialize, optional configuration, then LM_Update (or
 * LM_UpdateSingleFrame) repeatedly, reading camera and marker data between calls, and at
 * the end LM_Shutdown and LM_FinalCleanup. Every export called before LM_Initialize or
 * after LM_Shutdown returns its failure value (false, 0, null, or a result code) without
 * touching the engine. Result codes: LM_GetResultString. Units: metres and pixels.
 *
 * C++ callers also get cLMAPIListener, which they derive from to hear of new frames and to
 * edit each frame's markers before tracking (LM_AttachListener). */
#ifndef QVLUMETRAX64_H
#define QVLUMETRAX64_H

#include "QVLumetrax64Types.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
namespace Visorium {
class Camera;
class CameraManager;
class cCameraModule;
}  // namespace Visorium
typedef Visorium::Camera LMCamera;
typedef Visorium::CameraManager LMCameraManager;
typedef Visorium::cCameraModule LMCameraModule;
#define LM_EXTERN extern "C"
#else
typedef struct LMCamera LMCamera;
typedef struct LMCameraManager LMCameraManager;
typedef struct LMCameraModule LMCameraModule;
typedef struct cLMAPIListener cLMAPIListener;
#define LM_EXTERN extern
#endif

#if defined(LUMETRA_BUILDING_ENGINE)
#define LM_API LM_EXTERN __attribute__((visibility("default")))
#else
#define LM_API LM_EXTERN
#endif

/* Result codes (LM_GetResultString gives their texts). */
enum {
  LM_SUCCESS = 0,
  LM_FILE_NOT_FOUND = 1,
  LM_LOAD_FAILED = 2,
  LM_FAILED = 3,
  LM_CAMERAS_ALREADY_STARTED = 4,
  LM_CAMERAS_NOT_RUNNING = 5,
  LM_PROFILE_ALREADY_LOADED = 6,
  LM_CAMERAS_RUNNING = 7,
  LM_INVALID_FILE = 8,
  LM_INVALID_PROFILE_CAMERA_COUNT = 9,
  LM_UNABLE_TO_INITIALIZE_CAMERAS = 10,
  LM_NO_PROFILE_LOADED = 12,
  LM_NOT_INITIALIZED = 13,
  LM_NO_FRAME_AVAILABLE = 14,
  LM_UNABLE_TO_ACCESS_CAMERAS = 15
};

/* --- life cycle --- */
LM_API int LM_Initialize(void);
/* 0 when a new frame was processed, 14 when none was, 13 before LM_Initialize. */
LM_API int LM_Update(void);
LM_API int LM_UpdateSingleFrame(void);
LM_API int LM_Shutdown(void);
LM_API int LM_FinalCleanup(void);
LM_API const char* LM_GetResultString(int code);
LM_API LMCameraManager* LM_GetCameraManager(void);

/* --- listener --- */
LM_API void LM_AttachListener(cLMAPIListener* listener);
LM_API void LM_DetachListener(cLMAPIListener* listener);

/* --- cameras, by index in the engine's camera list --- */
LM_API int LM_CameraCount(void);
LM_API LMCamera* LM_GetCamera(int camera);
LM_API const char* LM_CameraName(int camera);
LM_API int LM_CameraMarkerCount(int camera);
LM_API bool LM_CameraMarker(int camera, int marker, float* x, float* y);
LM_API bool LM_CameraMarkerPredistorted(int camera, int marker, float* x, float* y);
LM_API float LM_CameraXLocation(int camera);
LM_API float LM_CameraYLocation(int camera);
LM_API float LM_CameraZLocation(int camera);
LM_API float LM_CameraOrientationMatrix(int camera, int index);
LM_API bool LM_CameraRay(int camera, float x, float y, float* x0, float* y0, float* z0, float* x1, float* y1,
                         float* z1);
LM_API void LM_CameraBackproject(int camera, float x, float y, float z, float* cameraX, float* cameraY);
LM_API void LM_CameraDistort2DPoint(int camera, float* x, float* y);
LM_API void LM_CameraUndistort2DPoint(int camera, float* x, float* y);
LM_API bool LM_CameraModel(int camera, float x, float y, float z, const float* orientation, float cx, float cy,
                           float fx, float fy, float k1, float k2, float k3, float p1, float p2);
LM_API bool LM_SetCameraSettings(int camera, int videoType, int exposure, int threshold, int intensity);
LM_API bool LM_SetCameraGrayscaleDecimation(int camera, int decimation);
LM_API int LM_CameraGrayscaleDecimation(int camera);
LM_API bool LM_SetCameraMJPEGHighQuality(int camera, int quality);
LM_API bool LM_SetCameraHighPower(int camera, bool enable);
LM_API bool LM_SetCameraAEC(int camera, bool enable);
LM_API bool LM_SetCameraAGC(int camera, bool enable);
LM_API bool LM_SetCameraFilterSwitch(int camera, bool infrared);
LM_API bool LM_CameraFrameBuffer(int camera, int width, int height, int span, int bitsPerPixel,
                                 unsigned char* buffer);
LM_API void LM_AttachCameraModule(int camera, LMCameraModule* module);
LM_API void LM_DetachCameraModule(int camera, LMCameraModule* module);
/* The camera library's start-up setting, read by cameras before they send their filter
 * command: set it before cameras start. */
LM_API bool LM_IsFilterSwitchEnabled(void);
LM_API int LM_SetEnabledFilterSwitch(bool enable);

#endif /* QVLUMETRAX64_H */
