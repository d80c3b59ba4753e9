// Initial camera positions: the overlap hierarchy of the cameras, poses grown from the
// root camera by aligning each camera's own wand estimates, and the re-posing of one
// camera against the triangulated wand points during refinement.

#include "camera/math/matrixd.h"
#include "camera/math/quatd.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxHypothesisPositions = 150;
// Two cameras count as neighbours from 11 shared rows upward, since the tests ask for more than
// this number.
constexpr int kNeighbourOverlap = 10;

Vec3d ToVec(const double p[3]) { return Vec3d(p[0], p[1], p[2]); }
Vec3d ToVec(const float p[3]) { return Vec3d(p[0], p[1], p[2]); }

bool FinitePose(const cCameraPose& pose) {
  for (double v : pose.position) {
    if (!std::isfinite(v)) return false;
  }
  for (double v : pose.orientation) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The frame of a point triangle: first axis along P2 - P1, the third along the normal.
Matrixd TriangleFrame(const float points[3][3]) {
  Vec3d u = ToVec(points[1]);
  u.SubtractInPlace(ToVec(points[0]));
  Vec3d toThird = ToVec(points[2]);
  toThird.SubtractInPlace(ToVec(points[0]));
  Vec3d w;
  w.Cross(u, toThird);
  Matrixd frame;
  frame.FrameFromThreePoints(Vec3d(0.0, 0.0, 0.0), u, w);
  return frame;
}

}  // namespace

// Finds the rigid motion that carries triangle B onto triangle A. Frame A times the transpose of
// frame B is the turn from B to A, and cameraA's rotation goes in front. With an identity cameraA
// the position is centroidA minus the rotated centroidB: without a turn, centroids at x = 5 and x
// = 2 give x = 3.
void cPoseHypothesis::Solve() {
  const Matrixd frameA = TriangleFrame(pointsA);
  Matrixd frameB = TriangleFrame(pointsB);
  frameB.Transpose();
  Matrixd rotationA(3, 3, cameraA.orientation);
  Matrixd r;
  Matrixd::Multiply(r, rotationA, frameA);
  Matrixd::Multiply(r, r, frameB);
  for (int i = 0; i < 9; ++i) result.orientation[i] = r.mData[i];
  for (int row = 0; row < 3; ++row) {
    double rotated = 0.0;
    for (int k = 0; k < 3; ++k) rotated += r.mData[row * 3 + k] * centroidB[k];
    result.position[row] = (centroidA[row] - cameraA.position[row]) - rotated;
  }
}

// Counts for each pair of cameras the rows in which both found the wand, then picks the root: the
// camera with the most neighbours, or on a tie the one with more overlap beyond the threshold.
// Overlaps of 12 and 40 make two neighbours and a sum of 2 + 30 = 32. On a full tie the lower
// index stays root. BuildHierarchy and SelectPairSamples depend on the outcome.
void cCalibrationEngine::ComputeOverlap() {
  const int n = CameraCount();
  std::fill(mOverlap.begin(), mOverlap.end(), 0);
  const int rows = SampleRows(false);
  std::vector<int> seen;
  for (int r = 0; r < rows; ++r) {
    seen.clear();
    for (int i = 0; i < n; ++i) {
      if (mCameras[i]->samples[r].found) seen.push_back(i);
    }
    for (size_t a = 0; a < seen.size(); ++a) {
      for (size_t b = a + 1; b < seen.size(); ++b) {
        uint16_t& ab = mOverlap[seen[a] * kMaxCalibrationCameras + seen[b]];
        uint16_t& ba = mOverlap[seen[b] * kMaxCalibrationCameras + seen[a]];
        // The 16-bit count stops at 65535; wrapping to 0 would make the best-connected pair look
        // unconnected.
        if (ab < 0xFFFF) ++ab;
        if (ba < 0xFFFF) ++ba;
      }
    }
  }
  mRoot = 0;
  for (int i = 0; i < n; ++i) {
    mNeighbours[i] = 0;
    mOverlapSum[i] = 0;
    for (int j = 0; j < n; ++j) {
      const int count = Overlap(i, j);
      if (j == i || count <= kNeighbourOverlap) continue;
      ++mNeighbours[i];
      mOverlapSum[i] += count - kNeighbourOverlap;
    }
    if (mNeighbours[i] > mNeighbours[mRoot] ||
        (mNeighbours[i] == mNeighbours[mRoot] && mOverlapSum[i] > mOverlapSum[mRoot])) {
      mRoot = i;
    }
  }
}

