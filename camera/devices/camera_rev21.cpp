// USB camera revisions 21 and 27: the 1280 x 1024 imager.
#include "camera/devices/camera_rev21.h"

#include "camera/core/camera_manager_hooks.h"
#include "camera/devices/device_image.h"
#include "camera/frames/compressed_frame.h"
#include "camera/manager/sync_settings.h"
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "camera/util/startup_settings.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Visorium {

namespace {

// Strobe timing by frame rate in steps of 5 frames per second.
constexpr int kStrobeTiming[26] = {0,    0,    0,    0,    0,    0,    3080, 2580, 2205,
                                   1911, 1676, 1484, 1327, 1187, 1076, 974,  885,  804,
                                   738,  676,  622,  569,  525,  483,  442,  442};

// Assembles the bytes least significant first, so the result depends neither on the host's byte
// order nor on p being aligned. The bits are copied, not converted: 00 00 20 41 gives 10.0.
float ReadFloat(const uint8_t* p) {
  const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

int32_t ReadInt(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                              (uint32_t(p[3]) << 24));
}

}  // namespace

CameraRev21::CameraRev21() {
  // The base constructors have already run, so mBlockControl may hold their object; it is freed
  // before one sized for this imager takes its place.
  delete mBlockControl;
  mBlockControl = new cBlockControlUSBBurst(new cVisoriumBridge(this), kWidth, kHeight, 1);
  mMJPEGQuality = 100;
  mFrameRate = 120;
  mRevision = 21;
  mImagerGain = 1;
  EnableCommunicationLogging();
}

// The command thread runs overrides such as ApplyWindow, which use mType3Lock and mType3Image, so
// it has to stop while these members still exist. Shutdown or ~CameraRev27 may have stopped it
// already, so a repeated stop must be harmless.
CameraRev21::~CameraRev21() { StopCommandThread(); }

void CameraRev21::ResetWindowFields() {
  SetSerialName(HasIRFilterSwitch() ? "Pelquin FS #%d" : "Pelquin #%d");
  mPhysicalWidth = kWidth;
  mPhysicalHeight = kHeight;
  Window::Set(0, 0, kWidth - 1, kHeight - 1);
}

// The frame period in microseconds less 833, truncated: at 120 frames per second 8333.3 - 833
// gives 7500.
int CameraRev21::MaximumExposure() {
  // A rate of 0 would divide by zero; the slowest rate the camera runs stands in.
  const int rate = std::max(mFrameRate.load(), 1);
  return static_cast<int>(1.0f / static_cast<float>(rate) * 1000000.0f - 833.0f);
}

// The four listed values are one less than their divisor, a power of two; any other value counts
// as no decimation. AcceptsFrameID relies on the power of two to use divisor - 1 as a bit mask.
int CameraRev21::DecimationDivisorOf(int decimation) {
  switch (decimation) {
    case 1: return 2;
    case 3: return 4;
    case 7: return 8;
    case 15: return 16;
    default: return 1;
  }
}

int CameraRev21::EffectiveFrameRate() { return mFrameRate / DecimationDivisorOf(mFrameDecimation); }

// With decimation, an ID fits when its distance from the last one is a multiple of the divisor.
// Only the low 8 bits count, and the mask survives their wrap: with divisor 4 and last ID 254, ID
// 258 gives 2 - 254 = -252, whose low two bits are 0, so it is accepted. In sync mode 0 a started
// camera accepts nothing once the start timer has passed kFrameIDWindowSeconds.
bool CameraRev21::AcceptsFrameID(int frameId) {
  SyncSettings settings;
  CameraManagerHooks()->GetSyncSettings(settings);
  if (settings.mMode == 0 && mStarted && TimeSinceStart() > kFrameIDWindowSeconds) return false;
  const int divisor = DecimationDivisorOf(mFrameDecimation);
  if (divisor == 1 || !mStarted) return true;
  return (((frameId & 0xFF) - (mLastFrameID & 0xFF)) & (divisor - 1)) == 0;
}

