#pragma once

#include "camera/input/input_manager.h"
#include "camera/tests/support/simulated_device.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Visorium::Testing {

// An input manager over simulated devices, keeping the framework's contract: Device
// hands out only free inputs, DeviceInfo reports each device's kind.
class SimulatedInputManager : public InputManager {
 public:
  ~SimulatedInputManager() override;

  // Takes ownership; kind is the camera factory's device-kind index.
  void AddDevice(SimulatedDevice* device, int kind);
  cInputBase* Device(int index) override;
  int DeviceCount() override;
  void DeviceInfo(int index, int& kind) override;
  const char* Name() override { return "Simulated Device"; }

 private:
  std::mutex mMutex;
  std::vector<std::pair<SimulatedDevice*, int>> mDevices;
};

}  // namespace Visorium::Testing
