// Camera wire protocol: packet checks, frame decoders, aggregation of segments and
// object fragments, delivery of finished frames, replies, and the packets the base
// class sends. Multi-byte values are big-endian on the wire except the object and
// link counts of object packets (16-bit little-endian).
#include "camera/core/camera.h"

#include "camera/core/camera_command.h"
#include "camera/core/camera_listener.h"
#include "camera/core/camera_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Visorium {

namespace {

// Frame types as the packet's byte 1 carries them (AND 0x3F).
constexpr int kPacketSegments = 0;
constexpr int kPacketGrayscale = 1;
constexpr int kPacketObjects = 2;
constexpr int kPacketType3 = 3;
constexpr int kPacketPrecision = 4;
constexpr int kPacketPrecision2 = 5;
constexpr int kPacketMJPEG = 6;
constexpr int kPacketMJPEG2 = 7;

// Header bytes 0..3 and footer bytes 8 from the end frame the payload.
constexpr int kHeaderBytes = 4;
constexpr int kFrameBytes = 12;

// Merge pairs keep the pointers they were recorded with, and such an object may since have been
// absorbed. Following MergeParent() to its end finds the object that now holds the fragment: with
// pairs (A, B) and (B, C), B is already part of A when the second pair is resolved, so C goes into
// A.
Object* RootObject(Object* object) {
  // Absorption never forms a cycle; the bound only guards frames filled elsewhere.
  for (int steps = 0; object->MergeParent() && steps < Frame::kMaxObjects; ++steps) {
    object = object->MergeParent();
  }
  return object;
}

// Object record of an object packet, bytes o0..o7.
struct ObjectRecord {
  // A view into the caller's buffer, not a copy: Store() and writes through o change the record in
  // place. The 24-bit sums are scattered over the bytes; with o[1] = 1, o[0] = 2 and o[3] = 3,
  // XSum() is 65536 + 512 + 3 = 66051.
  uint8_t* o;
  int XSum() const { return o[1] * 65536 + o[0] * 256 + o[3]; }
  int YSum() const { return o[2] * 65536 + o[5] * 256 + o[4]; }
  int Count() const { return o[7] * 256 + o[6]; }
  int MergeTarget() const { return o[4]; }
  // A field with all its bits set has hit its ceiling and may no longer give a true sum, so one
  // such field is enough to mark the record.
  bool Saturated() const {
    return (o[1] == 0xFF && o[0] == 0xFF && o[3] == 0xFF) ||
           (o[2] == 0xFF && o[5] == 0xFF && o[4] == 0xFF) || (o[7] == 0xFF && o[6] == 0xFF);
  }
  void Store(int xSum, int ySum, int count) {
    o[1] = static_cast<uint8_t>(xSum >> 16);
    o[0] = static_cast<uint8_t>(xSum >> 8);
    o[3] = static_cast<uint8_t>(xSum);
    o[2] = static_cast<uint8_t>(ySum >> 16);
    o[5] = static_cast<uint8_t>(ySum >> 8);
    o[4] = static_cast<uint8_t>(ySum);
    o[7] = static_cast<uint8_t>(count >> 8);
    o[6] = static_cast<uint8_t>(count);
  }
};

}  // namespace

// --- entry points (input thread) ---

void Camera::RawDataReceived(const uint8_t* data, int length) {
  ModulesIncomingData(data, length);
  HandleFrameData(data, length);
}

void Camera::PacketReceived(const uint8_t* data, int length) {
  ModulesIncomingCommunication(data, length);
  if (!data || length < 2) return;
  int packetClass = data[1] & 0xF0;
  if (packetClass == 0x00) return;
  if (packetClass == 0x10) {
    HandleFrameData(data, length);
    AddDataRate(length);
    return;
  }
  // A reply: the first pending command of its class takes it; pending commands ahead
  // of it that wait for another class are completed without a value.
  while (void* item = mPendingReplies.Pop()) {
    // Matching relies on pending commands standing in the order their requests were sent. If
    // commands wait for classes 0x40, 0x20 and 0x20 and a 0x20 reply comes, the first ends without
    // a value, the second takes the reply and the third stays queued. A reply that fits no command
    // empties the queue.
    cCameraCommand* command = static_cast<cCameraCommand*>(item);
    if (command->ReplyType() != packetClass) {
      command->MarkDone();
      command->Release();
      continue;
    }
    command->HandleReply(data + 1, length - 1);
    // Done only after the handler: a waiter reads the value once it sees done.
    command->MarkDone();
    command->Release();
    return;
  }
}