// For the bytes 1, 2, 3 the running sums are a = 1, 3, 6 and b = 1, 4, 10, giving 10 * 256 + 6 =
// 2566. CameraRev27::InitializeFPGA compares this with the value the device reports, so the two
// must use the same formula.
uint32_t CameraRev21::Checksum(const uint8_t* data, int length) {
  uint32_t a = 0, b = 0;
  for (int i = 0; i < length; ++i) {
    a = (a + data[i]) & 0xFF;
    b = (b + a) & 0xFF;
  }
  return b * 256 + a;
}

// --- settings ---

void CameraRev21::SetIntensity(int value) {
  if (mHubType != 2 || value == mIntensity) return;
  mIntensity = std::clamp(value, MinimumIntensity(), MaximumIntensity());
  QueueCommand(new cCommand_SetIntensity(mIntensity));
}

void CameraRev21::SetWindow(int left, int top, int right, int bottom) {
  // The interlaced image is packed at the window's width, so rows gathered under the old window
  // would land in the wrong place under a new one. ApplyWindow clears it again, because packets
  // can still arrive until the device has the new window.
  ZeroType3Image();
  Camera::SetWindow(left, top, right, bottom);
}

// The edges are inclusive. The first clamp removes negative values before the bit masks work on
// them; the last one keeps the widened edges on the imager.
void CameraRev21::GetFullWindow(int& left, int& top, int& right, int& bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int maxX = kWidth - 1;
  const int maxY = kHeight - 1;
  auto clampAll = [&] {
    left = std::clamp(left, 0, maxX);
    right = std::clamp(right, 0, maxX);
    top = std::clamp(top, 0, maxY);
    bottom = std::clamp(bottom, 0, maxY);
  };
  clampAll();
  left &= ~7;
  top &= ~7;
  // Moves the right edge out to the last pixel of its block: 100 becomes (108 & 0xFFF8) - 1 = 103,
  // and 103 stays 103. With a left edge of 13 lowered to 8, the width is 96, a whole 12 blocks.
  right = ((right + 8) & 0xFFF8) - 1;
  bottom = ((bottom + 8) & 0xFFF8) - 1;
  clampAll();
}

void CameraRev21::ZeroType3Image() {
  cLockGuard guard(mType3Lock);
  std::fill(mType3Image.begin(), mType3Image.end(), 0);
}

// --- commands ---

void CameraRev21::WriteRegister(int reg, int bank, int value, const char* text) {
  // Register writes made by this class pass through here, so callers need not test for these two
  // cases: register 7 is never written, and register 4 only with a hub of type 2.
  if (reg == 7) return;
  if (reg == 4 && mHubType != 2) return;
  Camera::WriteRegister(reg, bank, value, text);
}

void CameraRev21::WriteImagerRegister16(int reg, int value) {
  const uint8_t packet[] = {0x21, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0x1E};
  SendData(packet, sizeof(packet));
}

void CameraRev21::RequestConfigData() {
  const uint8_t start[] = {0x13};
  const uint8_t request[] = {0x17, 0x01};
  SendData(start, sizeof(start));
  SendData(request, sizeof(request));
}

void CameraRev21::StartCameraInitialization() {
  WriteImagerRegister16(8, 153);
  WriteImagerRegister16(9, 9);
  WriteImagerRegister16(10, 2457);
  Platform::SleepMilliseconds(5);
  const uint8_t packet[] = {0x20};
  SendData(packet, sizeof(packet));
  QueueCommand(new cCommand_ValidateImagerConfig());
}

void CameraRev21::ValidateImagerConfig(const uint8_t* status, int length) {
  // The standard 12-byte status reply also carries the versions.
  if (length == 11) {
    mFirmwareVersion[0] = status[6];
    mFirmwareVersion[1] = status[7];
    // The four FPGA version fields take 3, 4, 5 and 4 bits, and the third straddles the two bytes.
    // For example 0x27, 0x35 unpacks to 1, 3, 19, 5.
    mFPGAVersion[0] = static_cast<uint8_t>(status[8] >> 5);
    mFPGAVersion[1] = static_cast<uint8_t>((status[8] >> 1) & 0x0F);
    mFPGAVersion[2] = static_cast<uint8_t>(((status[8] & 1) << 4) | (status[9] >> 4));
    mFPGAVersion[3] = static_cast<uint8_t>(status[9] & 0x0F);
  }
  Camera::ValidateImagerConfig(status, length);
}

