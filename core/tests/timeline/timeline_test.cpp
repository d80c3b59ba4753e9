/*
 * Checks the timeline's tracks, its playback clock and its binary file form against hand-picked
 * times and hand-built bytes. Small builders turn lists of stamps into frames and tracks, and a
 * serializer carries a timeline to bytes and back, so a loaded take can be compared with its
 * source by content or byte for byte. Ownership passes downward as things are added: a frame
 * accepted by a track, or a track accepted by a timeline, is no longer the test's to delete, while
 * a refused one still is. Refusals arrive as thrown C strings, and their exact text is part of
 * what is checked.
 */
#include "camera/frames/compressed_frame.h"
#include "camera/frames/frame.h"
#include "camera/tests/support/recorded_frame_bytes.h"
#include "camera/util/serializer.h"
#include "core/timeline/timeline.h"
#include "core/tests/timeline/timeline_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace TimelineTesting;

// The frame has room for exactly the cameras it gets, with serials counting up from 100, so the
// second camera is serial 101. The caller owns the result until a track takes it.
cTimelineFrame* FrameAt(double time, int cameras = 1) {
  auto* frame = new cTimelineFrame(cameras, time);
  for (int i = 0; i < cameras; ++i) frame->Add(CameraFrame(100 + i, i));
  return frame;
}

// Appends in the order given, without sorting, so a test can pass stamps that run backwards and
// leave the ordering to Append. The caller must hand the track to a timeline or hold it in a
// unique_ptr.
cTimelineTrack* TrackOf(const std::vector<double>& times, int cameras = 1) {
  auto* track = new cTimelineTrack;
  for (double t : times) track->Append(FrameAt(t, cameras));
  return track;
}

// Reading happens in the constructor, so a refused file leaves as an exception and no timeline is
// returned.
std::unique_ptr<cTimeline> FromBytes(const Bytes& bytes) {
  Core::cSerializer s(4096);
  s.WriteData(bytes.data(), static_cast<int>(bytes.size()));
  return std::make_unique<cTimeline>(s);
}

// An empty result means the bytes were accepted. Only C strings are caught; an exception of
// another type passes through and fails the test.
std::string ReadRefusal(const Bytes& bytes) {
  try {
    FromBytes(bytes);
  } catch (const char* text) {
    return text;
  }
  return "";
}

// Little-endian writer for hand-built files.
struct FileBytes {
  Bytes bytes;
  FileBytes& Int(int32_t v) {
    // The cast to unsigned makes the shift well defined for negative values: -1 goes out as four
    // FF bytes, and 7788 (0x1E6C) as 6C 1E 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  FileBytes& Double(double v) {
    uint64_t bits;
    // Copying the bits avoids reading a double through an integer pointer, which the language does
    // not allow. 0.25 comes out as six zero bytes, then D0 3F.
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  FileBytes& Raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
};

// A timeline on a clock the test moves.
struct ClockedTimeline {
  double now = 0.0;
  cTimeline timeline;
  // The clock captures this, so the struct has to stay where it was built: a copied clock would go
  // on reading the first object's time.
  ClockedTimeline() { timeline.SetClock([this] { return now; }); }
};

}  // namespace

TEST(TimelineTrack, FindsFramesByBisection) {
  std::unique_ptr<cTimelineTrack> track(TrackOf({0.0, 0.01, 0.02}));
  struct Case { double time; int index; };
  // The answer is the last frame at or before the time, so 0.015 gives frame 1. Times off either
  // end are held to the first or last frame: -1.0 gives 0 and 5.0 gives 2.
  const Case cases[] = {{0.015, 1}, {0.02, 2}, {-1.0, 0}, {5.0, 2}, {0.0, 0}, {0.01, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(track->FindIndex(c.time), c.index);
  }
  // With no frames there is nothing to hold the index to, and -1 says so.
  EXPECT_EQ(cTimelineTrack().FindIndex(1.0), -1);

  // Tracks of every length up to 40 and a long one: each frame is found at its own
  // stamp and between it and the next (a two-frame track included).
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 31, 32, 33, 40, 1001}) {
    cTimelineTrack sized;
    for (int i = 0; i < n; ++i) sized.Append(new cTimelineFrame(0, i * 0.004));
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(sized.FindIndex(i * 0.004), i) << n;
      // The offset is a quarter of the 0.004 spacing, so the time stays short of the next stamp.
      // For the last frame it lies past the end and must still give that frame.
      ASSERT_EQ(sized.FindIndex(i * 0.004 + 0.001), i) << n;
    }
    ASSERT_EQ(sized.FindIndex(-1.0), 0) << n;
  }
}

