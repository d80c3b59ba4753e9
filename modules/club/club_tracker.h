#pragma once

#include "camera/math/matrixd.h"
#include "camera/math/vec3d.h"
#include "camera/util/lock.h"
#include "modules/club/club_records.h"
#include "modules/club/swing_sample.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <memory>

// Consulted before an impact is captured; the default approves every strike.
class cClubTrackerListener {
 public:
  virtual ~cClubTrackerListener() = default;
  virtual bool Approve() { return true; }
};

// The strike values, fixed once an impact is captured. Angles in degrees, speeds in
// miles per hour, lengths in metres, times in seconds.
struct ClubImpact {
  SwingSample sample;  // the club at the strike; sample.marked: an impact is captured
  float strikeX = 0.0f, strikeY = 0.0f;  // ball in the head frame; x mirrored left handed
  float headSpeed = 0.0f;
  float gripSpeed = 0.0f;
  float postHeadSpeed = 0.0f;  // 0 until the swing is extracted
  double time = 0.0;
  double topOfBackswingTime = 0.0;
  Vec3d pathDirection;  // unit
  Vec3d faceNormal;     // unit, the head frame's z (negative z left handed)
  float clubPathHorizontal = 0.0f, clubPathVertical = 0.0f;
  float clubFace = 0.0f, clubLoft = 0.0f, clubLie = 0.0f;
  float deflection = 0.0f, signedDeflection = 0.0f;
  float builtInLoft = 0.0f;  // shaft axis against the head's x-y plane
};

// Where the head last passed the ball's z in a frame that met the crossing test.
struct ClubCrossingPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  bool valid = false;
};

// Follows an identified club through the point cloud: each frame it solves a shaft
// trackable (definition points 3 to 5, centred) and a head trackable (points 0 to 2, in
// the definition's frame), fills a missing one in from the other, appends a swing sample
// to a history of at most 1500, looks for the strike on the ball and, a set time after
// it, extracts the whole swing. SetClubDefinition and Update hold the tracker's lock;
// both run on the user-interface thread, as does the drawing, which reads the history
// without the lock. World frame: metres, y up; the ball is struck along +z of the head.
class cClubTracker : public cTrackableCustomSolutionTest {
 public:
  static constexpr int kMaxHistory = SwingSampleList::kMaxSamples;

  cClubTracker();
  ~cClubTracker() override;
  cClubTracker(const cClubTracker&) = delete;
  cClubTracker& operator=(const cClubTracker&) = delete;

  // Takes the whole record, rebuilds both trackables, drops the impact and the extracted
  // swing; the history stays. A definition that is not defined (or not usable: its
  // points not finite, its head or shaft markers in a line) makes Update a no-op.
  void SetClubDefinition(const ClubTrackerSettings& settings);
  void Update(double time, int count, const Marker* markers);
  // "Reset Tracking": the next crossing captures a new impact.
  void ResetImpact();

  const ClubTrackerSettings& Settings() const { return mSettings; }
  bool Tracking() const { return mUsable; }
  const SwingSampleList& History() const { return mHistory; }
  const SwingSampleList* ExtractedSwing() const { return mSwing.get(); }
  bool ImpactCaptured() const { return mImpact.sample.marked; }
  const ClubImpact& Impact() const { return mImpact; }
  const ClubCrossingPoint& CrossingPoint() const { return mCrossing; }
  const cTrackable* HeadTrackable() const { return mHead; }
  const cTrackable* ShaftTrackable() const { return mShaft; }
  const Matrixd& HeadReferenceFrame() const { return mHeadFrame; }
  // Null restores the default listener; the listener is not owned.
  void SetListener(cClubTrackerListener* listener) { mListener = listener ? listener : &mDefaultListener; }

  static float SampleHeadSpeed(const SwingSample& sample);
  // A sample on the curve from b (t = 0) to c (t = 1) through four consecutive samples,
  // extrapolated outside [0, 1]. Uses this tracker's trackable models and face fit.
  void Interpolate(const SwingSample& a, const SwingSample& b, const SwingSample& c, const SwingSample& d,
                   float t, SwingSample& out) const;
  float InterpolateAngle(float a, float b, float c, float t) const {
    return InterpolateAngle(a, b, c, t, mSettings.faceFit);
  }
  static float InterpolateAngle(float a, float b, float c, float t, int faceFit);

  bool Test(cTrackable* trackable, int markerCount, Marker* markers, bool* markerUsed) override {
    return TestSolution(trackable, markerCount, markers, markerUsed);
  }
  bool TestSolution(cTrackable* trackable, int markerCount, const Marker* markers, const bool* found);

 private:
  Vec3d DefinitionPoint(int i) const;
  Vec3d ShaftCentroid() const;
  void FillIn();
  bool BuildSample(double time, SwingSample& sample) const;
  // Impact detection and swing analysis, after each new sample.
  void DetectImpact();
  void CaptureImpact(SwingSample* h0, SwingSample* h1, SwingSample* h2, SwingSample* h3, SwingSample* h4);
  void ExtractSwing();

  ClubTrackerSettings mSettings;
  bool mUsable = false;
  std::unique_ptr<cTrackableList> mClub;
  cTrackable* mShaft = nullptr;  // held by mClub, solved first
  cTrackable* mHead = nullptr;   // held by mClub
  cClubTrackerListener* mListener;
  cClubTrackerListener mDefaultListener;
  Matrixd mHeadFrame;
  ClubImpact mImpact;
  ClubCrossingPoint mCrossing;
  SwingSampleList mHistory;
  std::unique_ptr<SwingSampleList> mSwing;  // extracted after an impact
  Visorium::cLock mLock;
};