void Camera::FrameReceived(Frame* source) {
  if (!source) return;
  int32_t index;
  if (!mFrameIndexQueue.AcquireFree(index)) return;
  if (source->FrameType() == kPacketSegments) SegmentsToObjects(source);
  Frame* frame = &mFrames[index];
  frame->CopyFrom(*source);
  ModulesProcessFrame(frame);
  if (!AcceptFrame(frame)) {
    mFrameIndexQueue.ReleaseFree(index);
    return;
  }
  mLastFrameID = frame->FrameID();
  DeliverFrame(frame, index);
}

// Takes over the pool index from the caller. It stays with a module that keeps the frame, goes to
// the filled queue, or returns to the free list when that queue refuses it. Listeners are told
// only after the frame has been queued.
void Camera::DeliverFrame(Frame* frame, int index) {
  if (ModulesPostFrame(frame)) return;  // a module keeps it
  if (!mFrameIndexQueue.PushFilled(index)) {
    mFrameIndexQueue.ReleaseFree(index);
    return;
  }
  NotifyFrameAvailable();
}

void Camera::MarkPacketInvalid(Frame* frame, int length) {
  PostStatus(kStatusInvalidPacket, 1.0, "Invalid Packet Received");
  frame->Reset();
  if (length >= kHeaderBytes) frame->SetFrameType(kVideoTypeNone);
  frame->SetInvalid(true);
}

// Picks the decoder by the low six bits of byte 1. False means that the frame holds nothing to
// deliver, and the caller must then give it back.
bool Camera::DispatchPacket(Frame* frame, const uint8_t* data, int length, bool recorded) {
  // A decoder that fills the frame resets it; one that leaves the marker did nothing,
  // and the frame (which still holds its previous use) is not delivered.
  frame->SetFrameType(kVideoTypeNone);
  switch (data[1] & 0x3F) {
    case kPacketSegments: DecodeSegmentPacket(frame, data, length); break;
    case kPacketGrayscale: DecodeGrayscalePacket(frame, data, length); break;
    case kPacketObjects: DecodeObjectPacket(frame, data, length); break;
    case kPacketPrecision: DecodePrecisionPacket(frame, data, length); break;
    case kPacketMJPEG: DecodeMJPEGPacket(frame, data, length); break;
    case kPacketType3:
      if (recorded) return false;
      DecodeType3Packet(frame, data, length);
      break;
    case kPacketMJPEG2:
      if (!recorded && !DecodesLiveType7()) return false;
      DecodeMJPEGPacket(frame, data, length);
      // Relabelled so that later tests for kVideoTypeMJPEG, such as those for deferred
      // decompression, cover type 7 too. The marker of a decoder that did nothing must survive, or
      // an unfilled frame would be delivered.
      if (frame->FrameType() != kVideoTypeNone) frame->SetFrameType(kVideoTypeMJPEG);
      break;
    default: return false;
  }
  return frame->FrameType() != kVideoTypeNone;
}

void Camera::HandleFrameData(const uint8_t* data, int length) {
  PostStatus(kStatusReceivingFrameData, 0.5, "Receiving Frame Data");
  if (!mStarted) return;
  AddDataRate(length);
  int32_t index;
  // From here on this method holds the index, and each way out must release it or hand it to
  // DeliverFrame(); a path that forgets leaves the pool one frame smaller.
  if (!mFrameIndexQueue.AcquireFree(index)) {
    PostStatus(kStatusFrameQueueOverflow, 1.0, "Frame Queue Overflow");
    NotifyFrameQueueOverflow();
    return;
  }
  Frame* frame = &mFrames[index];
  // A packet larger than a frame can record is not a packet of this protocol.
  bool fits = data && length <= Frame::kCompressedBufferSize;
  // fits comes first, so null or oversized input is not examined and posts no checksum status. A
  // failed test still yields a frame, marked invalid, while a packet that no decoder handles
  // yields none.
  if (fits && ValidatePacketHeader(data, length) && length >= MinimumPacketLength()) {
    if (!DispatchPacket(frame, data, length, false)) {
      mFrameIndexQueue.ReleaseFree(index);
      return;
    }
  } else {
    MarkPacketInvalid(frame, length);
  }
  frame->Finalize();
  ModulesProcessFrame(frame);
  if (!AcceptFrame(frame)) {
    mFrameIndexQueue.ReleaseFree(index);
    return;
  }
  mLastFrameID = frame->FrameID();
  // Recording keeps the raw packet with the frame, even an invalid one if it fits and was
  // accepted. Otherwise the compressed data is cleared, except for an MJPEG frame under deferred
  // decompression, which is left as its decoder set it.
  if (mRecording && fits) {
    frame->SetCompressedData(data, length);
  } else if (!(mDeferredDecompression && frame->FrameType() == kVideoTypeMJPEG)) {
    frame->SetCompressedData(nullptr, 0);
  }
  DeliverFrame(frame, index);
}

