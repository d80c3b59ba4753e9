// The oldest USB cameras with a 353 x 288 imager: revisions 4, 5 and 6.
#include "camera/devices/camera_rev4.h"

#include "camera/devices/device_image.h"
#include "camera/frames/compressed_frame.h"
#include "camera/frames/time_stamp.h"
#include "camera/lens/lens_distortion.h"
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"

#include <cstdio>

namespace Visorium {

namespace {

// Brings up and runs the three oldest 353 x 288 camera classes: two assemble frames from streamed
// 4-byte segment entries, the third uses the base camera's packets. On the reader thread a
// datagram passes TakeDatagram, which makes sure a pooled frame is in progress; HandleFrameData
// then adds segments to it until an all-zero entry leads to FinishFrameInProgress, which delivers
// the frame or gives its index back. The free functions hold the exposure, image-loading and
// shutdown sequences that classes share, and the order of their packets is part of each sequence.
int Bit(int value, int bit) { return (value >> bit) & 1; }

// Both decoders test for this before decoding an entry, since all zeros marks the end of a frame
// and would otherwise become a segment at negative coordinates.
bool IsEndEntry(const uint8_t* q) { return q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0; }

// The flag byte supplies the ninth bit of each coordinate and the constants remove the imager's
// offsets. For {20, 100, 110, 0x40} the row is 20 - 12 = 8, the start 100 - 42 = 58 and the end
// 110 + 256 - 42 = 324. Nothing is clamped here, so small raw values give negative coordinates.
void SetFormatA(Segment* segment, const uint8_t* q) {
  const int f = q[3];
  const int row = q[0] + 256 * Bit(f, 5) - 12;
  const int start = q[1] + 256 * Bit(f, 7) - 42;
  const int end = q[2] + 256 * Bit(f, 6) - 42;
  segment->Set(start, row, end);
}

// Start and end arrive in half pixels with eleven bits, the row in whole lines with ten. For {31,
// 94, 104, 0} the row is 31 - 11 = 20, the start (94 - 74) >> 1 = 10 and the end (104 - 74) >> 1 =
// 15.
void SetFormatB(Segment* segment, const uint8_t* q) {
  const int f = q[3];
  const int row = q[0] + 512 * Bit(f, 2) + 256 * Bit(f, 5) - 11;
  const int start = (q[1] + 1024 * Bit(f, 1) + 512 * Bit(f, 4) + 256 * Bit(f, 7) - 74) >> 1;
  const int end = (q[2] + 1024 * Bit(f, 0) + 512 * Bit(f, 3) + 256 * Bit(f, 6) - 74) >> 1;
  segment->Set(start, row, end);
}

}  // namespace

// The value is split over two packets, low byte to 0x1C and then high byte to 0x1D: 300 (0x012C)
// sends 0x2C and 0x01. Bits above the sixteenth are dropped.
void SendImagerExposure(Camera* camera, int value) {
  const uint8_t low[] = {0x23, 0x40, 0x1C, static_cast<uint8_t>(value & 0xFF), 0, 0};
  const uint8_t high[] = {0x23, 0x40, 0x1D, static_cast<uint8_t>((value >> 8) & 0xFF), 0, 0};
  camera->SendData(low, sizeof(low));
  camera->SendData(high, sizeof(high));
}

// The steps must keep this order: 0x1B precedes the image, 0x20 follows it, and the settings
// command is queued only after both have been sent.
void UploadImageAndInitialize(Camera* camera, const std::vector<uint8_t>& image) {
  camera->SetState(kStateInitializingFPGA);
  const uint8_t begin[] = {0x1B};
  camera->SendData(begin, sizeof(begin));
  SendDeviceImage(camera, image, CameraRev5::kImageChunk);
  camera->WriteRegister(5, 16, 0x1000, "----");
  camera->RequestCameraStatus();
  const uint8_t complete[] = {0x20};
  camera->SendData(complete, sizeof(complete));
  camera->QueueCommand(new cCommand_InitializeCamera());
}

// Stores the 16-bit check value, high byte first (0x12, 0x34 gives 0x1234), even when it then
// proves different. A reply that is too short queues no command at all, so the bring-up does not
// advance from here.
void InitializeByCheckValue(Camera* camera, const uint8_t* status, int length,
                            const std::vector<uint8_t>& builtIn) {
  if (length < Camera::kStatusReplyMinimum) return;
  const int check = (status[3] << 8) | status[4];
  camera->SetFPGACheckValue(check);
  // Only the low 16 bits of the checksum are compared, because the reply carries no more.
  if (check == static_cast<int>(camera->Checksum(builtIn.data(), static_cast<int>(builtIn.size())) & 0xFFFF)) {
    camera->QueueCommand(new cCommand_InitializeCamera());
  } else {
    camera->QueueCommand(new cCommand_InitializeFPGA());
  }
}

// The packets go out first because they need the open input.
void ShutdownFirstLine(Camera* camera) {
  camera->ApplyIlluminationOff();
  camera->ApplyNumeric(false, 0);
  const uint8_t begin[] = {0x1B};
  camera->SendData(begin, sizeof(begin));
  // Nothing may run on the command thread once the device is closed.
  camera->StopCommandThread();
  // TakeInput may return null, in which case there is nothing to close.
  if (cInputBase* input = camera->TakeInput()) input->Close();
  if (camera->State() != kStateDisconnected) camera->SetState(kStateDisconnected);
}

// ============================================================== streamed line

CameraStreamed::CameraStreamed() {
  mBlockControl = new cBlockControlMask(new cVisoriumBridge(this), kWidth, kHeight, 3);
}

void CameraStreamed::SendStartBytes() {
  const uint8_t first[] = {0x12};
  const uint8_t second[] = {0x13};
  SendData(first, sizeof(first));
  SendData(second, sizeof(second));
}

// Has the layout of ApplyLED's packets, with a zero value byte for 0x80; that leaves the 0x70 LEDs
// to their own packets.
void CameraStreamed::ApplyIlluminationOff() {
  const uint8_t packet[] = {0x10, 0x00, 0x80};
  SendData(packet, sizeof(packet));
}

// The window's edges are inclusive, hence 352 and 287. The name comes from the derived class's
// format and is cut to fit the buffer.
void CameraStreamed::ResetWindowFields() {
  mPhysicalWidth = kWidth;
  mPhysicalHeight = kHeight;
  Window::Set(0, 0, kWidth - 1, kHeight - 1);
  char name[kMaxNameLength];
  std::snprintf(name, sizeof(name), NameFormat(), mSerial.load());
  SetName(name);
}

// The physical size must already be set, as the imager window is built from it; UpdateWindow comes
// last so that it works with the new rectangle.
void CameraStreamed::StoreInitialSettings() {
  mState = kStateInitializingSettings;
  mThreshold = 150;
  mExposure = 55;
  mIntensity = 15;
  mThresholdFlag1 = false;
  mThresholdFlag2 = false;
  mImagerWindow.Set(0, 0, PhysicalWidth() - 1, PhysicalHeight() - 1);
  UpdateWindow();
}

// 0x1D stores 0x0C, while 0x2D has another high nibble and leaves the previous bits in place.
void CameraStreamed::StoreStatusByte(uint8_t status) {
  if ((status & 0xF0) == 0x10) mStatusBits = status & 0x0C;
}

// A true result does not mean the datagram can be decoded: the caller must also look at tooShort,
// which is written only on that path. The status is posted even for a camera that is not started,
// but such bytes are not counted in the data rate.
bool CameraStreamed::TakeDatagram(const uint8_t* data, int length, bool& tooShort) {
  PostStatus(kStatusReceivingFrameData, 0.5, "Receiving Frame Data");
  if (!mStarted || !data) return false;
  AddDataRate(length);
  // A frame still in progress is carried on, which is how one frame spans several datagrams.
  if (!mProgress && !BeginFrame()) return false;
  tooShort = length < 4;
  if (tooShort) {
    PostStatus(kStatusInvalidPacket, 1.0, "Invalid Packet Received");
    mProgress->Reset();
    mProgress->SetInvalid(true);
  }
  return true;
}

// The index is kept beside the frame because delivery and release both need it.
bool CameraStreamed::BeginFrame() {
  int32_t index;
  if (!mFrameIndexQueue.AcquireFree(index)) {
    PostStatus(kStatusFrameQueueOverflow, 1.0, "Frame Queue Overflow");
    NotifyFrameQueueOverflow();
    return false;
  }
  mProgressIndex = index;
  mProgress = PoolFrame(index);
  mProgress->Reset();
  mProgress->SetFrameType(kVideoTypeSegment);
  mProgress->SetFrameID(mFrameCounter);
  // Frame ids run from 0 to 255 and wrap. The counter moves only when a frame was obtained, so an
  // overflow leaves no gap in the ids.
  mFrameCounter = (mFrameCounter + 1) & 0xFF;
  return true;
}

// Takes the frame out of progress before working on it, so the next datagram starts a fresh one
// and cannot write into a frame already handed on.
void CameraStreamed::FinishFrameInProgress(const uint8_t* data, int length) {
  Frame* frame = mProgress;
  const int index = mProgressIndex;
  mProgress = nullptr;
  mProgressIndex = -1;
  if (!frame) return;
  SegmentsToObjects(frame);
  MergeObjects(frame);
  FinishFrame(frame);
  // Modules run before the acceptance test, so they also see frames that are then rejected.
  ModulesProcessFrame(frame);
  if (!AcceptFrame(frame)) {
    // A rejected frame's index goes back to the free queue here; without this the pool would run
    // dry.
    ReleaseFreeIndex(index);
    return;
  }
  SetLastFrameID(frame->FrameID());
  if (mRecording && length <= Frame::kCompressedBufferSize) {
    frame->SetCompressedData(data, length);
  } else {
    // Clears the stored bytes, so a reused pool frame does not carry those of an earlier
    // recording.
    frame->SetCompressedData(nullptr, 0);
  }
  DeliverFrame(frame, index);
}

// ============================================================== revision 4

const char* CameraRev4::NameFormat() {
  switch (mModel.load()) {
    case 2: return "Pointrel3 #%d";
    case 4: return "Helivex3 #%d";
    default: return "Nodarc3 #%d";
  }
}

// The lens centre follows the physical size, so it is meaningful only after that has been set.
void CameraRev4::GetDefaultLens(LensDistortion& lens) {
  lens.enabled = true;
  lens.cx = PhysicalWidth() / 2;
  lens.cy = PhysicalHeight() / 2;
  lens.fx = lens.fy = 585.0;
  lens.k1 = 0.3023039;
  lens.k2 = -0.8324947;
  lens.k3 = 0;
}

// The open command is queued first because the two after it need an open device.
void CameraRev4::AttachInput(cInputBase* input) {
  BindInput(input);
  QueueCommand(new cCommand_Open(false));
  QueueCommand(new cCommand_TurnVideoOff());
  QueueCommand(new cCommand_ReadConfigData());
}

// The base call comes first: it sets the physical size from which the initial settings build the
// imager window.
void CameraRev4::ResetWindowFields() {
  CameraStreamed::ResetWindowFields();
  // No status read and no image: the configuration reply completes the bring-up.
  SetStateInitializingSettings();
  MarkInitializedUnlessDisconnected();
}

// Besides the stored values, the only packet sent directly here switches off the LEDs under 0x70.
void CameraRev4::SetStateInitializingSettings() {
  StoreInitialSettings();
  ApplyLED(0x70, false);
}

void CameraRev4::ApplyExposure(int value) {
  mExposure = value;
  SendImagerExposure(this, value);
}

// The packet is fixed and does not depend on the stored intensity.
void CameraRev4::ApplyIntensity() {
  const uint8_t packet[] = {0x10, 0x80, 0x80};
  SendData(packet, sizeof(packet));
}

// On sends 0xFF as the value byte, whatever LED is named; revision 5 repeats the LED byte there
// instead.
void CameraRev4::ApplyLED(int led, bool on) {
  const uint8_t packet[] = {0x10, static_cast<uint8_t>(on ? 0xFF : 0x00), static_cast<uint8_t>(led)};
  SendData(packet, sizeof(packet));
}

void CameraRev4::HandleFrameData(const uint8_t* data, int length) {
  bool tooShort = false;
  if (!TakeDatagram(data, length, tooShort)) return;
  // A short datagram ends its frame as an invalid one.
  if (tooShort || DecodeBlocks(mProgress, data, length)) FinishFrameInProgress(data, length);
}

// Counting resumes from the segments already in the frame, since earlier datagrams may have added
// some. The walk stops at the end entry, so this decoder finishes at most one frame per datagram.
bool CameraRev4::DecodeBlocks(Frame* frame, const uint8_t* data, int length) {
  int count = frame->SegmentCount();
  bool ended = false;
  WalkStreamedBlocks(
      data, length, [this](uint8_t status) { StoreStatusByte(status); },
      [&](const uint8_t* q) {
        if (IsEndEntry(q)) {
          ended = true;
          return false;
        }
        if (count >= Frame::kMaxSegments) return true;  // the frame's end may still come
        SetFormatA(frame->Segment(count++), q);
        // Reached once per frame, as further entries leave through the test above.
        if (count == Frame::kMaxSegments) PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
        return true;
      });
  frame->SetSegmentCount(count);
  return ended;
}

void CameraRev4::DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) {
  DecodeBlocks(frame, data, length);
}

