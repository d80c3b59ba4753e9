// Which of the system's USB hubs a camera hangs on, from its parent node in the
// device tree.
#include "camera/core/camera.h"
#include "camera/input/usb_vendor_ids.h"
#include "platform/device_nodes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Visorium {

namespace {

constexpr size_t kMaxDevicePath = 255;
constexpr size_t kMaxPropertyText = 512;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "vid_xxxx&pid_xxxx" in lower case.
std::string HubText(uint16_t vendor, uint16_t product) {
  char text[24];
  std::snprintf(text, sizeof(text), "vid_%04x&pid_%04x", vendor, product);
  return text;
}

}  // namespace

void Camera::DetectHub() {
  if (InputType() != kInputTypeUSB) return;
  std::string path = DevicePath();
  if (path.size() > kMaxDevicePath) path.resize(kMaxDevicePath);
  if (path.size() < 4) return;
  const size_t cut = path.find("#{");
  if (cut != std::string::npos) path.resize(cut);
  std::replace(path.begin(), path.end(), '#', '\\');
  const std::string instance = path.size() > 4 ? path.substr(4) : std::string();

  Platform::DeviceNodeTree& tree = Platform::DeviceTree();
  std::string node, parent, hardware;
  if (!tree.Locate(instance, node) || !tree.Parent(node, parent)) return;
  if (!tree.HardwareId(parent, hardware)) return;
  if (hardware.size() > kMaxPropertyText) hardware.resize(kMaxPropertyText);
  hardware = Lower(hardware);

  if (hardware.find(HubText(kUSBVendorA, kHubProductA)) != std::string::npos) {
    mHubType = 1;
    std::string id;
    if (tree.InstanceId(parent, id)) {
      if (id.size() > kMaxPropertyText) id.resize(kMaxPropertyText);
      const size_t p = id.rfind('\\');
      if (p != std::string::npos && p > 0 && p + 7 < id.size()) {
        const std::string digits = id.substr(p + 7, 79);
        char* end = nullptr;
        const unsigned long number = std::strtoul(digits.c_str(), &end, 16);
        if (end != digits.c_str() && number >= kHubSecondKindInstance) mHubType = 2;
      }
    }
  }
  if (hardware.find(HubText(kUSBVendorB, kHubProductB)) != std::string::npos) mHubType = 1;
}

}  // namespace Visorium
