/*
 * Turns each frame's point cloud into one club sample and keeps the samples as a history for
 * strike and swing analysis. Installing a definition rebuilds the shaft and head trackables.
 * Update then solves both under the lock, with head candidates vetted by TestSolution, rebuilds a
 * body that was not found from the other, and appends the pose with its speed and deflection
 * before looking for an impact. Shaft poses refer to the centroid of the shaft markers and head
 * poses to the definition's own frame, so a definition point needs the centroid removed only on
 * the shaft side.
 */
#include "modules/club/club_tracker.h"

#include "modules/club/club_geometry.h"

#include <cmath>

using namespace ClubGeometry;

namespace {

// Hit count written for a filled-in marker: well above any Min Hit Count, so it counts
// as found.
constexpr int kFilledHitCount = 10;

// The rotation frame of a triangle: first axis along p1 - p0, third along the normal.
Matrixd TriangleFrame(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2) {
  // Only differences of the points enter, so the frame carries orientation and no position. Points
  // in a line leave the normal zero.
  const Vec3d edge = Minus(p1, p0);
  Vec3d normal;
  normal.Cross(edge, Minus(p2, p0));
  Matrixd frame;
  frame.FrameFromThreePoints(Vec3d(0.0, 0.0, 0.0), edge, normal);
  return frame;
}

// The blend curve through four points: P(0) = p1, P(1) = p2.
Vec3d Blend(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3, float t) {
  // Steps from p1 along p2 - p0 and back from p2 along p1 - p3, then mixes the two by t, so the
  // outer points shape the curve's ends. For x = 0, 1, 2, 3 and t = 0.5, h is 0.5, t1 is 1.25, t2
  // is 1.75 and the result is 1.5.
  const double h = static_cast<float>(0.5 * Distance(p1, p2));
  const Vec3d t1 = Plus(p1, Times(Normalised(Minus(p2, p0)), h * t));
  const Vec3d t2 = Plus(p2, Times(Normalised(Minus(p1, p3)), h * (1.0 - t)));
  return Plus(t1, Times(Minus(t2, t1), t));
}

// Speed term |to - from| / dt in metres per second; 0 when time does not advance.
double Speed(const Vec3d& from, const Vec3d& to, double dt) {
  // The negated comparison also catches a NaN dt.
  if (!(dt > 0.0)) return 0.0;
  return Distance(from, to) / dt;
}

bool StateFinite(const CSolveState& s) {
  return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.yaw) &&
         std::isfinite(s.pitch) && std::isfinite(s.roll);
}

}  // namespace

// The default record is not defined, so Update does nothing until a usable one is installed, yet
// both trackables exist from here on.
cClubTracker::cClubTracker() : mListener(&mDefaultListener) { SetClubDefinition(ClubTrackerSettings()); }

cClubTracker::~cClubTracker() = default;

Vec3d cClubTracker::DefinitionPoint(int i) const { return ToVec(mSettings.definition.points[i]); }

Vec3d cClubTracker::ShaftCentroid() const {
  return Times(Plus(Plus(DefinitionPoint(3), DefinitionPoint(4)), DefinitionPoint(5)), 1.0 / 3.0);
}

// The settings are copied first because both trackables are built from the copy's points.
// Replacing mClub drops the old pair, so pointers obtained from HeadTrackable or ShaftTrackable
// must be fetched again after this call.
void cClubTracker::SetClubDefinition(const ClubTrackerSettings& settings) {
  Visorium::cLockGuard guard(mLock);
  mSettings = settings;
  mUsable = mSettings.definition.Usable();
  mCrossing.valid = false;
  mClub = std::make_unique<cTrackableList>();
  // The swing and impact it finds are kept as final results, so a busy machine must not
  // change them: its searches run to their try cap, not to a deadline.
  mClub->SetSolveDeadlines(false);

  mShaft = new cTrackable(3, mSettings.definition.points + 3, true);
  cTrackableSettings shaft = mShaft->Settings();
  shaft.minHitCount = 1;
  // Two markers are enough for a pose, so one hidden marker does not lose the shaft; FillIn
  // supplies the third.
  shaft.minMarkerCount = 2;
  shaft.maxMarkerDeflection = 0.009f;
  shaft.forceExhaustive = true;
  mShaft->SetSettings(shaft);
  // Added before the head because TestSolution compares head candidates with the shaft's pose.
  mClub->AddTrackable(mShaft);

  mHead = new cTrackable(3, mSettings.definition.points, false);
  mHead->SetSolutionTest(this);
  cTrackableSettings head = mHead->Settings();
  head.maxMarkerDeflection = 0.029f;
  head.forceExhaustive = true;
  mHead->SetSettings(head);
  mClub->AddTrackable(mHead);

  mHeadFrame = TriangleFrame(DefinitionPoint(0), DefinitionPoint(1), DefinitionPoint(2));
  mImpact.sample.marked = false;
  mSwing.reset();
}

