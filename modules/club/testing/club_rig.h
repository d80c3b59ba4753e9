#pragma once

#include "camera/math/vec3d.h"
#include "common/src/types/marker.h"
#include "modules/club/club_records.h"
#include "modules/club/club_tracker.h"

#include <array>
#include <cstdint>
#include <vector>

// A synthetic club with its identification jigs, and a generated swing of it, for tests
// and benchmarks of the club tracker. World frame: metres, y up, target line along +z.
// The club frame is the head jig's frame: x toward the toe, z out of the face.
namespace ClubTesting {

// Local to world: world = rotation x local + origin (rotation row-major).
struct Pose {
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3d origin;

  Vec3d ToWorld(const Vec3d& local) const;
  Vec3d Axis(int i) const { return Vec3d(rotation[i], rotation[3 + i], rotation[6 + i]); }
};

// Rotation of angle degrees about a unit axis (right-handed).
std::array<double, 9> RotationAbout(const Vec3d& axis, double degrees);
std::array<double, 9> Multiply(const std::array<double, 9>& a, const std::array<double, 9>& b);

struct SyntheticClub {
  Vec3d head[3];   // nearest the head jig's origin first
  Vec3d shaft[3];  // continuing outward
  Vec3d hosel;
  Vec3d grip;
  Vec3d gripEnd;  // the seventh marker, on the axis
  Vec3d headJig[3];
  Vec3d smallJig[2];
  Vec3d largeJig[2];

  // The truth an identification must find (in the club frame).
  ClubDefinition Definition() const;
  // The six club markers (head first) at a pose.
  std::vector<Marker> ClubMarkers(const Pose& pose) const;
  // Club and jig markers as a user selects them: 13, or 14 with the grip end; jigs
  // first, then the club's markers in a mixed order.
  std::vector<Marker> Selection(const Pose& pose, bool gripEnd) const;
};

// A club whose jigs have the given dimensions; the shaft jigs lean along the shaft by
// jigLean degrees (their midpoints stay on the axis).
SyntheticClub MakeClub(const ClubIdentificationParameters& parameters = ClubIdentificationParameters(),
                       double jigLean = 0.0);

// A swing: address at rest, backswing, downswing reaching the head speed at impact with
// no acceleration, follow-through and rest. The head frame turns rigidly about an axis
// of the swing plane; at impact the head moves along the path and the face looks along
// the face normal, and the ball touches the face at (strike x, strike y).
struct SwingSetup {
  double headSpeedMph = 100.0;
  double pathHorizontal = 3.0;  // degrees, the tracker's conventions
  double pathVertical = -4.0;
  double face = 2.0;
  double loft = 10.0;
  double lie = 30.0;  // toe direction above the horizontal
  double strikeX = 0.01;
  double strikeY = 0.02;
  Vec3d ball{0.0, 0.0214, 0.0};
  double ballRadius = 0.021386800333857536;
  double frameRate = 360.0;
  double swingRadius = 1.6;  // m, head from the swing axis
  double planeTilt = 35.0;   // degrees, swing plane from vertical, toward the golfer
  double address = 0.6;      // s at rest before the takeaway
  double backswing = 0.9;    // s
  double topAngle = 240.0;   // degrees of backswing
  double followAngle = 200.0;
  double after = 0.6;        // s at rest after the follow-through
  double noise = 0.0;        // m, Gaussian marker noise
  uint32_t seed = 17;        // of the noise
  // Left handed: the head frame is turned half round its y axis, so the face looks along
  // its -z and the reported strike x is mirrored.
  bool leftHanded = false;
};

class SyntheticSwing {
 public:
  SyntheticSwing(const SyntheticClub& club, const SwingSetup& setup);

  int FrameCount() const { return mFrameCount; }
  double FrameTime(int frame) const { return frame / mSetup.frameRate; }
  double ImpactTime() const { return mImpactTime; }
  Pose PoseAt(double time) const;
  // The six club markers at a frame (with noise when the setup asks for it).
  std::vector<Marker> Markers(int frame) const;

  // Truth at impact.
  Vec3d PathDirection() const { return mPath; }
  Vec3d FaceNormal() const { return mFace; }
  // The head frame's x axis at impact.
  Vec3d ToeDirection() const { return mImpactPose.Axis(0); }
  // The ball and handedness settings the tracker needs for this swing.
  void ApplyBall(ClubTrackerSettings& settings) const;

 private:
  double AngleAt(double time) const;  // radians about the swing axis, 0 at impact

  const SyntheticClub& mClub;
  SwingSetup mSetup;
  Pose mImpactPose;
  Vec3d mPath;
  Vec3d mFace;
  Vec3d mAxis;
  Vec3d mCentre;
  double mOmega = 0.0;  // rad/s at impact
  double mDownswing = 0.0, mFollow = 0.0;
  double mTakeaway = 0.0, mTop = 0.0, mImpactTime = 0.0;
  int mFrameCount = 0;
};

// Tracker settings for a swing of this club: base with the club's definition installed
// and the swing's ball and handedness.
ClubTrackerSettings SettingsFor(const SyntheticClub& club, const SyntheticSwing& swing,
                                ClubTrackerSettings base = ClubTrackerSettings());
// Feeds every frame of the swing, times shifted by offset; returns the first frame whose
// update left an impact captured, or -1.
int Play(cClubTracker& tracker, const SyntheticSwing& swing, double offset = 0.0);

}  // namespace ClubTesting
