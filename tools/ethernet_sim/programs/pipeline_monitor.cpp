// lumetra_pipeline_monitor: simulated Ethernet cameras looking at a moving scene, found,
// brought up and synchronised by the camera library, with a live table of what arrives
// (scripts/run). --help lists the options and their defaults.
//
// Needs private network namespaces: run it as root, or through scripts/run, which wraps
// it in a user namespace. Nothing is sent outside the two namespaces it makes (a veth
// pair: host lmh0 10.77.0.1, devices lmd0).
#include "camera/core/camera.h"
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/library_info.h"
#include "tools/ethernet_sim/ethernet_pipeline.h"
#include "tools/ethernet_sim/monitor/monitor_view.h"
#include "tools/usb_sim/simulated_usb_cameras.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Visorium;
using namespace EthernetSim;

namespace {

std::atomic<int> gSignal{0};

// The first Ctrl-C asks for an orderly stop; a second one ends the process at once.
void OnSignal(int signal) {
  if (gSignal.exchange(signal) != 0) {
    static const char kForced[] = "\nstopped at once\n";
    (void)!write(STDERR_FILENO, kForced, sizeof kForced - 1);
    _exit(128 + signal);
  }
}

// Draws the screen in place on a terminal; elsewhere (a pipe, a log) appends it.
class Screen {
 public:
  Screen() : mTerminal(isatty(STDOUT_FILENO) == 1) {
    if (mTerminal) std::fputs("\x1b[?25l", stdout);  // no cursor flicker
  }
  ~Screen() { Restore(); }
  void Restore() {
    if (mTerminal && !mRestored) std::fputs("\x1b[?25h", stdout);
    mRestored = true;
    std::fflush(stdout);
  }
  void Draw(const MonitorScreen& screen) {
    int rows = 1000, columns = 80;  // a pipe or a log gets rows a standard terminal shows whole
    winsize size{};
    if (mTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
      rows = size.ws_row;
      columns = size.ws_col;
    }
    const std::vector<std::string> lines = RenderMonitorScreen(screen, rows, columns);
    std::string out;
    if (mTerminal) {
      // No line break after the last line: on a full screen it would scroll the summary out.
      out += "\x1b[H";
      for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\x1b[K\n" : "\x1b[K");
      out += "\x1b[J";
    } else {
      for (const std::string& line : lines) out += line + "\n";
      out += "\n";
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }
  bool Terminal() const { return mTerminal; }

 private:
  bool mTerminal;
  bool mRestored = false;
};

std::string ProgramName(const char* argv0) {
  if (const char* name = std::getenv("LUMETRA_PROGRAM_NAME")) return name;
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramName(argv[0]);
  MonitorOptions options;
  std::string error;
  switch (ParseMonitorOptions(argc, argv, options, error)) {
    case MonitorParse::kHelp:
      std::fputs(MonitorHelp(program).c_str(), stdout);
      return 0;
    case MonitorParse::kError:
      std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), error.c_str(), program.c_str());
      return 2;
    case MonitorParse::kRun: break;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  // The simulated USB bus is in place before the camera manager starts.
  std::unique_ptr<UsbSim::cSimulatedUsbCameras> usb;
  if (options.usb > 0) usb = std::make_unique<UsbSim::cSimulatedUsbCameras>(options.usb, options.rate);

  // MJPEG frames are decoded as they arrive, so the decoders' counts show the rate.
  auto pipeline = cEthernetPipeline::Create(
      {.cameras = options.cameras, .syncDevice = options.sync, .deferredDecompression = false}, &error);
  if (!pipeline) {
    std::fprintf(stderr, "%s: cannot make the private network: %s\n", program.c_str(), error.c_str());
    return 3;
  }
  std::printf("%d simulated camera%s%s on a private wire; waiting for discovery and bring-up...\n",
              options.cameras, options.cameras == 1 ? "" : "s", options.sync ? " and a synchronisation device" : "");
  std::fflush(stdout);
  const auto exitCode = [] { return gSignal ? 128 + gSignal.load() : 0; };
  if (!pipeline->WaitForCameras(60.0) || gSignal) {
    if (gSignal) return exitCode();
    std::fprintf(stderr, "%s: not every camera came up (found %d of %d)\n", program.c_str(),
                 CameraManager::Instance()->CameraCount(), options.cameras);
    return 3;
  }
  if (usb && !usb->WaitForCameras(60.0)) {
    std::fprintf(stderr, "%s: not every simulated USB camera came up\n", program.c_str());
    return 3;
  }
  pipeline->Configure(options.videoType, options.rate);
  if (usb) usb->Start();

  Screen screen;
  if (screen.Terminal()) std::fputs("\x1b[2J", stdout);
  const int cameras = pipeline->CameraCount();
  // Each camera's MJPEG decoder and its counts at the last refresh.
  std::vector<cModuleMJPEGDecompressor*> decoders;
  std::vector<int> decodedBefore, failedBefore;
  for (int i = 0; i < cameras; ++i) {
    auto* camera = dynamic_cast<CameraRev11*>(pipeline->Camera(i));
    auto* decoder = camera ? dynamic_cast<cModuleMJPEGDecompressor*>(camera->Decompressor()) : nullptr;
    decoders.push_back(decoder);
    decodedBefore.push_back(decoder ? decoder->DecodedCount() : 0);
    failedBefore.push_back(decoder ? decoder->FailedCount() : 0);
  }
  std::vector<long> dropped(static_cast<size_t>(cameras), 0), incomplete(static_cast<size_t>(cameras), 0);
  std::vector<long> arrived(static_cast<size_t>(cameras), 0), grouped(static_cast<size_t>(cameras), 0);
  cEthernetPipeline::GroupStats window;
  window.framesPerCamera.assign(static_cast<size_t>(cameras), 0);
  window.arrivedPerCamera.assign(static_cast<size_t>(cameras), 0);
  int timecodeFrames = 0;  // the sync device's, this refresh
  MonitorScreen view;
  view.options = options;
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  while (!gSignal) {
    pipeline->WaitForGroups(0.005);
    const auto stats = pipeline->TakeGroups();
    window.groups += stats.groups;
    window.complete += stats.complete;
    window.hardware += stats.hardware;
    window.latencySum += stats.latencySum;
    window.latencyMax = std::max(window.latencyMax, stats.latencyMax);
    for (size_t i = 0; i < stats.framesPerCamera.size(); ++i) {
      window.framesPerCamera[i] += stats.framesPerCamera[i];
      window.arrivedPerCamera[i] += stats.arrivedPerCamera[i];
      dropped[i] += stats.droppedPerCamera[i];
      incomplete[i] += stats.incompletePerCamera[i];
    }
    int timecodes = 0;
    pipeline->TakeSyncFrames(&timecodes);
    if (usb) usb->TakeFrames();
    timecodeFrames += timecodes;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    if (elapsed < 1.0) continue;
    view.elapsed = std::chrono::duration<double>(now - start).count();
    view.groupsPerSecond = window.groups / elapsed;
    view.groups = window.groups;
    view.complete = window.complete;
    view.byFrameId = window.hardware;
    view.latencyMeanMs = window.groups ? 1000.0 * window.latencySum / window.groups : 0.0;
    view.latencyMaxMs = 1000.0 * window.latencyMax;
    view.cameras.clear();
    for (int i = 0; i < cameras; ++i) {
      Camera* camera = pipeline->Camera(i);
      const size_t k = static_cast<size_t>(i);
      MonitorCameraRow row;
      row.name = camera->Name();
      row.serial = camera->Serial();
      row.framesPerSecond = window.framesPerCamera[k] / elapsed;
      // A camera whose frames arrive is past its bring-up.
      row.state = camera->State() == kStateInitialized && row.framesPerSecond > 0
                      ? "Streaming"
                      : CameraStateName(camera->State());
      row.dropped = dropped[k];
      row.incomplete = incomplete[k];
      if (camera->HasTemperature()) row.temperature = camera->Temperature();
      if (camera->HasFanSpeed()) row.fanSpeed = camera->FanSpeed();
      row.kilobytesPerSecond = camera->DataRate() / 1000.0;
      std::string note;
      if (options.type == "mjpeg" && decoders[k]) {
        const int decoded = decoders[k]->DecodedCount(), failed = decoders[k]->FailedCount();
        note = MJPEGNote((decoded - decodedBefore[k]) / elapsed, (failed - failedBefore[k]) / elapsed);
        decodedBefore[k] = decoded;
        failedBefore[k] = failed;
      }
      arrived[k] += window.arrivedPerCamera[k];
      grouped[k] += window.framesPerCamera[k];
      row.note = WithUngroupedFrames(note, arrived[k], grouped[k], cModuleSync::kRingSize);
      view.cameras.push_back(row);
    }
    if (usb) {
      for (const auto& status : usb->TakeStatus(elapsed)) {
        MonitorCameraRow row;
        row.name = status.name;
        row.serial = status.serial;
        row.state = status.state;
        row.framesPerSecond = status.framesPerSecond;
        row.kilobytesPerSecond = status.kilobytesPerSecond;
        row.note = "USB";
        view.cameras.push_back(row);
      }
    }
    view.devices.clear();
    if (Camera* device = pipeline->SyncDevice()) {
      char line[160];
      std::snprintf(line, sizeof line, "Sync device %s: %s, %.1f timecode frames/s", device->Name().c_str(),
                    CameraStateName(device->State()), timecodeFrames / elapsed);
      view.devices.push_back(line);
    }
    screen.Draw(view);
    window = {};
    window.framesPerCamera.assign(static_cast<size_t>(cameras), 0);
    window.arrivedPerCamera.assign(static_cast<size_t>(cameras), 0);
    timecodeFrames = 0;
    last = now;
    if (options.seconds > 0 && view.elapsed >= options.seconds) break;
  }

  // The orderly stop, with its progress on one line; a second Ctrl-C cuts it short.
  screen.Restore();
  std::printf("\nstopping (Ctrl-C again stops at once)...\n");
  std::fflush(stdout);
  pipeline->StopCameras();
  if (usb) usb->Stop();
  const bool terminal = screen.Terminal();
  pipeline->Shutdown([terminal](const char* step, int done, int total) {
    if (terminal) std::printf("\r\x1b[K  %s: %d of %d", step, done, total);
    else if (done == total) std::printf("  %s: %d of %d\n", step, done, total);
    if (terminal && done == total) std::printf("\n");
    std::fflush(stdout);
  });
  usb.reset();
  std::printf("stopped\n");
  return exitCode();
}
