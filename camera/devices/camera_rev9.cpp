// The first USB camera with a 640 x 480 imager: revisions 9 and 18.
#include "camera/devices/camera_rev9.h"

#include "camera/devices/camera_rev4.h"
#include "camera/devices/device_image.h"
#include "camera/devices/precision_runs.h"
#include "camera/frames/compressed_frame.h"
#include "camera/lens/lens_distortion.h"
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <cstdio>

namespace Visorium {

namespace {

constexpr int kType3 = 3;
constexpr int kType5 = 5;
constexpr float kMaxRefinedArea = 400.0f;

int Bit(int value, int bit) { return (value >> bit) & 1; }

}  // namespace

CameraRev9::CameraRev9() {
  for (int v = 0; v < 256; ++v) {
    // The range 32..255 is stretched onto 0..255 and truncated, so 32 gives 0, 143 gives 126 and
    // 255 gives 255.
    mPixelWeights[v] = v < 32 ? 0 : static_cast<int32_t>(static_cast<float>(v - 32) / 223.0f * 255.0f);
  }
  mBlockControl = new cBlockControlMask(new cVisoriumBridge(this), kWidth, kHeight, 3);
}

// The command thread makes virtual calls, so it has to end while the overrides and members of this
// level still exist.
CameraRev9::~CameraRev9() { StopCommandThread(); }

void CameraRev9::GetDefaultLens(LensDistortion& lens) {
  lens.enabled = true;
  lens.cx = PhysicalWidth() / 2;
  lens.cy = PhysicalHeight() / 2;
  lens.fx = lens.fy = 630.0;
  lens.k1 = 0.06148224;
  lens.k2 = -0.6844258;
  lens.k3 = 0.01431334;
}

// --- device programming ---

void CameraRev9::ResetWindowFields() {
  // The fields are set before the Apply calls because ApplyIntensity takes its value from
  // mIntensity and not from an argument. The imager window is set to the full imager before
  // UpdateWindow runs.
  mFrameDecimation = 0;
  mGrayscaleDecimation = 0;
  mFrameRate = 120;
  mExposure = 399;
  mPhysicalWidth = kWidth;
  mPhysicalHeight = kHeight;
  mIntensity = 10;
  ApplyIntensity();
  ApplyExposure(399);
  mImagerWindow.Set(0, 0, kWidth - 1, kHeight - 1);
  UpdateWindow();
  char name[kMaxNameLength];
  std::snprintf(name, sizeof(name), "Nodarc5 #%d", mSerial.load());
  SetName(name);
}

void CameraRev9::SetStateInitializingSettings() {
  mState = kStateInitializingSettings;
  mThreshold = 150;
  mExposure = 399;
  mIntensity = 10;
  ApplyThreshold(150);
  ApplyExposure(399);
  ApplyIntensity();
  // Clears bits 0, 1, 4 and 5 of the LED bits and leaves the others as they were. The next call
  // rewrites the same register with level 0, since 255 falls into the top band.
  ApplyLED(0x33, false);
  ApplyStatusIntensity(255);
  ApplyClearBlockingMask();
  ApplyVideoType();
  ResetFramePool();
}

void CameraRev9::UploadEmbeddedImage() {
  const DeviceImage image = SelectDeviceImage(ImageFileName(), ImageSize());
  mCustomFPGAImage = image.custom;
  mCustomImageMismatch = image.mismatch;
  UploadImageAndInitialize(this, image.bytes);
}

void CameraRev9::InitializeFPGA(const uint8_t* status, int length) {
  // The reference is the built-in image even when a replacement file is the one that gets
  // uploaded.
  InitializeByCheckValue(this, status, length, BuiltInDeviceImage(ImageFileName(), ImageSize()));
}

void CameraRev9::ApplyExposure(int value) {
  // The field keeps the requested value unclamped; only the value sent is limited to 0..479. It
  // goes out as two packets, high byte first: 399 is 0x18F, so 0x01 and then 0x8F.
  mExposure = value;
  const int e = std::clamp(value, 0, 479);
  const uint8_t high[] = {0x23, 0x42, 0x08, static_cast<uint8_t>(e >> 8), 0, 0};
  const uint8_t low[] = {0x23, 0x42, 0x10, static_cast<uint8_t>(e & 0xFF), 0, 0};
  SendData(high, sizeof(high));
  SendData(low, sizeof(low));
}

void CameraRev9::ApplyIntensity() {
  // Clamped before the register arithmetic, which a stored value past 15 would overflow.
  const int value = std::clamp(mIntensity.load(), MinimumIntensity(), MaximumIntensity());
  // Bit 0 is set for a value of at least 1, and the even part of the value goes above it in steps
  // of 128. So 0 writes 0, 1 writes 1, and both 10 and 11 write 1281.
  WriteRegister(9, 16, value < 1 ? 0 : (value & ~1) * 128 + 1, "----");
}

void CameraRev9::ApplyIlluminationOff() {
  const uint8_t packet[] = {0x10, 0x00, 0x80};
  SendData(packet, sizeof(packet));
}

// The status level (from bit 8 up) and the LED bits share one register, so a change to either
// rewrites both from the stored fields.
void CameraRev9::WriteLEDRegister() { WriteRegister(4, 16, (mStatusLevel << 8) | mLEDBits, "----"); }

void CameraRev9::ApplyLED(int led, bool on) {
  mLEDBits = on ? (mLEDBits | led) : (mLEDBits & ~led);
  WriteLEDRegister();
}

void CameraRev9::ApplyAllLED(int value) {
  mLEDBits = value;
  WriteLEDRegister();
}

void CameraRev9::ApplyStatusIntensity(int value) {
  // The scale is inverted: 0..63 gives level 3, 64..127 gives 2, 128..191 gives 1 and anything
  // from 192 up gives 0.
  const int band = value >> 6;
  mStatusLevel = band == 0 ? 3 : band == 1 ? 2 : band == 2 ? 1 : 0;
  WriteLEDRegister();
}

void CameraRev9::ApplyVideoType() {
  WriteRegister(3, 16, mVideoType, "----");
  UpdateWindow();
}

void CameraRev9::TurnVideoOff() {
  const uint8_t off[] = {0x14, 0x01};
  const uint8_t first[] = {0x12, 0x01};
  const uint8_t second[] = {0x13, 0x01};
  // The off packet goes out five times before and five times after the two other packets. With the
  // two pauses the call blocks its thread for at least about 60 ms.
  for (int i = 0; i < 5; ++i) SendData(off, sizeof(off));
  Platform::SleepMilliseconds(10);
  SendData(first, sizeof(first));
  SendData(second, sizeof(second));
  for (int i = 0; i < 5; ++i) SendData(off, sizeof(off));
  Platform::SleepMilliseconds(50);
}

void CameraRev9::RequestConfigData() {
  for (uint8_t code : {0x12, 0x13, 0x17}) SendData(&code, 1);
}

void CameraRev9::Shutdown() { ShutdownFirstLine(this); }

// --- packets ---

bool CameraRev9::ValidatePacketHeader(const uint8_t* data, int length) {
  // Eight bytes are the 4-byte header plus the trailer, so the trailer reads below stay inside the
  // packet and length - 8 cannot go negative.
  if (!data || length < 8) return false;
  // Example: bytes 1, 0, 4 need a check byte of 1 ^ 0 ^ 4 ^ 0xAA = 0xAF. The trailer of a 20-byte
  // packet must then hold 12.
  if (data[3] != (data[0] ^ data[1] ^ data[2] ^ 0xAA)) return false;
  const uint32_t trailer = (static_cast<uint32_t>(data[length - 4]) << 24) |
                           (static_cast<uint32_t>(data[length - 3]) << 16) |
                           (static_cast<uint32_t>(data[length - 2]) << 8) | data[length - 1];
  return trailer == static_cast<uint32_t>(length - 8);
}

bool CameraRev9::DecodeRecord(Frame* frame, const CompressedFrame& record) {
  // The modules get the raw record before the base class decodes it into the frame.
  ModulesIncomingData(record.Data(), record.DataSize());
  return Camera::DecodeRecord(frame, record);
}

bool CameraRev9::DispatchPacket(Frame* frame, const uint8_t* data, int length, bool recorded) {
  // Cleared first so that the return value tells whether a decoder has set a type.
  frame->SetFrameType(kVideoTypeNone);
  const int type = data[2];
  switch (type) {
    case kVideoTypeSegment: DecodeSegmentPacket(frame, data, length); break;
    case kType3:
      // The interleave image belongs to the live reader thread.
      if (recorded) return false;
      if (mInterleave.empty()) mInterleave.assign(static_cast<size_t>(PhysicalWidth()) * PhysicalHeight(), 0);
      DecodeType3Packet(frame, data, length);
      break;
    case kVideoTypePrecision: DecodePrecisionPacket(frame, data, length); break;
    case kType5: DecodePrecisionPacket2(frame, data, length); break;
    default: return false;
  }
  // A live packet of another known type ends the interleaved sequence. The swap releases the
  // memory, which clear() would keep, and the next type 3 packet starts again from a zeroed image.
  // Recorded packets must not touch it.
  if (type != kType3 && !recorded) std::vector<uint8_t>().swap(mInterleave);
  return frame->FrameType() != kVideoTypeNone;
}

void CameraRev9::DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) {
  frame->Reset();
  frame->SetFrameType(kVideoTypeSegment);
  frame->SetFrameID(data[0]);
  // Rounding up keeps a partial record: 14 bytes hold 6 payload bytes and give 2 entries. The last
  // entry ends at byte length - 1 at the latest, so it never reads past the packet.
  const int entries = (length - 8 + 3) / 4;  // the last may be partial: it reads trailer bytes
  int count = 0;
  for (int k = 0; k < entries; ++k) {
    const uint8_t* q = data + 4 + 4 * k;
    const int f = q[3];
    const int row = q[0] + 256 * Bit(f, 2) + 256 * Bit(f, 5);
    // Columns arrive in half pixels, with their high bits spread over the flags byte. With q[1] =
    // 129 and only bit 4 set, 129 + 512 = 641 becomes column 320.
    const int start = static_cast<int>((q[1] + 1024 * Bit(f, 1) + 512 * Bit(f, 4) + 256 * Bit(f, 7)) * 0.5);
    const int end = static_cast<int>((q[2] + 1024 * Bit(f, 0) + 512 * Bit(f, 3) + 256 * Bit(f, 6)) * 0.5);
    frame->Segment(count++)->Set(start, row, end);
    // Stopping here keeps the next index below the maximum. The status is posted as soon as the
    // list is full, even if no record follows.
    if (count == Frame::kMaxSegments) {
      PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
      break;
    }
  }
  frame->SetSegmentCount(count);
  SegmentsToObjects(frame);
  MergeObjects(frame);
}

