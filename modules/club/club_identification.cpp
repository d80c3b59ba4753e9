/*
 * Finds the three jigs in a selection of markers, takes the markers left over as the club's own,
 * and puts them in a fixed order in the head jig's frame. Reset builds the jig models and
 * registers this object as their solution test, so Solve, run inside Identify, calls back into
 * TestSolution for its candidates. The shaft jig checks measure from the head jig's solved pose
 * and fail without it. Identify then sorts the leftover markers by distance from that pose and
 * derives the hosel and grip points from the shaft axis. Status, jig state and points stay in
 * members until the next Identify.
 */
#include "modules/club/club_identification.h"

#include "modules/club/club_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

using ClubGeometry::Distance;
using ClubGeometry::ToVec;

cClubIdentification::cClubIdentification() { Reset(mParameters); }

cClubIdentification::~cClubIdentification() = default;

// Replacing mJigs drops the old trackables, so jig pointers fetched before a Reset must not be
// used after it. The status and points of an earlier identification are left as they were.
void cClubIdentification::Reset(const ClubIdentificationParameters& parameters) {
  mParameters = parameters;
  mJigs = std::make_unique<cTrackableList>();
  // An identification's result is kept: the machine's load must not cut its search short.
  mJigs->SetSolveDeadlines(false);
  // Parameters are in millimetres, marker coordinates in metres: 102.5 becomes 0.1025.
  const float h = static_cast<float>(parameters.horizontalLength / 1000.0);
  const float u = static_cast<float>(parameters.verticalUpLength / 1000.0);
  const float d = static_cast<float>(parameters.verticalDownLength / 1000.0);
  const float s = static_cast<float>(parameters.standOff / 1000.0);
  const float ls = static_cast<float>(parameters.smallStandOff / 1000.0);
  const float ll = static_cast<float>(parameters.largeStandOff / 1000.0);

  const Marker head[3] = {{h, 0, s, 0, 0, 0}, {0, u, s, 0, 0, 0}, {0, -d, s, 0, 0, 0}};
  mHeadJig = new cTrackable(3, head, false);
  mHeadJig->SetSolutionTest(this);
  mJigs->AddTrackable(mHeadJig);

  auto shaftJig = [this](float half) {
    // The stand-off is half the pair's spacing, so 80 mm puts the markers 160 mm apart. The
    // spacing is what tells the small jig from the large one.
    const Marker pair[2] = {{-half, 0, 0, 0, 0, 0}, {half, 0, 0, 0, 0, 0}};
    auto* jig = new cTrackable(2, pair, true);
    cTrackableSettings settings = jig->Settings();
    settings.minHitCount = 1;
    settings.minMarkerCount = 2;
    jig->SetSettings(settings);
    jig->SetSolutionTest(this);
    mJigs->AddTrackable(jig);
    return jig;
  };
  mSmallJig = shaftJig(ls);
  mLargeJig = shaftJig(ll);
}

const char* cClubIdentification::StatusText(int status) {
  switch (status) {
    case 0: return "Success";
    case 1: return "No marker data.";
    case 2: return "Need 13 markers for club identification.";
    case 3: return "Need 14 markers for club identification.";
    case 4: return "Head jig is upside-down.";
    case 5: return "Head jig is not found.";
    case 6: return "Shaft jigs are comprised of two markers each.";
    case 7: return "Both shaft jig markers must be visible";
    case 8: return "Shaft jig is too close to club head.";
    case 9: return "Shaft jig is too far from club head.";
    case 10: return "Shaft tilt is too large.";
    case 11: return "Unable to locate head jig.";
    case 12: return "Unable to locate small shaft jig.";
    case 13: return "Unable to locate large shaft jig.";
    case 14: return "Expected 6 markers in addition to jig markers.";
    default: return "Unknown identification result.";
  }
}

// After a failed identification the points may still be those of an earlier success; only the flag
// tells.
ClubDefinition cClubIdentification::Definition() const {
  ClubDefinition d;
  std::copy(mPoints, mPoints + ClubDefinition::kPointCount, d.points);
  d.defined = mIdentified;
  return d;
}

// Keeps the highest code, so the status names the candidate that got furthest through the checks:
// a 10 stays when another candidate fails with 8. The checks in TestSolution therefore run in
// ascending order of code.
bool cClubIdentification::Reject(int code) {
  mStatus = std::max(mStatus, code);
  return false;
}

bool cClubIdentification::TestSolution(cTrackable* trackable, int markerCount, const Marker* markers,
                                       const bool* found) {
  if (trackable == mHeadJig) {
    // Only a jig with equal arms can be matched upside down.
    if (mParameters.verticalUpLength == mParameters.verticalDownLength && markers[2].y > markers[1].y) {
      return Reject(kHeadJigUpsideDown);
    }
    return true;
  }
  if (trackable != mSmallJig && trackable != mLargeJig) return true;
  const CSolveState& head = mHeadJig->State();
  if (!head.tracked) return Reject(kHeadJigNotFound);
  if (markerCount != 2) return Reject(kShaftJigMarkerCount);
  if (!found[0] || !found[1]) return Reject(kShaftJigMarkersHidden);
  const Vec3d origin(head.x, head.y, head.z);
  const double c = Distance(origin, ToVec(markers[0]));
  const double d = Distance(origin, ToVec(markers[1]));
  const double least = mParameters.minDistance / 1000.0;
  const double most = mParameters.maxDistance / 1000.0;
  if (least > c || least > d) return Reject(kShaftJigTooClose);
  if (c > most || d > most) return Reject(kShaftJigTooFar);
  // Shorter distance over longer, 1 when both markers are equally far from the head jig. With a
  // limit of 0.6, 0.5 m and 0.7 m pass (0.71), while 0.4 m and 0.7 m fail (0.57).
  const double ratio = c > d ? d / c : c / d;
  if (mParameters.tiltRatio > ratio) return Reject(kShaftTiltTooLarge);
  return true;
}

