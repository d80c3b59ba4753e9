#pragma once

#include <cstdint>
#include <vector>

namespace Predictive {

// One 3D point of a trajectorizer frame; valueA and valueB are carried for the caller.
struct TrajectoryPoint3D {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  int32_t valueA = 0;
  float vx = 0.0f;  // displacement from the matched previous point
  float vy = 0.0f;
  float vz = 0.0f;
  float ax = 0.0f;  // second prediction term; 0 after every match
  float ay = 0.0f;
  float az = 0.0f;
  float svx = 0.0f;  // smoothed displacement
  float svy = 0.0f;
  float svz = 0.0f;
  int32_t motionCount = 0;
  int32_t id = -1;
  bool assigned = false;
  float bestDistance = 0.0f;
  int32_t bestIndex = -1;
  int32_t valueB = 0;
};

// Gives 3D points a persistent identity from frame to frame. A point matches the
// previous point whose predicted position lies within 0.05 in x and y (z is not
// windowed) at the smallest squared 3D distance; a claimed previous point is not offered
// again, so the first point in index order wins. New identities start at 1002 and step
// by two. Units are the caller's; one thread, no locks.
class cPointTrajectorizer {
 public:
  static constexpr int kMaxPoints = 512;

  cPointTrajectorizer();

  void NextFrame();
  // Ignored once the current frame holds kMaxPoints points.
  void AddPoint(float x, float y, float z, int32_t valueA, int32_t valueB);
  void Update();

  // Current frame; null when i is out of range.
  TrajectoryPoint3D* Point(int i);
  int PointCount() const;

  // Counter + 1, raised to 1001 when below.
  int32_t NextId();
  // Empties the current frame, so the next frame's Update matches nothing: each of its
  // points starts a trajectory under a fresh id (the counter goes on, so no id comes back
  // for another point).
  void BreakTrajectories();
  // Gives current point i a fresh identity from NextId (ignored when i is out of range).
  void SetNewId(int i);
  // True when a current point, advanced by its displacement, lies within 0.05 of (x, y)
  // per axis and within a squared 3D distance below 0.01 of (x, y, z).
  bool IsPredicted(float x, float y, float z) const;

 private:
  // kMaxPoints slots, made when the frame's first point comes: the engine makes several
  // trajectorizers when it starts, and many engines never see a point.
  struct Frame {
    std::vector<TrajectoryPoint3D> points;
    int32_t count = 0;
  };

  Frame mFrames[2];
  int32_t mCurrent = 1;
  int32_t mPrevious = 0;
  int32_t mIdCounter = 1000;
};

}  // namespace Predictive
