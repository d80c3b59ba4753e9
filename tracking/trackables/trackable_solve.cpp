// The scoring of candidate assignments and the per-frame pose update of a trackable.
#include "tracking/trackables/trackable.h"

#include "camera/math/angle.h"
#include "camera/math/matrixd.h"
#include "camera/math/quatd.h"
#include "camera/math/vec3d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Square root from the float's bits: halves the exponent, good to a few per cent.
float ApproximateSqrt(float value) {
  int32_t i;
  std::memcpy(&i, &value, 4);
  // Traced: 4.0f is 0x40800000; taking off 0x800000, halving and adding 0x20000000 gives
  // 0x40000000, which is 2.0f. An input of 2.0f gives 1.5 instead of 1.414, and zero gives a tiny
  // positive number.
  i = ((i - 0x800000) >> 1) + 0x20000000;
  float result;
  std::memcpy(&result, &i, 4);
  return result;
}

Vec3d ToVec(const Marker& m) { return Vec3d(m.x, m.y, m.z); }

float SquaredDistance(const Marker& a, const Marker& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

double Distance(const Marker& a, const Marker& b) { return std::sqrt(static_cast<double>(SquaredDistance(a, b))); }

// R = Fm x transpose(Fo): the rotation taking world directions of the observed triangle
// to the model's. Frames are built from (edge 0-1, normal of the triangle).
void TriangleRotation(Matrixd& r, const Marker* model, const Marker* observed) {
  // Taking both edges from p0 removes the position, so only orientation is left. Points in a line
  // give a zero normal.
  auto frame = [](Matrixd& f, const Vec3d& p0, const Vec3d& p1, const Vec3d& p2) {
    Vec3d edge = p1;
    edge.SubtractInPlace(p0);
    Vec3d second = p2;
    second.SubtractInPlace(p0);
    Vec3d normal;
    normal.Cross(edge, second);
    f.FrameFromThreePoints(Vec3d(0.0, 0.0, 0.0), edge, normal);
  };
  Matrixd fm, fo;
  frame(fm, ToVec(model[0]), ToVec(model[1]), ToVec(model[2]));
  frame(fo, ToVec(observed[0]), ToVec(observed[1]), ToVec(observed[2]));
  fo.Transpose();
  Matrixd::Multiply(r, fm, fo);
}

void AnglesOf(const Matrixd& r, double& yaw, double& pitch, double& roll) {
  r.ToEuler(yaw, pitch, roll);
  yaw = Visorium::RadiansToDegrees(yaw);
  pitch = Visorium::RadiansToDegrees(pitch);
  roll = Visorium::RadiansToDegrees(roll);
}

// transpose(R) x v
Vec3d TransposeTimes(const Matrixd& r, double x, double y, double z) {
  // The matrix is stored row by row, so 0, 3, 6 is its first column. For a rotation the transpose
  // is the inverse, which turns model directions into world ones.
  const double* m = r.mData;
  return Vec3d(m[0] * x + m[3] * y + m[6] * z, m[1] * x + m[4] * y + m[7] * z, m[2] * x + m[5] * y + m[8] * z);
}

// The static-constraint test of one angle: inside gt..lt, or outside lt..gt when the
// allowed range wraps (lt <= gt).
bool OutsideStaticRange(float angle, float greaterThan, float lessThan) {
  // With limits 150 and -150, an angle of 170 passes and 0 is outside. Equal limits reach the
  // second test, which no angle can meet, so nothing is rejected. An angle exactly on a limit is
  // inside.
  if (lessThan > greaterThan) return angle < greaterThan || angle > lessThan;
  return lessThan < angle && angle < greaterThan;
}

}  // namespace

