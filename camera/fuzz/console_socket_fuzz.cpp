// Fuzz target for the device debug console through its own socket on loopback: a console
// attached to a camera listens, a client connects, sends the input (cut where the first
// byte says) and reads what comes back, then leaves, and the console is destroyed. The
// camera behind it answers at once and does nothing on the device side.
#include "camera/console/module_console.h"
#include "camera/core/camera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

class InertCamera : public Visorium::Camera {
 public:
  void SendData(const uint8_t*, int) override {}
  void WriteRegister(int, int, int, const char*) override {}
  int ReadRegister(int reg) override { return reg * 7 - 300; }
  void UploadEmbeddedImage() override {}
  int ReadStoredDataToBuffer(const char*, uint8_t* buffer, int length) override {
    for (int i = 0; i < length && i < 16; ++i) buffer[i] = static_cast<uint8_t>(i);
    return std::min(length, 16);
  }
};

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// A port that was free a moment ago, so parallel runs do not meet on the console's own.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    std::abort();
  close(s);
  return ntohs(a.sin_port);
}

void Drain(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  uint8_t sink[4096];
  while (poll(&p, 1, waitMs) > 0 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) waitMs = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InertCamera* camera = [] {
    Visorium::cModuleConsole::SetHammerSeconds(0.0);
    Visorium::cModuleConsole::SetListenAddress("127.0.0.1");
    return new InertCamera();
  }();
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 32;
  ++data;
  --size;

  const int port = FreePort();
  Visorium::cModuleConsole::SetNextPort(port);
  auto* console = new Visorium::cModuleConsole();
  console->Attach(camera);
  int fd = -1;
  const sockaddr_in to = Loopback(port);
  for (int attempt = 0; attempt < 200 && fd < 0; ++attempt) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (fd >= 0) {
    for (size_t at = 0; at < size; at += step) {
      send(fd, data + at, std::min(step, size - at), MSG_NOSIGNAL);
      Drain(fd, 0);
    }
    Drain(fd, 10);
    close(fd);
  }
  console->Detach(camera);
  delete console;
  return 0;
}
