#pragma once

#include "tools/usb_sim/simulated_usb_bus.h"

#include <memory>
#include <string>
#include <vector>

namespace Visorium {
class Camera;
}

namespace UsbSim {

// A set of simulated USB cameras for a live run beside other devices: installs a
// simulated bus with the cameras plugged in (the base camera, then revisions 7, 8, 12,
// 14, 21, 25, 27, 4, 5, 9 and the three-imager bar 16 in turn), waits until the camera
// manager has brought
// them up, starts them and counts their frames. Construct it before the camera manager
// starts; shut the camera manager down before destroying it (the cameras it deletes are
// the manager's, shut down by then).
//
// Threads: one thread (the program's) calls everything.
class cSimulatedUsbCameras {
 public:
  static constexpr int kFirstSerial = 5001;

  cSimulatedUsbCameras(int count, int rate);
  ~cSimulatedUsbCameras();  // deletes the cameras, unplugs the devices, restores the bus

  int Count() const { return static_cast<int>(mDevices.size()); }
  // True when every device is an initialised camera of the camera manager.
  bool WaitForCameras(double seconds);
  // Object frames (what the simulated cameras stream), then starts every camera.
  void Start();
  void Stop();
  // Takes every waiting frame; adds them to the counts per camera.
  void TakeFrames();
  // One row per camera: its state and frame rate over the seconds since the last call.
  struct CameraStatus {
    std::string name;
    int serial = 0;
    const char* state = "";
    double framesPerSecond = 0.0;
    double kilobytesPerSecond = 0.0;
  };
  std::vector<CameraStatus> TakeStatus(double seconds);

 private:
  std::shared_ptr<cSimulatedUsbBus> mBus;
  std::vector<std::shared_ptr<cSimulatedUsbCamera>> mDevices;
  std::vector<Visorium::Camera*> mCameras;  // one use each, found by serial
  std::vector<int> mFrames;                  // since the last status
};

}  // namespace UsbSim
