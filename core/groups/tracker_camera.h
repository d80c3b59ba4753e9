#pragma once

#include "camera/console/module_console.h"
#include "camera/core/camera_listener.h"
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/lens/lens_distortion.h"
#include "camera/modules/module_file_output.h"
#include "camera/modules/module_label.h"
#include "camera/modules/module_linear_wand.h"
#include "camera/modules/module_logger.h"
#include "camera/modules/module_projection.h"
#include "camera/modules/module_vector.h"
#include "camera/util/rate_meters.h"
#include "camera/util/timer.h"
#include "core/groups/camera_model.h"
#include "core/modules/module_posit.h"
#include "render/surfaces/surface.h"
#include "tracking/core/calibration_record.h"
#include "tracking/trackables/smoothing_vector_processing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Visorium {
class Bitmap;
class Camera;
class Frame;
class cModuleObjectFilter;
}  // namespace Visorium
class SyncGroup;
class cAppCore;

// The engine's object for one camera of the camera library. Holds one use of the camera
// (given back at teardown, or earlier by ReleaseCamera, which stops the camera when it
// was the last user), the most recent frame its group handed in, the calibrated camera
// model with its calibration record, the images the views show (frame, blocking-mask
// copy, label) and the per-camera view state.
//
// Units: positions metres, image coordinates pixels, the horizon angle degrees.
// Threads: everything runs on the engine's frame-step thread, except CameraEvent, which
// the camera library raises on the camera's input thread: it only records the event,
// and the engine core acts on it in its frame step (TakeCameraEvent).
class TrackerCamera : public Visorium::cCameraListener {
 public:
  static constexpr int kMaxMarks = 3000;
  static constexpr int kFramesBeforeNumber = 50;

  // Takes over one use of the camera and lets go of frames left queued for an earlier
  // user.
  explicit TrackerCamera(Visorium::Camera* camera);
  ~TrackerCamera() override;
  TrackerCamera(const TrackerCamera&) = delete;
  TrackerCamera& operator=(const TrackerCamera&) = delete;

  Visorium::Camera* Camera() const { return mCamera; }
  // Gives the use back now (safe on any thread, once); the camera object stays known.
  void ReleaseCamera();
  bool CameraReleased() const { return mReleased; }
  // Takes the listener off the camera and forgets it without giving its use back.
  void DetachFromCamera();
  // A reconnected camera takes the place of the old one: the old use is given back and
  // the listener moves to the new camera.
  void ReplaceCamera(Visorium::Camera* camera);

  // --- frame path and settings ---
  // Takes over the caller's reference to the frame.
  void ProcessFrame(Visorium::Frame* frame);
  void ApplyInitialSettings();
  bool SettingsApplied() const { return mSettingsApplied; }
  void SetVideoType(int type, int grayscaleDecimation);
  void StartFocusMode();
  bool FocusMode() const { return mFocusMode; }
  void SetHighPowerMode(bool on);
  void StopCamera();

  // Single-camera projection tracking.
  bool IsProjection() const { return mProjection; }
  void SetProjection(bool on) { mProjection = on; }
  int ProjectionDistance() const { return mProjectionDistance; }
  void SetProjectionDistance(int distance) { mProjectionDistance = distance; }