// ============================================================== revision 5

void CameraRev5::GetDefaultLens(LensDistortion& lens) {
  lens.enabled = true;
  lens.cx = PhysicalWidth() / 2;
  lens.cy = PhysicalHeight() / 2;
  lens.fx = 425.0;
  lens.fy = 426.0;
  lens.k1 = -0.373921;
  lens.k2 = 0.419047;
  lens.k3 = 0;
}

// Sends no packets of its own for the settings; the pool is reset once they are stored.
void CameraRev5::SetStateInitializingSettings() {
  StoreInitialSettings();
  ResetFramePool();
}

// Its own image, with no replacement file.
void CameraRev5::UploadEmbeddedImage() {
  UploadImageAndInitialize(this, BuiltInDeviceImage("camerarev5.bit", kEmbeddedImageSize));
}

// Compares against the same image that UploadEmbeddedImage sends, so a device loaded by it goes
// straight on to its settings.
void CameraRev5::InitializeFPGA(const uint8_t* status, int length) {
  InitializeByCheckValue(this, status, length, BuiltInDeviceImage("camerarev5.bit", kEmbeddedImageSize));
}

// Only on and off are distinguished: levels 1 and 15 send the same packets, and anything below 1
// sends just the off packet.
void CameraRev5::ApplyIntensity() {
  if (mIntensity < 1) {
    ApplyLED(0x80, false);
    return;
  }
  const uint8_t packet[] = {0x10, 0x80, 0x80};
  SendData(packet, sizeof(packet));
  ApplyLED(0x80, true);
}

