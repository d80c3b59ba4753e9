/*
 * Builds and tears down the engine core and passes changes on to its listeners. Construction
 * finishes the lists, timeline, sync groups and modules before it hooks up to the camera manager.
 * Manager notifications arrive through a process-wide relay and go on to the listener under
 * mNotifyLock; a changed camera list also restarts the device check. Destruction cuts the relay
 * before it deletes modules, groups and cameras, so that no manager thread reaches a
 * half-dismantled core.
 */
#include "core/app_core.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/thread.h"
#include "core/devices/device_entry.h"
#include "core/drawing/engine_drawing.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/live_frame_count.h"
#include "core/modules/application_module.h"
#include "core/modules/module_factory.h"
#include "core/settings/default_settings.h"
#include "core/timeline/timeline.h"
#include "tracking/rigidbodies/rigid_body_list.h"
#include "tracking/trackables/flex.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The camera manager calls its listener on its own threads and does not wait for a call
// in flight when the listener unregisters. This relay lives for the whole process and
// forwards under a lock, so the engine core can go away while a notification runs.
class ManagerRelay : public Visorium::CameraManagerListener {
 public:
  void Attach(cAppCore* core) {
    Visorium::cLockGuard guard(mLock);
    mCore = core;
  }
  // Forwarding holds the same lock for the whole call, so this waits for a running notification,
  // and none reaches the core afterwards. The comparison keeps an old core from detaching a newer
  // one that has since attached.
  void Detach(cAppCore* core) {
    Visorium::cLockGuard guard(mLock);
    if (mCore == core) mCore = nullptr;
  }
  void CameraListChanged() override {
    Visorium::cLockGuard guard(mLock);
    if (mCore) mCore->CameraListChanged();
  }
  void CameraRemoved() override {
    Visorium::cLockGuard guard(mLock);
    if (mCore) mCore->CameraRemoved();
  }
  void SyncSettingsChanged() override {
    Visorium::cLockGuard guard(mLock);
    if (mCore) mCore->SyncSettingsChanged();
  }

 private:
  Visorium::cLock mLock;
  cAppCore* mCore = nullptr;
};

ManagerRelay& Relay() {
  static ManagerRelay* relay = new ManagerRelay();  // never destroyed: threads may still call it
  return *relay;
}

cEngineDrawing& NoDrawing() {
  static cEngineDrawing drawing;
  return drawing;
}

}  // namespace

cAppCore::cAppCore() {
  LiveFrameCount::Restart();
  for (::Marker& marker : mSelected) marker = ::Marker{};
  for (::Marker& marker : mFrameMarkers) marker = ::Marker{};
  Core::cPersistentSettings::Instance();

  mTrackables = std::make_unique<cTrackableList>();
  mFlexList = std::make_unique<cFlexList>();
  CreateRigidBodies();
  // The default listener fills the slot whenever no other is set, so the pointer is not null after
  // this.
  mAPIListener.store(&mDefaultAPIListener);
  mTimeline = std::make_unique<cTimeline>();

  mDeviceCheckTimer.Start();
  mDeviceCheckStart = 0.0;
  mLastDataTime = mWentLiveAt = StepNow();
  mFrameRateMeter.AddFrames(1);

  cDefaultSettings* defaults = cDefaultSettings::Instance();
  if (defaults->VerboseCameraInfo.IsSpecified()) mDisplaySettings.verboseCameraInfo = 1;
  if (defaults->ObjectFilterInfo.IsSpecified()) mDisplaySettings.objectFilter = defaults->ObjectFilterInfo.Value() ? 1 : 0;

  // Sines fill entries 0 to 59 and cosines 60 to 119, in steps of 6 degrees. Entry 15 is sin 90 =
  // 1 and entry 75 is cos 90, about 0.
  for (int i = 0; i < 60; ++i) {
    const double angle = 2.0 * M_PI * i / 60.0;
    mSinCos[i] = static_cast<float>(std::sin(angle));
    mSinCos[60 + i] = static_cast<float>(std::cos(angle));
  }

  AddSyncGroup(new SyncGroup(this));
  AddSyncGroup(new SyncGroup(this));

  cModuleManager::Instance();
  CreateModules();

  // Attach comes before registering, so that the first notification already finds the core. Both
  // wait until the modules exist, since calls may come from other threads at once.
  Relay().Attach(this);
  Visorium::CameraManager::Instance()->RegisterListener(&Relay());

  AddressFromString(kMulticastGroup, &mMulticastAddress);

  int32_t value = 0;
  // A key that cannot be read leaves the default. Only a stored 1 turns labelling on, whereas any
  // nonzero value sets the unbranded names below.
  if (Core::cPersistentSettings::Instance()->ReadInt("ActiveMarkerLabeling", value)) {
    mApplicationSettings.activeLabelling = value == 1 ? 1 : 0;
  }
  if (Core::cPersistentSettings::Instance()->ReadInt("OptionUnbranded", value)) mUnbrandedNames = value != 0;
}