  // --- camera-side analysis modules ---
  // Vector, linear wand, POSIT and projection analysis are fed by ProcessFrame (each while
  // its settings say enabled); decompression and labelling run on the camera's own frame
  // path, attached to the camera. All of them live as long as this object.
  Visorium::cModuleVector& GetVectorModule() { return mVector; }
  Visorium::cModuleSmoothingVectorProcessing& GetSmoothingModule() { return mSmoothing; }
  Visorium::cModuleLinearWand& GetLinearWandModule() { return mLinearWand; }
  Visorium::cModulePOSIT& GetPOSITModule() { return mPosit; }
  Visorium::cModuleProjection& GetProjectionModule() { return mProjectionModule; }
  // The names the project file uses.
  Visorium::cModuleLinearWand& LinearWandModule() { return mLinearWand; }
  Visorium::cModuleProjection& ProjectionModule() { return mProjectionModule; }
  bool IsVectorModuleEnabled() const { return mVector.Settings().mEnabled; }
  // The processed vector pose (yaw, pitch, roll in degrees; position in mm) while the
  // vector module is enabled; false, leaving the outputs alone, otherwise.
  bool VectorPose(float angles[3], float position[3]) const;
  bool IsLinearWandModuleEnabled() const { return mLinearWand.Settings().mEnabled; }
  bool IsPOSITModuleEnabled() const { return mPosit.Settings().enabled; }
  bool IsProjectionModuleEnabled() const { return mProjectionModule.Settings().mEnabled; }
  // Writes the camera's geometry (lens, image and imager size) into the modules' settings.
  void PushModuleSettings();
  bool HasActiveLabel() const { return mActiveLabel != nullptr; }
  void UpdateActiveLabel();
  // Logger and file output record the camera's traffic; starting one switches the
  // camera's communication logging on, without which they would receive nothing.
  bool HasLogger() const { return mLogger != nullptr; }
  void StartLogger(const char* path);
  void StopLogger();
  bool HasFileOutput() const { return mFileOutput != nullptr; }
  void StartFileOutput(const char* path);
  void StopFileOutput();
  void OpenConsole();
  void CloseConsole();
  // The open console, or null; a console whose session ended is closed first.
  Visorium::cModuleConsole* Console();

  SyncGroup* Group() const { return mGroup; }
  void SetGroup(SyncGroup* group) { mGroup = group; }
  void SetFrameTimeOffset(float seconds) { mFrameTimeOffset = seconds; }
  float FrameTimeOffset() const { return mFrameTimeOffset; }
  Visorium::Frame* CurrentFrame() const { return mCurrentFrame; }
  // Gives the current frame back before its camera's pool is reset, which frees every slot.
  void DropCurrentFrame();
  int CurrentFrameID() const;
  double LastFrameTime() const { return mLastFrameTime; }
  void TouchLastFrameTime();
  int DisplayNumber() const { return mDisplayNumber; }
  float HorizonAngle() const { return mHorizonAngle; }
  void SetHorizonAngle(float degrees) { mHorizonAngle = degrees; }
  bool IsRecordingToFile() const { return HasFileOutput(); }

  // --- images the views show ---
  // The image surface holds the current frame drawn at the camera window's size, the mask
  // surface one pixel per mask block, the label surface the name, number and sync role.
  // The surfaces need no OpenGL context; the two texture calls need the views' context
  // current, and the textures belong to it. A surface's buffer is made when it is first
  // drawn, read or uploaded (zeroed, as a camera that never drew shows it).
  uint32_t ImageTexture();  // counts a use of the image
  uint32_t MaskTexture();
  cMonoSurface* Surface() const { return mImageSurface.get(); }
  cMonoSurface* MaskSurface() const { return mMaskSurface.get(); }
  // Made when first asked for; drawn with the texts of the last RenderLabelSurface.
  ::Surface* LabelSurface();
  // Takes the label's texts (name, number, sync role) as they are now and draws them
  // once the label surface exists.
  void RenderLabelSurface();
  // Pixel widths of the label's name, number and sync-role texts.
  int NameWidth() const { return mNameWidth; }
  int NumberWidth() const { return mNumberWidth; }
  int SyncTextWidth() const { return mSyncTextWidth; }
  // Views fetched the image texture this many times since the last redraw.
  int ImageUseCount() const { return mImageUseCount; }
  bool ImagePending() const { return mImageUseCount > 0 && mNewFrame; }
  // Redraws the image from the current frame (with the focus meter in focus mode); false
  // without a new frame.
  bool RasterizeFrame();
  double FocusPeak() const { return mFocusPeak; }
  // Images redrawn per second ("Visual FPS").
  float VisualFrameRate() const { return mVisualRate.Rate(); }

  // --- selection and view state ---
  bool IsSelected() const { return mSelected; }
  void SetSelected(bool on) { mSelected = on; }
  bool IsSynchronized() const { return mSynchronized; }
  void SetSynchronized(bool on);
  bool ViewRequest() const { return mViewRequest; }
  void SetViewRequest(bool on) { mViewRequest = on; }
  void StartBlink();
  double BlinkStartTime() const { return mBlinkStartTime; }
  void StopBlink() { mBlinkStartTime = 0.0; }
  // Sync role shown in the label: "No Sync", "#n", "Master (#n)" or "Slave (#n)".
  void SyncRoleText(char* text, int size) const;

