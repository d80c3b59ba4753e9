// Camera commands and the command thread that executes them in queue order.
#include "camera/core/camera_command.h"

#include "camera/core/camera.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace Visorium {

namespace {

// A reply shorter than the fields a command reads is dropped; the command completes
// without a value.
bool ReplyHolds(Camera* camera, int length, int needed) {
  // A reply of exactly the needed length passes. A shorter one only posts a status, and the caller
  // must then leave the body unread.
  if (length >= needed) return true;
  camera->PostStatus(kStatusInvalidPacket, 1.0, "Invalid Packet Received");
  return false;
}

}  // namespace

// --- the family ---

void cCommand_Open::Execute() { mCamera->ApplyOpen(mFlag); }

void cCommand_TurnVideoOff::Execute() { mCamera->TurnVideoOff(); }

void cCommand_ReadConfigData::Execute() { mCamera->RequestConfigData(); }

void cCommand_ReadConfigData::HandleReply(const uint8_t* body, int length) {
  // MarkDone runs even when the reply is too short. Without it the command thread would keep
  // polling until its limit and treat the camera as disconnected.
  if (ReplyHolds(mCamera, length, Camera::kConfigReplyMinimum)) {
    mCamera->ParseConfigData(body, length);
  }
  MarkDone();
}

void cCommand_ReadCameraStatus::Execute() { mCamera->RequestCameraStatus(); }

void cCommand_ReadCameraStatus::HandleReply(const uint8_t* body, int length) {
  if (ReplyHolds(mCamera, length, Camera::kStatusReplyMinimum)) {
    mCamera->InitializeFPGA(body, length);
  }
  MarkDone();
}

void cCommand_RegRead::Execute() { mCamera->RequestRegisterRead(mRegister); }

void cCommand_RegRead::HandleReply(const uint8_t* body, int length) {
  if (ReplyHolds(mCamera, length, Camera::kRegisterReplyMinimum)) {
    // Big-endian 16-bit value: body bytes 0x12, 0x34 at indexes 3 and 4 give 0x1234. After a short
    // reply mValue stays -1. The store comes before MarkDone, so whoever sees the command complete
    // also sees the value.
    mValue.store((body[3] << 8) | body[4], std::memory_order_release);
  }
  MarkDone();
}

void cCommand_CameraID::Execute() { mCamera->RequestHardwareID(); }

void cCommand_CameraID::HandleReply(const uint8_t* body, int length) {
  if (ReplyHolds(mCamera, length, Camera::kRegisterReplyMinimum)) {
    mValue.store((body[3] << 8) | body[4], std::memory_order_release);
  }
  MarkDone();
}

// No reply will complete this command, so Execute marks it done itself once the upload returns. If
// the upload throws, ExecuteGuarded does it instead.
void cCommand_InitializeFPGA::Execute() {
  mCamera->UploadEmbeddedImage();
  MarkDone();
}

// Sends the same request as cCommand_ReadCameraStatus; only the handling of the answer differs.
void cCommand_ValidateFPGA::Execute() { mCamera->RequestCameraStatus(); }

void cCommand_ValidateFPGA::HandleReply(const uint8_t* body, int length) {
  if (ReplyHolds(mCamera, length, Camera::kStatusReplyMinimum)) {
    mCamera->ValidateFPGA(body, length);
  }
  MarkDone();
}

void cCommand_ValidateImagerConfig::Execute() { mCamera->RequestCameraStatus(); }

void cCommand_ValidateImagerConfig::HandleReply(const uint8_t* body, int length) {
  if (ReplyHolds(mCamera, length, Camera::kStatusReplyMinimum)) {
    mCamera->ValidateImagerConfig(body, length);
  }
  MarkDone();
}

void cCommand_LoadFirmware::Execute() {
  mCamera->LoadFirmware();
  MarkDone();
}

// A null path becomes an empty string, because std::string must not be built from null. A
// 300-character path is cut to its first 256.
cCommand_FlashFirmware::cCommand_FlashFirmware(const char* path) : mPath(path ? path : "") {
  if (mPath.size() > static_cast<size_t>(kMaxPath)) mPath.resize(kMaxPath);
}

void cCommand_FlashFirmware::Execute() {
  mCamera->FlashFirmware(mPath.c_str());
  MarkDone();
}

void cCommand_InitializeCamera::Execute() { mCamera->SetStateInitializingSettings(); }

