/*
 * Keeps the tracks of a take and moves a playback position through them, held as a fraction of the
 * span between StartTime and EndTime. Starting playback anchors the current position and clock
 * time; AdvanceClock, called repeatedly while playing, works out the position from that anchor.
 * Stepping looks for neighbouring frames in the tracks and turns the chosen time back into a
 * fraction. Write and Save share WriteRecords and differ in the stream they hand it, while Load
 * goes through Read, which replaces the tracks only after the whole stream has parsed.
 */
#include "core/timeline/timeline.h"

#include "camera/util/serializer.h"
#include "core/stream_file.h"
#include "core/timeline/timeline_file.h"
#include "platform/replace_file.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBlockSize = 1048576;  // serializer blocks and file chunks

double Clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

cTimeline::cTimeline() = default;

cTimeline::cTimeline(Core::cSerializer& serializer) { Read(serializer); }

cTimeline::~cTimeline() { DeleteTracks(); }

double cTimeline::Now() const {
  return mClock ? mClock() : CameraManagerTime();
}

void cTimeline::AddTrack(cTimelineTrack* track) {
  // A null track is dropped here because the loops over mTracks use every entry unchecked.
  if (!track) return;
  if (TrackCount() >= kMaxTracks) throw TimelineFile::kTooManyTracks;
  mTracks.emplace_back(track);
}

void cTimeline::RemoveTrack(cTimelineTrack* track) {
  for (size_t i = 0; i < mTracks.size(); ++i) {
    if (mTracks[i].get() != track) continue;
    // Removing A from A, B, C leaves C, B, so indices held by callers may change. When the track
    // is itself the last, unique_ptr withstands the move onto itself and pop_back deletes it.
    mTracks[i] = std::move(mTracks.back());
    mTracks.pop_back();
    return;
  }
}

void cTimeline::DeleteTracks() { mTracks.clear(); }

cTimelineTrack* cTimeline::Track(int index) const {
  if (index < 0 || index >= TrackCount()) return nullptr;
  return mTracks[static_cast<size_t>(index)].get();
}

// A track with no frames counts with 0 at both ends.
double cTimeline::StartTime() const {
  if (mTracks.empty()) return 0.0;
  double start = 1e300;
  // With one track from 5 to 9 s and one empty track the start is 0, so the length is 9 and not 4.
  for (const auto& track : mTracks) start = std::min(start, track->FrameCount() ? track->FirstTimeStamp() : 0.0);
  return start;
}

double cTimeline::EndTime() const {
  if (mTracks.empty()) return 0.0;
  double end = -1e300;
  for (const auto& track : mTracks) end = std::max(end, track->FrameCount() ? track->LastTimeStamp() : 0.0);
  return end;
}

void cTimeline::SetPosition(double fraction) {
  // std::clamp returns a NaN unchanged, and a NaN position would then spread to every time derived
  // from it.
  if (std::isnan(fraction)) return;
  mPosition = Clamp01(fraction);
}

void cTimeline::StartRecording() {
  mMode = kModeRecording;
  // If the clock reads 100 and the take ends at 8, the offset is 92, and a frame at clock time 101
  // less the offset belongs at 9.
  mRecordOffset = Now() - EndTime();
}

void cTimeline::PlayForward() {
  mMode = kModeForward;
  RestartClock();
}

void cTimeline::PlayBackward() {
  mMode = kModeBackward;
  RestartClock();
}

// AdvanceClock measures from this anchor and not from its own last call. SetPosition leaves the
// anchor alone, so a seek during playback needs this call as well, or the next advance continues
// from the old place.
void cTimeline::RestartClock() {
  mAnchorPosition = mPosition;
  mAnchorTime = Now();
}

void cTimeline::AdvanceClock(double speed, bool loop) {
  if (mMode != kModeForward && mMode != kModeBackward) return;
  const double span = EndTime() - StartTime();
  // A take of one instant has nowhere to move to (and would divide by zero).
  if (!(span > 0.0)) return;
  double elapsed = (Now() - mAnchorTime) * speed / 100.0;
  if (!std::isfinite(elapsed)) return;
  // Whole turns are taken off first, so less than one span remains and a single wrap below is
  // enough. With a span of 10 s, an anchor at 0.5 and 27 s elapsed, 7 s remain: forward gives 1.2,
  // wrapped to 0.2. Without loop the position stops at 1.
  const double turns = std::floor(elapsed / span);
  if (loop && turns >= 1.0) elapsed -= turns * span;
  double position = mAnchorPosition;
  if (mMode == kModeForward) {
    position += elapsed / span;
    if (position > 1.0) position = loop ? position - 1.0 : 1.0;
  } else {
    position -= elapsed / span;
    if (position < 0.0) position = loop ? position + 1.0 : 0.0;
  }
  // A negative speed moves against the mode and can pass the end that its branch does not test;
  // the clamp holds it there.
  mPosition = Clamp01(position);
}

