/*
 * Ties one camera to the engine: it owns the modules attached to that camera, holds the newest
 * frame and keeps the calibration that the geometry functions and tracking modules share.
 * ProcessFrame swaps in a new frame, feeds its object centroids to the enabled modules, then
 * updates the display number and the choice of label module. Calibration has two forms, mModel for
 * computing and an optional mRecord, whose presence switches lens correction on. Code that changes
 * focal length or principal point must end in PushModuleSettings, or the modules go on with old
 * optics.
 */
#include "core/groups/tracker_camera.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/frames/segment.h"
#include "camera/manager/camera_manager.h"
#include "camera/modules/module_object_filter.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/value_tally.h"
#include "core/settings/default_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

TrackerCamera::TrackerCamera(Visorium::Camera* camera)
    : mCamera(camera), mMarkX(kMaxMarks, 0.0f), mMarkY(kMaxMarks, 0.0f) {
  // The views may ask for the images of a camera that is gone: the surfaces always exist.
  FitSurfacesToCamera();
  RenderLabelSurface();
  if (!mCamera) return;
  // Frames queued while the camera had no consumer (between an earlier engine's group
  // removal and the camera's stop) are stale; left queued they hold pool slots for good,
  // and after a few engine rebuilds the camera delivers nothing.
  while (Visorium::Frame* frame = mCamera->GetFrame()) frame->Release();
  mCamera->SetNumeric(false, 0);
  mCamera->SetOverlayColor(0xDCDCDC);
  Visorium::LensDistortion lens;
  mCamera->GetDefaultLens(lens);
  mModel.focalX = lens.fx;
  mModel.focalY = lens.fy;
  AttachModules();
  mCamera->SetTextOverlay(false);
  mCamera->SetDeferredDecompression(true);
  mCamera->SetSendEmptyFrames(true);
  mCamera->AddListener(this);
  ResetCameraModel();
}

// The held frame goes back first, because it comes from the camera's pool and ReleaseCamera gives
// the camera up.
TrackerCamera::~TrackerCamera() {
  if (mCurrentFrame) mCurrentFrame->Release();
  mCurrentFrame = nullptr;
  ReleaseCamera();
}

// The flag makes this a one-time step, so an explicit call followed by the destructor releases the
// camera once. mCamera stays set afterwards, which is why methods that attach modules test
// mReleased as well as the pointer.
void TrackerCamera::ReleaseCamera() {
  if (mReleased || !mCamera) return;
  mReleased = true;
  // The camera may outlive this object: it must not call a deleted listener or module.
  mCamera->RemoveListener(this);
  DetachModules();
  mCamera->Release();
}

// Unlike ReleaseCamera, this does not call Release on the camera. It clears the pointer instead,
// so a later ReleaseCamera, including the destructor's, finds nothing to do.
void TrackerCamera::DetachFromCamera() {
  if (mCamera) {
    mCamera->RemoveListener(this);
    DetachModules();
  }
  if (mCurrentFrame) mCurrentFrame->Release();
  mCurrentFrame = nullptr;
  mCamera = nullptr;
}

// The caller must have checked that mCamera is not null. One label module is attached, either the
// active one or the plain one, matching the swap that FollowActiveLabelling makes while running.
void TrackerCamera::AttachModules() {
  mCamera->AttachModule(&mDecompressor);
  if (mActiveLabel) {
    mCamera->AttachModule(mActiveLabel.get());
  } else {
    mCamera->AttachModule(&mLabel);
  }
  if (mConsole) mCamera->AttachModule(mConsole.get());
  // Communication logging is switched on before the recorders are attached, the same order
  // StartRecorder follows.
  if (mLogger || mFileOutput) mCamera->EnableCommunicationLogging();
  if (mLogger) mCamera->AttachModule(mLogger.get());
  if (mFileOutput) mCamera->AttachModule(mFileOutput.get());
}

// The module objects themselves stay alive, so ReplaceCamera can attach the same console, logger
// and file output to the next camera.
void TrackerCamera::DetachModules() {
  // Detaching a module the camera does not hold changes nothing.
  mCamera->DetachModule(&mDecompressor);
  mCamera->DetachModule(&mLabel);
  if (mActiveLabel) mCamera->DetachModule(mActiveLabel.get());
  if (mConsole) mCamera->DetachModule(mConsole.get());
  if (mLogger) mCamera->DetachModule(mLogger.get());
  if (mFileOutput) mCamera->DetachModule(mFileOutput.get());
}

