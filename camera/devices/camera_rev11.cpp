// Ethernet camera: identity, start-up with its two images, settings and maintenance
// commands, and the command thread. Every command is a little-endian packet of 32-bit
// words handed to the input's acknowledged Write, which fills bytes 2 and 3.
#include "camera/devices/camera_rev11.h"

#include "camera/core/camera_command.h"
#include "camera/core/camera_manager_hooks.h"
#include "camera/core/camera_module.h"
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/devices/camera_rev23.h"
#include "camera/devices/device_image.h"
#include "camera/lens/lens_distortion.h"
#include "camera/manager/camera_factory.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "camera/util/little_endian.h"
#include "camera/util/startup_settings.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace Visorium {

namespace {

// The camera manager when one lives; cameras work without one (tests, tools).
CameraManager* Manager() { return CameraManager::Existing(); }

// A type without a case of its own is sent as segments.
int VideoTypeWord(int type) {
  switch (type) {
    case kVideoTypeGrayscale: return CameraRev11::kKindGrayscale;
    case kVideoTypeObject: return CameraRev11::kKindObjects;
    case kVideoTypePrecision: return CameraRev11::kKindPrecision;
    case kVideoTypeMJPEG: return CameraRev11::kKindMJPEG;
    default: return CameraRev11::kKindSegments;
  }
}

}  // namespace

CameraRev11::CameraRev11() {
  for (int v = 0; v < 256; ++v) {
    // Stretches 32..255 onto 0..255, rounding down: 32 gives 0, 143 gives 126 and 255 gives 255.
    // Darker pixels weigh nothing.
    mPixelWeights[v] =
        v < 32 ? 0 : static_cast<int32_t>(static_cast<float>(v - 32) / 223.0f * 255.0f);
  }
  mFrameBuffer = new ReassemblyBuffer(kFrameBufferSize);
  // The camera owns this default decoder until SetDecompressor replaces it.
  mDecompressor = new cModuleIJGDecompressor();
  mBlockControl = new cBlockControlRLE(new cVisoriumBridge(this), kPhysicalSize, kPhysicalSize, 1);
  mMJPEGQuality = 100;
  mQuietMode = false;
  mStarted = false;
}

CameraRev11::~CameraRev11() {
  // The command thread calls into this object; it must be gone before the members.
  StopCommandThread();
  delete mDecompressor;
  delete mGrayscaleBuffer;
  delete mFrameBuffer;
}

// Takes ownership of the module and deletes the previous one first, so the argument must not be
// the module already in place.
void CameraRev11::SetDecompressor(cCameraModule* module) {
  delete mDecompressor;
  mDecompressor = module;
}

// --- packets ---

void CameraRev11::SendRaw(const uint8_t* data, int length) {
  // Modules see the packet even when no input is attached; in that case it goes no further.
  ModulesOutgoingData(data, length);
  if (cInputBase* input = Input()) input->Write(data, length);
}

// Bytes 0 and 1 carry the number, bytes 2 and 3 stay zero for Write to fill, and the arguments
// follow from byte 4. The 64-byte packet has room for 15 arguments.
void CameraRev11::SendCommand(uint16_t number, std::initializer_list<int32_t> arguments) {
  // A command without arguments still goes out as 8 bytes, with a zero word. Two arguments make
  // 12.
  const int length = std::max<int>(8, 4 + 4 * static_cast<int>(arguments.size()));
  uint8_t packet[64] = {};
  PutU16(packet, number);
  int at = 4;
  for (int32_t argument : arguments) {
    PutU32(packet + at, static_cast<uint32_t>(argument));
    at += 4;
  }
  SendRaw(packet, length);
}

