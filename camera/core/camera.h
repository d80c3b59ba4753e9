#pragma once

#include "camera/core/camera_command.h"
#include "camera/frames/frame.h"
#include "camera/frames/camera_status.h"
#include "camera/frames/window.h"
#include "camera/input/input_base.h"
#include "camera/input/input_listener.h"
#include "camera/util/event_queue.h"
#include "camera/util/index_queue.h"
#include "camera/util/lock.h"
#include "camera/util/rate_meters.h"
#include "camera/util/thread.h"
#include "camera/util/timer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Core {
class cSerializer;
}

namespace Visorium {

class Bitmap;
class CompressedFrame;
class cBlockControlBase;
class cCameraListener;
class cCameraModule;
class cDeviceDataStorageBase;
class LensDistortion;
struct SyncCapabilities;
struct SyncSettings;

// Video type values, shared by cameras and frames.
constexpr int kVideoTypeSegment = 0;
constexpr int kVideoTypeGrayscale = 1;
constexpr int kVideoTypeObject = 2;
constexpr int kVideoTypePrecision = 4;
constexpr int kVideoTypeMJPEG = 6;
constexpr int kVideoTypeNone = 101;

// Camera states (names: CameraStateName).
constexpr int kStateUninitialized = 0;
constexpr int kStateInitializingFPGA = 2;
constexpr int kStateInitializingSettings = 3;
constexpr int kStateInitialized = 6;
constexpr int kStateDisconnected = 7;
constexpr int kStateShutdown = 8;

// Status keys the camera core posts.
constexpr int kStatusAlive = 0;
constexpr int kStatusReceivingFrameData = 1;
constexpr int kStatusInvalidPacket = 2;
constexpr int kStatusHeaderCRCFail = 3;
constexpr int kStatusFooterCRCFail = 4;
constexpr int kStatusGrayscaleSizeFail = 5;
constexpr int kStatusSegmentOverflow = 6;
constexpr int kStatusObjectOverflow = 7;
constexpr int kStatusAggregationOverflow = 8;
constexpr int kStatusFrameQueueOverflow = 9;
constexpr int kStatusLargeCommandQueue = 10;
constexpr int kStatusCommandFailed = 12;
constexpr int kStatusHostControllerError = 13;

// One connected camera device as the rest of the system sees it. Revision classes
// derive from it and replace its virtual operations.
//
// Threads: the input's receive thread delivers data, replies, frames and disconnection
// (the cInputListener operations); the camera's own command thread, started in the
// constructor and stopped in Shutdown or the destructor, executes queued commands;
// user threads call setters, GetFrame and accessors. Settings mirrors are atomics read
// by the command thread; the module list is guarded by the camera lock and the listener
// list by its own lock; the status guards itself.
//
// Wire byte order: packets carry multi-byte values big-endian except the object and
// link counts of object packets (16-bit little-endian).
class Camera : public cInputListener, public Window {
 public:
  static constexpr int kFrameCount = 10;
  static constexpr int kMaxNameLength = 128;
  static constexpr int kEmbeddedImageSize = 72745;
  static constexpr int kMinimumPacketLength = 12;
  static constexpr int kMaxMergeRecords = 500;
  static constexpr int kLargeQueue = 50;
  static constexpr int kDefaultBlockingPollLimit = 3000;  // polls of 1 ms
  static constexpr int kReadRegisterPolls = 20;           // of 10 ms
  // Reply bodies must hold the fields the base reads.
  static constexpr int kConfigReplyMinimum = 8;
  static constexpr int kStatusReplyMinimum = 6;
  static constexpr int kRegisterReplyMinimum = 5;

  Camera();
  ~Camera() override;
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // --- cInputListener (input thread) ---
  void RawDataReceived(const uint8_t* data, int length) override;
  void PacketReceived(const uint8_t* data, int length) override;
  void FrameReceived(Frame* frame) override;
  void InputMessage(const char* text) override;
  void InputDisconnected() override;
  void SetDeviceInfo(const DeviceInformation& info) override;
  void HostControllerError() override;
  void SetFanSpeed(float speed) override { (void)speed; }
  void SetTemperature(float temperature) override { (void)temperature; }