void TrackerCamera::ReplaceCamera(Visorium::Camera* camera) {
  if (camera == mCamera) return;
  // The current frame belongs to the old camera's pool.
  if (mCurrentFrame) mCurrentFrame->Release();
  mCurrentFrame = nullptr;
  ReleaseCamera();
  mCamera = camera;
  // ReleaseCamera has set this flag for the old camera. Left set, it would stop the new camera
  // from getting recorders or a console and from ever being released.
  mReleased = false;
  if (!mCamera) return;
  while (Visorium::Frame* frame = mCamera->GetFrame()) frame->Release();
  AttachModules();
  mCamera->AddListener(this);
  FitSurfacesToCamera();
}

// --- frame path ---

void TrackerCamera::ProcessFrame(Visorium::Frame* frame) {
  // The counter stops at the threshold, so it cannot overflow however long the camera runs. Null
  // frames count too.
  if (mFramesSeen < kFramesBeforeNumber) ++mFramesSeen;
  mNewFrame = true;
  // This object takes over the caller's reference to the frame and gives back the one it held
  // before. A null frame therefore leaves no current frame, yet still sets mNewFrame and the time
  // stamp.
  if (mCurrentFrame) mCurrentFrame->Release();
  mCurrentFrame = frame;
  mLastFrameTime = Visorium::CameraManager::ExistingTimeStamp();
  if (!frame) return;
  // Emptying the frame, not skipping it, lets the enabled modules still see a new frame, one
  // without markers. AddMark also finds no object in it.
  if (!mSynchronized) frame->SetObjectCount(0);
  RunAnalysisModules(frame);
  if (IsCapturingMask()) AccumulateMaskCapture(frame);
  // This runs for every non-null frame once the threshold is reached, so a number that changes
  // later is picked up too. UpdateDisplayNumber returns early when nothing changed.
  if (mFramesSeen >= kFramesBeforeNumber && NumbersSettled()) UpdateDisplayNumber();
  FollowActiveLabelling();
}

void TrackerCamera::RunAnalysisModules(Visorium::Frame* frame) {
  // Every module sees the lens-corrected centroids of the frame's objects.
  auto feed = [&](auto add) {
    for (int i = 0; i < frame->ObjectCount(); ++i) {
      Visorium::Object* object = frame->Object(i);
      float x = object->X();
      float y = object->Y();
      DistortPoint(x, y);
      add(x, y, *object);
    }
  };
  // NextFrame must come before the markers, since it opens the new set that AddMarker fills. The
  // module's own Process or Update follows once all the markers are in.
  auto track = [&](auto& module) {
    module.NextFrame();
    feed([&](float x, float y, Visorium::Object& o) { module.AddMarker(x, y, o.Area(), o.Width(), o.Height()); });
  };
  if (IsVectorModuleEnabled()) {
    track(mVector);
    mVector.Process();
    // Smoothing takes its input from the vector module, so it has to follow Process. VectorPose
    // later reads the smoothed result, not the module's raw one.
    mSmoothing.Update(mVector);
  }
  if (IsLinearWandModuleEnabled()) {
    track(mLinearWand);
    mLinearWand.Process();
  }
  if (IsPOSITModuleEnabled()) {
    track(mPosit);
    mPosit.Update();
  }
  // The projection module is just refilled here: it is reset, then given position and area, with
  // no processing call.
  if (IsProjectionModuleEnabled()) {
    mProjectionModule.Reset();
    feed([&](float x, float y, Visorium::Object& o) { mProjectionModule.AddPoint(x, y, o.Area()); });
  }
}

// Compares the application setting with the module in use at each processed frame, so a changed
// setting takes effect without a restart. Whether mActiveLabel exists is the record of the current
// state.
void TrackerCamera::FollowActiveLabelling() {
  cAppCore* core = cAppCore::Existing();
  if (!mCamera || mReleased || !core) return;
  const bool on = core->ApplicationSettings().activeLabelling != 0;
  if (on && !mActiveLabel) {
    mActiveLabel = std::make_unique<Visorium::cModuleActiveLabel>();
    // The new label module is attached before the old one is detached, so the camera is never
    // without one during the swap.
    mCamera->AttachModule(mActiveLabel.get());
    mCamera->DetachModule(&mLabel);
  } else if (!on && mActiveLabel) {
    mCamera->DetachModule(mActiveLabel.get());
    mCamera->AttachModule(&mLabel);
    // Destroyed last, because the camera holds a plain pointer to the module until it is detached.
    mActiveLabel.reset();
  }
}

