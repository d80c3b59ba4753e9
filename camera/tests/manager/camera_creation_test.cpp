// Camera creation: device scans through the factory table, the external factory, the
// alternate firmware switch, creation by revision and concurrent scans.
#include "camera/tests/manager/manager_test_support.h"

#include "camera/manager/camera_factory.h"
#include "camera/devices/device_image.h"
#include "camera/manager/camera_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace Visorium {
namespace {

using namespace Testing;

// Registers fake classes for device kinds and revisions, keeps every object they create
// and restores the factory afterwards.
class CameraCreationTest : public ::testing::Test {
 protected:
  // A manager left over from earlier code is dropped first, so each test starts with an empty
  // camera list.
  void SetUp() override {
    Singleton<CameraManager>::Destroy();
    mManager = CameraManager::Instance();
    cCameraFactory* factory = cCameraFactory::Instance();
    for (int kind : {0, 4, 12, 22}) {
      // The lambdas capture this fixture, so the factory holding them must not outlive the test;
      // TearDown destroys it.
      factory->RegisterDeviceKind(kind, [this, kind] { return Make(kind); });
    }
    factory->RegisterRevision(23, [this] { return Make(23); });
    factory->RegisterRevision(11, [this] { return Make(11); });
    factory->RegisterRevision(7, [this] { return Make(7); });
  }
  // The manager goes first, while the cameras it refers to still exist in mMade. The factory and
  // settings follow, so the next test sees none of these registrations, and the cameras are freed
  // last.
  void TearDown() override {
    Singleton<CameraManager>::Destroy();
    Singleton<cCameraFactory>::Destroy();
    Singleton<cVisoriumStartupSettings>::Destroy();
    std::lock_guard<std::mutex> guard(mMutex);
    mMade.clear();
  }
  // Stores the kind as the camera's revision, which lets a test tell which registration was used.
  // Scans on several threads can arrive here together, so the list is changed and its last element
  // read under one lock.
  Camera* Make(int kind) {
    auto camera = std::make_unique<FakeCamera>();
    camera->SetRevision(kind);
    std::lock_guard<std::mutex> guard(mMutex);
    mMade.push_back(std::move(camera));
    return mMade.back().get();
  }
  int MadeCount() {
    std::lock_guard<std::mutex> guard(mMutex);
    return static_cast<int>(mMade.size());
  }