void CameraRev9::DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) {
  const int width = Window::Width();
  const int height = Window::Height();
  // Has to run before Reset, while the frame still holds its previous contents. If it returns
  // false, the whole image is zeroed below instead.
  const bool cleared = ClearPaintedRuns(frame, width, height);
  frame->Reset();
  frame->SetFrameType(kVideoTypePrecision);
  frame->SetFrameID(data[0]);
  if (width <= 0 || height <= 0) {
    frame->SetInvalid(true);
    return;
  }
  frame->AllocateImage(width * height, true);
  if (!cleared) frame->ZeroImage();
  // Painting and refinement both use the threshold carried by the packet, not mThreshold, which
  // may have changed since.
  const int threshold = data[4];
  // The runs end at the trailer: its bytes are no pixels.
  PaintPrecisionRuns(this, frame, data, 8, length - kTrailerBytes, width, height, threshold, 3, false);
  SegmentsToObjects(frame);
  MergeObjects(frame);
  RefinePrecisionObjects(this, frame, width, height, threshold, kMaxRefinedObjects, kMaxRefinedArea);
}

void CameraRev9::DecodePrecisionPacket2(Frame* frame, const uint8_t* data, int length) {
  frame->Reset();
  frame->SetFrameType(kType5);
  frame->SetFrameID(data[0]);
  const int width = Window::Width();
  const int height = Window::Height();
  int count = 0;
  // Only whole 8-byte records are read; a partial one before the trailer is ignored.
  for (int at = 4; at + 8 <= length - kTrailerBytes; at += 8) {
    const uint8_t* b = data + at;
    // Each record packs 64 bits, high bits first: start 10, row 9, run 10, weighted x 20, weight
    // 15. Bytes 0x19 0x0C 0x81 0x40 give start 100, row 100 and run 40, so the segment ends at
    // column 139.
    const int start = b[0] * 4 + (b[1] >> 6);
    const int row = (b[1] & 0x3F) * 8 + (b[2] >> 5);
    const int run = (b[2] & 0x1F) * 32 + (b[3] >> 3);
    const int weightedX = (((b[3] & 7) << 16) | (b[4] << 8) | b[5]) * 2 + (b[6] >> 7);
    const int weight = ((b[6] & 0x7F) << 8) | b[7];
    // An empty run would end before it starts.
    if (run < 1 || start >= width || row >= height || start + run > width) continue;
    // The index advances only for accepted records, so skipped ones leave no gaps in the list.
    Segment* segment = frame->Segment(count++);
    segment->Set(start, row, start + run - 1);
    segment->mWeightedX = weightedX;
    segment->mWeight = weight;
    if (count == Frame::kMaxSegments) {
      PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
      break;
    }
  }
  frame->SetSegmentCount(count);
  SegmentsToObjects(frame);
  MergeGrayscaleObjects(frame);
}

