#pragma once

#include "camera/lens/lens_distortion.h"
#include "camera/util/singleton.h"

namespace Visorium {
class Camera;
class Frame;
}  // namespace Visorium
class GLFont;
class cApplicationModule;
class cTimeline;
class cTrackable;
struct CSolveState;

// The one door through which application modules and tool panels reach the engine:
// each operation gets the engine core, the camera manager or the per-user persistent
// settings and forwards one call, so a module holds no engine pointers. Without an
// engine core the engine's operations answer as an engine without cameras would (null,
// 0, false, nothing done); they never build one. No state and no locking of its own; called on the frame-step and
// user-interface thread. The operations are virtual so that a program, or a test, can
// install its own facade (Singleton::Replace).
class cModuleInterface : public Visorium::Singleton<cModuleInterface> {
 public:
  cModuleInterface() = default;
  virtual ~cModuleInterface() = default;

  // --- camera manager and persistent settings ---
  virtual bool HasFollowerDevice();
  virtual double TimeStamp();  // seconds, the frames' time base
  virtual void SetPersistentDouble(const char* name, double value);
  virtual void SetPersistentInt(const char* name, int value);
  // False (out untouched) when the name is not stored.
  virtual bool GetPersistentDouble(const char* name, double* out);
  virtual bool GetPersistentInt(const char* name, int* out);

  // --- engine state and notifications ---
  virtual void NotifyCameraSettingsChanged();
  // True when every camera is in one group and of one model (true without cameras).
  virtual bool CamerasUniform();
  // The "sync settings applied" notice: ends a recording (back to live) and tells the
  // camera groups that their synchronisation settings changed.
  virtual void StopRecording();
  virtual bool GetSyncStatus(float rates[6], bool flagsA[6], bool flagsB[6], bool* paused, bool* playback);
  virtual void SaveTimeline(const char* fileName);
  virtual void StartRecording();
  virtual void GoLive();
  virtual cTimeline* Timeline(int flag);  // null unless flag is 0
  virtual bool IsPlayingBack();
  // True while recorded frames are replayed rather than live ones (the calibration
  // tool's name for IsPlayingBack).
  virtual bool SyncDeviceActive() { return IsPlayingBack(); }
  // Flashes the firmware image into the one connected Ethernet camera; false when the
  // camera did not take it. Throws the refusal text (no camera, several, not Ethernet).
  virtual bool FlashCameraFirmware();
  virtual int ObjectCount();
  virtual float AverageProcessingTime();  // milliseconds
  virtual void ApplyTrackingLayout();
  virtual void ApplyDefaultLayout();
  virtual void RequestSaveCalibration(void* result);
  virtual void RequestSaveCalibrationTimeline();
  virtual void ShowReconstructionProperties();
  virtual void AddCalibrationFrame(double time, int id, int count, Visorium::Frame** frames);
  virtual void ClearCalibrationRecording();

  // --- cameras and groups (null or 0 for what does not exist) ---
  virtual Visorium::Camera* CameraInGroup(int group, int index);
  virtual int CameraCountInGroup(int group);
  virtual void OrderCamerasByAzimuth();
  virtual int CommonExposure();               // throws when the exposures differ
  virtual int CommonFrameRate();              // throws when the rates differ
  virtual int CheckShutterGogglesCameras();   // throws its refusal texts
  virtual int CameraGroupCount();
  virtual bool HubConnected();
  virtual Visorium::Camera* CameraBySerial(int serial);
  virtual Visorium::Camera* CameraByIndex(int index);
  virtual int CameraCount();
  virtual int LoadCalibrationFromCamera();
  // The group's ground plane from its three current markers, or else the three selected
  // ones; throws the refusal text (const char*) when neither holds exactly three or the
  // three form no frame, leaving the cameras where they were.
  virtual void SetGroundPlane(int group);
  virtual int BlockVisibleMarkers();  // returns the group count
  virtual void TranslateCaptureVolume(double x, double y, double z, int group);
  virtual bool TriangulatePoint(int count, int serials[], float xs[], float ys[], float* x, float* y, float* z);

  // --- calibration of one camera ---
  // From the camera's calibrated model: principal point, focal lengths and radial terms
  // into lens (its enabled flag and tangential terms untouched), position (metres) and
  // orientation (row-major). False, outputs untouched, for a camera the engine does not
  // hold.
  virtual bool GetCameraCalibration(Visorium::Camera* camera, Visorium::LensDistortion& lens, double position[3],
                                    double orientation[9]);
  // Writes lens, position and orientation into the camera's model and has its group
  // take it; a value above 0 also becomes the group's residual (metres; stored x 1000 in
  // millimetres). Turns the group's reconstruction on. False for an unknown camera.
  virtual bool SetCameraCalibration(Visorium::Camera* camera, const Visorium::LensDistortion& lens,
                                    const float position[3], const float orientation[9], float value);
  // A world point into the camera's image through its model (pixels); nothing written
  // when no camera has the serial.
  virtual void ProjectToCamera(int serial, float x, float y, float z, float* u, float* v);

  // --- trackables and modules ---
  virtual cTrackable* TrackableByIndex(int index);
  virtual const CSolveState* TrackableState(int index);
  virtual int TrackableCount();
  virtual cApplicationModule* ModuleByID(int id);

  // --- drawing ---
  // The engine core's circle outline, in the current 2D view.
  virtual void DrawCircle(float x, float y, float radius);
  // The font of the engine's labels in the drawing's context (the 3D view's), made on
  // first use; null without an engine core or a drawing.
  virtual GLFont* OverlayFont();
};
