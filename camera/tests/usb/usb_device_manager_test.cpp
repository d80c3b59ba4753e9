// The USB device manager and the USB input manager: enumeration, arrivals and
// removals with their notifications, inputs made from the device records, the device
// table, and the real libusb bus with no camera present.
#include "camera/tests/usb/usb_test_support.h"

#include "camera/input/input_manager_listener.h"
#include "camera/usb/input_manager_usb.h"
#include "camera/usb/input_usb.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <thread>

namespace Visorium::UsbTesting {
namespace {

class CountingManagerListener : public cInputManagerListener {
 public:
  void DevicesChanged() override { ++mChanged; }
  void DeviceRemoved() override { ++mRemoved; }
  std::atomic<int> mChanged{0};
  std::atomic<int> mRemoved{0};
};

class UsbDeviceManagerTest : public SimulatedBusTest {
 protected:
  void TearDown() override {
    Singleton<InputManagerUSB>::Destroy();
    SimulatedBusTest::TearDown();
  }
  UsbSim::cSimulatedUsbCamera::Config VendorConfig(const std::string& location, uint16_t vendor) {
    UsbSim::cSimulatedUsbCamera::Config config = SimConfig(location);
    config.vendorId = vendor;
    return config;
  }
  std::vector<int32_t> RecordNumbers(cUSBCameraManager* manager) {
    std::vector<int32_t> numbers;
    CameraManagerCamera record;
    for (int i = 0; manager->GetCamera(i, record); ++i) numbers.push_back(record.DeviceNumber());
    return numbers;
  }
};

TEST_F(UsbDeviceManagerTest, EnumeratesTheCameraVendorsDevicesAtConstruction) {
  Plug(VendorConfig("a", InputManagerUSB::kVendorA));
  Plug(VendorConfig("b", InputManagerUSB::kVendorB));
  Plug(VendorConfig("other", 0x1234));  // not a camera vendor
  cUSBCameraManager* manager = cUSBCameraManager::Instance();
  EXPECT_EQ(manager->DeviceListCount(), 2);
  EXPECT_EQ(RecordNumbers(manager), (std::vector<int32_t>{4097, 4098}));
  EXPECT_TRUE(manager->NotificationsRunning());
  CameraManagerCamera record;
  EXPECT_FALSE(manager->GetCamera(2, record));
}

TEST_F(UsbDeviceManagerTest, NoCameraPresentGivesNoListsAndNoRecords) {
  cUSBCameraManager* manager = cUSBCameraManager::Instance();
  EXPECT_EQ(manager->DeviceListCount(), 0);
  EXPECT_EQ(manager->CameraCount(), 0);
  // Notifications stop with the manager.
  EXPECT_EQ(mBus->HotplugRegistrations(), 2);
  Singleton<cUSBCameraManager>::Destroy();
  EXPECT_EQ(mBus->HotplugRegistrations(), 0);
}

TEST_F(UsbDeviceManagerTest, ArrivalsAndRemovalsChangeTheRecordsAndTellTheCameraManager) {
  CountingManagerListener listener;
  InputManagerUSB* inputs = InputManagerUSB::Instance();
  inputs->SetListener(&listener);
  inputs->Refresh();  // fetches the device manager
  cUSBCameraManager* manager = cUSBCameraManager::Existing();
  ASSERT_NE(manager, nullptr);

  auto first = Plug(SimConfig("first"));
  auto second = Plug(SimConfig("second"));
  ASSERT_TRUE(WaitFor([&] { return listener.mChanged == 2; }));
  EXPECT_EQ(RecordNumbers(manager), (std::vector<int32_t>{4097, 4098}));

  Unplug(first->Path());
  ASSERT_TRUE(WaitFor([&] { return listener.mRemoved == 1; }));
  EXPECT_EQ(RecordNumbers(manager), (std::vector<int32_t>{4098}));

  // A device that comes back is a new record.
  Plug(SimConfig("first"));
  ASSERT_TRUE(WaitFor([&] { return listener.mChanged == 3; }));
  EXPECT_EQ(RecordNumbers(manager), (std::vector<int32_t>{4098, 4099}));

  // A removal of a path without a record changes nothing but is still reported.
  manager->HandlePnPMessage(kDeviceChangeMessage, kDeviceRemoveComplete, "usb#vid_3a7d&pid_0100#gone");
  EXPECT_EQ(listener.mRemoved.load(), 2);
  EXPECT_EQ(manager->CameraCount(), 2);
  // Other messages and events are ignored.
  manager->HandlePnPMessage(kDeviceChangeMessage, 0x8001, second->Path());
  manager->HandlePnPMessage(0x218, kDeviceArrival, second->Path());
  EXPECT_EQ(manager->CameraCount(), 2);
  inputs->SetListener(nullptr);
}

TEST_F(UsbDeviceManagerTest, NotifierOpensOnceAndStopsDeliveringAfterClose) {
  struct NullHandler : cPnPNotifyHandler {
    void HandlePnPMessage(int, int, const std::string&) override { ++mCalls; }
    std::atomic<int> mCalls{0};
  } handler;
  cDiscoveryUSB notifier;
  EXPECT_FALSE(notifier.EnableDeviceNotifications(InputManagerUSB::kVendorA));  // not opened
  EXPECT_FALSE(notifier.Open(nullptr, &handler));
  EXPECT_FALSE(notifier.IsOpened());
  ASSERT_TRUE(notifier.Open(mBus, &handler));
  EXPECT_FALSE(notifier.Open(mBus, &handler));
  ASSERT_TRUE(notifier.EnableDeviceNotifications(InputManagerUSB::kVendorA));
  Plug(SimConfig("notified"));
  ASSERT_TRUE(WaitFor([&] { return handler.mCalls == 1; }));
  EXPECT_TRUE(notifier.Close());
  EXPECT_EQ(mBus->HotplugRegistrations(), 0);
  Plug(SimConfig("unheard"));
  EXPECT_EQ(handler.mCalls.load(), 1);
}

TEST_F(UsbDeviceManagerTest, RefreshMakesOneOpenInputPerRecord) {
  auto sim = Plug(SimConfig("refresh"));
  InputManagerUSB* inputs = InputManagerUSB::Instance();
  inputs->Refresh();
  inputs->Refresh();
  ASSERT_EQ(inputs->DeviceCount(), 1);
  cInputUSB* input = inputs->Input(0);
  EXPECT_EQ(input->DeviceNumber(), 4097);
  EXPECT_EQ(input->Path(), sim->Path());
  EXPECT_EQ(input->InputType(), kInputTypeUSB);
  EXPECT_EQ(inputs->Device(0), input);
  EXPECT_EQ(inputs->Device(1), nullptr);
  EXPECT_EQ(inputs->Device(-1), nullptr);

  // Attached, the input is not handed out again.
  RecordingListener camera;
  input->SetListener(&camera);
  EXPECT_EQ(inputs->Device(0), nullptr);

  // Closed, it stays listed and the device gets a fresh input.
  input->Close();
  inputs->Refresh();
  ASSERT_EQ(inputs->DeviceCount(), 2);
  EXPECT_EQ(inputs->Input(1)->DeviceNumber(), 4097);
  EXPECT_EQ(inputs->Device(1), inputs->Input(1));

  // Removed, no input is made for it any more.
  inputs->Input(1)->Close();
  Unplug(sim->Path());
  inputs->Refresh();
  EXPECT_EQ(inputs->DeviceCount(), 2);
}

TEST_F(UsbDeviceManagerTest, RefreshRacesArrivalsAndRemovalsSafely) {
  InputManagerUSB* inputs = InputManagerUSB::Instance();
  inputs->Refresh();
  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (int i = 0; i < 20; ++i) {
      auto sim = std::make_shared<UsbSim::cSimulatedUsbCamera>(SimConfig("churn-" + std::to_string(i % 3)));
      mBus->Plug(sim);
      if (i % 2) mBus->Unplug(sim->Path());
    }
    done = true;
  });
  while (!done) {
    inputs->Refresh();
    for (int i = 0; i < inputs->DeviceCount(); ++i) {
      int kind = -1;
      inputs->DeviceInfo(i, kind);
      EXPECT_EQ(kind, 0);
    }
  }
  churn.join();
  inputs->Refresh();
  EXPECT_GE(inputs->DeviceCount(), 1);
}

