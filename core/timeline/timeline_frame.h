#pragma once

#include <cstdint>
#include <memory>

namespace Core {
class cSerializer;
}
namespace Visorium {
class CompressedFrame;
}

// One recorded frame group: the compressed frames of one synchronised instant of a
// camera group, and its timestamp in seconds on the timeline's time base (after the
// record offset). Owns its camera frames, held in one array of exactly cameraCount
// records (a take holds millions of them); one thread at a time.
class cTimelineFrame {
 public:
  // cameraCount entries, filled one by one by Add.
  cTimelineFrame(int cameraCount, double timeStamp);
  ~cTimelineFrame();
  cTimelineFrame(const cTimelineFrame&) = delete;
  cTimelineFrame& operator=(const cTimelineFrame&) = delete;

  // Takes the frame into the next free entry (its contents move there and the frame is
  // deleted); false (ownership stays with the caller) when every entry is filled or the
  // frame is null.
  bool Add(Visorium::CompressedFrame* frame);

  int CameraFrameCount() const { return mCount; }
  int FillIndex() const { return mFillIndex; }
  Visorium::CompressedFrame* CameraFrame(int index) const;  // null outside or unfilled
  double TimeStamp() const { return mTimeStamp; }
  void SetTimeStamp(double timeStamp) { mTimeStamp = timeStamp; }
  // Sum of the camera frames' size estimates.
  int64_t SizeEstimate() const;
  // Bytes the group holds on the heap: its array and its camera frames' allocations.
  int64_t HeapBytes() const;

  // Count, timestamp, then the filled camera frames (an unfilled entry has nothing to
  // write, so the count written is the fill index).
  void Write(Core::cSerializer& serializer) const;
  // Reads one record of a version 1 or 2 timeline stream; throws its refusal text.
  static std::unique_ptr<cTimelineFrame> Read(Core::cSerializer& serializer, int fileVersion);

 private:
  std::unique_ptr<Visorium::CompressedFrame[]> mFrames;  // mCount records
  int mCount = 0;
  int mFillIndex = 0;
  double mTimeStamp = 0.0;
};
