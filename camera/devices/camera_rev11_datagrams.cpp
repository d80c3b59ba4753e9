// Ethernet camera datagrams: sorting into replies, status reports, messages and frame
// data; joining numbered fragments; decoding each frame kind into a pooled frame. Runs
// on the input's receive thread (ParsePacket on the caller's). Every read is bounded by
// the datagram's length and every write by the frame's arrays and image.
#include "camera/devices/camera_rev11.h"
#include "camera/devices/precision_runs.h"

#include "camera/decompress/mjpeg_decompressor.h"

#include "camera/core/camera_command.h"
#include "camera/core/camera_module.h"
#include "camera/frames/compressed_frame.h"
#include "camera/util/little_endian.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace Visorium {

namespace {

// These four kinds share one layout: a 24-byte header with the fragment word at offset 18.
// Grayscale is left out because its header is 22 bytes long and its fragment word sits at offset
// 2.
bool IsFragmentKind(int kind) {
  return kind == CameraRev11::kKindSegments || kind == CameraRev11::kKindObjects ||
         kind == CameraRev11::kKindPrecision || kind == CameraRev11::kKindMJPEG;
}

// Bytes a joined frame of this kind needs before its payload; 0: no decoder.
int HeaderLength(int kind) {
  if (IsFragmentKind(kind)) return CameraRev11::kFragmentHeader;
  if (kind == CameraRev11::kKindGrayscale) return CameraRev11::kGrayscaleHeader;
  return 0;
}

// One grayscale fragment stands for one full imager row, so this is also the number of white bytes
// put in for each lost fragment.
constexpr int kRowBytes = CameraRev11::kPhysicalSize;

}  // namespace

// --- reassembly ---

CameraRev11::ReassemblyBuffer::ReassemblyBuffer(int capacity)
    : mData(new uint8_t[capacity > 0 ? capacity : 1]), mCapacity(std::max(capacity, 0)) {}

CameraRev11::ReassemblyBuffer::~ReassemblyBuffer() { delete[] mData; }

// Failure is sticky: after one wrong index, or one fragment too large for the space left,
// everything up to the next Reset is rejected. With 2 expected, the arrival of 3 fails the frame,
// and a late 2 no longer helps. A repeated index fails it in the same way.
void CameraRev11::ReassemblyBuffer::Append(int index, const uint8_t* data, int length) {
  if (length < 0) length = 0;
  if (!mFailed && index == mNextIndex &&
      static_cast<int64_t>(mFilled) + length <= static_cast<int64_t>(mCapacity)) {
    ++mAccepted;
    mGoodData.AddPacket(length);
    if (length > 0 && data) std::memcpy(mData + mFilled, data, static_cast<size_t>(length));
    mFilled += length;
    ++mNextIndex;
    return;
  }
  // Counts failed frames rather than failed fragments, so it must be tested before mFailed is set
  // below. Running out of capacity is counted here as well.
  if (!mFailed) ++mSequenceFailures;
  mBadData.AddPacket(length);
  ++mRejected;
  mFailed = true;
}

// The pointer stays owned by the buffer, and its bytes hold until the next frame is appended over
// them. mTaken keeps a second call for the same frame from raising the completed count again.
uint8_t* CameraRev11::ReassemblyBuffer::Data() {
  if (mFailed) return nullptr;
  if (!mTaken) {
    mTaken = true;
    ++mCompleted;
  }
  return mData;
}

// Rewinds for the next frame. The memory is kept and the counters and rate meters run on, since
// they describe the whole life of the buffer.
void CameraRev11::ReassemblyBuffer::Reset() {
  mNextIndex = 0;
  mFilled = 0;
  mTaken = false;
  mFailed = false;
}

// --- routing ---