// Sends an image as a transfer in three steps under one command number, with the step in the first
// word: 1 begins, 2 carries a chunk, 3 ends. An FPGA transfer adds the marker to the beginning and
// a zero word to the end. An empty image sends only the first and last step.
void CameraRev11::SendImage(uint16_t number, const uint8_t* image, int length, bool fpga,
                            uint32_t marker) {
  if (fpga) {
    SendCommand(number, {1, static_cast<int32_t>(marker)});
  } else {
    SendCommand(number, {1});
  }
  std::vector<uint8_t> packet(16 + kImageChunk);
  for (int offset = 0; offset < length; offset += kImageChunk) {
    const int n = std::min(kImageChunk, length - offset);
    // The buffer is reused, so the header is cleared to start each chunk with zeros in bytes 2 and
    // 3.
    std::fill(packet.begin(), packet.begin() + 16, 0);
    PutU16(packet.data(), number);
    PutU32(packet.data() + 4, 2);
    PutU32(packet.data() + 8, 0);
    PutU32(packet.data() + 12, static_cast<uint32_t>(n));
    std::memcpy(packet.data() + 16, image + offset, static_cast<size_t>(n));
    // The last chunk may be shorter; sending 16 + n bytes keeps the previous chunk's tail out of
    // it.
    SendRaw(packet.data(), 16 + n);
  }
  if (fpga) {
    SendCommand(number, {3, 0});
  } else {
    SendCommand(number, {3});
  }
}

void CameraRev11::SendReset(int subCode) {
  uint8_t packet[24] = {};
  PutU16(packet, 23);
  PutU32(packet + 4, static_cast<uint32_t>(subCode));
  if (cInputBase* input = Input()) {
    const std::string id = input->DeviceID();
    // The field is 16 bytes: a shorter ID is padded with zeros, a longer one is cut without a
    // terminator.
    std::memcpy(packet + 8, id.data(), std::min<size_t>(id.size(), 16));
  }
  SendRaw(packet, sizeof(packet));
}

// --- input and lifecycle ---

void CameraRev11::AttachInput(cInputBase* input) {
  // The input is bound before anything is queued, as the command thread may run the commands at
  // once. Open comes first because it starts the input that the firmware packets go through.
  BindInput(input);
  QueueCommand(new cCommand_Open(false));
  QueueCommand(new cCommand_LoadFirmware());
}

void CameraRev11::ApplyOpen(bool flag) {
  (void)flag;
  if (cInputBase* input = Input()) input->Start();
}

void CameraRev11::SetDeviceInfo(const DeviceInformation& info) {
  // The state is saved around the base call so that refreshing the device information cannot
  // change it.
  const int state = mState.load();
  Camera::SetDeviceInfo(info);
  mState = state;
}

void CameraRev11::InputDisconnected() {
  // The rate goes first: marking the camera disconnected may let the manager delete it.
  if (CameraManager* manager = Manager()) manager->RemoveNetworkCameraRate(mSerial);
  Camera::InputDisconnected();
}

void CameraRev11::Release() {
  // fetch_sub returns the old count, so subtracting 1 gives the new one: going from 2 to 1 leaves
  // the camera in use.
  if (mUseCount.fetch_sub(1) - 1 > 0) return;
  cInputBase* input = Input();
  if (!input) return;
  if (input->NoReplies()) {
    input->Close();
  } else if (mState == kStateDisconnected) {
    input->Close();
    // Comes last on this path, as the camera may be gone once the hook returns.
    CameraManagerHooks()->ReleaseIfUnused(this);
  } else {
    // A connected camera is only stopped: its input stays open and it returns to the initialized
    // state.
    QueueCommand(new cCommand_Stop(true));
    ClearBlockingMask();
    mState = kStateInitialized;
  }
}

