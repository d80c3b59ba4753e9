/*
 * Keeps one process-wide atomic pointer to the installed hooks, which starts at, and on null
 * returns to, a static do-nothing object.
 */
#include "camera/core/camera_manager_hooks.h"

#include <atomic>

namespace Visorium {

namespace {

cCameraManagerHooks gDefaultHooks;
std::atomic<cCameraManagerHooks*> gHooks{&gDefaultHooks};

}  // namespace

cCameraManagerHooks* CameraManagerHooks() { return gHooks.load(std::memory_order_acquire); }

void SetCameraManagerHooks(cCameraManagerHooks* hooks) {
  gHooks.store(hooks ? hooks : &gDefaultHooks, std::memory_order_release);
}

}  // namespace Visorium
