/*
 * Passes device changes on to the listener, loading the pointer once so that a concurrent
 * SetListener cannot null it between test and call.
 */
#include "camera/input/input_manager.h"

namespace Visorium {

void InputManager::NotifyDevicesChanged() {
  if (cInputManagerListener* listener = Listener()) listener->DevicesChanged();
}

void InputManager::NotifyDeviceRemoved() {
  if (cInputManagerListener* listener = Listener()) listener->DeviceRemoved();
}

}  // namespace Visorium