// Ordering comparisons with NaN are false, so no particular index is right for such stamps. What
// is required is that the search ends and that its result can be used as an index.
TEST(TimelineTrack, FindIndexEndsOnUnorderedStamps) {
  const double nan = std::nan("");
  const std::vector<double> tracks[] = {
      {0.0, 5.0, 3.0, 1.0, 9.0, 2.0, 0.5},
      {0.0, nan, 5.0, 6.0},  // a file can hold any stamp
      {nan, 1.0},
      {0.0, 1.0, 2.0, nan, 4.0, 5.0, 6.0, 7.0, 8.0},
  };
  for (const std::vector<double>& times : tracks) {
    std::unique_ptr<cTimelineTrack> track(TrackOf(times));
    for (double x : {-1.0, 0.7, 2.5, 3.0, 4.0, 8.0, 100.0, nan}) {
      const int index = track->FindIndex(x);
      EXPECT_GE(index, 0);
      EXPECT_LT(index, static_cast<int>(times.size()));
    }
  }
}

// A software time base can stamp a group earlier than the one recorded before it; the
// track stays in time order so playback finds every frame going either way.
TEST(TimelineTrack, AppendKeepsTimeOrder) {
  // After 0.04 come 0.03 and 0.02, so the last of these has to move ahead of two frames already
  // stored. In order again, frame i carries i * 0.01.
  std::unique_ptr<cTimelineTrack> track(TrackOf({0.00, 0.01, 0.04, 0.03, 0.02, 0.05}));
  for (int i = 0; i < track->FrameCount(); ++i) EXPECT_DOUBLE_EQ(track->Frame(i)->TimeStamp(), i * 0.01);
  EXPECT_DOUBLE_EQ(track->FirstTimeStamp(), 0.0);
  EXPECT_DOUBLE_EQ(track->LastTimeStamp(), 0.05);
  // Here the earliest stamp arrives last. It must become frame 0 and lower the first stamp to
  // 0.01, while the last stamp stays at 0.03.
  std::unique_ptr<cTimelineTrack> late(TrackOf({0.02, 0.03, 0.01}));
  EXPECT_DOUBLE_EQ(late->FirstTimeStamp(), 0.01);
  EXPECT_DOUBLE_EQ(late->LastTimeStamp(), 0.03);
  for (int i = 2; i >= 0; --i) EXPECT_EQ(late->FrameAt(0.01 * (i + 1)), late->Frame(i));
}

// The read cursor remembers the frame last delivered, and a lookup landing on that frame gives
// null: 0.011 delivers frame 1, and 0.012 finds frame 1 again and gives nothing. Once the cursor
// is back at -1, time 0.011 delivers frame 1 a second time.
TEST(TimelineTrack, FrameAtDeliversEachFrameOnce) {
  std::unique_ptr<cTimelineTrack> track(TrackOf({0.0, 0.01, 0.02}));
  EXPECT_EQ(track->FrameAt(-5.0), track->Frame(0));  // off the front: frame 0
  EXPECT_EQ(track->FrameAt(0.001), nullptr);           // still frame 0: already delivered
  EXPECT_EQ(track->FrameAt(0.011), track->Frame(1));
  EXPECT_EQ(track->FrameAt(0.012), nullptr);
  EXPECT_EQ(track->ReadCursor(), 1);
  EXPECT_EQ(track->Frame(-1), nullptr);  // resets the cursor
  EXPECT_EQ(track->ReadCursor(), -1);
  EXPECT_EQ(track->FrameAt(0.011), track->Frame(1));
  EXPECT_EQ(track->Frame(3), nullptr);
}

