/*
 * Generates marker data with a known truth for the club tracker. MakeClub lays out the markers,
 * the axis points and the jigs in one local frame. The swing's constructor fixes the pose at
 * impact first and derives the swing centre, the axis and the phase times from it. PoseAt then
 * turns that impact pose about the axis by AngleAt, and Markers puts the club's markers through
 * the result. Play feeds the frames in time order and sets nothing up, so the tracker must already
 * hold the settings that SettingsFor prepares.
 */
#include "modules/club/testing/club_rig.h"

#include "modules/club/club_geometry.h"

#include <cmath>
#include <numbers>
#include <random>

namespace ClubTesting {

namespace {

constexpr double kRadians = std::numbers::pi / 180.0;

using ClubGeometry::Minus;
using ClubGeometry::Plus;
using ClubGeometry::Times;

Vec3d Unit(Vec3d v) {
  v.Normalize();
  return v;
}
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  Vec3d c;
  c.Cross(a, b);
  return c;
}
Vec3d Apply(const std::array<double, 9>& m, const Vec3d& v) {
  return Vec3d(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
               m[6] * v.x + m[7] * v.y + m[8] * v.z);
}
// Positions are computed in double and narrowed to float only here, so comparisons with the truth
// need a tolerance for float rounding.
Marker ToMarker(const Vec3d& v) {
  Marker m{};
  m.x = static_cast<float>(v.x);
  m.y = static_cast<float>(v.y);
  m.z = static_cast<float>(v.z);
  m.size = 0.012f;
  return m;
}

}  // namespace

Vec3d Pose::ToWorld(const Vec3d& local) const { return Plus(Apply(rotation, local), origin); }

// Rodrigues' formula, which holds only for a unit axis. For 90 degrees about (0, 0, 1), c = 0, s =
// 1 and k = 1 give the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), which turn x into y.
std::array<double, 9> RotationAbout(const Vec3d& axis, double degrees) {
  const double c = std::cos(degrees * kRadians), s = std::sin(degrees * kRadians), k = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  return {c + x * x * k,     x * y * k - z * s, x * z * k + y * s, y * x * k + z * s, c + y * y * k,
          y * z * k - x * s, z * x * k - y * s, z * y * k + x * s, c + z * z * k};
}

// The product turns by b first, then by a. The entries are summed in place, so m must start at
// zero.
std::array<double, 9> Multiply(const std::array<double, 9>& a, const std::array<double, 9>& b) {
  std::array<double, 9> m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
    }
  }
  return m;
}

SyntheticClub MakeClub(const ClubIdentificationParameters& p, double jigLean) {
  SyntheticClub club;
  club.head[0] = Vec3d(0.030, 0.030, -0.030);
  club.head[1] = Vec3d(0.075, 0.025, -0.045);
  club.head[2] = Vec3d(0.050, 0.055, -0.060);
  const Vec3d s = Unit(Vec3d(-0.5, 0.86, -0.06));
  // The hosel is the axis point nearest the head jig's origin.
  const Vec3d base(-0.010, 0.040, -0.020);
  club.hosel = Minus(base, Times(s, base.Dot(s)));
  const Vec3d e1 = Unit(Cross(s, Vec3d(0.0, 0.0, 1.0)));
  // s and e1 are perpendicular unit vectors, so e2 needs no normalizing.
  const Vec3d e2 = Cross(s, e1);
  auto onShaft = [&](double along) { return Plus(club.hosel, Times(s, along)); };
  // Shaft markers stand off the shaft in different directions, so they span a triangle.
  club.shaft[0] = Plus(onShaft(0.22), Times(e1, 0.02));
  club.shaft[1] = Plus(onShaft(0.50), Times(e2, 0.02));
  club.shaft[2] = Plus(onShaft(0.85), Times(e1, -0.02));
  club.grip = onShaft(1.0);
  club.gripEnd = Plus(onShaft(1.0), Times(e2, 0.004));
  // The parameters are in millimetres, the club in metres: 110 becomes 0.11.
  const double h = p.horizontalLength / 1000.0, u = p.verticalUpLength / 1000.0, d = p.verticalDownLength / 1000.0;
  const double so = p.standOff / 1000.0;
  club.headJig[0] = Vec3d(h, 0.0, so);
  club.headJig[1] = Vec3d(0.0, u, so);
  club.headJig[2] = Vec3d(0.0, -d, so);
  const double ls = p.smallStandOff / 1000.0, ll = p.largeStandOff / 1000.0;
  const double lean = jigLean * kRadians;
  // At lean 0 the jig stands square to the shaft; at 45 degrees its direction has 0.707 across the
  // shaft and 0.707 along it.
  const Vec3d small = Plus(Times(e1, std::cos(lean)), Times(s, std::sin(lean)));
  const Vec3d large = Plus(Times(e2, std::cos(lean)), Times(s, std::sin(lean)));
  club.smallJig[0] = Minus(onShaft(0.38), Times(small, ls));
  club.smallJig[1] = Plus(onShaft(0.38), Times(small, ls));
  club.largeJig[0] = Minus(onShaft(0.65), Times(large, ll));
  club.largeJig[1] = Plus(onShaft(0.65), Times(large, ll));
  return club;
}