// --- checks ---

bool Camera::ValidatePacketHeader(const uint8_t* data, int length) {
  if (!data || length < 8) return false;
  // Byte 2 must be the XOR of the other three header bytes and 0xAA. For 0x12, 0x00 and 0x05 that
  // is 0x17 ^ 0xAA = 0xBD.
  if (data[2] != (data[0] ^ data[1] ^ data[3] ^ 0xAA)) {
    PostStatus(kStatusHeaderCRCFail, 1.0, "Packet Header CRC Fail");
    return false;
  }
  if (data[1] & 0x80) return true;
  if (data[length - 6] != (data[length - 5] ^ data[length - 7] ^ data[length - 8] ^ 0x0F)) {
    PostStatus(kStatusFooterCRCFail, 1.0, "Packet Footer CRC Fail");
    return false;
  }
  return true;
}

bool Camera::ValidateGrayscaleSize(const uint8_t* data, int length) {
  (void)data;
  // 64-bit, so that the product cannot overflow. The length must match exactly, at one byte per
  // pixel: a 640 x 480 window needs 307200 + 12 = 307212 bytes. An empty window fails whatever the
  // length.
  int64_t width = Window::Width();
  int64_t height = Window::Height();
  if (width > 0 && height > 0 && length == width * height + kFrameBytes) return true;
  PostStatus(kStatusGrayscaleSizeFail, 1.0, "Grayscale Packet Size Fail");
  return false;
}

bool Camera::AcceptFrame(Frame* frame) {
  int type = frame->FrameType();
  return (!frame->IsInvalid() || mSendInvalidFrames) &&
         (!frame->HasNoObjects() || mSendEmptyFrames || type == 1 || type == 3 || type == 6);
}

// A running 32-bit value that wraps on overflow. The bytes 0x01, 0x02 give (0 + 1) ^ 0x10 = 0x11,
// then (0x11 + 2) ^ 0x20 = 0x33. No data gives 0.
uint32_t Camera::Checksum(const uint8_t* data, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) {
    uint32_t b = data[i];
    r = (r + b) ^ (b << 4);
  }
  return r;
}

// --- decoders ---

void Camera::DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) {
  UpdateHardwareID(data[0]);
  frame->Reset();
  frame->SetFrameType(kVideoTypeSegment);
  frame->SetFrameID(data[3]);
  DecodeSegments(frame, data + kHeaderBytes, std::max(length - kFrameBytes, 0));
}

void Camera::DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length) {
  UpdateHardwareID(data[0]);
  frame->Reset();
  frame->SetFrameType(kVideoTypeGrayscale);
  frame->SetFrameID(data[3]);
  if (ValidateGrayscaleSize(data, length)) {
    DecodeGrayscaleImage(frame, data + kHeaderBytes, length - kFrameBytes);
  } else {
    frame->SetInvalid(true);
  }
}

void Camera::DecodeObjectPacket(Frame* frame, const uint8_t* data, int length) {
  UpdateHardwareID(data[0]);
  frame->Reset();
  frame->SetFrameType(kVideoTypeObject);
  frame->SetFrameID(data[3]);
  DecodeObjects(frame, data + kHeaderBytes, std::max(length - kFrameBytes, 0));
}

void Camera::DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) {
  (void)length;  // callers pass at least 12 bytes
  UpdateHardwareID(data[0]);
  frame->Reset();
  frame->SetFrameType(kVideoTypePrecision);
  frame->SetFrameID((data[4] << 16) | (data[5] << 8) | data[6]);
}

