/*
 * Gives 3D points identities that last across frames, using two buffers that swap roles. A caller
 * runs NextFrame, then AddPoint for each point, then Update, which matches the current frame
 * against the previous one under Rules3D. The rules predict where a previous point should now be,
 * and a match hands its id and smoothed motion on. Point and IsPredicted read the current frame,
 * whose displacements are still zero until Update has run.
 */
#include "camera/markers/point_trajectorizer.h"

#include "camera/markers/frame_matching.h"

#include <cmath>

namespace Predictive {

namespace {

constexpr float kWindow = 0.05f;            // per axis, x and y only
constexpr float kPredictedDistance2 = 0.01f;  // squared 3D distance for IsPredicted
constexpr int32_t kIdFloor = 1001;

struct Rules3D {
  static constexpr bool kExclusive = true;
  cPointTrajectorizer* owner;

  bool Candidate(const TrajectoryPoint3D& p, const TrajectoryPoint3D& k, float& d) const {
    float dxy = 0.0f;
    if (!Core::WithinPredictedWindow(p, k, kWindow, dxy)) return false;
    const float dz = k.z + k.vz + k.az - p.z;
    d = dxy + dz * dz;
    return true;
  }
  // Draws two numbers and keeps the second: from the initial counter of 1000 the first call yields
  // 1001, which is dropped, and the point gets 1002; the next new point gets 1004.
  void NewIdentity(TrajectoryPoint3D& p) {
    owner->NextId();
    p.id = owner->NextId();
  }
  void TakeIdentity(TrajectoryPoint3D& p, const TrajectoryPoint3D& k) const {
    p.id = k.id;
    p.vx = p.x - k.x;
    p.vy = p.y - k.y;
    p.vz = p.z - k.z;
    // With these at zero, the next frame's prediction is position plus last displacement.
    p.ax = p.ay = p.az = 0.0f;
    p.svx = Core::SmoothedDisplacement(k.svx, p.vx);
    p.svy = Core::SmoothedDisplacement(k.svy, p.vy);
    p.svz = Core::SmoothedDisplacement(k.svz, p.vz);
    p.motionCount = Core::NextMotionCount(k.motionCount,
                                          std::fabs(p.svx + p.svy + p.svz) > Core::kMovingSpeed);
  }
};

}  // namespace

cPointTrajectorizer::cPointTrajectorizer() = default;

void cPointTrajectorizer::NextFrame() {
  mPrevious = mCurrent;
  mCurrent = 1 - mCurrent;
  mFrames[mCurrent].count = 0;
}

void cPointTrajectorizer::AddPoint(float x, float y, float z, int32_t valueA, int32_t valueB) {
  Frame& frame = mFrames[mCurrent];
  if (frame.count >= kMaxPoints) return;
  if (frame.points.empty()) frame.points.resize(kMaxPoints);
  TrajectoryPoint3D& p = frame.points[frame.count++];
  // Slots are reused every second frame, so this reset drops the id, claim and motion left by an
  // older point.
  p = TrajectoryPoint3D{};
  p.x = x;
  p.y = y;
  p.z = z;
  p.valueA = valueA;
  p.valueB = valueB;
}

void cPointTrajectorizer::Update() {
  Frame& current = mFrames[mCurrent];
  Frame& previous = mFrames[mPrevious];
  Rules3D rules{this};
  Core::MatchToPrevious(current.points.data(), current.count, previous.points.data(), previous.count,
                        rules);
}

void cPointTrajectorizer::BreakTrajectories() { mFrames[mCurrent].count = 0; }

TrajectoryPoint3D* cPointTrajectorizer::Point(int i) {
  Frame& frame = mFrames[mCurrent];
  if (i < 0 || i >= frame.count) return nullptr;
  return &frame.points[i];
}

int cPointTrajectorizer::PointCount() const { return mFrames[mCurrent].count; }

int32_t cPointTrajectorizer::NextId() {
  ++mIdCounter;
  if (mIdCounter < kIdFloor) mIdCounter = kIdFloor;
  return mIdCounter;
}

void cPointTrajectorizer::SetNewId(int i) {
  if (TrajectoryPoint3D* p = Point(i)) p->id = NextId();
}

bool cPointTrajectorizer::IsPredicted(float x, float y, float z) const {
  const Frame& frame = mFrames[mCurrent];
  for (int i = 0; i < frame.count; ++i) {
    const TrajectoryPoint3D& p = frame.points[i];
    const float px = p.x + p.vx + p.ax;
    const float py = p.y + p.vy + p.ay;
    const float pz = p.z + p.vz + p.az;
    if (!(std::fabs(px - x) < kWindow && std::fabs(py - y) < kWindow)) continue;
    const float dx = px - x;
    const float dy = py - y;
    const float dz = pz - z;
    // z is bounded only here: dx and dy of 0.04 each use up 0.0032 of the 0.01, so dz must stay
    // below about 0.082.
    if (dx * dx + dy * dy + dz * dz < kPredictedDistance2) return true;
  }
  return false;
}

}  // namespace Predictive
