/*
 * Turns the devices reported by the input managers into listed, numbered cameras and lets the rest
 * of the library look them up. A notification runs a scan, which asks the factory or the listener
 * for a camera, attaches its input and appends it to one shared list; numbering, look-ups,
 * snapshots, propagation and sync settings then all walk that list under the list lock. Methods
 * whose names end in Locked expect the caller to hold the lock already. Shutdown empties the scan
 * list first, then closes the cameras, then destroys the transports; TakeCameras comes after it.
 */
#include "camera/manager/camera_manager.h"

#include "camera/core/camera.h"
#include "camera/ethernet/input_manager_ethernet.h"
#include "camera/frames/time_stamp.h"
#include "camera/input/input_manager.h"
#include "camera/devices/camera_rev16.h"
#include "camera/manager/camera_factory.h"
#include "camera/manager/camera_list.h"
#include "camera/util/startup_settings.h"
#include "camera/util/thread.h"
#include "platform/native_thread.h"
#include "platform/performance_counter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Visorium {

namespace {

// The clock frames and status texts are stamped with while a manager lives. Kept as a
// start count rather than a manager pointer, so a clock reading never touches a
// manager that is being destroyed.
std::atomic<int64_t> gClockStart{0};
std::atomic<CameraManager*> gClockOwner{nullptr};

// Seconds since the latest manager was constructed: ticks elapsed divided by ticks per second.
// With a start of 5,000,000, a reading of 20,000,000 and a frequency of 10,000,000 it gives 1.5.
double ManagerClock() {
  return static_cast<double>(Platform::PerformanceCounter() - gClockStart.load()) /
         static_cast<double>(Platform::PerformanceFrequency());
}

// Static and atomic because the USB transport registers before any manager exists. The constructor
// reads the getter once, so a registration made later does not add USB to a manager already
// running.
std::atomic<CameraManager::InputManagerGetter> gUSBGetter{nullptr};
std::atomic<CameraManager::InputManagerDestroyer> gUSBDestroyer{nullptr};

InputManager* EthernetInputManager() { return InputManagerEthernet::Instance(); }
void DestroyEthernetInputManager() { Singleton<InputManagerEthernet>::Destroy(); }

// Thread body of Shutdown's parallel pass. The thread's data is the camera pointer given to Start,
// so the camera must outlive the matching Wait.
uint32_t ShutdownRoutine(cThread* thread) {
  static_cast<Camera*>(thread->Data())->ForceShutdown();
  thread->SetRunning(false);
  return 0;
}

bool IsSyncDevice(Camera* camera) { return !camera->HasOwnExposure(); }
bool IsHubDevice(Camera* camera) { return camera->IsHub(); }
bool AnyDevice(Camera*) { return true; }

}  // namespace

// --- construction ---

CameraManager::CameraManager() {
  mClock.Start();
  // The start count is stored before the time source is installed, so no stamp is computed from an
  // older start.
  gClockStart.store(Platform::PerformanceCounter());
  gClockOwner.store(this);
  SetTimeStampSource(&ManagerClock);

  cVisoriumStartupSettings* startup = cVisoriumStartupSettings::Instance();
  // The probe has to run before the result is read, and both before the first scan below, which
  // passes the flag to the factory for each device.
  startup->ProbeAlternateFirmware();
  mAlternateFirmware = startup->AlternateFirmwarePresent();

  // Installed before the scan at the end, so cameras created there already find the manager behind
  // their hooks.
  SetCameraManagerHooks(this);

  InputManagerGetter usb = gUSBGetter.load();
  // USB needs both the switch and a registered getter, and the getter may still return null. Only
  // a manager really obtained sets the started flag, which later decides whether Shutdown calls
  // the destroyer.
  if (startup->USBEnabled() && usb) {
    if (InputManager* manager = usb()) {
      mInputManagers.push_back(manager);
      mUSBStarted = true;
    }
  }
  if (startup->EthernetEnabled()) {
    mInputManagers.push_back(EthernetInputManager());
    mEthernetStarted = true;
  }
  for (InputManager* manager : mInputManagers) manager->SetListener(this);
  {
    cLockGuard guard(mListLock);
    mCameras.clear();
  }
  UpdateCameras();
}