TEST(TimelineTrack, GrowsInStepsAndCountsItsBytes) {
  cTimelineTrack track;
  EXPECT_EQ(track.Capacity(), 3000);
  // Reserved slots count even when unused: 3000 slots of 8 bytes make 24000 bytes for an empty
  // track.
  EXPECT_EQ(track.MemoryUsage(), 3000 * 8);
  // The 3001st frame no longer fits in 3000 slots, so the capacity grows by another 3000. Its
  // stamp is 3000 * 0.01, the 30.0 expected below.
  for (int i = 0; i < 3001; ++i) track.Append(new cTimelineFrame(0, i * 0.01));
  EXPECT_EQ(track.Capacity(), 6000);
  EXPECT_DOUBLE_EQ(track.FirstTimeStamp(), 0.0);
  EXPECT_DOUBLE_EQ(track.LastTimeStamp(), 30.0);

  cTimelineTrack withData;
  withData.Append(FrameAt(0.0, 2));
  // That is 131 bytes a camera, so two cameras record 262 bytes. RecordedBytes leaves the slots
  // out; MemoryUsage adds them, giving 24262.
  const int64_t perCamera = 3 + 128;  // data bytes + the record's fixed estimate
  EXPECT_EQ(withData.RecordedBytes(), 2 * perCamera);
  EXPECT_EQ(withData.MemoryUsage(), 3000 * 8 + 2 * perCamera);
}

TEST(TimelineFrame, TakesOnlyAsManyFramesAsCameras) {
  cTimelineFrame frame(1, 0.0);
  EXPECT_TRUE(frame.Add(CameraFrame(1, 1)));
  // Add takes ownership only when it returns true. This frame is going to be refused, so the
  // unique_ptr keeps it and lends the bare pointer.
  std::unique_ptr<Visorium::CompressedFrame> extra(CameraFrame(2, 1));
  EXPECT_FALSE(frame.Add(extra.get()));
  EXPECT_FALSE(frame.Add(nullptr));
  EXPECT_EQ(frame.CameraFrame(0)->Serial(), 1);
  EXPECT_EQ(frame.CameraFrame(1), nullptr);
}

TEST(TimelineTrack, TrimKeepsTheFoundFrameAndRefreshesTheSpan) {
  {
    // The capacity is checked too: a trim that drops nothing leaves the 3000 slots as they were.
    std::unique_ptr<cTimelineTrack> track(TrackOf({0.0, 0.01, 0.02, 0.03}));
    track->TrimAfter(0.035);  // inside the last frame: nothing
    track->TrimBefore(0.0);   // at frame 0: nothing
    EXPECT_EQ(track->FrameCount(), 4);
    EXPECT_EQ(track->Capacity(), 3000);
  }
  std::unique_ptr<cTimelineTrack> track(TrackOf({0.0, 0.01, 0.02, 0.03, 0.04}));
  // 0.035 finds frame 3 at 0.03, which stays, and only the frame at 0.04 goes. The storage shrinks
  // to the four frames left.
  track->TrimAfter(0.035);
  EXPECT_EQ(track->FrameCount(), 4);
  EXPECT_EQ(track->Capacity(), 4);
  EXPECT_DOUBLE_EQ(track->LastTimeStamp(), 0.03);
  // 0.015 finds the frame at 0.01, and the cut falls before it, so a trim may keep a frame earlier
  // than the time asked for.
  track->TrimBefore(0.015);
  ASSERT_EQ(track->FrameCount(), 3);
  EXPECT_DOUBLE_EQ(track->Frame(0)->TimeStamp(), 0.01);
  EXPECT_DOUBLE_EQ(track->FirstTimeStamp(), 0.01);
  EXPECT_EQ(track->RecordedBytes(), 3 * (3 + 128));

  // The timeline's span and its file follow the trimmed frames.
  cTimeline timeline;
  // The timeline takes the track over, so the unique_ptr has to let go or the track would be
  // deleted twice.
  timeline.AddTrack(track.release());
  EXPECT_DOUBLE_EQ(timeline.StartTime(), 0.01);
  EXPECT_DOUBLE_EQ(timeline.EndTime(), 0.03);
  auto loaded = FromBytes(ToBytes(timeline));
  EXPECT_DOUBLE_EQ(loaded->Track(0)->FirstTimeStamp(), 0.01);
  EXPECT_DOUBLE_EQ(loaded->Track(0)->LastTimeStamp(), 0.03);
}