void cClubTracker::ResetImpact() {
  Visorium::cLockGuard guard(mLock);
  // Only the flag is cleared; the other strike values stay as they were, so readers must check
  // ImpactCaptured first.
  mImpact.sample.marked = false;
  mSwing.reset();
}

bool cClubTracker::TestSolution(cTrackable* trackable, int /*markerCount*/, const Marker* markers,
                                const bool* /*found*/) {
  if (trackable != mHead) return true;
  const CSolveState& shaft = mShaft->State();
  // A shaft seen with fewer than three markers may be matched the wrong way round, so it is no
  // reference and the head is accepted untested.
  if (!shaft.tracked || !shaft.found[0] || !shaft.found[1] || !shaft.found[2]) return true;

  // The head's orientation relative to the shaft must stay near the definition's.
  const Matrixd k = TriangleFrame(ToVec(markers[0]), ToVec(markers[1]), ToVec(markers[2]));
  Matrixd rs;
  rs.FromEulerDegrees(shaft.yaw, shaft.pitch, shaft.roll);
  rs.Transpose();
  Matrixd kt = k;
  kt.Transpose();
  Matrixd m;
  Matrixd::Multiply(m, rs, mHeadFrame);
  Matrixd::Multiply(m, m, kt);
  double angles[3];
  m.ToEuler(angles[0], angles[1], angles[2]);
  for (double a : angles) {
    // A NaN frame (markers in a line) is no orientation and is refused as well.
    if (!(std::fabs(a * kDegreesPerRadian) <= 20.0)) return false;
  }
  // Distances do not depend on the frame, so definition and world values compare directly. With
  // 0.900 m defined, 0.920 m seen passes and 0.930 m is refused.
  for (int i = 0; i < 3; ++i) {
    const double defined = Distance(DefinitionPoint(i), DefinitionPoint(i + 3));
    const double seen = Distance(ToVec(shaft.positions[i]), ToVec(markers[i]));
    if (std::fabs(defined - seen) > 0.026) return false;
  }
  return true;
}

// Markers are written first, then MarkSolved and UpdatePose derive the pose from them. When
// neither body is tracked nothing is filled.
void cClubTracker::FillIn() {
  const Vec3d c = ShaftCentroid();
  auto fill = [](cTrackable* trackable, int j, const Vec3d& p) {
    trackable->SetFrameMarker(j, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z),
                              kFilledHitCount);
  };
  if (mShaft->State().tracked && !mHead->State().tracked) {
    for (int i = 0; i < 3; ++i) fill(mHead, i, LocalToWorld(mShaft->State(), Minus(DefinitionPoint(i), c)));
    mHead->MarkSolved();
    mHead->UpdatePose();
  }
  const CSolveState& shaft = mShaft->State();
  if (shaft.tracked && shaft.found[0] && shaft.found[1] && !shaft.found[2] && mHead->State().tracked) {
    // Two markers match the shaft's model either way round; the head tells which is
    // which, and a third marker put beside a swapped pair would twist the shaft's pose.
    const Vec3d e0 = LocalToWorld(mHead->State(), DefinitionPoint(3));
    const Vec3d e1 = LocalToWorld(mHead->State(), DefinitionPoint(4));
    const Marker m0 = mShaft->MatchedPoint(0), m1 = mShaft->MatchedPoint(1);
    // The pairing with the smaller total distance wins: 0.02 m crossed against 0.30 m straight
    // means the two are swapped. Each hit count moves with its marker.
    if (Distance(ToVec(m0), e1) + Distance(ToVec(m1), e0) < Distance(ToVec(m0), e0) + Distance(ToVec(m1), e1)) {
      const int h0 = mShaft->HitCount(0), h1 = mShaft->HitCount(1);
      mShaft->SetFrameMarker(0, m1.x, m1.y, m1.z, h1);
      mShaft->SetFrameMarker(1, m0.x, m0.y, m0.z, h0);
    }
    fill(mShaft, 2, LocalToWorld(mHead->State(), DefinitionPoint(5)));
    mShaft->MarkSolved();
    mShaft->UpdatePose();
  }
  if (!mShaft->State().tracked && mHead->State().tracked) {
    for (int i = 0; i < 3; ++i) fill(mShaft, i, LocalToWorld(mHead->State(), DefinitionPoint(3 + i)));
    mShaft->MarkSolved();
    mShaft->UpdatePose();
  }
}