cAppCore::~cAppCore() {
  mPreparation.reset();  // waits for tracker cameras being made, and deletes them
  // This can be null, so each use of the manager below is guarded.
  Visorium::CameraManager* manager = Visorium::CameraManager::Existing();
  if (IsTimelineRecording() && manager) manager->ApplyToInitializedCameras(false);
  Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", mApplicationSettings.activeLabelling == 1);
  if (manager) {
    Visorium::SyncSettings settings;
    manager->GetSyncSettings(settings);
    if (settings.mMode != 0) {
      settings.mMode = 0;
      // An exception leaving the destructor would normally end the process.
      try {
        manager->SetSyncSettings(settings);
      } catch (...) {
        // A device refusing the default leaves the settings as they were.
      }
    }
  }
  EnableOrbicastStreaming(false);
  EnableVRPNStreaming(false, kVRPNPort);
  EnableTrackdStreaming(false);

  // Detaching comes first because unregistering does not wait for calls in flight; a late one then
  // finds no core and does nothing.
  Relay().Detach(this);
  if (manager) manager->UnregisterListener(&Relay());
  DeleteModules();
  SetListener(nullptr);

  DeleteAllGroups();
  StopCamerasInParallel();
  for (int i = 0; i < mCameraCount; ++i) {
    delete mCameras[i];
    mCameras[i] = nullptr;
  }
  mCameraCount = 0;
  while (mDeviceCount > 0) RemoveDeviceAt(0);
  mTimeline.reset();
  mTrackables.reset();
  mFlexList.reset();
  mRigidBodies.reset();
}

// Gives each camera its own thread for release, so the total wait is near that of the slowest
// camera and not the sum of them all.
void cAppCore::StopCamerasInParallel() {
  struct StopJob {
    TrackerCamera* camera;
    Visorium::cThread thread;
  };
  // Each thread keeps a raw pointer to its job, so jobs live on the heap at fixed addresses.
  std::vector<std::unique_ptr<StopJob>> jobs;
  jobs.reserve(static_cast<size_t>(mCameraCount));
  for (int i = 0; i < mCameraCount && i < kMaxCameras; ++i) {
    jobs.push_back(std::make_unique<StopJob>());
    jobs.back()->camera = mCameras[i];
  }
  for (auto& job : jobs) {
    job->thread.Start(
        [](Visorium::cThread* thread) -> uint32_t {
          static_cast<StopJob*>(thread->Data())->camera->ReleaseCamera();
          thread->SetRunning(false);
          return 0;
        },
        job.get());
  }
  // Every thread must finish before the jobs are freed here and the caller deletes the cameras.
  for (auto& job : jobs) job->thread.Wait();
}

void cAppCore::DeleteAllGroups() {
  // The count is saved because mGroupCount falls in the loop. Each group leaves the array before
  // it is deleted: A, B, C becomes B, C, null with a count of 2, and only then is A destroyed.
  const int count = mGroupCount;
  for (int i = 0; i < count; ++i) {
    SyncGroup* group = mGroups[0];
    for (int k = 1; k < mGroupCount; ++k) mGroups[k - 1] = mGroups[k];
    mGroups[--mGroupCount] = nullptr;
    delete group;
  }
  mCurrentGroup = 0;
}

// --- listeners ---

void cAppCore::SetListener(cAppCoreListener* listener) {
  // Taking the lock waits for callbacks that run under it, so the old listener is not swapped out
  // in the middle of one.
  Visorium::cLockGuard guard(mNotifyLock);
  mListener.store(listener, std::memory_order_release);
}

void cAppCore::SetAPIListener(cLMAPIListener* listener) {
  Visorium::cLockGuard guard(mNotifyLock);
  mAPIListener.store(listener ? listener : &mDefaultAPIListener, std::memory_order_release);
}

void cAppCore::RemoveAPIListener(cLMAPIListener* listener) {
  Visorium::cLockGuard guard(mNotifyLock);
  // A listener that has already been replaced must not displace its successor.
  if (mAPIListener.load() == listener) mAPIListener.store(&mDefaultAPIListener, std::memory_order_release);
}

