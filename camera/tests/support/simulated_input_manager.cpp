/*
 * Owns the devices added to it and serves them by index in the order they were added, with mMutex
 * guarding the list.
 */
#include "camera/tests/support/simulated_input_manager.h"

namespace Visorium::Testing {

SimulatedInputManager::~SimulatedInputManager() {
  for (auto& entry : mDevices) delete entry.first;
}

void SimulatedInputManager::AddDevice(SimulatedDevice* device, int kind) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mDevices.emplace_back(device, kind);
  }
  // Called after the lock is released, so a listener that asks for devices in response can take
  // mMutex.
  NotifyDevicesChanged();
}

cInputBase* SimulatedInputManager::Device(int index) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (index < 0 || index >= static_cast<int>(mDevices.size())) return nullptr;
  SimulatedDevice* device = mDevices[static_cast<size_t>(index)].first;
  // A device in use keeps its index and still counts in DeviceCount.
  return device->IsFree() ? device : nullptr;
}

int SimulatedInputManager::DeviceCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return static_cast<int>(mDevices.size());
}

void SimulatedInputManager::DeviceInfo(int index, int& kind) {
  std::lock_guard<std::mutex> lock(mMutex);
  // A bad index leaves kind unchanged.
  if (index < 0 || index >= static_cast<int>(mDevices.size())) return;
  kind = mDevices[static_cast<size_t>(index)].second;
}

}  // namespace Visorium::Testing
