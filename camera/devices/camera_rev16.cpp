// The multi-imager bars: the device object (imager a) and its child imagers.
#include "camera/devices/camera_rev16.h"

#include "camera/core/camera_manager_hooks.h"
#include "camera/devices/device_image.h"
#include "camera/devices/stereo_sync.h"
#include "camera/manager/sync_settings.h"
#include "camera/storage/device_data_storage.h"
#include "camera/usb/input_usb.h"
#include "camera/util/serializer.h"
#include "camera/util/startup_settings.h"
#include "camera/util/zip_entries.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Visorium {

namespace {

constexpr int kSerializerBlock = 1 << 20;
constexpr const char* kRawCalibrationName = "calibration.cal";

// Stereo offset table of the bars: glasses type, video frame rate, offset.
struct StereoRow {
  int glasses;
  int rate;
  int offset;
};
// Each glasses and rate pair has at most one row, and every offset is positive, so the lookup in
// ApplySyncSettings can use -1 for "no row". The offsets are already in the unit of register 0x22.
constexpr StereoRow kStereoTable[] = {
    {1, 85, 4474}, {1, 90, 3816}, {1, 96, 3100}, {1, 100, 2686}, {1, 105, 2259}, {1, 120, 1067},
    {1, 166, 4776}, {1, 200, 2729}, {2, 60, 9345}, {2, 85, 4453}, {2, 90, 3787}, {2, 96, 3087},
    {2, 100, 2669}, {2, 120, 1067}, {3, 90, 3839}, {3, 96, 3135}, {3, 100, 2716}, {3, 120, 1107},
};

// Blocking-mask chunk as the base writes it, to the registers of one imager.
void WriteMaskChunk(Camera* device, int commandRegister, bool enabled, int position, int bits) {
  // Bits 16 and 17 of the chunk travel in bits 12 and 13 of the control word, and the low 16 bits
  // follow in the next register. With enabled set, position 5 and bits 0x2ABCD, the writes are
  // 0xA005 and 0xABCD. The enable bit shares this register, so each chunk has to repeat it or the
  // write would switch the mask off.
  const int control = ((bits >> 4) & 0x3000) | (position & 0x7FF) | (enabled ? 0x8000 : 0);
  device->WriteRegister(commandRegister, 16, control, "----");
  device->WriteRegister(commandRegister + 1, 16, bits & 0xFFFF, "----");
}

void ClearMask(Camera* device, int commandRegister) {
  // This writes the whole register, so the enable bit 0x8000 goes to 0 as well. The calling thread
  // is held for the 20 ms that follow.
  device->WriteRegister(commandRegister, 16, 0x4000, "----");
  Platform::SleepMilliseconds(20);  // the device clears its mask meanwhile
}

// Each position owns three bits of a shared register: mask 0x70 for position 0, 0x700 for 1 and
// 0x07 for 2. FieldValue cuts its value to three bits so that it can't spill into a neighbour's
// field.
int FieldMask(int position) { return 7 << CameraRev16::kFieldShift[position]; }
int FieldValue(int position, int value) { return (value & 7) << CameraRev16::kFieldShift[position]; }
int StreamBit(int position) { return 1 << CameraRev16::kFieldShift[position]; }

}  // namespace

// ============================================================== device object

CameraRev16::CameraRev16() {
  mStarted = false;
  mDeviceStorage = new cDeviceDataStorageUSB(this);
  mStorage = mDeviceStorage;
}

CameraRev16::~CameraRev16() {
  // The command thread makes virtual calls and may use the storage, so it stops before anything is
  // taken down. The inherited pointer is cleared before the delete, so the base destructors find
  // no pointer to a freed object.
  StopCommandThread();
  mStorage = nullptr;
  delete mDeviceStorage;
}

void CameraRev16::SetChildren(CameraRev16Child* first, CameraRev16Child* second) {
  mChild1 = first;
  mChild2 = second;
}

void CameraRev16::SetPositionExposure(int position, int value) { mPositionExposure[position] = value; }

