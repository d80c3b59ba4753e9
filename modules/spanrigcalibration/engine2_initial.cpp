// Initial position: root camera, overlap hierarchy, lens pre-fit, focal trials and the
// cameras placed down the tree from single-camera wand poses.

#include "camera/math/quatd.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/lens_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace Spanrig;

namespace {

// A position helps place a camera only where both single-camera wand poses were kept.
bool Usable(const cWandSample& sample) { return sample.valid && sample.poseValid; }

}  // namespace

// Called before each placement down the tree, so no trial starts from the poses of the one before.
void cCalibrationEngine2::ResetPoses() {
  for (auto& camera : mCameras) camera->pose.Reset();
}

// Chooses a root and tree from the overlaps, fits the lenses, then tries three focal lengths and
// keeps the one with the smallest wand error. The order matters: the root is needed for the tree
// and the subsets, and the subsets feed the placement.
void cCalibrationEngine2::InitialPosition() {
  // A fixed seed makes the random picks in EstimateChildPose repeat for the same data.
  mRandom.Seed(0);
  mHierarchySolved = false;
  ResetPoses();
  // Gives the samples the wand poses that SelectRootSubsets looks for; the trials below solve them
  // again for each focal length.
  for (auto& camera : mCameras) camera->SolveAllSampleWands();
  FindRootCamera();
  BuildOverlapHierarchy();
  if (mState == kStateError) return;
  PreFitLenses();
  SelectRootSubsets(10);

  static const double kFocals[] = {800.0, 700.0, 600.0};
  double bestError = 0.0;
  mFocalWinner = 0;
  for (int trial = 0; trial < 3; ++trial) {
    ResetPoses();
    for (auto& camera : mCameras) {
      camera->lens.fx = kFocals[trial];
      camera->lens.fy = kFocals[trial] / camera->lens.aspect;
      camera->SolveAllSampleWands();
    }
    SolveHierarchyPoses();
    EvaluateError(0);
    if (mState == kStateError) return;
    Log("focal " + std::to_string(static_cast<int>(kFocals[trial])) + " px: wand mean square " +
        std::to_string(mWandMeanSquare) + " mm^2");
    // The first trial is taken unconditionally, as bestError holds no real value before it. On a
    // tie the earlier focal length stays.
    if (trial == 0 || mWandMeanSquare < bestError) {
      bestError = mWandMeanSquare;
      mFocalWinner = trial;
    }
  }
  // The loop leaves the lenses at its last trial, 600, so the winner has to be written back.
  for (auto& camera : mCameras) {
    camera->lens.fx = kFocals[mFocalWinner];
    camera->lens.fy = kFocals[mFocalWinner] / camera->lens.aspect;
  }
  ResetPoses();
  SolveHierarchyPoses();
}

// Counts for each pair of cameras the positions both saw, then picks the camera with the most
// links. A link needs more than 10 shared positions.
void cCalibrationEngine2::FindRootCamera() {
  const int n = CameraCount();
  std::fill(mOverlap.begin(), mOverlap.end(), 0);
  const int positions = Positions(false);
  std::vector<int> seen;
  for (int p = 0; p < positions; ++p) {
    seen.clear();
    for (int i = 0; i < n; ++i) {
      if (mCameras[i]->samples[p].valid) seen.push_back(i);
    }
    for (size_t a = 0; a < seen.size(); ++a) {
      for (size_t b = a + 1; b < seen.size(); ++b) {
        uint16_t& ab = mOverlap[seen[a] * kMaxCameras + seen[b]];
        uint16_t& ba = mOverlap[seen[b] * kMaxCameras + seen[a]];
        // Stops at the 16-bit maximum, as wrapping to zero would make the best pair look
        // unconnected.
        if (ab < 0xFFFF) ++ab;
        if (ba < 0xFFFF) ++ba;
      }
    }
  }
  int bestLinks = -1;
  long bestWeight = -1;
  mRoot = 0;
  for (int i = 0; i < n; ++i) {
    int links = 0;
    long weight = 0;
    for (int j = 0; j < n; ++j) {
      if (j == i || Overlap(i, j) <= 10) continue;
      ++links;
      // The surplus decides just between equal link counts. Overlaps of 40 and 15 give two links
      // and weight 35, which beats a single overlap of 100.
      weight += Overlap(i, j) - 10;
    }
    if (links > bestLinks || (links == bestLinks && weight > bestWeight)) {
      bestLinks = links;
      bestWeight = weight;
      mRoot = i;
    }
  }
}