  // --- users and settings ---
  virtual void Release();
  // What Release does before the settings are initialised again for the next user:
  // video stopped and the blocking mask cleared.
  virtual void PrepareForNextUser();
  virtual void SetIntensity(int value);
  virtual void SetFrameRate(int rate);
  virtual void SetFrameDecimation(int value);
  virtual int FrameRate() { return mFrameRate; }
  virtual int FrameDecimation() { return mFrameDecimation; }
  virtual int Intensity() { return mIntensity; }
  virtual void SetVideoType(int value);
  virtual int HardwareID() { return 0; }
  virtual bool HasHardwareID() { return mHasHardwareID; }
  virtual void SetIRFilter(bool on);
  virtual bool IRFilter() { return mIRFilter; }
  virtual bool HasIRFilterSwitch() { return false; }
  virtual bool HasAGC() { return false; }
  virtual bool HasAEC() { return false; }
  virtual bool HasSelectableGain() { return false; }
  virtual void SetHighPowerMode(bool on) { (void)on; }
  virtual bool HighPowerMode() { return false; }
  virtual bool HighPowerAvailable() { return false; }
  virtual bool HasHighPowerMode() { return false; }
  virtual int EffectiveFrameRate() { return DefaultFrameRate(); }
  virtual int MJPEGQuality() { return mMJPEGQuality; }
  virtual bool HasMJPEGQuality() { return false; }
  virtual bool HasContinuousIR() { return false; }
  virtual void SetContinuousIR(bool on) { (void)on; }
  virtual bool ContinuousIR() { return mContinuousIR; }
  virtual bool HasQuietMode() { return false; }
  virtual void SetQuietMode(bool on) { (void)on; }
  virtual void GetDefaultLens(LensDistortion& lens) { (void)lens; }
  virtual void SetWindow(int left, int top, int right, int bottom);
  virtual bool HasWindowing() { return false; }
  virtual void GetFullWindow(int& left, int& top, int& right, int& bottom);
  // The block control's SendMask; nothing without block control.
  virtual void SendBlockingMask();
  virtual double ImagerWidthMM() { return 0.0; }
  virtual double ImagerHeightMM() { return 0.0; }
  virtual double ImagerConstantMM() { return 0.0; }
  virtual int DefaultFrameRate() { return 0; }
  virtual int PhysicalWidth() { return mPhysicalWidth; }
  virtual int PhysicalHeight() { return mPhysicalHeight; }
  virtual void AttachInput(cInputBase* input);
  virtual void ReattachInput(cInputBase* input);
  // Takes over the creator's reference; never blocks.
  virtual void QueueCommand(cCameraCommand* command);
  virtual bool HasOwnExposure() { return true; }
  virtual bool IsHub() { return false; }
  virtual bool IsGroupKind1() { return true; }
  virtual bool IsGroupKind2() { return false; }  // an Ethernet camera (the network families)
  virtual bool IsMultiImager() { return false; }
  virtual bool IsFollowerDevice() { return false; }
  virtual void GetSyncCapabilities(SyncCapabilities& capabilities) { (void)capabilities; }
  virtual bool HasTemperature() { return false; }
  virtual float Temperature() { return 0.0f; }
  virtual bool HasFanSpeed() { return false; }
  virtual float FanSpeed() { return 0.0f; }
  virtual int MinimumExposure() { return 1; }
  virtual int MaximumExposure() { return 399; }
  virtual int MinimumFrameRate() { return 25; }
  virtual int MaximumFrameRate() { return 100; }
  virtual int MinimumThreshold() { return 0; }
  virtual int MaximumThreshold() { return 255; }
  virtual int MinimumIntensity() { return 0; }
  virtual int MaximumIntensity() { return 15; }
  virtual bool SetOption(const char* name, float value) {
    (void)name, (void)value;
    return false;
  }
  virtual int StoredDataSize() { return 0; }
  virtual int ReadStoredData(const char* name, Core::cSerializer& out) {
    (void)name, (void)out;
    return 0;
  }
  virtual int ReadStoredDataToBuffer(const char* name, uint8_t* buffer, int length) {
    (void)name, (void)buffer, (void)length;
    return 0;
  }
  virtual bool WriteStoredData(const char* name, Core::cSerializer& in) {
    (void)name, (void)in;
    return false;
  }
  virtual bool WriteStoredDataFromBuffer(const char* name, const uint8_t* data, int length) {
    (void)name, (void)data, (void)length;
    return false;
  }
  virtual void SetObjectModeSettings(int a, int b, int c, int d, int e, int f);
  virtual void GetObjectModeSettings(int& a, int& b, int& c, int& d, int& e, int& f);
  virtual int ImagerPosition() { return 3; }
  virtual bool AcceptsFrameID(int frameId) {
    (void)frameId;
    return true;
  }
  virtual void StartPacketTest(int count) { (void)count; }
  virtual void PacketTestMessage(const char* text) { (void)text; }
  virtual void PacketTestResults(int& passed, int& failed) { passed = failed = 0; }
  virtual int MJPEGQualityLevel() { return 0; }
  // A recorded frame decoded again: pooled, delivered like a live frame (returns null);
  // not pooled, a new frame owned by the caller (null when not accepted).
  virtual Frame* ParsePacket(const CompressedFrame& record, bool pooled);
  virtual bool IsOrderedDevice() { return false; }
  virtual int FamilyConstant() { return 4; }
  virtual void SendRaw(const uint8_t* data, int length) { (void)data, (void)length; }