void TrackerCamera::UpdateActiveLabel() {
  if (mActiveLabel) mActiveLabel->TrajectorizerHook();
}

// --- modules on request ---

template <class Module>
void TrackerCamera::StartRecorder(std::unique_ptr<Module>& module, const char* path) {
  // A start while a recorder is already running is ignored and its path is dropped. Changing the
  // path takes a stop first.
  if (module || !mCamera || mReleased) return;
  module = std::make_unique<Module>(path);
  mCamera->EnableCommunicationLogging();
  mCamera->AttachModule(module.get());
}

// Detaches before destroying, since the camera would otherwise keep a pointer to a deleted module.
// After DetachFromCamera there is no camera left and the module is simply destroyed.
template <class Module>
void TrackerCamera::DeleteModule(std::unique_ptr<Module>& module) {
  if (!module) return;
  if (mCamera) mCamera->DetachModule(module.get());
  module.reset();
}

void TrackerCamera::StartLogger(const char* path) { StartRecorder(mLogger, path); }
void TrackerCamera::StopLogger() { DeleteModule(mLogger); }
void TrackerCamera::StartFileOutput(const char* path) { StartRecorder(mFileOutput, path); }
void TrackerCamera::StopFileOutput() { DeleteModule(mFileOutput); }

void TrackerCamera::OpenConsole() {
  if (mConsole || !mCamera || mReleased) return;
  mConsole = std::make_unique<Visorium::cModuleConsole>();
  mCamera->AttachModule(mConsole.get());
}

void TrackerCamera::CloseConsole() { DeleteModule(mConsole); }

// A console that has finished is removed on this call, so the result can be null and a pointer
// from an earlier call may no longer be valid.
Visorium::cModuleConsole* TrackerCamera::Console() {
  if (mConsole && mConsole->IsFinished()) CloseConsole();
  return mConsole.get();
}

// Copies the optics from mModel and the sensor size into the four tracking modules. Each module's
// current settings are read first and written back, so fields not named here keep their values.
// Position and orientation are not passed on, and without a camera the sizes are zero.
void TrackerCamera::PushModuleSettings() {
  const int width = mCamera ? mCamera->PhysicalWidth() : 0;
  const int height = mCamera ? mCamera->PhysicalHeight() : 0;
  const double imagerWidth = mCamera ? mCamera->ImagerWidthMM() : 0.0;
  const double imagerHeight = mCamera ? mCamera->ImagerHeightMM() : 0.0;

  Visorium::cModuleLinearWandSettings wand = mLinearWand.Settings();
  wand.mFocalX = mModel.focalX;
  wand.mFocalY = mModel.focalY;
  wand.mPrincipalX = mModel.principalX;
  wand.mPrincipalY = mModel.principalY;
  wand.mImageWidth = width;
  wand.mImageHeight = height;
  wand.mImagerWidth = imagerWidth;
  wand.mImagerHeight = imagerHeight;
  mLinearWand.SetSettings(wand);

  Visorium::cStoredImager imager;
  imager.mImagerWidth = imagerWidth;
  imager.mImagerHeight = imagerHeight;
  imager.mFocalLength = mModel.focalMM;
  imager.mPrincipalX = mModel.principalX;
  imager.mPrincipalY = mModel.principalY;
  imager.mImageWidth = width;
  imager.mImageHeight = height;
  Visorium::cModuleVectorSettings vector = mVector.Settings();
  vector.mImager = imager;
  mVector.SetSettings(vector);
  Visorium::cModuleProjectionSettings projection = mProjectionModule.Settings();
  projection.mImager = imager;
  mProjectionModule.SetSettings(projection);

  Visorium::cModulePOSITSettings posit = mPosit.Settings();
  posit.imagerWidthMM = imagerWidth;
  posit.imagerHeightMM = imagerHeight;
  posit.focalLengthMM = mModel.focalMM;
  posit.principalX = mModel.principalX;
  posit.principalY = mModel.principalY;
  posit.imageWidth = width;
  posit.imageHeight = height;
  mPosit.SetSettings(posit);
}

// The camera manager renumbers the cameras at every arrival: while the engine's device
// check is pending, more are arriving, and the number is taken once they have.
bool TrackerCamera::NumbersSettled() {
  // With no engine there is no device check to wait for, so the numbers count as settled.
  const cAppCore* core = cAppCore::Existing();
  return !core || core->DeviceCheckDone();
}