int CameraRev16::PositionExposure(int position) {
  // Position 0 lives in this camera's own fields. Slot 0 of the arrays is there so that positions
  // can index them directly, and it is not what these getters return.
  return position == 0 ? mExposure.load() : mPositionExposure[position].load();
}

int CameraRev16::PositionVideoType(int position) {
  return position == 0 ? mVideoType.load() : mPositionVideoType[position].load();
}

bool CameraRev16::PositionStarted(int position) {
  return position == 0 ? mStarted.load() : mPositionStarted[position].load();
}

void CameraRev16::WriteMaskedRegister(int reg, int value, int mask) {
  // Value and mask go out high byte first: register 16, value 0x0010, mask 0x0070 becomes 28 10 10
  // 00 10 00 70. Since the device changes just the masked bits, command threads of different
  // imagers can update their own fields of one register without reading it first.
  const uint8_t packet[] = {0x28,
                            static_cast<uint8_t>(reg),
                            16,
                            static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value),
                            static_cast<uint8_t>(mask >> 8),
                            static_cast<uint8_t>(mask)};
  SendData(packet, sizeof(packet));
}

void CameraRev16::SendImagerSettings() {
  // The lock covers the comparison with the last sent values as well as the sending. Without it,
  // two command threads could interleave and leave the remembered values different from what the
  // device received.
  cLockGuard guard(mImagerLock);
  const bool three = IsThreeImager();
  auto sendExposure = [&](int position) {
    const int e = PositionExposure(position);
    // The remembered value starts at -1, so the first exposure of 0 or more goes out; later calls
    // send just the changes. An exposure of 300 is sent as 0x01 0x2C.
    if (e == mLastExposure[position]) return;
    const uint8_t packet[] = {0x26, static_cast<uint8_t>(kImagerAddress[position]), 0x0B,
                              static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e)};
    SendData(packet, sizeof(packet));
    mLastExposure[position] = e;
  };
  if (three) sendExposure(1);
  sendExposure(0);
  sendExposure(2);

  CameraRev16Child* middle = mChild1;
  // The test for three imagers has to come first: on the two-imager bar mChild1 is the imager at
  // position 2, not a middle one. A middle imager with its IR filter off is left out of the
  // longest exposure m, so it has no influence on the illumination drive.
  const bool middleVisible = three && middle && !middle->IRFilter();
  int m = PositionExposure(0);
  if (three && !middleVisible) m = std::max(m, PositionExposure(1));
  m = std::max(m, PositionExposure(2));

  const int intensity = mIntensity;
  // One started imager is enough to light the whole bar, provided the shared intensity is not 0.
  const bool illuminationOn =
      intensity != 0 && (PositionStarted(0) || PositionStarted(2) || (three && PositionStarted(1)));

  const bool continuous = mContinuousIR;
  if (continuous) {
    // On entering continuous mode, register 4 is cleared before the drive values change. The
    // comparison further down then sees the mode change and writes the register again with its
    // final value. The exposures in use no longer matter here, because m is fixed at 490.
    if (!mLastContinuousIR) WriteRegister(4, 16, 0, "----");
    m = 490;
  }
  // Longer exposures get a weaker drive. With intensity 15 and m = 50, x is about 37.0 and the
  // value for u about 153.4; in continuous mode (m = 490) x falls to about 7.5. Below 50 the
  // factor stays at 2.543, so shorter exposures do not raise the drive further.
  const float x = m >= 50 ? std::pow(static_cast<float>(m), -0.698f) * static_cast<float>(intensity) * 37.88f
                          : static_cast<float>(intensity) * 2.543f;
  const int u = std::clamp(RegisterValue(186.7f - 0.8987f * x), 0, 255);
  const int w = std::clamp(RegisterValue(x), 0, 255);
  // u falls as w rises, and the two belong together, so a change in either sends both.
  if (u != mLastU || w != mLastW) {
    const uint8_t first[] = {0x23, 0x50, 0x00, static_cast<uint8_t>(u)};
    const uint8_t second[] = {0x23, 0x50, 0x10, static_cast<uint8_t>(w)};
    SendData(first, sizeof(first));
    SendData(second, sizeof(second));
    mLastU = u;
    mLastW = w;
  }

  if (illuminationOn != mLastIlluminationOn || middleVisible != mLastMiddleVisible ||
      continuous != mLastContinuousIR) {
    // With the illumination on this gives 0x0F, with the middle imager's filter off as well 0x40F,
    // and with continuous mode on instead 0x8F.
    const int v = (illuminationOn ? 0x0F : 0) | (middleVisible ? 0x400 : 0) | (continuous ? 0x80 : 0);
    WriteRegister(4, 16, v, "----");
    mLastIlluminationOn = illuminationOn;
    mLastMiddleVisible = middleVisible;
    mLastContinuousIR = continuous;
  }
}