// Marker distances are scored first, as they need no pose; the motion limits are tested only for a
// candidate at least as good as the best so far. The stored result changes only after all tests
// pass, so a rejected candidate leaves the earlier best intact. Each of the n entries of a must be
// -1 or a valid index into frameMarkers.
bool cTrackable::Fit(const int* a, const Marker* frameMarkers, bool* strikeTest) {
  const int n = mMarkerCount;
  const float t = mSettings.maxMarkerDeflection;
  int hits[kMaxMarkers] = {};
  int misses[kMaxMarkers] = {};
  float error = 0.0f;
  bool anyMiss = false;
  const Pair* pairs = Pairs(n);
  for (int p = 0; p < PairCount(); ++p) {
    const int j = pairs[p].a, k = pairs[p].b;
    if (a[j] < 0 || a[k] < 0) {
      // A missing marker costs as much as distances off by 1.5 times the deflection. At 0.002 m
      // that is 0.003 squared per pair, so a four-marker candidate lacking one pays 3 x 0.000009 =
      // 0.000027.
      error += (1.5f * t) * (1.5f * t);
      continue;
    }
    const float d2 = SquaredDistance(frameMarkers[a[j]], frameMarkers[a[k]]);
    // Both sides go through the same approximation, so equal distances cancel exactly. The limits
    // below compare true squared distances and are not affected by it.
    const float e = std::fabs(ApproximateSqrt(d2) - ApproximateSqrt(mPairDistanceSquared[p]));
    error += e * e;
    if (mPairLowerSquared[p] < d2 && d2 < mPairUpperSquared[p]) {
      ++hits[j];
      ++hits[k];
    } else {
      ++misses[j];
      ++misses[k];
      anyMiss = true;
    }
  }

  // A marker with two failed distance checks is dropped when the candidate is accepted,
  // so it cannot count toward the markers the solution needs.
  int qualifying[kMaxMarkers];
  int qualifyingCount = 0;
  for (int j = 0; j < n; ++j) {
    // Take a model of four with one stray whose three distances all fail: the stray drops out,
    // while the other three, if they fit each other, have two hits and one miss each and still
    // qualify at a minHitCount of 2.
    if (a[j] >= 0 && hits[j] >= mSettings.minHitCount && misses[j] < 2) qualifying[qualifyingCount++] = j;
  }
  // An equal error passes, so the later of two equal candidates wins if it also meets the limits
  // below.
  if (qualifyingCount < mSettings.minMarkerCount || error > mBestError) return false;

  bool dynamicRejection = false;
  bool staticRejection = false;
  const cTrackableSettings& s = mSettings;
  if (s.dynamicRotation || s.dynamicTranslation || s.staticYaw || s.staticPitch || s.staticRoll) {
    if (strikeTest) *strikeTest = true;
    // Allowed travel grows with every untracked frame.
    const double allowance = static_cast<double>(s.maxTranslation) * (static_cast<double>(mState.framesUntracked) + 1.0);
    if (qualifyingCount >= 3) {
      Marker model[3], observed[3];
      // The first three qualifying markers, in model order, set the trial pose. One index picks
      // both sides, so the corners of the two triangles correspond.
      for (int i = 0; i < 3; ++i) {
        model[i] = mModel[qualifying[i]];
        observed[i] = frameMarkers[a[qualifying[i]]];
      }
      Matrixd r;
      TriangleRotation(r, model, observed);
      double yaw, pitch, roll;
      AnglesOf(r, yaw, pitch, roll);
      // Compared with the last raw angles, not the smoothed ones. Unlike the translation
      // allowance, this limit does not widen with untracked frames.
      if (s.dynamicRotation && (Visorium::AngleDifference(yaw, mState.rawYaw) > s.maxRotation ||
                                Visorium::AngleDifference(pitch, mState.rawPitch) > s.maxRotation ||
                                Visorium::AngleDifference(roll, mState.rawRoll) > s.maxRotation)) {
        dynamicRejection = true;
      }
      if ((s.staticYaw && OutsideStaticRange(static_cast<float>(yaw), s.yawGreaterThan, s.yawLessThan)) ||
          (s.staticPitch && OutsideStaticRange(static_cast<float>(pitch), s.pitchGreaterThan, s.pitchLessThan)) ||
          (s.staticRoll && OutsideStaticRange(static_cast<float>(roll), s.rollGreaterThan, s.rollLessThan))) {
        staticRejection = true;
      }
      if (s.dynamicTranslation && !dynamicRejection && !staticRejection) {
        const Vec3d rm = TransposeTimes(r, model[0].x, model[0].y, model[0].z);
        const double dx = (observed[0].x - rm.x - mState.rawX) * 1000.0;
        const double dy = (observed[0].y - rm.y - mState.rawY) * 1000.0;
        const double dz = (observed[0].z - rm.z - mState.rawZ) * 1000.0;
        // A maxTranslation of 0.05 after 3 untracked frames allows 0.05 x 4 = 0.2 m, compared here
        // as 200 mm.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > allowance * 1000.0) dynamicRejection = true;
      }
    } else if (qualifyingCount == 2 && s.dynamicTranslation) {
      // Two points fix no full orientation, so only their midpoint is tested, which is also the
      // raw position UpdatePose gives a two-marker trackable.
      const Marker& p0 = frameMarkers[a[qualifying[0]]];
      const Marker& p1 = frameMarkers[a[qualifying[1]]];
      const double dx = (p0.x + p1.x) * 0.5 - mState.rawX;
      const double dy = (p0.y + p1.y) * 0.5 - mState.rawY;
      const double dz = (p0.z + p1.z) * 0.5 - mState.rawZ;
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > allowance) dynamicRejection = true;
    }
  }
  // Zero turns the override off. With 30, the limit is waived once 30 frames have gone by
  // untracked, so a trackable that reappears in another pose can be picked up again.
  if (dynamicRejection && s.dynamicOverride > 0 && mState.framesUntracked >= s.dynamicOverride) {
    dynamicRejection = false;
  }
  if (staticRejection && s.staticOverride > 0 && mState.framesUntracked >= s.staticOverride) {
    staticRejection = false;
  }
  // Asked after the overrides, so its refusal is final. It gets copies in model order, with zeros
  // and a false flag where no marker is assigned.
  if (!dynamicRejection && mSolutionTest) {
    Marker markers[kMaxMarkers];
    bool used[kMaxMarkers];
    std::memset(markers, 0, sizeof(markers));
    for (int j = 0; j < kMaxMarkers; ++j) {
      used[j] = j < n && a[j] >= 0;
      if (used[j]) markers[j] = frameMarkers[a[j]];
    }
    if (!mSolutionTest->Test(this, n, markers, used)) dynamicRejection = true;
  }
  if (dynamicRejection || staticRejection) return false;

  mSolved = true;
  mBestError = error;
  for (int j = 0; j < n; ++j) {
    mHitCount[j] = hits[j];
    // A marker dropped here is stored like an unassigned one, with index -1 and zero hits, so the
    // list does not mark its frame marker as used.
    if (anyMiss && misses[j] >= 2) {
      mMatchedIndex[j] = -1;
      mHitCount[j] = 0;
      mMatched[j].x = mMatched[j].y = mMatched[j].z = 0.0f;
    } else {
      mMatchedIndex[j] = a[j];
      if (a[j] >= 0) {
        mMatched[j] = frameMarkers[a[j]];
      } else {
        mMatched[j].x = mMatched[j].y = mMatched[j].z = 0.0f;
      }
    }
  }
  return true;
}