void cAppCore::OfferMarkersToAPIListener() {
  int count = mFrameMarkerCount;
  APIListener()->InitialPointCloud(mFrameMarkers, count, kMaxFrameMarkers);
  // The count is a local that the listener can alter, so it is clamped before use: -1 becomes 0,
  // and anything over the array size becomes kMaxFrameMarkers.
  mFrameMarkerCount = std::clamp(count, 0, kMaxFrameMarkers);
}

void cAppCore::SetDrawing(cEngineDrawing* drawing) { mDrawing = drawing; }

cEngineDrawing& cAppCore::Drawing() { return mDrawing ? *mDrawing : NoDrawing(); }

// --- camera-manager notifications ---

void cAppCore::RaiseCameraListChange() {
  {
    // The inner scope releases this lock before RearmDeviceCheck takes mDeviceCheckLock, so the
    // two are not held together here.
    Visorium::cLockGuard guard(mNotifyLock);
    Notify([](cAppCoreListener& l) { l.CameraSettingsChanged(); });
  }
  RearmDeviceCheck();
}

void cAppCore::RearmDeviceCheck() {
  Visorium::cLockGuard guard(mDeviceCheckLock);
  mDeviceCheckTimer.Start();
  mDeviceCheckStart = 1.0;
  mDeviceCheckDone = false;
  // Changes under the same lock as the timer and the done flag, so a reader holding it sees all of
  // them in step.
  ++mCameraListGeneration;
}

void cAppCore::CameraListChanged() { RaiseCameraListChange(); }

void cAppCore::CameraRemoved() { RaiseCameraListChange(); }

void cAppCore::SyncSettingsChanged() {
  Visorium::cLockGuard guard(mNotifyLock);
  Notify([](cAppCoreListener& l) { l.ModuleChanged(); });
}

void cAppCore::OnFrameGroupAvailable() {
  Visorium::cLockGuard guard(mNotifyLock);
  Notify([](cAppCoreListener& l) { l.FrameAvailable(); });
  APIListener()->LMAPIFrameAvailable();
}

// While a hold is alive, calls only set a flag; three changes under one hold lead to a single
// notification at its end.
void cAppCore::NotifyCamerasChanged() {
  if (mCamerasChangedHolds > 0) {
    mCamerasChangedPending = true;
    return;
  }
  mCamerasChangedPending = false;
  Notify([](cAppCoreListener& l) { l.CamerasChanged(); });
}

// The number of exceptions in flight is stored so the destructor can spot one thrown later. A hold
// made during unwinding starts at 1, still sees 1 at its end, and so notifies.
cAppCore::CamerasChangedHold::CamerasChangedHold(cAppCore& core)
    : mCore(core), mUncaught(std::uncaught_exceptions()) {
  ++mCore.mCamerasChangedHolds;
}

// With nested holds only the outermost one notifies. The destructor is noexcept(false) so that an
// exception from the notification can reach the caller.
cAppCore::CamerasChangedHold::~CamerasChangedHold() noexcept(false) {
  if (--mCore.mCamerasChangedHolds > 0 || !mCore.mCamerasChangedPending) return;
  // Unwinding, the change stays pending for the next notification.
  if (std::uncaught_exceptions() > mUncaught) return;
  mCore.NotifyCamerasChanged();
}
void cAppCore::NotifySyncGroupsChanged() {
  Notify([](cAppCoreListener& l) { l.SyncGroupsChanged(); });
}
void cAppCore::NotifySyncGroupSettingsChanged() {
  Notify([](cAppCoreListener& l) { l.SyncGroupSettingsChanged(); });
}
void cAppCore::NotifyCameraSettingsChanged() {
  // One camera change raises two callbacks, the group settings first.
  Notify([](cAppCoreListener& l) {
    l.SyncGroupSettingsChanged();
    l.CameraStateChanged();
  });
}
void cAppCore::NotifyTrackableSelectionChanged() {
  Notify([](cAppCoreListener& l) { l.TrackableSelectionChanged(); });
}
void cAppCore::NotifyShowReconstructionProperties() {
  Notify([](cAppCoreListener& l) { l.ShowReconstructionProperties(); });
}
void cAppCore::NotifyRequestSaveCalibrationTimeline() {
  Notify([](cAppCoreListener& l) { l.RequestSaveCalibrationTimeline(); });
}
void cAppCore::NotifyRequestSaveCalibration(void* result) {
  Notify([result](cAppCoreListener& l) { l.RequestSaveCalibration(result); });
}
void cAppCore::NotifyApplyTrackingLayout() {
  Notify([](cAppCoreListener& l) { l.ApplyTrackingLayout(); });
}
void cAppCore::NotifyApplyDefaultLayout() {
  Notify([](cAppCoreListener& l) { l.ApplyDefaultLayout(); });
  OrderCamerasByAzimuth();
}