void CameraRev21::Shutdown() {
  // The order matters: the switch-off commands go out while the input is still open, and the
  // command thread stops before the input is closed, so no queued command is running then.
  // Exchanging the pointer for null means a second call finds nothing to close.
  ApplyIlluminationOff();
  ApplyNumeric(false, 0);
  const uint8_t off[] = {0x1B, 0x00, 0x02};
  SendData(off, sizeof(off));
  StopCommandThread();
  cInputBase* input = mInput.exchange(nullptr);
  if (input) input->Close();
  if (mState != kStateDisconnected) SetState(kStateDisconnected);
}

void CameraRev21::TurnVideoOn() { WriteRegister(0x10, 16, 1, "----"); }

void CameraRev21::TurnVideoOff() { WriteRegister(0x10, 16, 0, "----"); }

void CameraRev21::IlluminationOn() { WriteRegister(0x27, 16, 1, "----"); }

void CameraRev21::ApplyIlluminationOff() { WriteRegister(0x27, 16, 0, "----"); }

void CameraRev21::ApplyIntensity() {
  // Bit 4 is set unless mContinuousIR is on, so intensity 9 goes out as 25, or as plain 9 with it.
  // The illumination is switched on even for intensity 0.
  const int i = std::clamp(mIntensity.load(), 0, 15);
  IlluminationOn();
  // Off a hub of the second kind the write is dropped by WriteRegister.
  WriteRegister(4, 15, mHubType == 2 ? (mContinuousIR ? i : (i | 16)) : 0, "----");
}

void CameraRev21::ApplyExposure(int value) {
  (void)value;  // the stored exposure is what the device gets
  WriteRegister(0x11, 15, mExposure, "----");
}

void CameraRev21::ApplyImagerGain() {
  const int g = std::clamp(mImagerGain.load(), 0, 2);
  // The low bits run against the gain: 0, 1 and 2 are sent as 0x1E3, 0x1E2 and 0x1E1.
  WriteImagerRegister16(0xCC, (3 - g) | 0x1E0);
}

void CameraRev21::ApplyMJPEGQuality(int quality) {
  mMJPEGQuality = quality;
  // The bounds belong to the lower band: 25 gives level 0, 26 gives 1, 51 gives 2 and 76 or more
  // gives 3.
  int level = 0;
  if (quality > 25) level = 1;
  if (quality > 50) level = 2;
  if (quality > 75) level = 3;
  mMJPEGLevel = level;
  WriteRegister(5, 16, level, "----");
}

void CameraRev21::ApplyVideoType() {
  // Types 0 to 4 and 7 are sent unchanged and kVideoTypeMJPEG becomes 7. Any other type returns
  // early and leaves the device and its window as they were.
  int type = mVideoType;
  if (type == kVideoTypeMJPEG) {
    type = 7;
  } else if (!(type >= 0 && type <= 4) && type != 7) {
    return;
  }
  WriteRegister(3, 16, type, "----");
  UpdateWindow();
}

void CameraRev21::ApplyManagerSyncSettings() {
  SyncSettings settings;
  CameraManagerHooks()->GetSyncSettings(settings);
  ApplySyncSettings(settings, settings);
}

void CameraRev21::ApplyFrameRate(int rate) {
  (void)rate;  // the stored rate is what the device gets
  const int r = mFrameRate;
  // The period in whole microseconds: 120 frames per second is sent as 8333. Rates below 2 are
  // sent as 0, which also keeps a zero rate out of the division.
  WriteRegister(0x12, 15, r < 2 ? 0 : 1000000 / r, "----");
  // Only without a hub does ApplySyncSettings derive the strobe timing from mFrameRate, so only
  // then does a new rate require sending it again.
  if (mHubType == 0) ApplyManagerSyncSettings();
}