CameraManager::~CameraManager() {
  // Waits for a scan in progress to end, and keeps the input manager list still while the
  // listeners are detached.
  cLockGuard scanGuard(mScanLock);
  for (InputManager* manager : mInputManagers) {
    // A listener that someone else has set in the meantime is left in place; the hooks below are
    // treated the same way.
    if (manager->Listener() == this) manager->SetListener(nullptr);
  }
  if (CameraManagerHooks() == this) SetCameraManagerHooks(nullptr);
  CameraManager* self = this;
  // Clears the time source only if this manager is still the clock's owner. If a newer manager has
  // taken over, the exchange fails and its clock stays installed.
  if (gClockOwner.compare_exchange_strong(self, nullptr)) SetTimeStampSource(nullptr);
}

void CameraManager::RegisterUSBInputManager(InputManagerGetter getter,
                                            InputManagerDestroyer destroyer) {
  gUSBGetter.store(getter);
  gUSBDestroyer.store(destroyer);
}

void CameraManager::AddInputManager(InputManager* manager) {
  if (!manager) return;
  {
    cLockGuard scanGuard(mScanLock);
    mInputManagers.push_back(manager);
  }
  // Set after the scan lock is released, because a notification ends in UpdateCameras, which takes
  // that lock. The manager is already in the list by then, so such a scan includes it.
  manager->SetListener(this);
}

void CameraManager::RegisterListener(CameraManagerListener* listener) {
  mListener.store(listener, std::memory_order_release);
}

void CameraManager::UnregisterListener(CameraManagerListener* listener) {
  // Removes the listener only while it is the registered one, so a late call from a replaced
  // listener cannot remove its successor. On failure the exchange overwrites only the local
  // parameter.
  mListener.compare_exchange_strong(listener, nullptr, std::memory_order_acq_rel);
}

// --- look-ups ---

Camera* CameraManager::FindInitializedByID(int id, bool (*accept)(Camera*)) {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (camera->CameraID() != id) continue;
    if (!camera->IsInitialized() || !accept(camera)) return nullptr;
    // The use is added while the list lock is held. FillList tests the use count under the same
    // lock, so it cannot delete a network camera between its being found here and being counted as
    // used.
    camera->AddUser();
    return camera;
  }
  return nullptr;
}

Camera* CameraManager::GetCameraByID(int id) { return FindInitializedByID(id, &AnyDevice); }

Camera* CameraManager::GetDeviceByID(int id) { return FindInitializedByID(id, &IsSyncDevice); }

Camera* CameraManager::GetHubByID(int id) { return FindInitializedByID(id, &IsHubDevice); }

Camera* CameraManager::GetCameraBySerial(int serial) {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (camera->IsInitialized() && !camera->IsDisconnected() && camera->Serial() == serial) {
      camera->AddUser();
      return camera;
    }
  }
  return nullptr;
}

Camera* CameraManager::GetFirstCamera() {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (camera->IsInitialized() && !camera->IsDisconnected() && !camera->IsHub()) {
      camera->AddUser();
      return camera;
    }
  }
  return nullptr;
}

// Disconnected cameras do not hold the answer back, and an empty list counts as initialized;
// WaitForInitialization therefore returns true when no device exists.
bool CameraManager::AreCamerasInitialized() {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (!camera->IsInitialized() && !camera->IsDisconnected()) return false;
  }
  return true;
}

// True for an empty list, which lets Shutdown's waiting loop end at once when there are no
// cameras.
bool CameraManager::AreAllCamerasDisconnected() {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (!camera->IsDisconnected()) return false;
  }
  return true;
}

bool CameraManager::HasMultiImagerLocked() {
  for (Camera* camera : mCameras) {
    if (camera->IsMultiImager()) return true;
  }
  return false;
}

bool CameraManager::HasMultiImagerDevice() {
  cLockGuard guard(mListLock);
  return HasMultiImagerLocked();
}

bool CameraManager::HasFollowerDevice() {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (camera->IsFollowerDevice()) return true;
  }
  return false;
}

