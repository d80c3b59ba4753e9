// Impact detection and swing analysis of the club tracker: after each new sample, the
// moment the face reaches the ball, the strike values, and later the extracted swing.
#include "modules/club/club_geometry.h"
#include "modules/club/club_tracker.h"

#include <cmath>

using namespace ClubGeometry;

namespace {

constexpr float kStep = 0.001f;           // refinement step of the strike sweep
constexpr float kPathStep = 0.05f;        // path direction: this far past the strike
constexpr double kSwingLookBack = 3.0;    // s before the impact that the swing can start
constexpr double kPhaseStep = 0.01;       // s, phase grid of the extracted swing

// Crossing test of a head-frame ball position against the face plane.
bool Crossed(const Vec3d& ballInHead, double radius, bool rightHanded) {
  return rightHanded ? ballInHead.z - radius < 0.0 : ballInHead.z + radius > 0.0;
}

// Angle between v and its horizontal part, negated when v points down.
float Elevation(const Vec3d& v) {
  const double a = AngleDegrees(v, Vec3d(v.x, 0.0, v.z));
  return static_cast<float>(v.y < 0.0 ? -a : a);
}

// Angle of v's horizontal part against +z, negated when v points to +x.
float Heading(const Vec3d& v) {
  const double a = AngleDegrees(Vec3d(v.x, 0.0, v.z), Vec3d(0.0, 0.0, 1.0));
  return static_cast<float>(v.x > 0.0 ? -a : a);
}

}  // namespace

void cClubTracker::DetectImpact() {
  SwingSample* h0 = mHistory.Last();
  SwingSample* h1 = h0 ? h0->previous : nullptr;
  SwingSample* h2 = h1 ? h1->previous : nullptr;
  SwingSample* h3 = h2 ? h2->previous : nullptr;
  if (!h3) return;
  SwingSample* h4 = h3->previous;

  const Vec3d ball(mSettings.ball[0], mSettings.ball[1], mSettings.ball[2]);
  const double r = mSettings.ballRadius;
  const bool right = mSettings.RightHanded();
  const double z2 = WorldToLocal(h2->headState, ball).z;
  const double z1 = WorldToLocal(h1->headState, ball).z;
  const double w = right ? z2 - r : z2 + r;
  const double u = right ? z1 - r : z1 + r;
  if (mSettings.swing == 0 && !(w >= 0.0 && u < 0.0)) return;
  if (mSettings.swing == 1 && !(w < 0.0 && u >= 0.0)) return;
  const double dt = h2->time - h1->time;
  // Two samples at one time have no speed to compare (and would divide by zero).
  if (dt == 0.0) return;
  const float v = std::fabs(static_cast<float>((u - w) / dt) * kMetresPerSecondToMph);
  if (!std::isfinite(v) || mSettings.impactMinSpeed > v) return;

  const Vec3d p2 = h2->HeadPosition(), p1 = h1->HeadPosition();
  const double d = p1.z == p2.z ? 0.0 : (ball.z - p2.z) / (p1.z - p2.z);
  const Vec3d f = Plus(p2, Times(Minus(p1, p2), d));
  if (!Finite(f)) return;
  mCrossing = {static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.z), true};
  const double window = mSettings.impactRadius;
  if (std::fabs(f.x - ball.x) > window || std::fabs(f.y - ball.y) > window) return;
  if (mListener->Approve() && !mImpact.sample.marked && h4) CaptureImpact(h0, h1, h2, h3, h4);
}