void CameraRev21::ApplyFrameDecimation(int value) {
  value = std::clamp(value, 0, 255);
  mFrameDecimation = value;
  WriteRegister(12, 15, value, "----");
  ApplyManagerSyncSettings();
}

void CameraRev21::ApplyWindow(int left, int top, int right, int bottom) {
  GetFullWindow(left, top, right, bottom);
  mImagerWindow.Set(left, top, right, bottom);
  UpdateWindow();
  // Packs block numbers, the left one in the low byte and the right one from bit 8 up: left 8 and
  // right 103 give 1 | (96 << 5) = 0x0C01. This needs the edges already rounded by GetFullWindow.
  WriteImagerRegister16(0x100, (left >> 3) | ((right & ~7) << 5));
  WriteImagerRegister16(0x101, top);
  WriteImagerRegister16(0x102, bottom);
  WriteRegister(14, 16, (((left >> 3) & 1) << 15) | right, "----");
  WriteRegister(15, 16, bottom, "----");
  ZeroType3Image();
}

void CameraRev21::ApplyIRFilter(bool on) {
  if (!FilterSwitchEnabled()) return;
  const uint8_t packet[] = {0x28, 0x2E, 0x10, 0x00, static_cast<uint8_t>(on ? 1 : 0), 0x00, 0x01};
  SendData(packet, sizeof(packet));
}

void CameraRev21::ApplyClearBlockingMask() {
  WriteRegister(0x1B, 16, 0x103, "----");
  Platform::SleepMilliseconds(7);  // the device clears its mask meanwhile
}

void CameraRev21::ApplyEnableBlockingMask() { WriteRegister(0x1B, 16, 0x101, "----"); }

void CameraRev21::ApplyDisableBlockingMask() { WriteRegister(0x1B, 16, 0x102, "----"); }

void CameraRev21::ApplyBlockingUpdateChunk(int first, const uint8_t* data, int length, bool flag) {
  (void)flag;
  // The packet carries no offset, so the chunks of a mask must be sent in order, starting with the
  // one at 0 that clears the old mask. The clear comes before the length check, so an empty first
  // chunk still clears it.
  if (first == 0) ApplyClearBlockingMask();
  // The length byte counts 16-bit words; a chunk holds at most 508 bytes.
  length = std::clamp(length, 0, 510);
  if (length < 1 || !data) return;
  std::vector<uint8_t> packet(static_cast<size_t>(length) + 3);
  packet[0] = 0x29;
  packet[1] = 0x1A;
  packet[2] = static_cast<uint8_t>(length / 2);
  std::memcpy(packet.data() + 3, data, static_cast<size_t>(length));
  SendData(packet.data(), static_cast<int>(packet.size()));
}

void CameraRev21::ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) {
  (void)previous;
  const int source = mHubType != 0 ? static_cast<int>(next.mInternalSyncFrequency) : mFrameRate.load();
  // The upper limit of 120 keeps k at 24 or less, so both table reads stay inside the 26 entries.
  const int e = std::clamp(source / DecimationDivisorOf(mFrameDecimation), 0, 120);
  const int k = e / 5;
  const float f = static_cast<float>(e) / 5.0f - static_cast<float>(k);
  const float low = static_cast<float>(kStrobeTiming[k] - 45);
  const float high = static_cast<float>(kStrobeTiming[std::min(k + 1, 25)] - 45);
  // Interpolates linearly between two table steps. At 62 frames per second k is 12 and f about
  // 0.4, which lies between 1327 - 45 = 1282 and 1187 - 45 = 1142 and gives about 1226.
  const float value = low + f * (high - low);
  WriteRegister(0x38, 16, static_cast<int>(value) & 0xFFFF, "----");
  const bool free = next.mMode == 0 || (next.mMode == 1 && next.mInputSource == 0);
  WriteRegister(0x3F, 16, free ? 0 : 1, "----");
}