// The outer loop sleeps until commands are queued and the inner one drains them. The stop flag is
// checked between commands, so a command under way is completed but the rest of the queue is not
// run.
void CameraRev11::CommandThread() {
  while (!mCommandThread.StopRequested()) {
    mCommandQueue.Wait();
    while (!mCommandThread.StopRequested()) {
      PostStatus(kStatusAlive, 0.5, "Alive");
      if (mQueuedCount.load() > kLargeQueue) {
        PostStatus(kStatusLargeCommandQueue, 0.5, "Large Camera Command Queue");
      }
      cCameraCommand* command = PopCommand();
      // An empty queue leads back to waiting.
      if (!command) break;
      cInputBase* input = Input();
      // A command awaiting a reply goes to the pending list with a reference of its
      // own, which the reply that completes it releases; that reply may come before
      // Execute returns, so this thread keeps the queue's reference until then.
      const bool pending = command->ExpectsReply() && input && !input->NoReplies();
      // Without an input, or with one that gives no replies, nothing would ever take the command
      // off the pending list, so it is not put there.
      if (pending) {
        command->AddRef();
        mPendingReplies.Push(command);
      }
      ExecuteGuarded(command);
      command->Release();
    }
  }
}

// --- identity ---

int CameraRev11::MaximumExposure() {
  const int rate = FrameRate();
  if (rate <= 0) return 1000000 - 200;  // no rate: the bound of one frame per second
  // One frame period less 200 microseconds: at 120 frames per second that is 8333 - 200 = 8133.
  return static_cast<int>(1.0f / static_cast<float>(rate) * 1000000.0f - 200.0f);
}

void CameraRev11::GetDefaultLens(LensDistortion& lens) {
  lens.enabled = true;
  lens.cx = PhysicalWidth() / 2;
  lens.cy = PhysicalHeight() / 2;
  lens.fx = 776.0f;
  lens.fy = 776.0f;
  lens.k1 = 0.1206693f;
  lens.k2 = -0.1505378f;
  lens.k3 = 0.0049657f;
}

void CameraRev11::ResetWindowFields() {
  mPhysicalWidth = kPhysicalSize;
  mPhysicalHeight = kPhysicalSize;
  // Window edges are inclusive, hence size - 1.
  Window::Set(0, 0, kPhysicalSize - 1, kPhysicalSize - 1);
  SetName(mVariantFlag ? "Oskalt:TAVNO" : "Oskalt");
}

// Any reported speed counts, zero included, unlike a temperature.
void CameraRev11::SetFanSpeed(float speed) {
  cLockGuard guard(mOutOfBandLock);
  mFanSpeed = speed;
  mHasFanSpeed = true;
}

// Exactly zero stands for no reading and withdraws an earlier one. The conditional also turns a
// negative zero into a plain zero.
void CameraRev11::SetTemperature(float temperature) {
  cLockGuard guard(mOutOfBandLock);
  mTemperature = temperature != 0.0f ? temperature : 0.0f;
  mHasTemperature = temperature != 0.0f;
}

bool CameraRev11::HasTemperature() {
  cLockGuard guard(mOutOfBandLock);
  return mHasTemperature;
}

float CameraRev11::Temperature() {
  cLockGuard guard(mOutOfBandLock);
  return mTemperature;
}

bool CameraRev11::HasFanSpeed() {
  cLockGuard guard(mOutOfBandLock);
  return mHasFanSpeed;
}

float CameraRev11::FanSpeed() {
  cLockGuard guard(mOutOfBandLock);
  return mFanSpeed;
}

float CameraRev11::OutOfBandRate() {
  cLockGuard guard(mOutOfBandLock);
  return mOutOfBand.Rate();
}

// --- settings ---

float CameraRev11::StrobePower(int count) {
  // The formula does not vanish at zero (it would give about 4838), so no strobe is handled apart.
  if (count == 0) return 0.0f;
  const float n = static_cast<float>(count);
  return (n * 153.28f + 49004.0f) * (n * 4.018f + 98.734f) / 1000.0f;
}

float CameraRev11::StrobeLimit(float rate, int exposure) {
  float level = (-70.316f * std::pow(rate, 0.1985f) * std::log(static_cast<float>(exposure)) +
                 1156.7f * std::pow(rate, 0.0754f) - 98.734f) /
                4.018f;
  // A negative exposure makes the logarithm NaN. NaN fails both comparisons below and would reach
  // the integer conversion in StrobeLevel.
  if (std::isnan(level)) level = 0.0f;
  // Values below one count as off, so the result is 0 or lies within 1..100.
  if (level < 1.0f) level = 0.0f;
  if (level > 100.0f) level = 100.0f;
  return level;
}