void CameraRev11::RawDataReceived(const uint8_t* data, int length) {
  // Modules see each datagram before any check, so they also get null or very short ones.
  ModulesIncomingData(data, length);
  // Every kind is told by its first 3 bytes; shorter datagrams carry nothing.
  if (!data || length < 4) return;
  const int kind = U16(data);
  // Replies are tested before status reports because a reply may carry a small kind such as 7 too.
  // A third byte of 0xA0 has both bits and is a reply; 0x90 lacks 0x20 and is not.
  if (kind < 100 && (data[2] & 0x20) && (data[2] & 0x80)) {
    HandleReply(data, length);
    return;
  }
  if (kind == kKindStatus && !(data[2] & 0x80)) {
    HandleStatusReport(data, length);
    return;
  }
  // This kind has no decoder, so HandleFrameData counts it in the data rate and then drops it.
  if (kind == kKindSingle) {
    HandleFrameData(data, length);
    return;
  }
  if (kind == kKindMessage) {
    // The text need not be terminated: it ends with the datagram at the latest.
    const char* text = reinterpret_cast<const char*>(data + 4);
    InputMessage(std::string(text, strnlen(text, static_cast<size_t>(length - 4))).c_str());
    return;
  }
  if (IsFragmentKind(kind)) {
    HandleFragment(data, length, kind);
    return;
  }
  if (kind == kKindGrayscale) {
    HandleGrayscaleFragment(data, length);
    return;
  }
  // There is no return here: a sync datagram is counted as frame data, then also as out-of-band
  // data, and goes on to PacketReceived.
  if (kind == kKindSync) HandleFrameData(data, length);
  {
    cLockGuard guard(mOutOfBandLock);
    mOutOfBand.AddPacket(length);
  }
  PacketReceived(data, length);
}

void CameraRev11::PacketReceived(const uint8_t* data, int length) {
  if (data && length >= 2 && U16(data) == kKindEvent) NotifyListenersEvent();
}

// Replies are matched by order, not by content: the datagram goes to the oldest waiting command.
// That command stays at the head until it reports completion, so a reply spread over several
// datagrams reaches the same command. Runs on the receive thread.
void CameraRev11::HandleReply(const uint8_t* data, int length) {
  auto* command = static_cast<cCameraCommand*>(mPendingReplies.Peek());
  if (!command) return;  // nobody waits for it
  command->HandleReply(data, length);
  if (command->IsComplete()) {
    // Taken off the queue before its release, so that the queue does not keep a pointer to a
    // command this code has given up.
    mPendingReplies.Pop();
    command->Release();
  }
}

// The fields read are the temperature as a float at 12, the fan speed at 16 and three 4-byte
// versions at 20, 24 and 28, which is why 32 bytes are required. The fan speed arrives in eighths:
// a raw 400 becomes 50.0.
void CameraRev11::HandleStatusReport(const uint8_t* data, int length) {
  // A report without all its fields is ignored (and not answered).
  if (length < kStatusReportLength) return;
  SetFanSpeed(static_cast<float>(U32(data + 16)) * 0.125f);
  SetTemperature(F32(data + 12));
  {
    cLockGuard guard(mOutOfBandLock);
    std::memcpy(mBootloaderVersion, data + 20, 4);
    std::memcpy(mFirmwareVersion, data + 24, 4);
    std::memcpy(mFPGAVersion, data + 28, 4);
  }
  // The report's own kind goes back as a little-endian word, followed by 0x90. The lock is already
  // released here, so it is not held during the send.
  const uint8_t answer[4] = {kKindStatus, 0, 0x90, 0};
  if (cInputBase* input = Input()) input->SendRaw(answer, sizeof(answer));
}

