#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Visorium {

// The processor and FPGA images the revision classes load into their devices. Every
// image is built in: generated deterministically from its file name and length (opaque
// bytes; the devices only check length and checksum), so nothing of a real device ships
// with the library. A replacement file of the image's name ("camerarev11.ebit", ...) is
// looked for only in the firmware folder, a setting that is empty (no folder, no
// replacements) by default; the working folder is never searched.
//
// Threads: the built-in images are made once under a lock and then read-only; the folder
// setting is guarded by its own lock.

// The image a device is sent, and how it relates to the built-in one.
struct DeviceImage {
  std::vector<uint8_t> bytes;
  bool custom = false;    // a replacement file was used
  double mismatch = 0.0;  // fraction of differing bytes (custom only)
};

// Folder of replacement images; empty turns replacements off. Affects later selections.
void SetFirmwareFolder(const std::string& folder);
std::string FirmwareFolder();

// The built-in image of that name and length (the same bytes in every process).
const std::vector<uint8_t>& BuiltInDeviceImage(const char* fileName, int length);

// The replacement file from the firmware folder when it can be read and is not empty,
// else the built-in image. An empty file is refused (it would carry no image and an
// undefined mismatch); so is a name that is not a plain file name.
DeviceImage SelectDeviceImage(const char* fileName, int builtInLength);
// The same with a built-in image of another name (devices that share one image).
DeviceImage SelectDeviceImage(const char* fileName, const std::vector<uint8_t>& builtIn);
// A replacement file of that name can be opened in the firmware folder.
bool ReplacementImageExists(const char* fileName);

// (bytes differing within the common length + |length difference|) / common length;
// 0 when either side is empty.
double ImageMismatch(const std::vector<uint8_t>& image, const std::vector<uint8_t>& reference);

class Camera;
// Sends an image to a USB device in {0x1C, n, n bytes} packets of at most chunk bytes.
void SendDeviceImage(Camera* camera, const std::vector<uint8_t>& image, int chunk);

// Check value of an image as the devices compute it: 32-bit FNV-1a over the bytes.
uint32_t DeviceImageChecksum(const uint8_t* data, size_t length);

}  // namespace Visorium