int CameraRev16::MJPEGImagerCount() {
  int n = 0;
  for (int position = 0; position < kPositions; ++position) {
    if (position == 1 && !IsThreeImager()) continue;
    // The count goes by the video type that is set, whether or not the imager has been started.
    // Position 1 is skipped on the two-imager bar, which has no imager there.
    if (PositionVideoType(position) == kVideoTypeMJPEG) ++n;
  }
  return n;
}

bool CameraRev16::AcceptsInterleavedID(int position, int frameId, int lastFrameId) {
  const int n = MJPEGImagerCount();
  const int id = frameId & 0xFF;
  // With n imagers in MJPEG mode, an imager's next frame number lies n above its last one, modulo
  // 256. For n = 3 and a last number of 254, 254 and 1 are accepted while 255 and 0 are refused.
  // With one MJPEG imager, or in another video type, every number passes.
  const bool refused = PositionVideoType(position) == kVideoTypeMJPEG && n > 1 && id != (lastFrameId & 0xFF) &&
                       id != ((lastFrameId + n) & 0xFF);
  return !refused;
}

bool CameraRev16::AcceptsFrameID(int frameId) { return AcceptsInterleavedID(0, frameId, mLastFrameID); }

void CameraRev16::InputDisconnected() {
  Camera::InputDisconnected();
  // The qualified call runs the base handling directly on the child, without virtual dispatch. The
  // pointer is copied once so that the test and the call use the same child.
  if (CameraRev16Child* child = mChild1) child->Camera::InputDisconnected();
  if (CameraRev16Child* child = mChild2) child->Camera::InputDisconnected();
}

void CameraRev16::GetSyncCapabilities(SyncCapabilities& capabilities) {
  capabilities = SyncCapabilities();
  capabilities.mSyncControl = 1;
  capabilities.mStereoGlasses = 1;
  capabilities.mStereoFrameRate = 1;
  capabilities.mStereoInput = 0;
  capabilities.mRate = 120.0f;
  capabilities.mGlobalOffset = 1;
  std::memset(capabilities.mInputSources, 0, sizeof(capabilities.mInputSources));
  capabilities.mInputSources[0] = capabilities.mInputSources[2] = 1;
  std::memset(capabilities.mInputTriggers, 0, sizeof(capabilities.mInputTriggers));
  for (int i = 2; i <= 6; ++i) capabilities.mInputTriggers[i] = 1;
  std::memset(capabilities.mOutputPulseTypes, 0, sizeof(capabilities.mOutputPulseTypes));
  for (int i = 0; i <= 3; ++i) capabilities.mOutputPulseTypes[i] = 1;
  capabilities.mWiredSync = 0;
  capabilities.mInternalFrequency = 1;
  capabilities.mRecordTriggering = 0;
  capabilities.mInputMonitor = 0;
  capabilities.mWideDivider = 0;
  capabilities.mInputMultiplier = 0;
}

// --- stored data ---

int CameraRev16::ReadStoredData(const char* name, Core::cSerializer& out) {
  Core::cSerializer stored(kSerializerBlock);
  // A failed read adds nothing and returns the size out already had. The result is the total size
  // of out, so a caller that passes a filled serializer gets its earlier content counted too.
  if (mDeviceStorage->Read(stored) < 0) return out.Size();
  uint8_t head[2] = {};
  stored.ReadData(head, 2);
  stored.Rewind();
  // These two bytes mark an old raw calibration, which has no entry names. It is returned whole
  // under the one name kRawCalibrationName, and other names yield nothing. The rewind above makes
  // the copy include the two bytes already looked at.
  if (head[0] == 0xFF && head[1] == 0x88) {
    if (name && std::strcmp(name, kRawCalibrationName) == 0) {
      std::vector<uint8_t> bytes(static_cast<size_t>(stored.Remaining()));
      const int n = stored.ReadData(bytes.data(), static_cast<int>(bytes.size()));
      if (n > 0) out.WriteData(bytes.data(), n);
    }
    return out.Size();
  }
  Core::UnzipToSerializer(name ? name : "", stored, out);
  return out.Size();
}