ClubDefinition SyntheticClub::Definition() const {
  ClubDefinition d;
  for (int i = 0; i < 3; ++i) {
    d.points[i] = ToMarker(head[i]);
    d.points[3 + i] = ToMarker(shaft[i]);
  }
  d.points[ClubDefinition::kHosel] = ToMarker(hosel);
  d.points[ClubDefinition::kGrip] = ToMarker(grip);
  // Hosel and grip are computed points that ClubMarkers never emits, so they carry no marker size.
  d.points[ClubDefinition::kHosel].size = d.points[ClubDefinition::kGrip].size = 0.0f;
  d.defined = true;
  return d;
}

std::vector<Marker> SyntheticClub::ClubMarkers(const Pose& pose) const {
  std::vector<Marker> markers;
  for (const Vec3d& p : head) markers.push_back(ToMarker(pose.ToWorld(p)));
  for (const Vec3d& p : shaft) markers.push_back(ToMarker(pose.ToWorld(p)));
  return markers;
}

std::vector<Marker> SyntheticClub::Selection(const Pose& pose, bool withGripEnd) const {
  std::vector<Marker> markers;
  for (const Vec3d& p : headJig) markers.push_back(ToMarker(pose.ToWorld(p)));
  for (const Vec3d& p : smallJig) markers.push_back(ToMarker(pose.ToWorld(p)));
  for (const Vec3d& p : largeJig) markers.push_back(ToMarker(pose.ToWorld(p)));
  const Vec3d mixed[] = {shaft[1], head[2], shaft[0], head[0], shaft[2], head[1]};
  for (const Vec3d& p : mixed) markers.push_back(ToMarker(pose.ToWorld(p)));
  // The seven jig markers and two club markers come first, so index 9 hides the grip end among the
  // club's own markers.
  if (withGripEnd) markers.insert(markers.begin() + 9, ToMarker(pose.ToWorld(gripEnd)));
  return markers;
}

// Keeps a reference to the club, which must outlive the swing; the setup is copied.
SyntheticSwing::SyntheticSwing(const SyntheticClub& club, const SwingSetup& setup) : mClub(club), mSetup(setup) {
  const double f = setup.face * kRadians, lf = setup.loft * kRadians, lie = setup.lie * kRadians;
  const Vec3d n(-std::sin(f) * std::cos(lf), std::sin(lf), std::cos(f) * std::cos(lf));
  const Vec3d level(std::cos(f), 0.0, std::sin(f));
  Vec3d toe = Plus(Times(level, std::cos(lie)), Vec3d(0.0, std::sin(lie), 0.0));
  // level is square to n but the lift by the lie is not, so the part along n is removed. This
  // lowers the toe a little: a lie of 30 degrees with a loft of 10 leaves about 29.1.
  toe = Unit(Minus(toe, Times(n, toe.Dot(n))));
  const Vec3d up = Cross(n, toe);
  mFace = n;
  const double side = setup.leftHanded ? -1.0 : 1.0;
  // Negating both x and z is a half turn about up, so the matrix stays a proper rotation for the
  // left-handed club.
  const Vec3d x = Times(toe, side), z = Times(n, side);
  mImpactPose.rotation = {x.x, up.x, z.x, x.y, up.y, z.y, x.z, up.z, z.z};
  mImpactPose.origin = Vec3d(0.0, 0.0, 0.0);
  const Vec3d ballInHead(side * setup.strikeX, setup.strikeY, side * setup.ballRadius);
  // The origin is still zero here, so ToWorld only rotates. The sign in ballInHead cancels the
  // flipped axes: for either hand the ball's centre lies one radius out along n from the strike
  // point.
  mImpactPose.origin = Minus(setup.ball, mImpactPose.ToWorld(ballInHead));

  const double h = setup.pathHorizontal * kRadians, v = setup.pathVertical * kRadians;
  mPath = Vec3d(-std::sin(h) * std::cos(v), std::sin(v), std::cos(h) * std::cos(v));
  const double tilt = setup.planeTilt * kRadians;
  Vec3d toward = Plus(Times(Vec3d(0.0, 1.0, 0.0), std::cos(tilt)), Times(level, -std::sin(tilt)));
  // Made square to the path so that the path is tangent to the circle about the centre at impact.
  toward = Unit(Minus(toward, Times(mPath, toward.Dot(mPath))));
  mCentre = Plus(mImpactPose.origin, Times(toward, setup.swingRadius));
  // With this order of the product, a growing angle carries the head along +mPath at impact.
  mAxis = Cross(mPath, toward);

  // Miles per hour to m/s, then to rad/s: 100 mph is 44.7 m/s, which at a radius of 1.6 m gives
  // 27.94 rad/s.
  mOmega = setup.headSpeedMph / 2.2369363 / setup.swingRadius;
  // The speed profile averages half of mOmega, hence the factor 2: 240 degrees at 27.94 rad/s take
  // 0.300 s.
  mDownswing = 2.0 * setup.topAngle * kRadians / mOmega;
  mFollow = 2.0 * setup.followAngle * kRadians / mOmega;
  mTakeaway = setup.address;
  mTop = mTakeaway + setup.backswing;
  mImpactTime = mTop + mDownswing;
  mFrameCount = static_cast<int>((mImpactTime + mFollow + setup.after) * setup.frameRate);
}