// Places hosel and grip twice, once from each body. On a rigid club both hosels coincide, so their
// distance measures the shaft's bend. The sample is filled even when the result is false, and the
// caller must then discard it.
bool cClubTracker::BuildSample(double time, SwingSample& s) const {
  const Vec3d c = ShaftCentroid();
  s.headState = mHead->State();
  s.shaftState = mShaft->State();
  s.hoselByHead = LocalToWorld(s.headState, DefinitionPoint(ClubDefinition::kHosel));
  s.gripByHead = LocalToWorld(s.headState, DefinitionPoint(ClubDefinition::kGrip));
  s.hoselByShaft = LocalToWorld(s.shaftState, Minus(DefinitionPoint(ClubDefinition::kHosel), c));
  s.gripByShaft = LocalToWorld(s.shaftState, Minus(DefinitionPoint(ClubDefinition::kGrip), c));
  s.deflection = static_cast<float>(Distance(s.hoselByHead, s.hoselByShaft));
  s.time = time;
  return StateFinite(s.headState) && StateFinite(s.shaftState) && Finite(s.hoselByHead) && Finite(s.gripByHead) &&
         Finite(s.hoselByShaft) && Finite(s.gripByShaft);
}

void cClubTracker::Update(double time, int count, const Marker* markers) {
  Visorium::cLockGuard guard(mLock);
  // Refused before BeginFrame, so the trackables and the history keep their last state.
  if (!mUsable || !std::isfinite(time)) return;
  mClub->BeginFrame();
  for (int i = 0; i < count; ++i) {
    if (Finite(markers[i])) mClub->AddMarker(markers[i]);
  }
  mClub->Solve();
  FillIn();

  SwingSample sample;
  // A pose that is not finite never enters the history, so no result can inherit it.
  if (!BuildSample(time, sample)) return;
  SwingSample* s = mHistory.Append(sample);
  // Computed on the appended sample, because the speed needs its link to the previous ones.
  s->headSpeed = SampleHeadSpeed(*s);
  if (const SwingSample* p = s->previous) {
    s->direction = Normalised(Minus(s->HeadPosition(), p->HeadPosition()));
    s->deflectionVector = Minus(s->hoselByHead, s->hoselByShaft);
    // Positive when the hosel placed by the head is ahead of the one placed by the shaft along the
    // head's travel, negative when it trails.
    s->signedDeflection = static_cast<float>(s->deflectionVector.Dot(s->direction));
  } else {
    s->direction = Vec3d(0.0, 0.0, 0.0);
    s->deflectionVector = Vec3d(0.0, 0.0, 0.0);
    s->signedDeflection = 0.0f;
  }
  // Runs last, once the new sample's speed, direction and deflection are set.
  DetectImpact();
  ExtractSwing();
}

// Averages the speeds of the last two intervals, so the first two samples give 0. Steps of 0.16 m
// and 0.18 m, each in 0.004 s, are 40 and 45 m/s, giving about 95 mph.
float cClubTracker::SampleHeadSpeed(const SwingSample& s) {
  const SwingSample* p1 = s.previous;
  const SwingSample* p2 = p1 ? p1->previous : nullptr;
  if (!p2) return 0.0f;
  const double older = Speed(p2->HeadPosition(), p1->HeadPosition(), p1->time - p2->time);
  const double newer = Speed(p1->HeadPosition(), s.HeadPosition(), s.time - p1->time);
  return static_cast<float>(0.5 * (older + newer) * kMetresPerSecondToMph);
}

