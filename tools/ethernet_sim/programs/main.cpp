// lumetra_ethernet_sim: simulated Ethernet cameras on a private wire.
//
//   lumetra_ethernet_sim --demo [--cameras N] [--seconds S]
//       Needs root. Makes two private network namespaces joined by a veth pair (host
//       side lmh0 10.77.0.1/24, device side lmd0 10.77.0.2/24), runs discovery on lmh0
//       only, brings up N simulated cameras, hands each confirmed input a few commands
//       (the first one is dropped once to show a resend) and prints what happens.
//       Nothing leaves the two namespaces.
//
// Watching the traffic (not part of any automatic run): while the demo runs it prints
// its process id; capture on the host end of the pair inside its namespace with
//
//   nsenter --net=/proc/<pid>/ns/net tshark -i lmh0 -f "udp port 13013 or udp portrange
//   13100-13199" -x
//
// The tests in camera/tests/ethernet use the same lmh0/lmd0 pair in their own
// namespaces; to watch one, run a single test (e.g. camera_tests
// --gtest_filter=EthernetDiscovery.*) and attach the same command to that process.

#include "camera/ethernet/ethernet_settings.h"
#include "camera/ethernet/input_ethernet.h"
#include "camera/ethernet/input_manager_ethernet.h"
#include "camera/input/input_listener.h"
#include "tools/ethernet_sim/simulated_ethernet_camera.h"
#include "tools/ethernet_sim/simulated_network.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace EthernetSim;
using namespace Visorium;

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop.store(true); }

struct Options {
  bool demo = false;
  int cameras = 4;
  double seconds = 10.0;
};

// Empty when the options are good; else what is wrong with them ("help" for --help).
std::string ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") return "help";
    if (argument == "--demo") {
      options.demo = true;
      continue;
    }
    if (argument != "--cameras" && argument != "--seconds") return "unknown option '" + argument + "'";
    if (i + 1 >= argc) return argument + " needs a value";
    const char* text = argv[++i];
    char* end = nullptr;
    if (argument == "--cameras") {
      const long cameras = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || cameras < 1 || cameras > 200) return "--cameras takes 1 to 200";
      options.cameras = static_cast<int>(cameras);
    } else {
      const double seconds = std::strtod(text, &end);
      if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds < 0) return "--seconds takes a number >= 0";
      options.seconds = seconds;
    }
  }
  return options.demo ? "" : "--demo is needed";
}

SimulatedCameraConfig CameraConfig(int index, const std::string& interfaceName,
                                   const std::string& base, int prefixLength, int netns) {
  SimulatedCameraConfig config;
  char identifier[17];
  std::snprintf(identifier, sizeof(identifier), "SIM-%04d", index + 1);
  config.identifier = identifier;
  config.hardwareAddress[5] = static_cast<uint8_t>(index + 1);
  config.interfaceName = interfaceName;
  config.baseAddress = base;
  config.prefixLength = prefixLength;
  config.networkNamespace = netns;
  return config;
}

std::string Dotted(uint32_t hostOrder) {
  in_addr address{htonl(hostOrder)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

// Prints what an input hands its camera.
class PrintingCamera : public cInputListener {
 public:
  explicit PrintingCamera(std::string name) : mName(std::move(name)) {}
  void RawDataReceived(const uint8_t* data, int length) override {
    if (length >= 4 && (data[2] & 0x28) == 0x28)
      std::printf("%s: acknowledgement of sequence %u\n", mName.c_str(), data[3]);
  }
  void InputDisconnected() override { std::printf("%s: disconnected\n", mName.c_str()); }

 private:
  std::string mName;
};

int RunDemo(const Options& options) {
  std::string why;
  auto network = cSimulatedNetwork::Create(&why);
  if (!network) {
    std::fprintf(stderr, "cannot make the private network: %s\n", why.c_str());
    return 2;
  }
  std::printf(
      "process %d; watch with:\n  nsenter --net=/proc/%d/ns/net tshark -i %s -f "
      "\"udp port 13013 or udp portrange 13100-13199\" -x\n",
      static_cast<int>(getpid()), static_cast<int>(getpid()), cSimulatedNetwork::kHostInterface);
  EthernetSettings settings = GetEthernetSettings();
  settings.adapterNames = {cSimulatedNetwork::kHostInterface};
  settings.adapterPassMilliseconds = 500;
  settings.receiveWait = 0.1;
  SetEthernetSettings(settings);

  std::vector<std::unique_ptr<cSimulatedEthernetCamera>> cameras;
  for (int i = 0; i < options.cameras; ++i) {
    cameras.push_back(std::make_unique<cSimulatedEthernetCamera>(
        CameraConfig(i, cSimulatedNetwork::kDeviceInterface, cSimulatedNetwork::kDeviceBaseAddress,
                     cSimulatedNetwork::kPrefixLength, network->DeviceNamespace())));
    cameras.back()->SetFaults({.dropIncomingCommands = 1});
    if (!cameras.back()->Start()) std::fprintf(stderr, "camera %d did not start\n", i + 1);
  }

  InputManagerEthernet* manager = Singleton<InputManagerEthernet>::Instance();
  std::vector<std::unique_ptr<PrintingCamera>> listeners;
  std::vector<cInputEthernet*> taken;
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
  while (!gStop.load() && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < manager->DeviceCount(); ++i) {
      cInputBase* input = manager->Device(i);
      if (!input) continue;
      std::printf("input %d free: %s\n", i, input->Path().c_str());
      listeners.push_back(std::make_unique<PrintingCamera>(input->DeviceID()));
      input->SetListener(listeners.back().get());
      input->Start();
      taken.push_back(static_cast<cInputEthernet*>(input));
      for (uint32_t command = 6; command <= 7; ++command) {
        uint8_t packet[8] = {static_cast<uint8_t>(command), 0, 0, 0, 1, 0, 0, 0};
        input->Write(packet, sizeof(packet));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (cInputEthernet* input : taken)
    std::printf("%s: %d resends by the host\n", input->DeviceID().c_str(), input->ResendTotal());
  for (auto& camera : cameras)
    std::printf("%s: address %s, host port %d, %zu commands, %d resent copies seen\n",
                camera->Config().identifier.c_str(), Dotted(camera->AssignedAddress()).c_str(),
                camera->HostPort(), camera->Commands().size(), camera->DuplicatesSeen());
  Singleton<InputManagerEthernet>::Destroy();
  cameras.clear();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string problem = ParseOptions(argc, argv, options);
  if (problem == "help") {
    std::printf("usage: %s --demo [--cameras 1..200 (default 4)] [--seconds S (default 10)]\n", argv[0]);
    return 0;
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s (usage: --demo [--cameras N] [--seconds S])\n", argv[0], problem.c_str());
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return RunDemo(options);
}