void cClubTracker::CaptureImpact(SwingSample* h0, SwingSample* h1, SwingSample* h2, SwingSample* h3,
                                 SwingSample* h4) {
  const Vec3d ball(mSettings.ball[0], mSettings.ball[1], mSettings.ball[2]);
  const double r = mSettings.ballRadius;
  const bool right = mSettings.RightHanded();
  const bool forward = mSettings.extrapolateForward != 0;
  const bool faceForward = mSettings.faceExtrapolateForward != 0;

  // Sweeps t over a window until the ball is crossed; best is the last sample short of it.
  auto sweep = [&](const SwingSample* const* window, float from, float to, SwingSample& best, float& tBest,
                   Vec3d& lastBall) {
    SwingSample x;
    for (float t = from; t < to; t = tBest + kStep) {
      Interpolate(*window[0], *window[1], *window[2], *window[3], t, x);
      lastBall = WorldToLocal(x.headState, ball);
      if (Crossed(lastBall, r, right)) break;
      best = x;
      tBest = t;
    }
  };

  const SwingSample* forwardWindow[4] = {h4, h3, h2, h1};
  const SwingSample* currentWindow[4] = {h3, h2, h1, h0};
  const SwingSample* const* window = forward ? forwardWindow : currentWindow;
  SwingSample best = h2->Unlinked();
  float tBest = 0.0f;
  Vec3d strike(0.0, 0.0, 0.0);
  sweep(window, forward ? 1.0f : 0.0f, forward ? 2.2f : 1.0f, best, tBest, strike);

  SwingSample path;
  Interpolate(*window[0], *window[1], *window[2], *window[3], tBest + kPathStep, path);
  Vec3d pathDirection = Minus(path.HeadPosition(), best.HeadPosition());

  mImpact.sample = best;
  mImpact.sample.marked = true;
  mImpact.strikeX = static_cast<float>(right ? strike.x : -strike.x);
  mImpact.strikeY = static_cast<float>(strike.y);

  SwingSample face;
  if (faceForward == forward) {
    face = best;
  } else {
    // The face is taken from the window one sample older (face forward) or newer.
    const SwingSample* const* faceWindow = faceForward ? forwardWindow : currentWindow;
    float uBest = 0.0f;
    Vec3d ignored;
    sweep(faceWindow, faceForward ? 1.0f : 0.0f, faceForward ? 2.0f : 1.0f, face, uBest, ignored);
  }
  const double s = right ? 1.0 : -1.0;
  mImpact.faceNormal = Normalised(Minus(LocalToWorld(face.headState, Vec3d(0.0, 0.0, s)), face.HeadPosition()));

  auto speed = [](const SwingSample* from, const SwingSample* to, const Vec3d& a, const Vec3d& b) {
    const double dt = to->time - from->time;
    return dt > 0.0 ? Distance(a, b) / dt : 0.0;
  };
  const double head = 0.5 * (speed(h4, h3, h4->HeadPosition(), h3->HeadPosition()) +
                             speed(h3, h2, h3->HeadPosition(), h2->HeadPosition()));
  mImpact.headSpeed = static_cast<float>(head * kMetresPerSecondToMph);
  mImpact.sample.headSpeed = mImpact.headSpeed;
  mImpact.postHeadSpeed = 0.0f;
  mImpact.time = mImpact.sample.time;
  pathDirection = Normalised(pathDirection);
  mImpact.pathDirection = pathDirection;
  mImpact.gripSpeed = static_cast<float>(speed(h3, h2, h3->ShaftPosition(), h2->ShaftPosition()) *
                                         kMetresPerSecondToMph);

  const Vec3d& p = mImpact.pathDirection;
  const Vec3d& n = mImpact.faceNormal;
  mImpact.clubPathHorizontal = Heading(p);
  mImpact.clubPathVertical = Elevation(p);
  mImpact.clubFace = right ? Heading(n) : -Heading(n);
  mImpact.clubLoft = Elevation(n);
  const Vec3d toe = Minus(LocalToWorld(face.headState, Vec3d(1.0, 0.0, 0.0)),
                          LocalToWorld(face.headState, Vec3d(0.0, 0.0, 0.0)));
  mImpact.clubLie = Elevation(toe);
  mImpact.deflection = mImpact.sample.deflection;
  mImpact.signedDeflection = mImpact.sample.signedDeflection;
  const Vec3d shaft = Minus(DefinitionPoint(ClubDefinition::kGrip), DefinitionPoint(ClubDefinition::kHosel));
  mImpact.builtInLoft = static_cast<float>(AngleDegrees(Vec3d(shaft.x, shaft.y, 0.0), shaft));
}

