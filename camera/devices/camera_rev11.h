#pragma once

#include "camera/core/camera.h"
#include "camera/util/rate_meters.h"

#include <atomic>
#include <cstdint>

namespace Visorium {

class cCameraModule;

// The camera of every Ethernet device (device kind 8): an 832 x 832 imager that takes
// its commands as little-endian packets of 32-bit words through the input's queued,
// acknowledged Write, reports temperature, fan speed and versions in status datagrams
// and sends frames split over numbered datagrams, which it joins again and decodes.
//
// Threads: the input's receive thread runs RawDataReceived and everything it calls
// (reassembly, decoding, replies); the camera's command thread runs every queued
// command, so all packets of start-up and settings leave from it in queue order.
// Setters and Release run on the caller's thread. The reassembly buffers belong to the
// receive thread.
//
// Wire byte order: little-endian throughout.
class CameraRev11 : public Camera {
 public:
  static constexpr int kPhysicalSize = 832;
  static constexpr int kImageChunk = 1448;          // image bytes per upload packet
  static constexpr int kFPGAMarkerLimit = 1464320;  // larger images carry no marker
  static constexpr uint32_t kFPGAMarker = 0x4C4D4250u;
  static constexpr uint32_t kQuietModeGuard = 0x51554954u;
  static constexpr uint8_t kAddressPrefix[3] = {0x02, 0x4C, 0x4D};
  static constexpr int kFrameBufferSize = 120000;
  static constexpr int kGrayscaleBufferSize = 4194432;
  static constexpr int kFragmentHeader = 24;
  static constexpr int kGrayscaleHeader = 22;
  static constexpr int kMaxRuns = 4000;
  static constexpr int kMaxSmallObjects = 100;
  static constexpr int kStatusReportLength = 32;
  static constexpr int kFirmwareLengthOffset = 20;

  // Datagram kinds (also the video-type words of command 17).
  static constexpr int kKindStatus = 7;
  static constexpr int kKindMessage = 25;
  static constexpr int kKindEvent = 27;
  static constexpr int kKindSegments = 0x1000;
  static constexpr int kKindGrayscale = 0x1001;
  static constexpr int kKindPrecision = 0x1002;
  static constexpr int kKindMJPEG = 0x1003;
  static constexpr int kKindObjects = 0x1005;
  static constexpr int kKindSingle = 0x2000;
  static constexpr int kKindSync = 0x3000;

  // Joins the numbered fragments of one frame. Touched by the receive thread only.
  class ReassemblyBuffer {
   public:
    explicit ReassemblyBuffer(int capacity);
    ~ReassemblyBuffer();
    ReassemblyBuffer(const ReassemblyBuffer&) = delete;
    ReassemblyBuffer& operator=(const ReassemblyBuffer&) = delete;

    // Copies length bytes when the index is the expected one and they fit; otherwise
    // the frame fails and its remaining fragments are rejected.
    void Append(int index, const uint8_t* data, int length);
    uint8_t* Data();  // null when failed; counts a completed frame the first time
    int Size() const { return mFailed ? 0 : mFilled; }
    void Reset();

    bool Failed() const { return mFailed; }
    int NextIndex() const { return mNextIndex; }
    int Capacity() const { return mCapacity; }
    int Accepted() const { return mAccepted; }
    int Rejected() const { return mRejected; }
    int Completed() const { return mCompleted; }
    int SequenceFailures() const { return mSequenceFailures; }
    float GoodDataRate() { return mGoodData.Rate(); }
    float BadDataRate() { return mBadData.Rate(); }

   private:
    uint8_t* mData;
    int32_t mNextIndex = 0;
    int32_t mCapacity;
    int32_t mFilled = 0;
    bool mFailed = false;
    bool mTaken = false;
    int32_t mAccepted = 0;
    int32_t mRejected = 0;
    int32_t mCompleted = 0;
    int32_t mSequenceFailures = 0;
    cDataRateMeter mGoodData;
    cDataRateMeter mBadData;
  };

  CameraRev11();
  ~CameraRev11() override;

  // --- cInputListener (receive thread) ---
  void RawDataReceived(const uint8_t* data, int length) override;
  void PacketReceived(const uint8_t* data, int length) override;
  void InputDisconnected() override;
  void SetDeviceInfo(const DeviceInformation& info) override;
  void SetFanSpeed(float speed) override;
  void SetTemperature(float temperature) override;

  // --- lifecycle ---
  void Release() override;
  void AttachInput(cInputBase* input) override;
  void ApplyOpen(bool flag) override;
  void CommandThread() override;