// What hub detection reads of the bus: the hub a present device hangs on.
TEST_F(UsbDeviceManagerTest, BusTellsTheHubAPresentDeviceHangsOn) {
  auto sim = Plug(SimConfig("on-hub"));
  Platform::UsbParentHub hub;
  EXPECT_FALSE(mBus->ParentHub(sim->Path(), hub));  // the bus cannot tell yet
  mBus->SetParentHub({InputManagerUSB::kVendorA, 0x0117, "usb#vid_3a7d&pid_0117#1", ""});
  ASSERT_TRUE(mBus->ParentHub(sim->Path(), hub));
  EXPECT_EQ(hub.vendorId, InputManagerUSB::kVendorA);
  EXPECT_EQ(hub.productId, 0x0117);
  EXPECT_FALSE(mBus->ParentHub("usb#vid_3a7d&pid_0100#elsewhere", hub));
}

TEST(InputManagerUSBTable, DevicePathsGiveTheirFactoryKinds) {
  struct Case {
    const char* path;
    int kind;
  };
  const Case cases[] = {
      {"usb#vid_3a7d&pid_0127#1-1", 4},
      {"USB#VID_3A7D&PID_0128#1-2", 9},   // case ignored
      {"usb#vid_3a7d&pid_012c#3", 22},
      {"usb#vid_3a7d&pid_012a#3", 16},
      {"usb#vid_3a7e&pid_0002#2", 19},
      {"usb#vid_3a7e&pid_0001#2", 20},
      {"usb#vid_3a7d&pid_0002#2", 0},     // product of vendor B under vendor A
      {"usb#vid_3a7d&pid_0100#sim-1", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(InputManagerUSB::DeviceKindForPath(c.path), c.kind);
  }
}

// The real bus on a machine without cameras: nothing listed, notifications registered
// where libusb offers them, and a clean shutdown.
TEST(LibusbBus, EnumeratesAndShutsDownCleanlyWithoutDevices) {
  // Where libusb starts and offers hotplug, the manager must have registered for it.
  bool hotplug = false;
  libusb_context* context = nullptr;
  if (libusb_init(&context) == LIBUSB_SUCCESS) {
    hotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
    libusb_exit(context);
  }
  Platform::SetUsbBus(Platform::MakeLibusbBus());
  {
    cUSBCameraManager* manager = cUSBCameraManager::Instance();
    EXPECT_EQ(manager->NotificationsRunning(), hotplug);
    EXPECT_EQ(manager->CameraCount(), 0);
    EXPECT_EQ(manager->DeviceListCount(), 0);
    int status = 0;
    EXPECT_EQ(manager->OpenDevice("usb#vid_3a7d&pid_0100#001-1", status), nullptr);
    EXPECT_EQ(status, Platform::kUsbNotFound);
    InputManagerUSB* inputs = InputManagerUSB::Instance();
    inputs->Refresh();
    EXPECT_EQ(inputs->DeviceCount(), 0);
    Singleton<InputManagerUSB>::Destroy();  // takes the device manager with it
    EXPECT_EQ(cUSBCameraManager::Existing(), nullptr);
  }
  Platform::SetUsbBus(nullptr);
}

}  // namespace
}  // namespace Visorium::UsbTesting
