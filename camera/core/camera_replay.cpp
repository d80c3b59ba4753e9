// Recorded frames (CompressedFrame records) decoded again on the playback thread.
#include "camera/core/camera.h"

#include "camera/frames/compressed_frame.h"

#include <algorithm>

namespace Visorium {

// A pooled frame is delivered through the frame queue and the result is null; an unpooled one is
// returned and then belongs to the caller, who must delete it. Null from an unpooled call
// therefore means that the record was dropped, while from a pooled call it says nothing about
// success.
Frame* Camera::ParsePacket(const CompressedFrame& record, bool pooled) {
  AddDataRate(record.DataSize());
  PostStatus(kStatusReceivingFrameData, 0.5, "Receiving Frame Data");

  Frame* frame = nullptr;
  int32_t index = -1;
  if (pooled) {
    if (!mFrameIndexQueue.AcquireFree(index)) {
      PostStatus(kStatusFrameQueueOverflow, 1.0, "Frame Queue Overflow");
      NotifyFrameQueueOverflow();
      return nullptr;
    }
    frame = &mFrames[index];
  } else {
    frame = new Frame();
    frame->SetCamera(this);
  }
  // Undoes whichever way the frame was obtained, so a rejected record neither leaks a frame nor
  // costs the pool an index.
  auto drop = [&]() -> Frame* {
    if (pooled) {
      mFrameIndexQueue.ReleaseFree(index);
    } else {
      delete frame;
    }
    return nullptr;
  };

  const int kind = record.ContentKind();
  const bool carriesPacket = kind == 0 || kind == 2;
  if (!DecodeRecord(frame, record)) return drop();
  frame->SetTimeStamp(record.TimeStamp());
  frame->Finalize();
  if (pooled) ModulesProcessFrame(frame);

  if (!AcceptFrame(frame)) return drop();
  if (!(mDeferredDecompression && carriesPacket && frame->FrameType() == kVideoTypeMJPEG)) {
    frame->SetCompressedData(nullptr, 0);
  }
  if (!pooled) return frame;
  mLastFrameID = frame->FrameID();
  DeliverFrame(frame, index);
  return nullptr;
}

bool Camera::DecodeRecord(Frame* frame, const CompressedFrame& record) {
  const int kind = record.ContentKind();
  if (kind != 0 && kind != 2) {
    DecodePreparsedFrame(frame, record);
    return true;
  }
  const uint8_t* data = record.Data();
  const int length = record.DataSize();
  if (data && length >= MinimumPacketLength() && length <= Frame::kCompressedBufferSize &&
      ValidatePacketHeader(data, length)) {
    // Types without a decoder here would deliver whatever the frame held before.
    return DispatchPacket(frame, data, length, true);
  }
  // The result is true even so: the marked frame goes on to AcceptFrame(), which decides by the
  // camera's flags. False is kept for packets that no decoder filled.
  MarkPacketInvalid(frame, length);
  return true;
}

void Camera::DecodePreparsedFrame(Frame* frame, const CompressedFrame& record) {
  frame->Reset();
  frame->SetFrameType(kVideoTypeObject);
  frame->SetFrameID(record.FrameID());
  mHardwareID = record.HardwareID();
  int count = std::clamp(record.ObjectCount(), 0, Frame::kMaxObjects);
  const Object* objects = record.Objects();
  // Without an object array the recorded count means nothing, so the frame goes on with no
  // objects.
  if (!objects) count = 0;
  for (int i = 0; i < count; ++i) {
    Object* object = frame->Object(i);
    *object = objects[i];
    // The stored references belonged to the recording process.
    object->ClearSegments();
    // The assignment above copied the record's object as a whole, so the owner must be set to the
    // frame that now holds it.
    object->SetOwnerFrame(frame);
  }
  frame->SetObjectCount(count);
  frame->SetSegmentCount(0);
}

}  // namespace Visorium