// Lowers the requested count until its power, averaged over the duty cycle, is at most 1700, then
// applies the cap from StrobeLimit.
int CameraRev11::StrobeLevel(float rate, int exposure, int count) {
  // Counts come from intensities 0..15; a negative one asks for no strobe.
  int n = std::max(count, 0);
  // The fraction of time the strobe is lit. For 500 microseconds at 120 frames per second it is
  // 0.06; count 80 then averages about 1545 and is kept.
  const float duty = static_cast<float>(exposure) / 1000000.0f * rate;
  while (n > 0 && duty * StrobePower(n) > 1700.0f) --n;
  return std::min(static_cast<int>(StrobeLimit(rate, exposure)), n);
}

// Works out rate, exposure and strobe together, since each limit depends on the value before it.
CameraRev11::DeviceSettings CameraRev11::ClampedSettings() {
  float r = static_cast<float>(mFrameRate.load());
  float e = static_cast<float>(mExposure.load());
  // The intensity may come from a project file: only 0..15 is meaningful.
  const int i = std::clamp(mIntensity.load(), 0, 15);
  // The MJPEG cap is written back, so the stored rate matches what is sent. The exposure limit
  // below is not: the stored exposure applies again once the rate allows it.
  if (mVideoType == kVideoTypeMJPEG && r > 125.0f) {
    r = 125.0f;
    mFrameRate = 125;
  }
  // At 125 frames per second the exposure ends at 8000 - 200 = 7800 microseconds.
  e = std::min(e, 1.0f / r * 1000000.0f - 200.0f);
  // Maps intensity 0..15 to counts 0..100: 12 gives 80 and 15 gives 100, both rounded down.
  int s = StrobeLevel(r, static_cast<int>(e), static_cast<int>(static_cast<float>(i) * 6.733333f));
  // A requested light is never limited all the way to off.
  if (i > 0 && s == 0) s = 1;
  return {r, e, s};
}

// Changing any one setting sends all three, because the strobe level depends on both rate and
// exposure.
void CameraRev11::SendCameraSettings() {
  const auto [r, e, s] = ClampedSettings();
  // The rate travels as the bit pattern of a float; exposure and strobe are sent as integers.
  SendCommand(10, {static_cast<int32_t>(FloatBits(r))});
  if (CameraManager* manager = Manager()) manager->SetNetworkCameraRate(mSerial, static_cast<int>(r));
  SendCommand(11, {static_cast<int32_t>(e)});
  SendCommand(12, {s});
}

void CameraRev11::ApplyExposure(int value) {
  (void)value;  // the setter stored it
  SendCameraSettings();
}

void CameraRev11::ApplyFrameRate(int rate) {
  (void)rate;  // the setter stored it
  SendCameraSettings();
}

void CameraRev11::ApplyIntensity() { SendCameraSettings(); }

// Stores the value first, because SendCameraSettings reads the member and not an argument.
void CameraRev11::ApplyIntensity(int value) {
  mIntensity = value;
  SendCameraSettings();
}

void CameraRev11::ApplyIlluminationOff() { ApplyIntensity(0); }

void CameraRev11::ApplyThreshold(int value) {
  mThreshold = value;
  SendCommand(13, {value});
}

// The rate limit is applied while the camera is still in the old mode when entering MJPEG, and the
// settings are sent again only after leaving it. In either direction the camera does not run MJPEG
// above 125 frames per second.
void CameraRev11::ApplyVideoType() {
  // The setter stored the new type; the type last sent stands for the old one.
  const int type = mVideoType.load();
  const int previous = mSentVideoType.load();
  // The stored type is already MJPEG here, so ClampedSettings applies the cap.
  if (type == kVideoTypeMJPEG && previous != kVideoTypeMJPEG) ApplyFrameRate(mFrameRate);
  SendCommand(17, {VideoTypeWord(type)});
  mSentVideoType = type;
  // Sends the stored rate, which stays at 125 if entering MJPEG lowered it.
  if (type != kVideoTypeMJPEG && previous == kVideoTypeMJPEG) ApplyFrameRate(mFrameRate);
}

