// The engine object: what construction leaves, how cameras are placed, and which
// notifications the owner gets.
#include "camera/manager/module_sync.h"
#include "core/app_core.h"

#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "core/timeline/timeline.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace {

using namespace CoreTesting;

TEST(AppCore, ConstructionLeavesTwoGroupsDefaultsAndTheEngineModules) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    OfflineEngine engine;
    EXPECT_EQ(engine->SyncGroupCount(), 2);
    EXPECT_EQ(engine->CurrentSyncGroupIndex(), 0);
    EXPECT_EQ(engine->CameraCount(), 0);
    EXPECT_EQ(engine->DeviceCount(), 0);
    EXPECT_EQ(engine->MulticastAddress(), inet_addr("239.255.42.99"));
    EXPECT_EQ(engine->VRPNPort(), 3883);
    EXPECT_EQ(engine->OrbicastCommandPort(), 1510);
    EXPECT_EQ(engine->OrbicastDataPort(), 1511);
    EXPECT_TRUE(engine->OrbicastMulticast());
    EXPECT_FALSE(engine->OrbicastStreaming() || engine->VRPNStreaming() || engine->TrackdStreaming());
    EXPECT_TRUE(engine->StreamLabelledMarkers() && engine->StreamRigidBodies());
    ASSERT_NE(engine->Timeline(), nullptr);
    EXPECT_EQ(engine->Timeline()->Mode(), cTimeline::kModeLive);
    EXPECT_FALSE(engine->DeviceCheckDone());
    ASSERT_EQ(engine->ModuleCount(), 3);
    EXPECT_STREQ(engine->ModuleAt(0)->ModuleName(), "Marker History");
    EXPECT_STREQ(engine->ModuleAt(1)->ModuleName(), "Marker Trajectorizer");
    EXPECT_STREQ(engine->ModuleAt(2)->ModuleName(), "Point Cloud Engine");
  }
}