void TrackerCamera::UpdateDisplayNumber() {
  if (!mCamera) return;
  // Here -1 stands for a camera without a hardware ID. SyncRoleText shows it as "No Sync", and the
  // numeric display is turned off below.
  const int number = mCamera->HasHardwareID() ? mCamera->HardwareID() : -1;
  if (number == mDisplayNumber) return;
  mDisplayNumber = number;
  if (cAppCore* core = cAppCore::Existing()) core->NotifyCamerasChanged();
  RenderLabelSurface();
  if (number < 0) {
    mCamera->SetNumeric(false, 0);
    return;
  }
  // The number reaches the LEDs if the group asks for it. Number 3 gives SetNumeric(true, 3) with
  // numericLeds set and SetNumeric(false, 0) without it or without a group.
  const bool numeric = mGroup && mGroup->GetSettings().numericLeds != 0;
  mCamera->SetNumeric(numeric, numeric ? number : 0);
}

void TrackerCamera::DropCurrentFrame() {
  if (mCurrentFrame) mCurrentFrame->Release();
  mCurrentFrame = nullptr;
}

int TrackerCamera::CurrentFrameID() const { return mCurrentFrame ? mCurrentFrame->FrameID() : -1; }

void TrackerCamera::TouchLastFrameTime() { mLastFrameTime = Visorium::CameraManager::ExistingTimeStamp(); }

// Configures the camera fully before starting it. The video mode comes from one of three sources:
// a fixed type for revision 16, the revision's type plus the user defaults for the first camera of
// its kind, or the values of cameras already set up.
void TrackerCamera::ApplyInitialSettings() {
  if (!mCamera) return;
  mCamera->SetSendEmptyFrames(true);
  mCamera->SetSendInvalidFrames(true);
  const int revision = mCamera->Revision();
  std::vector<TrackerCamera*> peers;
  if (cAppCore* core = cAppCore::Existing()) {
    for (int i = 0; i < core->CameraCount(); ++i) {
      TrackerCamera* other = core->CameraByIndex(i);
      // A peer must have been through this method itself, otherwise its untouched values would be
      // counted as a choice.
      if (other != this && other->SettingsApplied() && other->Camera() && other->Camera()->Revision() == revision) {
        peers.push_back(other);
      }
    }
  }
  cDefaultSettings* defaults = cDefaultSettings::Instance();
  if (revision == 16) {
    mCamera->SetVideoType(Visorium::kVideoTypePrecision);
  } else if (peers.empty()) {
    int type = Visorium::kVideoTypeSegment;
    // Revision 12 gets precision, 21 gets object, and 18 falls back to segment like those below 11
    // other than 7.
    if (revision == 7 || (revision >= 11 && revision != 18)) {
      type = revision == 21 ? Visorium::kVideoTypeObject : Visorium::kVideoTypePrecision;
    }
    SetVideoType(type, 0);
    // Specified defaults come after the revision's choice, so a default video type overrides it.
    if (defaults->Exposure.IsSpecified()) mCamera->SetExposure(defaults->Exposure.Value());
    if (defaults->Threshold.IsSpecified()) mCamera->SetThreshold(defaults->Threshold.Value());
    if (defaults->Intensity.IsSpecified()) mCamera->SetIntensity(defaults->Intensity.Value());
    if (defaults->VideoType.IsSpecified()) mCamera->SetVideoType(defaults->VideoType.Value());
    if (defaults->FrameRate.IsSpecified()) mCamera->SetFrameRate(defaults->FrameRate.Value());
  } else {
    // Adopt what the configured cameras of this model mostly run.
    auto tally = [&](auto read) {
      using T = decltype(read(*peers[0]->Camera()));
      // Peers is not empty in this branch, so there is at least one value to count.
      std::vector<T> values;
      for (TrackerCamera* peer : peers) values.push_back(read(*peer->Camera()));
      return MostCommonValue<T>(values, T{});
    };
    // Each setting is tallied on its own, so the result can be a mix that no peer runs. With
    // exposure and threshold of 50/200, 50/210, 60/150 and 70/150, the new camera gets 50 and 150.
    mCamera->SetVideoType(tally([](Visorium::Camera& c) { return c.VideoType(); }));
    mCamera->SetExposure(tally([](Visorium::Camera& c) { return c.Exposure(); }));
    mCamera->SetThreshold(tally([](Visorium::Camera& c) { return c.Threshold(); }));
    mCamera->SetIntensity(tally([](Visorium::Camera& c) { return c.Intensity(); }));
    mCamera->SetFrameRate(tally([](Visorium::Camera& c) { return c.FrameRate(); }));
    mCamera->SetFrameDecimation(tally([](Visorium::Camera& c) { return c.FrameDecimation(); }));
    mCamera->SetMJPEGQuality(tally([](Visorium::Camera& c) { return c.MJPEGQuality(); }));
    mCamera->SetAGC(tally([](Visorium::Camera& c) { return c.AGC(); }));
    mCamera->SetAEC(tally([](Visorium::Camera& c) { return c.AEC(); }));
    mCamera->SetHighPowerMode(tally([](Visorium::Camera& c) { return c.HighPowerMode(); }));
  }
  if (defaults->DisablePipeReset.IsSpecified()) mCamera->SetAutoReinitialize(false);
  mCamera->Start();
  // From here on this camera counts as a peer for others of the same revision.
  mSettingsApplied = true;
}