int CameraRev16::ReadStoredDataToBuffer(const char* name, uint8_t* buffer, int length) {
  Core::cSerializer out(kSerializerBlock);
  const int size = ReadStoredData(name, out);
  if (buffer && length > 0) out.ReadData(buffer, std::min(length, size));
  // The full size is returned even when less was copied, so a caller can pass a null buffer to
  // learn the size first. With 5000 bytes stored and a length of 1000, 1000 bytes are copied and
  // 5000 is returned.
  return size;
}

bool CameraRev16::WriteStoredData(const char* name, Core::cSerializer& in) {
  if (!name) return false;
  Core::cSerializer stored(kSerializerBlock);
  // An unreadable storage is not taken for an empty one: that would write an archive
  // holding only this entry over everything stored before.
  if (mDeviceStorage->Read(stored) < 0) return false;
  uint8_t head[2] = {};
  stored.ReadData(head, 2);
  stored.Rewind();
  Core::cSerializer result(kSerializerBlock);
  if (head[0] == 0xFF && head[1] == 0x88) {
    Core::cSerializer none(kSerializerBlock);
    Core::cSerializer archive(kSerializerBlock);
    // A raw calibration is first wrapped as an entry of a new archive, and the requested entry is
    // then set in that archive, so writing another name keeps the calibration. All of this happens
    // in memory: if either step fails, the function returns before the device's storage is
    // touched.
    if (!Core::ZipReplaceEntry(kRawCalibrationName, none, archive, stored)) return false;
    if (!Core::ZipReplaceEntry(name, archive, result, in)) return false;
  } else if (!Core::ZipReplaceEntry(name, stored, result, in)) {
    return false;
  }
  return mDeviceStorage->Write(result);
}

bool CameraRev16::WriteStoredDataFromBuffer(const char* name, const uint8_t* data, int length) {
  Core::cSerializer in(kSerializerBlock);
  if (data && length > 0) in.WriteData(data, length);
  return WriteStoredData(name, in);
}

void CameraRev16::ApplyStorageWriteChunk(int index, const uint8_t* data, int length) {
  // The packet is always 35 bytes: a chunk shorter than 32 bytes is padded with zeros and a longer
  // one is cut. The clamp also turns a negative length into 0 before the conversion to size_t.
  uint8_t packet[3 + 32] = {0x2B, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  if (data) std::memcpy(packet + 3, data, static_cast<size_t>(std::clamp(length, 0, 32)));
  SendData(packet, sizeof(packet));
}

void CameraRev16::RequestStorageChunk(int index, int length) {
  // The index goes out twice, before and after the one-byte length. Index 300 with length 32 is
  // sent as 2A 01 2C 20 01 2C.
  const uint8_t packet[] = {0x2A, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index),
                            static_cast<uint8_t>(length), static_cast<uint8_t>(index >> 8),
                            static_cast<uint8_t>(index)};
  SendData(packet, sizeof(packet));
}

// --- apply operations ---

void CameraRev16::UploadEmbeddedImage() {
  SetState(kStateInitializingFPGA);
  const uint8_t begin[] = {0x1B};
  SendData(begin, sizeof(begin));
  SendImage(SelectImage().bytes, ImageChunk());
  // The check is queued rather than made here, so it runs on the command thread as a command of
  // its own after the image has been sent.
  QueueCommand(new cCommand_ValidateFPGA());
}