// --- image ---

void CameraRev21::SendImageStart() {
  const uint8_t begin[] = {0x1B, 0x0F, 0xA0};
  SendData(begin, sizeof(begin));
  Platform::SleepMilliseconds(10);
}

void CameraRev27::SendImageStart() {
  const uint8_t begin[] = {0x1B};
  SendData(begin, sizeof(begin));
}

void CameraRev21::UploadEmbeddedImage() {
  // Read before SetState overwrites it, because it decides how the upload ends: a camera that was
  // already running goes straight to StateAfterRunningUpload, while one still starting up goes on
  // to the FPGA check.
  const int previous = mState;
  SetState(kStateInitializingFPGA);
  SendImageStart();
  SendImage(SelectImage().bytes, ImageChunk());
  if (previous == kStateInitialized) {
    SetState(StateAfterRunningUpload());
  } else {
    QueueCommand(new cCommand_ValidateFPGA());
  }
}

void CameraRev21::InitializeFPGA(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return;
  mFPGACheckValue = (status[3] << 8) | status[4];
  QueueCommand(new cCommand_InitializeFPGA());  // loaded at every start
}

// Skips the upload when the checksum of the selected image equals the one in status bytes 3 and 4,
// high byte first. A reply that is too short queues no command at all.
void CameraRev27::InitializeFPGA(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return;
  mFPGACheckValue = (status[3] << 8) | status[4];
  const DeviceImage image = SelectDeviceImage(ImageFileName(), BuiltInImage());
  const uint32_t check = Checksum(image.bytes.data(), static_cast<int>(image.bytes.size()));
  if (check == static_cast<uint32_t>(mFPGACheckValue.load())) {
    QueueCommand(new cCommand_InitializeCamera());
  } else {
    QueueCommand(new cCommand_InitializeFPGA());
  }
}

void CameraRev27::ResetWindowFields() {
  // The base call has to come first, since it sets a serial name of its own that the next line
  // replaces.
  CameraRev21::ResetWindowFields();
  SetSerialName("Pelquin:Tavno #%d");
}

void CameraRev21::SetStateInitializingSettings() {
  CameraRev12::SetStateInitializingSettings();
  if (mHubType != 2) {
    mIntensity = 0;
    ApplyIntensity();
  }
  // The value must be stored before the call, because ApplyExposure sends mExposure and ignores
  // its argument. The same holds for mFrameRate and mVideoType below.
  mExposure = 500;
  ApplyExposure(500);
  mFrameRate = 120;
  ApplyFrameRate(120);
  CameraManagerHooks()->PropagateFrameRate(this, 120, false);
  mVideoType = kVideoTypeSegment;
  ApplyVideoType();
  ApplyImagerGain();
}

// --- packets ---

void CameraRev21::HandleFrameData(const uint8_t* data, int length) {
  if (mStarted) {
    // After a long gap the queued frames are stale.
    if (TimeSinceStart() > kStaleFrameSeconds) {
      while (Frame* frame = GetFrame()) frame->Release();
    }
    // Restarting on each packet makes the timer measure the gap since the previous one, which the
    // stale test above depends on.
    RestartStartTimer();
  }
  Camera::HandleFrameData(data, length);
}

bool CameraRev21::ValidatePacketHeader(const uint8_t* data, int length) {
  if (!CameraRev7::ValidatePacketHeader(data, length)) return false;
  const bool bit = (data[2] & 1) != 0;
  // Listeners hear only the change from 0 to 1, so a bit that stays set over many packets notifies
  // once. A packet with a bad header has already returned and cannot disturb the remembered bit.
  if (bit && !mLastEventBit.exchange(bit)) {
    NotifyListenersEvent();
  } else {
    mLastEventBit = bit;
  }
  return true;
}

// Accepts any size here because DecodeGrayscalePacket checks it and delivers a black image when it
// does not fit.
bool CameraRev21::ValidateGrayscaleSize(const uint8_t* data, int length) {
  (void)data, (void)length;
  return true;
}

