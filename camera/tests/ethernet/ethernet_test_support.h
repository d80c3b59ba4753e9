#pragma once

#include "camera/ethernet/ethernet_settings.h"
#include "camera/input/input_listener.h"
#include "camera/input/input_manager_listener.h"
#include "tools/ethernet_sim/simulated_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace EthernetTest {

// Polls until the condition holds or the time is up; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, double seconds = 5.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// Shortened timings: every wait and interval a fraction of a second.
inline Visorium::EthernetSettings FastSettings() {
  Visorium::EthernetSettings settings;
  settings.assignmentInterval = 0.2;
  settings.resendInterval = 0.15;
  // Simulated devices report their status every 0.2 s; on a loaded machine (CI runs
  // four sanitizer builds on two cores) their threads can go unscheduled for more than
  // 0.4 s, and a device declared lost by mistake is only found again at a new address,
  // seconds later. 1.5 s still ends a silence test quickly.
  settings.silenceTimeout = 1.5;
  // Counted from the input's construction, not its start: generous, so that a busy
  // machine does not lose an input between confirmation and attachment.
  settings.firstDataTimeout = 3.0;
  settings.receiveWait = 0.02;
  settings.adapterPassMilliseconds = 100;
  settings.noticeMinimumGap = 0.05;
  settings.noticeResetGap = 0.6;
  settings.adapterNames = {EthernetSim::cSimulatedNetwork::kHostInterface};
  return settings;
}

// Stands in for the camera manager.
class FakeManagerListener : public Visorium::cInputManagerListener {
 public:
  void DevicesChanged() override { ++mDevicesChanged; }
  void DeviceRemoved() override { ++mDevicesRemoved; }
  std::atomic<int> mDevicesChanged{0};
  std::atomic<int> mDevicesRemoved{0};
};

// Stands in for a camera: keeps every datagram its input hands over.
class FakeCamera : public Visorium::cInputListener {
 public:
  void RawDataReceived(const uint8_t* data, int length) override {
    std::lock_guard<std::mutex> guard(mMutex);
    mDatagrams.emplace_back(data, data + length);
  }
  void InputDisconnected() override { ++mDisconnected; }

  std::vector<std::vector<uint8_t>> Datagrams() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mDatagrams;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mDatagrams.size();
  }
  std::atomic<int> mDisconnected{0};

 private:
  std::mutex mMutex;
  std::vector<std::vector<uint8_t>> mDatagrams;
};

// Gives each test a private wire (see cSimulatedNetwork) and shortened timings, and
// skips the test when namespaces cannot be made here: nothing ever runs on the real
// network.
class PrivateNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSavedSettings = Visorium::GetEthernetSettings();
    std::string why;
    mNetwork = EthernetSim::cSimulatedNetwork::Create(&why);
    if (!mNetwork) GTEST_SKIP() << "no private network namespace (" << why << "); skipped";
    Visorium::SetEthernetSettings(FastSettings());
  }
  void TearDown() override {
    mNetwork.reset();
    Visorium::SetEthernetSettings(mSavedSettings);
  }

  std::unique_ptr<EthernetSim::cSimulatedNetwork> mNetwork;
  Visorium::EthernetSettings mSavedSettings;
};

}  // namespace EthernetTest