  // --- packet parsing (input thread) ---
  // A decoder resets the frame and sets its type; a frame that its decoder leaves at
  // type 101 (nothing decoded) is given back to the pool instead of being delivered.
  virtual void HandleFrameData(const uint8_t* data, int length);
  virtual void DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length);
  virtual void DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length);
  virtual void DecodeObjectPacket(Frame* frame, const uint8_t* data, int length);
  virtual void DecodeSyncPacket(Frame* frame, const uint8_t* data, int length) {
    (void)frame, (void)data, (void)length;
  }
  virtual void DecodeSegments(Frame* frame, const uint8_t* payload, int length);
  virtual void DecodeGrayscaleImage(Frame* frame, const uint8_t* payload, int length);
  virtual void DecodeObjects(Frame* frame, const uint8_t* payload, int length);
  virtual void DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length);
  virtual void DecodePrecisionPacket2(Frame* frame, const uint8_t* data, int length);
  virtual void DecodeMJPEGPacket(Frame* frame, const uint8_t* data, int length) {
    (void)frame, (void)data, (void)length;
  }
  virtual void DecompressMJPEG(Frame* frame) { (void)frame; }
  virtual void DecodeType3Packet(Frame* frame, const uint8_t* data, int length) {
    (void)frame, (void)data, (void)length;
  }
  virtual void DecodePreparsedFrame(Frame* frame, const CompressedFrame& record);
  // A recorded frame into the frame (ParsePacket's decoding step); false when nothing
  // was decoded and the frame must not be delivered.
  virtual bool DecodeRecord(Frame* frame, const CompressedFrame& record);
  // Live packets of type 7 (MJPEG) are decoded, not only recorded ones.
  virtual bool DecodesLiveType7() { return false; }
  virtual bool AcceptFrame(Frame* frame);

  // --- commands ---
  virtual void CommandThread();
  // r = (r + b) XOR (b << 4) over the bytes; the low 16 bits are the check value.
  virtual uint32_t Checksum(const uint8_t* data, int length);
  virtual void WriteDeviceRegister(int a, int b) { (void)a, (void)b; }
  virtual void WriteRegister(int reg, int bank, int value, const char* text);
  // Waits at most 200 ms on the caller's thread; -1 when the reply was skipped, 0
  // when none came in time.
  virtual int ReadRegister(int reg);
  virtual void SendData(const uint8_t* data, int length);
  virtual void UploadEmbeddedImage();
  virtual void SendResetMessage4() {}
  virtual void SendResetMessage2() {}
  virtual int MapPixelValue(int value) { return value & 0xFF; }
  virtual bool FlashFirmware(const char* path) {
    (void)path;
    return false;
  }
  virtual void SendIdentityRecord(int a, int b, int c) { (void)a, (void)b, (void)c; }
  virtual bool IgnoresRatePropagation() { return true; }
  virtual void ApplyHubSyncSettings(SyncSettings& next, const SyncSettings& previous) {
    (void)next, (void)previous;
  }
  virtual void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) {
    (void)next, (void)previous;
  }
  virtual void TakeSnapshot(const SyncSettings& settings) { (void)settings; }
  virtual void WriteImagerRegister16(int reg, int value) { (void)reg, (void)value; }
  virtual void SetSyncOption(bool on) { (void)on; }
  virtual void RequestConfigData();
  // Reply bodies (the reply without its byte 0) with their length.
  virtual void ParseConfigData(const uint8_t* body, int length);
  virtual void RequestCameraStatus();
  virtual void InitializeFPGA(const uint8_t* status, int length);
  virtual void ValidateFPGA(const uint8_t* status, int length);
  virtual void ValidateImagerConfig(const uint8_t* status, int length);
  virtual void LoadFirmware() {}
  virtual bool IsFPGAImageCurrent(const uint8_t* status, int length);
  virtual void StartCameraInitialization();
  virtual void ContinueCameraInitialization();
  virtual void StopInput();
  virtual void ResetInputDataPipe();

  // --- apply operations (command thread) ---
  virtual void ApplyLED(int led, bool on) { (void)led, (void)on; }
  virtual void ApplyLEDMode(int value) { (void)value; }
  virtual void ApplyAllLED(int value) { (void)value; }
  virtual void ApplyStatusIntensity(int value) { (void)value; }
  virtual void ApplyContinuousIR(bool on) { (void)on; }
  virtual void ApplyQuietMode(bool on) { (void)on; }
  virtual void ApplyHardwareID(int id) { (void)id; }
  virtual void ApplyOpen(bool flag);
  virtual void ApplyStart();
  virtual void ApplyStop(bool flag);
  virtual void Shutdown();
  virtual void ApplyNumeric(bool on, int number);
  virtual void ApplyBlockingMaskChunk(int position, int bits);
  virtual void ApplyClearBlockingMask();
  virtual void ApplyEnableBlockingMask();
  virtual void ApplyDisableBlockingMask();
  virtual void ApplyBlockingUpdateChunk(int first, const uint8_t* data, int length, bool flag) {
    (void)first, (void)data, (void)length, (void)flag;
  }
  virtual void ApplyStorageWriteChunk(int index, const uint8_t* data, int length) {
    (void)index, (void)data, (void)length;
  }
  virtual void RequestStorageChunk(int index, int length) { (void)index, (void)length; }
  virtual void ApplyAGC(bool on);
  virtual void ApplyHighPowerMode(bool on) { (void)on; }
  virtual void ApplyGainControl() {}
  virtual void ApplyMJPEGQuality(int quality) { (void)quality; }
  virtual void TurnVideoOn();
  virtual void TurnVideoOff();
  virtual void SendStartBytes();
  virtual void ApplyExposure(int value) { mExposure = value; }
  virtual void ApplyThreshold(int value);
  virtual void ApplyIntensity();
  virtual void ApplyShutterDelay(int value) { mShutterDelay = value; }
  virtual void ApplyPrecisionCap(int value) { mPrecisionCap = value; }
  virtual void ApplyVideoType();
  virtual void ApplyImagerGain() {}
  virtual void ApplyIlluminationOff();
  virtual void ApplyFrameRate(int rate);
  virtual void ApplyFrameDecimation(int value);
  virtual void ApplyGrayscaleDecimation(int value);
  virtual void ApplyWindow(int left, int top, int right, int bottom);
  virtual void SetStateInitializingSettings();
  virtual void UpdateHardwareID(int id) { (void)id; }
  virtual void ApplyIRFilter(bool on) { (void)on; }
  virtual void ApplyNetworkStartOption(bool on) { (void)on; }
  virtual void SendEchoData(const uint8_t* data, int length) { (void)data, (void)length; }
  virtual void ApplyObjectModeSettings(int a, int b, int c, int d, int e, int f) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f;
  }
  virtual void ResetWindowFields();
  virtual bool ValidatePacketHeader(const uint8_t* data, int length);
  virtual bool ValidateGrayscaleSize(const uint8_t* data, int length);
  virtual int FrameIDOffset() { return 0; }

  // --- non-virtual operations ---
  // Frame pool.
  Frame* GetFrame();
  Frame* GetLatestFrame();
  void ReturnFrameToPool(Frame* frame);
  int ResetFramePool();
  int FreeFrameCount();
  void FinishFrame(Frame* frame);
  Frame* DecodePacket(const CompressedFrame& record) { return ParsePacket(record, false); }
  Frame* PoolFrame(int index) { return &mFrames[index]; }

  // Aggregation steps (also used by revision decoders).
  void SegmentsToObjects(Frame* frame);
  void MergeObjects(Frame* frame);
  void MergeGrayscaleObjects(Frame* frame);
  void MergePrecisionObjects(Frame* frame);

  // Identity and input.
  std::string Name();
  void SetName(const char* name);
  std::string DevicePath();
  int InputType();
  void SuspendInput();
  void ResumeInput();
  void RequestHardwareID();
  void RequestRegisterRead(int reg);
  void WriteImagerRegister(int device, int reg, int value);
  bool IsCommandQueueEmpty();
  int CommandQueueLength();
  cInputBase* Input() { return mInput.load(std::memory_order_acquire); }
  // The input, which the camera no longer uses (a shutdown closes it once; the transport
  // deletes it later).
  cInputBase* TakeInput() { return mInput.exchange(nullptr); }

  // Blocking mask, forwarded to the revision's block control (owned; null for
  // revisions without a mask, then these do nothing and the sizes are 0). Get and Set
  // refuse a buffer smaller than BlockingMaskWidth * BlockingMaskHeight bytes (0).
  void AddBlockingRectangle(int x1, int y1, int x2, int y2);
  void RemoveBlockingRectangle(int x1, int y1, int x2, int y2);
  void SetBlockingMaskBlock(int x, int y, bool on);
  void ClearBlockingMask();
  int GetBlockingMask(uint8_t* buffer, int size);
  int SetBlockingMask(const uint8_t* buffer, int size);
  int BlockingMaskWidth();
  int BlockingMaskHeight();
  int BlockingGrid();
  // A change of the switch enables or disables the block control.
  void SetBlockingMaskEnabled(bool enabled);
  bool BlockingMaskEnabled() { return mBlockingMaskEnabled; }
  cBlockControlBase* BlockControl() { return mBlockControl; }
  // The device-data storage in use: the camera's empty one unless a revision with
  // storage points it at its own.
  cDeviceDataStorageBase* Storage() { return mStorage; }
  // Which of the system's USB hubs the camera hangs on (sets HubType; USB only).
  void DetectHub();

  // Users.
  void AddUser() { mUseCount.fetch_add(1); }
  int UseCount() { return mUseCount; }
  void ForceShutdown();

  // Start and stop video.
  void Start();
  void Stop(bool flag);

  // State.
  int State() { return mState; }
  void SetState(int state);
  void SetInitialized() { mState = kStateInitialized; }
  // State 6 unless the camera was disconnected meanwhile (initialisation completing).
  void MarkInitializedUnlessDisconnected();
  bool IsInitialized() { return mState == kStateInitialized; }
  bool IsDisconnected() { return mState == kStateDisconnected; }
  bool IsStarted() { return mStarted; }

  // Setters of the settings (queue a command; never wait for the device).
  void SetExposure(int value);
  void SetThreshold(int value);
  void SetGrayscaleDecimation(int value);
  void SetPrecisionCap(int value);
  void SetShutterDelay(int value);
  void SetImagerGain(int value);
  void SetMJPEGQuality(int value);
  void SetAGC(bool on);
  void SetAEC(bool on);
  void ApplyAEC(bool on);
  void SetFullWindow();
  void SetLED(int led, bool on);
  void SetAllLED(int value);
  void SetStatusIntensity(int value);
  void SetNumeric(bool on, int number);
  void QueueFirmwareCommand(const char* path);

  // Modules and listeners.
  void AttachModule(cCameraModule* module);
  void DetachModule(cCameraModule* module);
  void AddListener(cCameraListener* listener);
  void RemoveListener(cCameraListener* listener);
  void EnableCommunicationLogging() { mCommunicationLogging = true; }
  bool CommunicationLogging() { return mCommunicationLogging; }
  void ModulesIncomingData(const uint8_t* data, int length);
  void ModulesIncomingCommunication(const uint8_t* data, int length);
  void ModulesOutgoingData(const uint8_t* data, int length);
  void ModulesProcessFrame(Frame* frame);
  bool ModulesPostFrame(Frame* frame);
  bool ModulesProcessPacket(const uint8_t* data, int length, Frame* frame, int width, int height);
  void ModulesDrawOverlay(Frame* frame, Bitmap& bitmap);
  void NotifyFrameAvailable();
  void NotifyFrameQueueOverflow();
  void NotifyListenersEvent();

  // Status texts (the status guards itself).
  void PostStatus(int key, double seconds, const char* text) { mStatus.Post(key, seconds, text); }
  cCameraStatus& Status() { return mStatus; }

  // Window derived from the imager window and the grayscale decimation.
  void UpdateWindow();
  const Window& ImagerWindow() { return mImagerWindow; }

  // Plain accessors.
  int Serial() { return mSerial; }
  int Model() { return mModel; }
  int Variant() { return mVariant; }
  int Revision() { return mRevision; }
  int ConfigByte7() { return mConfigByte7; }
  int ConfigByte19() { return mConfigByte19; }
  int PowerDefault() { return mPowerDefault; }
  int CameraID() { return mCameraID; }
  int Exposure() { return mExposure; }
  int Threshold() { return mThreshold; }
  int GrayscaleDecimation() { return mGrayscaleDecimation; }
  int VideoType() { return mVideoType; }
  int PrecisionCap() { return mPrecisionCap; }
  int ShutterDelay() { return mShutterDelay; }
  int ImagerGain() { return mImagerGain; }
  bool AGC() { return mAGC; }
  bool AEC() { return mAEC; }
  bool QuietMode() { return mQuietMode; }
  int HubType() { return mHubType; }
  float DataRate();
  float AveragePacketSize();
  double TimeSinceStart();
  void RestartStartTimer();
  int LastFrameID() { return mLastFrameID; }
  void SetLastFrameID(int id) { mLastFrameID = id; }
  uint32_t OverlayColor() { return mOverlayColor; }
  void SetOverlayColor(uint32_t color) { mOverlayColor = color; }
  bool TextOverlay() { return mTextOverlay; }
  void SetTextOverlay(bool on) { mTextOverlay = on; }
  bool ObjectLabels() { return mObjectLabels; }
  void SetObjectLabels(bool on) { mObjectLabels = on; }
  bool DeferredDecompression() { return mDeferredDecompression; }
  void SetDeferredDecompression(bool on) { mDeferredDecompression = on; }
  bool IsRecording() { return mRecording; }
  void SetRecording(bool on) { mRecording = on; }
  void SetSendEmptyFrames(bool on) { mSendEmptyFrames = on; }
  void SetSendInvalidFrames(bool on) { mSendInvalidFrames = on; }
  void SetAutoReinitialize(bool on) { mAutoReinitialize = on; }
  bool ReinitializeRequested() { return mReinitializeRequested; }
  bool CustomFPGAImage() { return mCustomFPGAImage; }
  bool CustomProcessorImage() { return mCustomProcessorImage; }
  double CustomImageMismatch() { return mCustomImageMismatch; }
  double CustomProcessorImageMismatch() { return mCustomProcessorImageMismatch; }
  bool FPGAProgrammed() { return mFPGAProgrammed; }
  int FPGACheckValue() { return mFPGACheckValue; }
  void SetFPGACheckValue(int value) { mFPGACheckValue = value; }
  int FPGAAttempts() { return mFPGAAttempts; }
  int ImagerAttempts() { return mImagerAttempts; }
  const uint8_t* FPGAVersion() { return mFPGAVersion; }
  const uint8_t* FirmwareVersion() { return mFirmwareVersion; }
  const char* RegisterName(int index);

  // The 72745-byte embedded FPGA image (opaque device data).
  static const uint8_t* EmbeddedImage();

  // The command thread cannot start in the base constructor (it would call virtual
  // operations of a half-built revision): whoever constructs a camera starts it once
  // construction is complete (the camera factory does), so the camera beats "Alive"
  // from then on; the first queued command starts it too when nobody did. It runs until
  // StopCommandThread, which Shutdown and the destructor call; a revision whose
  // destructor tears down state the thread uses calls it first. Once stopped it stays
  // stopped: later commands are released unexecuted and it never starts again.
  void StartCommandThread();
  void StopCommandThread();
  bool IsCommandThreadRunning() { return mCommandThread.IsRunning(); }

  // Blocking commands wait at most this many 1 ms polls for their reply (tests
  // shorten it).
  void SetBlockingPollLimit(int polls) { mBlockingPollLimit = polls; }
  int BlockingPollLimit() { return mBlockingPollLimit; }

 protected:
  // Decodes one packet whose header passed into the pool or a new frame by its type;
  // false when the type has no decoder here (the frame is then dropped).
  virtual bool DispatchPacket(Frame* frame, const uint8_t* data, int length, bool recorded);
  // The shortest packet the decoders take (header, footer and no payload).
  virtual int MinimumPacketLength() { return kMinimumPacketLength; }
  // Offers an accepted pool frame to the modules; when none keeps it, queues it for
  // GetFrame and tells the listeners.
  void DeliverFrame(Frame* frame, int index);
  void MarkPacketInvalid(Frame* frame, int length);
  void ReleaseFreeIndex(int index) { mFrameIndexQueue.ReleaseFree(index); }
  void AddDataRate(int bytes);

  // Command loop pieces (command thread).
  cCameraCommand* PopCommand();
  void RunCommand(cCameraCommand* command);
  void PollForCompletion(cCameraCommand* command);
  void CompleteDeferred(bool abandon);
  void DropQueuedCommands();
  static uint32_t CommandThreadRoutine(cThread* thread);
  // Executes one command; an error it raises ends that command only (marked failed and
  // done, its text posted as a status message), never the command thread.
  void ExecuteGuarded(cCameraCommand* command);

  void BindInput(cInputBase* input);
  // SetDeviceInfo without the state change.
  void StoreDeviceInfo(const DeviceInformation& info);
  // Binds the input and queues the opening conversation (open, video off, configuration
  // data, camera status).
  void BindAndOpen(cInputBase* input, bool deferDataReads);

  // Fields shared with revisions.
  cDeviceDataStorageBase* mEmbeddedStorage = nullptr;  // owned
  cDeviceDataStorageBase* mStorage = nullptr;
  std::atomic<cInputBase*> mInput{nullptr};
  Frame mFrames[kFrameCount];
  cIndexQueue mFrameIndexQueue;
  cThread mCommandThread;
  cEventQueue mCommandQueue;
  cEventQueue mPendingReplies;
  cLock mNameLock;  // guards mName
  std::string mName;
  std::atomic<int32_t> mModel{0};
  std::atomic<int32_t> mVariant{0};
  std::atomic<int32_t> mSerial{0};
  std::atomic<int32_t> mRevision{0};
  std::atomic<int32_t> mConfigByte7{0};
  std::atomic<int32_t> mConfigByte19{0};
  std::atomic<int32_t> mPhysicalWidth{0};
  std::atomic<int32_t> mPhysicalHeight{0};
  std::atomic<int32_t> mExposure{0};
  std::atomic<bool> mAGC{false};
  std::atomic<bool> mAEC{false};
  std::atomic<int32_t> mMJPEGQuality{100};
  std::atomic<int32_t> mThreshold{0};
  std::atomic<int32_t> mIntensity{0};
  std::atomic<int32_t> mFrameRate{100};
  std::atomic<int32_t> mPrecisionCap{16000};
  std::atomic<int32_t> mShutterDelay{0};
  std::atomic<int32_t> mFrameDecimation{0};
  std::atomic<int32_t> mGrayscaleDecimation{0};
  std::atomic<int32_t> mVideoType{kVideoTypeNone};
  std::atomic<int32_t> mImagerGain{1};
  std::atomic<bool> mThresholdFlag1{false};
  std::atomic<bool> mThresholdFlag2{false};
  std::atomic<bool> mSendEmptyFrames{true};
  std::atomic<bool> mSendInvalidFrames{false};
  std::atomic<bool> mDeferredDecompression{false};
  std::atomic<bool> mRecording{false};
  std::atomic<bool> mTextOverlay{false};
  std::atomic<bool> mObjectLabels{false};
  std::atomic<bool> mStarted{false};
  bool mCustomFPGAImage = false;
  bool mCustomProcessorImage = false;
  double mCustomImageMismatch = 0;
  double mCustomProcessorImageMismatch = 0;
  std::atomic<bool> mBlockingMaskEnabled{true};
  std::atomic<bool> mFPGAProgrammed{false};
  std::atomic<int32_t> mHardwareID{0};
  std::atomic<bool> mHasHardwareID{false};
  std::atomic<bool> mIRFilter{true};
  std::atomic<bool> mContinuousIR{false};
  std::atomic<bool> mQuietMode{false};
  std::atomic<int32_t> mFPGACheckValue{0};
  int32_t mCameraID = 0;
  std::atomic<int32_t> mFPGAAttempts{0};
  std::atomic<int32_t> mImagerAttempts{0};
  cLock mMeterLock;  // guards mDataRateMeter (input, playback and user threads)
  cDataRateMeter mDataRateMeter;
  // Filled by revisions from the input thread, read by user threads.
  std::atomic<float> mTemperature{0};
  std::atomic<bool> mHasTemperature{false};
  std::atomic<float> mFanSpeed{0};
  std::atomic<bool> mHasFanSpeed{false};
  Window mImagerWindow;
  std::atomic<int32_t> mUseCount{0};
  cBlockControlBase* mBlockControl = nullptr;
  cCameraStatus mStatus;
  std::atomic<bool> mReinitializeRequested{false};
  std::atomic<bool> mAutoReinitialize{true};
  std::vector<cCameraModule*> mModules;
  cLock mCameraLock;  // guards mModules and serialises module walks
  std::atomic<int32_t> mHubType{0};
  std::atomic<int32_t> mPowerDefault{0};
  std::atomic<int32_t> mState{kStateUninitialized};
  uint8_t mFPGAVersion[4] = {};
  uint8_t mFirmwareVersion[4] = {};
  cLock mListenerLock;  // guards mListeners and serialises listener walks
  std::vector<cCameraListener*> mListeners;
  std::atomic<uint32_t> mOverlayColor{0xFF8C8C};
  std::atomic<bool> mCommunicationLogging{false};
  std::atomic<int32_t> mLastFrameID{0};
  std::atomic<int32_t> mObjectModeSettings[6] = {1, 56, 64, 255, 8, 2};
  cLock mStartTimerLock;  // guards mStartTimer
  cTimer mStartTimer;
  std::atomic<int32_t> mBlockingPollLimit{kDefaultBlockingPollLimit};
  std::atomic<int32_t> mQueuedCount{0};  // commands in mCommandQueue
  cLock mThreadLock;                     // guards the two flags below
  bool mThreadStarted = false;
  bool mThreadStopped = false;
  // Blocking commands without a reply whose completion waits for the queue behind them
  // (initialisation); command thread only.
  std::vector<cCameraCommand*> mDeferred;
  const char* mRegisterNames[256] = {};
};

}  // namespace Visorium
