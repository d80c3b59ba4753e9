// USB camera revisions 7 and 8: the 640 x 480 line's device programming and decoders.
#include "camera/devices/camera_rev7.h"

#include "camera/devices/device_image.h"
#include "camera/devices/precision_runs.h"
#include "camera/lens/lens_distortion.h"
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "camera/util/string_util.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Visorium {

namespace {

// Programs the 640 x 480 cameras over USB and turns their packets into frames. Bring-up compares
// the device's check value with the built-in image, loads an image if needed, then sends the
// initial settings; most steps queue the command for the next. ValidatePacketHeader checks a
// packet's header and length, and the decoders then use StartFrame to set id and type before
// filling in segments, objects or pixels. The rate and decimation divisors tie the two sides
// together, as they also decide the frame ids and which frames are accepted.
struct Option {
  const char* name;
  float min;
  float max;
  int reg;
};

// The min and max are register values, reached at option values 0 and 1; SetOption searches this
// table by name.
constexpr Option kOptions[] = {
    {"acbrightness", 1, 64, 0xA5}, {"aecrate", 0, 15, 0xA6},      {"agcrate", 0, 15, 0xA9},
    {"aecfunc", 0, 0.34f, 0xA8},   {"agcfunc", 0, 0.34f, 0xAB},   {"aecshutter", 0, 2047, 0xBD},
    {"acpixels", 0, 65535, 0xB0},
};

constexpr uint8_t kIntensityContinuous[16] = {0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
constexpr uint8_t kIntensityPulsed[16] = {0, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15};

}  // namespace

CameraRev7::CameraRev7() {
  for (int v = 0; v < 256; ++v) {
    // Grey levels below 32 weigh nothing and the rest are stretched over 0 to 255: 32 gives 0, 100
    // gives 68 / 223 * 255 = 77 after truncation, and 255 gives 255.
    mPrecisionWeights[v] =
        v < 32 ? 0 : static_cast<int32_t>(static_cast<float>(v - 32) / 223.0f * 255.0f);
  }
  mBlockControl = new cBlockControlMask(new cVisoriumBridge(this), kWidth, kHeight, 3);
  // These are starting values: SetStateInitializingSettings applies the stored threshold and
  // exposure, so changes made later survive another initialisation.
  mThreshold = 150;
  mExposure = 55;
  mIntensity = 15;
}

// The command thread has to end while this class's members and overrides still exist, because its
// commands call them.
CameraRev7::~CameraRev7() { StopCommandThread(); }

void CameraRev7::GetDefaultLens(LensDistortion& lens) {
  lens.enabled = true;
  lens.cx = PhysicalWidth() / 2;
  lens.cy = PhysicalHeight() / 2;
  lens.fx = lens.fy = 759;
  lens.k1 = 0.0424;
  lens.k2 = 0.08109;
  lens.k3 = 0;
}

void CameraRev7::ResetWindowFields() {
  char name[64];
  std::snprintf(name, sizeof(name), mVariant == 2 ? "Tarvik:TAVNO #%d" : "Tarvik #%d", mSerial.load());
  SetName(name);
  mPhysicalWidth = kWidth;
  mPhysicalHeight = kHeight;
  Window::Set(0, 0, kWidth - 1, kHeight - 1);
}

// --- camera id ---

int CameraRev7::HardwareID() {
  if (mHasHardwareID) return mHardwareID;
  cCommand_CameraID* command = new cCommand_CameraID();
  // Without this extra reference the command could be gone once the queue has finished with it,
  // while the loop still polls it.
  command->AddRef();  // ours, held while we read its value
  QueueCommand(command);
  for (int i = 0; i < kCameraIDPolls && !command->IsDone(); ++i) Platform::SleepMilliseconds(10);
  int id = 0;
  if (command->IsDone() && command->Value() >= 0) {
    id = command->Value();
    // The value is stored before the flag, since the flag alone lets later calls return it.
    mHardwareID = id;
    mHasHardwareID = true;
  }
  command->Release();
  return id;
}

// StartFrame calls this for each frame it starts, so an unchanged id must leave at once; otherwise
// every frame would produce a message.
void CameraRev7::UpdateHardwareID(int id) {
  if (mHasHardwareID && mHardwareID == id) return;
  char text[81];
  if (mHasHardwareID) {
    std::snprintf(text, sizeof(text), "Camera #%d >> Camera ID Changed %d --> %d", mSerial.load(),
                  mHardwareID.load(), id);
  } else {
    std::snprintf(text, sizeof(text), "Camera #%d >> Camera ID Initialized to: %d (from camera)",
                  mSerial.load(), id);
  }
  mHardwareID = id;
  mHasHardwareID = true;
  InputMessage(text);
}

// --- frame pacing ---

int CameraRev7::RateDivisor() {
  const int rate = mFrameRate;
  return rate <= 25 ? 4 : rate <= 50 ? 2 : 1;
}

// A setting of n keeps one frame in n + 1, for the listed values only; others count as no
// decimation. The results must stay powers of two for the mask in AcceptsFrameID.
int CameraRev7::DecimationDivisor() {
  switch (mFrameDecimation.load()) {
    case 1: return 2;
    case 3: return 4;
    case 7: return 8;
    case 15: return 16;
    default: return 1;
  }
}

// With rate 50 and decimation 3 the default rate is divided by 2 * 4 = 8, in whole numbers.
int CameraRev7::EffectiveFrameRate() { return DefaultFrameRate() / (RateDivisor() * DecimationDivisor()); }

// StartFrame adds this to the transmitted id: 3, 1 or 0 for divisors 4, 2 and 1.
int CameraRev7::FrameIDOffset() { return RateDivisor() - 1; }

// Accepts ids whose distance from the last one is a multiple of the combined divisor. With divisor
// 4 and last id 254, id 2 gives -252, whose low two bits are 0, so it passes; id 3 gives 1 and is
// refused. The 8-bit wrap does no harm because the divisor is at most 64 and a power of two.
bool CameraRev7::AcceptsFrameID(int frameId) {
  const int product = RateDivisor() * DecimationDivisor();
  if (product == 1 || !mStarted) return true;
  return (((frameId & 0xFF) - (mLastFrameID & 0xFF)) & (product - 1)) == 0;
}

// --- settings ---

void CameraRev7::SetContinuousIR(bool on) {
  if (on == mContinuousIR) return;
  mContinuousIR = on;
  QueueCommand(new cCommand_SetIntensity(mIntensity));
}

bool CameraRev7::SetOption(const char* name, float value) {
  if (!name) return false;
  for (const Option& option : kOptions) {
    if (!StringEqualNoCase(name, option.name)) continue;
    // Linear from min to max, with the fraction cut off when written: "acbrightness" at 0.5 gives
    // 1 + 63 * 0.5 = 32.5 and writes 32. Values outside 0 to 1 are not clamped.
    const float mapped = option.min + (option.max - option.min) * value;
    WriteImagerRegister16(option.reg, static_cast<int>(mapped));
    return true;
  }
  return false;
}

void CameraRev7::WriteImagerRegister16(int reg, int value) { WriteImager7(reg, value); }

// The high byte goes out with the register number and the low byte follows through 0xF0: 300 for
// register 0x0B sends 0x01 to 0x0B, then 0x2C to 0xF0. The second packet does not name the
// register, so the pair must stay together and in this order.
void CameraRev7::WriteImager7(int reg, int value) {
  const uint8_t high[] = {0x23, kImagerAddress, static_cast<uint8_t>(reg), static_cast<uint8_t>(value >> 8), 0x01, 0x3C};
  const uint8_t low[] = {0x23, kImagerAddress, 0xF0, static_cast<uint8_t>(value), 0x01, 0x3C};
  SendData(high, sizeof(high));
  SendData(low, sizeof(low));
}

// Carries the whole 16-bit value in one packet, high byte first, so no second write is needed.
void CameraRev7::WriteImager12(int reg, int value) {
  const uint8_t packet[] = {0x26, kImagerAddress, static_cast<uint8_t>(reg),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0x1E};
  SendData(packet, sizeof(packet));
}

// Pairs with EndImagerWrites, which clears the same register setting again; a write sequence
// opened here must be closed there.
void CameraRev7::BeginImagerWrites() { WriteRegister(0x14, 15, 1, "----"); }

void CameraRev7::EndImagerWrites() { WriteRegister(0x14, 15, 0, "----"); }

void CameraRev7::ImagerSetupA() {
  BeginImagerWrites();
  WriteImager7(0x04, 0x02F0);
  WriteImager7(0x01, 0x0002);
  EndImagerWrites();
}

void CameraRev7::ImagerSetupB() {
  BeginImagerWrites();
  WriteImager7(0x2B, 0x0001);
  EndImagerWrites();
}

// --- apply operations ---

void CameraRev7::ApplyGainControl() { WriteImager7(0xAF, (mAGC ? 2 : 0) | (mAEC ? 1 : 0)); }

void CameraRev7::ApplyExposure(int value) {
  BeginImagerWrites();
  WriteImager7(0x0B, value);
  EndImagerWrites();
}

void CameraRev7::ApplyIntensity() {
  // The clamp keeps the index inside the 16-entry tables.
  const int i = std::clamp(mIntensity.load(), 0, 15);
  WriteRegister(4, 15, mContinuousIR ? kIntensityContinuous[i] : kIntensityPulsed[i], "----");
}

// The stored delay keeps the caller's units while the register gets it divided by 5.333 and
// truncated: 100 writes 18.
void CameraRev7::ApplyShutterDelay(int value) {
  mShutterDelay = value;
  WriteRegister(0x13, 15, static_cast<int>(static_cast<float>(value) / 5.333f), "----");
}

// The register counts in steps of 8, so the initial 16000 is written as 2000 and a remainder is
// lost.
void CameraRev7::ApplyPrecisionCap(int value) {
  mPrecisionCap = value;
  WriteRegister(26, 15, value / 8, "----");
}

void CameraRev7::ApplyVideoType() {
  const int type = mVideoType;
  const bool known = type == kVideoTypeSegment || type == kVideoTypeGrayscale || type == kVideoTypeObject ||
                     type == kVideoTypePrecision || (type == kVideoTypeMJPEG && HasMJPEGQuality());
  // For an unsupported type neither the register nor the window is touched, so the device keeps
  // its former mode.
  if (!known) return;
  WriteRegister(3, 3, type, "----");
  UpdateWindow();
}

// Sends the full set of initial settings; revision 8 runs it before adding its own.
void CameraRev7::SetStateInitializingSettings() {
  mState = kStateInitializingSettings;
  mThresholdFlag1 = false;
  mThresholdFlag2 = false;
  mFrameRate = 100;
  ImagerSetupB();
  ApplyAGC(false);
  ApplyAEC(false);
  ApplyThreshold(mThreshold);
  ApplyExposure(mExposure);
  ApplyIlluminationOff();
  ApplyFrameRate(100);
  ApplyFrameDecimation(0);
  ApplyWindow(0, 0, PhysicalWidth() - 1, PhysicalHeight() - 1);
  ApplyGrayscaleDecimation(0);
  mPrecisionCap = 16000;
  mShutterDelay = 0;
  ApplyPrecisionCap(16000);
  ApplyShutterDelay(0);
  ApplyClearBlockingMask();
  // Must come before ApplyVideoType, which takes the type from this field and also updates the
  // window.
  mVideoType = kVideoTypeSegment;
  ApplyVideoType();
  WriteRegister(20, 15, 0, "----");
  ResetFramePool();
}

// Turns the video off and stops the camera before asking for the configuration.
void CameraRev7::RequestConfigData() {
  TurnVideoOff();
  ApplyStop(true);
  const uint8_t start[] = {0x13};
  const uint8_t request[] = {0x17, 0x01};
  SendData(start, sizeof(start));
  SendData(request, sizeof(request));
}

// --- image ---

const std::vector<uint8_t>& CameraRev7::BuiltInImage() {
  return BuiltInDeviceImage(BuiltInImageName(), ImageSize());
}

// Records whether a custom image was chosen; IsFPGAImageCurrent depends on that flag, so selection
// has to come before validation.
DeviceImage CameraRev7::SelectImage() {
  DeviceImage image = SelectDeviceImage(ImageFileName(), BuiltInImage());
  mCustomFPGAImage = image.custom;
  mCustomImageMismatch = image.mismatch;
  return image;
}

void CameraRev7::SendImage(const std::vector<uint8_t>& image, int chunk) { SendDeviceImage(this, image, chunk); }

void CameraRev7::UploadEmbeddedImage() {
  SetState(kStateInitializingFPGA);
  const uint8_t begin[] = {0x1B};
  SendData(begin, sizeof(begin));
  // The temporary image lives until this whole statement ends, so its bytes stay valid during the
  // send.
  SendImage(SelectImage().bytes, ImageChunk());
  QueueCommand(new cCommand_ValidateFPGA());
}

// Also stores the reported check value, which is taken high byte first. The comparison uses the
// built-in image, not a custom one, and a short reply counts as no match without changing the
// stored value.
bool CameraRev7::CheckValueMatches(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return false;
  mFPGACheckValue = (status[3] << 8) | status[4];
  const std::vector<uint8_t>& image = BuiltInImage();
  const uint32_t check = Checksum(image.data(), static_cast<int>(image.size())) & 0xFFFF;
  return static_cast<uint32_t>(mFPGACheckValue.load()) == check;
}

void CameraRev7::InitializeFPGA(const uint8_t* status, int length) {
  // Tested here as well because CheckValueMatches reports a short reply as a mismatch, which would
  // start an image upload.
  if (length < kStatusReplyMinimum) return;
  // The unsigned comparison makes a negative serial very large, so it does not count as an old
  // one.
  if (static_cast<uint32_t>(mSerial.load()) <= kOldSerialLimit) {
    const uint8_t packet[] = {0x23, 0x70, 0x00, 0x17, 0x00, 0x00};
    SendData(packet, sizeof(packet));
  }
  const bool current = CheckValueMatches(status, length);
  // Variant 2 gets its image loaded even when the check value matches.
  if (!current || mVariant == 2) {
    QueueCommand(new cCommand_InitializeFPGA());
  } else {
    QueueCommand(new cCommand_InitializeCamera());
  }
}

bool CameraRev7::IsFPGAImageCurrent(const uint8_t* status, int length) {
  // A custom image cannot be judged by the built-in image's checksum, so it is accepted without a
  // comparison; otherwise it would look outdated.
  if (mCustomFPGAImage) return true;
  return CheckValueMatches(status, length);
}

void CameraRev7::StartCameraInitialization() {
  const uint8_t packet[] = {0x20};
  SendData(packet, sizeof(packet));
  QueueCommand(new cCommand_ValidateImagerConfig());
}

// --- packets ---

bool CameraRev7::ValidatePacketHeader(const uint8_t* data, int length) {
  // Shorter packets hold no header and trailer to check.
  if (!data || length < kHeaderBytes + kTrailerBytes) return false;
  // Byte 7 must equal 0xAA XORed with the seven bytes before it: {1, 0, 0, 0, 0, 0, 5} requires
  // 0xAE.
  uint8_t check = 0xAA;
  for (int i = 0; i < 7; ++i) check ^= data[i];
  if (data[7] != check) {
    PostStatus(kStatusHeaderCRCFail, 1.0, "Packet Header CRC Fail");
    return false;
  }
  const uint8_t* t = data + length - kTrailerBytes;
  // The trailer holds a big-endian length that leaves out its own 4 bytes, so a 1000-byte packet
  // states 996.
  const uint32_t stated = (uint32_t(t[0]) << 24) | (t[1] << 16) | (t[2] << 8) | t[3];
  if (stated + 4 != static_cast<uint32_t>(length)) {
    PostStatus(kStatusFooterCRCFail, 1.0, "Packet Length Fail");
    return false;
  }
  return true;
}

bool CameraRev7::ValidateGrayscaleSize(const uint8_t* data, int length) {
  (void)data;
  // The product is taken in 64 bits, and an empty window fails even if the packet has no pixels.
  const int64_t size = static_cast<int64_t>(Window::Width()) * Window::Height();
  if (size > 0 && length == size + kHeaderBytes + kTrailerBytes) return true;
  PostStatus(kStatusGrayscaleSizeFail, 1.0, "Grayscale Packet Size Fail");
  return false;
}

// Reads up to byte 6, so the header must have been checked first. The id is 24 bits, high byte
// first, plus the rate's offset: bytes 0, 1, 2 at rate 50 give 258 + 1 = 259.
void CameraRev7::StartFrame(Frame* frame, const uint8_t* data, int type) {
  UpdateHardwareID(data[0]);
  frame->Reset();
  frame->SetFrameType(type);
  frame->SetFrameID(FrameIDOffset() + ((data[4] << 16) | (data[5] << 8) | data[6]));
}

void CameraRev7::DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) {
  StartFrame(frame, data, kVideoTypeSegment);
  DecodeSegments(frame, data + kHeaderBytes, length - kHeaderBytes - kTrailerBytes);
}