// The value byte repeats the LED byte when on: 0x20 gives {0x10, 0x20, 0x20}, and off gives {0x10,
// 0x00, 0x20}.
void CameraRev5::ApplyLED(int led, bool on) {
  const uint8_t packet[] = {0x10, static_cast<uint8_t>(on ? led : 0x00), static_cast<uint8_t>(led)};
  SendData(packet, sizeof(packet));
}

void CameraRev5::ApplyAllLED(int value) {
  const uint8_t packet[] = {0x10, static_cast<uint8_t>(value), 0x70};
  SendData(packet, sizeof(packet));
}

// Unlike revision 4, the walk goes on after an end entry, so one datagram may finish several
// frames and begin another.
void CameraRev5::HandleFrameData(const uint8_t* data, int length) {
  bool tooShort = false;
  // After a short datagram the emptied frame goes on filling.
  if (!TakeDatagram(data, length, tooShort) || tooShort) return;
  // Each usable datagram stamps the frame then in progress, so a frame spread over several keeps
  // the stamp of the last.
  mProgress->SetTimeStamp(CameraTimeStamp());
  WalkStreamedBlocks(
      data, length, [this](uint8_t status) { StoreStatusByte(status); },
      [&](const uint8_t* q) {
        if (IsEndEntry(q)) {
          FinishFrameInProgress(data, length);
          // With no free frame mProgress stays null, so the walk has to stop before the next entry
          // would use it.
          if (!BeginFrame()) return false;  // the rest of the datagram is dropped
          mProgress->SetSegmentCount(0);
          return true;
        }
        const int count = mProgress->SegmentCount();
        if (count >= Frame::kMaxSegments) return true;  // full: only the end entry counts
        SetFormatB(mProgress->Segment(count), q);
        mProgress->SetSegmentCount(count + 1);
        if (count + 1 < Frame::kMaxSegments) return true;
        PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
        return false;
      });
}

