#pragma once

#include "camera/input/input_manager.h"
#include "camera/util/lock.h"
#include "camera/util/singleton.h"
#include "camera/util/thread.h"

#include <vector>

namespace Visorium {

class cEthernetAdapterListener;
class cInputEthernet;

// The input manager of Ethernet devices, process-wide. Its adapter thread keeps one
// discovery listener per local IPv4 address (of the adapters EthernetSettings names, or
// of every adapter); a listener hands over a device's input once the device has
// confirmed its address, and the manager lists those inputs for the camera manager.
//
// Threads: the adapter thread; the listeners' threads call AddDevice and deliver the
// devices-changed notification; the camera manager's thread lists and takes inputs.
class InputManagerEthernet : public InputManager, public Singleton<InputManagerEthernet> {
 public:
  // Device kinds of the camera factory for announced models.
  static constexpr int kDefaultKind = 8;  // CameraRev11

  InputManagerEthernet();  // starts the adapter thread
  // Stops the adapter thread, deletes the listeners, then closes and deletes every input
  // of the device list: by now the camera manager has closed and forgotten them.
  ~InputManagerEthernet() override;

  void Refresh() override {}  // the discovery threads keep the list current
  cInputBase* Device(int index) override;
  int DeviceCount() override;
  void DeviceInfo(int index, int& kind) override;
  const char* Name() override { return "Ethernet Device"; }

  void AddAdapter(const char* addressText, const char* maskText);
  // Appends a confirmed input (ownership passes here), then tells the listener.
  void AddDevice(cInputEthernet* input);

  // Whether the device has an input in a camera's use that still receives (a lost or
  // closed one does not).
  bool HasLiveInput(const uint8_t* identifier);
  // Whether a device was declared lost and no input of it was confirmed since, nor is one
  // among `pending` (a listener's inputs awaiting confirmation): a device that was only
  // slow (a stalled machine) still talks and must be asked to announce itself. A device
  // being assigned has answered; asked again before its confirmation is handled, it
  // would answer after it and be moved to a needless further input.
  bool HasUnfoundLostDevice(const std::vector<cInputEthernet*>& pending);

  int ListenerCount();
  bool HasListener(const char* addressText);

 private:
  static uint32_t AdapterThread(cThread* thread);
  void AdapterPass();

  cThread mThread;
  cLock mDeviceLock;
  std::vector<cInputEthernet*> mDevices;  // in order of confirmation
  cLock mListenerLock;
  std::vector<cEthernetAdapterListener*> mListeners;  // owned, at most one per address
};

}  // namespace Visorium