bool CameraManager::HasRevision21Camera() {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (camera->Revision() == 21) return true;
  }
  return false;
}

int CameraManager::CameraCount() {
  cLockGuard guard(mListLock);
  return static_cast<int>(mCameras.size());
}

// Works in three steps: drop disconnected devices, offer the remaining ones to the filter, then
// delete the collected ones. The predicate has a side effect, which is sound because remove_if
// applies it exactly once per element.
void CameraManager::FillList(CameraList& list, bool (*take)(Camera*)) {
  std::vector<Camera*> doomed;
  {
    cLockGuard guard(mListLock);
    auto kept = std::remove_if(mCameras.begin(), mCameras.end(), [&](Camera* camera) {
      if (!camera->IsDisconnected()) return false;
      // A network device still in use stays until a snapshot finds it unused: its last
      // user's release frees nothing, and dropped now it would be freed by nobody.
      if (!camera->IsGroupKind2()) return true;
      // Reached only by disconnected network devices. The ones kept here remain in mCameras but
      // are left out of the snapshot by the test in the loop below.
      if (camera->UseCount() > 0) return false;
      doomed.push_back(camera);
      return true;
    });
    mCameras.erase(kept, mCameras.end());
    for (Camera* camera : mCameras) {
      if (!camera->IsDisconnected() && take(camera)) list.Add(camera);
    }
  }
  // Destroyed outside the list lock: a camera's destructor stops its command thread.
  for (Camera* camera : doomed) delete camera;
}

// --- settings across cameras ---

template <class Read>
int CameraManager::MostCommon(Read read) {
  struct Tally {
    int32_t value;
    int32_t count;
  };
  Tally tallies[kMaxCameras];
  int tallyCount = 0;
  {
    cLockGuard guard(mListLock);
    if (mCameras.empty()) return 0;
    for (Camera* camera : mCameras) {
      if (!camera->HasOwnExposure()) continue;
      const int value = read(camera);
      int i = 0;
      while (i < tallyCount && tallies[i].value != value) ++i;
      if (i < tallyCount) {
        ++tallies[i].count;
      } else if (tallyCount < kMaxCameras) {
        tallies[tallyCount++] = {value, 1};   // further distinct values go uncounted
      }
    }
  }
  if (tallyCount == 0) return 0;
  int best = 0;
  for (int i = 1; i < tallyCount; ++i) {
    // The strict comparison lets the value met first in list order win a tie: 100, 120, 120 gives
    // 120, while 100, 120 gives 100.
    if (tallies[i].count > tallies[best].count) best = i;
  }
  return tallies[best].value;
}

int CameraManager::MostCommonExposure() {
  return MostCommon([](Camera* camera) { return camera->Exposure(); });
}

int CameraManager::MostCommonFrameRate() {
  return MostCommon([](Camera* camera) { return camera->FrameRate(); });
}

void CameraManager::PropagateExposure() {
  // Computed before the lock below is taken, since MostCommon takes the list lock itself. A result
  // of 0 leaves the followers as they are.
  const int exposure = MostCommonExposure();
  if (exposure == 0) return;
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (camera->IsFollowerDevice() && camera->IsInitialized() && !camera->HasOwnExposure()) {
      camera->SetExposure(exposure);
    }
  }
}

// The hook's arguments are ignored because the common value is worked out afresh from all cameras:
// one camera's new exposure reaches the followers only if it is the most common one.
void CameraManager::PropagateExposure(Camera* camera, int value) {
  (void)camera, (void)value;
  PropagateExposure();
}

void CameraManager::PropagateFrameRate(Camera* source, int rate, bool respectFixed) {
  (void)source, (void)rate;
  // The majority decides, not the caller's rate: with three cameras at 100 and a fourth being set
  // to 240, the followers get 100.
  const int common = MostCommonFrameRate();
  if (common == 0) return;
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (!camera->IsFollowerDevice() || !camera->IsInitialized() || camera->HasOwnExposure()) {
      continue;
    }
    if (respectFixed && camera->IgnoresRatePropagation()) continue;
    camera->SetFrameRate(common);
  }
}