// Attaches cameras level by level from the root. Each pass works from the tree as it stood at its
// start, so a camera attached now gets children in the next pass.
void cCalibrationEngine2::BuildOverlapHierarchy() {
  const int n = CameraCount();
  for (auto& camera : mCameras) camera->parent = nullptr;
  for (;;) {
    std::vector<int> tree;
    for (int i = 0; i < n; ++i) {
      if (i == mRoot || mCameras[i]->parent) tree.push_back(i);
    }
    bool changed = false;
    for (int p : tree) {
      for (int c = 0; c < n; ++c) {
        if (c == mRoot || mCameras[c]->parent || Overlap(p, c) <= 10) continue;
        mCameras[c]->parent = mCameras[p].get();
        changed = true;
      }
    }
    // A repeated pass has attached at least one camera, which bounds the loop by the camera count.
    if (changed) continue;
    if (static_cast<int>(tree.size()) == n) return;
    // Nothing more can be attached and some camera is still outside the tree.
    Fail(kErrorNoHierarchy);
    return;
  }
}

void cCalibrationEngine2::PreFitLenses() {
  for (auto& camera : mCameras) {
    cLensFit fit(camera->lens, camera->samples);
    fit.Solve();
    camera->lens = fit.Lens();
    // The fit supplies the rest of the lens; its focal lengths are replaced by a common start,
    // with fy following from the aspect.
    camera->lens.fx = 605.0;
    camera->lens.fy = 605.0 / camera->lens.aspect;
    camera->lens.separateFocal = 1;
  }
}

// Fills the working lists with about target positions per camera, spread over the recording, where
// both that camera and the root have usable wand poses.
void cCalibrationEngine2::SelectRootSubsets(int target) {
  const int n = CameraCount();
  const int positions = Positions(false);
  std::vector<double> step(n, 1.0), accumulator(n, 0.0);
  for (int i = 0; i < n; ++i) {
    int shared = 0;
    for (int p = 0; p < positions; ++p) {
      if (i == mRoot || (Usable(mCameras[i]->samples[p]) && Usable(mCameras[mRoot]->samples[p]))) ++shared;
    }
    // With 35 shared positions and a target of 10 the step is 3.5, and the shared positions 0, 4,
    // 7, 11 and so on are taken. With nine or fewer the step stays 1 and all of them are taken.
    if (shared > target - 1) step[i] = static_cast<double>(shared) / target;
    mCameras[i]->working.clear();
  }
  ClearMarkers();
  const cWandSample empty;
  for (int p = 0; p < positions; ++p) {
    if (!Usable(mCameras[mRoot]->samples[p])) continue;
    for (int i = 0; i < n; ++i) {
      if (i == mRoot || !Usable(mCameras[i]->samples[p])) continue;
      if (accumulator[i] <= 0.0) {
        accumulator[i] += step[i];
        for (int c = 0; c < n; ++c) {
          // All cameras get an entry, an empty one where not concerned, so that one index still
          // means one moment in each working list.
          AppendToWorking(*mCameras[c], c == mRoot || c == i ? mCameras[c]->samples[p] : empty);
        }
      }
      accumulator[i] -= 1.0;
    }
  }
}

void cCalibrationEngine2::SolveHierarchyPoses() {
  const int n = CameraCount();
  for (int i = 0; i < n; ++i) {
    // An incomplete tree places nothing and leaves mHierarchySolved as it was.
    if (i != mRoot && !mCameras[i]->parent) return;
  }
  std::vector<uint8_t> placed(n, 0), expanded(n, 0);
  placed[mRoot] = 1;
  for (bool more = true; more;) {
    more = false;
    for (int p = 0; p < n; ++p) {
      if (!placed[p] || expanded[p]) continue;
      expanded[p] = 1;
      for (int c = 0; c < n; ++c) {
        if (mCameras[c]->parent != mCameras[p].get() || placed[c]) continue;
        // The parent must already be placed, because its pose goes into the child's estimate.
        EstimateChildPose(p, c);
        placed[c] = 1;
        more = true;
      }
    }
  }
  mHierarchySolved = true;
}

