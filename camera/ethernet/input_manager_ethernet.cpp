/*
 * Keeps discovery running on the machine's IPv4 addresses and stores the device inputs it yields.
 * The adapter thread repeats a pass that lists the adapters, adds a listener for a new address and
 * can delete one whose address has gone. Listeners append confirmed inputs to mDevices, which
 * callers read by index. Entries leave that list only in the destructor, so an index keeps naming
 * the same input even after its device is lost. Listeners and inputs have separate locks, and no
 * method here takes both at once.
 */
#include "camera/ethernet/input_manager_ethernet.h"

#include "camera/ethernet/ethernet_adapter_listener.h"
#include "camera/ethernet/ethernet_settings.h"
#include "camera/ethernet/input_ethernet.h"
#include "platform/native_thread.h"
#include "platform/net_adapters.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace Visorium {

InputManagerEthernet::InputManagerEthernet() {
  // POSIX sockets need no start-up, so the thread always starts.
  mThread.Start(&InputManagerEthernet::AdapterThread, this);
  mThread.SetPriorityNormal();
}

InputManagerEthernet::~InputManagerEthernet() {
  // The order matters: the adapter thread could still add listeners, and a listener could still
  // hand over an input, so each source ends before the list it fills is emptied.
  mThread.Stop();
  {
    cLockGuard guard(mListenerLock);
    for (cEthernetAdapterListener* listener : mListeners) delete listener;
    mListeners.clear();
  }
  cLockGuard guard(mDeviceLock);
  for (cInputEthernet* input : mDevices) delete input;  // closes each
  mDevices.clear();
}

// Null means an input already taken as well as an index out of range, so a caller walking up to
// DeviceCount() must skip nulls, not stop at the first.
cInputBase* InputManagerEthernet::Device(int index) {
  cLockGuard guard(mDeviceLock);
  if (index < 0 || index >= static_cast<int>(mDevices.size())) return nullptr;
  cInputEthernet* input = mDevices[static_cast<size_t>(index)];
  return input->IsFree() ? input : nullptr;
}

int InputManagerEthernet::DeviceCount() {
  cLockGuard guard(mDeviceLock);
  return static_cast<int>(mDevices.size());
}

// kind is set on every path: 8 covers a bad index, a taken input and an unlisted model, while a
// free input of model 23 gives 18.
void InputManagerEthernet::DeviceInfo(int index, int& kind) {
  kind = kDefaultKind;
  cLockGuard guard(mDeviceLock);
  if (index < 0 || index >= static_cast<int>(mDevices.size())) return;
  cInputEthernet* input = mDevices[static_cast<size_t>(index)];
  if (!input->IsFree()) return;
  switch (input->DeviceModel()) {
    case 22:
      kind = 17;
      break;  // made by the camera manager's external factory
    case 23:
      kind = 18;
      break;  // CameraRev23
    case 26:
      kind = 21;
      break;  // CameraRev26
    default:
      break;
  }
}

void InputManagerEthernet::AddDevice(cInputEthernet* input) {
  {
    cLockGuard guard(mDeviceLock);
    mDevices.push_back(input);
  }
  // Sent after the device lock is released, so a handler that lists the devices can take that lock
  // and finds the new input.
  NotifyDevicesChanged();
}

namespace {

// In a camera's use and still receiving. A free input is no claim on the device: one
// that announces itself again (a restart) gets a new input as before.
bool IsLive(cInputEthernet* input) { return !input->IsFree() && !input->IsEnded(); }

bool SameDevice(cInputEthernet* input, const uint8_t* identifier) {
  return std::memcmp(input->Announcement().Identifier(), identifier, kDeviceIdSize) == 0;
}

}  // namespace

bool InputManagerEthernet::HasLiveInput(const uint8_t* identifier) {
  cLockGuard guard(mDeviceLock);
  for (cInputEthernet* input : mDevices)
    if (IsLive(input) && SameDevice(input, identifier)) return true;
  return false;
}