void CameraRev16::ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) {
  (void)previous;
  if (next.mMode == 0) {
    WriteRegister(0x1B, 16, 5, "----");
    WriteRegister(0x1C, 16, 4, "----");
    // 5225 is what the formula of mode 1 gives for 120 Hz: 627000 / 120.
    WriteRegister(0x21, 16, 5225, "----");
    WriteRegister(0x22, 16, 0, "----");
  } else if (next.mMode == 1) {
    // Source 2 packs the divider above the four trigger bits: divider 1 and trigger 2 give 0x12.
    // Other sources are written as they are.
    const int source =
        next.mInputSource == 2 ? (next.mInputDivider << 4) | next.mInputTrigger : next.mInputSource;
    WriteRegister(0x1B, 16, source, "----");
    WriteRegister(0x1C, 16,
                  (next.mOutput1Polarity << 4) | next.mOutput1PulseType | (next.mRecording ? 0x100 : 0), "----");
    // A frequency of 0 would divide by zero; the hub's rule for it (100 Hz) holds here.
    const double frequency = next.mInternalSyncFrequency > 0 ? next.mInternalSyncFrequency : 100.0;
    WriteRegister(0x21, 16, RegisterValue(627000.0 / frequency), "----");
    WriteRegister(0x22, 16, RegisterValue(next.mSyncOffset / 0.997), "----");
  } else if (next.mMode == 2) {
    const int r = next.mVideoFrameRate;
    const int g = next.mGlassesType;
    CheckStereoGlasses(r, g);
    int d = -1;
    for (const StereoRow& row : kStereoTable) {
      if (row.glasses == g && row.rate == r) d = row.offset;
    }
    // The lookup comes before the settings' own offset is considered, so a pair without a row is
    // refused even when an offset was given. No register has been written at this point.
    if (d < 0) RefuseStereoRate();
    // An offset of exactly 0 means "use the table".
    float offs = next.mStereoOffset != 0.0f ? next.mStereoOffset : static_cast<float>(d);
    ReportOffsetStep(this, 1, offs);
    // The correction is about 17.09 per unit of exposure and vanishes at 48. At 120 Hz the table's
    // 1067 becomes about 725.2 for an exposure of 28.
    offs = static_cast<float>(offs - (48 - next.mCameraExposure) * 1.704e-5 / 9.97e-7);
    ReportOffsetStep(this, 2, offs);
    if (offs < 0) {
      // A negative offset is moved on by one period. Above 120.5 the period is that of half the
      // rate. For example, an offset of 100 at 120 Hz with exposure 28 falls to about -241.8, and
      // adding 8325.0 gives about 8083.2.
      const double period = r <= 120.5 ? 1.0 / r : 1.0 / (r / 2.0);
      offs = static_cast<float>(offs + period / 1.001e-6);
    }
    ReportOffsetStep(this, 4, offs);
    WriteRegister(0x22, 16, RegisterValue(offs), "----");
    WriteRegister(0x1C, 16, 1, "----");
    // The limit is the same 120.5 as for the period above. 18 and 20 are 0x12 and 0x14, which in
    // the packing of mode 1 are divider 1 with trigger 2 or 4.
    WriteRegister(0x1B, 16, r / 2.0 <= 60.25 ? 18 : 20, "----");
  }
}

void CameraRev16::ApplyContinuousIR(bool on) {
  (void)on;  // the setter stored it
  SendImagerSettings();
}

void CameraRev16::ApplyStart() {
  // The flag is set before SendImagerSettings, which reads it to decide whether the illumination
  // is on.
  mStarted = true;
  WriteMaskedRegister(16, 0x0010, 0x0070);
  SendImagerSettings();
}

void CameraRev16::ApplyStop(bool flag) {
  (void)flag;
  mStarted = false;
  WriteMaskedRegister(16, 0, 0x0070);
  SendImagerSettings();
}

void CameraRev16::ApplyBlockingMaskChunk(int position, int bits) {
  WriteMaskChunk(this, kMaskRegister[0], mBlockingMaskEnabled, position, bits);
}

void CameraRev16::ApplyClearBlockingMask() { ClearMask(this, kMaskRegister[0]); }

void CameraRev16::ApplyEnableBlockingMask() { WriteRegister(kMaskRegister[0], 16, 0x8000, "----"); }