double SyntheticSwing::AngleAt(double t) const {
  const double top = mSetup.topAngle * kRadians;
  const double pi = std::numbers::pi;
  if (t < mTakeaway) return 0.0;
  if (t < mTop) return -top * (1.0 - std::cos(pi * (t - mTakeaway) / mSetup.backswing)) / 2.0;
  if (t < mImpactTime) {
    // Angular speed omega sin^2: at rest at the top, full and steady at impact.
    const double s = (t - mTop) / mDownswing;
    // Reaches exactly 0 at s = 1, because mOmega * mDownswing / 2 equals the top angle.
    return -top + mOmega * mDownswing * (s / 2.0 - std::sin(pi * s) / (2.0 * pi));
  }
  // The clamp at 1 holds the club at the follow angle after the swing ends. The speed here is
  // mOmega cos^2, which starts at full speed and so joins the downswing smoothly.
  const double s = std::min((t - mImpactTime) / mFollow, 1.0);
  return mOmega * mFollow * (s / 2.0 + std::sin(pi * s) / (2.0 * pi));
}

Pose SyntheticSwing::PoseAt(double t) const {
  const auto turn = RotationAbout(mAxis, AngleAt(t) / kRadians);
  Pose pose;
  // The turn is in world axes, so it multiplies from the left.
  pose.rotation = Multiply(turn, mImpactPose.rotation);
  pose.origin = Plus(mCentre, Apply(turn, Minus(mImpactPose.origin, mCentre)));
  return pose;
}

std::vector<Marker> SyntheticSwing::Markers(int frame) const {
  std::vector<Marker> markers = mClub.ClubMarkers(PoseAt(FrameTime(frame)));
  if (mSetup.noise > 0.0) {
    // Seeded from the frame number, so a frame gets the same noise however often and in whatever
    // order frames are asked for.
    std::mt19937 random(static_cast<uint32_t>(frame) * 2654435761u + mSetup.seed);
    std::normal_distribution<double> noise(0.0, mSetup.noise);
    for (Marker& m : markers) {
      m.x += static_cast<float>(noise(random));
      m.y += static_cast<float>(noise(random));
      m.z += static_cast<float>(noise(random));
    }
  }
  return markers;
}

void SyntheticSwing::ApplyBall(ClubTrackerSettings& settings) const {
  settings.ball[0] = static_cast<float>(mSetup.ball.x);
  settings.ball[1] = static_cast<float>(mSetup.ball.y);
  settings.ball[2] = static_cast<float>(mSetup.ball.z);
  settings.ballRadius = mSetup.ballRadius;
  settings.swing = mSetup.leftHanded ? 1 : 0;
}

ClubTrackerSettings SettingsFor(const SyntheticClub& club, const SyntheticSwing& swing, ClubTrackerSettings base) {
  InstallClubDefinition(base, club.Definition());
  swing.ApplyBall(base);
  return base;
}

int Play(cClubTracker& tracker, const SyntheticSwing& swing, double offset) {
  int captured = -1;
  // Runs on after the capture, because the tracker extracts the swing only from later updates. A
  // tracker that still holds an earlier impact makes this return 0.
  for (int i = 0; i < swing.FrameCount(); ++i) {
    const std::vector<Marker> markers = swing.Markers(i);
    tracker.Update(offset + swing.FrameTime(i), static_cast<int>(markers.size()), markers.data());
    if (captured < 0 && tracker.ImpactCaptured()) captured = i;
  }
  return captured;
}

}  // namespace ClubTesting
