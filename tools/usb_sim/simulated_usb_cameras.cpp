/*
 * Plugs a set of simulated cameras into a simulated USB bus and drives them through the camera
 * manager. The constructor builds the devices with consecutive serials, WaitForCameras uses those
 * serials to collect the matching camera objects, and the other methods loop over what it
 * collected. The camera and frame-count lists share one index, and both stay empty until
 * WaitForCameras has run.
 */
#include "tools/usb_sim/simulated_usb_cameras.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "platform/usb/usb_bus.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace UsbSim {

namespace {

// 0 is the base camera; 16 the three-imager bar (its imager a is the one counted).
constexpr int kRevisions[] = {0, 7, 8, 12, 14, 21, 25, 27, 4, 5, 9, 16};

}  // namespace

// Revisions repeat after the twelve table entries: device 13 (i = 12) is a base camera again, at
// sim-13 with serial 5013. A count of 0 leaves the bus empty.
cSimulatedUsbCameras::cSimulatedUsbCameras(int count, int rate)
    : mBus(std::make_shared<cSimulatedUsbBus>()) {
  Platform::SetUsbBus(mBus);
  for (int i = 0; i < count; ++i) {
    // The base camera first, then each revision of the USB lines in turn.
    const int revision = kRevisions[i % (sizeof(kRevisions) / sizeof(kRevisions[0]))];
    const std::string location = "sim-" + std::to_string(i + 1);
    const uint32_t serial = static_cast<uint32_t>(kFirstSerial + i);
    cSimulatedUsbCamera::Config config;
    if (revision != 0) config = cSimulatedUsbCamera::ForRevision(revision, location, serial);
    // Set for both branches, because the base configuration has not been given a location or
    // serial yet.
    config.location = location;
    config.identity.mSerial = serial;
    config.rate = rate;
    config.viewIndex = i;
    config.viewCount = count;
    mDevices.push_back(std::make_shared<cSimulatedUsbCamera>(config));
    mBus->Plug(mDevices.back());
  }
}

cSimulatedUsbCameras::~cSimulatedUsbCameras() {
  // Cameras go first, while their devices are still plugged in and the bus is still installed.
  for (Visorium::Camera* camera : mCameras) delete camera;
  for (const auto& device : mDevices) mBus->Unplug(device->Path());
  Platform::SetUsbBus(nullptr);
}

// Scans before checking the time, so even a limit of 0 looks once. Cameras found in time are kept
// when it returns false; the list then skips the missing ones, so its index need not match the
// device's.
bool cSimulatedUsbCameras::WaitForCameras(double seconds) {
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<Visorium::Camera*> found(mDevices.size(), nullptr);
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < found.size(); ++i) {
      if (!found[i]) found[i] = manager->GetCameraBySerial(kFirstSerial + static_cast<int>(i));
      all = all && found[i];
    }
    if (all || std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (Visorium::Camera* camera : found) {
    if (camera) mCameras.push_back(camera);
  }
  mFrames.assign(mCameras.size(), 0);
  return mCameras.size() == mDevices.size();
}

void cSimulatedUsbCameras::Start() {
  for (Visorium::Camera* camera : mCameras) {
    camera->SetVideoType(Visorium::kVideoTypeObject);
    camera->Start();
  }
}

void cSimulatedUsbCameras::Stop() {
  for (Visorium::Camera* camera : mCameras) camera->Stop(false);
}

void cSimulatedUsbCameras::TakeFrames() {
  for (size_t i = 0; i < mCameras.size(); ++i) {
    while (Visorium::Frame* frame = mCameras[i]->GetFrame()) {
      ++mFrames[i];
      frame->Release();
    }
  }
}

std::vector<cSimulatedUsbCameras::CameraStatus> cSimulatedUsbCameras::TakeStatus(double seconds) {
  std::vector<CameraStatus> rows;
  for (size_t i = 0; i < mCameras.size(); ++i) {
    Visorium::Camera* camera = mCameras[i];
    CameraStatus row;
    row.name = camera->Name();
    row.serial = camera->Serial();
    row.state = camera->IsDisconnected() ? "Disconnected" : camera->IsInitialized() ? "Initialized" : "Initializing";
    // 120 frames over 2 seconds give 60; a zero or negative interval gives 0 instead of a division
    // by zero.
    row.framesPerSecond = seconds > 0 ? mFrames[i] / seconds : 0.0;
    row.kilobytesPerSecond = camera->DataRate() / 1000.0;
    rows.push_back(row);
    mFrames[i] = 0;
  }
  return rows;
}

}  // namespace UsbSim