void CameraRev16::ApplyDisableBlockingMask() { WriteRegister(kMaskRegister[0], 16, 0, "----"); }

void CameraRev16::SendAGC(int position, bool on) {
  BeginImagerWrites();
  // Children call this with their own position, because their own SendData drops packets.
  const uint8_t packet[] = {0x26, static_cast<uint8_t>(kImagerAddress[position]), 0xAF, 0x00,
                            static_cast<uint8_t>(on ? 2 : 0), 0x1E};
  SendData(packet, sizeof(packet));
  EndImagerWrites();
}

void CameraRev16::ApplyAGC(bool on) {
  mAGC = on;
  SendAGC(0, on);
}

void CameraRev16::ApplyMJPEGQuality(int quality) {
  mMJPEGQuality = quality;
  // One bit serves the whole bar, and children forward their quality here. A quality of 51 sets it
  // and 50 clears it.
  WriteMaskedRegister(2, MJPEGQuality() > 50 ? 2 : 0, 0x0002);
}

void CameraRev16::ApplyExposure(int value) {
  mExposure = value;
  SendImagerSettings();
}

void CameraRev16::ApplyThreshold(int value) {
  mThreshold = value;
  WriteRegister(kThresholdRegister[0], 16, value, "----");
}

void CameraRev16::ApplyIntensity() { SendImagerSettings(); }

void CameraRev16::ApplyIlluminationOff() {
  // The intensity is overwritten, not saved; a later start leaves the illumination off until an
  // intensity is set again.
  mIntensity = 0;
  SendImagerSettings();
}

void CameraRev16::ApplyVideoType() {
  int t = mVideoType;
  if (t == kVideoTypeObject) t = kVideoTypePrecision;  // imager a has no object mode
  // The replaced type is stored back, so MJPEGImagerCount and UpdateWindow work with the type the
  // device was actually given.
  mVideoType = t;
  WriteMaskedRegister(3, FieldValue(0, t), FieldMask(0));
  SendImagerSettings();
  UpdateWindow();
}

void CameraRev16::ApplyGrayscaleDecimation(int value) {
  mGrayscaleDecimation = value;
  mPositionDecimation[0] = value;
  WriteMaskedRegister(24, FieldValue(0, value), FieldMask(0));
  UpdateWindow();
}

void CameraRev16::ApplyIRFilter(bool on) {
  (void)on;
  if (!FilterSwitchEnabled()) return;
  // The stored mIRFilter decides, not the argument, so a caller must set the field first.
  // SetStateInitializingSettings does so.
  WriteMaskedRegister(2, mIRFilter ? 4 : 0, 0x0004);
  SendImagerSettings();
}

void CameraRev16::ResetWindowFields() {
  mPhysicalWidth = kWidth;
  mPhysicalHeight = kHeight;
  Window::Set(0, 0, kWidth - 1, kHeight - 1);
  // The device is named before its children, since they build their names and serials from the
  // device's serial.
  SetSerialName(IsThreeImager() ? "Drevan:Morvid %da" : "Drevan:Bexal %da");
  if (CameraRev16Child* child = mChild1) child->ResetWindowFields();
  if (CameraRev16Child* child = mChild2) child->ResetWindowFields();
}

void CameraRev16::SetStateInitializingSettings() {
  // The line's initialisation ends with the manager's settings, which may be refused:
  // the bar's own steps still run.
  try {
    CameraRev12::SetStateInitializingSettings();
  } catch (const std::exception& refusal) {
    PostStatus(kStatusCommandFailed, 5.0, refusal.what());
  }
  if (IsThreeImager()) {
    WriteMaskedRegister(2, 0x0008, 0x0008);
  } else {
    WriteMaskedRegister(2, 0, 0x0008);
  }
  WriteMaskedRegister(2, 0, 0x0001);
  mIRFilter = true;
  mExposure = 50;
  ApplyIRFilter(true);
  ApplyGrayscaleDecimation(0);
  SetState(kStateInitialized);
  // The children are initialised on this thread, through the device's registers. Their pass also
  // sets the shared intensity and stops their streams, so the bar's own intensity and exposure are
  // applied after them.
  if (CameraRev16Child* child = mChild1) child->SetStateInitializingSettings();
  if (CameraRev16Child* child = mChild2) child->SetStateInitializingSettings();
  mIntensity = 15;
  ApplyIntensity();
  ApplyExposure(50);
  ApplyManagerSyncSettings(this);
}