  // Camera events (input thread): recorded here, acted on by the engine's thread.
  void CameraEvent() override;
  bool TakeCameraEvent() { return mEventPending.exchange(false); }

  // --- camera model and geometry ---
  const cCameraModel& CameraModel() const { return mModel; }
  void CameraModel(cCameraModel& out) const { out = mModel; }
  void SetCameraModel(const cCameraModel& model);
  void SetCalibrationRecord(const CameraCalibrationRecord& record);
  // The model exactly as given, the record left as it is (a stored project's camera:
  // deriving either from the other would round or change their values).
  void RestoreCameraModel(const cCameraModel& model);
  const CameraCalibrationRecord* CalibrationRecord() const { return mRecord.get(); }
  bool UsesLensModel() const;
  void ResetCameraModel();
  void MovePosition(double dx, double dy, double dz);
  // Where an uncalibrated camera is shown; creates no calibration record.
  void PlaceUncalibrated(float x, float y, float z) {
    mModel.position[0] = x;
    mModel.position[1] = y;
    mModel.position[2] = z;
  }
  void ComputeHorizonAngle();
  void WorldToCamera(float& x, float& y, float& z) const;
  void CameraToWorld(float& x, float& y, float& z) const;
  void DistortPoint(float& x, float& y) const;
  void UndistortPoint(float& x, float& y) const;
  void DistortNormalizedPoint(float& u, float& v) const;
  bool IsInFieldOfView(float x, float y, float z, float minDistanceSquared, float maxDistanceSquared) const;

  // --- blocking mask: the mask surface's bitmap, one pixel per mask block, 0xFF = blocked ---
  bool IsMaskedAt(float u, float v) const;
  void EditMaskAt(float u, float v, bool block);
  void SendMaskIfChanged();
  void UploadMaskBitmap();
  void RefreshMaskBitmap();
  void ClearMask();
  bool IsMaskEnabled() const;
  // The mask's enable in the tracking video types and in the grayscale (image) ones.
  bool TrackingMaskEnabled() const { return mTrackingMaskEnabled; }
  bool ImageMaskEnabled() const { return mImageMaskEnabled; }
  void SetMaskEnabled(bool on);
  void SetTrackingMaskEnabled(bool on);
  void SetImageMaskEnabled(bool on);
  void StartMaskCapture(int padX, int padY);
  bool IsCapturingMask() const { return !mMaskCapture.empty(); }
  // Ends a capture now (the frame path ends it on the first frame after one second).
  void SendCapturedMask();
  bool MaskChanged() const { return mMaskChanged; }
  const Visorium::Bitmap& MaskBitmap() const { return MaskBits(); }
  int MaskWidth() const { return mMaskSurface->Width(); }
  int MaskHeight() const { return mMaskSurface->Height(); }
  // Shortened in tests.
  void SetMaskCaptureSeconds(double seconds) { mMaskCaptureSeconds = seconds; }

  // --- drawing (core/drawing; the views' OpenGL context current, scene scale 5 set) ---
  // Glyph, face, frustum and projected image in the colour.
  void Draw3D(float r, float g, float b);
  // Name and sync labels, blink highlight and selection outline.
  void DrawLabels();
  // Multiplies the current matrix by the view from the camera (scene scale folded in).
  void ApplyCameraView() const;
  // The marks in the camera's 2D view (image pixels).
  void DrawMarks() const;
  bool ShowFrustum() const { return mShowFrustum; }
  void SetShowFrustum(bool on) { mShowFrustum = on; }
  bool ProjectImage() const { return mProjectImage; }
  void SetProjectImage(bool on) { mProjectImage = on; }

  // --- marks ---
  void AddMark(Visorium::cModuleObjectFilter* filter);
  void RemoveMark(int index);
  int MarkCount() const { return mMarkCount; }
  float MarkX(int i) const { return mMarkX[i]; }
  float MarkY(int i) const { return mMarkY[i]; }