// Grows the tree from the root in rounds. inTree is fixed at the start of a round, so a camera
// that joins now offers itself as a parent in the next round, which keeps the chains to the root
// short. If 0 overlaps 1 and 1 overlaps 2, root 0 takes 1 first, then 1 takes 2. A round that
// joins nobody while a camera is still outside ends in the error.
void cCalibrationEngine::BuildHierarchy() {
  const int n = CameraCount();
  for (auto& camera : mCameras) camera->parent = nullptr;
  if (mRoot < 0 || n == 0) return;
  std::vector<bool> inTree(n, false);
  for (;;) {
    for (int i = 0; i < n; ++i) inTree[i] = i == mRoot || mCameras[i]->parent;
    if (std::all_of(inTree.begin(), inTree.end(), [](bool b) { return b; })) return;
    int joined = 0;
    for (int i = 0; i < n; ++i) {
      if (!inTree[i]) continue;
      for (int j = 0; j < n; ++j) {
        // The root has no parent either, so it needs its own test; otherwise one of its
        // descendants could adopt it and close a loop.
        if (j == mRoot || j == i || mCameras[j]->parent || Overlap(i, j) <= kNeighbourOverlap) continue;
        mCameras[j]->parent = mCameras[i].get();
        ++joined;
      }
    }
    if (joined == 0) return Fail(kCalibrationErrorNoHierarchy);
  }
}

// Drops the oldest sample once the limit is passed. The selection code appends to all cameras for
// a chosen row, so the sets stay equally long and one index means the same row in each.
void cCalibrationEngine::AppendToWorkingSet(cCalibrationCamera& camera, const cWandSample& sample) {
  camera.workingSet.push_back(sample);
  if (static_cast<int>(camera.workingSet.size()) > std::max(1, mSolve.maximumSolverSet)) {
    camera.workingSet.pop_front();
  }
}

// Thins the rows each camera shares with the root to about ten, spread over the recording. With 50
// shared rows the step is 5, so the shared rows 0, 5, 10 and so on are taken; with fewer than ten
// the step is 1 and none is skipped. A frame can enter more than once, for different cameras.
void cCalibrationEngine::SelectPairSamples() {
  const int n = CameraCount();
  if (n == 0 || mRoot < 0 || mRoot >= n) return;
  ClearPoints();
  const int rows = SampleRows(false);
  std::vector<float> step(n, 1.0f), phase(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    int count = 0;
    for (int r = 0; r < rows; ++r) {
      if (i == mRoot || (mCameras[i]->samples[r].found && mCameras[mRoot]->samples[r].found)) ++count;
    }
    step[i] = count >= 10 ? static_cast<float>(count) / 10.0f : 1.0f;
  }
  for (auto& camera : mCameras) camera->workingSet.clear();
  for (int r = 0; r < rows; ++r) {
    const cWandSample& root = mCameras[mRoot]->samples[r];
    if (!root.found) continue;
    for (int i = 0; i < n; ++i) {
      if (i == mRoot || !mCameras[i]->samples[r].found) continue;
      if (phase[i] <= 0.0f) {
        phase[i] += step[i];
        for (int k = 0; k < n; ++k) {
          if (k == mRoot || k == i) {
            AppendToWorkingSet(*mCameras[k], mCameras[k]->samples[r]);
          } else {
            // Cameras outside the pair get a placeholder with the frame's identity, so their sets
            // stay in step with the others row for row.
            cWandSample blank;
            blank.frameNumber = root.frameNumber;
            blank.time = root.time;
            blank.frameId = root.frameId;
            AppendToWorkingSet(*mCameras[k], blank);
          }
        }
      }
      phase[i] -= 1.0f;
    }
  }
}

