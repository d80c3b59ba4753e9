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
#define LM_CLASS __attribute__((visibility("default")))
#else
#define LM_API LM_EXTERN
#define LM_CLASS
#endif

/* A camera group's 2D object filter (LM_CameraGroupFilterSettings): enabled nonzero
 * filters by size (pixels) and roundness (0..1). */
#ifdef __cplusplus
class LM_CLASS cCameraGroupFilterSettings {
 public:
  cCameraGroupFilterSettings();  /* enabled 0, the rest unset */
  ~cCameraGroupFilterSettings();
  cCameraGroupFilterSettings(const cCameraGroupFilterSettings&) = default;
  cCameraGroupFilterSettings& operator=(const cCameraGroupFilterSettings& other);
#else
typedef struct cCameraGroupFilterSettings {
#endif
  int32_t enabled;
  int32_t minimumSize;
  int32_t maximumSize;
  float minimumRoundness;
#ifdef __cplusplus
};
#else
} cCameraGroupFilterSettings;
#endif

/* A camera group's marker size: markerSize in millimetres sets the diameter; 0 lets the
 * group calculate it. */
#ifdef __cplusplus
class LM_CLASS cCameraGroupMarkerSizeSettings {
 public:
  cCameraGroupMarkerSizeSettings();  /* markerSize 0 */
  ~cCameraGroupMarkerSizeSettings();
  cCameraGroupMarkerSizeSettings(const cCameraGroupMarkerSizeSettings&) = default;
  cCameraGroupMarkerSizeSettings& operator=(const cCameraGroupMarkerSizeSettings& other);
#else
typedef struct cCameraGroupMarkerSizeSettings {
#endif
  int32_t reserved; /* not used */
  float markerSize;
#ifdef __cplusplus
};
#else
} cCameraGroupMarkerSizeSettings;
#endif

/* A trackable's settings record: LM_TRACKABLE_SETTINGS_SIZE bytes, copied whole by
 * LM_TrackableSettings and LM_SetTrackableSettings. The name (32 bytes, zero-terminated)
 * is at byte 0, the user ID (int32) at byte 288, the enabled flag (one byte) at 397. */
struct cTrackableSettings;
#ifndef __cplusplus
typedef struct cTrackableSettings cTrackableSettings;
#endif
enum { LM_TRACKABLE_SETTINGS_SIZE = 472 };

#ifdef __cplusplus
/* A caller's veto over candidate trackable solutions (LM_AttachTrackableSolutionTest):
 * called inside LM_Update with the model's marker count, and per model marker the frame
 * marker assigned to it (markers[i], valid where markerUsed[i]); false rejects the
 * candidate. The default accepts. Keep the object alive while attached. */
class LM_CLASS cTrackableSolutionTest {
 public:
  cTrackableSolutionTest();
  cTrackableSolutionTest(const cTrackableSolutionTest& other);
  virtual ~cTrackableSolutionTest();
  cTrackableSolutionTest& operator=(const cTrackableSolutionTest& other);

  virtual bool TrackableSolutionTest(int markerCount, Marker* markers, bool* markerUsed);
};
#else
typedef struct cTrackableSolutionTest cTrackableSolutionTest;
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
/* 0, or 3 when the engine could not be made (nothing is left initialised). */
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
/* The camera's current image as a 24-bit grey BMP file; false without a frame or when the
 * file cannot be written (a file of that name is then left as it was). */
LM_API bool LM_CameraFrameBufferSaveAsBMP(int camera, const char* file);
LM_API void LM_AttachCameraModule(int camera, LMCameraModule* module);
LM_API void LM_DetachCameraModule(int camera, LMCameraModule* module);
/* The camera library's start-up setting, read by cameras before they send their filter
 * command: set it before cameras start. */
LM_API bool LM_IsFilterSwitchEnabled(void);
LM_API int LM_SetEnabledFilterSwitch(bool enable);


/* --- camera groups, by index in the engine's group list (removing a group moves the
 * last one into its place). Result codes: 0, or 3 without an engine or for a bad index --- */
LM_API int LM_CameraGroupCount(void);
LM_API bool LM_CreateCameraGroup(void);
LM_API bool LM_RemoveCameraGroup(int group);
LM_API void LM_SetCameraGroup(int camera, int group);
LM_API int LM_CamerasGroup(int camera);
LM_API int LM_SetCameraGroupReconstruction(int group, bool enable);
LM_API int LM_SetCameraGroupInterleaved(int group, bool interleaved);
LM_API void LM_SetGroupInterleaved(int group, bool interleaved);
LM_API void LM_SetGroupShutterDelay(int group, int delay);
LM_API int LM_SetCameraGroupFilterSettings(int group, const cCameraGroupFilterSettings* settings);
LM_API int LM_CameraGroupFilterSettings(int group, cCameraGroupFilterSettings* out);
LM_API int LM_SetCameraGroupMarkerSize(int group, const cCameraGroupMarkerSizeSettings* settings);
LM_API int LM_CameraGroupMarkerSize(int group, cCameraGroupMarkerSizeSettings* out);