// ============================================================== child imager

CameraRev16Child::~CameraRev16Child() { StopCommandThread(); }

void CameraRev16Child::SetupImager(CameraRev16* device, int position, cInputBase* input) {
  mDeviceHandle = input;
  mPosition = position;
  mDevice = device;
  DeviceInformation info;
  info.mName = device->IsThreeImager() ? "Drevan:Morvid" : "Drevan:Bexal";
  info.mWidth = kWidth;
  info.mHeight = kHeight;
  info.mRevision = 16;
  info.mSerial = position;
  info.mHardwareID = 0;
  info.mRate = 100;
  SetDeviceInfo(info);
  // Registration comes last: once the imager listens to its pipe, frames may arrive, and
  // AcceptsFrameID needs the device and position stored above. An input that is not a cInputUSB
  // gets no listener.
  if (auto* usb = dynamic_cast<cInputUSB*>(input)) usb->SetImagerListener(position, this);
}

void CameraRev16Child::SetDeviceInfo(const DeviceInformation& info) { StoreDeviceInfo(info); }

// These forwarders use the device without a null check, so SetupImager must have run first. What
// they set holds for the whole bar, not for this imager alone.
void CameraRev16Child::SetFrameDecimation(int value) { mDevice.load()->SetFrameDecimation(value); }
int CameraRev16Child::FrameDecimation() { return mDevice.load()->FrameDecimation(); }
int CameraRev16Child::Intensity() { return mDevice.load()->Intensity(); }
int CameraRev16Child::MJPEGQuality() { return mDevice.load()->MJPEGQuality(); }
void CameraRev16Child::SetContinuousIR(bool on) { mDevice.load()->SetContinuousIR(on); }
bool CameraRev16Child::ContinuousIR() { return mDevice.load()->ContinuousIR(); }
void CameraRev16Child::ApplyContinuousIR(bool on) { mDevice.load()->ApplyContinuousIR(on); }
void CameraRev16Child::ApplyMJPEGQuality(int quality) { mDevice.load()->ApplyMJPEGQuality(quality); }

bool CameraRev16Child::HasIRFilterSwitch() { return mPosition == 1 && mDevice.load()->IsThreeImager(); }

bool CameraRev16Child::AcceptsFrameID(int frameId) {
  return mDevice.load()->AcceptsInterleavedID(mPosition, frameId, mLastFrameID);
}

void CameraRev16Child::ApplyStart() {
  CameraRev16* device = mDevice;
  const int k = mPosition;
  mStarted = true;
  // The started state is kept twice: mStarted for this object, and the device's copy, which
  // SendImagerSettings reads for the illumination. Both must be set before the settings are sent.
  device->SetPositionStarted(k, true);
  device->WriteMaskedRegister(16, StreamBit(k), FieldMask(k));
  device->SendImagerSettings();
}

void CameraRev16Child::ApplyStop(bool flag) {
  (void)flag;
  CameraRev16* device = mDevice;
  const int k = mPosition;
  mStarted = false;
  device->SetPositionStarted(k, false);
  device->WriteMaskedRegister(16, 0, FieldMask(k));
  device->SendImagerSettings();
}

void CameraRev16Child::ApplyBlockingMaskChunk(int position, int bits) {
  CameraRev16* device = mDevice;
  // The position argument is a place in the mask, while mPosition selects the imager's register.
  // The enable flag is the device's, so a child's chunk carries the bar's setting.
  WriteMaskChunk(device, CameraRev16::kMaskRegister[mPosition], device->MaskEnabled(), position, bits);
}

void CameraRev16Child::ApplyClearBlockingMask() { ClearMask(mDevice.load(), CameraRev16::kMaskRegister[mPosition]); }

void CameraRev16Child::ApplyEnableBlockingMask() {
  mDevice.load()->WriteRegister(CameraRev16::kMaskRegister[mPosition], 16, 0x8000, "----");
}