void CameraManager::TakeSnapshot() {
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) {
    if (camera->IsInitialized()) camera->TakeSnapshot(SyncSettings(mSyncSettings));
  }
}

// --- order and numbering ---

void CameraManager::SetCameraOrder(const int* serials, int count) {
  {
    cLockGuard guard(mListLock);
    // A null array or a negative count gives 0, which clears the preferred order; entries past 256
    // are cut off.
    const int kept = serials ? std::clamp(count, 0, kMaxOrder) : 0;
    for (int i = 0; i < kept; ++i) mPreferredOrder[i] = serials[i];
    mPreferredCount = kept;
  }
  SortCameras();
}

// Numbers the ordered, connected devices: those in the preferred order first, in that order, then
// the rest by ascending serial. Serials 30, 10, 20 with only 20 preferred sort to 10, 20, 30 and
// then to 20, 10, 30, since the unlisted ones share position 9999999.
void CameraManager::SortCameras() {
  struct Record {
    Camera* camera;
    int32_t serial;
    int32_t position;
  };
  cLockGuard guard(mListLock);
  Record records[kMaxCameras];
  int count = 0;
  bool hasGroupKind1 = false;
  for (Camera* camera : mCameras) {
    // Tested before the two skips below, so a disconnected or unordered device, or one past the
    // limit, still moves the numbering base.
    if (camera->IsGroupKind1() && !camera->IsHub()) hasGroupKind1 = true;
    if (count >= kMaxCameras) continue;   // the first 256 ordered devices are numbered
    if (!camera->IsOrderedDevice() || camera->IsDisconnected()) continue;
    const int serial = camera->Serial();
    int position = kNotInOrder;
    for (int i = 0; i < mPreferredCount; ++i) {
      if (mPreferredOrder[i] == serial) {
        position = i;
        break;
      }
    }
    records[count++] = {camera, serial, position};
  }
  // Bubble sorts are stable: the second sort keeps serial order among equal positions.
  auto bubble = [&](auto key) {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (int i = 0; i + 1 < count; ++i) {
        // Only a strictly greater key swaps. Swapping equal keys would lose the stability the
        // second sort relies on, and the loop would never finish.
        if (key(records[i]) > key(records[i + 1])) {
          std::swap(records[i], records[i + 1]);
          swapped = true;
        }
      }
    }
  };
  bubble([](const Record& r) { return r.serial; });
  bubble([](const Record& r) { return r.position; });
  // One non-hub device of group kind 1 shifts the whole numbering: three devices get 101, 102, 103
  // instead of 1, 2, 3.
  const int first = hasGroupKind1 ? 101 : 1;
  for (int i = 0; i < count; ++i) records[i].camera->UpdateHardwareID(first + i);
}

void CameraManager::AppendCamera(Camera* camera) {
  cLockGuard guard(mListLock);
  // Checked before the push, so the new camera does not count itself. Only the first multi-imager
  // sets the frequency; later ones leave a value changed since then alone.
  if (camera->IsMultiImager() && !HasMultiImagerLocked()) {
    mSyncSettings.mInternalSyncFrequency = static_cast<float>(kMultiImagerSyncFrequency);
  }
  mCameras.push_back(camera);
}

void CameraManager::AddCamera(Camera* camera) {
  if (!camera) return;
  AppendCamera(camera);
  SortCameras();
}

// --- network cameras ---

void CameraManager::SetNetworkCameraRate(int serial, int rate) {
  cLockGuard guard(mRateLock);
  int i = 0;
  while (i < mNetworkRateCount && mNetworkRates[i][0] != serial) ++i;
  if (i < mNetworkRateCount) {
    mNetworkRates[i][1] = rate;
  } else if (mNetworkRateCount < kMaxNetworkRates) {
    mNetworkRates[mNetworkRateCount][0] = serial;
    mNetworkRates[mNetworkRateCount][1] = rate;
    ++mNetworkRateCount;
  }
  UpdateMaxNetworkRateLocked();
}