// Joins the fragments of one frame and decodes it when the last one arrives. The buffer is rewound
// only at a last fragment, so if that one is lost, the next frame's fragment 0 does not match the
// expected index and that frame is rejected too; the one after it starts afresh.
void CameraRev11::HandleFragment(const uint8_t* data, int length, int kind) {
  (void)kind;
  // Any other fragmented kind ends grayscale reception: the large buffer is freed together with a
  // half-joined image and its counters, and the next grayscale fragment allocates a new one.
  delete mGrayscaleBuffer;
  mGrayscaleBuffer = nullptr;
  if (length < 20) return;  // no fragment word
  const int word = U16(data + 18);
  // The low 15 bits are the index and a set bit among the top four marks the last fragment: 0x8005
  // is fragment 5 and ends the frame, 0x8000 is a frame in a single datagram. The two masks
  // overlap, so an index must stay below 4096 not to end the frame by itself.
  const int index = word & 0x7FFF;
  // Fragment 0 is stored with its header, because the decoders read the kind and frame number from
  // the start of the joined data. Later fragments add just their payload; one without payload is
  // skipped and does not advance the expected index.
  if (index == 0) {
    mFrameBuffer->Append(0, data, length);
  } else if (length > kFragmentHeader) {
    mFrameBuffer->Append(index, data + kFragmentHeader, length - kFragmentHeader);
  }
  if (word & 0xF000) {
    // Decoding reads the reassembly buffer in place, so the Reset must come after it.
    if (!mFrameBuffer->Failed()) HandleFrameData(mFrameBuffer->Data(), mFrameBuffer->Size());
    mFrameBuffer->Reset();
  }
}

// Unlike the other kinds, a gap in the numbering does not fail the image: missing rows are filled
// in. A fragment that comes late or twice has an index behind the expected one and still fails it.
void CameraRev11::HandleGrayscaleFragment(const uint8_t* data, int length) {
  if (!mGrayscaleBuffer) mGrayscaleBuffer = new ReassemblyBuffer(kGrayscaleBufferSize);
  ReassemblyBuffer& buffer = *mGrayscaleBuffer;
  const int word = U16(data + 2);
  const int index = word & 0x7FFF;
  if (index == 0) {
    buffer.Append(0, data, length);
  } else {
    // Lost rows come out white; a row that no longer fits fails the frame.
    static const std::vector<uint8_t> white(kRowBytes, 255);
    // With 5 expected and 8 arriving, rows 5, 6 and 7 are filled and 8 is then appended normally.
    // The loop ends because each Append either advances the index or fails the buffer. If fragment
    // 0 itself was lost, the joined data starts with 255s instead of a header, reads as kind
    // 0xFFFF and is dropped by HandleFrameData.
    while (index > buffer.NextIndex() && !buffer.Failed()) {
      buffer.Append(buffer.NextIndex(), white.data(), kRowBytes);
    }
    if (length > kGrayscaleHeader) {
      buffer.Append(index, data + kGrayscaleHeader, length - kGrayscaleHeader);
    }
  }
  if (word & 0xF000) {
    if (!buffer.Failed()) HandleFrameData(buffer.Data(), buffer.Size());
    buffer.Reset();
  }
}

// --- frames ---

bool CameraRev11::AcquireFrameIndex(int32_t& index) {
  if (mFrameIndexQueue.AcquireFree(index)) return true;
  PostStatus(kStatusFrameQueueOverflow, 1.0, "Frame Queue Overflow");
  NotifyFrameQueueOverflow();
  return false;
}

void CameraRev11::DecodeByKind(Frame* frame, const uint8_t* data, int length) {
  switch (U16(data)) {
    case kKindSegments: DecodeSegmentPacket(frame, data, length); break;
    case kKindPrecision: DecodePrecisionPacket(frame, data, length); break;
    case kKindMJPEG: DecodeMJPEGPacket(frame, data, length); break;
    case kKindObjects: DecodeObjectPacket(frame, data, length); break;
    case kKindGrayscale: DecodeGrayscalePacket(frame, data, length); break;
    default:
      // A pooled frame still holds its previous contents, so it is reset before being marked
      // invalid.
      frame->Reset();
      frame->SetInvalid(true);
      break;
  }
}