// Invalid records also return true: they yield a frame marked invalid rather than a failure.
bool CameraRev5::DecodeRecord(Frame* frame, const CompressedFrame& record) {
  frame->Reset();
  if (record.IsInvalid()) {
    PostStatus(kStatusInvalidPacket, 1.0, "Invalid Packet Received");
    frame->SetFrameType(kVideoTypeNone);
    frame->SetInvalid(true);
    return true;
  }
  frame->SetFrameType(record.FrameType());
  frame->SetFrameID(record.FrameID());
  // Bounds a recorded count to the frame's segment array: -1 becomes 0, and a count over the
  // maximum is cut to it.
  const int count = std::clamp(record.SegmentCount(), 0, Frame::kMaxSegments);
  for (int i = 0; i < count && record.Segments(); ++i) *frame->Segment(i) = record.Segments()[i];
  frame->SetSegmentCount(count);
  // The objects are rebuilt from the copied segments, as the record's own objects are not read
  // here.
  SegmentsToObjects(frame);
  MergeObjects(frame);
  return true;
}

void CameraRev5::Shutdown() { ShutdownFirstLine(this); }

// ============================================================== revision 6

void CameraRev6::ResetWindowFields() {
  mPhysicalWidth = CameraStreamed::kWidth;
  mPhysicalHeight = CameraStreamed::kHeight;
  Window::Set(0, 0, CameraStreamed::kWidth - 1, CameraStreamed::kHeight - 1);
  char name[kMaxNameLength];
  std::snprintf(name, sizeof(name), "Ruskan #%d", mSerial.load());
  SetName(name);
}

// Fields are stored first, then the matching packets are sent. The physical size must be set
// beforehand for the full-imager window, and the frame pool is reset last.
void CameraRev6::SetStateInitializingSettings() {
  mState = kStateInitializingSettings;
  mThreshold = 150;
  mExposure = 55;
  mIntensity = 15;
  mFrameRate = 100;
  mThresholdFlag1 = false;
  mThresholdFlag2 = false;
  ApplyThreshold(150);
  ApplyExposure(55);
  ApplyIlluminationOff();
  ApplyFrameRate(100);
  ApplyFrameDecimation(0);
  ApplyGrayscaleDecimation(0);
  mImagerWindow.Set(0, 0, PhysicalWidth() - 1, PhysicalHeight() - 1);
  UpdateWindow();
  ApplyVideoType();
  ResetFramePool();
}

// Shares revision 4's two-packet write: the initial 55 goes out as 0x37 and then 0x00.
void CameraRev6::ApplyExposure(int value) {
  mExposure = value;
  SendImagerExposure(this, value);
}

}  // namespace Visorium
