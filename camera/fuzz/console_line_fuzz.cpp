// Fuzz target for the device debug console's command parser: arbitrary bytes arrive as
// typed by a client (carriage returns run lines) and then as one whole line. The camera
// behind it answers at once and does nothing on the device side, so every command and
// its argument handling runs, with no network and no waiting.
#include "camera/console/module_console.h"
#include "camera/core/camera.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class InertCamera : public Visorium::Camera {
 public:
  void SendData(const uint8_t*, int) override {}
  void WriteRegister(int, int, int, const char*) override {}
  int ReadRegister(int reg) override { return reg * 7 - 300; }  // negative ones too
  void UploadEmbeddedImage() override {}
  int ReadStoredDataToBuffer(const char* name, uint8_t* buffer, int length) override {
    // Claims more than it may, or less than nothing: the console must hold its bounds.
    const int claim = name && *name ? 9000 : -5;
    for (int i = 0; i < length && i < 16; ++i) buffer[i] = static_cast<uint8_t>(i);
    return claim;
  }
  bool IsGroupKind2() override { return mNetworkLine; }
  bool mNetworkLine = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InertCamera* camera = new InertCamera();
  static Visorium::cModuleConsole* console = [] {
    Visorium::cModuleConsole::SetHammerSeconds(0.0);
    auto* c = new Visorium::cModuleConsole();
    c->ServeOffline(camera);
    return c;
  }();
  camera->mNetworkLine = size > 0 && (data[0] & 1);
  console->TypeBytes(data, static_cast<int>(size));
  const uint8_t end[] = {13};
  console->TypeBytes(end, 1);
  const std::string line(reinterpret_cast<const char*>(data), size);
  console->ExecuteLine(line.c_str());
  return 0;
}