// Walks the tree from the root downwards, because RelativePose builds a child's pose on its
// parent's. Nothing changes unless each camera but the root has a parent.
void cCalibrationEngine::InitialPositions() {
  const int n = CameraCount();
  if (mRoot < 0 || mRoot >= n) return;
  for (int i = 0; i < n; ++i) {
    if (i != mRoot && !mCameras[i]->parent) return;
  }
  for (auto& camera : mCameras) camera->visited = 0;
  mCameras[mRoot]->visited = 1;
  std::vector<bool> processed(n, false);
  for (;;) {
    int posed = 0;
    for (int i = 0; i < n; ++i) {
      if (!mCameras[i]->visited || processed[i]) continue;
      processed[i] = true;
      for (int j = 0; j < n; ++j) {
        if (mCameras[j]->parent != mCameras[i].get()) continue;
        RelativePose(i, j);
        // Marked even when RelativePose had too few points and left the pose alone, so the walk
        // still reaches this camera's own children.
        mCameras[j]->visited = 1;
        ++posed;
      }
    }
    bool all = true;
    for (auto& camera : mCameras) all = all && camera->visited;
    if (posed == 0 || all) return;
  }
}

// Fills the hypotheses from random point triples. pointsA and pointsB must correspond index by
// index and hold at least three points: with fewer, the redraws for distinct picks could not end.
// The returned count includes rejected hypotheses.
int cCalibrationEngine::MakeHypotheses(const std::vector<Vec3d>& pointsA, const std::vector<Vec3d>& pointsB,
                                       const cCameraPose& cameraA) {
  const int count = static_cast<int>(pointsA.size());
  mHypothesisCount = kMaxPoseHypotheses;
  for (cPoseHypothesis& h : mHypotheses) {
    const int e = mRandom.Next() % count;
    int f = mRandom.Next() % count;
    while (f == e) f = mRandom.Next() % count;
    int g = mRandom.Next() % count;
    while (g == e || g == f) g = mRandom.Next() % count;
    const int picks[3] = {e, f, g};
    for (int side = 0; side < 2; ++side) {
      const std::vector<Vec3d>& source = side == 0 ? pointsA : pointsB;
      float(&points)[3][3] = side == 0 ? h.pointsA : h.pointsB;
      float(&centroid)[3] = side == 0 ? h.centroidA : h.centroidB;
      for (int k = 0; k < 3; ++k) {
        const Vec3d& p = source[picks[k]];
        points[k][0] = static_cast<float>(p.x);
        points[k][1] = static_cast<float>(p.y);
        points[k][2] = static_cast<float>(p.z);
      }
      for (int axis = 0; axis < 3; ++axis) {
        centroid[axis] = (points[0][axis] + points[1][axis] + points[2][axis]) / 3.0f;
      }
    }
    h.cameraA = cameraA;
    h.rejected = 0;
    h.Solve();
    // Three collinear picks have no frame: such a hypothesis says nothing.
    if (!FinitePose(h.result)) h.rejected = 1;
  }
  return mHypothesisCount;
}

// Drops position outliers for up to the given number of rounds, then averages the survivors. A
// hypothesis goes when its squared distance from the mean on one axis exceeds twice the variance:
// for 0, 0, 0, 0 and 10 the mean is 2, the variance 80 / 4 = 20 and the limit 40, so the 10 (64)
// is dropped and the zeros (4) stay. With no survivors the camera keeps its pose.
void cCalibrationEngine::PoseFromHypotheses(cCalibrationCamera& camera, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    float sums[3] = {0.0f, 0.0f, 0.0f};
    int count = 0;
    for (const cPoseHypothesis& h : mHypotheses) {
      if (h.rejected) continue;
      for (int axis = 0; axis < 3; ++axis) sums[axis] += static_cast<float>(h.result.position[axis]);
      ++count;
    }
    if (count < 2) break;
    float mean[3], deviations[3] = {0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis) mean[axis] = sums[axis] / count;
    for (const cPoseHypothesis& h : mHypotheses) {
      if (h.rejected) continue;
      for (int axis = 0; axis < 3; ++axis) {
        const float d = static_cast<float>(h.result.position[axis]) - mean[axis];
        deviations[axis] += d * d;
      }
    }
    for (cPoseHypothesis& h : mHypotheses) {
      if (h.rejected) continue;
      for (int axis = 0; axis < 3; ++axis) {
        const double d = h.result.position[axis] - mean[axis];
        if (d * d > 2.0 * deviations[axis] / (count - 1)) h.rejected = 1;
      }
    }
  }
  double position[3] = {0.0, 0.0, 0.0};
  Quatd mean(0.0, 0.0, 0.0, 0.0);
  Quatd first;
  int count = 0;
  for (const cPoseHypothesis& h : mHypotheses) {
    if (h.rejected) continue;
    Quatd q;
    q.FromMatrix(h.result.orientation);
    // q and -q are one rotation; summed across the two hemispheres they would cancel.
    if (count == 0) first = q;
    if (q.x * first.x + q.y * first.y + q.z * first.z + q.w * first.w < 0.0) q.Negate();
    mean.x += q.x;
    mean.y += q.y;
    mean.z += q.z;
    mean.w += q.w;
    for (int axis = 0; axis < 3; ++axis) position[axis] += h.result.position[axis];
    ++count;
  }
  if (count == 0) return;
  for (int axis = 0; axis < 3; ++axis) camera.pose.position[axis] = position[axis] / count;
  mean.x /= count;
  mean.y /= count;
  mean.z /= count;
  mean.w /= count;
  mean.ToMatrix(camera.pose.orientation);
}