  OfflineSwitches mSwitches;
  FakeInputManager mInputs;   // outlives the cameras attached to its inputs
  std::mutex mMutex;
  // Owns the fake cameras. Callers receive raw pointers, which stay valid when the vector grows
  // because only the unique_ptrs move.
  std::vector<std::unique_ptr<FakeCamera>> mMade;
  CameraManager* mManager = nullptr;
};

TEST_F(CameraCreationTest, ScanCreatesOneCameraPerKnownKindAndLeavesOthersUnclaimed) {
  for (int kind : {0, 4, 7, 22}) mInputs.AddDevice(kind);   // no class for kind 7
  mManager->AddInputManager(&mInputs);
  testing::internal::CaptureStderr();
  mManager->UpdateCameras();
  mManager->UpdateCameras();   // told once, not at every scan
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no camera class for device kind 7"), std::string::npos);
  // Searches again from one character past the first hit; finding nothing proves the second scan
  // did not repeat the message.
  EXPECT_EQ(log.find("kind 7", log.find("kind 7") + 1), std::string::npos);
  ASSERT_EQ(mManager->DeviceStatus().MessageCount(), 1);
  EXPECT_STREQ(mManager->DeviceStatus().MessageText(0), "No camera class for device kind 7");
  ASSERT_EQ(MadeCount(), 3);
  EXPECT_EQ(mManager->CameraCount(), 3);
  std::vector<int> revisions;
  for (auto& camera : mMade) {
    revisions.push_back(camera->Revision());
    EXPECT_EQ(camera->Name(), "Fake Device");
  }
  EXPECT_EQ(revisions, std::vector<int>({0, 4, 22}));
  // Kind 7 was added third, so its input has index 2 and stays free while its neighbours are
  // claimed.
  EXPECT_EQ(mMade[0]->Input(), mInputs.Input(0));
  EXPECT_TRUE(mInputs.Input(2)->IsFree());
  // A second scan claims nothing twice; the unclaimed device is offered again.
  cCameraFactory::Instance()->RegisterDeviceKind(7, [this] { return Make(7); });
  // Inputs 0, 1 and 3 already have cameras, so this scan makes just one, stored at index 3 of
  // mMade.
  mManager->UpdateCameras();
  EXPECT_EQ(MadeCount(), 4);
  EXPECT_EQ(mMade[3]->Input(), mInputs.Input(2));
}

TEST_F(CameraCreationTest, ExternalKindComesFromTheListener) {
  mInputs.AddDevice(cCameraFactory::kExternalDeviceKind);
  mManager->AddInputManager(&mInputs);
  mManager->UpdateCameras();   // no listener: unclaimed
  EXPECT_EQ(mManager->CameraCount(), 0);
  CountingManagerListener listener;
  mManager->RegisterListener(&listener);
  mManager->UpdateCameras();   // listener without a camera: still unclaimed
  EXPECT_EQ(listener.mAskedKinds, std::vector<int>({22}));
  EXPECT_EQ(mManager->CameraCount(), 0);
  listener.mCreate = [this] { return Make(99); };
  mManager->DevicesChanged();
  EXPECT_EQ(mManager->CameraCount(), 1);
  // One notification in total over both scans made with this listener, although the first of them
  // added no camera.
  EXPECT_EQ(listener.mListChanged.load(), 1);
  EXPECT_EQ(mMade[0]->Name(), "");   // the external object is not named by the scan
  EXPECT_EQ(mMade[0]->Input(), mInputs.Input(0));
  // The listener is a local that dies before TearDown destroys the manager, so it has to be
  // removed here.
  mManager->UnregisterListener(&listener);
}

TEST_F(CameraCreationTest, AlternateFirmwareTurnsKind9IntoTheKind12Class) {
  cCameraFactory::Instance()->RegisterDeviceKind(9, [this] { return Make(9); });
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    mInputs.AddDevice(9);  // a device of its own each time
    Singleton<CameraManager>::Destroy();
    Singleton<cVisoriumStartupSettings>::Destroy();
    // The settings object is new as well, so Ethernet and USB are turned off on it before the
    // manager is created.
    cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    // Read from the firmware folder only (a copy in the working folder decides nothing).
    char folder[] = "/tmp/lm-firmware-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why folder is a writable
    // array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetFirmwareFolder(folder);
    const std::string file = std::string(folder) + "/" + cVisoriumStartupSettings::kAlternateFirmwareFile;
    // An empty file is enough, since its presence alone decides.
    if (present) std::fclose(std::fopen(file.c_str(), "wb"));
    mManager = CameraManager::Instance();
    // The file is deleted before the manager is asked about it, so the answer must have been
    // settled while Instance() built the manager. The folder can be removed only once it is empty.
    std::remove(file.c_str());
    rmdir(folder);
    SetFirmwareFolder("");
    EXPECT_EQ(mManager->AlternateFirmwarePresent(), present);
    mManager->AddInputManager(&mInputs);
    mManager->UpdateCameras();
    // The first round's input stays attached to its camera, so the second round adds a single one:
    // 1 made without the file, then 2 with it.
    ASSERT_EQ(MadeCount(), present ? 2 : 1);
    EXPECT_EQ(mMade.back()->Revision(), present ? 12 : 9);
  }
}