TEST(AppCore, DefaultsFileSetsTheDisplayFlagsAndTheGroupsPrecisionCap) {
  struct Case {
    const char* xml;
    int verbose;
    int objectFilter;
    int precisionCap;
  };
  const Case cases[] = {
      {"<Display><VerboseCameraInfo>false</VerboseCameraInfo><ObjectFilterInfo>0</ObjectFilterInfo></Display>", 1, 0, 20000},
      {"<Display><ObjectFilterInfo>true</ObjectFilterInfo></Display><CameraGroup><PrecisionPacketCap>512</PrecisionPacketCap></CameraGroup>",
       0, 1, 512},
      {"<Display></Display>", 0, 1, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TempFile file(c.xml);
    OfflineEngine engine(file.Path());
    EXPECT_EQ(engine->DisplaySettings().verboseCameraInfo, c.verbose);
    EXPECT_EQ(engine->DisplaySettings().objectFilter, c.objectFilter);
    EXPECT_EQ(engine->SyncGroupByIndex(1)->GetSettings().precisionPacketCap, c.precisionCap);
  }
}

TEST(AppCore, CamerasTakeFreeDefaultPositionsAndTheCurrentGroup) {
  CameraSet cameras;
  OfflineEngine engine;
  const double expected[] = {0.0, -0.4, 0.4, -0.8, 0.8};
  for (int i = 0; i < 5; ++i) {
    auto* tracker = new TrackerCamera(cameras.Make(100 + i));
    ASSERT_TRUE(engine->AddCamera(tracker));
    EXPECT_NEAR(tracker->CameraModel().position[0], expected[i], 1e-6);
    EXPECT_EQ(tracker->Group(), engine->SyncGroupByIndex(0));
  }
  EXPECT_EQ(engine->SyncGroupByIndex(0)->CameraCount(), 5);

  // A camera sitting 0.1 m from a candidate in y still blocks it; 0.2 m frees it.
  auto* moved = engine->CameraByIndex(0);
  cCameraModel model = moved->CameraModel();
  model.position[1] = 0.1;
  moved->SetCameraModel(model);
  auto* next = new TrackerCamera(cameras.Make(200));
  engine->AddCamera(next);
  EXPECT_NEAR(next->CameraModel().position[0], -1.2, 1e-6);
  model.position[1] = 0.2;
  moved->SetCameraModel(model);
  auto* last = new TrackerCamera(cameras.Make(201));
  engine->AddCamera(last);
  EXPECT_NEAR(last->CameraModel().position[0], 0.0, 1e-6);
}

TEST(AppCore, CameraNoGroupAcceptsOpensNewGroupsUpToSixteen) {
  CameraSet cameras;
  OfflineEngine engine;
  engine->SyncGroupByIndex(0)->SetGroupType(SyncGroup::kTypeEthernet);
  engine->SyncGroupByIndex(1)->SetGroupType(SyncGroup::kTypeEthernet);
  auto* first = new TrackerCamera(cameras.Make(1, false));
  engine->AddCamera(first);
  EXPECT_EQ(engine->SyncGroupCount(), 3);
  EXPECT_EQ(first->Group(), engine->SyncGroupByIndex(2));
  // The new group is of the camera's kind, so the next such camera joins it.
  engine->AddCamera(new TrackerCamera(cameras.Make(2, false)));
  EXPECT_EQ(engine->SyncGroupCount(), 3);
  // A network camera finds the first group of its kind.
  auto* network = new TrackerCamera(cameras.Make(3, true));
  engine->AddCamera(network);
  EXPECT_EQ(network->Group(), engine->SyncGroupByIndex(0));

  while (engine->CreateSyncGroup()) {
  }
  EXPECT_EQ(engine->SyncGroupCount(), 16);
  EXPECT_FALSE(engine->CreateSyncGroup());
}

TEST(AppCore, SixteenGroupsFullStillPlaceEveryCamera) {
  CameraSet cameras;
  OfflineEngine engine;
  while (engine->CreateSyncGroup()) {
  }
  for (int i = 0; i < 16; ++i) engine->SyncGroupByIndex(i)->SetGroupType(SyncGroup::kTypeEthernet);
  auto* camera = new TrackerCamera(cameras.Make(7, false));
  ASSERT_TRUE(engine->AddCamera(camera));
  EXPECT_EQ(engine->SyncGroupCount(), 16);
  EXPECT_EQ(camera->Group(), engine->CurrentSyncGroup());
}

TEST(AppCore, TwoHundredFiftySixCamerasAreTheLimitAndAllStopAtShutdown) {
  OfflineEngine engine;
  for (int i = 0; i < cAppCore::kMaxCameras; ++i) ASSERT_TRUE(engine->AddCamera(new TrackerCamera(nullptr)));
  TrackerCamera extra(nullptr);
  EXPECT_FALSE(engine->AddCamera(&extra));
  EXPECT_EQ(engine->CameraCount(), 256);
  EXPECT_EQ(engine->AddVirtualCamera(nullptr), nullptr);
}

TEST(AppCore, CameraSettersReachOneCameraOrAllAndRefuseBadIndices) {
  CameraSet cameras;
  OfflineEngine engine;
  TestCamera* c[4];
  for (int i = 0; i < 4; ++i) {
    c[i] = cameras.Make(10 + i);
    c[i]->SetExposure(50);
    engine->AddCamera(new TrackerCamera(c[i]));
  }
  engine->SetCameraExposure(3, 77);
  EXPECT_EQ(c[3]->Exposure(), 77);
  EXPECT_EQ(c[2]->Exposure(), 50);
  engine->SetCameraExposure(-1, 90);
  for (TestCamera* camera : c) EXPECT_EQ(camera->Exposure(), 90);
  for (int bad : {4, -2, 1000}) {
    engine->SetCameraExposure(bad, 11);
    engine->SetCameraIntensity(bad, 3);
    engine->SetCameraThreshold(bad, 3);
  }
  for (TestCamera* camera : c) EXPECT_EQ(camera->Exposure(), 90);
}

TEST(AppCore, RemovingCamerasKeepsOrderAndTheLastResetsTheDeviceCheck) {
  CameraSet cameras;
  OfflineEngine engine;
  CountingListener listener;
  engine->SetListener(&listener);
  for (int i = 0; i < 3; ++i) engine->AddCamera(new TrackerCamera(cameras.Make(20 + i)));
  TestCamera* kept = static_cast<TestCamera*>(engine->CameraByIndex(2)->Camera());
  EXPECT_EQ(kept->UseCount(), 1);
  engine->RemoveCameraAt(0);
  engine->RemoveCameraAt(7);
  engine->RemoveCameraByID(engine->CameraByIndex(0)->Camera()->CameraID());
  ASSERT_EQ(engine->CameraCount(), 1);
  EXPECT_EQ(engine->CameraByIndex(0)->Camera(), kept);
  const int before = listener.camerasChanged;
  engine->RemoveCameraAt(0);
  EXPECT_EQ(engine->CameraCount(), 0);
  EXPECT_EQ(listener.camerasChanged, before + 1);
  EXPECT_EQ(kept->UseCount(), 0) << "the engine's use was not given back";
  EXPECT_EQ(engine->SyncGroupByIndex(0)->CameraCount(), 0);
  engine->SetListener(nullptr);
}

TEST(AppCore, ShutterGogglesChecksRefuseInOrder) {
  struct Case {
    const char* name;
    int exposure1, rate1, revision1;
    bool aec1;
    const char* refusal;
  };
  const Case cases[] = {
      {"uniform", 40, 100, 11, false, nullptr},
      {"exposure", 41, 100, 11, false, "Camera must all be set to the same exposure"},
      {"frame rate", 40, 120, 11, false, "All cameras must be running at the same frame rate and frame decimation values"},
      {"revision", 40, 100, 12, false, "You may not have more than one camera group when using Shutter Goggles Mode"},
      {"AEC", 40, 100, 11, true, "Cameras must disable AEC for Shutter Goggles Mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraSet cameras;
    OfflineEngine engine;
    EXPECT_EQ(engine->CheckShutterGogglesCameras(), 0);
    TestCamera* a = cameras.Make(1);
    TestCamera* b = cameras.Make(2);
    a->SetExposure(40);
    a->SetFrameRateValue(100);
    a->SetRevision(11);
    b->SetExposure(c.exposure1);
    b->SetFrameRateValue(c.rate1);
    b->SetRevision(c.revision1);
    if (c.aec1) b->ApplyAEC(true);
    engine->AddCamera(new TrackerCamera(a));
    engine->AddCamera(new TrackerCamera(b));
    if (!c.refusal) {
      EXPECT_EQ(engine->CheckShutterGogglesCameras(), 40);
      continue;
    }
    try {
      engine->CheckShutterGogglesCameras();
      ADD_FAILURE() << "no refusal";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.refusal);
    }
  }
}

TEST(AppCore, OwnerNotificationsFollowTheirOperations) {
  CameraSet cameras;
  OfflineEngine engine;
  CountingListener listener;
  engine->SetListener(&listener);

  engine->SelectSyncGroup(0);
  engine->SelectSyncGroup(5);
  EXPECT_EQ(listener.groupSettingsChanged, 0) << "current or missing group notified";
  engine->SelectSyncGroup(1);
  EXPECT_EQ(listener.groupSettingsChanged, 1);

  engine->NotifyCameraSettingsChanged();
  EXPECT_EQ(listener.groupSettingsChanged, 2);
  EXPECT_EQ(listener.cameraStateChanged, 1);
  engine->SetCameraReticle(true);
  EXPECT_EQ(engine->DisplaySettings().cameraReticle, 1);
  EXPECT_EQ(listener.displayChanged, 1);
  engine->NotifyApplyDefaultLayout();
  EXPECT_EQ(listener.defaultLayout, 1);
  engine->CreateSyncGroup();
  EXPECT_EQ(listener.syncGroupsChanged, 1);

  // The camera manager's notifications arrive on its threads.
  std::thread manager([&] {
    engine->CameraListChanged();
    engine->SyncSettingsChanged();
  });
  manager.join();
  EXPECT_EQ(listener.cameraSettingsChanged, 1);
  EXPECT_EQ(listener.moduleChanged, 1);

  engine->SetListener(nullptr);
  engine->SelectSyncGroup(0);
  engine->OnFrameGroupAvailable();
  EXPECT_EQ(listener.groupSettingsChanged, 2);
  EXPECT_EQ(listener.frameAvailable, 0);
}

// A camera that arrives while the device check runs is listed but still coming up: the
// check skips it, and no further notification of the camera manager brings it. The check
// stays pending and takes it once it is up, whether the check was called directly or the
// camera arrived inside a frame step's check (its notification came before the check was
// marked done).
class ArrivalDuringCheck : public TestCamera {
 public:
  using TestCamera::TestCamera;
  // The engine gives back the extra use of a camera it holds while its check looks at
  // the manager's list: the moment a camera-library thread may add one and notify, or
  // find one it listed disconnected.
  void Release() override {
    TestCamera::Release();
    if (dropping) std::exchange(dropping, nullptr)->SetState(Visorium::kStateDisconnected);
    if (!arriving) return;
    Visorium::CameraManager::Instance()->AddCamera(std::exchange(arriving, nullptr));
    cAppCore::Existing()->CameraListChanged();
  }
  TestCamera* arriving = nullptr;
  TestCamera* dropping = nullptr;
};

// The engine lets go of the cameras before the manager does, and both before the cameras
// (owned by the test) go.
struct EngineThenCamerasLetGo {
  ~EngineThenCamerasLetGo() {
    cAppCore::Destroy();
    Visorium::CameraManager::Instance()->TakeCameras();
  }
};

TEST(AppCore, CameraStillComingUpAtTheDeviceCheckIsTakenOnceUp) {
  // Tracker cameras are made on a thread of their own: a loaded machine may take seconds.
  constexpr double kWait = 60.0;
  CameraSet cameras;
  OfflineEngine engine;  // first: the manager it makes runs no transport
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  ArrivalDuringCheck held(702);
  EngineThenCamerasLetGo release;
  engine->SetLibraryMode(true);
  TestCamera* first = cameras.Make(701);
  first->SetState(Visorium::kStateUninitialized);
  manager->AddCamera(first);
  engine->CheckConnectedDevices();
  EXPECT_EQ(engine->CameraCount(), 0);
  first->SetInitialized();
  ASSERT_TRUE(StepUntil(engine.core, [&] { return engine->CameraCount() == 1; }, kWait))
      << "a camera up after a direct check";

  held.AddUser();
  manager->AddCamera(&held);
  engine->CameraListChanged();
  ASSERT_TRUE(StepUntil(engine.core, [&] { return engine->CameraCount() == 2; }, kWait));
  TestCamera* second = cameras.Make(703);
  second->SetState(Visorium::kStateUninitialized);
  held.arriving = second;
  engine->CameraListChanged();
  ASSERT_TRUE(StepUntil(engine.core, [&] { return held.arriving == nullptr; }, kWait));
  EXPECT_EQ(engine->CameraCount(), 2);
  second->SetInitialized();
  EXPECT_TRUE(StepUntil(engine.core, [&] { return engine->CameraCount() == 3; }, kWait))
      << "a camera up after arriving during a check";
}

// A check waits for no camera that is not coming up: one the engine holds that is briefly
// not up while it re-initialises (as for a video mode change) neither arrives nor leaves,
// and one that disconnected after the check listed it while it was coming up is gone.
TEST(AppCore, DeviceCheckWaitsForNoCameraThatIsNotComingUp) {
  CameraSet cameras;
  OfflineEngine engine;
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  ArrivalDuringCheck held(711);
  EngineThenCamerasLetGo release;
  engine->SetLibraryMode(true);
  held.AddUser();
  manager->AddCamera(&held);
  engine->CheckConnectedDevices();
  ASSERT_EQ(engine->CameraCount(), 1);
  TrackerCamera* tracker = engine->CameraByIndex(0);

  held.SetState(Visorium::kStateInitializingSettings);
  engine->CheckConnectedDevices();
  EXPECT_TRUE(engine->DeviceCheckDone()) << "a held camera re-initialising";
  ASSERT_EQ(engine->CameraCount(), 1);
  EXPECT_EQ(engine->CameraByIndex(0), tracker);
  held.SetInitialized();

  TestCamera* coming = cameras.Make(712);
  coming->SetState(Visorium::kStateUninitialized);
  manager->AddCamera(coming);  // listed after the held camera, whose release drops it
  held.dropping = coming;
  engine->CheckConnectedDevices();
  EXPECT_EQ(held.dropping, nullptr);
  EXPECT_TRUE(engine->DeviceCheckDone()) << "a camera disconnected while coming up";
  EXPECT_EQ(engine->CameraCount(), 1);
}

// A USB unplug is reported by the bus at once; the camera itself disconnects when its
// reading fails, later, and reports nothing more. A check that ran between kept the camera:
// its disconnection alone brings the next check, which lets it go.
TEST(AppCore, CameraReportedRemovedBeforeItDisconnectsGoesOnceDisconnected) {
  CameraSet cameras;
  OfflineEngine engine;
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  EngineThenCamerasLetGo release;
  engine->SetLibraryMode(true);
  TestCamera* leaving = cameras.Make(721);
  manager->AddCamera(leaving);
  manager->AddCamera(cameras.Make(722));
  engine->CheckConnectedDevices();
  ASSERT_EQ(engine->CameraCount(), 2);

  engine->CameraRemoved();
  engine->Update(false);
  ASSERT_TRUE(engine->DeviceCheckDone());
  EXPECT_EQ(engine->CameraCount(), 2) << "still connected at the check";

  leaving->SetState(Visorium::kStateDisconnected);
  engine->Update(false);
  ASSERT_EQ(engine->CameraCount(), 1);
  EXPECT_EQ(engine->CameraByIndex(0)->Camera()->Serial(), 722);
}

class CountingAPIListener : public cLMAPIListener {
 public:
  void LMAPIFrameAvailable() override { ++calls; }
  std::atomic<int> calls{0};
};

TEST(AppCore, FrameAvailableReachesOwnerAndAPIListenerOnTheCompletingThread) {
  OfflineEngine engine;
  CountingListener listener;
  CountingAPIListener api;
  CountingAPIListener other;
  engine->SetListener(&listener);
  engine->SetAPIListener(&api);
  engine->RemoveAPIListener(&other);
  EXPECT_EQ(engine->APIListener(), &api);
  std::thread camera([&] {
    for (int i = 0; i < 3; ++i) engine->OnFrameGroupAvailable();
  });
  camera.join();
  EXPECT_EQ(listener.frameAvailable, 3);
  EXPECT_EQ(listener.frameAvailableElsewhere, 3);
  EXPECT_EQ(api.calls, 3);
  engine->RemoveAPIListener(&api);
  engine->OnFrameGroupAvailable();
  EXPECT_EQ(api.calls, 3);
  engine->SetListener(nullptr);
}

TEST(AppCore, ListenerSwapsWhileFramesArriveNeverCallADetachedListener) {
  OfflineEngine engine;
  std::atomic<bool> stop{false};
  std::thread camera([&] {
    while (!stop) engine->OnFrameGroupAvailable();
  });
  for (int i = 0; i < 200; ++i) {
    auto* listener = new CountingListener();
    auto* api = new CountingAPIListener();
    engine->SetListener(listener);
    engine->SetAPIListener(api);
    engine->SetListener(nullptr);
    engine->RemoveAPIListener(api);
    delete listener;  // freed right after detaching: AddressSanitizer sees a late call
    delete api;
  }
  stop = true;
  camera.join();
}

TEST(AppCore, QueriesRefuseIndicesOutsideTheirLists) {
  OfflineEngine engine;
  EXPECT_EQ(engine->CameraByIndex(0), nullptr);
  EXPECT_EQ(engine->CameraByIndex(-1), nullptr);
  EXPECT_EQ(engine->SyncGroupByIndex(2), nullptr);
  EXPECT_EQ(engine->DeviceByIndex(0), nullptr);
  EXPECT_EQ(engine->Marker(0), nullptr);
  EXPECT_EQ(engine->SelectedMarker(0), nullptr);
  EXPECT_EQ(engine->PickHit(0), -1);
  EXPECT_EQ(engine->ModuleAt(3), nullptr);
  EXPECT_EQ(engine->ModuleByID(99), nullptr);
  EXPECT_EQ(engine->MaxImageWidth(), 355);
  EXPECT_EQ(engine->MaxImageHeight(), 288);
  EXPECT_FALSE(engine->StartupComplete());
  EXPECT_EQ(engine->TrackableByIndex(0), nullptr);
}

TEST(AppCore, LocalAddressesEndWithLoopbackAndConvertBothWays) {
  OfflineEngine engine;
  const int count = engine->LocalAddressCount();
  ASSERT_GE(count, 1);
  ASSERT_LE(count, 10);
  char text[32];
  cAppCore::AddressToString(engine->LocalAddress(count - 1), text, sizeof(text));
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(engine->LocalAddress(count), 0u);
  uint32_t address = 0;
  EXPECT_TRUE(cAppCore::AddressFromString("10.1.2.3", &address));
  cAppCore::AddressToString(address, text, sizeof(text));
  EXPECT_STREQ(text, "10.1.2.3");
  EXPECT_FALSE(cAppCore::AddressFromString("10.1.2", &address));
  EXPECT_EQ(cAppCore::VRPNVersion(), "07.20");
}

TEST(AppCore, ColoursUnpackRedFromTheLowestByte) {
  int r, g, b;
  EXPECT_EQ(cAppCore::UnpackColor(0x00FF8040, &r, &g, &b), 255);
  EXPECT_EQ(r, 64);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 255);
  float fr, fg, fb;
  cAppCore::UnpackColorFloat(0x00FF8040, &fr, &fg, &fb);
  EXPECT_FLOAT_EQ(fr, 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(fb, 1.0f);
}

// A synchronisation device joins every group whose synchroniser has room: one group full
// of cameras goes without it, the others keep it, and the engine keeps (and later frees)
// its entry.
TEST(AppCore, ASyncDeviceRefusedByAFullGroupStillJoinsTheOthersAndItsEntryIsKept) {
  CameraSet cameras;
  OfflineEngine engine;
  ASSERT_GE(engine->SyncGroupCount(), 2);
  SyncGroup* full = engine->SyncGroupByIndex(0);
  SyncGroup* room = engine->SyncGroupByIndex(1);
  // Filled with devices of its own: cheaper than 256 cameras, the synchroniser counts both.
  std::vector<std::unique_ptr<DeviceEntry>> filling;
  for (int i = 0; i < Visorium::cModuleSync::kMaxCameras; ++i) {
    filling.push_back(std::make_unique<DeviceEntry>(cameras.Make(1000 + i, true)));
    full->AddDevice(filling.back().get());
  }
  ASSERT_EQ(full->DeviceCount(), Visorium::cModuleSync::kMaxCameras);
  TestCamera* sync = cameras.Make(77, true);
  sync->SetRevision(cAppCore::kEthernetSyncRevision);
  auto* entry = new DeviceEntry(sync);
  bool added = false;
  EXPECT_NO_THROW(added = engine->AddDevice(entry));
  EXPECT_TRUE(added);
  EXPECT_EQ(engine->DeviceCount(), 1);
  EXPECT_EQ(full->DeviceCount(), Visorium::cModuleSync::kMaxCameras) << "the full group kept an entry it refused";
  EXPECT_EQ(room->DeviceCount(), 1);
  engine->RemoveDeviceAt(0);   // frees the entry
  EXPECT_EQ(room->DeviceCount(), 0);
  for (auto& each : filling) full->RemoveDevice(each.get());
}

TEST(AppCore, DeviceEntriesAreFoundBySerialOrCameraIdAndGiveTheirUseBack) {
  CameraSet cameras;
  OfflineEngine engine;
  TestCamera* hub = cameras.Make(900);
  hub->mHub = true;
  TestCamera* other = cameras.Make(901);
  other->mHub = true;
  ASSERT_TRUE(engine->AddDevice(new DeviceEntry(hub)));
  ASSERT_TRUE(engine->AddDevice(new DeviceEntry(other)));
  ASSERT_NE(hub->CameraID(), other->CameraID());
  EXPECT_EQ(engine->DeviceByID(900)->Device(), hub);
  EXPECT_EQ(engine->DeviceByID(902), nullptr);
  // By camera id: each entry by its own, none for an id no device has.
  ASSERT_NE(engine->DeviceEntryByID(other->CameraID()), nullptr);
  EXPECT_EQ(engine->DeviceEntryByID(other->CameraID())->Device(), other);
  EXPECT_EQ(engine->DeviceEntryByID(hub->CameraID())->Device(), hub);
  EXPECT_EQ(engine->DeviceEntryByID(hub->CameraID() + other->CameraID() + 1), nullptr);
  engine->RemoveDeviceAt(1);
  EXPECT_EQ(engine->DeviceEntryByID(other->CameraID()), nullptr) << "a removed entry is not found";
  engine->RemoveDeviceAt(0);
  EXPECT_EQ(engine->DeviceCount(), 0);
  EXPECT_EQ(hub->UseCount(), 0);
}

}  // namespace
