/*
 * Computes time codes, take length and rate, marker gaps, speeds and spikes from plain data, and
 * holds no state between calls. A coordinate of exactly 0 stands for a missing marker throughout.
 * FindGaps() filters the markers by label and lets AppendGaps() collect their runs into one list,
 * which NextGap() then walks with a cursor kept by the caller.
 */
#include "modules/timeline/ui/marker_tracks.h"

#include "core/timeline/timeline.h"
#include "files/c3d_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace MarkerTracks {

std::string FormatTime(int frame, int framesPerSecond) {
  const long long n = std::max(framesPerSecond, 1);
  // Before the first frame (key N to a gap at frame 0) reads as the take's start.
  const long long r = std::max(static_cast<long long>(frame), 0LL) % (n * 3600);
  // At 30 frames per second frame 1000 gives 0 minutes and 1000 / 30 = 33 seconds with 10 frames
  // left: "00:33:010".
  const long long minutes = r / (n * 60);
  const long long s = r % (n * 60);
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%03lld", minutes, s / n, s % n);
  return text;
}

bool TakeFrames(const cTimeline& timeline, int& frameCount, int& framesPerSecond) {
  const cTimelineTrack* track = timeline.Track(0);
  const double start = timeline.StartTime(), end = timeline.EndTime();
  if (!track || track->FrameCount() == 0 || !(end - start > 0.0)) return false;
  const int count = track->FindIndex(end) - track->FindIndex(start);
  if (count <= 0) return false;
  // Adding 0.5 before the cut to int rounds to the nearest rate: 300 intervals in 10.01 seconds
  // are 29.97 and give 30.
  const double rate = static_cast<float>(count / (end - start)) + 0.5;
  frameCount = count;
  // A rate past int's range only comes from a nonsense take; keep the old one then.
  if (std::isfinite(rate) && rate >= 1.0 && rate < 1e9) framesPerSecond = static_cast<int>(rate);
  return true;
}

bool GapsCounted(const char* label) {
  return label && !std::strstr(label, "Unlabeled") && !std::strstr(label, "root");
}

void AppendGaps(std::span<const double> x, int marker, std::vector<TimelineGap>& gaps) {
  // Any value but 0 will do here: it lets a track that begins with 0 open its gap at frame 0. For
  // 0, 0, 5 the gap is {0, 2}.
  double previous = -1.0;
  int start = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    const int frame = static_cast<int>(j);
    if (previous != 0.0 && x[j] == 0.0) start = frame;
    if (previous == 0.0 && x[j] != 0.0) gaps.push_back({start, frame, marker});
    previous = x[j];
  }
}

std::vector<double> Velocity(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                             int marker, std::vector<Spike>* spikes) {
  const size_t n = std::min({x.size(), y.size(), z.size()});
  std::vector<double> v(n, 0.0);
  auto missing = [&](size_t j) { return x[j] == 0.0 && y[j] == 0.0 && z[j] == 0.0; };
  for (size_t j = 1; j + 1 < n; ++j) {
    if (missing(j - 1) || missing(j)) {
      // A carried value above the threshold is reported as a spike again for each frame it is
      // carried to.
      v[j] = v[j - 1];
    } else {
      const double dx = x[j] - x[j - 1], dy = y[j] - y[j - 1], dz = z[j] - z[j - 1];
      v[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (spikes && v[j] > kSpikeThreshold) spikes->push_back({static_cast<int>(j), marker});
  }
  if (n >= 2) v[n - 1] = v[n - 2];
  if (n >= 2) v[0] = v[1];
  return v;
}

std::vector<TimelineGap> FindGaps(const cC3DReader& reader) {
  std::vector<TimelineGap> gaps;
  for (int i = 0; i < reader.PointCount(); ++i) {
    if (GapsCounted(reader.Label(i))) AppendGaps(reader.X(i), i, gaps);
  }
  return gaps;
}

bool NextGap(const std::vector<TimelineGap>& gaps, TimelineGap& cursor, bool& cursorSet, TimelineGap& target) {
  if (cursorSet) {
    target = cursor;
  } else if (!gaps.empty()) {
    target = gaps.front();
  } else {
    return false;
  }
  for (size_t k = 0; k < gaps.size(); ++k) {
    if (gaps[k].marker == target.marker && gaps[k].first == target.first) {
      // The remainder wraps the walk: after the last of three gaps, (2 + 1) % 3 = 0 leads back to
      // the first.
      cursor = gaps[(k + 1) % gaps.size()];
      cursorSet = true;
      break;
    }
  }
  return true;
}

}  // namespace MarkerTracks