void CameraManager::RemoveNetworkCameraRate(int serial) {
  cLockGuard guard(mRateLock);
  for (int i = 0; i < mNetworkRateCount; ++i) {
    if (mNetworkRates[i][0] != serial) continue;
    // The last entry moves into the gap, so the table stays dense without shifting; its order
    // carries no meaning. When the removed entry is the last one, it is copied onto itself.
    --mNetworkRateCount;
    mNetworkRates[i][0] = mNetworkRates[mNetworkRateCount][0];
    mNetworkRates[i][1] = mNetworkRates[mNetworkRateCount][1];
    break;
  }
  UpdateMaxNetworkRateLocked();
}

void CameraManager::UpdateMaxNetworkRateLocked() {
  // Rebuilt from zero each time, because lowering or removing the highest rate must bring the
  // maximum down. An empty table gives 0.
  mMaxNetworkRate = 0;
  for (int j = 0; j < mNetworkRateCount; ++j) {
    mMaxNetworkRate = std::max(mMaxNetworkRate, mNetworkRates[j][1]);
  }
}

int CameraManager::MaxNetworkCameraRate() {
  cLockGuard guard(mRateLock);
  return mMaxNetworkRate;
}

// --- power and shutdown ---

void CameraManager::SuspendAll() {
  // Set before the inputs are suspended, so removals reported while they go down are ignored by
  // DeviceRemoved. ResumeAll clears it only after every input has resumed.
  mSuspended = true;
  cLockGuard guard(mListLock);
  for (Camera* camera : mCameras) camera->SuspendInput();
}

void CameraManager::ResumeAll() {
  {
    cLockGuard guard(mListLock);
    for (Camera* camera : mCameras) camera->ResumeInput();
  }
  mSuspended = false;
}

// Waits until the cameras are initialized, or the limit is reached, and the device count has been
// steady for the settle time. Time is counted in sleep steps, not read from a clock.
bool CameraManager::WaitForInitialization() {
  const InitializationWait wait = mWait;
  int devices = CameraCount();
  // Starting one settle time in the past means that devices already listed need no settling: if
  // all are ready, 0 - (-2000) >= 2000 ends the wait without a sleep.
  int lastChange = -wait.mSettle;
  if (devices == 0) {
    // An empty list waits the full time, even if devices turn up meanwhile, and then settles as
    // well. With the defaults and no device at all, that is 5000 + 2000 milliseconds before
    // returning true.
    for (int slept = 0; slept < wait.mEmptyWait; slept += wait.mStep) {
      Platform::SleepMilliseconds(wait.mStep);
      if (CameraCount() == devices) lastChange = 0;
    }
  }
  int elapsed = 0;
  for (;;) {
    const bool ready = AreCamerasInitialized();
    // The limit replaces only the readiness test; the settle time applies either way. A device
    // count that changes at 14500 keeps the loop running until 16500, past the limit of 15000.
    if ((ready || elapsed >= wait.mLimit) && elapsed - lastChange >= wait.mSettle) break;
    Platform::SleepMilliseconds(wait.mStep);
    elapsed += wait.mStep;
    const int now = CameraCount();
    if (now != devices) {
      devices = now;
      lastChange = elapsed;
    }
  }
  return AreCamerasInitialized();
}