void TrackerCamera::SetVideoType(int type, int grayscaleDecimation) {
  if (!mCamera || mCamera->VideoType() == type) return;
  // A change of type ends focus mode. StartFocusMode saves no earlier rate, so fixed values
  // replace its 50 frames per second.
  if (mFocusMode) {
    mCamera->SetFrameRate(100);
    mCamera->SetFrameDecimation(0);
    mFocusMode = false;
  }
  mCamera->SetGrayscaleDecimation(grayscaleDecimation);
  mCamera->SetVideoType(type);
  ApplyMaskEnable();
  if (cAppCore* core = cAppCore::Existing()) core->NotifySyncGroupSettingsChanged();
}

void TrackerCamera::StartFocusMode() {
  if (!mCamera) return;
  const int revision = mCamera->Revision();
  // Set directly on the camera, because this class's own SetVideoType would end a focus mode that
  // is already running.
  mCamera->SetVideoType(revision == 9 || revision == 18 ? Visorium::kVideoTypeSegment : Visorium::kVideoTypeGrayscale);
  mCamera->SetFrameDecimation(0);
  mCamera->SetFrameRate(50);
  mFocusMode = true;
  mFocusPeak = 1.0;
}

void TrackerCamera::SetHighPowerMode(bool on) {
  if (!mCamera) return;
  if (mCamera->Revision() != 12) {
    mCamera->SetHighPowerMode(on);
    return;
  }
  const int exposure = mCamera->Exposure();
  const bool wasDefault = (on && exposure == 68) || (!on && exposure == 48);
  mCamera->SetHighPowerMode(on);
  if (wasDefault) {
    mCamera->SetExposure(on ? 68 : 48);
    if (cAppCore* core = cAppCore::Existing()) core->NotifySyncGroupSettingsChanged();
  }
}

void TrackerCamera::StopCamera() {
  if (mCamera) mCamera->Stop(true);
}

// --- view state ---

void TrackerCamera::SetSynchronized(bool on) {
  if (on == mSynchronized) return;
  if (mGroup) {
    if (on) {
      mGroup->AttachToSynchroniser(this);
    } else {
      mGroup->DetachFromSynchroniser(this);
    }
  }
  mSynchronized = on;
}

void TrackerCamera::StartBlink() { mBlinkStartTime = Visorium::CameraManager::ExistingTimeStamp(); }

// Text longer than the buffer is cut, and size includes the terminator: "Master (#1)" needs 12.
void TrackerCamera::SyncRoleText(char* text, int size) const {
  if (mDisplayNumber < 0) {
    std::snprintf(text, static_cast<size_t>(size), "No Sync");
  } else if (mCamera && mCamera->IsGroupKind2()) {
    std::snprintf(text, static_cast<size_t>(size), "#%d", mDisplayNumber);
  } else if (mDisplayNumber == 1) {
    std::snprintf(text, static_cast<size_t>(size), "Master (#%d)", mDisplayNumber);
  } else {
    std::snprintf(text, static_cast<size_t>(size), "Slave (#%d)", mDisplayNumber);
  }
}

// Just raises a flag, so the camera's callback does no work in the caller's context.
void TrackerCamera::CameraEvent() { mEventPending.store(true); }

// --- camera model and geometry ---

