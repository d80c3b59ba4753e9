// lumetra_stream_ports: holds the run's streaming ports on this machine's loopback and
// runs a program with them, for lumetra_with_cameras to relay into its private network
// (scripts/run). Only 127.0.0.1 is bound; a port another program holds is left out with
// a note, and the rest still go.
//
//   lumetra_stream_ports [--port tcp:N | udp:N]... -- PROGRAM [ARGUMENTS...]
//
// Without --port: tcp:3883 (VRPN), tcp:4994 (trackd), udp:1510 and udp:1511 (Orbicast
// commands and data, unicast). The program finds the held sockets in
// LUMETRA_STREAM_SOCKETS ("tcp:3883=3,..."); it runs in this process (exec), so its
// status is this program's. 2 for a bad option, 127 when the program cannot be run.
#include "tools/stream_relay/stream_relay.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultPorts[] = {"tcp:3883", "tcp:4994", "udp:1510", "udp:1511"};

int Usage(const char* why) {
  std::fprintf(stderr, "lumetra_stream_ports: %s (see --help)\n", why);
  return 2;
}

bool ReadPort(const std::string& text, cStreamRelay::Forward& out) {
  std::vector<cStreamRelay::Forward> one;
  if (!ParseHeldPorts(text + "=0", one) || one.size() != 1) return false;
  out = one[0];
  return true;
}

// The socket bound on 127.0.0.1 (listening for TCP), without close-on-exec so the program
// inherits it; -1 with errno when the port cannot be had.
int Hold(const cStreamRelay::Forward& f) {
  const int fd = socket(AF_INET, f.tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  const int on = 1;
  if (f.tcp) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(f.port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (f.tcp && listen(fd, 16) != 0)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> ports;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string option = argv[first];
    if (option == "--") {
      ++first;
      break;
    }
    if (option == "--help" || option == "-h") {
      std::printf(
          "usage: lumetra_stream_ports [--port tcp:N | udp:N]... -- PROGRAM [ARGUMENTS...]\n"
          "Holds the ports on 127.0.0.1 (default: tcp:3883 tcp:4994 udp:1510 udp:1511) and runs PROGRAM with\n"
          "them in LUMETRA_STREAM_SOCKETS; a port in use is left out with a note. 2 for a bad option.\n");
      return 0;
    }
    if (option == "--port") {
      if (first + 1 >= argc) return Usage("--port needs a value (tcp:N or udp:N)");
      cStreamRelay::Forward f;
      if (!ReadPort(argv[first + 1], f)) return Usage((std::string("--port takes tcp:N or udp:N, not '") + argv[first + 1] + "'").c_str());
      ports.push_back(argv[++first]);
      continue;
    }
    return Usage((std::string("unknown option '") + option + "'").c_str());
  }
  if (first >= argc) return Usage("no program to run");
  if (ports.empty()) ports.assign(std::begin(kDefaultPorts), std::end(kDefaultPorts));

  std::vector<cStreamRelay::Forward> held;
  for (const std::string& port : ports) {
    cStreamRelay::Forward f;
    ReadPort(port, f);
    f.hostSocket = Hold(f);
    if (f.hostSocket < 0) {
      std::fprintf(stderr, "lumetra_stream_ports: %s port %u on 127.0.0.1 (%s) cannot be had (%s): it stays inside the run\n",
                   f.tcp ? "TCP" : "UDP", f.port, StreamName(f.tcp, f.port), std::strerror(errno));
      continue;
    }
    held.push_back(f);
  }
  if (!held.empty()) setenv(kStreamSocketsVariable, HeldPortsText(held).c_str(), 1);
  execvp(argv[first], argv + first);
  std::fprintf(stderr, "lumetra_stream_ports: cannot run %s: %s\n", argv[first], std::strerror(errno));
  return 127;
}