void cTrackable::SetRawAngles(double yaw, double pitch, double roll) {
  const double angles[3] = {yaw, pitch, roll};
  float* raw[3] = {&mState.rawYaw, &mState.rawPitch, &mState.rawRoll};
  for (int i = 0; i < 3; ++i) {
    // Must run before the raw angle is replaced, as it needs both old and new. When an angle goes
    // from 179 to -179 the offset gains 360, so their sum moves on from 179 to 181.
    mState.unwrap[i] -= Visorium::AngleWrapOffset(*raw[i], angles[i]);
    *raw[i] = static_cast<float>(angles[i]);
  }
}

// Builds the pose from three of the current positions, then expresses every marker in that pose's
// local frame. UpdatePose uses these coordinates to place the markers again after smoothing, so
// positions must already be filled for all markers, found or not.
void cTrackable::ComputeRawPose(int m0, int m1, int m2) {
  const Marker model[3] = {mModel[m0], mModel[m1], mModel[m2]};
  const Marker observed[3] = {mState.positions[m0], mState.positions[m1], mState.positions[m2]};
  Matrixd r;
  TriangleRotation(r, model, observed);
  double yaw, pitch, roll;
  AnglesOf(r, yaw, pitch, roll);
  SetRawAngles(yaw, pitch, roll);
  const Vec3d rm = TransposeTimes(r, model[0].x, model[0].y, model[0].z);
  // Puts the origin where model marker m0 lands on its observed point; m1 and m2 affect only the
  // rotation.
  mState.rawX = static_cast<float>(observed[0].x - rm.x);
  mState.rawY = static_cast<float>(observed[0].y - rm.y);
  mState.rawZ = static_cast<float>(observed[0].z - rm.z);
  const double* m = r.mData;
  for (int j = 0; j < mMarkerCount; ++j) {
    const double v[3] = {mState.positions[j].x - mState.rawX, mState.positions[j].y - mState.rawY,
                         mState.positions[j].z - mState.rawZ};
    for (int i = 0; i < 3; ++i) {
      mLocal[j][i] = static_cast<float>(m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2]);
    }
    mLocalValid[j] = true;
  }
}

