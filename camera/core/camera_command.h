#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Visorium {

class Camera;

// One queued camera command. Setters and the bring-up create commands and hand them to
// Camera::QueueCommand; the camera's command thread executes them in queue order, and
// a command that expects a reply waits on the camera's pending-reply list until the
// device answers (or a later reply of another class skips it).
//
// Reference counted with atomic operations: the creator's reference passes to the
// queue; the pending-reply list holds a second one; the command thread drops the
// queue's reference once the command is executed and complete. The done and failed
// flags are written by the input thread (replies) or the command thread and read by
// others, hence atomic; a reply value is written before done is set.
class cCameraCommand {
 public:
  cCameraCommand() = default;
  virtual ~cCameraCommand() = default;
  cCameraCommand(const cCameraCommand&) = delete;
  cCameraCommand& operator=(const cCameraCommand&) = delete;

  // The command thread waits for completion after executing it.
  virtual bool IsBlocking() { return false; }
  virtual bool IsComplete() { return true; }
  virtual bool ExpectsReply() { return ReplyType() != 0; }
  // Packet class of the awaited reply (byte 1 AND 0xF0); 0 = none.
  virtual int ReplyType() { return 0; }
  // The reply without its byte 0; body is valid only during the call.
  virtual void HandleReply(const uint8_t* body, int length) { (void)body, (void)length; }
  // Runs on the command thread.
  virtual void Execute() {}

  void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one destroys the command.
  void Release() {
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int RefCount() const { return mRefCount.load(std::memory_order_relaxed); }

  void MarkDone() { mDone.store(true, std::memory_order_release); }
  bool IsDone() const { return mDone.load(std::memory_order_acquire); }
  void SetFailed(bool failed) { mFailed.store(failed, std::memory_order_release); }
  bool Failed() const { return mFailed.load(std::memory_order_acquire); }

  void SetCamera(Camera* camera) { mCamera = camera; }
  Camera* OwnerCamera() const { return mCamera; }

 protected:
  Camera* mCamera = nullptr;

 private:
  std::atomic<bool> mDone{false};
  std::atomic<int32_t> mRefCount{1};
  std::atomic<bool> mFailed{false};
};

// Blocking command without a reply whose execution completes it.
class cBlockingCommand : public cCameraCommand {
 public:
  bool IsBlocking() override { return true; }
  bool IsComplete() override { return IsDone(); }
};

// Blocking command waiting for a reply of one packet class.
class cReplyCommand : public cCameraCommand {
 public:
  bool IsBlocking() override { return true; }
  bool IsComplete() override { return IsDone(); }
};

class cCommand_Open : public cCameraCommand {
 public:
  explicit cCommand_Open(bool flag) : mFlag(flag) {}
  void Execute() override;
  bool Flag() const { return mFlag; }

 private:
  bool mFlag;
};

class cCommand_TurnVideoOff : public cCameraCommand {
 public:
  void Execute() override;
};

class cCommand_ReadConfigData : public cReplyCommand {
 public:
  int ReplyType() override { return 0x40; }
  void Execute() override;
  void HandleReply(const uint8_t* body, int length) override;
};

class cCommand_ReadCameraStatus : public cReplyCommand {
 public:
  int ReplyType() override { return 0x20; }
  void Execute() override;
  void HandleReply(const uint8_t* body, int length) override;
};

class cCommand_RegRead : public cReplyCommand {
 public:
  explicit cCommand_RegRead(int reg) : mRegister(reg) {}
  int ReplyType() override { return 0x20; }
  void Execute() override;
  void HandleReply(const uint8_t* body, int length) override;
  int Register() const { return mRegister; }
  int Value() const { return mValue.load(std::memory_order_acquire); }