void CameraRev11::ApplyStart() {
  SendCommand(6, {1});
  mStarted = true;
}

void CameraRev11::ApplyStop(bool flag) {
  (void)flag;
  SendCommand(6, {0});
  mStarted = false;
}

// Off is sent as number 0.
void CameraRev11::ApplyNumeric(bool on, int number) { SendCommand(14, {on ? number : 0}); }

void CameraRev11::ApplyMJPEGQuality(int quality) {
  // These bounds match those in MJPEGQuantTableFor for revision 11. If only one side changed,
  // frames would be decoded with a table other than the one they were compressed with.
  const int level = quality <= 25 ? 0 : quality <= 50 ? 1 : quality <= 75 ? 2 : 3;
  SendCommand(31, {level});
  mMJPEGQuality = quality;
  mMJPEGLevel = level;
}

void CameraRev11::ApplyIRFilter(bool on) {
  (void)on;  // the stored flag is sent
  if (FilterSwitchEnabled()) SendCommand(15, {mIRFilter ? 1 : 0});
}

// The wire value is inverted: on is sent as 0.
void CameraRev11::ApplyNetworkStartOption(bool on) { SendCommand(33, {on ? 0 : 1}); }

// The member changes at once, while the packet goes out later from the command thread.
void CameraRev11::SetContinuousIR(bool on) {
  mContinuousIR = on;
  QueueCommand(new cCommand_SetContinuousIR(on));
}

void CameraRev11::ApplyContinuousIR(bool on) { SendCommand(43, {on ? 1 : 0}); }

void CameraRev11::SetQuietMode(bool on) {
  mQuietMode = on;
  QueueCommand(new cCommand_SetQuietMode(on));
}

void CameraRev11::ApplyQuietMode(bool on) {
  // The second word is 3 only when quiet mode and the sync option are both on, which is why
  // SetSyncOption queues this command again.
  SendCommand(24, {static_cast<int32_t>(kQuietModeGuard), on && mSyncOption ? 3 : 1});
}

void CameraRev11::SetSyncOption(bool on) {
  // exchange returns the former value, so setting the same option twice queues nothing.
  if (mSyncOption.exchange(on) == on) return;
  QueueCommand(new cCommand_SetQuietMode(mQuietMode));
}

void CameraRev11::UpdateHardwareID(int id) { QueueCommand(new cCommand_SetCameraID(id)); }

void CameraRev11::ApplyObjectModeSettings(int a, int b, int c, int d, int e, int f) {
  const int values[6] = {a, b, c, d, e, f};
  // The six values go out as separate commands numbered 36 to 41, in argument order.
  for (int i = 0; i < 6; ++i) SendCommand(static_cast<uint16_t>(36 + i), {values[i]});
}

// The switch command is sent only when the active state changes. The camera's own settings are
// sent whenever sync is inactive, even if it was inactive before.
void CameraRev11::ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) {
  if (next.IsActive() != previous.IsActive()) SendCommand(44, {next.IsActive() ? 1 : 0});
  if (!next.IsActive()) SendCameraSettings();
}

void CameraRev11::SendBlockingMask() {
  if (!mBlockControl) return;
  // In grayscale mode the blocks are cleared first, so the mask that goes out is an empty one.
  if (mVideoType == kVideoTypeGrayscale) mBlockControl->ClearAll();
  mBlockControl->SendMask();
}

