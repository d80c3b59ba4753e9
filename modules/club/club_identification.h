#pragma once

#include "modules/club/club_records.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <cstdint>
#include <memory>

// Tells a club's six markers apart from a selection of club and jig markers and expresses
// them in the frame of the head jig (an L of three markers held against the face; its
// pose origin is the corner of the L, below the markers by the stand-off). Two shaft jigs
// of two markers each put the shaft axis through their midpoints. 13 markers are expected
// without a grip-end marker, 14 with one. User-interface thread only.
class cClubIdentification : public cTrackableCustomSolutionTest {
 public:
  enum Status {
    kSuccess = 0,
    kNoMarkerData = 1,
    kNeed13 = 2,
    kNeed14 = 3,
    kHeadJigUpsideDown = 4,
    kHeadJigNotFound = 5,
    kShaftJigMarkerCount = 6,
    kShaftJigMarkersHidden = 7,
    kShaftJigTooClose = 8,
    kShaftJigTooFar = 9,
    kShaftTiltTooLarge = 10,
    kNoHeadJig = 11,
    kNoSmallShaftJig = 12,
    kNoLargeShaftJig = 13,
    kExpectedSixMarkers = 14,
  };

  cClubIdentification();
  ~cClubIdentification() override;

  // New jig dimensions: the jig trackables are built again.
  void Reset(const ClubIdentificationParameters& parameters);
  void Identify(int count, const Marker* markers);

  int Status() const { return mStatus; }
  const char* StatusText() const { return StatusText(mStatus); }
  static const char* StatusText(int status);

  // The result as a club definition (its flag false until an identification succeeds).
  ClubDefinition Definition() const;
  bool Identified() const { return mIdentified; }
  const ClubIdentificationParameters& Parameters() const { return mParameters; }

  // What the scene drawing shows: the jigs (null when absent; their solve state), and
  // the identified points in capture-volume coordinates.
  const cTrackable* HeadJig() const { return mHeadJig; }
  const cTrackable* SmallShaftJig() const { return mSmallJig; }
  const cTrackable* LargeShaftJig() const { return mLargeJig; }
  // Jig marker positions as last solved; after a success they are in the head jig's
  // frame until the next identification, as the drawing expects.
  const Marker& JigMarker(int jig, int index) const { return mJigMarkers[jig][index]; }
  bool JigTracked(int jig) const { return mJigTracked[jig]; }
  const Marker* DisplayPoints() const { return mDisplayPoints; }
  bool DisplayIdentified() const { return mDisplayIdentified; }

  // The jig list's hook, for every candidate of the three jigs.
  bool Test(cTrackable* trackable, int markerCount, Marker* markers, bool* markerUsed) override {
    return TestSolution(trackable, markerCount, markers, markerUsed);
  }
  bool TestSolution(cTrackable* trackable, int markerCount, const Marker* markers, const bool* found);

 private:
  bool Reject(int code);

  static constexpr uint32_t kSearchSeed = 1;  // the jig search's random start

  ClubIdentificationParameters mParameters;
  std::unique_ptr<cTrackableList> mJigs;
  cTrackable* mHeadJig = nullptr;   // held by mJigs
  cTrackable* mSmallJig = nullptr;  // held by mJigs
  cTrackable* mLargeJig = nullptr;  // held by mJigs
  Marker mPoints[ClubDefinition::kPointCount] = {};
  bool mIdentified = false;
  Marker mDisplayPoints[ClubDefinition::kPointCount] = {};
  bool mDisplayIdentified = false;
  int mStatus = kSuccess;
  Marker mJigMarkers[3][3] = {};
  bool mJigTracked[3] = {};
};