 private:
  int32_t mRegister;
  std::atomic<int32_t> mValue{-1};
};

class cCommand_CameraID : public cReplyCommand {
 public:
  int ReplyType() override { return 0x20; }
  void Execute() override;
  void HandleReply(const uint8_t* body, int length) override;
  int Value() const { return mValue.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> mValue{-1};
};

class cCommand_InitializeFPGA : public cBlockingCommand {
 public:
  void Execute() override;
};

class cCommand_ValidateFPGA : public cReplyCommand {
 public:
  int ReplyType() override { return 0x20; }
  void Execute() override;
  void HandleReply(const uint8_t* body, int length) override;
};

class cCommand_ValidateImagerConfig : public cReplyCommand {
 public:
  int ReplyType() override { return 0x20; }
  void Execute() override;
  void HandleReply(const uint8_t* body, int length) override;
};

class cCommand_LoadFirmware : public cBlockingCommand {
 public:
  void Execute() override;
};

class cCommand_FlashFirmware : public cBlockingCommand {
 public:
  static constexpr int kMaxPath = 256;
  explicit cCommand_FlashFirmware(const char* path);
  void Execute() override;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;  // at most 256 characters
};

// Completes once the camera's command queue is empty (the settings queued behind it
// have run): then the camera becomes initialised. The command thread keeps draining
// the queue while it waits, and a disconnected camera or a stop request ends the wait
// without marking the camera initialised.
class cCommand_InitializeCamera : public cCameraCommand {
 public:
  bool IsBlocking() override { return true; }
  bool IsComplete() override;
  void Execute() override;
  bool Completed() const { return mComplete.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> mComplete{false};
};

class cCommand_Start : public cCameraCommand {
 public:
  void Execute() override;
};

class cCommand_Stop : public cCameraCommand {
 public:
  explicit cCommand_Stop(bool flag) : mFlag(flag) {}
  void Execute() override;
  bool Flag() const { return mFlag; }

 private:
  bool mFlag;
};

class cCommand_SetNumeric : public cCameraCommand {
 public:
  cCommand_SetNumeric(bool on, int number) : mOn(on), mNumber(number) {}
  void Execute() override;

 private:
  bool mOn;
  int32_t mNumber;
};

class cCommand_SetLED : public cCameraCommand {
 public:
  cCommand_SetLED(bool on, int led) : mOn(on), mLed(led) {}
  void Execute() override;

 private:
  bool mOn;
  int32_t mLed;
};

// Commands that carry one value and call one apply operation of the camera.
class cValueCommand : public cCameraCommand {
 public:
  explicit cValueCommand(int value) : mValue(value) {}
  int Value() const { return mValue; }

 protected:
  int32_t mValue;
};

class cFlagCommand : public cCameraCommand {
 public:
  explicit cFlagCommand(bool on) : mOn(on) {}
  bool On() const { return mOn; }

 protected:
  bool mOn;
};

#define VISORIUM_VALUE_COMMAND(Name)                   \
  class Name : public cValueCommand {                  \
   public:                                             \
    explicit Name(int value) : cValueCommand(value) {} \
    void Execute() override;                           \
  };
#define VISORIUM_FLAG_COMMAND(Name)                  \
  class Name : public cFlagCommand {                 \
   public:                                           \
    explicit Name(bool on) : cFlagCommand(on) {}     \
    void Execute() override;                         \
  };

VISORIUM_VALUE_COMMAND(cCommand_SetAllLED)
VISORIUM_VALUE_COMMAND(cCommand_SetStatusIntensity)
VISORIUM_FLAG_COMMAND(cCommand_SetIRFilter)
VISORIUM_VALUE_COMMAND(cCommand_SetExposure)
VISORIUM_FLAG_COMMAND(cCommand_SetAGC)
VISORIUM_FLAG_COMMAND(cCommand_SetAEC)
VISORIUM_VALUE_COMMAND(cCommand_SetMJPEGQuality)
VISORIUM_VALUE_COMMAND(cCommand_SetThreshold)
VISORIUM_VALUE_COMMAND(cCommand_SetImagerGain)
VISORIUM_VALUE_COMMAND(cCommand_SetIntensity)
VISORIUM_VALUE_COMMAND(cCommand_SetPrecisionCap)
VISORIUM_VALUE_COMMAND(cCommand_SetShutterDelay)
VISORIUM_VALUE_COMMAND(cCommand_SetVideoType)
VISORIUM_VALUE_COMMAND(cCommand_SetFrameRate)
VISORIUM_VALUE_COMMAND(cCommand_SetFrameDecimation)
VISORIUM_VALUE_COMMAND(cCommand_SetGrayscaleDecimation)
VISORIUM_FLAG_COMMAND(cCommand_SetHighPowerMode)
VISORIUM_VALUE_COMMAND(cCommand_SetCameraID)
VISORIUM_FLAG_COMMAND(cCommand_SetContinuousIR)
VISORIUM_FLAG_COMMAND(cCommand_SetQuietMode)

#undef VISORIUM_VALUE_COMMAND
#undef VISORIUM_FLAG_COMMAND

class cCommand_SetWindow : public cCameraCommand {
 public:
  cCommand_SetWindow(int left, int right, int top, int bottom)
      : mLeft(left), mRight(right), mTop(top), mBottom(bottom) {}
  void Execute() override;