  // --- identity, capabilities, limits ---
  bool IsGroupKind1() override { return false; }
  bool IsGroupKind2() override { return true; }
  bool IsOrderedDevice() override { return true; }
  bool HasHardwareID() override { return true; }
  int HardwareID() override { return mStoredHardwareID.load(); }
  bool HasIRFilterSwitch() override { return true; }
  bool HasMJPEGQuality() override { return true; }
  bool HasContinuousIR() override { return true; }
  bool HasQuietMode() override { return true; }
  int EffectiveFrameRate() override { return FrameRate(); }
  int MJPEGQualityLevel() override { return mMJPEGLevel.load(); }
  int MapPixelValue(int value) override { return mPixelWeights[value & 0xFF]; }
  int FrameIDOffset() override { return 0; }
  void GetDefaultLens(LensDistortion& lens) override;
  double ImagerWidthMM() override { return 6.1568; }
  double ImagerHeightMM() override { return 6.1568; }
  int DefaultFrameRate() override { return 250; }
  int MinimumExposure() override { return 10; }
  int MaximumExposure() override;
  int MinimumFrameRate() override { return 30; }
  int MaximumFrameRate() override { return 250; }
  // Written by the receive thread's status reports; read under the same lock.
  bool HasTemperature() override;
  float Temperature() override;
  bool HasFanSpeed() override;
  float FanSpeed() override;
  void ResetWindowFields() override;

  // --- settings (command thread) ---
  void ApplyExposure(int value) override;
  void ApplyFrameRate(int rate) override;
  void ApplyIntensity() override;
  void ApplyIntensity(int value);  // stores the intensity, then sends the settings
  void ApplyIlluminationOff() override;
  void ApplyThreshold(int value) override;
  void ApplyVideoType() override;
  void ApplyFrameDecimation(int value) override { (void)value; }
  void ApplyGrayscaleDecimation(int value) override { (void)value; }
  void ApplyPrecisionCap(int value) override { (void)value; }
  void ApplyStart() override;
  void ApplyStop(bool flag) override;
  void ApplyNumeric(bool on, int number) override;
  void ApplyMJPEGQuality(int quality) override;
  void ApplyIRFilter(bool on) override;
  void ApplyNetworkStartOption(bool on) override;
  void SetContinuousIR(bool on) override;
  void ApplyContinuousIR(bool on) override;
  void SetQuietMode(bool on) override;
  void ApplyQuietMode(bool on) override;
  void SetSyncOption(bool on) override;
  void UpdateHardwareID(int id) override;
  void ApplyHardwareID(int id) override { mStoredHardwareID = id; }
  void ApplyObjectModeSettings(int a, int b, int c, int d, int e, int f) override;
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override;
  void SendBlockingMask() override;
  void ApplyBlockingMaskChunk(int position, int bits) override { (void)position, (void)bits; }
  void ApplyClearBlockingMask() override { SendCommand(16, {6}); }
  void ApplyEnableBlockingMask() override { SendCommand(16, {4}); }
  void ApplyDisableBlockingMask() override { SendCommand(16, {5}); }
  void ApplyBlockingUpdateChunk(int index, const uint8_t* data, int length, bool last) override;

  // --- registers and maintenance ---
  void WriteRegister(int reg, int bank, int value, const char* text) override;
  int ReadRegister(int reg) override;
  void WriteDeviceRegister(int address, int value) override { SendCommand(35, {address, value}); }
  void RequestCameraStatus() override { SendCommand(28, {}); }
  void SendResetMessage2() override { SendReset(2); }
  void SendResetMessage4() override { SendReset(4); }
  void SendEchoData(const uint8_t* data, int length) override;
  void StartPacketTest(int count) override;
  void PacketTestMessage(const char* text) override;
  void PacketTestResults(int& passed, int& failed) override;
  bool AcceptsFrameID(int frameId) override;
  // Refuses (false, nothing sent) a file that cannot be opened or is shorter than 24
  // bytes; the refusal text shows as a status message.
  bool FlashFirmware(const char* path) override;
  void SendIdentityRecord(int serial, int kind, int flag) override;
  void LoadFirmware() override;
  void UploadEmbeddedImage() override;
  void InitializeFPGA(const uint8_t* status, int length) override;
  void SetStateInitializingSettings() override;
  void SendData(const uint8_t* data, int length) override { (void)data, (void)length; }
  void SendRaw(const uint8_t* data, int length) override;

  // --- frame data (receive thread, or the caller's for recorded frames) ---
  void HandleFrameData(const uint8_t* data, int length) override;
  Frame* ParsePacket(const CompressedFrame& record, bool pooled) override;
  void DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeObjectPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeMJPEGPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeSegments(Frame* frame, const uint8_t* payload, int length) override;
  void DecodeGrayscaleImage(Frame* frame, const uint8_t* payload, int length) override;
  void DecodeObjects(Frame* frame, const uint8_t* payload, int length) override;
  void DecompressMJPEG(Frame* frame) override;
  // The JPEG bytes of an MJPEG datagram (after its 25-byte header) go to the modules,
  // then to the decompressor; when none decodes them the frame is marked invalid (and
  // dropped) with a status and a zeroed image.
  void DecodeMJPEGImage(Frame* frame, const uint8_t* data, int length);

  // Rate, exposure and strobe (commands 10, 11, 12) from the stored settings.
  virtual void SendCameraSettings();
  // Strobe level for rate r, exposure e (us) and requested count n.
  static int StrobeLevel(float rate, int exposure, int count);
  static float StrobePower(int count);
  static float StrobeLimit(float rate, int exposure);

