#pragma once

#include "core/timeline/timeline_frame.h"

#include <cstdint>
#include <memory>
#include <vector>

// One camera group's recorded frame groups in timestamp order, with the read cursor that
// keeps playback from delivering a frame twice. Owns its frames; the engine's thread.
class cTimelineTrack {
 public:
  static constexpr int kGrowthStep = 3000;

  cTimelineTrack();  // reserves one growth step
  ~cTimelineTrack();
  cTimelineTrack(const cTimelineTrack&) = delete;
  cTimelineTrack& operator=(const cTimelineTrack&) = delete;

  // Takes ownership; the frame goes at the end and its timestamp becomes the last one.
  void Append(cTimelineFrame* frame);
  // Null outside 0..count-1; -1 also resets the read cursor.
  cTimelineFrame* Frame(int index);
  const cTimelineFrame* Frame(int index) const;
  int FrameCount() const { return static_cast<int>(mFrames.size()); }
  int Capacity() const { return mCapacity; }
  int ReadCursor() const { return mReadCursor; }
  double FirstTimeStamp() const { return mFirstTimeStamp; }
  double LastTimeStamp() const { return mLastTimeStamp; }
  int64_t RecordedBytes() const { return mRecordedBytes; }
  int64_t MemoryUsage() const;  // 8 bytes per slot of capacity + recorded bytes

  // The frame whose timestamp is at or before time and whose successor is after it, by
  // bisection; 0 before the first frame, the last frame after it, -1 when empty.
  int FindIndex(double time) const;
  // The frame FindIndex finds, null when that is the frame already delivered; moves the
  // read cursor to it.
  cTimelineFrame* FrameAt(double time);

  // Keep the frames up to and including the one found at time; the rest go.
  void TrimAfter(double time);
  // Drop the frames before the one found at time.
  void TrimBefore(double time);

  void Write(Core::cSerializer& serializer) const;
  // Replaces the frames by a track record of a version 1 or 2 stream; throws its refusal
  // text and leaves the track as it was.
  void Read(Core::cSerializer& serializer, int fileVersion);

 private:
  void ShrinkToFit();  // after a trim: capacity = count, timestamps and bytes recounted

  std::vector<std::unique_ptr<cTimelineFrame>> mFrames;
  int mCapacity = 0;
  int mReadCursor = -1;
  double mFirstTimeStamp = 0.0;
  double mLastTimeStamp = 0.0;
  int64_t mRecordedBytes = 0;
};