// Turns the solve result into the reported pose. SaveState must have run before, since mPrevious
// has to hold the last frame. Positions are filled in, rated and flexed before the raw pose is
// taken from them; smoothing then moves them again. Each stage reads what earlier ones wrote to
// mState, so the order matters.
void cTrackable::UpdatePose() {
  CSolveState& state = mState;
  const int n = mMarkerCount;
  const float tolerance = mSettings.maxMarkerDeflection;
  const float flexibility = mSettings.flexibility;
  const Pair* pairs = Pairs(n);

  // 1. What was found.
  if (mSolved) {
    for (int j = 0; j < n; ++j) {
      state.positions[j] = mMatched[j];
      // The hit count decides, not the match: a marker stored with a frame point but too few hits
      // counts as missing, and its position is replaced below.
      state.found[j] = mHitCount[j] >= mSettings.minHitCount;
    }
    state.tracked = true;
    // Brings Fit's translation allowance back to a single frame's travel and restarts the wait for
    // the overrides.
    state.framesUntracked = 0;
  } else {
    std::fill(state.found, state.found + kMaxMarkers, false);
    state.tracked = false;
    // Stops at INT_MAX because signed overflow is undefined.
    if (state.framesUntracked < INT_MAX) ++state.framesUntracked;
  }

  // 2-3. Missing markers from the previous frame, then from the pose of three found ones.
  if (!mPrevious.tracked) mPrevious = state;
  int foundList[kMaxMarkers];
  int foundCount = 0;
  for (int j = 0; j < n; ++j) {
    if (state.found[j]) {
      foundList[foundCount++] = j;
    } else {
      // If the last frame was untracked, mPrevious is by now a copy of this state, and the
      // position stays as it is.
      state.positions[j] = mPrevious.positions[j];
    }
  }
  // With three found markers the copies made above are replaced: each missing marker becomes its
  // model offset from the first found one, turned into the world and added to that marker's
  // observed point.
  if (foundCount < n && foundCount >= 3) {
    const Marker model[3] = {mModel[foundList[0]], mModel[foundList[1]], mModel[foundList[2]]};
    const Marker observed[3] = {state.positions[foundList[0]], state.positions[foundList[1]],
                                state.positions[foundList[2]]};
    Matrixd r;
    TriangleRotation(r, model, observed);
    for (int j = 0; j < n; ++j) {
      if (state.found[j]) continue;
      const Vec3d v = TransposeTimes(r, mModel[j].x - model[0].x, mModel[j].y - model[0].y, mModel[j].z - model[0].z);
      state.positions[j].x = static_cast<float>(observed[0].x + v.x);
      state.positions[j].y = static_cast<float>(observed[0].y + v.y);
      state.positions[j].z = static_cast<float>(observed[0].z + v.z);
    }
  }

  // 4. Quality: how well each marker keeps its model distances.
  float sums[kMaxMarkers] = {};
  for (int p = 0; p < PairCount(); ++p) {
    const int j = pairs[p].a, k = pairs[p].b;
    // A pair with a missing marker counts as off by the full tolerance, which lowers the quality
    // of both ends.
    float e = tolerance;
    if (state.found[j] && state.found[k]) {
      e = static_cast<float>(std::fabs(Distance(state.positions[j], state.positions[k]) - mPairDistance[p]));
    }
    sums[j] += e;
    sums[k] += e;
  }
  float largest = 0.0f;
  for (int j = 0; j < n; ++j) largest = std::max(largest, sums[j]);
  for (int j = 0; j < kMaxMarkers; ++j) state.quality[j] = 0.0f;
  if (largest > 0.0f) {
    // The floor keeps small noise from ruining a rating. At tolerance 0.01 a largest sum of 0.0005
    // is raised to 0.0025, so the worst marker gets 1 - 0.2 = 0.8 and not 0.
    largest = std::max(largest, tolerance / 4.0f);
    for (int j = 0; j < n; ++j) state.quality[j] = 1.0f - sums[j] / largest;
  } else {
    for (int j = 0; j < n; ++j) state.quality[j] = 1.0f;
  }
  int ranked[3] = {-1, -1, -1};
  for (int place = 0; place < 3; ++place) {
    float best = 0.0f;
    for (int j = 0; j < n; ++j) {
      if (j == ranked[0] || j == ranked[1]) continue;
      // Quality must be above 0, so ranked[2] stays -1 when fewer than three markers have any. The
      // lower index wins a tie.
      if (state.quality[j] > best) {
        best = state.quality[j];
        ranked[place] = j;
      }
    }
  }

  // 5. Flexing toward the observed points within the model's distances.
  for (int round = 0; round < 10; ++round) {
    // Found markers start at their matched points, so the first pull moves nothing; later rounds
    // pull back against the distance step. Flexibility 1 disables the distance step, and 0
    // disables this pull.
    for (int j = 0; j < n; ++j) {
      if (!state.found[j]) continue;
      const float w = state.quality[j] * flexibility;
      state.positions[j].x += (mMatched[j].x - state.positions[j].x) * w;
      state.positions[j].y += (mMatched[j].y - state.positions[j].y) * w;
      state.positions[j].z += (mMatched[j].z - state.positions[j].z) * w;
    }
    for (int p = 0; p < PairCount(); ++p) {
      Marker& pj = state.positions[pairs[p].a];
      Marker& pk = state.positions[pairs[p].b];
      const float f = static_cast<float>((Distance(pj, pk) - mPairDistance[p]) * (1.0f - flexibility));
      if (f == 0.0f) continue;
      pj.x += (pk.x - pj.x) * f;
      pj.y += (pk.y - pj.y) * f;
      pj.z += (pk.z - pj.z) * f;
      pk.x -= (pk.x - pj.x) * f;
      pk.y -= (pk.y - pj.y) * f;
      pk.z -= (pk.z - pj.z) * f;
    }
  }

  // 6. Raw orientation and position.
  std::fill(mLocalValid, mLocalValid + kMaxMarkers, false);
  // Averages over every triple of found markers: 4 found give 4 triples, 7 give 35. No local
  // coordinates are set on this path, and step 8 shifts the positions instead.
  if (mSettings.preciseOrientation && foundCount >= 3) {
    Quatd mean;
    int triples = 0;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i0 = 0; i0 < foundCount; ++i0) {
      for (int i1 = i0 + 1; i1 < foundCount; ++i1) {
        for (int i2 = i1 + 1; i2 < foundCount; ++i2) {
          const int idx[3] = {foundList[i0], foundList[i1], foundList[i2]};
          const Marker model[3] = {mModel[idx[0]], mModel[idx[1]], mModel[idx[2]]};
          const Marker observed[3] = {state.positions[idx[0]], state.positions[idx[1]], state.positions[idx[2]]};
          Matrixd r;
          TriangleRotation(r, model, observed);
          Quatd q;
          q.FromMatrix(r.mData);
          // One hemisphere for every triple: near a half turn, w alone would put two
          // nearly equal rotations on opposite sides and the mean would swing away.
          const double side = triples == 0 ? q.w : q.x * mean.x + q.y * mean.y + q.z * mean.z + q.w * mean.w;
          // A quaternion and its negative are the same rotation, so the flip changes only the path
          // the mean takes.
          if (side < 0.0) q.Negate();
          ++triples;
          if (triples == 1) {
            mean = q;
          } else {
            // A weight of 1/k makes a running mean: the second triple counts a half, the third a
            // third.
            mean.Slerp(mean, q, 1.0 / triples);
          }
          for (int i = 0; i < 3; ++i) {
            const Vec3d rm = TransposeTimes(r, model[i].x, model[i].y, model[i].z);
            // Each marker of the triple gives its own estimate of the origin, hence the division
            // by 3 x triples below.
            sum[0] += observed[i].x - rm.x;
            sum[1] += observed[i].y - rm.y;
            sum[2] += observed[i].z - rm.z;
          }
        }
      }
    }
    Matrixd r;
    mean.ToMatrix(r.mData);
    double yaw, pitch, roll;
    AnglesOf(r, yaw, pitch, roll);
    SetRawAngles(yaw, pitch, roll);
    state.rawX = static_cast<float>(sum[0] / (3.0 * triples));
    state.rawY = static_cast<float>(sum[1] / (3.0 * triples));
    state.rawZ = static_cast<float>(sum[2] / (3.0 * triples));
  } else if (ranked[2] >= 0) {
    // The best rated markers come first, then the first three found, then model markers 0 to 2
    // with filled-in positions, so an untracked frame still gets a pose. With fewer than two
    // markers the raw pose is left as it was.
    ComputeRawPose(ranked[0], ranked[1], ranked[2]);
  } else if (foundCount >= 3) {
    ComputeRawPose(foundList[0], foundList[1], foundList[2]);
  } else if (n > 2) {
    ComputeRawPose(0, 1, 2);
  } else if (n == 2) {
    SetRawAngles(0.0, 0.0, 0.0);
    state.rawX = (state.positions[0].x + state.positions[1].x) * 0.5f;
    state.rawY = (state.positions[0].y + state.positions[1].y) * 0.5f;
    state.rawZ = (state.positions[0].z + state.positions[1].z) * 0.5f;
  }

  // 7. Smoothing; unwrap offsets keep the filtered angles continuous across +-180.
  const double raw[6] = {state.rawX, state.rawY, state.rawZ, state.rawYaw + state.unwrap[0],
                         state.rawPitch + state.unwrap[1], state.rawRoll + state.unwrap[2]};
  float* reported[6] = {&state.x, &state.y, &state.z, &state.yaw, &state.pitch, &state.roll};
  const double smoothing[2] = {mSettings.translationSmoothing, mSettings.rotationSmoothing};
  for (int group = 0; group < 2; ++group) {
    const int first = group * 3;
    // An untracked frame, or a NaN in one value, keeps the whole group of three out of its
    // filters, and the raw values are reported.
    const bool feed = smoothing[group] > 0.0 && state.tracked && !std::isnan(raw[first]) &&
                      !std::isnan(raw[first + 1]) && !std::isnan(raw[first + 2]);
    for (int i = first; i < first + 3; ++i) {
      // The filters see the continuous angle and the offset comes off afterwards: a filtered 180.5
      // with offset 360 is reported as -179.5.
      const double offset = group == 0 ? 0.0 : state.unwrap[i - 3];
      if (feed) {
        mBanks[i]->Smooth(raw[i], 0.0);
        *reported[i] = static_cast<float>(mBanks[i]->mOutputA - offset);
      } else {
        *reported[i] = static_cast<float>(raw[i] - offset);
      }
    }
  }

  // 8. Re-posing with the smoothed pose.
  if (mSettings.translationSmoothing > 0.0 || mSettings.rotationSmoothing > 0.0) {
    // Here the markers are only shifted by the change in position; rotation smoothing does not
    // turn them.
    if (mSettings.preciseOrientation) {
      const float dx = state.x - state.rawX, dy = state.y - state.rawY, dz = state.z - state.rawZ;
      for (int j = 0; j < n; ++j) {
        state.positions[j].x += dx;
        state.positions[j].y += dy;
        state.positions[j].z += dz;
      }
    } else {
      for (int j = 0; j < n; ++j) {
        float x = mLocalValid[j] ? mLocal[j][0] : 0.0f;
        float y = mLocalValid[j] ? mLocal[j][1] : 0.0f;
        float z = mLocalValid[j] ? mLocal[j][2] : 0.0f;
        // Uses the reported pose, so it must follow the smoothing above.
        state.LocalToWorld(&x, &y, &z);
        state.positions[j].x = x;
        state.positions[j].y = y;
        state.positions[j].z = z;
      }
    }
  }

  // 9-10. Matched points and the mean distance error.
  std::memcpy(state.matched, mMatched, sizeof(state.matched));
  // Below two markers there is no pair and the mean would divide by zero, so NaN stands for an
  // undefined error.
  if (n < 2) {
    state.meanError = std::nanf("");
  } else {
    double total = 0.0;
    // Measured on the final positions, after flexing and re-posing, with estimated markers
    // included.
    for (int p = 0; p < PairCount(); ++p) {
      total += std::fabs(Distance(state.positions[pairs[p].a], state.positions[pairs[p].b]) - mPairDistance[p]);
    }
    state.meanError = static_cast<float>(total / PairCount());
  }
}
