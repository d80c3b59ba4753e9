/*
 * Holds the trackables and decides, once per frame, which frame markers belong to which of them.
 * Solve goes through them in slot order, and a marker taken by one is closed to later ones unless
 * that trackable shares its markers. For each, last frame's labels are tried first, then a bounded
 * search hands index lists to Fit, which keeps the best candidate inside the trackable. The used,
 * searched, candidate and assignment arrays are scratch shared by these steps. BeginFrame and
 * AddMarker must come before Solve, and NextUnassignedMarker after it.
 */
#include "tracking/trackables/trackable_list.h"

#include "tracking/trackables/owned_slots.h"

#include <algorithm>
#include <utility>

cTrackableList::cTrackableList() : mClock([this] { return mStopwatch.Elapsed(); }), mRandom(1u) {}

cTrackableList::~cTrackableList() { RemoveAll(); }

bool cTrackableList::AddTrackable(cTrackable* trackable) {
  if (!trackable || mCount >= kMaxTrackables) return false;
  mTrackables[mCount++] = trackable;
  return true;
}

void cTrackableList::RemoveTrackable(int index) { TrackableSlots::Remove(mTrackables, mCount, index); }

void cTrackableList::RemoveAll() { TrackableSlots::RemoveAll(mTrackables, mCount); }

cTrackable* cTrackableList::GetTrackable(int index) const {
  return index >= 0 && index < mCount ? mTrackables[index] : nullptr;
}

cTrackable* cTrackableList::Exchange(int index, cTrackable* trackable) {
  if (!trackable || index < 0 || index >= mCount) return nullptr;
  cTrackable* held = mTrackables[index];
  mTrackables[index] = trackable;
  return held;
}

void cTrackableList::BeginFrame() {
  mMarkerCount = 0;
  mCursor = 0;
}

void cTrackableList::AddMarker(const Marker& marker) {
  if (mMarkerCount < kMaxMarkers) mMarkers[mMarkerCount++] = marker;
}

bool cTrackableList::NextUnassignedMarker(Marker& out) {
  return TrackableSlots::NextUnused(mMarkers, mUsed, mMarkerCount, mCursor, out);
}

void cTrackableList::ClearHistories() {
  for (int i = 0; i < mCount; ++i) mTrackables[i]->ClearHistory();
}

void cTrackableList::Solve() {
  Visorium::cTimer stopwatch;
  // Cleared once for the whole solve, not per trackable, so a marker taken by slot 0 is refused to
  // slot 1.
  std::fill(mUsed, mUsed + mMarkerCount, false);
  mTests = mBatches = mPartitions = mStrikeTests = 0;
  for (int i = 0; i < mCount; ++i) SolveTrackable(i);
  ++mFrameNumber;
  mSolveTime = mSolveTime * 0.96f + static_cast<float>(stopwatch.Elapsed()) * 0.04f;
}