// Uses the same steps 1, 2, 3 as SendImage, but with an 8-byte header that holds no length. A
// single chunk with index 0 and last set sends all three steps; an empty chunk skips the data
// packet.
void CameraRev11::ApplyBlockingUpdateChunk(int index, const uint8_t* data, int length, bool last) {
  if (index == 0) SendCommand(16, {1});
  if (length > 0 && data) {
    std::vector<uint8_t> packet(8 + static_cast<size_t>(length), 0);
    PutU16(packet.data(), 16);
    PutU32(packet.data() + 4, 2);
    std::memcpy(packet.data() + 8, data, static_cast<size_t>(length));
    SendRaw(packet.data(), static_cast<int>(packet.size()));
  }
  if (last) SendCommand(16, {3});
}

// --- registers and maintenance ---

void CameraRev11::WriteRegister(int reg, int bank, int value, const char* text) {
  (void)bank, (void)text;
  // Only the low 8 bits of the register number are sent.
  SendCommand(18, {reg & 0xFF, value});
}

int CameraRev11::ReadRegister(int reg) {
  SendCommand(19, {reg});
  return 0;  // the answer is not waited for
}

void CameraRev11::SendEchoData(const uint8_t* data, int length) {
  if (length < 0) length = 0;
  // The zero fill makes this command number 0. Null data with a positive length sends that many
  // zero bytes, and a negative length sends the bare 4-byte header.
  std::vector<uint8_t> packet(4 + static_cast<size_t>(length), 0);
  if (data && length > 0) std::memcpy(packet.data() + 4, data, static_cast<size_t>(length));
  SendRaw(packet.data(), static_cast<int>(packet.size()));
}

void CameraRev11::StartPacketTest(int count) {
  // Counters are reset before anything is queued, since results may arrive while the loop still
  // runs.
  mPacketTestPassed = 0;
  mPacketTestFailed = 0;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    // Lengths run from 0 to 1445, so empty payloads are tested too.
    const int length = std::rand() % 1446;
    bytes.resize(static_cast<size_t>(length));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(std::rand());
    QueueCommand(new cCommand_Echo(bytes.data(), length));
  }
}

void CameraRev11::PacketTestMessage(const char* text) {
  if (!text) return;
  if (strcasecmp(text, "PacketTestedSuccess") == 0) ++mPacketTestPassed;
  if (std::strcmp(text, "PacketTestedFail") == 0) ++mPacketTestFailed;
}

void CameraRev11::PacketTestResults(int& passed, int& failed) {
  passed = mPacketTestPassed;
  failed = mPacketTestFailed;
}

// Thins out the frames of a camera that runs slower than the fastest one, by the distance of their
// IDs from the last frame.
bool CameraRev11::AcceptsFrameID(int frameId) {
  const int rate = FrameRate();
  // Also keeps the division below from dividing by zero.
  if (rate == 0) return false;
  CameraManager* manager = Manager();
  // With a fastest rate of 120 and a rate of 30 here, d is 4: after ID 8, ID 12 passes and ID 10
  // does not. Without a manager d is 0 and every frame passes.
  const int d = (manager ? manager->MaxNetworkCameraRate() : 0) / rate;
  if (d <= 1) return true;
  return std::abs((frameId & 0xFF) - (LastFrameID() & 0xFF)) % d == 0;
}

bool CameraRev11::FlashFirmware(const char* path) {
  char text[128];
  FILE* file = path ? std::fopen(path, "rbe") : nullptr;
  if (!file) {
    // The path is cut to 80 characters so that the message fits its 128-byte buffer.
    std::snprintf(text, sizeof(text), "Unable to locate firmware file: %.80s", path ? path : "");
    PostStatus(kStatusCommandFailed, 5.0, text);
    return false;
  }
  std::vector<uint8_t> image;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) image.insert(image.end(), buffer, buffer + got);
  std::fclose(file);
  // The length goes into bytes 20 to 23: a shorter file has no room for it.
  if (image.size() < static_cast<size_t>(kFirmwareLengthOffset + 4)) {
    std::snprintf(text, sizeof(text), "Firmware file too short: %.80s", path);
    PostStatus(kStatusCommandFailed, 5.0, text);
    return false;
  }
  // Patches only the copy in memory; the file stays as it is. The stored length counts the whole
  // image, these four bytes included.
  PutU32(image.data() + kFirmwareLengthOffset, static_cast<uint32_t>(image.size()));
  mState = 1;
  SendImage(21, image.data(), static_cast<int>(image.size()), false, 0);
  // The reset goes out only after the complete image. The return value says that everything was
  // handed over, not that the camera accepted it.
  SendReset(2);
  return true;
}