TEST_F(CameraCreationTest, FirstMultiImagerRaisesTheInternalSyncFrequency) {
  auto plain = std::make_unique<FakeCamera>();
  auto first = std::make_unique<FakeCamera>();
  first->mMultiImager = true;
  auto second = std::make_unique<FakeCamera>();
  second->mMultiImager = true;
  mManager->AddCamera(plain.get());
  SyncSettings settings;
  mManager->GetSyncSettings(settings);
  EXPECT_FLOAT_EQ(settings.mInternalSyncFrequency, 100.0f);
  mManager->AddCamera(first.get());
  mManager->GetSyncSettings(settings);
  EXPECT_FLOAT_EQ(settings.mInternalSyncFrequency, 120.0f);
  // A value below 120 makes a second raise visible: if each multi-imager camera raised the
  // frequency, 90 would not survive adding the second one.
  settings.mInternalSyncFrequency = 90.0f;
  mManager->SetSyncSettings(settings);
  mManager->AddCamera(second.get());
  mManager->GetSyncSettings(settings);
  EXPECT_FLOAT_EQ(settings.mInternalSyncFrequency, 90.0f);
  // The cameras are locals and end with this test, before TearDown, so the manager must go while
  // they are still alive.
  Singleton<CameraManager>::Destroy();
}

TEST_F(CameraCreationTest, CreateCameraByRevisionFillsTheDeviceInformation) {
  struct Case {
    int revision;
    bool initialize;
    int serial;
    bool created;
    int width;
    bool initialized;
  };
  const Case cases[] = {
      {23, true, 0, true, 640, true},
      {11, true, 4242, true, 832, true},
      {7, true, 77, true, 640, true},   // the base SetDeviceInfo marks it ready already
      {7, false, 77, true, 0, true},
      {19, true, 0, false, 0, false},   // no class of that revision
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    Camera* camera = mManager->CreateCameraByRevision(c.revision, c.initialize, c.serial);
    EXPECT_EQ(camera != nullptr, c.created);
    if (!camera) continue;
    EXPECT_EQ(mManager->CameraCount(), 0);   // not listed by creation
    // Without initialization the requested serial is ignored: 77 was passed and Serial() stays 0.
    // The width and initialized columns are not checked for such a case.
    if (!c.initialize) {
      EXPECT_EQ(camera->Serial(), 0);
      continue;
    }
    // A serial of 0 asks for a generated one, the camera id plus 10000, so id 5 would give 10005.
    const int serial = c.serial ? c.serial : camera->CameraID() + 10000;
    EXPECT_EQ(camera->Serial(), serial);
    EXPECT_EQ(camera->PhysicalWidth(), c.width);
    EXPECT_EQ(camera->Name(),
              "CameraRev" + std::to_string(c.revision) + " #" + std::to_string(serial));
    EXPECT_EQ(camera->IsInitialized(), c.initialized);
  }
}

// Several notification threads scan at once; each free input is claimed once.
TEST_F(CameraCreationTest, ConcurrentScansClaimEachInputOnce) {
  constexpr int kDevices = 24;
  for (int i = 0; i < kDevices; ++i) mInputs.AddDevice(0);
  mInputs.mDelay = std::chrono::microseconds(200);
  mManager->AddInputManager(&mInputs);
  std::vector<std::thread> scanners;
  for (int t = 0; t < 6; ++t) scanners.emplace_back([&] { mManager->DevicesChanged(); });
  // All scans must end before the counts and listeners are read.
  for (std::thread& t : scanners) t.join();
  EXPECT_EQ(MadeCount(), kDevices);
  EXPECT_EQ(mManager->CameraCount(), kDevices);
  std::set<cInputListener*> owners;
  for (int i = 0; i < kDevices; ++i) owners.insert(mInputs.Input(i)->Listener());
  // A set keeps each listener once, so a camera attached to two inputs would leave fewer than 24
  // owners.
  EXPECT_EQ(static_cast<int>(owners.size()), kDevices);
}

}  // namespace
}  // namespace Visorium