void cClubIdentification::Identify(int count, const Marker* markers) {
  mStatus = kNoMarkerData;
  // A wrong count does not stop the search. It only sets the starting status, which Reject can
  // raise and a success overwrites.
  if (!mParameters.gripEndMarker && count != 13) mStatus = kNeed13;
  if (mParameters.gripEndMarker && count != 14) mStatus = kNeed14;

  // The same selection gives the same result however many came before it.
  mJigs->SeedRandom(kSearchSeed);
  mJigs->BeginFrame();
  for (int i = 0; i < count; ++i) {
    // A position that is not finite is no marker; it must not reach the solver.
    if (ClubGeometry::Finite(markers[i])) mJigs->AddMarker(markers[i]);
  }
  mJigs->Solve();
  // This order gives the first index of mJigMarkers and mJigTracked: 0 head, 1 small, 2 large.
  cTrackable* jigs[3] = {mHeadJig, mSmallJig, mLargeJig};
  for (int j = 0; j < 3; ++j) {
    const CSolveState& state = jigs[j]->State();
    mJigTracked[j] = state.tracked;
    for (int k = 0; k < jigs[j]->MarkerCount(); ++k) mJigMarkers[j][k] = state.positions[k];
  }

  // The jigs take 3 + 2 + 2 = 7 markers, which leaves 6 of 13 or 7 of 14. The loop below tries for
  // one more than n, so a surplus marker shows up as a wrong count; club has room for it.
  const int n = mParameters.gripEndMarker ? 7 : 6;
  Marker club[8];
  int obtained = 0;
  while (obtained < n + 1 && mJigs->NextUnassignedMarker(club[obtained])) ++obtained;
  if (!mJigTracked[0] || !mJigTracked[1] || !mJigTracked[2] || obtained != n) {
    mIdentified = false;
    mDisplayIdentified = false;
    return;
  }
  mIdentified = true;

  const CSolveState& head = mHeadJig->State();
  const Vec3d origin(head.x, head.y, head.z);
  // Bubble sort by distance from the head jig: equal distances keep their list order.
  for (int pass = 0; pass < n - 1; ++pass) {
    for (int i = 0; i < n - 1 - pass; ++i) {
      if (Distance(origin, ToVec(club[i])) > Distance(origin, ToVec(club[i + 1]))) std::swap(club[i], club[i + 1]);
    }
  }

  auto midpoint = [](const cTrackable* jig) {
    const Marker* p = jig->State().positions;
    return Vec3d((double(p[0].x) + p[1].x) * 0.5, (double(p[0].y) + p[1].y) * 0.5, (double(p[0].z) + p[1].z) * 0.5);
  };
  const Vec3d a = midpoint(mLargeJig);
  const Vec3d b = midpoint(mSmallJig);
  auto project = [&](const Vec3d& p) {
    Vec3d projected;
    Vec3d::ClosestPointOnLine(projected, p, a, b);
    return projected;
  };
  if (mParameters.gripEndMarker) {
    // After the sort these are the two markers farthest from the head jig, and their distances
    // alone do not say which is the grip end.
    const Vec3d p5 = ToVec(club[5]), p6 = ToVec(club[6]);
    // Index 6 holds the marker nearer the axis: the grip end sits on it.
    if (Distance(p6, project(p6)) > Distance(p5, project(p5))) std::swap(club[5], club[6]);
  }

  // A grip-end marker in club[6] is not stored itself; it only serves to place the grip point on
  // the axis.
  for (int i = 0; i < 6; ++i) mPoints[i] = club[i];
  const Vec3d hosel = project(origin);
  const Vec3d grip = project(ToVec(club[mParameters.gripEndMarker ? 6 : 5]));
  mPoints[ClubDefinition::kHosel] = ClubGeometry::ToMarker(hosel);
  mPoints[ClubDefinition::kGrip] = ClubGeometry::ToMarker(grip);

  // Must come before the conversion below, which overwrites mPoints in place: the display copy
  // stays in capture-volume coordinates.
  std::copy(mPoints, mPoints + ClubDefinition::kPointCount, mDisplayPoints);
  mDisplayIdentified = true;

  for (Marker& p : mPoints) head.WorldToLocal(&p.x, &p.y, &p.z);
  for (int j = 0; j < 3; ++j) {
    if (!mJigTracked[j]) continue;
    for (int k = 0; k < jigs[j]->MarkerCount(); ++k) {
      Marker& m = mJigMarkers[j][k];
      head.WorldToLocal(&m.x, &m.y, &m.z);
    }
  }
  mStatus = kSuccess;
}