TEST(Timeline, SpanAndNeighbourFrameTimesOverAllTracks) {
  cTimeline timeline;
  EXPECT_EQ(timeline.Length(), 0.0);
  timeline.AddTrack(TrackOf({0.0, 0.01, 0.02}));
  EXPECT_DOUBLE_EQ(timeline.NextFrameTime(0.015), 0.02);
  EXPECT_DOUBLE_EQ(timeline.PreviousFrameTime(0.015), 0.01);
  // The neighbour must be strictly earlier: at a frame's own stamp the answer is the frame before
  // it, not the frame itself.
  EXPECT_DOUBLE_EQ(timeline.PreviousFrameTime(0.01), 0.0);
  EXPECT_DOUBLE_EQ(timeline.NextFrameTime(0.02), 0.02);  // none after: the time itself

  timeline.AddTrack(TrackOf({0.005, 0.015, 0.025}));
  timeline.AddTrack(new cTimelineTrack);  // an empty track counts with 0 at both ends
  EXPECT_DOUBLE_EQ(timeline.StartTime(), 0.0);
  EXPECT_DOUBLE_EQ(timeline.EndTime(), 0.025);
  EXPECT_DOUBLE_EQ(timeline.NextFrameTime(0.01), 0.015);
  EXPECT_DOUBLE_EQ(timeline.PreviousFrameTime(0.02), 0.015);
  // SetPosition takes a fraction of the span while Position gives a time: 0.4 of 0.025 is 0.01. A
  // fraction beyond 1, such as 7.0, is held to 1.
  timeline.SetPosition(0.4);
  EXPECT_DOUBLE_EQ(timeline.Position(), 0.01);
  timeline.SetPosition(7.0);
  EXPECT_DOUBLE_EQ(timeline.PositionFraction(), 1.0);
}

TEST(Timeline, StepsFromRecordedFrameToRecordedFrame) {
  cTimeline timeline;
  timeline.AddTrack(TrackOf({0.0, 0.01, 0.02}));
  timeline.AddTrack(TrackOf({0.005, 0.015}));
  // The stamps of both tracks are merged, so steps alternate between them. The repeated 0.02 is a
  // step with no later frame to go to.
  const double expected[] = {0.005, 0.01, 0.015, 0.02, 0.02};
  for (double time : expected) {
    timeline.StepForward();
    // The tolerance is far below the 0.005 between neighbouring stamps, so it cannot take one
    // frame for the next.
    EXPECT_NEAR(timeline.Position(), time, 0.0001);
  }
  const double back[] = {0.015, 0.01, 0.005, 0.0, 0.0};
  for (double time : back) {
    timeline.StepBackward();
    EXPECT_NEAR(timeline.Position(), time, 0.0001);
  }
  // A take of one instant has no span to step over.
  cTimeline single;
  single.AddTrack(TrackOf({3.0}));
  single.StepForward();
  single.StepBackward();
  EXPECT_EQ(single.PositionFraction(), 0.0);
}

