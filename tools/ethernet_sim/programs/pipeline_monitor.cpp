// lumetra_pipeline_monitor: simulated Ethernet cameras looking at a moving scene, found,
// brought up and synchronised by the camera library, with a live view of what arrives.
//
//   lumetra_pipeline_monitor [--cameras N] [--rate R] [--type objects|segments|precision|
//                            grayscale|mjpeg] [--sync] [--seconds S] [--usb N]
//
// --usb N adds N simulated USB cameras (object frames at the same rate) beside the
// Ethernet ones: the base camera, then USB revisions 7, 8, 12, 14, 21, 25 and 27 in turn.
//
// Runs until interrupted (or for S seconds). Needs private network namespaces: run it
// as root, or through scripts/run, which wraps it in a user namespace. Nothing is sent
// outside the two namespaces it makes (a veth pair: host lmh0 10.77.0.1, devices lmd0).
#include "camera/core/camera.h"
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "tools/ethernet_sim/ethernet_pipeline.h"
#include "tools/usb_sim/simulated_usb_cameras.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Visorium;

namespace {

std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

const char* StateName(int state) {
  switch (state) {
    case 0: return "Uninitialized";
    case 2: return "Initializing FPGA";
    case 3: return "Initializing Settings";
    case 6: return "Initialized";
    case 7: return "Disconnected";
    case 8: return "Shutdown";
    default: return "Unknown";
  }
}

int TypeOf(const std::string& name) {
  if (name == "segments") return kVideoTypeSegment;
  if (name == "precision") return kVideoTypePrecision;
  if (name == "grayscale") return kVideoTypeGrayscale;
  if (name == "mjpeg") return kVideoTypeMJPEG;
  if (name == "objects") return kVideoTypeObject;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int cameras = 8;
  int rate = 120;
  int type = kVideoTypeObject;
  bool sync = false;
  double seconds = 0.0;
  int usbCameras = 0;
  const auto usage = [&](FILE* to) {
    std::fprintf(to,
                 "usage: %s [--cameras 1..64] [--rate 30..250] "
                 "[--type objects|segments|precision|grayscale|mjpeg] [--sync] [--seconds S] "
                 "[--usb 0..16]\n"
                 "defaults: 8 cameras, 120 frames per second, object frames, no USB cameras, "
                 "until interrupted\n"
                 "mjpeg also shows each camera's decoded (and undecodable) MJPEG frames per second\n",
                 argv[0]);
  };
  std::string bad;
  for (int i = 1; i < argc && bad.empty(); ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    if (a == "--cameras" && v) cameras = std::atoi(argv[++i]);
    else if (a == "--rate" && v) rate = std::atoi(argv[++i]);
    else if (a == "--type" && v) type = TypeOf(argv[++i]);
    else if (a == "--seconds" && v) seconds = std::atof(argv[++i]);
    else if (a == "--usb" && v) usbCameras = std::atoi(argv[++i]);
    else if (a == "--sync") sync = true;
    else bad = a;
  }
  if (!bad.empty() || cameras < 1 || cameras > 64 || rate < 30 || rate > 250 || type < 0 ||
      usbCameras < 0 || usbCameras > 16) {
    if (!bad.empty()) std::fprintf(stderr, "unknown option or missing value: %s\n", bad.c_str());
    else std::fprintf(stderr, "a value is out of range\n");
    usage(stderr);
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  // The simulated USB bus is in place before the camera manager starts.
  std::unique_ptr<UsbSim::cSimulatedUsbCameras> usb;
  if (usbCameras > 0) usb = std::make_unique<UsbSim::cSimulatedUsbCameras>(usbCameras, rate);

  std::string why;
  // MJPEG frames are decoded as they arrive, so the decoders' counts show the rate.
  auto pipeline = EthernetSim::cEthernetPipeline::Create(
      {.cameras = cameras, .syncDevice = sync, .deferredDecompression = false}, &why);
  if (!pipeline) {
    std::fprintf(stderr, "cannot make the private network: %s\n", why.c_str());
    return 2;
  }
  std::printf("%d simulated cameras%s on a private wire; waiting for discovery and bring-up...\n",
              cameras, sync ? " and a synchronisation device" : "");
  std::fflush(stdout);
  if (!pipeline->WaitForCameras(60.0)) {
    std::fprintf(stderr, "not every camera came up (found %d of %d)\n",
                 CameraManager::Instance()->CameraCount(), cameras);
    return 3;
  }
  if (usb && !usb->WaitForCameras(60.0)) {
    std::fprintf(stderr, "not every simulated USB camera came up\n");
    return 3;
  }
  pipeline->Configure(type, rate);
  if (usb) usb->Start();

  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  // Each camera's MJPEG decoder and its counts at the last report.
  std::vector<cModuleMJPEGDecompressor*> decoders;
  std::vector<int> decodedBefore, failedBefore;
  for (int i = 0; i < pipeline->CameraCount(); ++i) {
    auto* camera = dynamic_cast<CameraRev11*>(pipeline->Camera(i));
    auto* decoder = camera ? dynamic_cast<cModuleMJPEGDecompressor*>(camera->Decompressor()) : nullptr;
    decoders.push_back(decoder);
    decodedBefore.push_back(decoder ? decoder->DecodedCount() : 0);
    failedBefore.push_back(decoder ? decoder->FailedCount() : 0);
  }
  EthernetSim::cEthernetPipeline::GroupStats window;
  int timecodeFrames = 0;  // the sync device's, this second
  window.framesPerCamera.assign(static_cast<size_t>(cameras), 0);
  while (!gStop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto stats = pipeline->TakeGroups();
    window.groups += stats.groups;
    window.complete += stats.complete;
    window.hardware += stats.hardware;
    window.latencySum += stats.latencySum;
    window.latencyMax = std::max(window.latencyMax, stats.latencyMax);
    for (size_t i = 0; i < stats.framesPerCamera.size(); ++i) window.framesPerCamera[i] += stats.framesPerCamera[i];
    int timecodes = 0;
    pipeline->TakeSyncFrames(&timecodes);
    if (usb) usb->TakeFrames();
    timecodeFrames += timecodes;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    if (elapsed < 1.0) continue;
    const double total = std::chrono::duration<double>(now - start).count();
    std::printf("\n[%6.1f s] %d cameras, %.1f frame groups/s (%d with every camera, %d by frame id), "
                "latency mean %.3f ms max %.3f ms\n",
                total, pipeline->CameraCount(), window.groups / elapsed, window.complete, window.hardware,
                window.groups ? 1000.0 * window.latencySum / window.groups : 0.0, 1000.0 * window.latencyMax);
    for (int i = 0; i < pipeline->CameraCount(); ++i) {
      Camera* camera = pipeline->Camera(i);
      std::printf("  %-20s serial %-6d %-12s %6.1f frames/s  %5.1f C  fan %5.0f rpm  %7.0f kB/s\n",
                  camera->Name().c_str(), camera->Serial(), StateName(camera->State()),
                  window.framesPerCamera[static_cast<size_t>(i)] / elapsed,
                  camera->HasTemperature() ? camera->Temperature() : 0.0f,
                  camera->HasFanSpeed() ? camera->FanSpeed() : 0.0f, camera->DataRate() / 1000.0f);
      if (type == kVideoTypeMJPEG && decoders[static_cast<size_t>(i)]) {
        cModuleMJPEGDecompressor* decoder = decoders[static_cast<size_t>(i)];
        const int decoded = decoder->DecodedCount(), failed = decoder->FailedCount();
        std::printf("  %-20s %6.1f MJPEG frames/s decoded, %.1f/s undecodable\n", "",
                    (decoded - decodedBefore[static_cast<size_t>(i)]) / elapsed,
                    (failed - failedBefore[static_cast<size_t>(i)]) / elapsed);
        decodedBefore[static_cast<size_t>(i)] = decoded;
        failedBefore[static_cast<size_t>(i)] = failed;
      }
    }
    if (Camera* device = pipeline->SyncDevice()) {
      std::printf("  %-20s %-12s %6.1f timecode frames/s\n", device->Name().c_str(),
                  StateName(device->State()), timecodeFrames / elapsed);
    }
    if (usb) usb->PrintStatus(elapsed);
    std::fflush(stdout);
    window = {};
    timecodeFrames = 0;
    window.framesPerCamera.assign(static_cast<size_t>(cameras), 0);
    last = now;
    if (seconds > 0 && total >= seconds) break;
  }
  std::printf("\nstopping...\n");
  pipeline->StopCameras();
  if (usb) usb->Stop();
  pipeline->Shutdown();
  usb.reset();
  return 0;
}
