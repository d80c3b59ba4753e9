#pragma once

#include "modules/timeline/bar/timeline_bar.h"

#include <span>
#include <string>
#include <vector>

class cC3DReader;
class cTimeline;

// What the timeline panel computes without a widget: the time code of a frame, the
// frame count and rate of the engine's take, the gaps and spikes of a C3D file's marker
// tracks, and the next-gap walk of key N. Coordinates are the file's units (millimetres
// for the system's own export); frames are numbered from 0.
namespace MarkerTracks {

// A move larger than this between two frames (file units per frame) is a spike.
inline constexpr double kSpikeThreshold = 100.0;

// "MM:SS:FFF" of frame at framesPerSecond; hours are dropped. A rate below 1 counts as 1,
// a frame below 0 as 0.
std::string FormatTime(int frame, int framesPerSecond);

// The take's last frame number and frame intervals per second from track 0 of the
// timeline; false (outputs untouched) for a take without frames or of zero duration.
bool TakeFrames(const cTimeline& timeline, int& frameCount, int& framesPerSecond);

// Markers whose label holds "Unlabeled" or "root" have no gaps.
bool GapsCounted(const char* label);

// Runs of frames whose X is 0 of one marker: (first frame, first frame after, marker)
// in frame order; a run that lasts to the last frame is not recorded.
void AppendGaps(std::span<const double> x, int marker, std::vector<TimelineGap>& gaps);

// A spike: the frame a marker arrived at by a jump, and the marker.
struct Spike {
  int frame = 0;
  int marker = 0;
};

// Per-frame distance moved (v[j] between frames j - 1 and j). A frame where the marker
// is missing (X, Y and Z all 0) or that follows one carries the previous value; the end
// samples copy their neighbours; what has no computed value is 0. With spikes set, each
// inner frame above the threshold is appended.
std::vector<double> Velocity(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                             int marker, std::vector<Spike>* spikes);

// The gaps of every counted marker of a read file, markers in file order.
std::vector<TimelineGap> FindGaps(const cC3DReader& reader);

// Key N's walk: the gap to go to (the cursor's, else the first) and the cursor moved to
// the gap after it (wrapping). False, cursor untouched, when there is no gap. A cursor
// gap no longer in the list is gone to once and stays the cursor.
bool NextGap(const std::vector<TimelineGap>& gaps, TimelineGap& cursor, bool& cursorSet, TimelineGap& target);

}  // namespace MarkerTracks