TEST(Timeline, PlaybackClockMovesThePosition) {
  // Start and position are fractions of the take, after is clock time and speed is a percentage.
  // Over a span of 10, a time of 4 at speed 50 moves 4 * 0.5 / 10 = 0.2. With looping, 1.2 wraps
  // to 0.2, and 0.1 - 0.3 wraps to 0.8.
  struct Case { const char* name; bool forward; double start; double speed; bool loop; double after; double position; };
  const Case cases[] = {
      {"forward, loop", true, 0.0, 100, true, 12.0, 0.2},
      {"forward, no loop stops at the end", true, 0.0, 100, false, 12.0, 1.0},
      {"half speed", true, 0.0, 50, false, 4.0, 0.2},
      {"backward", false, 1.0, 100, false, 3.0, 0.7},
      {"backward, loop", false, 0.1, 100, true, 3.0, 0.8},
      {"backward, no loop stops at 0", false, 0.1, 100, false, 3.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockedTimeline t;
    t.timeline.AddTrack(TrackOf({0.0, 10.0}));
    // The clock does not start at zero, so only the time since play began may count. Taken from
    // zero, the half speed case would run to the end instead of 0.2.
    t.now = 50.0;
    t.timeline.SetPosition(c.start);
    c.forward ? t.timeline.PlayForward() : t.timeline.PlayBackward();
    t.now += c.after;
    t.timeline.AdvanceClock(c.speed, c.loop);
    EXPECT_NEAR(t.timeline.PositionFraction(), c.position, 1e-9);
    // Reaching an end without looping holds the position but does not leave the playing mode.
    EXPECT_EQ(t.timeline.Mode(), c.forward ? cTimeline::kModeForward : cTimeline::kModeBackward);
  }

  ClockedTimeline paused;
  paused.timeline.AddTrack(TrackOf({0.0, 10.0}));
  // In this mode the clock is ignored: time 5 of a span of 10 would otherwise put the position at
  // 0.5.
  paused.timeline.SetMode2();
  paused.now = 5.0;
  paused.timeline.AdvanceClock(100, false);
  EXPECT_EQ(paused.timeline.PositionFraction(), 0.0);
}

TEST(Timeline, PlaybackClockOverAnEmptySpanLeavesThePosition) {
  // A track without frames and one with a single stamp both span zero time. Dividing the elapsed
  // time by that span would give no usable fraction, so the position must stay at 0.5.
  for (const std::vector<double>& times : {std::vector<double>{}, std::vector<double>{4.0}}) {
    ClockedTimeline t;
    t.timeline.AddTrack(TrackOf(times));
    t.timeline.SetPosition(0.5);
    t.timeline.PlayForward();
    t.now = 3.0;
    t.timeline.AdvanceClock(100, true);
    EXPECT_EQ(t.timeline.PositionFraction(), 0.5);
  }
}

// The offset is the clock at the start of recording less the end of the take: 100 - 0 at first,
// then 250 - 2 = 248. Subtracted from a clock time of 250, it gives 2.0, right where the old take
// ended.
TEST(Timeline, RecordingContinuesAfterTheEndOfTheTake) {
  ClockedTimeline t;
  t.now = 100.0;
  t.timeline.StartRecording();
  EXPECT_TRUE(t.timeline.IsMode1());
  EXPECT_DOUBLE_EQ(t.timeline.RecordOffset(), 100.0);
  t.timeline.AddTrack(TrackOf({0.0, 2.0}));
  t.now = 250.0;
  t.timeline.StartRecording();
  EXPECT_DOUBLE_EQ(t.timeline.RecordOffset(), 248.0);
}

TEST(Timeline, HoldsAtMostSixteenTracks) {
  cTimeline timeline;
  std::vector<cTimelineTrack*> tracks;
  for (int i = 0; i < 16; ++i) {
    tracks.push_back(new cTimelineTrack);
    timeline.AddTrack(tracks.back());
  }
  // AddTrack throws before taking this track over, so the test still has to delete it.
  std::unique_ptr<cTimelineTrack> extra(new cTimelineTrack);
  try {
    timeline.AddTrack(extra.get());
    // Without this, an AddTrack that accepted a seventeenth track would pass unnoticed, since the
    // text is compared only in the catch block.
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unable to add timeline track to timeline: max tracks reached");
  }
  // Removal fills the gap with the last track instead of shifting the rest, so track 15 now
  // answers to index 3. An index kept from before a removal may name another track.
  timeline.RemoveTrack(tracks[3]);
  EXPECT_EQ(timeline.TrackCount(), 15);
  EXPECT_EQ(timeline.Track(3), tracks[15]);
  EXPECT_EQ(timeline.Track(15), nullptr);
}

TEST(TimelineFile, EmptyTimelineIsTwelveBytes) {
  // Two version markers and the track count, four bytes apiece.
  EXPECT_EQ(ToBytes(cTimeline()), FileBytes().Int(7788).Int(8877).Int(0).bytes);
}

TEST(TimelineFile, RoundTripKeepsFramesAndStamps) {
  cTimeline timeline;
  timeline.AddTrack(TrackOf({0.0, 0.01, 0.02}, 2));
  timeline.AddTrack(new cTimelineTrack);
  timeline.AddTrack(TrackOf({0.005}, 1));
  const Bytes bytes = ToBytes(timeline);
  auto loaded = FromBytes(bytes);
  EXPECT_EQ(loaded->FileVersion(), 2);
  EXPECT_EQ(loaded->Mode(), cTimeline::kModeLive);
  ASSERT_EQ(loaded->TrackCount(), 3);
  EXPECT_EQ(loaded->Track(0)->FrameCount(), 3);
  // A loaded track has room for just the frames it read, not the 3000 slots of a new one.
  EXPECT_EQ(loaded->Track(0)->Capacity(), 3);
  // The cursor is not part of the take: it starts at -1, so the first lookup delivers a frame.
  EXPECT_EQ(loaded->Track(0)->ReadCursor(), -1);
  EXPECT_EQ(loaded->Track(0)->RecordedBytes(), timeline.Track(0)->RecordedBytes());
  EXPECT_EQ(loaded->Track(1)->FrameCount(), 0);
  const cTimelineFrame* frame = loaded->Track(0)->Frame(2);
  EXPECT_DOUBLE_EQ(frame->TimeStamp(), 0.02);
  ASSERT_EQ(frame->CameraFrameCount(), 2);
  EXPECT_EQ(frame->CameraFrame(1)->Serial(), 101);
  EXPECT_EQ(frame->CameraFrame(1)->DataSize(), 3);
  EXPECT_EQ(ToBytes(*loaded), bytes);
}

// Tracks added to a read take for further camera groups are written only once they
// hold frames, and then with every track before them; a new timeline writes them all.
TEST(TimelineFile, TracksAddedToAReadTakeAreWrittenOnceTheyHoldFrames) {
  cTimeline recorded;
  recorded.AddTrack(TrackOf({0.0, 0.01}, 1));
  recorded.AddTrack(new cTimelineTrack);
  const Bytes file = ToBytes(recorded);
  ASSERT_EQ(FromBytes(ToBytes(recorded))->TrackCount(), 2);

  auto loaded = FromBytes(file);
  loaded->AddTrack(new cTimelineTrack);
  loaded->AddTrack(new cTimelineTrack);
  // The two added tracks are still empty, so the bytes match the file that was read, including its
  // own empty second track.
  EXPECT_EQ(ToBytes(*loaded), file);
  // Only the last track gets a frame, yet track 2 must be written as well: tracks are known by
  // their place, and leaving it out would bring this one back as track 2.
  loaded->Track(3)->Append(new cTimelineFrame(0, 0.02));
  auto again = FromBytes(ToBytes(*loaded));
  ASSERT_EQ(again->TrackCount(), 4);
  EXPECT_EQ(again->Track(2)->FrameCount(), 0);
  EXPECT_EQ(again->Track(3)->FrameCount(), 1);
}

TEST(TimelineFile, VersionOneHoldsFramesWithoutHeader) {
  // After the two markers and the track count comes the track: its frame count, then its first and
  // last stamps. The frame follows with its camera count, its own stamp and the camera record.
  const Bytes file = FileBytes()
                         .Int(6699).Int(9966).Int(1)
                         .Int(1).Double(0.25).Double(0.25)
                         .Int(1).Double(0.25).Raw(CameraFrameRecord(42, 9, {5, 6}, false))
                         .bytes;
  auto loaded = FromBytes(file);
  EXPECT_EQ(loaded->FileVersion(), 1);
  const Visorium::CompressedFrame* camera = loaded->Track(0)->Frame(0)->CameraFrame(0);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->Serial(), 42);
  EXPECT_EQ(camera->FrameID(), 9);
  EXPECT_EQ(camera->DataSize(), 2);
}

