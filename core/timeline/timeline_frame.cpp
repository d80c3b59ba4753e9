#include "core/timeline/timeline_frame.h"

#include "camera/frames/compressed_frame.h"
#include "camera/util/serializer.h"
#include "core/timeline/timeline_file.h"

cTimelineFrame::cTimelineFrame(int cameraCount, double timeStamp)
    : mCount(cameraCount > 0 ? cameraCount : 0), mTimeStamp(timeStamp) {
  if (mCount > 0) mFrames = std::make_unique<Visorium::CompressedFrame[]>(static_cast<size_t>(mCount));
}

cTimelineFrame::~cTimelineFrame() = default;

bool cTimelineFrame::Add(Visorium::CompressedFrame* frame) {
  if (!frame || mFillIndex >= mCount) return false;
  mFrames[static_cast<size_t>(mFillIndex++)] = std::move(*frame);
  delete frame;
  return true;
}

Visorium::CompressedFrame* cTimelineFrame::CameraFrame(int index) const {
  if (index < 0 || index >= mFillIndex) return nullptr;
  return &mFrames[static_cast<size_t>(index)];
}

int64_t cTimelineFrame::SizeEstimate() const {
  int64_t bytes = 0;
  for (int i = 0; i < mFillIndex; ++i) bytes += mFrames[static_cast<size_t>(i)].SerializedSizeEstimate();
  return bytes;
}

int64_t cTimelineFrame::HeapBytes() const {
  int64_t bytes = static_cast<int64_t>(mCount) * static_cast<int64_t>(sizeof(Visorium::CompressedFrame));
  for (int i = 0; i < mFillIndex; ++i) bytes += static_cast<int64_t>(mFrames[static_cast<size_t>(i)].HeapBytes());
  return bytes;
}

void cTimelineFrame::Write(Core::cSerializer& s) const {
  s.WriteInt(mFillIndex);
  s.WriteDouble(mTimeStamp);
  for (int i = 0; i < mFillIndex; ++i) mFrames[static_cast<size_t>(i)].Write(s);
}

std::unique_ptr<cTimelineFrame> cTimelineFrame::Read(Core::cSerializer& s, int fileVersion) {
  TimelineFile::Need(s, 12);
  const int32_t count = s.ReadInt();
  const double timeStamp = s.ReadDouble();
  // Every compressed frame takes some bytes, so a count the stream cannot hold is refused
  // before anything is reserved for it.
  if (count < 0 || count > s.Remaining() / TimelineFile::kMinCompressedFrameBytes) {
    throw TimelineFile::kCorrupt;
  }
  auto frame = std::make_unique<cTimelineFrame>(count, timeStamp);
  // Read straight into the group's entries: no record of its own on the heap.
  for (int i = 0; i < count; ++i) {
    // Version 1 streams hold frames without their header (mode 1).
    frame->mFrames[static_cast<size_t>(i)].Read(s, fileVersion == 1 ? 1 : 2);
    frame->mFillIndex = i + 1;
  }
  return frame;
}