// Shifts a and c by at most one turn to lie nearest b, so the blend takes the short way round.
// From b = 350 to c = 10, c becomes 370 and t = 0.5 gives 360; the result is not wrapped back.
float cClubTracker::InterpolateAngle(float a, float b, float c, float t, int faceFit) {
  auto nearest = [b](float x) {
    if (std::fabs(x - 360.0f - b) < std::fabs(x - b)) return x - 360.0f;
    if (std::fabs(x + 360.0f - b) < std::fabs(x - b)) return x + 360.0f;
    return x;
  };
  const float a1 = nearest(a);
  const float c1 = nearest(c);
  // Second order is the parabola through a at t = -1, b at 0 and c at 1. Angles 0, 2, 6 at t = 0.5
  // give l1 = 3, l2 = 4 and 3.75, where the straight line gives 4.
  if (faceFit == 2) {
    const float g = 0.5f * t + 0.5f;
    const float l1 = a1 + 2.0f * (b - a1) * g;
    const float l2 = (2.0f * b - c1) + 2.0f * (c1 - b) * g;
    return l1 + (l2 - l1) * g;
  }
  return b + (c1 - b) * t;
}

void cClubTracker::Interpolate(const SwingSample& a, const SwingSample& b, const SwingSample& c,
                               const SwingSample& d, float t, SwingSample& out) const {
  // Fields not set below keep the values taken from b. As out is written before the inputs are
  // read, it must be a separate object.
  out = b.Unlinked();
  auto pose = [&](CSolveState& state, const CSolveState& sa, const CSolveState& sb, const CSolveState& sc,
                  const CSolveState& sd, const cTrackable* trackable) {
    const Vec3d p = Blend(Position(sa), Position(sb), Position(sc), Position(sd), t);
    state.yaw = InterpolateAngle(sa.yaw, sb.yaw, sc.yaw, t);
    state.pitch = InterpolateAngle(sa.pitch, sb.pitch, sc.pitch, t);
    state.roll = InterpolateAngle(sa.roll, sb.roll, sc.roll, t);
    state.x = static_cast<float>(p.x);
    state.y = static_cast<float>(p.y);
    state.z = static_cast<float>(p.z);
    // Marker positions are recomputed from the new pose, not blended, so they keep the model's
    // shape; the pose must therefore be complete first.
    for (int j = 0; j < trackable->MarkerCount(); ++j) {
      const Marker* m = trackable->GetMarker(j);
      const Vec3d w = LocalToWorld(state, ToVec(*m));
      state.positions[j].x = static_cast<float>(w.x);
      state.positions[j].y = static_cast<float>(w.y);
      state.positions[j].z = static_cast<float>(w.z);
    }
  };
  pose(out.headState, a.headState, b.headState, c.headState, d.headState, mHead);
  pose(out.shaftState, a.shaftState, b.shaftState, c.shaftState, d.shaftState, mShaft);

  out.hoselByHead = Blend(a.hoselByHead, b.hoselByHead, c.hoselByHead, d.hoselByHead, t);
  out.hoselByShaft = Blend(a.hoselByShaft, b.hoselByShaft, c.hoselByShaft, d.hoselByShaft, t);
  out.gripByHead = Blend(a.gripByHead, b.gripByHead, c.gripByHead, d.gripByHead, t);
  out.gripByShaft = Blend(a.gripByShaft, b.gripByShaft, c.gripByShaft, d.gripByShaft, t);
  out.direction = Blend(a.direction, b.direction, c.direction, d.direction, t);
  out.deflectionVector = Blend(a.deflectionVector, b.deflectionVector, c.deflectionVector, d.deflectionVector, t);

  // Past c, speed and time follow the interval from c to d. With times 1.000, 1.004 and 1.009, t =
  // 1.5 gives 1.0065.
  if (t <= 1.0f) {
    out.headSpeed = b.headSpeed + (c.headSpeed - b.headSpeed) * t;
    out.time = b.time + (c.time - b.time) * t;
  } else {
    out.headSpeed = c.headSpeed + (d.headSpeed - c.headSpeed) * (t - 1.0f);
    out.time = c.time + (d.time - c.time) * (t - 1.0f);
  }
  // Both deflections stay on the line from b to c for every t: 0.010 and 0.014 give 0.016 at t =
  // 1.5.
  out.deflection = b.deflection + (c.deflection - b.deflection) * t;
  out.signedDeflection = b.signedDeflection + (c.signedDeflection - b.signedDeflection) * t;
}