TEST(TimelineFile, RefusesWhatItCannotHold) {
  const Bytes frame = CameraFrameRecord(1, 1, {1});
  // Markers count only as a matching pair. The 17-track file holds no track bytes yet is refused
  // for the number, so that check comes before any track is read. Other counts must be neither
  // negative nor larger than the remaining bytes can hold, and bytes left over after the last
  // track are refused as well.
  struct Case { const char* name; Bytes bytes; const char* refusal; };
  const Case cases[] = {
      {"markers of two versions", FileBytes().Int(7788).Int(9966).Int(0).bytes, "Timeline file not supported"},
      {"unknown markers", FileBytes().Int(1).Int(2).Int(0).bytes, "Timeline file not supported"},
      {"no bytes", {}, "Timeline file is corrupt"},
      {"no track count", FileBytes().Int(7788).Int(8877).bytes, "Timeline file is corrupt"},
      {"17 tracks", FileBytes().Int(7788).Int(8877).Int(17).bytes,
       "Unable to add timeline track to timeline: max tracks reached"},
      {"negative tracks", FileBytes().Int(7788).Int(8877).Int(-1).bytes, "Timeline file is corrupt"},
      {"missing track", FileBytes().Int(7788).Int(8877).Int(2).Int(0).bytes, "Timeline file is corrupt"},
      {"negative frames", FileBytes().Int(7788).Int(8877).Int(1).Int(-3).bytes, "Timeline file is corrupt"},
      {"frames beyond the bytes", FileBytes().Int(7788).Int(8877).Int(1).Int(0x7FFFFFFF).Double(0).Double(0).bytes,
       "Timeline file is corrupt"},
      {"negative camera frames",
       FileBytes().Int(7788).Int(8877).Int(1).Int(1).Double(0).Double(0).Int(-1).Double(0).bytes,
       "Timeline file is corrupt"},
      {"camera frames beyond the bytes",
       FileBytes().Int(7788).Int(8877).Int(1).Int(1).Double(0).Double(0).Int(1000000).Double(0).Raw(frame).bytes,
       "Timeline file is corrupt"},
      {"a byte after no tracks", FileBytes().Int(7788).Int(8877).Int(0).Raw({0}).bytes, "Timeline file is corrupt"},
      {"a byte after the last track",
       FileBytes().Int(7788).Int(8877).Int(1).Int(1).Double(0).Double(0).Int(1).Double(0).Raw(frame).Raw({0}).bytes,
       "Timeline file is corrupt"},
      {"a track more than counted",
       FileBytes().Int(7788).Int(8877).Int(0).Int(1).Double(0).Double(0).Int(1).Double(0).Raw(frame).bytes,
       "Timeline file is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadRefusal(c.bytes), c.refusal);
  }
}

TEST(TimelineFile, EveryTruncationIsRefusedAndLeavesTheTimeline) {
  cTimeline source;
  source.AddTrack(TrackOf({0.0, 0.01}, 2));
  source.AddTrack(TrackOf({0.02}, 1));
  const Bytes bytes = ToBytes(source);
  // The target already holds a take, so a read that changed it before failing would show up in the
  // checks after the loop.
  cTimeline target;
  target.AddTrack(TrackOf({1.0, 2.0}));
  // The lengths run from no bytes to one short of the whole; the full length is left out because
  // it is a valid file.
  for (size_t size = 0; size < bytes.size(); ++size) {
    Core::cSerializer s(4096);
    s.WriteData(bytes.data(), static_cast<int>(size));
    EXPECT_THROW(target.Read(s), const char*) << size;
  }
  EXPECT_EQ(target.TrackCount(), 1);
  EXPECT_DOUBLE_EQ(target.EndTime(), 2.0);
}

TEST(TimelineFile, SavesWholeBesideTheTargetOrNotAtAll) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/timeline_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/take.tim";

  cTimeline timeline;
  timeline.AddTrack(TrackOf({0.0, 0.01, 0.02}, 3));
  timeline.Save(path);
  auto loaded = cTimeline::Load(path);
  EXPECT_EQ(ToBytes(*loaded), ToBytes(timeline));

  try {
    timeline.Save(std::string(folder) + "/missing/take.tim");
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unable to open file");
  }
  try {
    cTimeline::Load(std::string(folder) + "/missing.tim");
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unable to open file");
  }
  // The file goes first because a folder can be removed only once it is empty.
  std::remove(path.c_str());
  std::remove(folder);
}

