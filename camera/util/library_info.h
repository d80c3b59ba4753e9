#pragma once

#include <cstdint>

namespace Visorium {

// Camera states and their display names.
enum CameraState {
  kCameraUninitialized = 0,
  kCameraInitializingFPGA = 2,
  kCameraInitializingSettings = 3,
  kCameraInitialized = 6,
  kCameraDisconnected = 7,
  kCameraShutdown = 8,
};

// "Uninitialized", "Initializing FPGA", ... ; "Unknown" for any other value.
const char* CameraStateName(int state);

float LibraryVersion();            // 1.16
const char* LibraryVersionText();  // "1.1.6"
// When this unit was compiled, as "Fri Mar  8 17:30:20 2013".
const char* LibraryBuildTime();

// CRC-8, polynomial 0x85, initial 0, no reflection, no final xor. Crc8Update shifts
// the 8 bits of one byte (most significant first) into the 8-bit register; Crc8 also
// shifts in 8 trailing zero bits, so Crc8("abc", 3) is 0xE8.
int Crc8Update(int crc, int byte);
int Crc8(const char* data, int size);

}  // namespace Visorium