// This query has side effects: the first call that finds the queue empty marks the camera
// initialised, and mComplete keeps later calls from repeating that. With three settings queued
// behind this command it returns false until all three are popped. CompleteDeferred asks on the
// command thread between commands, so by then the last one has also run.
bool cCommand_InitializeCamera::IsComplete() {
  if (mComplete.load(std::memory_order_acquire)) return true;
  if (mCamera->IsDisconnected()) {
    // Abandoned: a disconnected camera is not marked initialised.
    mComplete.store(true, std::memory_order_release);
    MarkDone();
    return true;
  }
  if (!mCamera->IsCommandQueueEmpty()) return false;
  mComplete.store(true, std::memory_order_release);
  mCamera->MarkInitializedUnlessDisconnected();
  MarkDone();
  return true;
}

void cCommand_Start::Execute() { mCamera->ApplyStart(); }

void cCommand_Stop::Execute() { mCamera->ApplyStop(mFlag); }

void cCommand_SetNumeric::Execute() { mCamera->ApplyNumeric(mOn, mNumber); }

// The constructor takes the flag first and the LED second, the reverse of this call. int and bool
// convert silently, so a swap would still compile.
void cCommand_SetLED::Execute() { mCamera->ApplyLED(mLed, mOn); }

// These setters do not block: the base IsComplete returns true, so RunCommand drops the queue's
// reference straight after Execute.
void cCommand_SetAllLED::Execute() { mCamera->ApplyAllLED(mValue); }
void cCommand_SetStatusIntensity::Execute() { mCamera->ApplyStatusIntensity(mValue); }
void cCommand_SetIRFilter::Execute() { mCamera->ApplyIRFilter(mOn); }
void cCommand_SetExposure::Execute() { mCamera->ApplyExposure(mValue); }
void cCommand_SetAGC::Execute() { mCamera->ApplyAGC(mOn); }
void cCommand_SetAEC::Execute() { mCamera->ApplyAEC(mOn); }
void cCommand_SetMJPEGQuality::Execute() { mCamera->ApplyMJPEGQuality(mValue); }
void cCommand_SetThreshold::Execute() { mCamera->ApplyThreshold(mValue); }
void cCommand_SetImagerGain::Execute() { mCamera->ApplyImagerGain(); }
void cCommand_SetIntensity::Execute() { mCamera->ApplyIntensity(); }
void cCommand_SetPrecisionCap::Execute() { mCamera->ApplyPrecisionCap(mValue); }
void cCommand_SetShutterDelay::Execute() { mCamera->ApplyShutterDelay(mValue); }
void cCommand_SetVideoType::Execute() { mCamera->ApplyVideoType(); }
void cCommand_SetFrameRate::Execute() { mCamera->ApplyFrameRate(mValue); }
void cCommand_SetFrameDecimation::Execute() { mCamera->ApplyFrameDecimation(mValue); }
void cCommand_SetGrayscaleDecimation::Execute() { mCamera->ApplyGrayscaleDecimation(mValue); }
void cCommand_SetHighPowerMode::Execute() { mCamera->ApplyHighPowerMode(mOn); }
void cCommand_SetCameraID::Execute() { mCamera->ApplyHardwareID(mValue); }
void cCommand_SetContinuousIR::Execute() { mCamera->ApplyContinuousIR(mOn); }
void cCommand_SetQuietMode::Execute() { mCamera->ApplyQuietMode(mOn); }

// The order here is left, top, right, bottom, while the constructor takes left, right, top,
// bottom.
void cCommand_SetWindow::Execute() { mCamera->ApplyWindow(mLeft, mTop, mRight, mBottom); }

// The array parameter is really a pointer, so the caller must supply six readable ints; all the
// member defaults are overwritten.
cCommand_SetObjectModeSettings::cCommand_SetObjectModeSettings(const int values[kCount]) {
  for (int i = 0; i < kCount; ++i) mValues[i] = values[i];
}

void cCommand_SetObjectModeSettings::Execute() {
  mCamera->ApplyObjectModeSettings(mValues[0], mValues[1], mValues[2], mValues[3], mValues[4],
                                   mValues[5]);
}

void cCommand_SetBlockingMaskChunk::Execute() { mCamera->ApplyBlockingMaskChunk(mPosition, mBits); }

void cCommand_ClearBlockingMask::Execute() { mCamera->ApplyClearBlockingMask(); }

void cCommand_EnableBlockingMask::Execute() { mCamera->ApplyEnableBlockingMask(); }

void cCommand_DisableBlockingMask::Execute() { mCamera->ApplyDisableBlockingMask(); }

cCommand_SendBlockingUpdateChunk::cCommand_SendBlockingUpdateChunk(int position, const uint8_t* data,
                                                                   int length, bool flag)
    : mPosition(position), mLength(std::clamp(length, 0, kMaxData)), mFlag(flag) {
  // The clamp turns a length of -5 into 0 and 2000 into 1452, so the copy fits mData. With null
  // data the length is kept and the buffer stays zeroed.
  if (data && mLength > 0) std::memcpy(mData, data, mLength);
}