bool InputManagerEthernet::HasUnfoundLostDevice(const std::vector<cInputEthernet*>& pending) {
  cLockGuard guard(mDeviceLock);
  // Found again: a later input of the device was confirmed, even one closed since (a
  // camera closed at shutdown does not make its device wanted again). Being assigned: it
  // has answered already.
  for (size_t i = 0; i < mDevices.size(); ++i) {
    if (!mDevices[i]->IsLost()) continue;
    const uint8_t* identifier = mDevices[i]->Announcement().Identifier();
    bool found = false;
    // Only later entries count, as the list is in order of confirmation. With lost A, B, then A
    // again, the first A is found at j = 2; if that second A is lost too, only pending can keep
    // the result from being true.
    for (size_t j = i + 1; j < mDevices.size() && !found; ++j)
      found = SameDevice(mDevices[j], identifier);
    for (size_t j = 0; j < pending.size() && !found; ++j) found = SameDevice(pending[j], identifier);
    if (!found) return true;
  }
  return false;
}

void InputManagerEthernet::AddAdapter(const char* addressText, const char* maskText) {
  cLockGuard guard(mListenerLock);
  bool found = false;
  for (cEthernetAdapterListener* listener : mListeners) {
    if (strcasecmp(listener->AddressText(), addressText) == 0) {
      listener->SetPresent(true);
      found = true;
    }
  }
  if (found || strcasecmp(addressText, "0.0.0.0") == 0 || strcasecmp(addressText, "127.0.0.1") == 0)
    return;
  auto* listener = new cEthernetAdapterListener(addressText, maskText, this);
  // A new listener starts as not present, so without this mark the sweep in the same pass could
  // delete it.
  listener->SetPresent(true);
  mListeners.push_back(listener);
}

int InputManagerEthernet::ListenerCount() {
  cLockGuard guard(mListenerLock);
  return static_cast<int>(mListeners.size());
}

bool InputManagerEthernet::HasListener(const char* addressText) {
  cLockGuard guard(mListenerLock);
  for (cEthernetAdapterListener* listener : mListeners)
    if (strcasecmp(listener->AddressText(), addressText) == 0) return true;
  return false;
}

uint32_t InputManagerEthernet::AdapterThread(cThread* thread) {
  auto* manager = static_cast<InputManagerEthernet*>(thread->Data());
  while (!thread->StopRequested()) {
    manager->AdapterPass();
    const int pass = GetEthernetSettings().adapterPassMilliseconds;
    // Sleeps in slices of at most 100 ms so a stop request is noticed soon: a pass time of 250
    // gives 100, 100 and 50.
    for (int waited = 0; waited < pass && !thread->StopRequested(); waited += 100)
      Platform::SleepMilliseconds(std::min(100, pass - waited));
  }
  thread->SetRunning(false);
  return 0;
}

void InputManagerEthernet::AdapterPass() {
  // Returning before the marks are cleared leaves the listeners as they are until a later pass.
  if (!Platform::ResolvesAsHost(Platform::HostName())) return;
  {
    cLockGuard guard(mListenerLock);
    for (cEthernetAdapterListener* listener : mListeners) listener->SetPresent(false);
  }
  const EthernetSettings settings = GetEthernetSettings();
  std::vector<Platform::NetAdapter> adapters;
  Platform::ListAdapters(adapters);
  int counted = 0;
  for (const Platform::NetAdapter& adapter : adapters) {
    if (!settings.adapterNames.empty() &&
        std::find(settings.adapterNames.begin(), settings.adapterNames.end(), adapter.name) ==
            settings.adapterNames.end())
      continue;  // discovery is restricted to the named adapters
    AddAdapter(adapter.address.c_str(), adapter.mask.c_str());
    ++counted;
  }
  cLockGuard guard(mListenerLock);
  if (static_cast<int>(mListeners.size()) == counted) return;
  for (auto it = mListeners.begin(); it != mListeners.end();) {
    if ((*it)->IsPresent()) {
      ++it;
      continue;
    }
    // Inputs this listener already handed over belong to mDevices and outlive it.
    delete *it;
    it = mListeners.erase(it);
  }
}

}  // namespace Visorium
