#pragma once

#include "tools/ethernet_sim/frame_streamer.h"
#include "tools/ethernet_sim/simulated_ethernet_camera.h"
#include "tools/ethernet_sim/synthetic_scene.h"

#include <memory>
#include <string>
#include <vector>

namespace EthernetSim {

class cSimulatedNetwork;

// A set of simulated Ethernet cameras (and optionally one synchronisation device) that
// look at one synthetic scene from a ring around it and share a frame clock, as
// hardware-synchronised cameras do. Each device announces itself on the device side of
// a private wire (cSimulatedNetwork) and streams once the host starts it.
//
// Serial numbers: camera i has the identifier "OK%06d" of firstSerial + i (the host
// takes the serial from the identifier's third character on); the synchronisation
// device "SY%06d" of firstSerial + 900.
class cSimulatedCameraRig {
 public:
  struct Config {
    int cameras = 8;
    bool syncDevice = false;
    int firstSerial = 101;
    int networkNamespace = -1;
    std::string interfaceName = "lmd0";
    std::string baseAddress = "10.77.0.2";
    int prefixLength = 24;
    std::string hostAddress = "10.77.0.1";
    double statusInterval = 0.5;
    cSyntheticScene scene = cSyntheticScene::Default();
  };

  // A configuration of `cameras` cameras on the device side of the network's wire.
  static Config OnWire(const cSimulatedNetwork& network, int cameras);

  explicit cSimulatedCameraRig(const Config& config);
  ~cSimulatedCameraRig();
  cSimulatedCameraRig(const cSimulatedCameraRig&) = delete;
  cSimulatedCameraRig& operator=(const cSimulatedCameraRig&) = delete;

  bool Start();  // false when a device cannot start
  void Stop();

  int DeviceCount() const { return static_cast<int>(mDevices.size()); }
  cSimulatedEthernetCamera& Device(int i) { return *mDevices[static_cast<size_t>(i)]; }
  cFrameStreamer& Streamer(int i) { return *mStreamers[static_cast<size_t>(i)]; }
  const cSyntheticScene& Scene() const { return mConfig.scene; }

 private:
  Config mConfig;
  std::vector<std::unique_ptr<cSimulatedEthernetCamera>> mDevices;
  std::vector<std::unique_ptr<cFrameStreamer>> mStreamers;
};

}  // namespace EthernetSim