void CameraRev7::DecodeSegments(Frame* frame, const uint8_t* payload, int length) {
  DecodeSegmentRecords(frame, payload, length, false);
  SegmentsToObjects(frame);
  MergePrecisionObjects(frame);
}

// Reads 4-byte records and ignores an incomplete one at the end. Windowed records are whole pixels
// moved by the window's corner, with zero weights; the others are half pixels and not moved.
void CameraRev7::DecodeSegmentRecords(Frame* frame, const uint8_t* payload, int length, bool windowed) {
  // One reading of the window for the whole packet: the command thread may move it.
  const Window window = mImagerWindow;
  const int left = window.Left();
  const int top = window.Top();
  int count = 0;
  for (int offset = 0; offset + 4 <= length; offset += 4) {
    const int b0 = payload[offset];
    const int b1 = payload[offset + 1];
    const int b2 = payload[offset + 2];
    const int f = payload[offset + 3];
    const int start = b1 + 256 * ((f >> 1) & 1) + 512 * ((f >> 4) & 1) + 1024 * ((f >> 7) & 1);
    const int end = b2 + 256 * (f & 1) + 512 * ((f >> 3) & 1) + 1024 * ((f >> 6) & 1);
    const int row = b0 + 256 * ((f >> 2) & 1) + 512 * ((f >> 5) & 1);
    Segment* segment = frame->Segment(count);
    if (windowed) {
      segment->Set(start + left, row + top, end + left);
      segment->mWeight = 0;
      segment->mWeightedX = 0;
    } else {
      // Half pixels: the weights keep the sub-pixel ends.
      segment->Set((start - 1) >> 1, row, (end - 1) >> 1);
      segment->mWeight = end - start + 1;
      // For half-pixel ends 101 and 110 the segment covers 50 to 54 with weight 10 and weighted
      // sum 208 * 10 = 2080; divided by the weight this is 208, four times the centre 52.
      segment->mWeightedX = (start + end - 3) * (end - start + 1);
    }
    // The segment that fills the array is kept, and leaving here prevents a write past its end.
    if (++count == Frame::kMaxSegments) {
      PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
      break;
    }
  }
  frame->SetSegmentCount(count);
}

