#pragma once

#include "core/timeline/timeline_track.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Core {
class cSerializer;
}

// The engine core's take and its playback controller: one track per camera group (at
// most 16), the mode, the playback position as a fraction 0..1 of the recorded span and
// the clock that drives it. Times are seconds: frame timestamps on the timeline's own base
// (a take starts at 0), the clock on the camera manager's. Refusals are thrown as
// character strings. The engine's thread.
class cTimeline {
 public:
  static constexpr int kModeLive = 0;
  static constexpr int kModeRecording = 1;
  static constexpr int kModePaused = 2;
  static constexpr int kModeForward = 3;
  static constexpr int kModeBackward = 4;
  static constexpr int kMaxTracks = 16;
  static constexpr int kFileVersion = 2;

  using Clock = std::function<double()>;

  cTimeline();
  // Reads a timeline stream (version 1 or 2); throws its refusal text.
  explicit cTimeline(Core::cSerializer& serializer);
  ~cTimeline();
  cTimeline(const cTimeline&) = delete;
  cTimeline& operator=(const cTimeline&) = delete;

  // The playback clock; the camera manager's by default.
  void SetClock(Clock clock) { mClock = std::move(clock); }

  // Takes ownership; throws past 16 tracks (the track is then the caller's).
  void AddTrack(cTimelineTrack* track);
  void RemoveTrack(cTimelineTrack* track);  // deletes it; the last track takes its slot
  void DeleteTracks();
  cTimelineTrack* Track(int index) const;  // null outside
  int TrackCount() const { return static_cast<int>(mTracks.size()); }

  int Mode() const { return mMode; }
  void SetMode(int mode) { mMode = mode; }
  bool IsMode1() const { return mMode == kModeRecording; }
  int FileVersion() const { return mFileVersion; }

  double StartTime() const;
  double EndTime() const;
  double Length() const { return EndTime() - StartTime(); }
  double Position() const { return Length() * mPosition + StartTime(); }  // current time
  double PositionFraction() const { return mPosition; }
  void SetPosition(double fraction);  // clamped to 0..1
  double RecordOffset() const { return mRecordOffset; }

  void StartRecording();  // later frames continue after the end of the take
  void SetMode2() { mMode = kModePaused; }
  void ResetMode() { mMode = kModeLive; }
  void PlayForward();
  void PlayBackward();
  void RestartClock();
  // Moves the position by the time since the anchor at speed percent, wrapping with loop;
  // only while playing, and not over an empty span.
  void AdvanceClock(double speed, bool loop);

  double NextFrameTime(double time) const;
  double PreviousFrameTime(double time) const;
  void StepForward();
  void StepBackward();

  void TrimAfter(double time);
  void TrimBefore(double time);

  int64_t MemoryUsage() const;  // bytes: the application's recorded size

  // Every track, except that a read timeline leaves out the empty tracks added after
  // its own (those of further camera groups), so an unchanged take writes the bytes it
  // was read from.
  void Write(Core::cSerializer& serializer) const;
  // Replaces the tracks by a stream's, which must end with the last track; on a refusal
  // the timeline is left as it was.
  void Read(Core::cSerializer& serializer);

  // Writes version 2 to a temporary file beside path and renames it over path; throws
  // "Unable to open file", "The file is read-only" or "Unable to write file", leaving
  // path as it was.
  void Save(const std::string& path) const;
  // Reads a file; throws "Unable to open file", "File is too large" or the stream's
  // refusal text.
  static std::unique_ptr<cTimeline> Load(const std::string& path);

 private:
  double Now() const;
  static double CameraManagerTime();  // apart, so readers of files need no camera manager
  void SetPositionAt(double time);  // position of a time, clamped; nothing over no span
  // Writes the records, asking next for the stream of each frame record so a file can
  // be written in pieces.
  void WriteRecords(const std::function<Core::cSerializer&()>& next) const;

  std::vector<std::unique_ptr<cTimelineTrack>> mTracks;
  int mMode = kModeLive;
  double mPosition = 0.0;
  double mAnchorPosition = 0.0;
  double mAnchorTime = 0.0;
  double mRecordOffset = 0.0;
  int mFileVersion = 0;
  // Tracks the stream held; a new timeline writes every track.
  int mFileTrackCount = kMaxTracks;
  Clock mClock;
};