/* --- the last processed frame's 3D markers (metres) --- */
LM_API int LM_FrameMarkerCount(void);
LM_API float LM_FrameMarkerX(int marker);
LM_API float LM_FrameMarkerY(int marker);
LM_API float LM_FrameMarkerZ(int marker);
LM_API int LM_FrameMarkerLabel(int marker);
LM_API double LM_FrameTimeStamp(void);
LM_API bool LM_FrameCameraCentroid(int marker, int camera, float* x, float* y);

/* --- trackables, by index in the engine's list (at most 32; removing one moves the later
 * ones down). Angles in degrees; yaw turns about y, pitch about z, roll about x --- */
LM_API int LM_TrackableCount(void);
LM_API int LM_CreateTrackable(const char* name, int id, int markerCount, const float* markerList);
LM_API int LM_RemoveTrackable(int trackable);
LM_API void LM_DeleteTrackable(int trackable);
LM_API int LM_ClearTrackableList(void);
LM_API int LM_TrackableMarkerCount(int trackable);
LM_API void LM_TrackableMarker(int trackable, int marker, float* x, float* y, float* z);
LM_API void LM_TrackablePointCloudMarker(int trackable, int marker, bool* found, float* x, float* y, float* z);
/* The pose of the trackable's pivot: position (x, y, z) in metres, the unit quaternion
 * (qx, qy, qz, qw) and its angles. The quaternion turns world vectors into the trackable's
 * frame: a model marker m (LM_TrackableMarker, about the pivot) lies in the world at
 * conj(q) m q + (x, y, z). With the usual formula v' = q v conj(q), rotate by the
 * conjugate (-qx, -qy, -qz, qw). */
LM_API void LM_TrackableLocation(int trackable, float* x, float* y, float* z, float* qx, float* qy, float* qz,
                                 float* qw, float* yaw, float* pitch, float* roll);
LM_API bool LM_IsTrackableTracked(int trackable);
LM_API bool LM_TrackableEnabled(int trackable);
LM_API void LM_SetTrackableEnabled(int trackable, bool enabled);
LM_API int LM_TrackableID(int trackable);
LM_API void LM_SetTrackableID(int trackable, int id);
LM_API const char* LM_TrackableName(int trackable);
LM_API int LM_TrackableSettings(int trackable, cTrackableSettings* out);
LM_API int LM_SetTrackableSettings(int trackable, const cTrackableSettings* in);
LM_API int LM_TrackableTranslatePivot(int trackable, float x, float y, float z);
LM_API void LM_AttachTrackableSolutionTest(int trackable, cTrackableSolutionTest* test);
/* Takes the test off when it is the one attached; the caller may delete it afterwards. */
LM_API void LM_DetachTrackableSolutionTest(int trackable, cTrackableSolutionTest* test);

/* --- files: 0, 9 when a calibration does not fit the cameras, else 2 for loads, 16 for
 * LM_SaveTrackables (a NULL or unwritable file; its text is "Unknown") and 3 for
 * projects; 13 before LM_Initialize --- */
LM_API int LM_LoadCalibration(const char* file);
LM_API int LM_LoadCalibrationFromMemory(const unsigned char* buffer, int size);
LM_API int LM_LoadCalibration(const char* file);
LM_API int LM_LoadCalibrationFromMemory(const unsigned char* buffer, int size);
LM_API int LM_LoadTrackables(const char* file);
LM_API int LM_AddTrackables(const char* file);
LM_API int LM_SaveTrackables(const char* file);
LM_API int LM_LoadProject(const char* file);
LM_API int LM_SaveProject(const char* file);

/* --- streaming: 0 when the output is in the asked state, 3 when its server could not
 * start (the output stays off); 13 before LM_Initialize --- */
/* The streams carry the pose of LM_TrackableLocation (the same quaternion convention)
 * with the up-axis flip, on by default: every z coordinate is negated, and so is qz of
 * the Orbicast and VRPN quaternions and the third angle of the trackd output. */
LM_API int LM_StreamQV(bool enable);
LM_API int LM_StreamVRPN(bool enable, int port);
LM_API int LM_StreamTrackd(bool enable);

#endif /* QVLUMETRAX64_H */