void CameraRev21::DecodeSegments(Frame* frame, const uint8_t* payload, int length) {
  DecodeSegmentRecords(frame, payload, length, true);
  SegmentsToObjects(frame);
  MergeObjects(frame);
}

void CameraRev21::DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length) {
  StartFrame(frame, data, kVideoTypeGrayscale);
  constexpr int kImageSize = kWidth * kHeight;
  frame->AllocateImage(kImageSize, false);
  // Only a whole image is copied; anything else leaves it black, also in a reused frame.
  if (length - kHeaderBytes - kTrailerBytes == kImageSize) {
    frame->CopyImage(data + kHeaderBytes);
  } else {
    frame->ZeroImage();
  }
}

void CameraRev21::DecodeObjects(Frame* frame, const uint8_t* payload, int length) {
  // The division drops an incomplete record at the end: 45 bytes hold 2 records. Rejected records
  // take no slot, so the objects kept are contiguous from index 0.
  const int records = std::max(length, 0) / kObjectRecordBytes;
  // A frame holds 500 objects; the device's count is not bounded otherwise.
  if (records > Frame::kMaxObjects) PostStatus(kStatusObjectOverflow, 1.0, "Object Overflow");
  const float width = static_cast<float>(kWidth);
  const float height = static_cast<float>(kHeight);
  int made = 0;
  for (int i = 0; i < records && made < Frame::kMaxObjects; ++i) {
    const uint8_t* r = payload + i * kObjectRecordBytes;
    const float x = ReadFloat(r);
    const float y = ReadFloat(r + 4);
    const float roundness = ReadFloat(r + 8);
    const float area = static_cast<float>(ReadInt(r + 12)) / 255.0f;
    // Records off the imager or without area would overflow the object's sums.
    if (!(x >= 0 && x < width && y >= 0 && y < height && area > 0 && area <= width * height)) continue;
    Object* object = frame->Object(made++);
    object->Clear();
    object->SetCentroid(x, y, area, 1024);
    object->SetRoundness(std::min(roundness, 1.0f));
  }
  frame->SetObjectCount(made);
}

void CameraRev21::DecodeType3Packet(Frame* frame, const uint8_t* data, int length) {
  StartFrame(frame, data, 3);
  const int width = Window::Width();
  const int height = Window::Height();
  if (width <= 0 || height <= 0 || width > kWidth || height > kHeight) return;
  // A packet holds every eighth row between a 12-byte header and 4 closing bytes. For a 640 x 480
  // window that is 60 * 640 + 16 = 38416 bytes.
  if (static_cast<int64_t>(length) != static_cast<int64_t>(height / 8) * width + 16) return;
  cLockGuard guard(mType3Lock);
  if (mType3Image.empty()) mType3Image.assign(static_cast<size_t>(kWidth) * kHeight, 0);
  // Rows s, s + 8, ... as far as both the window and the packet's data reach.
  const int available = (length - 16) / width;
  const uint8_t* source = data + 12;
  int taken = 0;
  // The start row comes from the device and is not trusted to be below 8. Start 3 fills rows 3 to
  // 475 of a 480-row window with all 60 rows; start 12 stops at the window's end after 59.
  for (int row = data[8]; row < height && taken < available; row += 8, ++taken) {
    std::memcpy(mType3Image.data() + static_cast<size_t>(row) * width, source + static_cast<size_t>(taken) * width,
                static_cast<size_t>(width));
  }
  frame->AllocateImage(width * height, false);
  // Copies the whole accumulated image, so a frame shows this packet's rows together with those
  // kept from earlier packets.
  frame->CopyImage(mType3Image.data());
}

void CameraRev21::DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) {
  DecodePrecisionRuns(frame, data, length, 4);
}

void CameraRev21::DecodePreparsedFrame(Frame* frame, const CompressedFrame& record) {
  UpdateHardwareID(record.HardwareID());
  Camera::DecodePreparsedFrame(frame, record);
}

}  // namespace Visorium