 private:
  Visorium::LensDistortion LensModel() const;
  void AttachModules();
  void DetachModules();
  void RunAnalysisModules(Visorium::Frame* frame);
  void FollowActiveLabelling();
  template <class Module>
  void StartRecorder(std::unique_ptr<Module>& module, const char* path);
  template <class Module>
  void DeleteModule(std::unique_ptr<Module>& module);
  void ApplyMaskEnable();
  void AccumulateMaskCapture(Visorium::Frame* frame);
  void FinishMaskCapture();
  void UpdateDisplayNumber();
  static bool NumbersSettled();
  // The old surface is retired, its texture given back at the next texture call.
  void ReplaceSurface(std::unique_ptr<cMonoSurface>& surface, int width, int height);
  Visorium::Bitmap& ImageBits();
  Visorium::Bitmap& MaskBits() const;
  void DrawLabel();
  void FitSurfacesToCamera();
  void DrawFocusMeter(Visorium::Frame* frame);
  uint8_t& MaskPixel(int column, int row) const;
  static bool IsImageType(int type) { return type == 1 || type == 6; }

  float mFrameTimeOffset = 0.0f;
  bool mTrackingMaskEnabled = true;
  bool mImageMaskEnabled = false;
  bool mSettingsApplied = false;
  Visorium::Camera* mCamera;
  bool mReleased = false;
  Visorium::Frame* mCurrentFrame = nullptr;
  std::unique_ptr<CameraCalibrationRecord> mRecord;
  bool mNewFrame = false;
  bool mMaskChanged = false;
  bool mFocusMode = false;
  double mFocusPeak = 0.0;
  double mBlinkStartTime = 0.0;
  double mLastFrameTime = 0.0;
  Visorium::cTimer mMaskCaptureTimer;
  double mMaskCaptureSeconds = 1.0;
  std::vector<uint8_t> mMaskCapture;  // empty unless a capture runs
  int mCapturePadX = 0;
  int mCapturePadY = 0;
  std::unique_ptr<cMonoSurface> mImageSurface;
  std::unique_ptr<cMonoSurface> mMaskSurface;
  std::unique_ptr<::Surface> mLabelSurface;
  // The label's texts, for the label surface when it is made.
  std::string mLabelName;
  std::string mLabelNumber;
  std::string mLabelRole;
  // Surfaces replaced while no OpenGL context may be current; their textures are given
  // back on the next texture call, when the views' context is.
  std::vector<std::unique_ptr<::Surface>> mRetiredSurfaces;
  float mHorizonAngle = 0.0f;
  int mDisplayNumber = -1;
  int mImageUseCount = 0;
  int mFramesSeen = 0;
  cCameraModel mModel;
  int mMarkCount = 0;
  std::vector<float> mMarkX;
  std::vector<float> mMarkY;
  bool mMarksAsPath = false;
  int mNameWidth = 0;
  int mNumberWidth = 0;
  int mSyncTextWidth = 0;
  bool mProjection = false;
  bool mShowFrustum = false;
  bool mProjectImage = false;
  int mProjectionDistance = 0;
  std::unique_ptr<Visorium::cModuleFileOutput> mFileOutput;
  std::unique_ptr<Visorium::cModuleLogger> mLogger;
  Visorium::cModuleLinearWand mLinearWand;
  Visorium::cModuleProjection mProjectionModule;
  Visorium::cModuleVector mVector;
  Visorium::cModuleSmoothingVectorProcessing mSmoothing;
  std::unique_ptr<Visorium::cModuleConsole> mConsole;
  Visorium::cModuleIPPDecompressor mDecompressor;
  Visorium::cModulePOSIT mPosit;
  Visorium::cModulePoorLabel mLabel;
  std::unique_ptr<Visorium::cModuleActiveLabel> mActiveLabel;
  SyncGroup* mGroup = nullptr;
  Visorium::cFrameRateMeter mVisualRate;
  bool mViewRequest = false;
  bool mSelected = false;
  bool mSynchronized = true;
  bool mRestoreVideoTypePending = false;
  int mVideoTypeToRestore = 0;
  std::atomic<bool> mEventPending{false};
};
