/*
 * Turns the device manager's records into a growing list of inputs and looks up a device kind from
 * the ids in a path. Refresh is the entry point: it fetches the device manager on first use,
 * copies its records one by one and appends an input where no open one has the same device number.
 * Device, Input and DeviceInfo then address inputs by their position in that list, which stays
 * stable because entries are only appended until destruction.
 */
#include "camera/usb/input_manager_usb.h"

#include "camera/manager/camera_manager.h"
#include "camera/usb/input_usb.h"
#include "camera/usb/usb_camera_manager.h"
#include "camera/util/string_util.h"

#include <cstdio>

namespace Visorium {

namespace {

struct DeviceRow {
  uint16_t vendor;
  uint16_t product;
  int kind;
};

// Tested in this order; a later match overrides an earlier one.
constexpr DeviceRow kDeviceTable[] = {
    {InputManagerUSB::kVendorA, 0x0127, 4},  {InputManagerUSB::kVendorA, 0x0126, 3},
    {InputManagerUSB::kVendorA, 0x0106, 5},  {InputManagerUSB::kVendorA, 0x0105, 1},
    {InputManagerUSB::kVendorA, 0x0155, 1},  {InputManagerUSB::kVendorA, 0x0125, 1},
    {InputManagerUSB::kVendorA, 0x0156, 2},  {InputManagerUSB::kVendorA, 0x0157, 6},
    {InputManagerUSB::kVendorA, 0x0158, 15}, {InputManagerUSB::kVendorA, 0x0128, 9},
    {InputManagerUSB::kVendorA, 0x0116, 10}, {InputManagerUSB::kVendorA, 0x0129, 11},
    {InputManagerUSB::kVendorA, 0x0131, 13}, {InputManagerUSB::kVendorA, 0x0130, 14},
    {InputManagerUSB::kVendorA, 0x012A, 16}, {InputManagerUSB::kVendorA, 0x012C, 22},
    {InputManagerUSB::kVendorB, 0x0002, 19}, {InputManagerUSB::kVendorB, 0x0001, 20},
};

InputManager* USBInputManager() { return InputManagerUSB::Instance(); }
void DestroyUSBInputManager() { Singleton<InputManagerUSB>::Destroy(); }

struct TransportRegistrar {
  TransportRegistrar() { RegisterUSBTransport(); }
};
// Its constructor runs during static initialisation and passes on two function addresses;
// registering creates no InputManagerUSB by itself.
const TransportRegistrar gRegistrar;

}  // namespace

// The library's link options name this symbol, so the registrar above is always linked.
extern "C" const int lumetra_usb_transport = 1;

void RegisterUSBTransport() {
  CameraManager::RegisterUSBInputManager(&USBInputManager, &DestroyUSBInputManager);
}

// A device manager that was never fetched is not destroyed here. Deleting an input also closes its
// device object.
InputManagerUSB::~InputManagerUSB() {
  // Its notifier thread ends before the device manager goes, and with it every report
  // to this manager.
  if (mUsbManager) Singleton<cUSBCameraManager>::Destroy();
  cLockGuard guard(mInputsLock);
  for (cInputUSB* input : mInputs) delete input;
  mInputs.clear();
}

cUSBCameraManager* InputManagerUSB::UsbManager() {
  if (!mUsbManager) {
    mUsbManager = cUSBCameraManager::Instance();
    // Notifications already run once Instance returns. A change handled before the owner is set is
    // not reported, but it has updated the records that Refresh reads next.
    mUsbManager->SetOwner(this);
  }
  return mUsbManager;
}

void InputManagerUSB::Refresh() {
  cUSBCameraManager* manager = UsbManager();
  const int count = manager->CameraCount();
  for (int i = 0; i < count; ++i) {
    CameraManagerCamera record;
    if (!manager->GetCamera(i, record)) continue;  // removed since the count was read
    cLockGuard guard(mInputsLock);
    bool open = false;
    for (cInputUSB* input : mInputs) {
      // Only an open input counts as a match. If device 4097 has one closed input, open stays
      // false and a second input for 4097 is appended.
      if (input->DeviceNumber() == record.DeviceNumber() && !input->IsClosed()) open = true;
    }
    if (!open) mInputs.push_back(new cInputUSB(record));
  }
}

cInputBase* InputManagerUSB::Device(int index) {
  cInputUSB* input = Input(index);
  // Null stands for two cases: an index out of range, or an input that is not free.
  return input && input->IsFree() ? input : nullptr;
}

cInputUSB* InputManagerUSB::Input(int index) {
  cLockGuard guard(mInputsLock);
  if (index < 0 || index >= static_cast<int>(mInputs.size())) return nullptr;
  return mInputs[static_cast<size_t>(index)];
}

int InputManagerUSB::DeviceCount() {
  cLockGuard guard(mInputsLock);
  return static_cast<int>(mInputs.size());
}

void InputManagerUSB::DeviceInfo(int index, int& kind) {
  kind = 0;
  if (cInputUSB* input = Input(index)) kind = DeviceKindForPath(input->Path());
}

int InputManagerUSB::DeviceKindForPath(const std::string& path) {
  int kind = 0;
  for (const DeviceRow& row : kDeviceTable) {
    char ids[32];
    // Four hex digits with leading zeros, so product 0x0127 ends the text as "pid_0127". The
    // result is 17 characters plus the terminator, well within the 32 bytes.
    std::snprintf(ids, sizeof(ids), "vid_%04X&pid_%04X", row.vendor, row.product);
    if (StringContainsNoCase(ids, path.c_str())) kind = row.kind;
  }
  return kind;
}

}  // namespace Visorium