void CameraRev9::DecodeType3Packet(Frame* frame, const uint8_t* data, int length) {
  frame->Reset();
  frame->SetFrameType(kType3);
  frame->SetFrameID(data[0]);
  const int width = PhysicalWidth();
  const int height = PhysicalHeight();
  const size_t size = static_cast<size_t>(width) * height;
  // The buffer was sized when the sequence began. If the physical size has changed since, the
  // indexes below would not fit it, so the frame is marked invalid.
  if (width <= 0 || height <= 0 || mInterleave.size() != size) {
    frame->SetInvalid(true);
    return;
  }
  // Each packet fills every third row and every 64th column. A byte of 0x85 means phase 2 and
  // column 5: rows 2, 5, 8 and so on, columns 5, 69, 133 and so on.
  const int phase = data[4] >> 6;
  const int column = data[4] & 0x3F;
  // Pixels from the phase byte on, never into the trailer; rows past the image (phase 3
  // reaches row 480) are skipped.
  int at = 4;
  const int end = length - kTrailerBytes;
  for (int r = 0; r < height / 3 && at < end; ++r) {
    const int row = phase + 3 * r;
    for (int k = 0; k < width / 64 && at < end; ++k, ++at) {
      const int x = 64 * k + column;
      // The read position advances even when a pixel is skipped, which keeps the later pixels in
      // their places.
      if (row < height && x < width) mInterleave[static_cast<size_t>(row) * width + x] = data[at];
    }
  }
  frame->AllocateImage(static_cast<int>(size), false);
  // The frame gets the whole accumulated image, so it mixes this packet's pixels with those of
  // earlier ones.
  frame->CopyImage(mInterleave.data());
}

}  // namespace Visorium
