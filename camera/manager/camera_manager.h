#pragma once

#include "camera/core/camera_manager_hooks.h"
#include "camera/frames/camera_status.h"
#include "camera/input/input_manager_listener.h"
#include "camera/manager/camera_manager_listener.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/lock.h"
#include "camera/util/singleton.h"
#include "camera/util/timer.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Visorium {

class Camera;
class CameraList;
class CameraRev16;
class InputManager;
class cInputBase;

// The camera library's process-wide registry of devices. Owns the camera objects and
// starts the input managers the start-up switches enable; creates a camera of the right
// class for each new device, numbers the ordered devices, keeps the system-wide
// synchronisation settings, pushes a common exposure and frame rate to follower devices
// and shuts every device down in parallel at the end.
//
// Threads: device scans run on the input managers' notification threads and on the
// constructing thread (one scan at a time); everything else on the engine's thread,
// except the propagation calls cameras make from their setters. The list lock guards
// the camera list and the sync settings, the rate lock only the rate table; the two are
// never held together, and the listener is always called after the list lock is
// released. Times are seconds on the manager's clock.
class CameraManager : public Singleton<CameraManager>,
                      public cInputManagerListener,
                      public cCameraManagerHooks {
 public:
  static constexpr int kMaxCameras = 256;
  static constexpr int kMaxOrder = 256;
  static constexpr int kMaxNetworkRates = 256;
  static constexpr int kNotInOrder = 9999999;
  static constexpr int kMultiImagerSyncFrequency = 120;
  // Shutdown's wait for every camera to be disconnected, in milliseconds of the clock:
  // cameras still up are shut down again every mReshutdown, until mLimit has passed
  // (tests shorten them).
  struct ShutdownWait {
    int mPoll = 50;
    int mReshutdown = 500;
    int mLimit = 10000;
  };

  // Waits of WaitForInitialization, in milliseconds (tests shorten them).
  struct InitializationWait {
    int mStep = 100;
    int mEmptyWait = 5000;
    int mLimit = 15000;
    int mSettle = 2000;
  };

  // Reads the start-up switches, starts the enabled input managers and scans once.
  CameraManager();
  // Releases locks and storage only; cameras are not deleted.
  ~CameraManager() override;

  void RegisterListener(CameraManagerListener* listener);
  void UnregisterListener(CameraManagerListener* listener);
  double TimeStamp() const { return mClock.Elapsed(); }
  // The running manager's time stamp, 0 when none runs; never creates the manager.
  static double ExistingTimeStamp() {
    const CameraManager* manager = Existing();
    return manager ? manager->TimeStamp() : 0.0;
  }

  // An input manager of another transport, not owned; it reports to this manager and
  // takes part in every scan. Input managers the switches enable are added at
  // construction.
  void AddInputManager(InputManager* manager);
  // A getter and destroyer of the USB input manager singleton, for the USB transport to
  // register at load time; used by the constructor when USB is enabled, and by Shutdown.
  using InputManagerGetter = InputManager* (*)();
  using InputManagerDestroyer = void (*)();
  static void RegisterUSBInputManager(InputManagerGetter getter,
                                      InputManagerDestroyer destroyer);

  // --- look-ups (each returned camera carries one added use; give it back with
  // Camera::Release) ---
  Camera* GetCameraByID(int id);
  Camera* GetDeviceByID(int id);
  Camera* GetHubByID(int id);
  Camera* GetCameraBySerial(int serial);
  Camera* GetFirstCamera();
  bool AreCamerasInitialized();
  bool AreAllCamerasDisconnected();
  bool HasMultiImagerDevice();
  bool HasFollowerDevice();
  bool HasRevision21Camera() override;
  int CameraCount();

  // --- settings across cameras ---
  int MostCommonExposure();
  int MostCommonFrameRate();
  void PropagateExposure();
  // Applies MostCommonFrameRate (not rate) to the followers; with respectFixed, devices
  // that ignore rate propagation are skipped. Cameras call it from SetFrameRate.
  void PropagateFrameRate(Camera* source, int rate, bool respectFixed) override;
  void TakeSnapshot();

  // --- order and numbering ---
  void SetCameraOrder(const int* serials, int count);
  void SortCameras();
  void AddCamera(Camera* camera);

  // --- network cameras ---
  void SetNetworkCameraRate(int serial, int rate);
  void RemoveNetworkCameraRate(int serial);
  int MaxNetworkCameraRate();

  // --- power and shutdown ---
  void SuspendAll();
  void ResumeAll();
  bool WaitForInitialization();
  void SetInitializationWait(const InitializationWait& wait) { mWait = wait; }
  void SetShutdownWait(const ShutdownWait& wait) { mShutdownWait = wait; }
  // Stops scans, shuts every camera down on a thread per camera, then destroys the
  // input managers it started. Cameras stay listed; the manager lives on.
  void Shutdown();
  // After Shutdown: hands over every camera object still listed, for an owner that ends
  // the process's use of cameras (the engine library's final clean-up) to delete.
  std::vector<Camera*> TakeCameras();
  void ReleaseIfUnused(Camera* camera) override;

  // --- device scan and creation ---
  void UpdateCameras();
  Camera* CreateCameraByRevision(int revision, bool initialize, int serial);
  // Devices no camera class claims: each is told once here (status key 0, "No camera
  // class for device kind N") and in the log (standard error), then offered again at
  // every scan without a word.
  cCameraStatus& DeviceStatus() { return mDeviceStatus; }
  bool AlternateFirmwarePresent() const { return mAlternateFirmware; }

  // --- synchronisation settings ---
  void GetSyncSettings(SyncSettings& out) override;
  int SyncMode();
  bool IsSyncExternal();
  // Throws the text of a device that refuses the settings; the held settings then stay
  // as they were before the call.
  void SetSyncSettings(const SyncSettings& next) override;
  SyncCapabilities GetSyncCapabilities();
  std::string SyncDeviceStatus();
  void ApplyToInitializedCameras(bool recording);

  // --- cInputManagerListener (input managers' threads) ---
  void DevicesChanged() override;
  void DeviceRemoved() override;

  // --- cCameraManagerHooks (cameras' setter threads) ---
  void PropagateExposure(Camera* camera, int value) override;
  bool AlternateFirmware() override { return mAlternateFirmware; }

 private:
  friend class CameraList;

  // Snapshot support: drops Disconnected devices (deleting unused network ones), then
  // copies the devices the filter takes.
  void FillList(CameraList& list, bool (*take)(Camera*));
  Camera* FindInitializedByID(int id, bool (*accept)(Camera*));
  bool HasMultiImagerLocked();
  void AppendCamera(Camera* camera);
  // A bar's imagers and the device join the list in the device's order (scan lock held).
  void AddMultiImager(CameraRev16* device, cInputBase* input);
  void ReportUnclaimed(InputManager* manager, cInputBase* input, int kind);   // scan lock held
  void ApplySyncPassesLocked(const SyncSettings& previous);
  // The device that speaks for synchronisation: with a multi-imager present the last
  // multi-imager follower, else the first follower; null when there is none.
  Camera* SyncSourceLocked(bool initializedOnly);
  void UpdateMaxNetworkRateLocked();   // under the rate lock
  template <class Read>
  int MostCommon(Read read);
  CameraManagerListener* Listener() { return mListener.load(std::memory_order_acquire); }

  std::vector<InputManager*> mInputManagers;   // not owned; guarded by the scan lock
  bool mUSBStarted = false;        // the singletons this manager started; Shutdown
  bool mEthernetStarted = false;   // destroys them
  std::vector<Camera*> mCameras;
  SyncSettings mSyncSettings;
  cLock mListLock;   // guards mCameras, mSyncSettings, mDeviceName and the order
  cTimer mClock;
  std::atomic<CameraManagerListener*> mListener{nullptr};
  std::atomic<bool> mSuspended{false};
  bool mAlternateFirmware = false;
  int32_t mPreferredOrder[kMaxOrder] = {};
  int32_t mPreferredCount = 0;
  int32_t mNetworkRates[kMaxNetworkRates][2] = {};
  int32_t mNetworkRateCount = 0;
  cLock mRateLock;   // guards the rate table and its maximum
  int32_t mMaxNetworkRate = 0;
  char mDeviceName[128] = {};
  cLock mScanLock;   // one device scan at a time, so no input is claimed twice
  std::set<std::pair<std::string, int>> mUnclaimed;   // path and kind told of; scan lock
  cCameraStatus mDeviceStatus;
  InitializationWait mWait;
  ShutdownWait mShutdownWait;
};

}  // namespace Visorium