void Camera::DecodePrecisionPacket2(Frame* frame, const uint8_t* data, int length) {
  (void)length;
  UpdateHardwareID(data[0]);
  frame->Reset();
  frame->SetFrameType(kPacketPrecision2);
  frame->SetFrameID((data[4] << 16) | (data[5] << 8) | data[6]);
}

void Camera::DecodeSegments(Frame* frame, const uint8_t* payload, int length) {
  int count = 0;
  for (int offset = 0; offset + 4 <= length; offset += 4) {
    int b0 = payload[offset];
    int b1 = payload[offset + 1];
    int b2 = payload[offset + 2];
    int b3 = payload[offset + 3];
    // b3 supplies the high bits of the three values: two for the row and three for each run end.
    // For the bytes 0x10, 0x0A, 0x0D, 0x04 only bit 2 is set, so the row is 16 + 256 = 272, with c
    // = 10 and d = 13.
    int row = b0 + 256 * ((b3 >> 2) & 1) + 512 * ((b3 >> 5) & 1);
    // Run ends in half pixels.
    int c = b1 + 256 * ((b3 >> 1) & 1) + 512 * ((b3 >> 4) & 1) + 1024 * ((b3 >> 7) & 1);
    int d = b2 + 256 * (b3 & 1) + 512 * ((b3 >> 3) & 1) + 1024 * ((b3 >> 6) & 1);
    Segment* segment = frame->Segment(count);
    segment->Set(c / 2, row, d / 2);
    // Weights stay in half pixels while the stored ends are whole pixels. For c = 10 and d = 13
    // the run covers pixels 5 to 6, the weight is 4 and mWeightedX is 23 * 4 = 92, four times the
    // sum of the positions in pixels; 92 / 4 / 4 gives the centre, 5.75.
    segment->mWeight = d - c + 1;
    segment->mWeightedX = (c + d) * (d - c + 1);
    if (++count == Frame::kMaxSegments) {
      PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
      break;
    }
  }
  frame->SetSegmentCount(count);
  SegmentsToObjects(frame);
  MergePrecisionObjects(frame);
}

void Camera::DecodeGrayscaleImage(Frame* frame, const uint8_t* payload, int length) {
  int64_t size = static_cast<int64_t>(Window::Width()) * Window::Height();
  if (size <= 0 || size > length) {
    frame->SetInvalid(true);
    return;
  }
  frame->AllocateImage(static_cast<int>(size), false);
  frame->CopyImage(payload);
}

