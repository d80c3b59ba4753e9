// Camera manager: look-ups, most-common values and their propagation, numbering,
// network rates, snapshots, notifications, waiting and parallel shutdown.
#include "camera/tests/manager/manager_test_support.h"

#include "camera/core/camera_manager_hooks.h"
#include "camera/frames/time_stamp.h"
#include "camera/manager/camera_factory.h"
#include "camera/manager/camera_list.h"
#include "camera/manager/camera_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <thread>
#include <memory>
#include <mutex>
#include <chrono>
#include <atomic>

namespace Visorium {
namespace {

using namespace Testing;

// A manager built with both transports off and installed as the process instance.
class CameraManagerTest : public ::testing::Test {
 protected:
  // Destroying first discards an instance left by an earlier test, so Instance() builds a fresh
  // manager. Table-driven tests also call TearDown and SetUp by hand to restart between cases.
  void SetUp() override {
    Singleton<CameraManager>::Destroy();
    mManager = CameraManager::Instance();
  }
  // The manager goes before the cameras, because it holds plain pointers to objects that mCameras
  // owns.
  void TearDown() override {
    Singleton<CameraManager>::Destroy();
    for (auto& camera : mCameras) camera.reset();
  }
  // Creates a camera owned by the fixture but does not register it, so a test can set its kind
  // flags and state before AddCamera. The returned pointer survives growth of the vector, which
  // moves only the unique_ptrs.
  FakeCamera* Add(int serial = 0) {
    mCameras.push_back(std::make_unique<FakeCamera>());
    FakeCamera* camera = mCameras.back().get();
    camera->SetSerial(serial);
    return camera;
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so the switches are
  // already off when the manager is built.
  OfflineSwitches mSwitches;
  std::vector<std::unique_ptr<FakeCamera>> mCameras;
  // Not owned: it dangles after Singleton<CameraManager>::Destroy() and has to be fetched again
  // with Instance().
  CameraManager* mManager = nullptr;
};

TEST_F(CameraManagerTest, ConstructionStartsNoTransportAndInstallsItsSeams) {
  EXPECT_EQ(mManager->CameraCount(), 0);
  EXPECT_EQ(CameraManagerHooks(), mManager);
  const double before = CameraTimeStamp();
  EXPECT_GE(before, 0.0);
  // The two clocks are read one after the other, so they can't match exactly; 0.5 leaves room for
  // the delay between the reads.
  EXPECT_NEAR(before, mManager->TimeStamp(), 0.5);
  Singleton<CameraManager>::Destroy();
  // The hooks pointer must stay usable without a manager, since cameras can outlive it, as they do
  // in TearDown.
  EXPECT_NE(CameraManagerHooks(), static_cast<cCameraManagerHooks*>(nullptr));
  // Existing() only reports and must not build an instance, unlike Instance() on the next line.
  EXPECT_EQ(Singleton<CameraManager>::Existing(), nullptr);
  mManager = CameraManager::Instance();
  EXPECT_EQ(CameraManagerHooks(), mManager);
}

TEST_F(CameraManagerTest, LookUpsAddAUseAndSkipUnreadyDevices) {
  FakeCamera* ready = Add(500);
  FakeCamera* starting = Add(501);
  starting->SetState(kStateInitializingSettings);
  FakeCamera* hub = Add(502);
  hub->mHub = true;
  hub->mOwnExposure = false;
  for (auto& c : mCameras) mManager->AddCamera(c.get());

  EXPECT_EQ(mManager->GetCameraByID(ready->CameraID()), ready);
  // The successful look-up took one use. The refused GetDeviceByID and GetHubByID calls below must
  // take none, which is why the count is exactly 2 after GetFirstCamera.
  EXPECT_EQ(ready->UseCount(), 1);
  EXPECT_EQ(mManager->GetCameraByID(starting->CameraID()), nullptr);
  EXPECT_EQ(mManager->GetCameraByID(-5), nullptr);
  // A camera with its own exposure is not handed out as a device; the hub, which has none, is.
  EXPECT_EQ(mManager->GetDeviceByID(ready->CameraID()), nullptr);
  EXPECT_EQ(mManager->GetDeviceByID(hub->CameraID()), hub);
  EXPECT_EQ(mManager->GetHubByID(hub->CameraID()), hub);
  EXPECT_EQ(mManager->GetHubByID(ready->CameraID()), nullptr);
  EXPECT_EQ(mManager->GetCameraBySerial(501), nullptr);
  // The look-up by serial finds a hub too, while serial 501 is refused only because that camera is
  // still initializing.
  EXPECT_EQ(mManager->GetCameraBySerial(502), hub);
  EXPECT_EQ(mManager->GetFirstCamera(), ready);
  EXPECT_EQ(ready->UseCount(), 2);
  EXPECT_FALSE(mManager->AreCamerasInitialized());
  // A disconnected camera no longer counts as pending, so initialization is complete although this
  // one never became ready. The other two are still connected, so the all-disconnected check stays
  // false.
  starting->SetState(kStateDisconnected);
  EXPECT_TRUE(mManager->AreCamerasInitialized());
  EXPECT_FALSE(mManager->AreAllCamerasDisconnected());
  EXPECT_FALSE(mManager->HasRevision21Camera());
  ready->SetRevision(21);
  EXPECT_TRUE(mManager->HasRevision21Camera());
  EXPECT_FALSE(mManager->HasFollowerDevice());
  hub->mFollower = true;
  EXPECT_TRUE(mManager->HasFollowerDevice());
}

TEST_F(CameraManagerTest, MostCommonValuesPreferTheFirstSeenOnTies) {
  struct Case {
    const char* name;
    std::vector<int> exposures;
    int expected;
  };
  const Case cases[] = {
      {"equal tallies", {40, 55, 40, 55}, 40},
      {"clear winner", {10, 20, 20}, 20},
      {"empty list", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager per case keeps the cameras of the previous case out of the tally.
    TearDown();
    SetUp();
    for (int e : c.exposures) {
      FakeCamera* camera = Add();
      camera->SetExposureValue(e);
      // The rate is twice the exposure, so one table serves both tallies and mixing up the two
      // fields would show. For {40, 55, 40, 55} each value occurs twice, and the first seen wins:
      // exposure 40, rate 80.
      camera->SetFrameRateValue(e * 2);
      mManager->AddCamera(camera);
    }
    EXPECT_EQ(mManager->MostCommonExposure(), c.expected);
    EXPECT_EQ(mManager->MostCommonFrameRate(), c.expected * 2);
  }
}

TEST_F(CameraManagerTest, PropagationReachesInitializedFollowersOnly) {
  FakeCamera* a = Add();
  FakeCamera* b = Add();
  FakeCamera* c = Add();
  for (FakeCamera* own : {a, b, c}) {
    // These setters write the fields directly and bypass the manager's hooks, so preparing the
    // values starts no propagation.
    own->SetExposureValue(30);
    own->SetFrameRateValue(50);
  }
  FakeCamera* follower = Add();
  follower->mOwnExposure = false;
  follower->mFollower = true;
  follower->mIgnoresRates = false;
  FakeCamera* fixedHub = Add();
  fixedHub->mOwnExposure = false;
  fixedHub->mFollower = true;
  fixedHub->mIgnoresRates = true;
  FakeCamera* asleep = Add();
  asleep->mOwnExposure = false;
  asleep->mFollower = true;
  asleep->SetState(kStateUninitialized);
  for (auto& camera : mCameras) mManager->AddCamera(camera.get());

  // All three voters run at 50, so 50 is passed on and 999 is ignored. With respectFixed the hub
  // that ignores rates keeps its 100, and the uninitialized follower is skipped altogether.
  mManager->PropagateFrameRate(a, 999, /*respectFixed=*/true);
  EXPECT_EQ(follower->FrameRate(), 50);   // the most common rate, not the given one
  EXPECT_EQ(fixedHub->FrameRate(), 100);
  EXPECT_EQ(asleep->FrameRate(), 100);

  // A camera's own setter reaches the manager through its hooks.
  a->SetExposure(70);
  EXPECT_EQ(follower->Exposure(), 30);   // {70, 30, 30}
  b->SetExposure(70);
  EXPECT_EQ(follower->Exposure(), 70);
  // Ignoring rates does not exempt a device from exposure: the hub follows as soon as 70 wins by
  // two votes to one.
  EXPECT_EQ(fixedHub->Exposure(), 70);
  EXPECT_EQ(asleep->Exposure(), 0);
  b->SetFrameRate(25);   // respectFixed false: the hub is overwritten too
  // The rates are now {50, 25, 50}, so 50 is still the most common and replaces the hub's 100.
  EXPECT_EQ(fixedHub->FrameRate(), 50);
}

TEST_F(CameraManagerTest, PropagationWithoutOwnExposureDevicesDoesNothing) {
  FakeCamera* follower = Add();
  follower->mOwnExposure = false;
  follower->mFollower = true;
  // Neither this flag nor respectFixed, false below, can hold the rate back, so only the lack of a
  // voting camera explains the unchanged 100. Writing an empty tally's result would have set it to
  // 0.
  follower->mIgnoresRates = false;
  mManager->AddCamera(follower);
  mManager->PropagateExposure();
  mManager->PropagateFrameRate(nullptr, 60, false);
  EXPECT_EQ(follower->Exposure(), 0);
  EXPECT_EQ(follower->FrameRate(), 100);
}

TEST_F(CameraManagerTest, OrderedDevicesAreNumberedBySerialAndPreferredOrder) {
  struct Case {
    const char* name;
    bool withUSBCamera;
    int base;
  };
  for (const Case& c : {Case{"network only", false, 1}, Case{"with a USB camera", true, 101}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const int order[] = {20};
    // Serial 20 is preferred and the others follow by ascending serial. Added as 30, 10, 20, they
    // are numbered 20, 10, 30, that is 1, 2, 3 or, with a USB camera, 101, 102, 103.
    mManager->SetCameraOrder(order, 1);
    FakeCamera* s30 = Add(30);
    FakeCamera* s10 = Add(10);
    FakeCamera* s20 = Add(20);
    for (FakeCamera* n : {s30, s10, s20}) {
      n->mNetwork = true;
      n->mOrdered = true;
    }
    // This camera is neither a network nor an ordered device, so it gets no number checked here;
    // its presence alone moves the base from 1 to 101.
    if (c.withUSBCamera) Add(5);
    for (auto& camera : mCameras) mManager->AddCamera(camera.get());
    EXPECT_EQ(s20->mHardwareNumber, c.base);
    EXPECT_EQ(s10->mHardwareNumber, c.base + 1);
    EXPECT_EQ(s30->mHardwareNumber, c.base + 2);
    // A disconnected device is not numbered.
    s10->SetState(kStateDisconnected);
    // Clearing the number proves that SortCameras writes it again. With serial 10 out of the
    // count, serial 30 moves up from base + 2 to base + 1.
    s30->mHardwareNumber = 0;
    mManager->SortCameras();
    EXPECT_EQ(s30->mHardwareNumber, c.base + 1);
  }
}

TEST_F(CameraManagerTest, PreferredOrderKeepsAtMost256Serials) {
  std::vector<int> serials(300);
  for (int i = 0; i < 300; ++i) serials[i] = 1000 + i;
  mManager->SetCameraOrder(serials.data(), 300);
  // Index 255 is the last of the 256 kept entries, serial 1255; serial 1256 at index 256 is the
  // first one cut off.
  FakeCamera* inside = Add(1000 + 255);
  FakeCamera* outside = Add(1000 + 256);
  FakeCamera* first = Add(1000);
  for (FakeCamera* n : {inside, outside, first}) {
    n->mNetwork = true;
    n->mOrdered = true;
    mManager->AddCamera(n);
  }
  EXPECT_EQ(first->mHardwareNumber, 1);
  EXPECT_EQ(inside->mHardwareNumber, 2);
  EXPECT_EQ(outside->mHardwareNumber, 3);   // not in the kept order: after the others
}

TEST_F(CameraManagerTest, NetworkRateTableKeepsTheMaximum) {
  EXPECT_EQ(mManager->MaxNetworkCameraRate(), 0);
  mManager->SetNetworkCameraRate(1, 100);
  mManager->SetNetworkCameraRate(2, 240);
  // Setting a serial again replaces its rate instead of adding an entry, so 120 is what remains
  // once serial 2 is removed.
  mManager->SetNetworkCameraRate(1, 120);
  EXPECT_EQ(mManager->MaxNetworkCameraRate(), 240);
  mManager->RemoveNetworkCameraRate(2);
  EXPECT_EQ(mManager->MaxNetworkCameraRate(), 120);
  mManager->RemoveNetworkCameraRate(77);
  EXPECT_EQ(mManager->MaxNetworkCameraRate(), 120);
  // Serial 1 already takes one of the 256 entries, so only 255 of these 300 serials fit, 10 to
  // 264. The table is then full and the 999 below finds no place.
  for (int serial = 10; serial < 10 + 300; ++serial) mManager->SetNetworkCameraRate(serial, 50);
  mManager->SetNetworkCameraRate(100000, 999);   // a 257th serial is ignored
  EXPECT_EQ(mManager->MaxNetworkCameraRate(), 120);
  mManager->RemoveNetworkCameraRate(1);
  EXPECT_EQ(mManager->MaxNetworkCameraRate(), 50);
}

TEST_F(CameraManagerTest, SnapshotsFilterDevicesAndDropDisconnectedOnes) {
  FakeCamera* camera = Add(11);
  camera->SetName("Camera A");
  FakeCamera* hub = Add(12);
  hub->mHub = true;
  hub->mOwnExposure = false;
  hub->SetName("Hub");
  FakeCamera* gone = Add(13);
  for (auto& c : mCameras) mManager->AddCamera(c.get());
  // An unused network device that disconnected is destroyed by the snapshot.
  auto* network = new FakeCamera();
  network->mNetwork = true;
  mManager->AddCamera(network);
  network->SetState(kStateDisconnected);
  gone->SetState(kStateDisconnected);

  // Constructing a list takes the snapshot, and that is also the moment disconnected devices leave
  // the manager.
  CameraList cameras;
  ASSERT_EQ(cameras.Count(), 1);
  EXPECT_STREQ(cameras.Name(0), "Camera A");
  // An index past the end answers with the first entry.
  EXPECT_STREQ(cameras.Name(5), "Camera A");
  EXPECT_EQ(cameras.Serial(0), 11);
  EXPECT_EQ(cameras.State(0), kStateInitialized);
  // Four devices were added and two disconnected, so the camera and the hub are left.
  EXPECT_EQ(mManager->CameraCount(), 2);
  DeviceList devices;
  EXPECT_EQ(devices.Count(), 1);
  EXPECT_STREQ(devices.Name(0), "Hub");
  HubList hubs;
  EXPECT_EQ(hubs.Count(), 1);
  EXPECT_EQ(hubs.CameraID(0), hub->CameraID());

  // Names are cut to 127 characters; more than 64 devices fill 64 entries.
  camera->SetName(std::string(200, 'x').c_str());
  // With the first camera, 71 devices now qualify for 64 entries.
  for (int i = 0; i < 70; ++i) mManager->AddCamera(Add(100 + i));
  CameraList many;
  EXPECT_EQ(many.Count(), CameraList::kMaxEntries);
  EXPECT_EQ(std::strlen(many.Name(0)), 127u);
}

// A network device that went away while the engine held its camera (a machine stall, a
// rediscovery): the snapshot leaves the camera listed, and the first snapshot after its
// user let it go frees it; shutdown takes what is left.
TEST_F(CameraManagerTest, ANetworkCameraLostWhileInUseIsFreedOnceItsUserLetsItGo) {
  // Reports its own destruction through a flag outside the object, so the test can check it
  // without touching freed memory. The flag must outlive the camera.
  struct Watched : FakeCamera {
    explicit Watched(bool* freed) : mFreed(freed) { mNetwork = true; }
    ~Watched() override { *mFreed = true; }
    bool* mFreed;
  };
  bool freed[2] = {false, false};
  auto* lost = new Watched(&freed[0]);
  lost->SetSerial(21);
  auto* atShutdown = new Watched(&freed[1]);
  atShutdown->SetSerial(22);
  mManager->AddCamera(lost);
  mManager->AddCamera(atShutdown);
  // Each look-up takes a use, and that use is what keeps the snapshots below from freeing the
  // camera.
  Camera* held[] = {mManager->GetCameraBySerial(21), mManager->GetCameraBySerial(22)};
  ASSERT_EQ(held[0], lost);
  ASSERT_EQ(held[1], atShutdown);
  lost->SetState(kStateDisconnected);
  atShutdown->SetState(kStateDisconnected);

  EXPECT_EQ(CameraList().Count(), 0) << "a lost camera is not offered";
  EXPECT_FALSE(freed[0]);
  EXPECT_EQ(mManager->CameraCount(), 2);
  EXPECT_EQ(mManager->GetCameraBySerial(21), nullptr);

  held[0]->Release();
  EXPECT_EQ(CameraList().Count(), 0);
  EXPECT_TRUE(freed[0]) << "released after a snapshot dropped it: nobody frees it";
  // The second camera is also disconnected but still held, so it stays with the manager.
  EXPECT_EQ(mManager->CameraCount(), 1);

  held[1]->Release();
  mManager->Shutdown();
  // Shutdown does not free the cameras; TakeCameras hands them over and the caller deletes them.
  // No snapshot ran after the last Release, so this one is still there to be taken.
  for (Camera* camera : mManager->TakeCameras()) delete camera;
  EXPECT_TRUE(freed[1]);
}

TEST_F(CameraManagerTest, NotificationsReachTheListenerAfterScans) {
  FakeInputManager inputs;
  CountingManagerListener listener;
  mManager->RegisterListener(&listener);
  mManager->AddInputManager(&inputs);
  mManager->DevicesChanged();
  EXPECT_EQ(listener.mListChanged.load(), 1);
  mManager->DeviceRemoved();
  EXPECT_EQ(listener.mRemoved.load(), 1);
  mManager->SuspendAll();
  // Earlier calls may have refreshed the inputs already, so the count is compared with this value
  // and not with zero.
  const int refreshes = inputs.mRefreshes.load();
  mManager->DeviceRemoved();   // ignored while suspended
  EXPECT_EQ(listener.mRemoved.load(), 1);
  EXPECT_EQ(inputs.mRefreshes.load(), refreshes);
  mManager->ResumeAll();
  CountingManagerListener other;
  mManager->UnregisterListener(&other);   // not the registered one: stays
  mManager->DevicesChanged();
  EXPECT_EQ(listener.mListChanged.load(), 2);
  mManager->UnregisterListener(&listener);
  mManager->DevicesChanged();
  EXPECT_EQ(listener.mListChanged.load(), 2);
  // The fake input manager is a local that dies before TearDown, so the manager has to detach from
  // it here.
  mManager->Shutdown();
  EXPECT_EQ(inputs.Listener(), nullptr);
}

TEST_F(CameraManagerTest, WaitForInitializationHonoursItsSettleTimes) {
  CameraManager::InitializationWait wait;
  // Short times in milliseconds keep the test quick. An empty manager waits 50 plus 20 to settle,
  // and one with an unready camera gives up after 150.
  wait.mStep = 1;
  wait.mEmptyWait = 50;
  wait.mLimit = 150;
  wait.mSettle = 20;
  mManager->SetInitializationWait(wait);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(mManager->WaitForInitialization());   // empty: full empty wait plus settle
  // Captures start by reference, so assigning start again below restarts the measurement.
  auto ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  };
  EXPECT_GE(ms(), 50 + 20);
  FakeCamera* slow = Add();
  slow->SetState(kStateInitializingFPGA);
  mManager->AddCamera(slow);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mManager->WaitForInitialization());   // never ready: at least the limit
  EXPECT_GE(ms(), 150);
  // The camera becomes ready after 10 ms, well inside the 150 ms limit, so this time the wait
  // succeeds.
  std::thread ready([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    slow->SetState(kStateInitialized);
  });
  EXPECT_TRUE(mManager->WaitForInitialization());
  ready.join();
}

// Cameras delivering frames on their own threads into a synchroniser while the manager
// shuts every camera down in parallel.
TEST_F(CameraManagerTest, ShutdownStopsEveryCameraInParallelWhileFramesFlow) {
  constexpr int kCameras = 64;
  auto sync = std::make_unique<cModuleSync>();
  sync->SetAllowPartialGroups(true);
  std::vector<std::unique_ptr<NullInput>> inputs;
  for (int i = 0; i < kCameras; ++i) {
    FakeCamera* camera = Add(i);
    inputs.push_back(std::make_unique<NullInput>());
    camera->AttachInput(inputs.back().get());
    mManager->AddCamera(camera);
    sync->AddCamera(camera, i);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> feeders;
  for (int i = 0; i < kCameras; ++i) {
    // The index is captured by value, since the loop changes it while the threads run. mCameras
    // must not grow or shrink until they are joined.
    feeders.emplace_back([&, i] {
      for (int id = 0; !stop.load(); ++id) mCameras[i]->Deliver(id, id * 0.01);
    });
  }
  std::thread consumer([&] {
    while (!stop.load()) {
      if (FrameGroup* group = sync->NextFrameGroup()) {
        group->Release();
      } else {
        std::this_thread::yield();
      }
    }
  });
  // The feeders stop only after the checks below, so frames keep arriving during the whole
  // shutdown.
  mManager->Shutdown();
  EXPECT_TRUE(mManager->AreAllCamerasDisconnected());
  for (auto& input : inputs) EXPECT_EQ(input->mCloses.load(), 1);
  for (auto& camera : mCameras) EXPECT_EQ(camera->Input(), nullptr);
  stop = true;
  for (std::thread& t : feeders) t.join();
  consumer.join();
  // Destroying the synchroniser returns the frames it still holds. Only then, with all threads
  // joined, can every camera have its full pool of 10 back.
  sync.reset();
  for (auto& camera : mCameras) EXPECT_EQ(camera->FreeFrameCount(), 10);
}


// A camera that its device keeps bringing back (an imager of a bar re-initialised while
// shut down) is shut down again until the bound has passed on the clock, however long
// each pass takes: here closing the input it was brought back with takes 60 ms.
TEST_F(CameraManagerTest, ShutdownWaitsForRevivedCamerasByTheClock) {
  class SlowInput : public NullInput {
   public:
    void Close() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      NullInput::Close();
    }
  };
  // The device: the moment the camera is disconnected it comes back with a new input.
  class Reviver : public cCameraManagerHooks {
   public:
    // Keeps the earlier inputs in the vector instead of replacing them, so their closes can be
    // counted at the end. The lock covers calls from shutdown threads.
    void ReleaseIfUnused(Camera* camera) override {
      std::lock_guard<std::mutex> guard(mutex);
      inputs.push_back(std::make_unique<SlowInput>());
      camera->AttachInput(inputs.back().get());
      camera->SetState(kStateInitialized);
    }
    std::mutex mutex;
    std::vector<std::unique_ptr<SlowInput>> inputs;
  };
  CameraManager::ShutdownWait wait;
  wait.mPoll = 2;
  wait.mReshutdown = 10;
  wait.mLimit = 300;
  mManager->SetShutdownWait(wait);
  Reviver device;
  FakeCamera* camera = Add();
  device.inputs.push_back(std::make_unique<SlowInput>());
  camera->AttachInput(device.inputs.back().get());
  mManager->AddCamera(camera);
  // Takes the manager's place as hooks only after the camera is registered. The manager must be
  // put back before device goes out of scope, or the hooks pointer would dangle.
  SetCameraManagerHooks(&device);
  const auto start = std::chrono::steady_clock::now();
  mManager->Shutdown();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  SetCameraManagerHooks(mManager);
  camera->TakeInput();   // the inputs go with the test
  int closes = 0;
  for (auto& input : device.inputs) closes += input->mCloses.load();
  EXPECT_GE(elapsed, std::chrono::milliseconds(wait.mLimit)) << "the wait was cut short";
  EXPECT_GE(closes, 2) << "the revived camera was not shut down again";
  // Each pass costs 60 ms: a 300 ms bound leaves room for about six, counting the first.
  EXPECT_LE(closes, 1 + wait.mLimit / 60 + 1) << "passes counted as time not spent";
}

// A transport singleton that records, when it is destroyed, whether every camera had
// already let go of its input (the transport deletes the inputs it handed out).
FakeInputManager* gUSB = nullptr;
// The getter and destroyer are registered as plain function pointers, which cannot capture, so
// they share their state with the test through these globals.
std::atomic<int> gUSBDestroyed{0};
std::atomic<bool> gInputsReleasedFirst{false};
std::vector<FakeCamera*>* gWatched = nullptr;
InputManager* USBGetter() { return gUSB; }
// Only records what it sees and deletes nothing, because the input manager is a local of the test.
void USBDestroyer() {
  bool released = true;
  for (FakeCamera* camera : *gWatched) released = released && camera->Input() == nullptr;
  gInputsReleasedFirst = released;
  ++gUSBDestroyed;
}

TEST_F(CameraManagerTest, ShutdownClosesCameraInputsBeforeDestroyingTransports) {
  FakeInputManager usb;
  usb.AddDevice(0);
  usb.AddDevice(0);
  gUSB = &usb;
  gUSBDestroyed = 0;  // a repeated run counts afresh
  gInputsReleasedFirst = false;
  std::vector<FakeCamera*> watched;
  gWatched = &watched;
  // The lambda refers to locals of the test, so the factory is destroyed before they go. Add keeps
  // the cameras in the fixture, and watched lists them for the destroyer.
  cCameraFactory::Instance()->RegisterDeviceKind(0, [&] {
    FakeCamera* camera = Add();
    watched.push_back(camera);
    return camera;
  });
  CameraManager::RegisterUSBInputManager(&USBGetter, &USBDestroyer);
  cVisoriumStartupSettings::Instance()->SetUSBEnabled(true);
  // Transports start when the manager is built, so registration and the switch come first and the
  // manager from SetUp is replaced.
  Singleton<CameraManager>::Destroy();
  mManager = CameraManager::Instance();   // starts the USB manager and scans it
  EXPECT_EQ(usb.Listener(), mManager);
  EXPECT_EQ(mManager->CameraCount(), 2);
  mManager->Shutdown();
  EXPECT_EQ(gUSBDestroyed.load(), 1);
  EXPECT_TRUE(gInputsReleasedFirst.load());
  EXPECT_EQ(usb.Listener(), nullptr);
  EXPECT_EQ(usb.Input(0)->mCloses.load(), 1);
  // Clears the function pointers so that a manager built by a later test does not reach the dead
  // local.
  CameraManager::RegisterUSBInputManager(nullptr, nullptr);
  Singleton<cCameraFactory>::Destroy();
  Singleton<CameraManager>::Destroy();
}

}  // namespace
}  // namespace Visorium
