#pragma once

#include "files/export/export_take.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A recorded take held in memory, for tests and benchmarks: frames in time order with
// their markers and trackable results, as the engine would compute them when the frame
// is replayed. Counts what the export did to the cameras and keeps its messages.
class FakeTake : public cExportTake {
 public:
  struct Frame {
    double t = 0;
    std::vector<ExportMarker> markers;
    std::vector<ExportTrackable> trackables;   // results; definitions come from mDefinitions
  };

  ExportSettings settings;
  float rate = 100.0f;
  bool hasTrack = true;
  bool interleaved = false;
  double duration = -1;                 // < 0: taken from the frames
  std::vector<Frame> frames;
  std::vector<double> otherTrackTimes;  // timestamps of a second track (time mode)
  std::vector<ExportTrackable> definitions;
  ExportTimecode timecode;
  int failAtVisit = -1;                 // Replay raises an engine text at this visit

  int stops = 0, starts = 0, settles = 0, cursorResets = 0;
  std::vector<std::pair<int, double>> visits;
  std::vector<std::string> messages;

  ExportSettings Settings() const override { return settings; }
  float FrameRate() const override { return rate; }
  bool HasFirstTrack() const override { return hasTrack; }
  bool Interleaved() const override { return interleaved; }
  int FirstTrackFrameCount() const override { return static_cast<int>(frames.size()); }
  double FirstTrackTimestamp(int n) const override {
    return n >= 0 && n < static_cast<int>(frames.size()) ? frames[n].t : 0.0;
  }
  double NextTimestamp(double t) const override {
    double next = t;
    for (double s : AllTimes()) {
      if (s > t && (next == t || s < next)) next = s;
    }
    return next;
  }
  double Duration() const override {
    if (duration >= 0) return duration;
    const std::vector<double> all = AllTimes();
    return all.empty() ? 0.0 : all.back() - all.front();
  }
  void StopCameras() override { ++stops; }
  void StartCameras() override { ++starts; }
  void Settle() override { ++settles; }
  void ResetReadCursors() override { ++cursorResets; }
  void Replay(int n, double t, bool timeMode, bool) override {
    if (static_cast<int>(visits.size()) == failAtVisit) throw "Replay failed";
    visits.emplace_back(n, t);
    mCurrent = -1;
    if (!timeMode) {
      mCurrent = n < static_cast<int>(frames.size()) ? n : -1;
      return;
    }
    // Frames are in time order; a time only another track holds has no frame here.
    auto it = std::lower_bound(frames.begin(), frames.end(), t,
                               [](const Frame& f, double time) { return f.t < time; });
    if (it != frames.end() && it->t == t) mCurrent = static_cast<int>(it - frames.begin());
  }
  std::vector<ExportMarker> Markers() const override {
    return mCurrent < 0 ? std::vector<ExportMarker>{} : frames[mCurrent].markers;
  }
  std::vector<ExportTrackable> Trackables() const override {
    std::vector<ExportTrackable> result = definitions;
    if (mCurrent < 0) return result;
    const std::vector<ExportTrackable>& solved = frames[mCurrent].trackables;
    for (size_t i = 0; i < result.size() && i < solved.size(); ++i) {
      ExportTrackable r = solved[i];
      r.name = result[i].name;
      r.id = result[i].id;
      r.modelMarkers = result[i].modelMarkers;
      result[i] = r;
    }
    return result;
  }
  ExportTimecode Timecode() const override { return timecode; }
  void Message(const std::string&, const std::string& text) override { messages.push_back(text); }

 private:
  std::vector<double> AllTimes() const {
    std::set<double> all(otherTrackTimes.begin(), otherTrackTimes.end());
    for (const Frame& f : frames) all.insert(f.t);
    return {all.begin(), all.end()};
  }

  int mCurrent = -1;
};