void cTrackableList::SolveTrackable(int index) {
  cTrackable* trackable = mTrackables[index];
  const cTrackableSettings& settings = trackable->Settings();
  mTries = 0;
  mDeadline = mClock() + settings.calculationTime / 1000.0;
  // A disabled trackable takes no markers and skips UpdatePose, so its count of untracked frames
  // stands still.
  if (!settings.enabled) {
    trackable->ClearTracked();
    trackable->RecordHistory();
    return;
  }
  trackable->BeginSolve();
  // Markers already taken count as searched, so the seed pass never starts from one.
  std::copy(mUsed, mUsed + mMarkerCount, mSearched);
  const int n = trackable->MarkerCount();
  // This refers to the live state, which UpdatePose rewrites only at the end; until then it
  // describes the last frame.
  const CSolveState& state = trackable->State();
  const bool searchAllowed = trackable->SearchAllowed();

  // Label pass: the markers that carry this trackable's labels.
  if (state.tracked && n > 0) {
    bool incomplete = false;
    mAssignmentLength = n;
    for (int j = 0; j < n; ++j) {
      mAssignment[j] = -1;
      // Only markers found last frame are looked up. Trackable 2 has the label block 21 to 29, so
      // its marker 0 is sought as 21.
      if (state.found[j]) {
        const int label = Label(index, j);
        for (int m = 0; m < mMarkerCount; ++m) {
          if (!mUsed[m] && mMarkers[m].label == label) {
            mAssignment[j] = m;
            break;
          }
        }
      }
      if (mAssignment[j] < 0) incomplete = true;
    }
    ++mBatches;
    ++mPartitions;
    TryAssignment(trackable);

    // Fill: one missing marker from the nearest free unlabelled markers.
    if (incomplete) {
      int missing = 0;
      // The random start gives different missing markers a turn over the frames: with n = 4 and
      // start 2 the order is 2, 3, 0, 1.
      const int start = RandomBelow(n);
      for (int s = 0; s < n; ++s) {
        const int j = (start + s) % n;
        if (!state.found[j]) {
          missing = j;
          break;
        }
      }
      const Marker& where = state.positions[missing];
      const int first = RandomBelow(mMarkerCount);
      // The first eligible marker from a random start is tried, and only that one. Fit lets it
      // replace the label result only if its error is no higher.
      for (int s = 0; s < mMarkerCount; ++s) {
        const int m = (first + s) % mMarkerCount;
        if (mUsed[m] || InBlock(mMarkers[m].label, index)) continue;
        const float dx = mMarkers[m].x - where.x, dy = mMarkers[m].y - where.y, dz = mMarkers[m].z - where.z;
        if (dx * dx + dy * dy + dz * dz >= trackable->LargestPairDistanceSquared()) continue;
        mAssignment[missing] = m;
        ++mPartitions;
        TryAssignment(trackable);
        break;
      }
    }
  }

  // A trackable held by fewer markers than it has may hold the wrong ones: three markers of
  // another body can fit within the tolerance, and the labels would keep it there for good.
  // Now and then the search looks for a better fit (a lower error) while a marker is missing.
  bool recheck = false;
  // Adding the index spreads the work: slot 3 rechecks at frame numbers 7, 17, 27, and slot 4 one
  // frame earlier.
  if (trackable->Solved() && (mFrameNumber + static_cast<uint32_t>(index)) % kRecheckFrames == 0) {
    for (int j = 0; j < n && !recheck; ++j) recheck = trackable->MatchedIndex(j) < 0;
  }

  const bool solvedBeforeSearch = trackable->Solved();
  mSearchCut = false;
  if ((!trackable->Solved() || settings.forceExhaustive || recheck) && searchAllowed) {
    // Centroid pass around the markers labelled for this trackable (labels are a hint
    // even when they are taken).
    double c[3] = {0.0, 0.0, 0.0};
    int labelled = 0;
    for (int m = 0; m < mMarkerCount; ++m) {
      if (!InBlock(mMarkers[m].label, index)) continue;
      c[0] += mMarkers[m].x;
      c[1] += mMarkers[m].y;
      c[2] += mMarkers[m].z;
      ++labelled;
    }
    if (labelled > 0) {
      for (double& v : c) v /= labelled;
      mCandidateCount = 0;
      for (int m = 0; m < mMarkerCount; ++m) {
        if (mUsed[m]) continue;
        const double dx = mMarkers[m].x - c[0], dy = mMarkers[m].y - c[1], dz = mMarkers[m].z - c[2];
        if (dx * dx + dy * dy + dz * dz < trackable->SearchRadiusSquared()) mCandidates[mCandidateCount++] = m;
      }
      CandidateSearch(trackable);
    }
  }

  // Tested again because the centroid pass may have solved it. The try count and deadline carry on
  // from that pass instead of starting anew.
  if ((!trackable->Solved() || settings.forceExhaustive || recheck) && searchAllowed) {
    // Seed pass: every marker not yet searched seeds the markers within the search radius.
    const int first = RandomBelow(mMarkerCount);
    for (int s = 0; s < mMarkerCount; ++s) {
      const int seed = (first + s) % mMarkerCount;
      // CandidateSearch marks all its candidates as searched, so the members of a cluster do not
      // each repeat the same search.
      if (mSearched[seed]) continue;
      mCandidateCount = 0;
      for (int m = 0; m < mMarkerCount; ++m) {
        if (mUsed[m]) continue;
        const float dx = mMarkers[m].x - mMarkers[seed].x, dy = mMarkers[m].y - mMarkers[seed].y,
                    dz = mMarkers[m].z - mMarkers[seed].z;
        if (dx * dx + dy * dy + dz * dz < trackable->SearchRadiusSquared()) mCandidates[mCandidateCount++] = m;
      }
      CandidateSearch(trackable);
    }
  }

  // A search stopped by the deadline or the try cap has not seen every candidate: its best
  // fit short of a marker may be three markers of another body, while the trackable's
  // own full set lay among the candidates it never reached. Such a fit is not reported.
  if (!solvedBeforeSearch && mSearchCut && trackable->Solved()) {
    bool complete = true;
    for (int j = 0; j < n && complete; ++j) complete = trackable->MatchedIndex(j) >= 0;
    // Starting the solve over drops the partial fit, so its markers stay free for later
    // trackables.
    if (!complete) trackable->BeginSolve();
  }
  if (trackable->Solved() && !settings.shareMarkers) {
    for (int j = 0; j < n; ++j) {
      const int m = trackable->MatchedIndex(j);
      if (m >= 0 && m < mMarkerCount) mUsed[m] = true;
    }
  }
  // SaveState must come first: UpdatePose overwrites the state and fills missing markers from the
  // saved one.
  trackable->SaveState();
  trackable->UpdatePose();
  trackable->RecordHistory();
}