void Camera::DecodeObjects(Frame* frame, const uint8_t* payload, int length) {
  if (length < 4) {
    frame->SetInvalid(true);
    return;
  }
  int n = payload[0] | (payload[1] << 8);
  int m = payload[2] | (payload[3] << 8);
  // The two counts must account for the payload exactly, which keeps the record and link accesses
  // below inside it. Two records and one link take 16 + 4 + 4 = 24 bytes.
  if (length != 8 * n + 4 * m + 4) {
    frame->SetInvalid(true);
    return;
  }
  // Merge pairs are not kept for object packets; the count is shown, within the
  // frame's limit.
  frame->SetMergeCount(std::min(m, Frame::kMaxMerges));

  // The records are aggregated in place, in a copy: the input's buffer stays its own
  // and a recorded packet replays the same way every time.
  thread_local std::vector<uint8_t> scratch;
  // The buffer only grows and may be longer than this payload, so bounds come from n and m, not
  // from its size. Being per thread, it is not shared between live input and playback.
  if (scratch.size() < static_cast<size_t>(length)) scratch.resize(length);
  std::memcpy(scratch.data(), payload, length);
  uint8_t* records = scratch.data() + 4;
  const uint8_t* links = records + 8 * n;
  auto record = [records](int number) { return ObjectRecord{records + 8 * (number - 1)}; };
  // Follows the forwarding numbers that earlier links left behind. After link (1, 2) record 2 has
  // count 0 and target 1, so link (2, 3) resolves to records 1 and 3. Targets can also come
  // straight from the packet, so one outside 1..n ends the walk and the step limit ends a loop.
  auto root = [&](int number) {
    for (int steps = 0; steps < 256; ++steps) {
      ObjectRecord r = record(number);
      if (r.Count() != 0 || r.MergeTarget() == 0) break;
      int target = r.MergeTarget();
      if (target < 1 || target > n) break;
      number = target;
    }
    return number;
  };

  for (int j = 0; j < m; ++j) {
    int a = links[4 * j + 2];
    int b = links[4 * j + 3];
    if (a < 1 || a > n || b < 1 || b > n) continue;
    int first = root(a);
    int second = root(b);
    // Earlier links have already joined these fragments; going on would add the record to itself
    // and then empty it.
    if (first == second) continue;
    ObjectRecord r1 = record(first);
    ObjectRecord r2 = record(second);
    // A saturated target keeps its values, but the other record is still folded away below. If the
    // second record is saturated, the clamp brings the same field of the first to its ceiling, so
    // the mark carries over.
    if (!r1.Saturated()) {
      r1.Store(std::min(r1.XSum() + r2.XSum(), 0xFFFFFF), std::min(r1.YSum() + r2.YSum(), 0xFFFFFF),
               std::min(r1.Count() + r2.Count(), 0xFFFF));
    }
    // Count 0 with a number in o[4] turns the record into a forwarder to first. One byte is
    // enough, since link ends and targets are single bytes and no record number reached here
    // exceeds 255.
    r2.o[6] = 0;
    r2.o[7] = 0;
    r2.o[4] = static_cast<uint8_t>(first);
  }

  int made = 0;
  int examined = std::min(n, Frame::kMaxObjects);
  for (int k = 1; k <= examined; ++k) {
    ObjectRecord r = record(k);
    if (r.Count() == 0 && r.MergeTarget() != 0) continue;  // a merged fragment
    Object* object = frame->Object(made++);
    object->Clear();
    object->SetFromSums(r.XSum(), r.YSum(), r.Count());
  }
  if (examined == Frame::kMaxObjects) PostStatus(kStatusObjectOverflow, 1.0, "Object Overflow");
  frame->SetObjectCount(made);
}

// --- aggregation ---

void Camera::SegmentsToObjects(Frame* frame) {
  // One pass over runs in ascending row order, comparing each with the runs of the row just above.
  // A run that touches an object there joins it; each further contact is noted as a pair for later
  // merging. With runs 0..2 and 6..8 on row 1 and 0..8 on row 2, the third joins the first object
  // and pairs it with the second, so a U shape can end up as one object.
  int count = std::clamp(frame->SegmentCount(), 0, Frame::kMaxSegments);
  if (count == 0) {
    frame->SetObjectCount(0);
    return;
  }
  int previous = -1;  // first index of the previous row
  int current = 0;    // first index of the current row
  int merges = 0;
  int objects = 0;
  for (int i = 0; i < count; ++i) {
    Segment* s = frame->Segment(i);
    s->mNext = nullptr;
    s->mOwner = nullptr;
    if (s->Row() > frame->Segment(current)->Row()) {
      previous = current;
      current = i;
    }
    Object* owner = nullptr;
    if (previous >= 0 && frame->Segment(previous)->Row() + 1 == s->Row()) {
      for (int t = previous; t < current; ++t) {
        // One pixel of slack at either end: under a run of 4..6, a run starting at 7 still touches
        // and one starting at 8 does not.
        Segment* above = frame->Segment(t);
        // Diagonal contact counts.
        if (s->Left() > above->Right() + 1 || s->Right() < above->Left() - 1) continue;
        Object* other = above->mOwner;
        if (!other) continue;
        if (!owner) {
          other->AddSegment(s);
          owner = other;
        } else if (merges < Frame::kMaxMerges) {
          ObjectPair& pair = frame->MergeEntry(merges++);
          pair.first = owner;
          pair.second = other;
        }
      }
    }
    if (merges == Frame::kMaxMerges) {
      PostStatus(kStatusAggregationOverflow, 1.0, "Aggregation Overflow");
    }
    // Once the object table is full, a run without contact stays unowned, and the runs beneath it
    // skip it because its owner is null.
    if (!owner && objects < Frame::kMaxObjects) {
      Object* object = frame->Object(objects++);
      object->Clear();
      object->AddSegment(s);
    }
  }
  if (objects == Frame::kMaxObjects) PostStatus(kStatusObjectOverflow, 1.0, "Object Overflow");
  frame->SetMergeCount(merges);
  frame->SetObjectCount(objects);
}