void cClubTracker::ExtractSwing() {
  SwingSample* h0 = mHistory.Last();
  if (!mImpact.sample.marked || mSwing || !h0) return;
  const double impact = mImpact.time;
  if (!(h0->time - impact > mSettings.postStrikeTime)) return;

  const Vec3d ball(mSettings.ball[0], mSettings.ball[1], mSettings.ball[2]);
  // 1. Walk back to the address: the top of the backswing is where the smoothed step is
  // least while the head is high; the address is where the head rests near the ball.
  SwingSample* c = h0;
  float average = 0.0f;
  float lowest = 1e10f;
  bool top = false;
  int still = 0;
  double takeaway = -1.0;
  auto newer = [](SwingSample* s, int k) {
    for (int i = 0; i < k && s; ++i) s = s->next;
    return s;
  };
  while (c->previous && c->previous->time > impact - kSwingLookBack) {
    SwingSample* p = c->previous;
    average = static_cast<float>(0.2 * Distance(c->HeadPosition(), p->HeadPosition()) + 0.8 * average);
    SwingSample* fourNewer = newer(c, 4);
    if (c->time < impact - 0.05f && average < lowest && c->headState.y > 1.0 && fourNewer) {
      top = true;
      lowest = average;
      mImpact.topOfBackswingTime = fourNewer->time;
    }
    if (top && Distance(ball, c->HeadPosition()) < 0.2) {
      const double dt = std::fabs(c->time - p->time);
      if (dt > 0.0 && average / dt < 0.05) {
        if (++still >= 5) break;
      } else {
        still = 0;
      }
    }
    if (top && takeaway < 0.0 && c->headState.y > ball.y + 0.1 && p->headState.y <= ball.y + 0.1) {
      takeaway = c->time;
    }
    c = p;
  }

  // 2. The swing's samples, up to the capture limit after takeaway.
  SwingSampleList f;
  const bool limited = mSettings.captureLimit > 0.0 && takeaway >= 0.0;
  for (SwingSample* s = c; s; s = s->next) {
    if (limited && s->time > takeaway + mSettings.captureLimit) break;
    f.Append(*s);
  }

  // 3. Head speed just after the strike.
  for (SwingSample* s = f.First(); s; s = s->next) {
    if (s->time >= impact && s->next) {
      const double dt = s->next->time - s->time;
      mImpact.postHeadSpeed = dt > 0.0 ? static_cast<float>(Distance(s->next->HeadPosition(), s->HeadPosition()) /
                                                            dt * kMetresPerSecondToMph)
                                       : 0.0f;
      break;
    }
  }

  // 4. Phase: where the impact falls between the swing's samples.
  const double first = f.First()->time;
  double phaseTime = impact;
  // The walk keeps the first sample within the look-back, so this ends within a few
  // hundred steps; the cap only guards against times that are not ordered.
  for (int i = 0; phaseTime > first && i < 100000; ++i) phaseTime -= kPhaseStep;
  double phase = (phaseTime + kPhaseStep - first) / kPhaseStep;
  for (SwingSample* s = f.First(); s && s->next; s = s->next) {
    if (s->time <= impact && impact < s->next->time) {
      phase = (impact - s->time) / (s->next->time - s->time);
      break;
    }
  }

  // 5. The extracted swing.
  auto swing = std::make_unique<SwingSampleList>();
  const double topTime = mImpact.topOfBackswingTime;
  auto signRule = [topTime](SwingSample& x) {
    // Before the top the head trails the shaft's travel: the bend is shown the other way.
    if (x.time < topTime) x.signedDeflection = -x.signedDeflection;
  };
  const bool shifting = mSettings.timeShifting != 0;
  auto windowsFrom = [](SwingSample* w0) { return w0 && w0->next && w0->next->next && w0->next->next->next; };
  if (mSettings.strikeTrack == 1) {
    const float a = mSettings.upsamples < 1 ? 1.0f : 1.0f / static_cast<float>(mSettings.upsamples + 1);
    float start = 0.0f;
    if (shifting) {
      start = static_cast<float>(phase);
      while (start - a > 0.0f) start -= a;
    }
    for (SwingSample* w0 = f.First(); windowsFrom(w0); w0 = w0->next) {
      for (float u = 0.0f; u < 1.0f; u += a) {
        SwingSample x;
        Interpolate(*w0, *w0->next, *w0->next->next, *w0->next->next->next, u + start, x);
        signRule(x);
        x.upsampled = u > 0.0f;
        if (!shifting && !swing->Empty() && impact > swing->Last()->time && x.time > impact) {
          swing->Append(mImpact.sample);
        }
        swing->Append(x);
      }
    }
  } else if (shifting) {
    for (SwingSample* w0 = f.First(); windowsFrom(w0); w0 = w0->next) {
      SwingSample x;
      Interpolate(*w0, *w0->next, *w0->next->next, *w0->next->next->next, static_cast<float>(phase), x);
      signRule(x);
      x.upsampled = true;
      swing->Append(x);
    }
  } else {
    for (SwingSample* s = f.First(); s; s = s->next) {
      SwingSample x = s->Unlinked();
      signRule(x);
      swing->Append(x);
      if (s->next && s->time < impact && impact < s->next->time) swing->Append(mImpact.sample);
    }
  }
  mSwing = std::move(swing);
}
