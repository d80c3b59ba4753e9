// Camera object: construction, state and lifecycle, users, identity and the frame pool.
#include "camera/core/camera.h"

#include "camera/core/camera_listener.h"
#include "camera/core/camera_manager_hooks.h"
#include "camera/core/camera_module.h"
#include "camera/input/uid_authority.h"
#include "camera/masks/block_control.h"
#include "camera/storage/device_data_storage.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <cstdio>

namespace Visorium {

Camera::Camera() {
  for (Frame& frame : mFrames) frame.SetCamera(this);
  mCameraID = UIDAuthority::Instance()->NextUID();
  mEmbeddedStorage = new cDeviceDataStorageBase(this);
  // Both pointers name the same object at first. The destructor deletes only mEmbeddedStorage, so
  // mStorage does not own what it points to.
  mStorage = mEmbeddedStorage;
  mStatus.Clear();
  mStatus.SetFlag(0, "Camera Is Dead");
  mStatus.SetFlag(1, "Not Receiving Frames");
}

Camera::~Camera() {
  // The thread goes first, so that no command runs while the queue, the modules and the block
  // control are taken apart.
  StopCommandThread();
  // Commands still queued or waiting for a reply hold one reference per list.
  DropQueuedCommands();
  cLockGuard moduleGuard(mCameraLock);
  mModules.clear();
  cLockGuard listenerGuard(mListenerLock);
  mListeners.clear();
  delete mBlockControl;
  delete mEmbeddedStorage;
}

void Camera::StopCommandThread() {
  {
    cLockGuard guard(mThreadLock);
    // Set even when no thread was ever started. The lock is released before the wait further down,
    // so the wait does not hold it.
    mThreadStopped = true;
    if (!mThreadStarted) return;
  }
  // The request must be made before the wake: a thread woken first could find no request and go
  // back to waiting.
  mCommandThread.RequestStop();
  mCommandQueue.Wake();
  mCommandThread.Stop();
}

uint32_t Camera::CommandThreadRoutine(cThread* thread) {
  static_cast<Camera*>(thread->Data())->CommandThread();
  thread->SetRunning(false);
  return 0;
}

// --- state and lifecycle ---

void Camera::SetState(int state) {
  // The exchange returns the old state in one step, so if two threads report the disconnection at
  // once, only one of them sees the change and calls the hook.
  int old = mState.exchange(state);
  if (state == kStateDisconnected && old != kStateDisconnected) {
    CameraManagerHooks()->ReleaseIfUnused(this);
  }
}

void Camera::MarkInitializedUnlessDisconnected() {
  int state = mState.load();
  // A failed exchange reloads state, so a disconnection that arrives between the read and the
  // write is seen and kept. A plain store would overwrite it.
  while (state != kStateDisconnected && !mState.compare_exchange_weak(state, kStateInitialized)) {
  }
}

void Camera::BindInput(cInputBase* input) {
  // Stored before the listener is set, so a callback from the input already finds it bound.
  mInput.store(input, std::memory_order_release);
  if (input) input->SetListener(this);
}

void Camera::AttachInput(cInputBase* input) { BindAndOpen(input, false); }

void Camera::BindAndOpen(cInputBase* input, bool deferDataReads) {
  BindInput(input);
  // Opening is queued first, since the commands after it talk to the device. ReattachInput queues
  // the same list without this one.
  QueueCommand(new cCommand_Open(deferDataReads));
  QueueCommand(new cCommand_TurnVideoOff());
  QueueCommand(new cCommand_ReadConfigData());
  QueueCommand(new cCommand_ReadCameraStatus());
}

void Camera::ReattachInput(cInputBase* input) {
  BindInput(input);
  QueueCommand(new cCommand_TurnVideoOff());
  QueueCommand(new cCommand_ReadConfigData());
  QueueCommand(new cCommand_ReadCameraStatus());
}

void Camera::SetDeviceInfo(const DeviceInformation& info) {
  StoreDeviceInfo(info);
  // Set last, once the fields have their new values.
  mState = kStateInitialized;
}

void Camera::StoreDeviceInfo(const DeviceInformation& info) {
  SetName(info.mName.c_str());
  mModel = 0;
  mVariant = 0;
  mConfigByte7 = 0;
  mConfigByte19 = 0;
  mSerial = info.mSerial;
  mRevision = info.mRevision;
  mExposure = 55;
  mThreshold = 160;
  mIntensity = 15;
  // Zero means that the information carries no ID; an ID that is already known is then kept.
  if (info.mHardwareID != 0) {
    mHardwareID = info.mHardwareID;
    mHasHardwareID = true;
  }
  mPhysicalWidth = info.mWidth;
  mPhysicalHeight = info.mHeight;
  // The edges are inclusive: a width of 640 gives a right edge of 639.
  Window::Set(0, 0, info.mWidth - 1, info.mHeight - 1);
  mImagerWindow.Set(0, 0, info.mWidth - 1, info.mHeight - 1);
}

void Camera::Start() { QueueCommand(new cCommand_Start()); }

void Camera::Stop(bool flag) {
  mStarted = false;
  mHasHardwareID = false;  // asked again on the next start
  QueueCommand(new cCommand_Stop(flag));
}

void Camera::Release() {
  // fetch_sub returns the count before the decrement: from 2 it leaves 1 and returns here, from 1
  // it leaves 0 and the last user's cleanup follows.
  if (mUseCount.fetch_sub(1) - 1 > 0) return;
  cInputBase* input = Input();
  if (!input) return;
  // An input without replies is closed at once, and no reset commands are queued for it.
  if (input->NoReplies()) {
    input->Close();
    SetState(kStateDisconnected);
  } else if (mState == kStateDisconnected) {
    // SetState called this hook when the camera was disconnected, perhaps while it still had
    // users. Now that the last one has gone, it is called again.
    CameraManagerHooks()->ReleaseIfUnused(this);
  } else {
    // Back to the initial settings for the next user.
    PrepareForNextUser();
    mState = kStateInitializingSettings;
    QueueCommand(new cCommand_InitializeCamera());
  }
}

void Camera::PrepareForNextUser() {
  // Queued ahead of the initialize command in Release, so the camera is stopped before its
  // settings are restored.
  QueueCommand(new cCommand_Stop(true));
  if (mBlockControl) mBlockControl->ClearAll();
}

void Camera::ForceShutdown() {
  mUseCount = 0;
  Shutdown();
}

void Camera::InputDisconnected() {
  // A repeated notice ends here, so the queue is emptied and the hook called for the first one
  // only.
  if (mState == kStateDisconnected) return;
  DropQueuedCommands();
  SetState(kStateDisconnected);
}

void Camera::DropQueuedCommands() {
  while (cCameraCommand* command = PopCommand()) command->Release();
  while (void* item = mPendingReplies.Pop()) static_cast<cCameraCommand*>(item)->Release();
}

void Camera::Shutdown() {
  // Sent at once on the calling thread, not queued.
  ApplyIlluminationOff();
  ApplyNumeric(false, 0);
  // The command thread ends before the input is closed, so no queued command is using the input at
  // that moment.
  StopCommandThread();
  if (cInputBase* input = TakeInput()) input->Close();
  if (mState != kStateDisconnected) SetState(kStateDisconnected);
}

void Camera::HostControllerError() {
  PostStatus(kStatusHostControllerError, 30.0, "Host Controller Error");
  // Only a mark is set; nothing is reinitialized during this call.
  mReinitializeRequested = true;
}

// --- identity and input ---

std::string Camera::Name() {
  // The copy is made under the lock, so the caller's string is not affected by a later SetName.
  cLockGuard guard(mNameLock);
  return mName;
}

void Camera::SetName(const char* name) {
  cLockGuard guard(mNameLock);
  mName.assign(name ? name : "");
  // A longer name is cut, not refused, and a null name is stored as an empty one.
  if (mName.size() > static_cast<size_t>(kMaxNameLength)) mName.resize(kMaxNameLength);
}

std::string Camera::DevicePath() {
  cInputBase* input = Input();
  return input ? input->Path() : std::string();
}

int Camera::InputType() {
  cInputBase* input = Input();
  return input ? input->InputType() : 0;
}

void Camera::SuspendInput() {
  if (cInputBase* input = Input()) input->Suspend();
}

void Camera::ResumeInput() {
  if (cInputBase* input = Input()) input->Resume();
}

void Camera::StopInput() {
  if (cInputBase* input = Input()) input->AbortDataPipe();
}

void Camera::ResetInputDataPipe() {
  if (cInputBase* input = Input()) input->ResetDataPipe();
}

const char* Camera::RegisterName(int index) {
  // An index outside 0 to 255 or a register without a name gives an empty string, never null.
  if (index < 0 || index > 255 || !mRegisterNames[index]) return "";
  return mRegisterNames[index];
}

void Camera::GetFullWindow(int& left, int& top, int& right, int& bottom) {
  left = 0;
  top = 0;
  // Right and bottom are inclusive, so they are -1 while the size is still 0.
  right = PhysicalWidth() - 1;
  bottom = PhysicalHeight() - 1;
}

void Camera::ResetWindowFields() {
  mPhysicalWidth = 0;
  mPhysicalHeight = 0;
  Window::Clear();
}

void Camera::UpdateWindow() {
  int d = mGrayscaleDecimation;
  if (mVideoType == kVideoTypeGrayscale && (d == 2 || d == 4)) {
    int left = mImagerWindow.Left();
    int top = mImagerWindow.Top();
    // The end is divided before 1 is taken off, which keeps the edge inclusive. With left 8, width
    // 640 and a decimation of 2, left becomes 4 and right becomes 648 / 2 - 1 = 323, a window 320
    // wide.
    Window::Set(left / d, top / d, (left + mImagerWindow.Width()) / d - 1,
                (top + mImagerWindow.Height()) / d - 1);
  } else {
    Window::Set(mImagerWindow.Left(), mImagerWindow.Top(), mImagerWindow.Right(),
                mImagerWindow.Bottom());
  }
}

float Camera::DataRate() {
  cLockGuard guard(mMeterLock);
  return mDataRateMeter.Rate();
}

float Camera::AveragePacketSize() {
  cLockGuard guard(mMeterLock);
  return mDataRateMeter.AverageBytes();
}

void Camera::AddDataRate(int bytes) {
  // The same lock covers the two readers above, so a rate is not calculated from a half-updated
  // meter.
  cLockGuard guard(mMeterLock);
  mDataRateMeter.AddPacket(bytes);
}

double Camera::TimeSinceStart() {
  cLockGuard guard(mStartTimerLock);
  return mStartTimer.Elapsed();
}

void Camera::RestartStartTimer() {
  cLockGuard guard(mStartTimerLock);
  mStartTimer.Start();
}

// --- frame pool ---

Frame* Camera::GetFrame() {
  int32_t index;
  if (!mFrameIndexQueue.PopFilled(index)) return nullptr;
  Frame* frame = &mFrames[index];
  // The reference belongs to the caller, who must release it. An empty queue gives a null pointer
  // and no reference.
  frame->AddRef();
  return frame;
}

Frame* Camera::GetLatestFrame() {
  Frame* latest = nullptr;
  while (Frame* frame = GetFrame()) {
    // Each older frame is released as soon as a newer one is found, so the caller gets a single
    // reference, or null when no frame was waiting.
    if (latest) latest->Release();
    latest = frame;
  }
  return latest;
}

void Camera::ReturnFrameToPool(Frame* frame) {
  for (int i = 0; i < kFrameCount; ++i) {
    // The index is found by comparing addresses; a frame that is not in this camera's pool is
    // ignored.
    if (&mFrames[i] == frame) {
      mFrameIndexQueue.ReleaseFree(i);
      return;
    }
  }
}

int Camera::ResetFramePool() {
  mFrameIndexQueue.Reset();
  // The pool's full size, not a count of the frames that are free at the moment.
  return kFrameCount;
}

int Camera::FreeFrameCount() { return mFrameIndexQueue.FreeCount(); }

void Camera::FinishFrame(Frame* frame) { frame->Finalize(); }

}  // namespace Visorium