void CameraManager::Shutdown() {
  // No scan after this: the input managers leave the scan list and stop reporting here.
  std::vector<InputManager*> managers;
  bool usbStarted;
  bool ethernetStarted;
  {
    cLockGuard scanGuard(mScanLock);
    managers.swap(mInputManagers);
    // Exchanged for false along with the swap, so a second Shutdown finds no input managers and
    // destroys nothing again.
    usbStarted = std::exchange(mUSBStarted, false);
    ethernetStarted = std::exchange(mEthernetStarted, false);
  }
  for (InputManager* manager : managers) {
    if (manager->Listener() == this) manager->SetListener(nullptr);
  }

  // Every camera closes its input before the transports are destroyed: a transport's
  // destructor deletes the inputs it handed out.
  std::vector<Camera*> cameras;
  {
    cLockGuard guard(mListLock);
    // A copy, so the list lock is free while the threads run and hooks that cameras call from
    // there can take it.
    cameras = mCameras;
  }
  // One thread per camera, at most 256 at a time.
  for (size_t first = 0; first < cameras.size(); first += kMaxCameras) {
    cThread threads[kMaxCameras];
    const size_t end = std::min(cameras.size(), first + kMaxCameras);
    for (size_t i = first; i < end; ++i) threads[i - first].Start(&ShutdownRoutine, cameras[i]);
    for (size_t i = first; i < end; ++i) threads[i - first].Wait();
  }
  // An imager of a bar is brought back by its device's initialisation if that ran while it
  // was shut down: such cameras are shut down again, and the wait is bounded by the clock
  // (a pass of shutting down again takes time of its own).
  using Clock = std::chrono::steady_clock;
  const ShutdownWait wait = mShutdownWait;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait.mLimit);
  // Set to now, so the first repeat pass runs at once if any camera is still up; later passes are
  // mReshutdown apart. They run one camera after another on this thread.
  Clock::time_point nextPass = Clock::now();
  while (!AreAllCamerasDisconnected()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    if (now >= nextPass) {
      nextPass = now + std::chrono::milliseconds(wait.mReshutdown);
      std::vector<Camera*> revived;
      {
        cLockGuard guard(mListLock);
        for (Camera* camera : mCameras) {
          if (!camera->IsDisconnected()) revived.push_back(camera);
        }
      }
      for (Camera* camera : revived) camera->ForceShutdown();
      continue;
    }
    const auto untilNext = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextPass, deadline) - now);
    // Sleeps until the next pass or the deadline, at most mPoll: 400 milliseconds left gives 50,
    // and 30 left gives 30. The lower bound of 1 prevents spinning when the remainder rounds down
    // to 0, and the inner max keeps the clamp's bounds in order for a poll of 0.
    Platform::SleepMilliseconds(static_cast<int>(std::clamp<long long>(untilNext.count(), 1, std::max(1, wait.mPoll))));
  }

  // Destroyed without the scan lock: a transport's destructor waits for its threads.
  if (usbStarted) {
    if (InputManagerDestroyer usb = gUSBDestroyer.load()) usb();
  }
  if (ethernetStarted) DestroyEthernetInputManager();
}

// The swap empties the list, so ownership passes to the caller and a second call returns nothing.
std::vector<Camera*> CameraManager::TakeCameras() {
  cLockGuard guard(mListLock);
  std::vector<Camera*> cameras;
  cameras.swap(mCameras);
  return cameras;
}

void CameraManager::ReleaseIfUnused(Camera* camera) {
  // Disconnected devices leave the list at the next snapshot.
  (void)camera;
}

// --- input-manager notifications ---

void CameraManager::DevicesChanged() {
  UpdateCameras();
  if (CameraManagerListener* listener = Listener()) listener->CameraListChanged();
}

// The listener is told before renumbering, so during its callback the remaining cameras still
// carry their earlier hardware ids. Nothing happens while suspended.
void CameraManager::DeviceRemoved() {
  if (mSuspended) return;
  UpdateCameras();
  if (CameraManagerListener* listener = Listener()) listener->CameraRemoved();
  SortCameras();
}

// --- device scan and creation ---

void CameraManager::UpdateCameras() {
  cLockGuard scanGuard(mScanLock);
  cCameraFactory* factory = cCameraFactory::Instance();
  for (InputManager* manager : mInputManagers) {
    manager->Refresh();
    for (int i = 0; i < manager->DeviceCount(); ++i) {
      int kind = 0;
      manager->DeviceInfo(i, kind);
      cInputBase* input = manager->Device(i);
      if (!input) continue;
      Camera* camera = nullptr;
      if (kind == cCameraFactory::kExternalDeviceKind) {
        // Devices of the external kind are built by the listener, called with the scan lock held.
        // Without a listener, or when it returns null, the device is passed over without a report
        // and offered again at the next scan.
        CameraManagerListener* listener = Listener();
        if (listener) camera = listener->CreateCamera(cCameraFactory::kExternalDeviceType);
        if (!camera) continue;
      } else {
        camera = factory->CreateForDeviceKind(kind, mAlternateFirmware);
        if (!camera) {
          ReportUnclaimed(manager, input, kind);   // offered again at the next scan
          continue;
        }
        camera->SetName(manager->Name());
      }
      if (auto* bar = dynamic_cast<CameraRev16*>(camera)) {
        // The imagers exist before the device talks: its configuration reply names them.
        AddMultiImager(bar, input);
        bar->AttachInput(input);
      } else {
        // The input is attached before the camera is listed, so nobody can find it in the list
        // without its input.
        camera->AttachInput(input);
        AddCamera(camera);
      }
    }
  }
}