void CameraRev16Child::ApplyDisableBlockingMask() {
  mDevice.load()->WriteRegister(CameraRev16::kMaskRegister[mPosition], 16, 0, "----");
}

void CameraRev16Child::ApplyAGC(bool on) {
  mAGC = on;
  mDevice.load()->SendAGC(mPosition, on);
}

void CameraRev16Child::ApplyExposure(int value) {
  mExposure = value;
  CameraRev16* device = mDevice;
  device->SetPositionExposure(mPosition, value);
  device->SendImagerSettings();
}

void CameraRev16Child::ApplyThreshold(int value) {
  mThreshold = value;
  CameraRev16* device = mDevice;
  device->SetPositionThreshold(mPosition, value);
  device->WriteRegister(CameraRev16::kThresholdRegister[mPosition], 16, value, "----");
}

void CameraRev16Child::ApplyIntensity() {
  const int i = mIntensity;
  CameraRev16* device = mDevice;
  device->SetPositionIntensity(mPosition, i);
  // There is one illumination, so the last intensity set by any imager replaces the device's.
  // Switching it off through ApplyIlluminationOff on one child therefore darkens the whole bar.
  device->SetDeviceIntensity(i);
  device->SendImagerSettings();
}

void CameraRev16Child::ApplyIlluminationOff() {
  mIntensity = 0;
  ApplyIntensity();
}

void CameraRev16Child::ApplyVideoType() {
  CameraRev16* device = mDevice;
  const int k = mPosition;
  const int t = mVideoType;
  device->SetPositionVideoType(k, t);
  device->WriteMaskedRegister(3, FieldValue(k, t), FieldMask(k));
  device->SendImagerSettings();
  UpdateWindow();
}

void CameraRev16Child::ApplyGrayscaleDecimation(int value) {
  CameraRev16* device = mDevice;
  const int k = mPosition;
  mGrayscaleDecimation = value;
  device->SetPositionDecimation(k, value);
  device->WriteMaskedRegister(24, FieldValue(k, value), FieldMask(k));
  UpdateWindow();
}

void CameraRev16Child::ApplyIRFilter(bool on) {
  CameraRev16* device = mDevice;
  if (!FilterSwitchEnabled() || mPosition != 1 || !device->IsThreeImager()) return;
  device->WriteMaskedRegister(2, on ? 4 : 0, 0x0004);
  // The filter state also decides whether the middle imager counts towards the illumination.
  // SendImagerSettings reads it from IRFilter(), not from this argument, so the stored field has
  // to be up to date before this call.
  device->SendImagerSettings();
}

void CameraRev16Child::ResetWindowFields() {
  CameraRev16* device = mDevice;
  const int k = mPosition;
  const char* format = device->IsThreeImager() ? (k == 1 ? "Drevan:Morvid %db" : "Drevan:Morvid %dc")
                                               : "Drevan:Bexal %db";
  char name[64];
  std::snprintf(name, sizeof(name), format, device->Serial());
  SetName(name);
  // The high bits keep the serials of a bar's imagers apart as long as the device's own serial
  // leaves them clear. Device serial 1234 gives 1073743058 at position 2, and a negative number at
  // position 1, where the sign bit is set.
  const uint32_t bit = k == 1 ? 0x80000000u : 0x40000000u;
  mSerial = static_cast<int32_t>(static_cast<uint32_t>(device->Serial()) | bit);
}

void CameraRev16Child::SetStateInitializingSettings() {
  // Packets this step sends through the child's SendData are dropped, so the settings below go out
  // through the device instead.
  CameraRev12::SetStateInitializingSettings();
  mIRFilter = true;
  mExposure = 50;
  ApplyIRFilter(true);
  ApplyGrayscaleDecimation(0);
  mIntensity = 15;
  ApplyIntensity();
  ApplyExposure(50);
  // Stopping clears this position's stream bits and the device's copy of the started flag, so the
  // imager begins its initialised life idle.
  ApplyStop(true);
  mRevision = mDevice.load()->Revision();
  SetState(kStateInitialized);
}

}  // namespace Visorium