namespace {

// Resolves the merge pairs, removes absorbed objects and returns the remaining count.
int AbsorbMergedObjects(Frame* frame) {
  int merges = std::clamp(frame->MergeCount(), 0, Frame::kMaxMerges);
  for (int i = 0; i < merges; ++i) {
    ObjectPair& pair = frame->MergeEntry(i);
    if (!pair.first || !pair.second) continue;
    Object* first = RootObject(pair.first);
    Object* second = RootObject(pair.second);
    first->Absorb(second);
  }
  int count = std::clamp(frame->ObjectCount(), 0, Frame::kMaxObjects);
  // Closes gaps by moving the last surviving object into the first hole, so the order is not kept.
  // With 0 and 2 alive and 1 absorbed, object 2 is copied to slot 1, its old slot is marked merged
  // so that the end moves back, and the count becomes 2. No objects gives end = -1 and a count of
  // 0.
  int end = count - 1;
  while (end > 0 && frame->Object(end)->IsMerged()) --end;
  for (int i = 0; i < end; ++i) {
    if (!frame->Object(i)->IsMerged()) continue;
    *frame->Object(i) = *frame->Object(end);
    frame->Object(end)->mMerged = 1;
    while (end > 0 && frame->Object(end)->IsMerged()) --end;
  }
  frame->SetObjectCount(end + 1);
  return end + 1;
}

}  // namespace

void Camera::MergeObjects(Frame* frame) {
  int count = AbsorbMergedObjects(frame);
  for (int i = 0; i < count; ++i) frame->Object(i)->ComputeFromSegments();
}

void Camera::MergeGrayscaleObjects(Frame* frame) {
  int count = AbsorbMergedObjects(frame);
  for (int i = 0; i < count; ++i) frame->Object(i)->ComputeFromGrayscaleSegments();
}

void Camera::MergePrecisionObjects(Frame* frame) {
  int count = AbsorbMergedObjects(frame);
  for (int i = 0; i < count; ++i) frame->Object(i)->ComputeFromPrecisionSegments();
}

// --- replies ---

bool Camera::IsFPGAImageCurrent(const uint8_t* status, int length) {
  if (mCustomFPGAImage) return true;
  if (length < kStatusReplyMinimum) return false;
  mFPGACheckValue = (status[3] << 8) | status[4];
  // The base image's check value, with the base checksum (revisions carry their own).
  static const uint32_t kImageCheck =
      Camera::Checksum(EmbeddedImage(), kEmbeddedImageSize) & 0xFFFF;
  return static_cast<uint32_t>(mFPGACheckValue.load()) == kImageCheck;
}

void Camera::ParseConfigData(const uint8_t* body, int length) {
  if (length < kConfigReplyMinimum) {
    PostStatus(kStatusInvalidPacket, 1.0, "Invalid Packet Received");
    return;
  }
  mModel = body[1];
  mVariant = body[2];
  mSerial = (body[3] << 16) | (body[4] << 8) | body[5];
  mRevision = body[6];
  mConfigByte7 = body[7];
  mConfigByte19 = length >= 20 ? body[19] : 0;
  char name[32];
  std::snprintf(name, sizeof(name), "Camera #%d", mSerial.load());
  SetName(name);
  ResetWindowFields();
}

void Camera::InitializeFPGA(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return;
  mFPGAProgrammed = status[5] > 1;
  if (IsFPGAImageCurrent(status, length)) {
    if (!mFPGAProgrammed) {
      StartCameraInitialization();
    } else {
      QueueCommand(new cCommand_InitializeCamera());
    }
  } else {
    QueueCommand(new cCommand_InitializeFPGA());
  }
}

void Camera::ValidateFPGA(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return;
  mFPGAProgrammed = status[5] > 1;
  // The counter rises only on a mismatch: the first makes it 1 and queues another load, the second
  // makes it 2 and disconnects.
  if (IsFPGAImageCurrent(status, length)) {
    StartCameraInitialization();
  } else if (++mFPGAAttempts < 2) {
    QueueCommand(new cCommand_InitializeFPGA());
  } else {
    InputDisconnected();  // given up after the second failed load
  }
}

void Camera::ValidateImagerConfig(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return;
  mFPGAProgrammed = status[5] > 1;
  if (status[5] <= 1) {
    if (++mImagerAttempts < 2) {
      QueueCommand(new cCommand_InitializeFPGA());
    } else {
      InputDisconnected();
    }
  } else {
    ContinueCameraInitialization();
  }
}