// List order is imager 1, device, imager 2 for a three-imager device, and imager 2, device
// otherwise, where the second child is null. The children are set last, before the caller attaches
// the device's input.
void CameraManager::AddMultiImager(CameraRev16* device, cInputBase* input) {
  cCameraFactory* factory = cCameraFactory::Instance();
  auto makeImager = [&](int position) {
    Camera* made = factory->CreateImager();
    auto* imager = dynamic_cast<CameraRev16Child*>(made);
    if (!imager) {
      // An object of another class is deleted and null goes on to SetChildren in its place;
      // nothing has been listed at this point.
      delete made;
      return imager;
    }
    imager->SetupImager(device, position, input);
    AddCamera(imager);
    return imager;
  };
  const bool three = device->IsThreeImager();
  CameraRev16Child* first = makeImager(three ? 1 : 2);
  AddCamera(device);
  CameraRev16Child* second = three ? makeImager(2) : nullptr;
  device->SetChildren(first, second);
}

void CameraManager::ReportUnclaimed(InputManager* manager, cInputBase* input, int kind) {
  const std::string path = input->Path();
  // The insert fails for a path and kind already told of, which keeps repeated scans quiet. The
  // same path with another kind is reported anew.
  if (!mUnclaimed.insert({path, kind}).second) return;
  char text[cCameraStatus::kTextBytes];
  std::snprintf(text, sizeof(text), "No camera class for device kind %d", kind);
  mDeviceStatus.Post(0, 30.0, text);
  std::fprintf(stderr, "%s: no camera class for device kind %d (%s); left unclaimed\n", manager->Name(), kind,
               path.c_str());
}

// Builds a camera without a scan and does not list it: the caller holds the object and may pass it
// to AddCamera. With initialize false it comes back without device information.
Camera* CameraManager::CreateCameraByRevision(int revision, bool initialize, int serial) {
  Camera* camera = cCameraFactory::Instance()->CreateForRevision(revision);
  if (!camera || !initialize) return camera;
  DeviceInformation info;
  info.mWidth = revision == 11 ? 832 : 640;
  info.mHeight = revision == 11 ? 832 : 480;
  info.mRate = revision == 11 ? 250 : 100;
  info.mRevision = revision;
  // A serial of 0 asks for a made-up one: camera id 3 gives 10003, and revision 11 is then named
  // "CameraRev11 #10003".
  info.mSerial = serial != 0 ? serial : camera->CameraID() + 10000;
  info.mHardwareID = 0;
  char name[Camera::kMaxNameLength];
  std::snprintf(name, sizeof(name), "CameraRev%d #%d", revision, info.mSerial);
  info.mName = name;
  camera->SetDeviceInfo(info);
  if (revision == 11 || revision == 23) camera->SetState(kStateInitialized);
  return camera;
}

// --- synchronisation settings ---

void CameraManager::GetSyncSettings(SyncSettings& out) {
  cLockGuard guard(mListLock);
  out = mSyncSettings;
}

int CameraManager::SyncMode() {
  cLockGuard guard(mListLock);
  return mSyncSettings.mMode;
}

bool CameraManager::IsSyncExternal() {
  cLockGuard guard(mListLock);
  return mSyncSettings.mMode == 2 ||
         (mSyncSettings.mMode == 1 && mSyncSettings.mOutput1PulseType == 0);
}

