/*
 * Builds a group of simulated devices, each paired with a frame streamer, and starts and stops
 * them together. The constructor makes the cameras first and the optional synchronisation device
 * last, gives every streamer the same scene and clock, and routes each command a device takes to
 * its own streamer. Start brings the pairs up in order, while Stop ends all devices before any
 * streamer.
 */
#include "tools/ethernet_sim/simulated_camera_rig.h"

#include "tools/ethernet_sim/simulated_network.h"

#include <cstdio>

namespace EthernetSim {

cSimulatedCameraRig::Config cSimulatedCameraRig::OnWire(const cSimulatedNetwork& network, int cameras) {
  Config config;
  config.cameras = cameras;
  config.networkNamespace = network.DeviceNamespace();
  config.interfaceName = cSimulatedNetwork::kDeviceInterface;
  config.baseAddress = cSimulatedNetwork::kDeviceBaseAddress;
  config.prefixLength = cSimulatedNetwork::kPrefixLength;
  config.hostAddress = cSimulatedNetwork::kHostAddress;
  return config;
}

cSimulatedCameraRig::cSimulatedCameraRig(const Config& config) : mConfig(config) {
  SyncClock clock;
  clock.epoch = SyncClock::Now();
  const int total = config.cameras + (config.syncDevice ? 1 : 0);
  for (int i = 0; i < total; ++i) {
    const bool sync = i == config.cameras;
    SimulatedCameraConfig device;
    char identifier[17];
    // With firstSerial 101, camera 0 becomes OK000101 and the synchronisation device SY001001.
    std::snprintf(identifier, sizeof(identifier), sync ? "SY%06d" : "OK%06d",
                  config.firstSerial + (sync ? 900 : i));
    device.identifier = identifier;
    device.model = sync ? 23 : 11;
    // The last two bytes hold i + 1, high byte first, so devices differ: device 0 ends in 00 01,
    // device 255 in 01 00.
    device.hardwareAddress[4] = static_cast<uint8_t>((i + 1) >> 8);
    device.hardwareAddress[5] = static_cast<uint8_t>(i + 1);
    device.interfaceName = config.interfaceName;
    device.baseAddress = config.baseAddress;
    device.prefixLength = config.prefixLength;
    device.networkNamespace = config.networkNamespace;
    device.statusInterval = config.statusInterval;
    device.announceInterval = 0.3;
    mDevices.push_back(std::make_unique<cSimulatedEthernetCamera>(device));

    cFrameStreamer::Config streamer;
    // Points at the rig's own copy, since the caller's config may be gone once the constructor
    // returns.
    streamer.scene = &mConfig.scene;
    streamer.view = SimulatedView::OnRing(i, std::max(config.cameras, 1));
    streamer.clock = clock;
    streamer.syncDevice = sync;
    streamer.hostAddress = config.hostAddress;
    streamer.networkNamespace = config.networkNamespace;
    mStreamers.push_back(std::make_unique<cFrameStreamer>(mDevices.back().get(), streamer));
    cFrameStreamer* frames = mStreamers.back().get();
    mDevices.back()->SetCommandObserver(
        [frames](const uint8_t* data, int length) { frames->OnCommand(data, length); });
  }
}

cSimulatedCameraRig::~cSimulatedCameraRig() { Stop(); }

bool cSimulatedCameraRig::Start() {
  for (size_t i = 0; i < mDevices.size(); ++i) {
    // The streamer starts before its device, whose thread may call OnCommand once it runs.
    mStreamers[i]->Start();
    if (!mDevices[i]->Start()) return false;
  }
  return true;
}

void cSimulatedCameraRig::Stop() {
  // Devices first: their threads call the streamers' OnCommand.
  for (auto& device : mDevices) device->Stop();
  for (auto& streamer : mStreamers) streamer->Stop();
}

}  // namespace EthernetSim