// Takes one complete frame, header included, from the reassembly buffers or straight from a
// datagram. The data rate and status are updated before the checks, so they also cover frames that
// are then dropped.
void CameraRev11::HandleFrameData(const uint8_t* data, int length) {
  PostStatus(kStatusReceivingFrameData, 0.5, "Receiving Frame Data");
  AddDataRate(length);
  if (!data || length < 2) return;
  const int kind = U16(data);
  // Frames still in flight after a mode change are dropped.
  if (kind == kKindSegments && mVideoType != kVideoTypeSegment) return;
  if (kind == kKindGrayscale && mVideoType != kVideoTypeGrayscale) return;
  // Kinds without a decoder here (0x2000, 0x3000) and frames too short for their
  // header would deliver a frame that nothing filled.
  const int header = HeaderLength(kind);
  // Checked before a pool slot is taken, so these returns have nothing to give back. It also lets
  // the decoders step over the header without a check of their own.
  if (header == 0 || length < header) return;
  int32_t index;
  if (!AcquireFrameIndex(index)) return;
  Frame* frame = PoolFrame(index);
  DecodeByKind(frame, data, length);
  FinishAndDeliver(frame, index, data, length);
}

// When the frame is refused, its slot has already been returned and the frame must not be touched
// again. The packet bytes are settled before DeliverFrame, because afterwards others may be
// reading the frame.
void CameraRev11::FinishAndDeliver(Frame* frame, int32_t index, const uint8_t* data, int length) {
  if (!FinishParsedFrame(frame, true, index)) return;
  SetLastFrameID(frame->FrameID());
  KeepPacketBytes(frame, data, length);
  DeliverFrame(frame, index);
}

void CameraRev11::KeepPacketBytes(Frame* frame, const uint8_t* data, int length) {
  const int type = frame->FrameType();
  if (mRecording) {
    frame->SetCompressedData(data, length);
  } else if (!(mDeferredDecompression && (type == kVideoTypeGrayscale || type == kVideoTypeMJPEG))) {
    frame->SetCompressedData(nullptr, 0);
  }
}

// Null comes back only for an exhausted pool. For an unpooled frame the index is left as it was.
Frame* CameraRev11::FrameForParse(bool pooled, int32_t& index) {
  if (pooled) return AcquireFrameIndex(index) ? PoolFrame(index) : nullptr;
  Frame* frame = new Frame();
  frame->SetCamera(this);
  return frame;
}

// Modules are run for pooled frames only. On false the frame is gone, returned to the pool or
// deleted, and the caller must drop its pointer.
bool CameraRev11::FinishParsedFrame(Frame* frame, bool pooled, int32_t index) {
  FinishFrame(frame);
  if (pooled) ModulesProcessFrame(frame);
  if (AcceptFrame(frame)) return true;
  if (pooled) {
    ReleaseFreeIndex(index);
  } else {
    delete frame;
  }
  return false;
}

// The result depends on pooled: an unpooled frame is returned and belongs to the caller, while a
// pooled one is delivered and null is returned even on success. Content kinds 0 and 2 hold device
// packets and go through the same decoders as live data; other kinds go to DecodePreparsedFrame.
Frame* CameraRev11::ParsePacket(const CompressedFrame& record, bool pooled) {
  AddDataRate(record.DataSize());
  PostStatus(kStatusReceivingFrameData, 0.5, "Receiving Frame Data");
  int32_t index = -1;
  Frame* frame = FrameForParse(pooled, index);
  if (!frame) return nullptr;
  const int kind = record.ContentKind();
  const uint8_t* data = record.Data();
  const int length = record.DataSize();
  if (kind != 0 && kind != 2) {
    DecodePreparsedFrame(frame, record);
  } else if (data && length >= 2 && HeaderLength(U16(data)) > 0 && length >= HeaderLength(U16(data))) {
    DecodeByKind(frame, data, length);
  } else {
    frame->Reset();
    frame->SetInvalid(true);
  }
  // Set after decoding, since the decoders begin by resetting the frame, and before finishing, so
  // that the modules see the recorded time.
  frame->SetTimeStamp(record.TimeStamp());
  if (!FinishParsedFrame(frame, pooled, index)) return nullptr;
  KeepPacketBytes(frame, data, length);
  if (!pooled) return frame;
  SetLastFrameID(frame->FrameID());
  DeliverFrame(frame, index);
  return nullptr;
}

// --- decoders ---

