/*
 * Turns each blocking-mask call into one newly allocated command and passes it to the camera's
 * queue, without deleting it here. The camera pointer is used unchecked, so it must be non-null
 * and outlive the bridge.
 */
#include "camera/masks/camera_bridge.h"

#include "camera/core/camera.h"
#include "camera/core/camera_command.h"

namespace Visorium {

void cVisoriumBridge::SetBlockingMaskChunk(int position, int bits) {
  mCamera->QueueCommand(new cCommand_SetBlockingMaskChunk(position, bits));
}

void cVisoriumBridge::ClearBlockingMask() { mCamera->QueueCommand(new cCommand_ClearBlockingMask()); }

void cVisoriumBridge::EnableBlockingMask() { mCamera->QueueCommand(new cCommand_EnableBlockingMask()); }

void cVisoriumBridge::DisableBlockingMask() { mCamera->QueueCommand(new cCommand_DisableBlockingMask()); }

void cVisoriumBridge::SendBlockingUpdateChunk(int index, const uint8_t* data, int length, bool last) {
  mCamera->QueueCommand(new cCommand_SendBlockingUpdateChunk(index, data, length, last));
}

}  // namespace Visorium