// Packs four sections of 20 bytes, each a tag word and a 16-byte value, at offsets 4, 24, 44 and
// 64, which makes 84 bytes with the leading word.
void CameraRev11::SendIdentityRecord(int serial, int kind, int flag) {
  uint8_t packet[84] = {};
  PutU16(packet, 5);
  PutU32(packet + 4, 4);
  char text[16];
  // Serial 1234 becomes "M001234".
  std::snprintf(text, sizeof(text), "M%06d", serial);
  std::memcpy(packet + 8, text, std::min<size_t>(std::strlen(text) + 1, 16));
  PutU32(packet + 24, 5);
  std::memcpy(packet + 28, kAddressPrefix, 3);
  // The address ends in the low 24 bits of the serial, high byte first: 1234 gives 0x00, 0x04,
  // 0xD2.
  packet[31] = static_cast<uint8_t>(serial >> 16);
  packet[32] = static_cast<uint8_t>(serial >> 8);
  packet[33] = static_cast<uint8_t>(serial);
  PutU32(packet + 44, 6);
  PutU32(packet + 48, static_cast<uint32_t>(kind));
  PutU32(packet + 64, 7);
  PutU32(packet + 68, flag == 1 ? 1 : 0);
  SendRaw(packet, sizeof(packet));
}

void CameraRev11::LoadFirmware() {
  mState = 1;  // no notification
  const DeviceImage image = SelectDeviceImage(ProcessorImageName(), ProcessorImageSize());
  mCustomProcessorImage = image.custom;
  mCustomProcessorImageMismatch = image.mismatch;
  SendImage(22, image.bytes.data(), static_cast<int>(image.bytes.size()), false, 0);
  // The flag is set by InitializeFPGA. Without it the settings follow directly; with it they wait
  // until UploadEmbeddedImage has sent its image.
  if (mLoadFPGA) {
    QueueCommand(new cCommand_InitializeFPGA());
  } else {
    SetStateInitializingSettings();
  }
}

void CameraRev11::UploadEmbeddedImage() {
  SetState(kStateInitializingFPGA);
  const DeviceImage image = SelectDeviceImage(FPGAImageName(), FPGAImageSize());
  mCustomFPGAImage = image.custom;
  mCustomImageMismatch = image.mismatch;
  const int length = static_cast<int>(image.bytes.size());
  // An image longer than the limit is announced with marker 0.
  SendImage(2, image.bytes.data(), length, true, length <= kFPGAMarkerLimit ? kFPGAMarker : 0);
  SetStateInitializingSettings();
}

void CameraRev11::InitializeFPGA(const uint8_t* status, int length) {
  // Bytes 4 to 7 are read as two little-endian words: 0x34, 0x12 gives 0x1234. A missing or
  // shorter status keeps the earlier words.
  if (status && length >= 8) {
    mStatusWords[0] = static_cast<uint16_t>(status[4] | (status[5] << 8));
    mStatusWords[1] = static_cast<uint16_t>(status[6] | (status[7] << 8));
  }
  // Set before queueing, so that this second firmware load goes on to the FPGA step.
  mLoadFPGA = true;
  QueueCommand(new cCommand_LoadFirmware());
}