void cCommand_SendBlockingUpdateChunk::Execute() {
  mCamera->ApplyBlockingUpdateChunk(mPosition, mData, mLength, mFlag);
}

cCommand_StorageWriteChunk::cCommand_StorageWriteChunk(int index, const uint8_t* data, int length)
    : mIndex(index), mLength(std::clamp(length, 0, kMaxData)) {
  if (data && mLength > 0) std::memcpy(mData, data, mLength);
}

void cCommand_StorageWriteChunk::Execute() {
  mCamera->ApplyStorageWriteChunk(mIndex, mData, mLength);
}

cCommand_StorageWriteChunk* CreateStorageWriteChunk(int index, const uint8_t* data, int length) {
  return new cCommand_StorageWriteChunk(index, data, length);
}

cCommand_StorageReadChunk::cCommand_StorageReadChunk(int index, int length)
    : mIndex(index), mLength(std::clamp(length, 0, kMaxData)) {}

void cCommand_StorageReadChunk::Execute() { mCamera->RequestStorageChunk(mIndex, mLength); }

// Runs when the device answers. On success mLength becomes the number of bytes really copied, so
// on revision 22 a request for 64 bytes reports 128.
void cCommand_StorageReadChunk::HandleReply(const uint8_t* body, int length) {
  // Revision 22 always answers 128 bytes.
  int wanted = mCamera->Revision() == 22 ? 128 : mLength;
  // Four leading bytes precede the data: 64 wanted bytes need a reply of at least 68. Neither 128
  // nor the clamped mLength exceeds kMaxData, so the copy stays inside mData.
  if (ReplyHolds(mCamera, length, 4 + wanted)) {
    std::memcpy(mData, body + 4, wanted);
    mLength = wanted;
    // Set last, with release order, so a reader that sees Received() true also sees the data and
    // its length.
    mReceived.store(true, std::memory_order_release);
  }
  MarkDone();
}

cCommand_Echo::cCommand_Echo(const uint8_t* data, int length) : mLength(std::max(length, 0)) {
  // Allocates at least one byte, so a zero-length echo still has a valid pointer.
  mData = new uint8_t[mLength > 0 ? mLength : 1];
  if (data && mLength > 0) std::memcpy(mData, data, mLength);
}

cCommand_Echo::~cCommand_Echo() { delete[] mData; }

void cCommand_Echo::Execute() {
  mCamera->SendEchoData(mData, mLength);
  // The buffer is not needed after sending; HandleReply uses only mLength. Clearing the pointer
  // keeps the destructor from freeing it twice. If sending throws, the destructor frees it.
  delete[] mData;
  mData = nullptr;
}

void cCommand_Echo::HandleReply(const uint8_t* body, int length) {
  (void)body;
  // The test goes by length alone: 10 bytes sent must come back as 14.
  mCamera->PacketTestMessage(length == mLength + 4 ? "PacketTestedSuccess" : "PacketTestedFail");
  MarkDone();
}

// --- the camera's side ---

void Camera::QueueCommand(cCameraCommand* command) {
  if (!command) return;
  // Must precede the push, since the command thread may execute the command at once.
  command->SetCamera(this);
  {
    // The stop test and the push share one lock, so the stopped flag cannot change between them
    // for code that sets it under this lock.
    cLockGuard guard(mThreadLock);
    if (mThreadStopped) {
      // Nobody will execute it any more.
      command->Release();
      return;
    }
    // Counted before the push, so a pop on the command thread cannot take the count below zero.
    mQueuedCount.fetch_add(1);
    mCommandQueue.Push(command);
  }
  // Called after the guard's scope ends, because StartCommandThread takes the same lock.
  StartCommandThread();
}

void Camera::StartCommandThread() {
  cLockGuard guard(mThreadLock);
  // The thread starts with the first queued command and is started once; after a stop it is not
  // started again.
  if (mThreadStarted || mThreadStopped) return;
  mThreadStarted = true;
  mCommandThread.Start(&Camera::CommandThreadRoutine, this);
  mCommandThread.SetPriorityHighest();
}

cCameraCommand* Camera::PopCommand() {
  void* item = mCommandQueue.Pop();
  if (item) mQueuedCount.fetch_sub(1);
  return static_cast<cCameraCommand*>(item);
}

// Asks the queue itself rather than mQueuedCount, which can briefly differ while a push or pop is
// under way.
bool Camera::IsCommandQueueEmpty() { return mCommandQueue.IsEmpty(); }

int Camera::CommandQueueLength() { return mQueuedCount.load(); }