// Matches wand ends seen by both cameras, fits many poses to random triples of them, drops
// outliers and averages the rest. The child's pose stays unchanged when there are too few points
// or no fit is left.
void cCalibrationEngine2::EstimateChildPose(int parentIndex, int childIndex) {
  cWandCamera& parent = *mCameras[parentIndex];
  cWandCamera& child = *mCameras[childIndex];
  std::vector<std::array<float, 3>> parentPoints, childPoints;
  const size_t positions = std::min<size_t>({parent.working.size(), child.working.size(), 299});
  for (size_t p = 0; p < positions; ++p) {
    const cWandSample& ps = parent.working[p];
    const cWandSample& cs = child.working[p];
    if (!ps.valid || !ps.poseValid || !cs.valid || !cs.poseValid) continue;
    // Both lists grow in step, so equal indices name the same wand end in the two cameras'
    // single-camera poses.
    const double* pairs[2][2] = {{ps.worldA, cs.worldA}, {ps.worldC, cs.worldC}};
    for (auto& pair : pairs) {
      parentPoints.push_back({static_cast<float>(pair[0][0]), static_cast<float>(pair[0][1]),
                              static_cast<float>(pair[0][2])});
      childPoints.push_back({static_cast<float>(pair[1][0]), static_cast<float>(pair[1][1]),
                             static_cast<float>(pair[1][2])});
    }
  }
  const int count = static_cast<int>(parentPoints.size());
  // Three distinct points are needed for a fit, and with fewer the redraws below would never end.
  if (count <= 2) return;

  mHypothesisCount = kMaxHypotheses;
  for (cPoseHypothesis& h : mHypotheses) {
    const int i = mRandom.Next() % count;
    int j = mRandom.Next() % count;
    while (j == i) j = mRandom.Next() % count;
    int k = mRandom.Next() % count;
    while (k == i || k == j) k = mRandom.Next() % count;
    const int picks[3] = {i, j, k};
    h = cPoseHypothesis();
    for (int m = 0; m < 3; ++m) {
      for (int r = 0; r < 3; ++r) {
        h.parentPoints[m][r] = parentPoints[picks[m]][r];
        h.childPoints[m][r] = childPoints[picks[m]][r];
        h.parentCentroid[r] += parentPoints[picks[m]][r] / 3.0f;
        h.childCentroid[r] += childPoints[picks[m]][r] / 3.0f;
      }
    }
    h.parentPose = parent.pose;
    h.Fit();
  }

  for (int round = 0; round < 3; ++round) {
    double mean[3] = {0.0, 0.0, 0.0}, variance[3] = {0.0, 0.0, 0.0};
    int kept = 0;
    for (const cPoseHypothesis& h : mHypotheses) {
      if (h.rejected) continue;
      for (int r = 0; r < 3; ++r) mean[r] += h.childPose.position[r];
      ++kept;
    }
    // Also protects the division by kept - 1 in the variance.
    if (kept < 2) break;
    for (double& m : mean) m /= kept;
    for (const cPoseHypothesis& h : mHypotheses) {
      if (h.rejected) continue;
      for (int r = 0; r < 3; ++r) variance[r] += (h.childPose.position[r] - mean[r]) * (h.childPose.position[r] - mean[r]);
    }
    for (double& v : variance) v /= kept - 1;
    for (cPoseHypothesis& h : mHypotheses) {
      if (h.rejected) continue;
      for (int r = 0; r < 3; ++r) {
        const double d = h.childPose.position[r] - mean[r];
        // Rejects beyond about 1.41 standard deviations on any axis. With a variance of 0.01, an
        // offset of 0.15 goes (0.0225 over 0.02) and 0.14 stays. Later rounds use the mean and
        // variance of the survivors.
        if (d * d > 2.0 * variance[r]) h.rejected = 1;
      }
    }
  }

  double position[3] = {0.0, 0.0, 0.0};
  Quatd sum(0.0, 0.0, 0.0, 0.0), first;
  int kept = 0;
  for (const cPoseHypothesis& h : mHypotheses) {
    if (h.rejected) continue;
    Quatd q;
    q.FromMatrix(h.childPose.orientation);
    // q and -q are one rotation: summed across hemispheres they would cancel.
    if (kept == 0) first = q;
    if (q.x * first.x + q.y * first.y + q.z * first.z + q.w * first.w < 0.0) q.Negate();
    sum.x += q.x;
    sum.y += q.y;
    sum.z += q.z;
    sum.w += q.w;
    for (int r = 0; r < 3; ++r) position[r] += h.childPose.position[r];
    ++kept;
  }
  if (kept == 0) return;
  for (int r = 0; r < 3; ++r) child.pose.position[r] = position[r] / kept;
  sum.ToMatrix(child.pose.orientation);
}
