// lumetra_with_cameras: runs a program beside simulated Ethernet cameras on a private
// wire, so that a process of its own (an engine library caller) discovers them.
// INT, TERM and HUP are passed on to the program; the cameras stop once it has ended.
//
//   lumetra_with_cameras [--cameras N] [--still-body FOLDER | --moving-bodies FOLDER]
//                        -- PROGRAM [ARGUMENTS...]
//
// With --still-body the cameras look at one body standing still, with --moving-bodies at
// three bodies travelling on circles; FOLDER receives the cameras' true calibration, the
// bodies as trackables and the truth of their poses (truth_files.h).
// The program runs in the host side of the wire (only loopback and lmh0 10.77.0.1 are
// there); the cameras stream from the device side. Exits with the program's status, 77
// when the private network cannot be made (needs root: run it as root or inside
// `unshare --user --map-root-user --net`, as scripts/run does), 2 for a bad option.
//
// Started by lumetra_stream_ports (LUMETRA_STREAM_SOCKETS names the sockets it holds on
// the machine's loopback), it relays them to the same ports on the host side's loopback
// while the program runs, says how to connect on stderr, and tells the program in
// LUMETRA_STREAMS_ON_HOST.
#include "core/tests/simulated_views.h"
#include "tools/ethernet_sim/programs/truth_files.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"
#include "tools/stream_relay/stream_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace EthernetSim;

namespace {

volatile sig_atomic_t gChild = 0;

void PassOn(int signal) {
  if (gChild > 0) kill(static_cast<pid_t>(gChild), signal);
}

// The relay of the sockets lumetra_stream_ports held, started on the host side (the
// calling thread's namespace); null when there are none. The program inherits neither
// the sockets nor the variable.
std::unique_ptr<cStreamRelay> RelayHeldPorts() {
  const char* text = std::getenv(kStreamSocketsVariable);
  if (!text) return nullptr;
  std::vector<cStreamRelay::Forward> forwards, sockets;
  if (!ParseHeldPorts(text, forwards)) {
    std::fprintf(stderr, "lumetra_with_cameras: %s='%s' is not understood; the streams stay inside\n",
                 kStreamSocketsVariable, text);
  }
  unsetenv(kStreamSocketsVariable);
  for (const cStreamRelay::Forward& f : forwards) {
    if (!HeldOnLoopback(f)) {
      std::fprintf(stderr, "lumetra_with_cameras: descriptor %d is not a %s socket on 127.0.0.1:%u; not relayed\n",
                   f.hostSocket, f.tcp ? "listening TCP" : "UDP", f.port);
      continue;
    }
    fcntl(f.hostSocket, F_SETFD, FD_CLOEXEC);
    sockets.push_back(f);
  }
  if (sockets.empty()) return nullptr;
  auto relay = std::make_unique<cStreamRelay>(sockets);
  if (!relay->Start()) return nullptr;
  const std::string how = HowToConnect(sockets);
  std::fprintf(stderr, "streams on this machine: %s\n", how.c_str());
  setenv("LUMETRA_STREAMS_ON_HOST", how.c_str(), 1);
  return relay;
}

}  // namespace

int main(int argc, char** argv) {
  int cameras = 2;
  std::string stillBody, movingBodies;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string option = argv[first];
    if (option == "--") {
      ++first;
      break;
    }
    if (option == "--help" || option == "-h") {
      std::printf(
          "usage: lumetra_with_cameras [--cameras 1..64 (default 2)] [--still-body FOLDER | --moving-bodies "
          "FOLDER (default: the default scene, no files)] -- PROGRAM [ARGUMENTS...]\n"
          "Needs a private network: run as root or inside unshare --user --map-root-user --net; exits 77\n"
          "when it cannot be made, 2 for a bad option, else with the program's status (128 + its signal).\n"
          "Started by lumetra_stream_ports, it relays the ports that holds on this machine's 127.0.0.1 to the\n"
          "program's side of the private network while the program runs.\n");
      return 0;
    }
    if ((option == "--still-body" || option == "--moving-bodies" || option == "--cameras") && first + 1 >= argc) {
      std::fprintf(stderr, "lumetra_with_cameras: %s needs a value (see --help)\n", option.c_str());
      return 2;
    }
    if (option == "--still-body" || option == "--moving-bodies") {
      (option == "--still-body" ? stillBody : movingBodies) = argv[++first];
      continue;
    }
    char* end = nullptr;
    const long value = option == "--cameras" && first + 1 < argc ? std::strtol(argv[first + 1], &end, 10) : 0;
    if (option != "--cameras" || !end || *end != '\0' || end == argv[first + 1] || value < 1 || value > 64) {
      std::fprintf(stderr, "lumetra_with_cameras: bad option or value: %s\n", option.c_str());
      return 2;
    }
    cameras = static_cast<int>(value);
    ++first;
  }
  if (first >= argc) {
    std::fprintf(stderr, "lumetra_with_cameras: no program to run (see --help)\n");
    return 2;
  }

  // Stop signals are held (also by the cameras' threads, which inherit the mask) until the
  // program's id is known, so none is lost; then they are passed on to it: the program
  // stops in its own time, then the cameras stop.
  constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction found[std::size(kStops)] = {};
  sigset_t stops, before;
  sigemptyset(&stops);
  for (size_t i = 0; i < std::size(kStops); ++i) {
    sigaddset(&stops, kStops[i]);
    struct sigaction action {};
    action.sa_handler = PassOn;
    sigemptyset(&action.sa_mask);
    sigaction(kStops[i], &action, &found[i]);
  }
  sigprocmask(SIG_BLOCK, &stops, &before);

  std::string why;
  auto network = cSimulatedNetwork::Create(&why);
  if (!network) {
    std::printf("no private network (%s); skipped\n", why.c_str());
    return 77;
  }
  cSimulatedCameraRig::Config config = cSimulatedCameraRig::OnWire(*network, cameras);
  if (!stillBody.empty() || !movingBodies.empty()) {
    config.scene = stillBody.empty() ? MovingBodiesScene() : CoreTesting::StillBodyScene();
    const bool written = stillBody.empty() ? WriteMovingBodiesFiles(movingBodies, cameras, config.firstSerial, &why)
                                           : WriteStillBodyFiles(stillBody, cameras, config.firstSerial, &why);
    if (!written) {
      std::fprintf(stderr, "lumetra_with_cameras: %s\n", why.c_str());
      return 1;
    }
  }
  cSimulatedCameraRig rig(config);
  if (!rig.Start()) {
    std::fprintf(stderr, "lumetra_with_cameras: a simulated camera did not start\n");
    return 1;
  }
  // This thread is on the host side, and so are the relay's and the program.
  const std::unique_ptr<cStreamRelay> relay = RelayHeldPorts();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    // The program starts with the stop signals as the launcher found them; a signal held
    // until now (or passed on before the exec) reaches it, not the pass-on handler, which
    // knows no child here.
    for (size_t i = 0; i < std::size(kStops); ++i) sigaction(kStops[i], &found[i], nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "lumetra_with_cameras: cannot run %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }
  gChild = child;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  rig.Stop();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