void Camera::CommandThread() {
  Platform::SleepMilliseconds(20);
  // Stop is tested only between drains: once woken, the inner loop runs until the queue is empty,
  // though PollForCompletion cuts its waits short on a stop.
  while (!mCommandThread.StopRequested()) {
    mCommandQueue.Wait();
    for (;;) {
      PostStatus(kStatusAlive, 0.5, "Alive");
      if (mQueuedCount.load() > kLargeQueue) {
        PostStatus(kStatusLargeCommandQueue, 0.5, "Large Camera Command Queue");
      }
      cCameraCommand* command = PopCommand();
      if (!command) break;
      RunCommand(command);
      CompleteDeferred(false);
    }
    CompleteDeferred(false);
    // Handled only after the queue has drained, so the input is not stopped in the middle of a
    // command. The request is cleared even when the conditions for acting on it do not hold.
    if (mReinitializeRequested) {
      if (mAutoReinitialize && mState != kStateDisconnected) {
        Platform::SleepMilliseconds(50);
        StopInput();
        ResetInputDataPipe();
      }
      mReinitializeRequested = false;
    }
  }
  // Drops the references still held for deferred commands, which nothing would complete after this
  // thread ends.
  CompleteDeferred(true);
}

// Keeps an exception from a command from ending the command thread; it becomes a failed command
// and a posted status.
void Camera::ExecuteGuarded(cCameraCommand* command) {
  const char* failure = nullptr;
  // Declared outside the try block because failure may point into it after the handler has ended
  // and the exception object is gone.
  std::string text;
  try {
    command->Execute();
  } catch (const char* message) {
    failure = message ? message : "Camera command failed";
  } catch (const std::exception& error) {
    text = error.what();
    failure = text.c_str();
  } catch (...) {
    failure = "Camera command failed";
  }
  if (failure) {
    // Set before MarkDone, so a thread that sees the command done also sees that it failed.
    command->SetFailed(true);
    command->MarkDone();
    PostStatus(kStatusCommandFailed, 5.0, failure);
  }
}

void Camera::RunCommand(cCameraCommand* command) {
  cInputBase* input = Input();
  // Without an input, or with one that gives no replies, nothing is waited for: the command is
  // executed and released.
  bool replies = input && !input->NoReplies();
  if (command->ReplyType() != 0 && replies) {
    // The pending list needs its own reference, and the command must be listed before Execute
    // sends the request, since the answer can arrive on the input thread before Execute returns.
    command->AddRef();
    mPendingReplies.Push(command);
  }
  ExecuteGuarded(command);
  if (command->IsBlocking() && replies && !command->IsComplete()) {
    if (!command->ExpectsReply()) {
      // Its completion waits for the commands queued behind it, which only this
      // thread runs: keep it and go on draining the queue.
      mDeferred.push_back(command);
      // Returns without Release: the queue's reference moves to mDeferred and CompleteDeferred
      // drops it later.
      return;
    }
    PollForCompletion(command);
  }
  command->Release();
}

void Camera::PollForCompletion(cCameraCommand* command) {
  int polls = 0;
  while (!command->IsComplete()) {
    if (mCommandThread.StopRequested()) {
      // Ends the wait for other holders too. The failed flag stays unset, so a register read given
      // up here still has the value -1.
      command->MarkDone();
      return;
    }
    Platform::SleepMilliseconds(1);
    // Polls are at least 1 ms apart. With a limit of 3 the fourth poll gives up; MarkDone then
    // ends the loop.
    if (++polls > mBlockingPollLimit) {
      InputDisconnected();  // the device is treated as gone
      command->MarkDone();
    }
  }
}

void Camera::CompleteDeferred(bool abandon) {
  for (size_t i = 0; i < mDeferred.size();) {
    cCameraCommand* command = mDeferred[i];
    // With abandon set, IsComplete is not called, so its side effect of marking the camera
    // initialised cannot happen during shutdown.
    if (abandon || command->IsComplete()) {
      if (abandon) command->MarkDone();
      command->Release();
      // The index stays put after an erase because the next entry moves into the slot: removing
      // entry 0 of two puts the second at 0.
      mDeferred.erase(mDeferred.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Blocks the caller for up to kReadRegisterPolls waits of 10 ms. Returns 0 if the command did not
// complete in time, and -1 if it completed without a value. Call it from a thread other than the
// command thread, which has to execute the read.
int Camera::ReadRegister(int reg) {
  cCommand_RegRead* command = new cCommand_RegRead(reg);
  // Taken before queueing, because the command thread may finish and release the command before
  // QueueCommand returns.
  command->AddRef();  // ours, held while we read its value
  QueueCommand(command);
  for (int i = 0; i < kReadRegisterPolls && !command->IsComplete(); ++i) {
    Platform::SleepMilliseconds(10);
  }
  int value = command->IsComplete() ? command->Value() : 0;
  command->Release();
  return value;
}

}  // namespace Visorium