void TrackerCamera::ResetCameraModel() {
  for (float& p : mModel.position) p = 0.0f;
  // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, so this writes the identity.
  for (int i = 0; i < 9; ++i) mModel.orientation[i] = i % 4 == 0 ? 1.0f : 0.0f;
  Visorium::LensDistortion lens;
  if (mCamera) mCamera->GetDefaultLens(lens);
  mModel.focalX = lens.fx;
  mModel.focalY = lens.fy;
  mModel.k1 = lens.k1;
  mModel.k2 = lens.k2;
  mModel.k3 = lens.k3;
  mModel.principalX = lens.cx;
  mModel.principalY = lens.cy;
  const int width = mCamera ? mCamera->PhysicalWidth() : 0;
  const int height = mCamera ? mCamera->PhysicalHeight() : 0;
  // Turns the focal length from pixels into millimetres: 800 pixels on a 640 pixel wide image and
  // a 4.8 mm sensor give 800 / 640 * 4.8 = 6 mm. A width above zero also implies that mCamera is
  // set.
  mModel.focalMM = width > 0 ? lens.fx / width * mCamera->ImagerWidthMM() : 0.0;
  mModel.aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
  mModel.skew = 0.0f;
  PushModuleSettings();
}

void TrackerCamera::SetCameraModel(const cCameraModel& model) {
  mModel = model;
  // An empty record is made first so that the unread stretches below can be copied in either case.
  // From here on DistortPoint and UndistortPoint take effect.
  if (!mRecord) mRecord = std::make_unique<CameraCalibrationRecord>();
  std::array<float, 9> rotation;
  std::array<float, 3> position;
  std::copy(std::begin(model.orientation), std::end(model.orientation), rotation.begin());
  std::copy(std::begin(model.position), std::end(model.position), position.begin());
  CameraCalibrationRecord built = CameraCalibrationRecord::FromCameraModel(
      mCamera ? mCamera->PhysicalWidth() : 0, mCamera ? mCamera->PhysicalHeight() : 0,
      static_cast<float>(model.focalX), static_cast<float>(model.focalY), static_cast<float>(model.principalX),
      static_cast<float>(model.principalY), static_cast<float>(model.k1), static_cast<float>(model.k2),
      static_cast<float>(model.k3), rotation, position);
  // Unread stretches keep what an earlier record carried.
  built.unread12 = mRecord->unread12;
  built.unread88 = mRecord->unread88;
  built.unread164 = mRecord->unread164;
  *mRecord = built;
  PushModuleSettings();
}

void TrackerCamera::SetCalibrationRecord(const CameraCalibrationRecord& record) {
  if (!mRecord) mRecord = std::make_unique<CameraCalibrationRecord>();
  *mRecord = record;
  const auto& K = record.K;
  // The connected camera's size wins over the size stored in the record, which serves when no
  // camera is present.
  const double width = mCamera ? mCamera->PhysicalWidth() : record.width;
  const double height = mCamera ? mCamera->PhysicalHeight() : record.height;
  const double imagerWidth = mCamera ? mCamera->ImagerWidthMM() : 0.0;
  const double imagerHeight = mCamera ? mCamera->ImagerHeightMM() : 0.0;
  // K[3] holds the skew term, which is split off from the vertical focal length as an angle. With
  // K[3] = 600 and K[4] = 800, the tangent is 0.75 and the cosine 0.8, so fy becomes 640 and the
  // skew -1 / 0.75 = -1.33. With K[3] = 0, fy is simply K[4].
  const double theta = std::atan(static_cast<double>(K[3]) / K[4]);
  const double fy = K[4] * std::cos(theta);
  mModel.focalX = K[0];
  mModel.focalY = fy;
  mModel.aspect = static_cast<float>(fy / K[0]);
  // No skew is stored as minus infinity. Testing for it keeps a negative zero angle from giving
  // plus infinity.
  mModel.skew = theta == 0.0 ? -std::numeric_limits<float>::infinity() : static_cast<float>(-1.0 / std::tan(theta));
  // The angle is in radians: a height of 480 with fy = 240 gives 2 * atan(1), a right angle.
  mModel.verticalFov = static_cast<float>(2.0 * std::atan(std::fabs(height / 2.0 / fy)));
  // Without a camera the sensor size is zero and so is focalMM, which makes IsInFieldOfView return
  // false.
  const double fxMM = width > 0 ? std::fabs(K[0] / width * imagerWidth) : 0.0;
  const double fyMM = height > 0 ? std::fabs(fy / height * imagerHeight) : 0.0;
  mModel.focalMM = (fxMM + fyMM) / 2.0;
  mModel.principalX = std::fabs(K[6]);
  mModel.principalY = std::fabs(K[7]);
  mModel.k1 = record.D[0];
  mModel.k2 = record.D[1];
  mModel.k3 = record.D[2];
  std::copy(record.position.begin(), record.position.end(), mModel.position);
  std::copy(record.R.begin(), record.R.end(), mModel.orientation);
  PushModuleSettings();
  if (cAppCore* core = cAppCore::Existing()) core->OrderCamerasByAzimuth();
}