// Frame groups of every shape a take can hold (no cameras, cameras left unfilled,
// cameras of different kinds and sizes side by side, records at the frame limits, sync
// values on some cameras only) come back from a file as they were saved: saved again,
// the file is the same byte for byte, and what playback reads is the same.
TEST(TimelineFile, EveryShapeOfFrameGroupSurvivesSaveLoadSave) {
  using RecordedFrameBytes::Shape;
  const auto record = [](const Shape& shape) {
    const Bytes bytes = RecordedFrameBytes::Record(shape);
    return new Visorium::CompressedFrame(bytes.data(), static_cast<int>(bytes.size()), 2);
  };
  // The camera count is the room in the group and the shapes are what fills it; fewer shapes than
  // cameras leave the remaining places empty.
  const auto group = [&](double time, int cameras, const std::vector<Shape>& shapes) {
    auto* frame = new cTimelineFrame(cameras, time);
    for (const Shape& shape : shapes) EXPECT_TRUE(frame->Add(record(shape)));
    return frame;
  };
  cTimeline take;
  auto* mixed = new cTimelineTrack;
  mixed->Append(group(0.0, 0, {}));
  mixed->Append(group(0.01, 3, {{.serial = 7, .dataSize = 96}, {.serial = 8, .sync = true, .dataSize = 1}}));
  mixed->Append(group(0.02, 4,
                      {{.serial = 7},
                       {.serial = 8, .objects = Visorium::Frame::kMaxObjects},
                       {.serial = 9, .sync = true, .dataSize = 13, .objects = 3, .segments = 5, .hardwareId = 77},
                       {.serial = 10, .segments = Visorium::Frame::kMaxSegments}}));
  mixed->Append(group(0.03, 1, {{.serial = 11, .sync = true}}));
  take.AddTrack(mixed);
  take.AddTrack(new cTimelineTrack);
  auto* large = new cTimelineTrack;
  large->Append(group(0.015, 2, {{.serial = 20, .dataSize = Visorium::Frame::kCompressedBufferSize}, {.serial = 21, .objects = 1}}));
  take.AddTrack(large);

  char folder[] = "/tmp/timeline_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string first = std::string(folder) + "/first.tim";
  const std::string second = std::string(folder) + "/second.tim";
  take.Save(first);
  auto loaded = cTimeline::Load(first);
  loaded->Save(second);
  const auto contents = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  const Bytes saved = contents(first);
  // Equal files show that loading and saving again loses nothing. The next check ties the file to
  // the in-memory take, so a loss already made by the first save cannot hide behind two equal
  // files.
  EXPECT_EQ(contents(second), saved);
  EXPECT_EQ(ToBytes(take), saved);

  ASSERT_EQ(loaded->TrackCount(), 3);
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const cTimelineTrack& a = *take.Track(t);
    const cTimelineTrack& b = *loaded->Track(t);
    ASSERT_EQ(b.FrameCount(), a.FrameCount());
    EXPECT_EQ(b.RecordedBytes(), a.RecordedBytes());
    for (int f = 0; f < a.FrameCount(); ++f) {
      const cTimelineFrame& x = *a.Frame(f);
      const cTimelineFrame& y = *b.Frame(f);
      // An unfilled camera has nothing to write, so a loaded group has filled ones only.
      ASSERT_EQ(y.CameraFrameCount(), x.FillIndex());
      EXPECT_EQ(y.CameraFrame(y.CameraFrameCount()), nullptr);
      // Frame 1 of the first track has room for three cameras and two filled, so it loads with a
      // count of two. Going by the fill index compares the two and never follows the empty place.
      for (int c = 0; c < x.FillIndex(); ++c) {
        const Visorium::CompressedFrame& p = *x.CameraFrame(c);
        const Visorium::CompressedFrame& q = *y.CameraFrame(c);
        EXPECT_EQ(q.Serial(), p.Serial());
        EXPECT_EQ(q.HardwareID(), p.HardwareID());
        EXPECT_EQ(q.HeapBytes(), p.HeapBytes());
        ASSERT_EQ(q.DataSize(), p.DataSize());
        // memcmp may not be given a null pointer even for a length of zero, so records without
        // data skip it.
        if (p.DataSize() > 0) {
          EXPECT_EQ(std::memcmp(q.Data(), p.Data(), static_cast<size_t>(p.DataSize())), 0);
        }
        ASSERT_EQ(q.ObjectCount(), p.ObjectCount());
        // The object counts were asserted equal just above, which keeps the index inside both
        // arrays.
        for (int o = 0; o < p.ObjectCount(); ++o) EXPECT_EQ(q.Objects()[o].mXSum, p.Objects()[o].mXSum);
        ASSERT_EQ(q.SegmentCount(), p.SegmentCount());
        EXPECT_EQ(q.SyncPeriod(), p.SyncPeriod());
      }
    }
  }
  // A group left with unfilled cameras refuses more than it has room for.
  EXPECT_EQ(take.Track(0)->Frame(1)->CameraFrame(2), nullptr);
  // This has to wait until the comparisons are done, as it changes the take. The third camera
  // fills the last place and is released to the group; the fourth is refused and stays with its
  // unique_ptr.
  std::unique_ptr<Visorium::CompressedFrame> extra(record({}));
  EXPECT_TRUE(take.Track(0)->Frame(1)->Add(extra.release()));
  std::unique_ptr<Visorium::CompressedFrame> beyond(record({}));
  EXPECT_FALSE(take.Track(0)->Frame(1)->Add(beyond.get()));
  std::remove(first.c_str());
  std::remove(second.c_str());
  std::remove(folder);
}
