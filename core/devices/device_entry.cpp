/*
 * Pairs a device with an optional debug console, detaching the console before it is deleted and
 * before the device is released.
 */
#include "core/devices/device_entry.h"

#include "camera/console/module_console.h"
#include "camera/core/camera.h"

DeviceEntry::DeviceEntry(Visorium::Camera* device) : mDevice(device) {}

DeviceEntry::~DeviceEntry() {
  DetachConsole();
  if (mDevice) mDevice->Release();
  mDevice = nullptr;
}

void DeviceEntry::AttachConsole() {
  if (mConsole || !mDevice) return;
  mConsole = new Visorium::cModuleConsole();
  mDevice->AttachModule(mConsole);
}

void DeviceEntry::DetachConsole() {
  if (!mConsole) return;
  if (mDevice) mDevice->DetachModule(mConsole);
  delete mConsole;
  mConsole = nullptr;
}

Visorium::cModuleConsole* DeviceEntry::ActiveConsole() {
  if (mConsole && mConsole->IsFinished()) DetachConsole();
  // Null when no console was attached or a finished one has just been dropped.
  return mConsole;
}