// Leaves mRecord as it is, unlike SetCameraModel, so lens correction stays on or off as before.
void TrackerCamera::RestoreCameraModel(const cCameraModel& model) {
  mModel = model;
  PushModuleSettings();
}

bool TrackerCamera::UsesLensModel() const { return !mRecord || mRecord->UsesLensModel(); }

void TrackerCamera::MovePosition(double dx, double dy, double dz) {
  const double offset[3] = {dx, dy, dz};
  if (mRecord) {
    // Going through SetCalibrationRecord keeps the record and mModel in step. The shift is made on
    // a copy, which is then installed whole.
    CameraCalibrationRecord moved = *mRecord;
    for (int i = 0; i < 3; ++i) moved.position[static_cast<size_t>(i)] += static_cast<float>(offset[i]);
    SetCalibrationRecord(moved);
    return;
  }
  // No push to the modules is needed, since their settings carry no position.
  for (int i = 0; i < 3; ++i) mModel.position[i] += static_cast<float>(offset[i]);
}

void TrackerCamera::ComputeHorizonAngle() {
  const float* o = mModel.orientation;
  // This is the first column of the matrix, the camera's x axis in world coordinates. The angle is
  // taken between it and its shadow on the plane without y: (0.8, 0.6, 0) gives 0.64 / (1 * 0.8) =
  // 0.8, about 36.9 degrees, positive because y points up the axis.
  const double a[3] = {o[0], o[3], o[6]};
  const double lengthA = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lengthB = std::sqrt(a[0] * a[0] + a[2] * a[2]);
  double angle = 0.0;
  if (lengthA > 0.0 && lengthB > 0.0) {
    // Rounding can push the quotient slightly above 1, where acos would return NaN.
    const double c = std::clamp((a[0] * a[0] + a[2] * a[2]) / (lengthA * lengthB), -1.0, 1.0);
    angle = std::acos(c) * 180.0 / M_PI;
  } else if (lengthA > 0.0) {
    // The axis is parallel to y and has no shadow to measure against.
    angle = 90.0;
  }
  mHorizonAngle = static_cast<float>(a[1] > 0.0 ? angle : -angle);
}

// Subtracts the position and multiplies by the transposed matrix, which undoes CameraToWorld as
// long as the orientation is a pure rotation. With the identity and position (1, 2, 3), the point
// (1, 2, 5) becomes (0, 0, 2).
void TrackerCamera::WorldToCamera(float& x, float& y, float& z) const {
  const float* o = mModel.orientation;
  const float d[3] = {x - mModel.position[0], y - mModel.position[1], z - mModel.position[2]};
  x = o[0] * d[0] + o[3] * d[1] + o[6] * d[2];
  y = o[1] * d[0] + o[4] * d[1] + o[7] * d[2];
  z = o[2] * d[0] + o[5] * d[1] + o[8] * d[2];
}

void TrackerCamera::CameraToWorld(float& x, float& y, float& z) const {
  const float* o = mModel.orientation;
  // The results overwrite the arguments, so the inputs are copied first.
  const float p[3] = {x, y, z};
  x = o[0] * p[0] + o[1] * p[1] + o[2] * p[2] + mModel.position[0];
  y = o[3] * p[0] + o[4] * p[1] + o[5] * p[2] + mModel.position[1];
  z = o[6] * p[0] + o[7] * p[1] + o[8] * p[2] + mModel.position[2];
}

Visorium::LensDistortion TrackerCamera::LensModel() const {
  Visorium::LensDistortion lens;
  lens.enabled = true;
  lens.cx = mModel.principalX;
  lens.cy = mModel.principalY;
  lens.fx = mModel.focalX;
  lens.fy = mModel.focalY;
  lens.k1 = mModel.k1;
  lens.k2 = mModel.k2;
  lens.k3 = mModel.k3;
  lens.p1 = mModel.p1;
  lens.p2 = mModel.p2;
  return lens;
}