void Camera::StartCameraInitialization() { QueueCommand(new cCommand_InitializeCamera()); }

void Camera::ContinueCameraInitialization() { QueueCommand(new cCommand_InitializeCamera()); }

// --- packets sent ---

void Camera::SendData(const uint8_t* data, int length) {
  ModulesOutgoingData(data, length);
  if (cInputBase* input = Input()) input->Write(data, length);
}

void Camera::WriteRegister(int reg, int bank, int value, const char* text) {
  (void)text;  // names the write for logging only
  // The value goes out high byte first: register 5, bank 16 and value 0x1000 become 0x19, 0x05,
  // 0x10, 0x10, 0x00. Only the low 16 bits of the value and the low 8 of reg and bank are sent.
  const uint8_t packet[] = {0x19, static_cast<uint8_t>(reg), static_cast<uint8_t>(bank),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  SendData(packet, sizeof(packet));
}

void Camera::WriteImagerRegister(int device, int reg, int value) {
  const uint8_t packet[] = {0x23, static_cast<uint8_t>(device), static_cast<uint8_t>(reg),
                            static_cast<uint8_t>(value), 0x00, 0x00};
  SendData(packet, sizeof(packet));
}

void Camera::RequestRegisterRead(int reg) {
  const uint8_t packet[] = {0x1F, static_cast<uint8_t>(reg)};
  SendData(packet, sizeof(packet));
}

void Camera::RequestHardwareID() { RequestRegisterRead(7); }

void Camera::TurnVideoOn() {
  const uint8_t packet[] = {0x14, 0x00};
  SendData(packet, sizeof(packet));
}

void Camera::TurnVideoOff() {
  const uint8_t packet[] = {0x14, 0x01};
  SendData(packet, sizeof(packet));
}

void Camera::SendStartBytes() {
  const uint8_t first[] = {0x12};
  const uint8_t second[] = {0x13};
  SendData(first, sizeof(first));
  SendData(second, sizeof(second));
}

void Camera::ApplyNumeric(bool on, int number) {
  const uint8_t packet[] = {0x1E, static_cast<uint8_t>(on ? 0x01 : 0x02),
                            static_cast<uint8_t>(number)};
  SendData(packet, sizeof(packet));
}

void Camera::RequestConfigData() {
  TurnVideoOff();
  const uint8_t start[] = {0x12};
  SendData(start, sizeof(start));
  ApplyStop(true);
  const uint8_t request[] = {0x17, 0x01};
  SendData(request, sizeof(request));
}

void Camera::RequestCameraStatus() {
  SendStartBytes();
  const uint8_t request[] = {0x1D};
  SendData(request, sizeof(request));
}

// Built on first use and kept until the program ends, so the pointer stays valid. The bytes come
// out the same on each run, and IsFPGAImageCurrent() takes its checksum from the same data that
// UploadEmbeddedImage() sends.
const uint8_t* Camera::EmbeddedImage() {
  // Opaque device data; any image whose checksum the device reports back fits.
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> bytes(kEmbeddedImageSize);
    uint32_t state = 0x1B2C3D4Eu;
    for (uint8_t& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
  }();
  return image.data();
}

void Camera::UploadEmbeddedImage() {
  SetState(kStateInitializingFPGA);
  const uint8_t begin[] = {0x1B};
  SendData(begin, sizeof(begin));
  const uint8_t* image = EmbeddedImage();
  uint8_t chunk[2 + 255];
  for (int offset = 0; offset < kEmbeddedImageSize; offset += 255) {
    // The chunk length travels in one byte, hence at most 255 bytes per packet, and the last
    // packet carries just the rest: 600 bytes would go as 255, 255 and 90.
    int n = std::min(255, kEmbeddedImageSize - offset);
    chunk[0] = 0x1C;
    chunk[1] = static_cast<uint8_t>(n);
    std::memcpy(chunk + 2, image + offset, n);
    SendData(chunk, 2 + n);
  }
  WriteRegister(5, 16, 0x1000, "----");
  RequestCameraStatus();
  const uint8_t complete[] = {0x20};
  SendData(complete, sizeof(complete));
  QueueCommand(new cCommand_InitializeCamera());
}

}  // namespace Visorium