// Two full passes: every initialized camera gets the hub settings before any gets the ordinary
// sync settings. The caller must hold the list lock and have stored the new settings in
// mSyncSettings.
void CameraManager::ApplySyncPassesLocked(const SyncSettings& previous) {
  const bool multiImager = HasMultiImagerLocked();
  SyncSettings defaults;
  for (Camera* camera : mCameras) {
    if (!camera->IsInitialized()) continue;
    // With a multi-imager present, the other devices receive defaults as both new and previous
    // settings, so the held settings reach the multi-imagers alone.
    if (multiImager && !camera->IsMultiImager()) {
      camera->ApplyHubSyncSettings(defaults, defaults);
    } else {
      camera->ApplyHubSyncSettings(mSyncSettings, previous);
    }
  }
  for (Camera* camera : mCameras) {
    if (!camera->IsInitialized()) continue;
    if (multiImager && !camera->IsMultiImager()) {
      camera->ApplySyncSettings(defaults, defaults);
    } else {
      camera->ApplySyncSettings(mSyncSettings, previous);
    }
  }
}

void CameraManager::SetSyncSettings(const SyncSettings& next) {
  {
    cLockGuard guard(mListLock);
    const SyncSettings previous = mSyncSettings;
    mSyncSettings = next;
    // The caller's recording flag is discarded; only ApplyToInitializedCameras raises it.
    mSyncSettings.mRecording = false;
    try {
      ApplySyncPassesLocked(previous);
    } catch (...) {
      // A refused request is not kept: the held settings stay what the devices had.
      mSyncSettings = previous;
      throw;
    }
  }
  // Called after the lock is released, so the listener can read the settings back. A refusal
  // leaves by the rethrow and sends no notification.
  if (CameraManagerListener* listener = Listener()) listener->SyncSettingsChanged();
}

Camera* CameraManager::SyncSourceLocked(bool initializedOnly) {
  auto follower = [&](Camera* camera) {
    return camera->IsFollowerDevice() && (!initializedOnly || camera->IsInitialized());
  };
  Camera* source = nullptr;
  // If a multi-imager is listed but none qualifies as a follower, the result is null even when
  // other followers exist.
  if (HasMultiImagerLocked()) {
    for (Camera* camera : mCameras) {
      if (camera->IsMultiImager() && follower(camera)) source = camera;
    }
  } else {
    for (Camera* camera : mCameras) {
      if (follower(camera)) return camera;
    }
  }
  return source;
}

SyncCapabilities CameraManager::GetSyncCapabilities() {
  SyncCapabilities capabilities;
  cLockGuard guard(mListLock);
  if (Camera* source = SyncSourceLocked(false)) source->GetSyncCapabilities(capabilities);
  return capabilities;
}

std::string CameraManager::SyncDeviceStatus() {
  cLockGuard guard(mListLock);
  Camera* source = SyncSourceLocked(true);
  if (!source) return std::string();
  const std::string name = source->Name();
  // Names longer than 127 characters are cut, which leaves room for the terminator.
  const size_t length = std::min(name.size(), sizeof(mDeviceName) - 1);
  name.copy(mDeviceName, length);
  mDeviceName[length] = '\0';
  return std::string(mDeviceName);
}

// First hands the flag to every initialized camera, then reapplies the sync settings if the output
// depends on recording. In mode 1 with pulse type 3, a first call with true runs the passes;
// repeating it returns early because the flag is unchanged.
void CameraManager::ApplyToInitializedCameras(bool recording) {
  {
    cLockGuard guard(mListLock);
    for (Camera* camera : mCameras) {
      if (camera->IsInitialized()) camera->SetSyncOption(recording);
    }
  }
  cLockGuard guard(mListLock);
  const bool recordingOutput =
      mSyncSettings.mOutput1PulseType == 2 || mSyncSettings.mOutput1PulseType == 3;
  if (mSyncSettings.mMode != 1 || !recordingOutput || recording == mSyncSettings.mRecording) {
    return;
  }
  const SyncSettings previous = mSyncSettings;
  mSyncSettings.mRecording = recording;
  ApplySyncPassesLocked(previous);
}

}  // namespace Visorium