void CameraRev11::DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) {
  frame->Reset();
  frame->SetFrameType(kVideoTypeSegment);
  if (length >= kFragmentHeader) frame->SetFrameID(FrameIDOffset() + static_cast<int>(U32(data + 20)));
  DecodeSegments(frame, data + kFragmentHeader, std::max(length - kFragmentHeader, 0));
}

// The payload is a stream of 16-bit words. A word with the top bit set selects the row for all
// following pairs; other words come in pairs of first and last column. The words 0x8005, 10, 20,
// 30, 40 give columns 10 to 20 and 30 to 40 in row 5. An odd last byte is ignored.
void CameraRev11::DecodeSegments(Frame* frame, const uint8_t* payload, int length) {
  const int words = std::max(length, 0) / 2;
  int row = 0;
  int count = 0;
  for (int w = 0; w < words;) {
    const int word = U16(payload + 2 * w);
    if (word & 0x8000) {
      row = word & 0x7FFF;
      ++w;
      continue;
    }
    if (w + 1 >= words) break;  // a start column without its end
    const int end = U16(payload + 2 * (w + 1));
    w += 2;
    // The limit is 831 for every imager of this line; a reversed pair is no run.
    if (end > kPhysicalSize - 1 || word > end) continue;
    frame->Segment(count)->Set(word, row, end);
    // Stops as soon as the array is full, so the next index is never written and the segments
    // found so far are still used.
    if (++count == Frame::kMaxSegments) {
      PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
      break;
    }
  }
  // The count has to be in place before objects are built from the segments.
  frame->SetSegmentCount(count);
  SegmentsToObjects(frame);
  MergeObjects(frame);
}

void CameraRev11::DecodeObjectPacket(Frame* frame, const uint8_t* data, int length) {
  frame->Reset();
  frame->SetFrameType(kVideoTypeObject);
  if (length >= kFragmentHeader) frame->SetFrameID(FrameIDOffset() + static_cast<int>(U32(data + 20)));
  DecodeObjects(frame, data + kFragmentHeader, std::max(length - kFragmentHeader, 0));
}

// Each 20-byte record holds x, y, roundness and area; its last four bytes are not read. Records
// beyond the object array are ignored.
void CameraRev11::DecodeObjects(Frame* frame, const uint8_t* records, int length) {
  constexpr int kRecord = 20;
  constexpr float kScale = 1024.0f;
  constexpr float kLimit = 2.0e9f;  // sums must stay within 32 bits
  const int n = std::min(std::max(length, 0) / kRecord, Frame::kMaxObjects);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const uint8_t* record = records + kRecord * i;
    const float x = F32(record);
    const float y = F32(record + 4);
    const float roundness = F32(record + 8);
    // The area arrives as a signed integer in units of 1/255: a raw 25500 is an area of 100.
    const float area = static_cast<float>(static_cast<int32_t>(U32(record + 12)) / 255.0);
    // A record whose centroid sums cannot be held is no object.
    const float areaSum = kScale * area;
    // The sums tested are 1024 times the area, alone and times x or y. Area 100 at x 400 gives
    // about 41 million and passes; area 5000 at x 500 gives 2.56 billion and is skipped. NaN needs
    // its own test because it compares false with any limit.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(areaSum) > kLimit ||
        std::fabs(areaSum * x) > kLimit || std::fabs(areaSum * y) > kLimit) {
      continue;
    }
    // Advances only for accepted records, so skipped ones leave no gaps in the object array.
    Object* object = frame->Object(kept++);
    object->Clear();
    object->SetCentroid(x, y, area, static_cast<int16_t>(kScale));
    object->SetRoundness(roundness);
  }
  frame->SetObjectCount(kept);
}

void CameraRev11::DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length) {
  frame->Reset();
  frame->SetFrameType(kVideoTypeGrayscale);
  frame->SetFrameID(0);
  DecodeGrayscaleImage(frame, data + kGrayscaleHeader, std::max(length - kGrayscaleHeader, 0));
}

