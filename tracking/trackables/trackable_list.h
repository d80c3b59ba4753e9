#pragma once

#include "camera/util/timer.h"
#include "common/src/types/marker.h"
#include "tracking/trackables/trackable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

// The engine core's trackables (at most 32, owned) and the per-frame solver that finds
// each of them among the frame's 3D markers: a label pass over the markers carrying the
// trackable's labels, a fill of one missing marker, then a search of combinations and
// orderings of nearby markers bounded by a per-trackable deadline and a try cap. Runs on
// the frame-step thread; nothing is locked.
//
// Per frame: BeginFrame, AddMarker for each marker (at most 512), Solve.
class cTrackableList {
 public:
  static constexpr int kMaxTrackables = 32;
  static constexpr int kMaxMarkers = 512;
  static constexpr int kMaxTries = 100000;
  // Frames between the searches of a tracked trackable that is missing a marker.
  static constexpr uint32_t kRecheckFrames = 10;

  cTrackableList();
  ~cTrackableList();
  cTrackableList(const cTrackableList&) = delete;
  cTrackableList& operator=(const cTrackableList&) = delete;

  // Takes ownership when accepted; false (the caller keeps it) when 32 are held.
  bool AddTrackable(cTrackable* trackable);
  void RemoveTrackable(int index);  // out of range does nothing
  void RemoveAll();
  cTrackable* GetTrackable(int index) const;
  int Count() const { return mCount; }
  // Puts another trackable in the slot and hands back the one it held, deleting neither;
  // null (nothing changed) for a null trackable or an index outside.
  cTrackable* Exchange(int index, cTrackable* trackable);

  void BeginFrame();
  void AddMarker(const Marker& marker);  // ignored past 512
  void Solve();
  // The next frame marker no trackable took this frame; false at the end.
  bool NextUnassignedMarker(Marker& out);
  void ClearHistories();

  int MarkerCount() const { return mMarkerCount; }
  const Marker& FrameMarker(int i) const { return mMarkers[i]; }
  bool Used(int i) const { return mUsed[i]; }

  // The engine clock in seconds that the deadlines are measured on (by default a
  // stopwatch started with the list); tests and the engine core replace it.
  void SetClock(std::function<double()> clock) { mClock = std::move(clock); }
  void SeedRandom(uint32_t seed) { mRandom.seed(seed); }
  // The rechecks fall on frames counted from here: a replay's solves must not depend on
  // how many frames the list solved before it.
  void RestartFrameCount() { mFrameNumber = 0; }
  // Off, a search runs to its try cap whatever the time, so results do not depend on
  // the machine's load (replays); on by default for the live frame step.
  void SetSolveDeadlines(bool on) { mDeadlines = on; }

  // Statistics of the last solve (telemetry).
  int Tests() const { return mTests; }
  int Batches() const { return mBatches; }
  int Partitions() const { return mPartitions; }
  int StrikeTests() const { return mStrikeTests; }
  int Tries() const { return mTries; }  // of the last trackable solved
  float SolveTime() const { return mSolveTime; }

  static int Label(int trackable, int marker) { return trackable * 10 + marker + 1; }

 private:
  bool PastDeadline() const { return mDeadlines && mClock() > mDeadline; }
  bool InBlock(int label, int trackable) const { return label > trackable * 10 && label < trackable * 10 + 10; }
  int RandomBelow(int n) { return n > 0 ? static_cast<int>(mRandom() % static_cast<uint32_t>(n)) : 0; }
  void SolveTrackable(int index);
  void CandidateSearch(cTrackable* trackable);
  void SearchCombinations(cTrackable* trackable);
  bool NextCombination(int n, int c);
  void TryPermutations(cTrackable* trackable, int depth);
  void TryAssignment(cTrackable* trackable);

  cTrackable* mTrackables[kMaxTrackables] = {};
  int mCount = 0;
  uint32_t mFrameNumber = 0;  // solves so far; spreads the rechecks over the frames
  Marker mMarkers[kMaxMarkers];
  int mMarkerCount = 0;
  bool mUsed[kMaxMarkers] = {};
  bool mSearched[kMaxMarkers] = {};
  int mAssignment[kMaxMarkers];
  int mAssignmentLength = 0;
  int mCandidates[kMaxMarkers];
  int mCandidateCount = 0;
  int mCombination[kMaxMarkers];
  float mSolveTime = 0.0f;
  int mTests = 0;
  int mBatches = 0;
  int mPartitions = 0;
  int mStrikeTests = 0;
  int mTries = 0;
  double mDeadline = 0.0;
  bool mDeadlines = true;
  bool mSearchCut = false;  // this trackable's search stopped before trying every candidate
  int mCursor = 0;

  Visorium::cTimer mStopwatch;
  std::function<double()> mClock;
  std::minstd_rand mRandom;
};