void cTrackableList::CandidateSearch(cTrackable* trackable) {
  const int n = trackable->MarkerCount();
  const int countBefore = mCandidateCount;
  // Blanks let a partial view be tried: with n = 5, a minimum of 3 and 3 candidates, two -1
  // entries are added. With n or more candidates there are no blanks.
  if (mCandidateCount >= trackable->Settings().minMarkerCount) {
    while (mCandidateCount < n) mCandidates[mCandidateCount++] = -1;
  }
  if (mCandidateCount >= n && n > 0) {
    ++mBatches;
    SearchCombinations(trackable);
  }
  // countBefore leaves out the -1 padding, which would index before the array.
  for (int i = 0; i < countBefore; ++i) mSearched[mCandidates[i]] = true;
}

void cTrackableList::SearchCombinations(cTrackable* trackable) {
  if (PastDeadline()) {
    mSearchCut = true;
    return;
  }
  const int n = trackable->MarkerCount();
  const int c = mCandidateCount;
  for (int k = 0; k < n; ++k) mCombination[k] = k;
  mAssignmentLength = n;
  bool exhausted = false;
  while (!exhausted && mTries < kMaxTries) {
    for (int k = 0; k < n; ++k) mAssignment[k] = mCandidates[mCombination[k]];
    ++mPartitions;
    TryPermutations(trackable, 0);
    exhausted = !NextCombination(n, c);
    if (PastDeadline()) break;
  }
  // The try cap can also stop the orderings of the last combination, when exhausted is already
  // true, so both are checked.
  if (!exhausted || mTries >= kMaxTries) mSearchCut = true;
}

bool cTrackableList::NextCombination(int n, int c) {
  // Finds the rightmost slot that can still grow; slot k tops out at c - n + k. With n = 3 and c =
  // 5, the choice 0,1,4 becomes 0,2,3.
  int k = n - 1;
  while (k >= 0 && mCombination[k] + 1 > c - n + k) --k;
  if (k < 0) return false;
  ++mCombination[k];
  for (int i = k + 1; i < n; ++i) mCombination[i] = mCombination[i - 1] + 1;
  return true;
}

void cTrackableList::TryPermutations(cTrackable* trackable, int depth) {
  if (depth + 1 >= mAssignmentLength) {
    TryAssignment(trackable);
    return;
  }
  for (int k = depth; k < mAssignmentLength && mTries < kMaxTries; ++k) {
    std::swap(mAssignment[k], mAssignment[depth]);
    TryPermutations(trackable, depth + 1);
    std::swap(mAssignment[k], mAssignment[depth]);
    // The clock is read only when the try count is a multiple of 16. The count stays put while the
    // recursion unwinds, so the outer levels stop too.
    if (mTries % 16 == 0 && PastDeadline()) {
      mSearchCut = true;
      break;
    }
  }
}

void cTrackableList::TryAssignment(cTrackable* trackable) {
  ++mTries;
  ++mTests;
  bool strike = false;
  // The result can be ignored because the trackable stores its best candidate itself.
  trackable->Fit(mAssignment, mMarkers, &strike);
  if (strike) ++mStrikeTests;
}
