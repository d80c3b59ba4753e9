#include "core/timeline/timeline_frame.h"

#include "camera/frames/compressed_frame.h"
#include "camera/util/serializer.h"
#include "core/timeline/timeline_file.h"

cTimelineFrame::cTimelineFrame(int cameraCount, double timeStamp)
    : mFrames(static_cast<size_t>(cameraCount > 0 ? cameraCount : 0)), mTimeStamp(timeStamp) {}

cTimelineFrame::~cTimelineFrame() = default;

bool cTimelineFrame::Add(Visorium::CompressedFrame* frame) {
  if (!frame || mFillIndex >= CameraFrameCount()) return false;
  mFrames[static_cast<size_t>(mFillIndex++)].reset(frame);
  return true;
}

Visorium::CompressedFrame* cTimelineFrame::CameraFrame(int index) const {
  if (index < 0 || index >= CameraFrameCount()) return nullptr;
  return mFrames[static_cast<size_t>(index)].get();
}

int64_t cTimelineFrame::SizeEstimate() const {
  int64_t bytes = 0;
  for (const auto& frame : mFrames) {
    if (frame) bytes += frame->SerializedSizeEstimate();
  }
  return bytes;
}

void cTimelineFrame::Write(Core::cSerializer& s) const {
  s.WriteInt(mFillIndex);
  s.WriteDouble(mTimeStamp);
  for (int i = 0; i < mFillIndex; ++i) mFrames[static_cast<size_t>(i)]->Write(s);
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
  for (int i = 0; i < count; ++i) {
    auto cameraFrame = std::make_unique<Visorium::CompressedFrame>();
    // Version 1 streams hold frames without their header (mode 1).
    cameraFrame->Read(s, fileVersion == 1 ? 1 : 2);
    frame->Add(cameraFrame.release());
  }
  return frame;
}
