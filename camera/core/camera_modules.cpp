// Camera modules and listeners: the chain of modules on the frame path (under the
// camera lock, in attachment order) and the listener notifications (under the listener
// lock, so a listener removed from the list is never called afterwards).
#include "camera/core/camera.h"

#include "camera/core/camera_listener.h"
#include "camera/core/camera_module.h"

#include <algorithm>

namespace Visorium {

void Camera::AttachModule(cCameraModule* module) {
  if (!module) return;
  cLockGuard guard(mCameraLock);
  module->Attached(this);
  mModules.push_back(module);
}

void Camera::DetachModule(cCameraModule* module) {
  {
    cLockGuard guard(mCameraLock);
    auto it = std::find(mModules.begin(), mModules.end(), module);
    if (it == mModules.end()) return;
    mModules.erase(it);
  }
  // Told outside the lock: a module that waits for its own thread there (the debug
  // console) must not hold up that thread's calls into the camera, which take the lock.
  // Out of the list, it gets no further hooks.
  module->Detached(this);
}

void Camera::AddListener(cCameraListener* listener) {
  if (!listener) return;
  cLockGuard guard(mListenerLock);
  mListeners.push_back(listener);
}

void Camera::RemoveListener(cCameraListener* listener) {
  cLockGuard guard(mListenerLock);
  auto it = std::find(mListeners.begin(), mListeners.end(), listener);
  if (it != mListeners.end()) mListeners.erase(it);
}

// Walks index by index: a hook may attach or detach modules on the same thread (the
// lock is re-entrant), which must not invalidate the walk.

void Camera::ModulesIncomingData(const uint8_t* data, int length) {
  if (!mCommunicationLogging) return;
  cLockGuard guard(mCameraLock);
  for (size_t i = 0; i < mModules.size(); ++i) mModules[i]->IncomingData(this, data, length);
}

void Camera::ModulesIncomingCommunication(const uint8_t* data, int length) {
  if (!mCommunicationLogging) return;
  cLockGuard guard(mCameraLock);
  for (size_t i = 0; i < mModules.size(); ++i) {
    mModules[i]->IncomingCommunication(this, data, length);
  }
}

void Camera::ModulesOutgoingData(const uint8_t* data, int length) {
  if (!mCommunicationLogging) return;
  cLockGuard guard(mCameraLock);
  for (size_t i = 0; i < mModules.size(); ++i) {
    mModules[i]->OutgoingCommunication(this, data, length);
  }
}

void Camera::InputMessage(const char* text) {
  cLockGuard guard(mCameraLock);
  for (size_t i = 0; i < mModules.size(); ++i) mModules[i]->Message(this, text);
}

void Camera::ModulesProcessFrame(Frame* frame) {
  cLockGuard guard(mCameraLock);
  for (size_t i = 0; i < mModules.size(); ++i) mModules[i]->ProcessFrame(this, frame);
}

bool Camera::ModulesPostFrame(Frame* frame) {
  cLockGuard guard(mCameraLock);
  bool kept = false;
  for (size_t i = 0; i < mModules.size(); ++i) {
    if (mModules[i]->PostFrame(this, frame)) kept = true;
  }
  return kept;
}

bool Camera::ModulesProcessPacket(const uint8_t* data, int length, Frame* frame, int width,
                                  int height) {
  cLockGuard guard(mCameraLock);
  for (size_t i = 0; i < mModules.size(); ++i) {
    if (mModules[i]->ProcessPacket(this, data, length, frame, width, height)) return true;
  }
  return false;
}

void Camera::ModulesDrawOverlay(Frame* frame, Bitmap& bitmap) {
  cLockGuard guard(mCameraLock);
  for (size_t i = 0; i < mModules.size(); ++i) mModules[i]->DrawOverlay(this, frame, bitmap);
}

void Camera::NotifyFrameAvailable() {
  cLockGuard guard(mListenerLock);
  for (size_t i = 0; i < mListeners.size(); ++i) mListeners[i]->FrameAvailable();
}

void Camera::NotifyFrameQueueOverflow() {
  cLockGuard guard(mListenerLock);
  for (size_t i = 0; i < mListeners.size(); ++i) mListeners[i]->FrameQueueOverflow();
}

void Camera::NotifyListenersEvent() {
  cLockGuard guard(mListenerLock);
  for (size_t i = 0; i < mListeners.size(); ++i) mListeners[i]->CameraEvent();
}

}  // namespace Visorium