double cTimeline::NextFrameTime(double x) const {
  double best = 1e20;
  bool found = false;
  for (const auto& owned : mTracks) {
    const cTimelineTrack& track = *owned;
    const int k = track.FindIndex(x);
    const cTimelineFrame* next = k >= 0 ? track.Frame(k + 1) : nullptr;
    if (!next) continue;
    best = std::min(best, next->TimeStamp());
    found = true;
  }
  // With no later frame the given time comes back, so the caller stays where it is.
  return found ? best : x;
}

double cTimeline::PreviousFrameTime(double x) const {
  double best = -1.0;
  bool found = false;
  for (const auto& owned : mTracks) {
    const cTimelineTrack& track = *owned;
    const int k = track.FindIndex(x);
    if (k < 0) continue;
    const double at = track.Frame(k)->TimeStamp();
    // The frame at k counts only if it is strictly earlier. From 2.05 a frame at 2.0 is the
    // previous one; from exactly 2.0 it is the frame before that.
    if (at < x) {
      best = found ? std::max(best, at) : at;
      found = true;
    }
    if (const cTimelineFrame* before = track.Frame(k - 1)) {
      best = found ? std::max(best, before->TimeStamp()) : before->TimeStamp();
      found = true;
    }
  }
  return found ? best : x;
}

void cTimeline::SetPositionAt(double time) {
  const double length = Length();
  if (!(length > 0.0)) return;
  // The added 0.00005 s keeps rounding from placing the position just before the wanted frame.
  // Over a take from 0 to 10 s, time 2 becomes 0.200005, which Position gives back as 2.00005. At
  // the end of the take SetPosition clamps the excess.
  SetPosition((time + 0.00005 - StartTime()) / length);
}

void cTimeline::StepBackward() {
  const double p = Position();
  double best = -1.0;
  for (const auto& owned : mTracks) {
    const cTimelineTrack& track = *owned;
    const int k = track.FindIndex(p);
    for (const int index : {k - 1, k}) {
      const cTimelineFrame* frame = track.Frame(index);
      if (!frame) continue;
      const double x = frame->TimeStamp();
      // The first frame found is taken as it is; a later one replaces it only if it lies more than
      // 1 ms before the position. Standing at 2.00005 on a frame at 2.0, with another at 1.99, the
      // step goes to 1.99, but from 2.005 it goes to 2.0.
      if (best < 0.0 || (x > best && x < p - 0.001)) best = x;
    }
  }
  if (best >= 0.0) SetPositionAt(best);
}

void cTimeline::StepForward() {
  const double p = Position();
  double best = -1.0;
  for (const auto& owned : mTracks) {
    const cTimelineTrack& track = *owned;
    const int k = track.FindIndex(p);
    if (k < 0) continue;
    for (const int index : {k + 1, k}) {
      const cTimelineFrame* frame = track.Frame(index);
      if (!frame) continue;
      const double x = frame->TimeStamp();
      // Frames of different tracks less than 1 ms apart count as one instant, and the later is
      // taken so that both are reached. From 1.0, next frames at 1.010 and 1.0104 give 1.0104,
      // while 1.010 and 1.015 give 1.010.
      if (best < 0.0 || (x > p + 0.001 && ((best < x && x < best + 0.001) || x < best - 0.001))) best = x;
    }
  }
  if (best >= 0.0) SetPositionAt(best);
}

void cTimeline::TrimAfter(double time) {
  for (const auto& track : mTracks) track->TrimAfter(time);
}

void cTimeline::TrimBefore(double time) {
  for (const auto& track : mTracks) track->TrimBefore(time);
}

int64_t cTimeline::MemoryUsage() const {
  int64_t bytes = 0;
  for (const auto& track : mTracks) bytes += track->MemoryUsage();
  return bytes;
}