// Takes the identity from the input, sends a full set of default settings, then sets up the
// windows and the frame pool. The camera is marked initialized only after all of that is in place.
void CameraRev11::SetStateInitializingSettings() {
  cInputBase* input = Input();
  std::string id = input ? input->DeviceID() : std::string();
  mRevision = input ? input->DeviceModel() : 0;
  mModel = 0;
  mVariant = input ? input->DeviceVariant() : 0;
  // Skips two leading characters and reads the rest in base 10, so leading zeros do no harm:
  // "AB001234" gives 1234. A shorter ID leaves the serial unchanged.
  if (id.size() > 2) mSerial = static_cast<int32_t>(std::strtol(id.c_str() + 2, nullptr, 10));

  SyncSettings current;
  if (CameraManager* manager = Manager()) manager->GetSyncSettings(current);
  ApplySyncSettings(current, SyncSettings());

  mConfigByte7 = 0;
  mConfigByte19 = 0;
  mHardwareID = 0;
  mHasHardwareID = false;
  mPhysicalWidth = kPhysicalSize;
  mPhysicalHeight = kPhysicalSize;
  // Stored before the Apply calls, because ApplyExposure and ApplyFrameRate ignore their argument
  // and send the members.
  mExposure = 500;
  mFrameRate = 120;

  char name[kMaxNameLength + 1];
  std::snprintf(name, sizeof(name), mVariant != 0 ? "Oskalt:TAVNO %s" : "Oskalt %s", id.c_str());
  SetName(name);

  ApplyIntensity(12);
  ApplyThreshold(200);
  ApplyExposure(500);
  ApplyFrameRate(120);
  ApplyMJPEGQuality(25);

  if (CameraManager* manager = Manager()) manager->PropagateExposure();
  CameraManagerHooks()->PropagateFrameRate(this, FrameRate(), true);

  // ApplyVideoType takes no argument and reads this member, so it is set first.
  mVideoType = kVideoTypePrecision;
  ApplyVideoType();
  // Negated here and again in ApplyNetworkStartOption, so an enabled option is sent as 1.
  ApplyNetworkStartOption(!Singleton<cVisoriumStartupSettings>::Instance()->NetworkStartOption());
  mVariantFlag = input ? input->DeviceExtra() != 0 : false;
  ApplyContinuousIR(false);
  ApplyQuietMode(false);
  int values[6];
  GetObjectModeSettings(values[0], values[1], values[2], values[3], values[4], values[5]);
  ApplyObjectModeSettings(values[0], values[1], values[2], values[3], values[4], values[5]);

  const int width = PhysicalWidth();
  const int height = PhysicalHeight();
  Window::Set(0, 0, width - 1, height - 1);
  mImagerWindow.Set(0, 0, width - 1, height - 1);

  ResetFramePool();
  MarkInitializedUnlessDisconnected();
  if (CameraManager* manager = Manager()) manager->SortCameras();
}

// --- revision 26 ---

CameraRev26::~CameraRev26() { StopCommandThread(); }

void CameraRev26::SetStateInitializingSettings() {
  // Runs first because it sets the serial used in the name below, as well as the name, size and
  // window that this method then replaces.
  CameraRev11::SetStateInitializingSettings();
  char name[64];
  std::snprintf(name, sizeof(name), HasIRFilterSwitch() ? "Fendrel FS #%d" : "Fendrel #%d",
                Serial());
  SetName(name);
  mPhysicalWidth = 2048;
  mPhysicalHeight = 2048;
  Window::Set(0, 0, 2047, 2047);
}

// --- registration ---

void RegisterEthernetCameraRevisions() {
  cCameraFactory* factory = cCameraFactory::Instance();
  // Each class is registered under two separate keys: kinds 8, 18 and 21 lead to the same classes
  // as revisions 11, 23 and 26.
  factory->RegisterDeviceKind(8, [] { return static_cast<Camera*>(new CameraRev11()); });
  factory->RegisterDeviceKind(18, [] { return static_cast<Camera*>(new CameraRev23()); });
  factory->RegisterDeviceKind(21, [] { return static_cast<Camera*>(new CameraRev26()); });
  factory->RegisterRevision(11, [] { return static_cast<Camera*>(new CameraRev11()); });
  factory->RegisterRevision(23, [] { return static_cast<Camera*>(new CameraRev23()); });
  factory->RegisterRevision(26, [] { return static_cast<Camera*>(new CameraRev26()); });
}

}  // namespace Visorium