namespace {

// Copies rows of rowBytes from the payload into an image of width x height, as far as
// both the image and the data reach; what the data does not cover is zero.
void CopyRows(Frame* frame, int width, int height, int rows, int rowBytes, const uint8_t* payload,
              int length) {
  if (width <= 0 || height <= 0) {
    frame->SetInvalid(true);
    return;
  }
  // Computed in 64 bits so that the product cannot overflow before it is narrowed.
  const int64_t size = static_cast<int64_t>(width) * height;
  const int copyRows = std::min(rows, height);
  const int copyBytes = std::min(rowBytes, width);
  // True only if the copied rows cover the whole image, in which case zeroing can be spared. For a
  // 640 x 480 window and rows of 832 bytes that takes 832 * 480 = 399360 bytes of payload.
  const bool complete = rowBytes >= width && rows >= height &&
                        static_cast<int64_t>(length) >= static_cast<int64_t>(rowBytes) * copyRows;
  frame->AllocateImage(static_cast<int>(size), !complete);
  uint8_t* image = frame->ImageBuffer();
  if (!image) return;
  for (int r = 0; r < copyRows; ++r) {
    const int64_t from = static_cast<int64_t>(r) * rowBytes;
    // Short data ends the copy, and the last row may be partial: 1000 bytes in rows of 832 fill
    // row 0 and the first 168 bytes of row 1.
    if (from >= length) break;
    const int n = static_cast<int>(std::min<int64_t>(copyBytes, length - from));
    std::memcpy(image + static_cast<int64_t>(r) * width, payload + from, static_cast<size_t>(n));
  }
  frame->CopyImage(nullptr);  // the image holds data now, not zeros
}

}  // namespace

// Payload rows are always 832 bytes apart, whatever the window; a narrower window takes the start
// of each row.
void CameraRev11::DecodeGrayscaleImage(Frame* frame, const uint8_t* payload, int length) {
  CopyRows(frame, Window::Width(), Window::Height(), kPhysicalSize, kPhysicalSize, payload, length);
}

// Here the payload rows are as wide as the window, so source and image have the same row spacing.
void CameraRev26::DecodeGrayscaleImage(Frame* frame, const uint8_t* payload, int length) {
  const int width = Window::Width();
  CopyRows(frame, width, Window::Height(), Window::Height(), width, payload, length);
}

void CameraRev11::DecodeMJPEGPacket(Frame* frame, const uint8_t* data, int length) {
  frame->Reset();
  frame->SetFrameType(kVideoTypeMJPEG);
  if (length >= kFragmentHeader) frame->SetFrameID(FrameIDOffset() + static_cast<int>(U32(data + 20)));
  const int code = length > kFragmentHeader ? data[kFragmentHeader] : -1;
  // The byte after the header is a quality code: 0 to 3 become 25, 50, 75 and 100, anything else
  // or a missing byte becomes 0.
  frame->SetMJPEGQuality(code >= 0 && code <= 3 ? 25 * (code + 1) : 0);
  const int width = PhysicalWidth();
  const int height = PhysicalHeight();
  // Allocated even when decompression is deferred, because DecompressMJPEG later writes into this
  // image without allocating one.
  frame->AllocateImage(width * height, false);
  // The whole datagram is stored, header included, as DecodeMJPEGImage skips the header itself. If
  // the bytes cannot be stored, the image is decoded at once.
  if (mDeferredDecompression && frame->SetCompressedData(data, length)) return;
  DecodeMJPEGImage(frame, data, length);
  frame->SetImageDecompressed(true);  // a later ImageData must not decode other bytes
}

void CameraRev11::DecompressMJPEG(Frame* frame) {
  DecodeMJPEGImage(frame, frame->CompressedData(), frame->CompressedDataSize());
}