// A stream obtained from next is good only until the following call, since Save may replace its
// chunk then. No reference may be kept across calls.
void cTimeline::WriteRecords(const std::function<Core::cSerializer&()>& next) const {
  Core::cSerializer& head = next();
  head.WriteInt(TimelineFile::kMarker1Version2);
  head.WriteInt(TimelineFile::kMarker2Version2);
  // Groups beyond a read take's tracks got empty tracks of their own; while they stay
  // empty they are not written, so a take saved unchanged keeps its bytes.
  int count = TrackCount();
  while (count > mFileTrackCount && mTracks[static_cast<size_t>(count - 1)]->FrameCount() == 0) --count;
  // A take read with 2 tracks and now holding 5 writes 2 if the added ones are empty. If the
  // fourth has frames it writes 4, as the empty third must keep its place.
  head.WriteInt(count);
  for (int t = 0; t < count; ++t) {
    const cTimelineTrack& track = *mTracks[static_cast<size_t>(t)];
    Core::cSerializer& s = next();
    s.WriteInt(track.FrameCount());
    // An empty track is its zero count alone, without timestamps.
    if (track.FrameCount() == 0) continue;
    s.WriteDouble(track.FirstTimeStamp());
    s.WriteDouble(track.LastTimeStamp());
    for (int i = 0; i < track.FrameCount(); ++i) track.Frame(i)->Write(next());
  }
}

void cTimeline::Write(Core::cSerializer& serializer) const {
  WriteRecords([&serializer]() -> Core::cSerializer& { return serializer; });
}

void cTimeline::Read(Core::cSerializer& s) {
  if (s.Remaining() < 8) throw TimelineFile::kCorrupt;
  const int32_t marker1 = s.ReadInt();
  const int32_t marker2 = s.ReadInt();
  int version = 0;
  // The markers must match as a pair; one from each version is refused.
  if (marker1 == TimelineFile::kMarker1Version2 && marker2 == TimelineFile::kMarker2Version2) {
    version = 2;
  } else if (marker1 == TimelineFile::kMarker1Version1 && marker2 == TimelineFile::kMarker2Version1) {
    version = 1;
  } else {
    throw TimelineFile::kNotSupported;
  }
  TimelineFile::Need(s, 4);
  const int32_t count = s.ReadInt();
  if (count < 0) throw TimelineFile::kCorrupt;
  if (count > kMaxTracks) throw TimelineFile::kTooManyTracks;
  std::vector<std::unique_ptr<cTimelineTrack>> tracks;
  for (int i = 0; i < count; ++i) {
    auto track = std::make_unique<cTimelineTrack>();
    track->Read(s, version);
    tracks.push_back(std::move(track));
  }
  // A take is the whole stream: bytes after its last track are damage.
  if (s.Remaining() != 0) throw TimelineFile::kCorrupt;
  // Nothing of the timeline has changed up to here, so a throw above only discards the local
  // tracks.
  mTracks = std::move(tracks);
  mFileTrackCount = count;
  mFileVersion = version;
  mMode = kModeLive;
  mPosition = mAnchorPosition = mAnchorTime = mRecordOffset = 0.0;
}

void cTimeline::Save(const std::string& path) const {
  Platform::cReplacementFile file;
  if (!file.Open(path)) throw file.Refusal() == Platform::kReadOnlyFile ? Platform::kReadOnlyFile : TimelineFile::kUnableToOpen;
  // The file is written a chunk at a time rather than staged whole in memory.
  auto chunk = std::make_unique<Core::cSerializer>(kBlockSize);
  // A failed write is remembered instead of thrown, and checked once after the last flush.
  bool written = true;
  auto flush = [&]() {
    const int size = chunk->Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && chunk->ReadData(bytes.data(), size) != size) written = false;
    if (size > 0 && !file.Write(bytes.data(), bytes.size())) written = false;
    chunk = std::make_unique<Core::cSerializer>(kBlockSize);
  };
  WriteRecords([&]() -> Core::cSerializer& {
    // The size is tested before a stream is handed out, so a record is never split and a chunk may
    // run over. At 1000000 bytes it still accepts a record of 200000, and is flushed on the next
    // request.
    if (chunk->Size() >= kBlockSize) flush();
    return *chunk;
  });
  flush();
  // After a failed write Commit is not called, so the file at path is not replaced.
  if (!written || !file.Commit()) throw TimelineFile::kUnableToWrite;
}

std::unique_ptr<cTimeline> cTimeline::Load(const std::string& path) {
  // Parsed straight from the file, a buffer at a time: the take is held once, never the
  // file's bytes beside it. The markers come first, so a file of another kind is refused
  // before the rest is read.
  cFileReadStream file(path);
  auto timeline = std::make_unique<cTimeline>(file);
  if (file.Failed()) throw TimelineFile::kUnableToOpen;
  return timeline;
}