void cCalibrationEngine::RelativePose(int parentIndex, int childIndex) {
  cCalibrationCamera& parent = *mCameras[parentIndex];
  cCalibrationCamera& child = *mCameras[childIndex];
  std::vector<Vec3d> pointsA, pointsB;
  const size_t rows = std::min(parent.workingSet.size(), child.workingSet.size());
  int positions = 0;
  for (size_t r = 0; r < rows && positions < kMaxHypothesisPositions; ++r) {
    const cWandSample& p = parent.workingSet[r];
    const cWandSample& c = child.workingSet[r];
    if (!p.found || !p.poseUsable || !c.found || !c.poseUsable) continue;
    pointsA.push_back(ToVec(p.EstimateA()));
    pointsA.push_back(ToVec(p.EstimateC()));
    pointsB.push_back(ToVec(c.EstimateA()));
    pointsB.push_back(ToVec(c.EstimateC()));
    ++positions;
  }
  // Points come in twos, so this asks for at least two usable rows; a single row would leave
  // MakeHypotheses without a third point to pick.
  if (pointsA.size() <= 2) return;
  MakeHypotheses(pointsA, pointsB, parent.pose);
  PoseFromHypotheses(child, 3);
}

// Poses the camera afresh by aligning its own wand estimates, made from the identity pose, with
// the triangulated points. The reconstruction has to run first, while the old pose is still in
// place.
void cCalibrationEngine::RePoseCamera(int index) {
  cCalibrationCamera& camera = *mCameras[index];
  const cCameraPose kept = camera.pose;
  const double keptError = camera.meanError;
  UpdateReconstruction();
  camera.pose.SetIdentity();
  camera.EstimateWands();
  std::vector<Vec3d> pointsA, pointsB;
  for (const cWandSample& sample : camera.workingSet) {
    if (static_cast<int>(pointsA.size()) >= 2 * kMaxHypothesisPositions) break;
    if (!sample.found || !sample.poseUsable || !sample.pointA || !sample.pointC) continue;
    pointsA.push_back(sample.pointA->position);
    pointsA.push_back(sample.pointC->position);
    pointsB.push_back(ToVec(sample.EstimateA()));
    pointsB.push_back(ToVec(sample.EstimateC()));
  }
  if (pointsA.size() < 3) {
    camera.pose = kept;
    return;
  }
  MakeHypotheses(pointsA, pointsB, cCameraPose());
  PoseFromHypotheses(camera, 2);
  EvaluateError(false);
  // Written as a negation so that a NaN error also brings the old pose back. The evaluation after
  // it makes the stored errors match whichever pose was kept.
  if (!(camera.meanError < keptError)) camera.pose = kept;
  EvaluateError(false);
}

// Shifts the cameras so that the mean of the valid points falls on the origin; their relative
// positions stay the same. Points at x = 2 and 4 move a camera from x = 10 to 7. mPoints itself is
// not shifted, so a second call without a new triangulation would shift the cameras twice.
void cCalibrationEngine::CentreVolume() {
  if (mGroundPlaneSet) return;
  Vec3d sum;
  int count = 0;
  for (const cWandPoint& point : mPoints) {
    if (!point.valid) continue;
    sum.AddInPlace(point.position);
    ++count;
  }
  if (count < 2) return;
  sum.DivideInPlace(count);
  for (auto& camera : mCameras) {
    camera->pose.position[0] -= sum.x;
    camera->pose.position[1] -= sum.y;
    camera->pose.position[2] -= sum.z;
  }
}
