#include "core/timeline/timeline_track.h"

#include "camera/util/serializer.h"
#include "core/timeline/timeline_file.h"

#include <algorithm>

namespace TimelineFile {

void Need(Core::cSerializer& s, int64_t bytes) {
  if (bytes < 0 || static_cast<int64_t>(s.Remaining()) < bytes) throw kCorrupt;
}

}  // namespace TimelineFile

cTimelineTrack::cTimelineTrack() : mCapacity(kGrowthStep) { mFrames.reserve(kGrowthStep); }

cTimelineTrack::~cTimelineTrack() = default;

void cTimelineTrack::Append(cTimelineFrame* frame) {
  if (!frame) return;
  if (FrameCount() >= mCapacity) {
    mCapacity += kGrowthStep;
    mFrames.reserve(static_cast<size_t>(mCapacity));
  }
  mRecordedBytes += frame->SizeEstimate();
  const double stamp = frame->TimeStamp();
  if (mFrames.empty() || !(stamp < mFrames.back()->TimeStamp())) {
    mFrames.emplace_back(frame);
  } else {
    // A software time base stamps a group late when one of its frames came late, so a
    // group can carry an earlier stamp than the one recorded before it; playback's
    // searches need the track in time order.
    auto at = std::upper_bound(mFrames.begin(), mFrames.end(), stamp,
                               [](double t, const std::unique_ptr<cTimelineFrame>& f) { return t < f->TimeStamp(); });
    const int index = static_cast<int>(at - mFrames.begin());
    mFrames.emplace(at, frame);
    if (mReadCursor >= index) ++mReadCursor;
  }
  mFirstTimeStamp = mFrames.front()->TimeStamp();
  mLastTimeStamp = mFrames.back()->TimeStamp();
}

cTimelineFrame* cTimelineTrack::Frame(int index) {
  if (index == -1) mReadCursor = -1;
  if (index < 0 || index >= FrameCount()) return nullptr;
  return mFrames[static_cast<size_t>(index)].get();
}

const cTimelineFrame* cTimelineTrack::Frame(int index) const {
  if (index < 0 || index >= FrameCount()) return nullptr;
  return mFrames[static_cast<size_t>(index)].get();
}

int64_t cTimelineTrack::MemoryUsage() const { return static_cast<int64_t>(mCapacity) * 8 + mRecordedBytes; }

int cTimelineTrack::FindIndex(double x) const {
  const int n = FrameCount();
  if (n == 0) return -1;
  auto t = [this](int i) { return mFrames[static_cast<size_t>(i)]->TimeStamp(); };
  int i = n / 2;
  int step = n / 4;
  int lastMove = 0;  // direction of the last single step
  while (i >= 0) {
    int move;
    if (i >= n - 1) {
      // The last frame only when the time has reached it: a two-frame track starts here.
      i = n - 1;
      if (n == 1 || !(x < t(i))) return i;
      move = -1;
    } else if (t(i) <= x && x < t(i + 1)) {
      return i;
    } else {
      move = x < t(i) ? -1 : 1;
    }
    // Ordered stamps never turn a single step back; stamps that are not (a NaN read
    // from a file) would send the walk to and fro for ever, so it ends where it turns.
    if (step == 1) {
      if (lastMove != 0 && move != lastMove) return std::min(i, i - lastMove);
      lastMove = move;
    }
    i += move * step;
    step = step / 2 < 1 ? 1 : step / 2;
  }
  return 0;
}

cTimelineFrame* cTimelineTrack::FrameAt(double time) {
  const int index = FindIndex(time);
  if (index < 0 || index == mReadCursor) return nullptr;
  mReadCursor = index;
  return mFrames[static_cast<size_t>(index)].get();
}

void cTimelineTrack::TrimAfter(double time) {
  if (mFrames.empty()) return;
  const int keep = FindIndex(time);
  if (keep >= FrameCount() - 1) return;
  mFrames.resize(static_cast<size_t>(keep + 1));
  ShrinkToFit();
}

void cTimelineTrack::TrimBefore(double time) {
  const int first = FindIndex(time);
  if (first <= 0) return;
  mFrames.erase(mFrames.begin(), mFrames.begin() + first);
  ShrinkToFit();
}

void cTimelineTrack::ShrinkToFit() {
  mFrames.shrink_to_fit();
  mCapacity = FrameCount();
  // The stamps are written to the file and the span is measured from them: refresh them
  // rather than keep those of frames just deleted.
  mFirstTimeStamp = mFrames.empty() ? 0.0 : mFrames.front()->TimeStamp();
  mLastTimeStamp = mFrames.empty() ? 0.0 : mFrames.back()->TimeStamp();
  mRecordedBytes = 0;
  for (const auto& frame : mFrames) mRecordedBytes += frame->SizeEstimate();
  if (mReadCursor >= FrameCount()) mReadCursor = -1;
}

void cTimelineTrack::Write(Core::cSerializer& s) const {
  s.WriteInt(FrameCount());
  if (mFrames.empty()) return;
  s.WriteDouble(mFirstTimeStamp);
  s.WriteDouble(mLastTimeStamp);
  for (const auto& frame : mFrames) frame->Write(s);
}

void cTimelineTrack::Read(Core::cSerializer& s, int fileVersion) {
  TimelineFile::Need(s, 4);
  const int32_t count = s.ReadInt();
  std::vector<std::unique_ptr<cTimelineFrame>> frames;
  double first = 0.0;
  double last = 0.0;
  if (count < 0) throw TimelineFile::kCorrupt;
  if (count > 0) {
    TimelineFile::Need(s, 16);
    first = s.ReadDouble();
    last = s.ReadDouble();
    if (count > s.Remaining() / TimelineFile::kMinFrameRecordBytes) throw TimelineFile::kCorrupt;
    frames.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) frames.push_back(cTimelineFrame::Read(s, fileVersion));
  }
  mFrames = std::move(frames);
  mCapacity = count;
  mReadCursor = -1;
  mFirstTimeStamp = first;
  mLastTimeStamp = last;
  mRecordedBytes = 0;
  for (const auto& frame : mFrames) mRecordedBytes += frame->SizeEstimate();
}