  // Sends one command packet of little-endian 32-bit argument words.
  void SendCommand(uint16_t number, std::initializer_list<int32_t> arguments);

  // --- observation (overlay and tests) ---
  ReassemblyBuffer& FrameBuffer() { return *mFrameBuffer; }
  ReassemblyBuffer* GrayscaleBuffer() { return mGrayscaleBuffer; }
  float OutOfBandRate();
  bool SyncOption() { return mSyncOption.load(); }
  bool VariantFlag() { return mVariantFlag.load(); }
  bool LoadFPGAFlag() { return mLoadFPGA.load(); }
  int StatusWord(int index) { return mStatusWords[index & 1]; }
  const uint8_t* BootloaderVersion() { return mBootloaderVersion; }
  // The decompressor module decoding MJPEG images nobody else decodes (owned; a
  // libjpeg one from construction; null leaves MJPEG frames undecoded, so dropped).
  void SetDecompressor(cCameraModule* module);
  cCameraModule* Decompressor() { return mDecompressor; }

 protected:
  // A frame to parse into: a pool slot (index set; null when the pool is exhausted) or a
  // new frame owned by the caller.
  Frame* FrameForParse(bool pooled, int32_t& index);
  // After decoding: finishes the frame and runs the modules; a frame that is not
  // accepted is returned to the pool or deleted, and false is returned.
  bool FinishParsedFrame(Frame* frame, bool pooled, int32_t index);
  // Rate, exposure and strobe level as the device takes them: MJPEG at most 125 Hz (the
  // stored rate follows), exposure within the frame period, strobe at least 1 when an
  // intensity is set.
  struct DeviceSettings {
    float rate;
    float exposure;
    int strobe;
  };
  DeviceSettings ClampedSettings();

  // The two images of this revision.
  virtual const char* ProcessorImageName() { return "camerarev11.ebin"; }
  virtual int ProcessorImageSize() { return 58344; }
  virtual const char* FPGAImageName() { return "camerarev11.ebit"; }
  virtual int FPGAImageSize() { return 1056640; }

  // Sends an image as command number with start, chunks and end.
  void SendImage(uint16_t number, const uint8_t* image, int length, bool withMarkerAndEnd,
                 uint32_t marker);
  void SendReset(int subCode);
  // Takes a free pool index; status and listeners on overflow. False when none.
  bool AcquireFrameIndex(int32_t& index);
  // The frame-data path shared by the decoders of this line (steps after decoding).
  void FinishAndDeliver(Frame* frame, int32_t index, const uint8_t* data, int length);
  // An accepted frame keeps its packet bytes while recording, and a deferred grayscale
  // or MJPEG image keeps them for later decompression; any other frame drops them.
  void KeepPacketBytes(Frame* frame, const uint8_t* data, int length);
  void DecodeByKind(Frame* frame, const uint8_t* data, int length);
  void HandleStatusReport(const uint8_t* data, int length);
  void HandleReply(const uint8_t* data, int length);
  void HandleFragment(const uint8_t* data, int length, int kind);
  void HandleGrayscaleFragment(const uint8_t* data, int length);
  void MarkSentVideoType(int type) { mSentVideoType = type; }

  std::atomic<bool> mSyncOption{false};
  std::atomic<int32_t> mPacketTestPassed{0};
  std::atomic<int32_t> mPacketTestFailed{0};
  std::atomic<int32_t> mStoredHardwareID{0};
  uint16_t mStatusWords[2] = {};
  int32_t mPixelWeights[256];
  std::atomic<int32_t> mMJPEGLevel{3};
  cCameraModule* mDecompressor = nullptr;
  ReassemblyBuffer* mGrayscaleBuffer = nullptr;
  ReassemblyBuffer* mFrameBuffer = nullptr;
  cLock mOutOfBandLock;  // guards mOutOfBand, the status values and versions
  cDataRateMeter mOutOfBand;
  uint8_t mBootloaderVersion[4] = {};
  std::atomic<bool> mVariantFlag{false};
  std::atomic<bool> mLoadFPGA{true};
  std::atomic<int32_t> mSentVideoType{kVideoTypeNone};  // last type sent with command 17
};

// The same camera with a 2048 x 2048 imager (device kind 21).
class CameraRev26 : public CameraRev11 {
 public:
  CameraRev26() = default;
  ~CameraRev26() override;

  void SetStateInitializingSettings() override;
  void ResetWindowFields() override {}
  void DecodeGrayscaleImage(Frame* frame, const uint8_t* payload, int length) override;

 protected:
  const char* ProcessorImageName() override { return "camerarev26.ebin"; }
  int ProcessorImageSize() override { return 56040; }
  const char* FPGAImageName() override { return "camerarev26.ebit"; }
  int FPGAImageSize() override { return 304048; }
};

// Registers the Ethernet revision classes in the camera factory: device kind 8
// (CameraRev11), 18 (CameraRev23) and 21 (CameraRev26), and the same classes as hardware
// revisions 11, 23 and 26. Safe to call more than once.
void RegisterEthernetCameraRevisions();

}  // namespace Visorium