void CameraRev11::DecodeMJPEGImage(Frame* frame, const uint8_t* data, int length) {
  const int width = PhysicalWidth();
  const int height = PhysicalHeight();
  if (data && length > kFragmentHeader + 1) {
    const uint8_t* jpeg = data + kFragmentHeader + 1;
    const int jpegLength = length - kFragmentHeader - 1;
    // The first taker wins: modules are asked before the camera's own decompressor, and whichever
    // reports success ends the work.
    if (ModulesProcessPacket(jpeg, jpegLength, frame, width, height)) return;
    if (mDecompressor && mDecompressor->ProcessPacket(this, jpeg, jpegLength, frame, width, height)) return;
  }
  // Nothing decoded it: the frame is dropped, and its image holds no unwritten bytes
  // for whoever still looks (a deferred frame was delivered already).
  if (frame->ImageBuffer()) std::memset(frame->ImageBuffer(), 0, static_cast<size_t>(frame->ImageSize()));
  frame->CopyImage(nullptr);
  frame->SetInvalid(true);
  PostStatus(kStatusMJPEGDecodeFail, 1.0, "MJPEG: Frame Not Decoded");
}

void CameraRev11::DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) {
  const int width = Window::Width();
  const int height = Window::Height();
  const int64_t size = static_cast<int64_t>(width) * height;
  // Only the runs the previous precision frame painted are cleared.
  const bool zeroed = ClearPaintedRuns(frame, width, height);
  frame->Reset();
  frame->SetFrameType(kVideoTypePrecision);
  if (length >= kFragmentHeader) frame->SetFrameID(FrameIDOffset() + static_cast<int>(U32(data + 20)));
  if (width <= 0 || height <= 0) {
    frame->SetInvalid(true);
    return;
  }
  frame->AllocateImage(static_cast<int>(size), true);
  if (!zeroed) frame->ZeroImage();
  uint8_t* image = frame->ImageBuffer();
  const int threshold = length > kFragmentHeader ? data[kFragmentHeader] : 0;

  int segments = 0;
  int runs = 0;
  bool overflow = false;
  int at = kFragmentHeader + 1;
  // A run takes at least 5 bytes: x, row and one pixel value.
  while (!overflow && length - at >= 5) {
    const int x = U16(data + at);
    const int row = U16(data + at + 2);
    at += 4;
    if (row >= height || x >= width) break;  // the rest of the datagram is unusable
    const int start = at;
    bool open = false;
    int openedAt = 0;
    int c = x;
    // Pixel values follow until a zero byte, which belongs to the run. With threshold 50, x 10 and
    // values 60, 80, 20, 90, 0, the segments are 10 to 11 and 13 to 13, and the painted run is 10
    // to 14. Pixels beyond the right edge are not written, but their bytes are still consumed so
    // that the next run header is found.
    while (at < length) {
      const int v = data[at++];
      if (c < width) {
        image[static_cast<int64_t>(row) * width + c] = static_cast<uint8_t>(v);
        if (v > threshold) {
          if (!open) {
            open = true;
            openedAt = c;
          }
        } else if (open) {
          open = false;
          if (segments < Frame::kMaxSegments) frame->Segment(segments++)->Set(openedAt, row, c - 1);
        }
      }
      ++c;
      if (v == 0) break;
    }
    const int count = at - start;
    if (runs < kMaxRuns && count > 0) frame->PaintedSegment(runs++)->Set(x, row, x + count - 1);
    // A segment is still open when the run passed the right edge or the data ended without a zero.
    // At width 832, a run from 830 with four bright values closes as 830 to 831.
    if (open && segments < Frame::kMaxSegments) {
      frame->Segment(segments++)->Set(openedAt, row, std::min(x + count - 1, width - 1));
    }
    if (segments >= Frame::kMaxSegments) {
      PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
      overflow = true;
    }
  }
  frame->SetSegmentCount(segments);
  frame->SetPaintedSegmentCount(runs);
  frame->CopyImage(nullptr);  // painted: no longer all zero
  // Needs the segment count set above; the refinement that follows in turn needs the merged
  // objects and the painted image.
  SegmentsToObjects(frame);
  MergeObjects(frame);

  // Sub-pixel centroids of small objects, weighted by the pixel map.
  RefinePrecisionObjects(this, frame, width, height, threshold, kMaxSmallObjects);
}

}  // namespace Visorium