 private:
  int32_t mLeft, mRight, mTop, mBottom;  // this order
};

class cCommand_SetObjectModeSettings : public cCameraCommand {
 public:
  static constexpr int kCount = 6;
  explicit cCommand_SetObjectModeSettings(const int values[kCount]);
  void Execute() override;

 private:
  int32_t mValues[kCount] = {1, 56, 64, 255, 8, 2};
};

class cCommand_SetBlockingMaskChunk : public cCameraCommand {
 public:
  cCommand_SetBlockingMaskChunk(int position, int bits) : mPosition(position), mBits(bits) {}
  void Execute() override;

 private:
  int32_t mPosition, mBits;
};

class cCommand_ClearBlockingMask : public cCameraCommand {
 public:
  void Execute() override;
};

class cCommand_EnableBlockingMask : public cCameraCommand {
 public:
  void Execute() override;
};

class cCommand_DisableBlockingMask : public cCameraCommand {
 public:
  void Execute() override;
};

class cCommand_SendBlockingUpdateChunk : public cCameraCommand {
 public:
  static constexpr int kMaxData = 1452;
  // Copies at most kMaxData bytes of data.
  cCommand_SendBlockingUpdateChunk(int position, const uint8_t* data, int length, bool flag);
  void Execute() override;
  int Length() const { return mLength; }

 private:
  int32_t mPosition;
  uint8_t mData[kMaxData] = {};
  int32_t mLength;
  bool mFlag;
};

class cCommand_StorageWriteChunk : public cCameraCommand {
 public:
  static constexpr int kMaxData = 256;
  // Copies at most kMaxData bytes of data.
  cCommand_StorageWriteChunk(int index, const uint8_t* data, int length);
  void Execute() override;

 private:
  int32_t mIndex;
  uint8_t mData[kMaxData] = {};
  int32_t mLength;
};

// Allocates a storage write command with a copy of the data (at most 256 bytes).
cCommand_StorageWriteChunk* CreateStorageWriteChunk(int index, const uint8_t* data, int length);

class cCommand_StorageReadChunk : public cReplyCommand {
 public:
  static constexpr int kMaxData = 256;
  cCommand_StorageReadChunk(int index, int length);
  int ReplyType() override { return 0x70; }
  void Execute() override;
  // Copies the requested bytes from body byte 4 on, never past the reply's end.
  void HandleReply(const uint8_t* body, int length) override;
  const uint8_t* Data() const { return mData; }
  int Length() const { return mLength; }
  // A reply holding the requested bytes arrived (a timed-out command holds none).
  bool Received() const { return mReceived.load(std::memory_order_acquire); }

 private:
  int32_t mIndex;
  uint8_t mData[kMaxData] = {};
  int32_t mLength;
  std::atomic<bool> mReceived{false};
};

class cCommand_Echo : public cCameraCommand {
 public:
  cCommand_Echo(const uint8_t* data, int length);
  ~cCommand_Echo() override;
  bool IsBlocking() override { return true; }
  bool IsComplete() override { return IsDone(); }
  bool ExpectsReply() override { return true; }
  void Execute() override;
  void HandleReply(const uint8_t* body, int length) override;

 private:
  uint8_t* mData = nullptr;  // heap copy, freed after sending
  int32_t mLength = 0;
};

}  // namespace Visorium