void CameraRev7::DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length) {
  StartFrame(frame, data, kVideoTypeGrayscale);
  if (!ValidateGrayscaleSize(data, length)) {
    // The frame keeps its type and id but is marked invalid, and no pixels are decoded.
    frame->SetInvalid(true);
    return;
  }
  // Checks the window again: the command thread may have changed it since.
  DecodeGrayscaleImage(frame, data + kHeaderBytes, length - kHeaderBytes - kTrailerBytes);
}

void CameraRev7::DecodeObjectPacket(Frame* frame, const uint8_t* data, int length) {
  StartFrame(frame, data, kVideoTypeObject);
  DecodeObjects(frame, data + kHeaderBytes, length - kHeaderBytes - kTrailerBytes);
}

void CameraRev7::DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) {
  DecodePrecisionRuns(frame, data, length, 3);
}

// Paints the packet's pixel runs into an image, then builds objects from the segments and refines
// them against the pixels.
void CameraRev7::DecodePrecisionRuns(Frame* frame, const uint8_t* data, int length, int headerSize) {
  const Window window = *this;  // width and height of one rectangle
  const int width = window.Width();
  const int height = window.Height();
  // Has to run before StartFrame resets the frame. Its result decides below whether the whole
  // image must be zeroed.
  const bool cleared = ClearPaintedRuns(frame, width, height);
  StartFrame(frame, data, kVideoTypePrecision);
  if (width <= 0 || height <= 0) {
    frame->SetInvalid(true);
    return;
  }
  // Computed in 64 bits before narrowing, after the test above has ruled out empty windows.
  const int64_t size = static_cast<int64_t>(width) * height;
  frame->AllocateImage(static_cast<int>(size), true);
  if (!cleared) frame->ZeroImage();
  // The same packet threshold serves both the painting and the later refinement, so the two agree
  // on which pixels count.
  const int threshold = data[8];

  // Runs never read past the trailer: the pixel bytes end 4 bytes before the packet.
  PaintPrecisionRuns(this, frame, data, 12, length - kTrailerBytes, width, height, threshold, headerSize,
                     headerSize == 4);
  SegmentsToObjects(frame);
  MergeObjects(frame);
  // Refinement needs the merged objects, and kMaxRefinedObjects bounds its work per frame.
  RefinePrecisionObjects(this, frame, width, height, threshold, kMaxRefinedObjects);
}

// --- revision 8 ---

void CameraRev8::AttachInput(cInputBase* input) { BindAndOpen(input, true); }

// The shared programming runs first. The transfer size is set only when an input is attached,
// large unless configuration byte 19 is 1.
void CameraRev8::SetStateInitializingSettings() {
  CameraRev7::SetStateInitializingSettings();
  if (cInputBase* input = Input()) input->SetLargeTransfers(ConfigByte19() != 1);
  WriteRegister(34, 16, 1, "----");
}

// The base call sets the size and window as well as a name, which is then replaced; the name must
// therefore be set afterwards.
void CameraRev8::ResetWindowFields() {
  CameraRev7::ResetWindowFields();
  char name[64];
  std::snprintf(name, sizeof(name), "Pointrel4 #%d", mSerial.load());
  SetName(name);
}

}  // namespace Visorium