// Without a calibration record the point stays unchanged, even though mModel holds the default
// lens values.
void TrackerCamera::DistortPoint(float& x, float& y) const {
  if (mRecord) LensModel().Distort(x, y);
}

void TrackerCamera::UndistortPoint(float& x, float& y) const {
  if (mRecord) LensModel().Undistort(x, y);
}

void TrackerCamera::DistortNormalizedPoint(float& u, float& v) const {
  const int width = mCamera ? mCamera->PhysicalWidth() : 0;
  const int height = mCamera ? mCamera->PhysicalHeight() : 0;
  if (width <= 0 || height <= 0) return;
  // Normalized coordinates have their origin at the image centre: on a 640 pixel wide image, u =
  // 0.25 becomes 160 + 320 = 480. The way back subtracts the same truncated half, so odd sizes add
  // no shift.
  float x = u * width + static_cast<float>(width / 2);
  float y = v * height + static_cast<float>(height / 2);
  DistortPoint(x, y);
  u = (x - static_cast<float>(width / 2)) / width;
  v = (y - static_cast<float>(height / 2)) / height;
}

// Expects camera coordinates, as WorldToCamera returns them, and squared distance limits, which
// saves a square root. Lens distortion and the principal point are left out.
bool TrackerCamera::IsInFieldOfView(float x, float y, float z, float minDistanceSquared,
                                    float maxDistanceSquared) const {
  if (z < 0.0f || mModel.focalMM == 0.0 || !mCamera) return false;
  // Scales the half sensor to the depth of the point by similar triangles. With a 6 mm focal
  // length, a 4.8 mm sensor and z = 3000, t is 500 and the half width 1200, so x = 1000 lies
  // inside. At z = 0 both halves are zero and the strict comparisons fail.
  const double t = z / mModel.focalMM;
  const double halfWidth = mCamera->ImagerWidthMM() / 2.0 * t;
  const double halfHeight = mCamera->ImagerHeightMM() / 2.0 * t;
  const float distance = x * x + y * y + z * z;
  return -halfWidth < x && x < halfWidth && -halfHeight < y && y < halfHeight && minDistanceSquared <= distance &&
         distance <= maxDistanceSquared;
}

// --- marks ---

void TrackerCamera::AddMark(Visorium::cModuleObjectFilter* filter) {
  if (mMarkCount < kMaxMarks) {
    // A position is taken when the frame holds exactly one object and the filter, if given,
    // accepts it. Otherwise the mark is still added, as (-1, -1), and uses up a slot.
    float x = -1.0f, y = -1.0f;
    if (mCurrentFrame && mCurrentFrame->ObjectCount() == 1) {
      Visorium::Object* object = mCurrentFrame->Object(0);
      if (!filter || filter->Accept(*object)) {
        x = object->X();
        y = object->Y();
      }
    }
    mMarkX[static_cast<size_t>(mMarkCount)] = x;
    mMarkY[static_cast<size_t>(mMarkCount)] = y;
    ++mMarkCount;
  }
  mMarksAsPath = true;
}

void TrackerCamera::RemoveMark(int index) {
  if (index < 0 || index >= mMarkCount) return;
  // The last mark fills the gap, so removing index 1 from A, B, C, D leaves A, D, C. The order is
  // lost, which is why the marks no longer count as a path.
  const size_t last = static_cast<size_t>(mMarkCount - 1);
  mMarkX[static_cast<size_t>(index)] = mMarkX[last];
  mMarkY[static_cast<size_t>(index)] = mMarkY[last];
  --mMarkCount;
  mMarksAsPath = false;
}

// When the vector module is off, this returns false and leaves both arrays untouched, so the
// caller must check the result. The angles come in the order yaw, pitch, roll.
bool TrackerCamera::VectorPose(float angles[3], float position[3]) const {
  if (!IsVectorModuleEnabled()) return false;
  double yaw, pitch, roll, x, y, z;
  mSmoothing.GetAngles(yaw, pitch, roll);
  mSmoothing.GetTranslation(x, y, z);
  angles[0] = static_cast<float>(yaw), angles[1] = static_cast<float>(pitch), angles[2] = static_cast<float>(roll);
  position[0] = static_cast<float>(x), position[1] = static_cast<float>(y), position[2] = static_cast<float>(z);
  return true;
}
