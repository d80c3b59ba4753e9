#pragma once

#include "camera/input/input_listener.h"
#include "camera/input/usb_listener.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_factory.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/startup_settings.h"
#include "camera/usb/input_manager_usb.h"
#include "camera/usb/input_usb.h"
#include "camera/usb/usb_camera_manager.h"
#include "platform/usb/usb_bus.h"
#include "tools/usb_sim/simulated_usb_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Visorium::UsbTesting {

using Bytes = std::vector<uint8_t>;

// Polls every millisecond; the bound only stops a broken run.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMilliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A simulated camera's configuration at a bus location of its own.
inline UsbSim::cSimulatedUsbCamera::Config SimConfig(const std::string& location, int pipes = 3,
                                                    uint32_t serial = 0x1001) {
  UsbSim::cSimulatedUsbCamera::Config config;
  config.location = location;
  config.pipes = pipes;
  config.identity.mSerial = serial;
  config.rate = 0;  // tests send their own packets
  return config;
}

// Records what an input (or a reader) hands on: the packets by kind and the errors.
class RecordingListener : public cInputListener, public cUSBListener {
 public:
  // cInputListener
  void RawDataReceived(const uint8_t* data, int length) override { Add(mRaw, data, length); }
  void PacketReceived(const uint8_t* data, int length) override { Add(mPackets, data, length); }
  void InputDisconnected() override { ++mDisconnects; }
  void HostControllerError() override { ++mHostErrors; }
  // cUSBListener
  void DataReceived(uint32_t endpoint, const uint8_t* data, int length) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mEndpoints.push_back(endpoint);
    mRaw.emplace_back(data, data + length);
  }
  void DeviceError() override { ++mDeviceErrors; }

  std::vector<Bytes> Raw() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRaw;
  }
  std::vector<Bytes> Packets() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackets;
  }
  std::vector<uint32_t> Endpoints() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEndpoints;
  }
  std::atomic<int> mDisconnects{0};
  std::atomic<int> mHostErrors{0};
  std::atomic<int> mDeviceErrors{0};

 private:
  void Add(std::vector<Bytes>& to, const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mMutex);
    to.emplace_back(data, data + length);
  }
  std::mutex mMutex;
  std::vector<Bytes> mRaw;
  std::vector<Bytes> mPackets;
  std::vector<uint32_t> mEndpoints;
};

// A simulated bus installed as the process's bus for the test, with the USB device
// manager made fresh on it and the input's settling wait shortened.
class SimulatedBusTest : public testing::Test {
 protected:
  void SetUp() override {
    // A USB transport left over from an earlier test would still use the bus it began
    // with: it goes first.
    if (CameraManager* manager = CameraManager::Existing()) {
      manager->Shutdown();
      Singleton<CameraManager>::Destroy();
    }
    Singleton<InputManagerUSB>::Destroy();
    Singleton<cUSBCameraManager>::Destroy();
    mBus = std::make_shared<UsbSim::cSimulatedUsbBus>();
    Platform::SetUsbBus(mBus);
    cInputUSB::SetStartDelay(0);
  }
  void TearDown() override {
    Singleton<cUSBCameraManager>::Destroy();
    cInputUSB::SetStartDelay(cInputUSB::kStartDelayMilliseconds);
    Platform::SetUsbBus(nullptr);
  }
  std::shared_ptr<UsbSim::cSimulatedUsbCamera> Plug(const UsbSim::cSimulatedUsbCamera::Config& config) {
    auto camera = std::make_shared<UsbSim::cSimulatedUsbCamera>(config);
    mBus->Plug(camera);
    // A running device manager hears of it on its notifier thread.
    if (cUSBCameraManager* manager = cUSBCameraManager::Existing()) {
      EXPECT_TRUE(WaitFor([&] { return manager->IsListed(camera->Path()); }));
    }
    return camera;
  }
  void Unplug(const std::string& path) {
    mBus->Unplug(path);
    if (cUSBCameraManager* manager = cUSBCameraManager::Existing()) {
      EXPECT_TRUE(WaitFor([&] { return !manager->IsListed(path); }));
    }
  }

  std::shared_ptr<UsbSim::cSimulatedUsbBus> mBus;
};

// The camera manager over the simulated bus with USB alone. Cameras the factory makes
// through Keep are deleted after the manager is shut down.
class ManagedBusTest : public SimulatedBusTest {
 protected:
  void SetUp() override {
    SimulatedBusTest::SetUp();
    RegisterUSBTransport();
    cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    cVisoriumStartupSettings::Instance()->SetUSBEnabled(true);
  }
  void TearDown() override {
    if (CameraManager* manager = CameraManager::Existing()) {
      manager->Shutdown();
      Singleton<CameraManager>::Destroy();
    }
    for (Camera* camera : mMade) delete camera;
    Singleton<cCameraFactory>::Destroy();
    cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
    SimulatedBusTest::TearDown();
  }
  Camera* Keep(Camera* camera) {
    std::lock_guard<std::mutex> lock(mMutex);
    mMade.push_back(camera);
    return camera;
  }
  int MadeCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mMade.size());
  }
  // The initialised camera of this serial (its use is kept until shutdown).
  Camera* WaitForCamera(uint32_t serial, int timeoutMilliseconds = 10000) {
    Camera* camera = nullptr;
    WaitFor([&] { return (camera = CameraManager::Instance()->GetCameraBySerial(static_cast<int>(serial))); },
            timeoutMilliseconds);
    return camera;
  }

  std::mutex mMutex;
  std::vector<Camera*> mMade;
};

}  // namespace Visorium::UsbTesting
