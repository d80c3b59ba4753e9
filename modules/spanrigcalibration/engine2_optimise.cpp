// Global optimisation: the coordinate-descent sweep of "Global Optimization: Initial"
// and the Levenberg-Marquardt pass of "Global Optimization: Final".

#include "camera/math/quatd.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/lens_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Spanrig;

namespace {

// Refines camera poses and lenses against the triangulated wand markers in two ways.
// CoordinateDescentSweep moves one number of one camera at a time, going through GetVector,
// LineSearch and SetVector and judging by that camera's Cost. RefineWithLM instead moves the
// parameters of all cameras together, with one residual per marker from MarkerResidual or its
// cached twin. RefinementCost splits the same residuals into their reprojection and wand parts.
// Both solvers write straight into mCameras, watch StopRequested and publish through
// PublishResults.
constexpr int kVectorSize = 14;
constexpr int kLMIterations = 100;
// A marker residual's weight of its squared wand-length error (metres^2) against its
// mean squared reprojection error (pixels^2).
constexpr double kWandWeight = 100000.0;
// Nanoseconds of one thread per camera pair of a marker (two corrections, two rays,
// closest points) and per camera of a marker (correction, projection), measured with
// the benchmark; the work pool splits a residual loop only when it pays.
constexpr int64_t kPairWork = 60;
constexpr int64_t kCameraWork = 30;
// Jobs of a split loop: small enough that a helper the scheduler stalls mid-job holds
// little of the loop, which the solver thread then finishes itself.
constexpr int kMarkersPerJob = 16;

}  // namespace

// The entries are indices into the vector of GetVector and the upper bound is inclusive. The
// initial refinement searches 0 to 6, the pose alone; otherwise 7 to 12 add the focal lengths, two
// radial terms and the principal point. Index 13, k3, is never searched.
void cCalibrationEngine2::BuildParameterList() {
  mParameters.clear();
  const int last = mState == kStateRefineInitial ? 6 : 12;
  for (int i = 0; i <= last; ++i) mParameters.push_back(i);
}

// Layout: 0 to 3 quaternion, 4 to 6 position, 7 and 8 focal lengths, 9 and 10 radial terms, 11 and
// 12 principal point, 13 k3. The mSolve switches replace stored values here, so the next SetVector
// writes the replacements into the camera: with thirdRadialInDescent not 1, its k3 becomes 0.
void cCalibrationEngine2::GetVector(const cWandCamera& camera, double v[kVectorSize]) const {
  Quatd q;
  q.FromMatrix(camera.pose.orientation);
  v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
  for (int i = 0; i < 3; ++i) v[4 + i] = camera.pose.position[i];
  v[7] = camera.lens.fx;
  v[8] = mSolve.tieFocalLengths == 1 ? camera.lens.fx : camera.lens.fy;
  v[9] = camera.lens.k1;
  v[10] = camera.lens.k2;
  v[11] = mSolve.centrePrincipalPoint == 1 ? camera.lens.imageWidth * 0.5 : camera.lens.cx;
  v[12] = mSolve.centrePrincipalPoint == 1 ? camera.lens.imageHeight * 0.5 : camera.lens.cy;
  v[13] = mSolve.thirdRadialInDescent == 1 ? camera.lens.k3 : 0.0;
}

// Must keep the index layout of GetVector. With tied focal lengths fy follows v[7], and v[8] has
// no effect on the lens.
void cCalibrationEngine2::SetVector(cWandCamera& camera, const double v[kVectorSize]) const {
  const Quatd q(v[0], v[1], v[2], v[3]);
  q.ToMatrix(camera.pose.orientation);
  for (int i = 0; i < 3; ++i) camera.pose.position[i] = v[4 + i];
  camera.lens.fx = v[7];
  camera.lens.fy = mSolve.tieFocalLengths == 1 ? v[7] : v[8];
  camera.lens.k1 = v[9];
  camera.lens.k2 = v[10];
  camera.lens.cx = v[11];
  camera.lens.cy = v[12];
  camera.lens.k3 = v[13];
}

// Walks one entry downhill with steps of 1, then 0.01, and so on, each a hundredth of the last. On
// return both v and the camera hold the best value found.
void cCalibrationEngine2::LineSearch(cWandCamera& camera, double v[kVectorSize], int index, const double start[3]) {
  const bool focal = index == 7 || index == 8;
  const double searchStart = v[index];
  // Each evaluation has a side effect: it leaves v and the camera at the tried value, whether or
  // not that was better.
  auto cost = [&](double value) {
    v[index] = value;
    // Focal length and distance largely make up for each other, so a focal trial scales the
    // position by the same ratio: going from 770 to 847 sets 1.1 times start. A zero focal length
    // has no ratio and skips this.
    if (focal && searchStart != 0.0) {
      for (int i = 0; i < 3; ++i) v[4 + i] = value / searchStart * start[i];
    }
    SetVector(camera, v);
    return camera.Cost(mSolve.wandLength);
  };
  int steps = 0;
  double value = v[index];
  for (double s = 1.0; s > 1e-10; s /= 100.0) {
    const double k = cost(value);
    double best = k;
    for (const double direction : {1.0, -1.0}) {
      double trial = value + direction * s;
      double c = cost(trial);
      // Written as a negated comparison so that a cost that is not a number counts as no
      // improvement.
      if (!(best > c)) continue;
      while (best > c) {
        best = c;
        value = trial;
        ++steps;
        trial += direction * s;
        c = cost(trial);
      }
      // Once one direction has improved the cost, the opposite one is not tried at this step size.
      break;
    }
    // The last trial was a rejected one, so the best value must be put back into v and the camera.
    cost(value);
    // The limit is tested between step sizes, so a single long walk may go past 1000 steps before
    // it takes effect.
    if (steps > 1000) break;
  }
}

// Triangulates the markers anew, then visits the cameras twice in turn. The counter wraps at 50,
// and each time it reaches zero the sweep ends with another triangulation and, without a set
// ground plane, a move of the origin.
void cCalibrationEngine2::CoordinateDescentSweep(int) {
  Retriangulate();
  BuildParameterList();
  mSweepCounter = (mSweepCounter + 1) % 50;
  PublishResults(0);
  const int n = CameraCount();
  std::vector<int> order;
  for (int k = 0; k < n; ++k) order.push_back(k);
  int worst = -1;
  for (int k = 0; k < n; ++k) {
    if (mCameras[k]->meanSquareError > 0.0 &&
        (worst < 0 || mCameras[k]->meanSquareError > mCameras[worst]->meanSquareError)) {
      worst = k;
    }
  }
  if (worst >= 0) {
    // The camera with the largest error gets two extra turns per pass. With three cameras and
    // camera 1 worst, the order is 0, 1, 2, 1, 1, so two passes visit it six times and the others
    // twice.
    order.push_back(worst);
    order.push_back(worst);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int k : order) {
      cWandCamera& camera = *mCameras[k];
      double v[kVectorSize];
      GetVector(camera, v);
      const double start[3] = {camera.pose.position[0], camera.pose.position[1], camera.pose.position[2]};
      for (int index : mParameters) {
        // A stop leaves this camera at the best values found so far and does not count the sweep.
        if (StopRequested()) return;
        LineSearch(camera, v, index, start);
      }
      const double fx = camera.lens.fx, fy = camera.lens.fy;
      const double f = camera.Cost(mSolve.wandLength);
      camera.lens.fx = camera.lens.fy = fy;
      const double g = camera.Cost(mSolve.wandLength);
      camera.lens.fx = camera.lens.fy = fx;
      const double h = camera.Cost(mSolve.wandLength);
      // Compares separate focal lengths (f) with both set to fy (g) and both set to fx (h).
      // Separate values survive only if strictly better than both: costs 5, 4 and 6 choose fy for
      // both, and a tie also ends in a shared value.
      if (f < g && f < h) {
        camera.lens.fx = fx;
        camera.lens.fy = fy;
      } else {
        camera.lens.fx = camera.lens.fy = g < h ? fy : fx;
      }
    }
  }
  ++mSweeps;
  if (mSweepCounter == 0) {
    Retriangulate();
    if (!mGroundPlaneSet) MoveOriginToMarkers();
  }
}

// Besides returning the residual, this moves the marker to its new triangulated position and
// writes the projections into the samples. The wand term reads the partner's position as it
// stands, so the partner has to be evaluated first.
double cCalibrationEngine2::MarkerResidual(cWandMarker3D& marker) {
  TriangulateMarker(marker);
  double b = 0.0;
  if (marker.hasPartner && marker.partner) {
    const double d = marker.position.Distance(marker.partner->position) - mSolve.wandLength;
    b = d * d;
  }
  double squares = 0.0;
  int count = 0;
  // One bit per camera, since a camera appears in several pairs but must count once: camera 5 is
  // bit 5 of word 0. The division rounds down, so kMaxCameras must stay a multiple of 32.
  uint32_t seen[kMaxCameras / 32] = {};
  for (const cRayPair& pair : marker.pairs) {
    const std::pair<int, cWandSample*> ends[2] = {{pair.firstIndex, pair.firstSample},
                                                  {pair.secondIndex, pair.secondSample}};
    for (const auto& [index, sample] : ends) {
      if (seen[index / 32] & (1u << (index % 32))) continue;
      seen[index / 32] |= 1u << (index % 32);
      const cWandCamera& camera = *mCameras[index];
      double* projection = marker.kind == 1 ? sample->projectionA : sample->projectionC;
      const double* measured = marker.kind == 1 ? sample->a : sample->c;
      camera.Project(marker.position, projection[0], projection[1]);
      double u, v;
      camera.lens.Correct(measured[0], measured[1], u, v);
      squares += (u - projection[0]) * (u - projection[0]) + (v - projection[1]) * (v - projection[1]);
      ++count;
    }
  }
  // A wand 2 mm off gives b = 0.000004 and adds 0.4, as much as a mean squared reprojection error
  // of 0.4. With no camera only the wand term is left.
  return (count > 0 ? squares / count : 0.0) + kWandWeight * b;
}

cCalibrationEngine2::RefinementCostTerms cCalibrationEngine2::RefinementCost() {
  RefinementCostTerms terms;
  // In list order: an A marker is re-triangulated before the C marker measured against it.
  for (cWandMarker3D& marker : mMarkers) {
    const double residual = MarkerResidual(marker);
    double wand = 0.0;
    // The wand part is worked out again to separate it from the residual. A residual of 0.9 with a
    // wand part of 0.4 adds 0.81 to the total, 0.25 to reprojection and 0.16 to wand, so the two
    // parts need not add up to the total.
    if (marker.hasPartner && marker.partner) {
      const double d = marker.position.Distance(marker.partner->position) - mSolve.wandLength;
      wand = kWandWeight * d * d;
    }
    terms.total += residual * residual;
    terms.reprojection += (residual - wand) * (residual - wand);
    terms.wand += wand * wand;
  }
  return terms;
}

// MarkerResidual with the pairs and cameras that no changed camera touches taken from
// the cache. The sums run over the same values in the same order, so the result is the
// one MarkerResidual gives.
double cCalibrationEngine2::CachedMarkerResidual(int index, const std::vector<uint8_t>& changed) {
  // The index is shared by mResidualMarkers and mMarkerCache, which RefineWithLM fills in the same
  // order.
  cWandMarker3D& marker = *mResidualMarkers[index];
  MarkerCache& cache = mMarkerCache[index];
  bool touched = false;
  for (int camera : cache.cameras) touched = touched || changed[camera];
  // A C marker's wand term moves with its A marker, listed just before it.
  bool partnerMoved = false;
  if (marker.hasPartner && marker.partner) {
    // If the partner is not the entry just before, its cameras cannot be looked up at index - 1,
    // so it is taken as moved and the residual is worked out anew.
    partnerMoved = index == 0 || mResidualMarkers[index - 1] != marker.partner;
    if (!partnerMoved) {
      for (int camera : mMarkerCache[index - 1].cameras) partnerMoved = partnerMoved || changed[camera];
    }
  }
  if (!touched && !partnerMoved) return cache.residual;
  if (touched) {
    marker.sum.Clear();
    marker.count = 0;
    for (size_t p = 0; p < marker.pairs.size(); ++p) {
      const cRayPair& pair = marker.pairs[p];
      // A pair's two points depend on both of its cameras, so a change in either one makes them
      // stale. Other pairs reuse their stored points and success flag.
      if (changed[pair.firstIndex] || changed[pair.secondIndex]) {
        cache.ok[p] = PairPoints(pair, cache.points[2 * p], cache.points[2 * p + 1]);
      }
      if (!cache.ok[p]) continue;
      marker.sum.AddInPlace(cache.points[2 * p]);
      marker.sum.AddInPlace(cache.points[2 * p + 1]);
      marker.count += 2;
    }
    // If no pair gives points, the marker keeps its earlier position instead of dividing by zero.
    if (marker.count > 0) {
      marker.position = marker.sum;
      marker.position.DivideInPlace(marker.count);
    }
  }
  double b = 0.0;
  if (marker.hasPartner && marker.partner) {
    const double d = marker.position.Distance(marker.partner->position) - mSolve.wandLength;
    b = d * d;
  }
  double squares = 0.0;
  for (size_t c = 0; c < cache.cameras.size(); ++c) {
    const cWandCamera& camera = *mCameras[cache.cameras[c]];
    const cWandSample* sample = cache.samples[c];
    double* projection = const_cast<double*>(marker.kind == 1 ? sample->projectionA : sample->projectionC);
    // The corrected measurement depends on the camera's lens alone and is renewed only for changed
    // cameras. The projection also depends on the marker's position, so it is redone for each
    // camera.
    if (changed[cache.cameras[c]]) {
      const double* measured = marker.kind == 1 ? sample->a : sample->c;
      camera.lens.Correct(measured[0], measured[1], cache.corrected[2 * c], cache.corrected[2 * c + 1]);
    }
    camera.Project(marker.position, projection[0], projection[1]);
    const double u = cache.corrected[2 * c], v = cache.corrected[2 * c + 1];
    squares += (u - projection[0]) * (u - projection[0]) + (v - projection[1]) * (v - projection[1]);
  }
  const int count = static_cast<int>(cache.cameras.size());
  cache.residual = (count > 0 ? squares / count : 0.0) + kWandWeight * b;
  return cache.residual;
}

// Runs in a fixed order: choose the free lens parameters, make sure there are enough markers,
// group them into jobs, pack the cameras into x, minimise, and write the result back. mFirstCamera
// is 0, so no camera is held fixed.
void cCalibrationEngine2::RefineWithLM() {
  mFirstCamera = 0;
  const int n = CameraCount();
  mPassCameras = n - mFirstCamera;
  int parameters = 0;
  for (int k = mFirstCamera; k < n; ++k) {
    cLensModel& lens = mCameras[k]->lens;
    lens.tieFocal = 0;
    lens.BuildFreeList();
    lens.separateFocal = 1;
    lens.BuildFreeList();
    lens.freeFocal = 1;
    lens.BuildFreeList();
    lens.freePrincipalPoint = 1;
    lens.BuildFreeList();
    // Take effect at the next pass's rebuild.
    lens.freeRadial = 1;
    lens.freeTangential = 1;
    // freeCount comes from the last BuildFreeList above, before the radial and tangential flags
    // were set. Counting after another rebuild would change the size of this pass's problem.
    parameters += lens.freeCount + kPoseParameters;
  }
  mParameterCount = parameters;
  // Least squares of this kind needs at least as many residuals as parameters, and each marker
  // gives one residual. The ten extra samples asked for leave a margin.
  if (static_cast<int>(mMarkers.size()) < parameters) {
    if (!SelectWorkingSamples(parameters + 10)) {
      Log("too few wand samples for the refinement's parameters");
    }
    EvaluateError(0);
    if (mState == kStateError) return;
  }
  mResidualMarkers.clear();
  // These are pointers into mMarkers, so that list must not be rebuilt until the pass is over.
  for (cWandMarker3D& marker : mMarkers) mResidualMarkers.push_back(&marker);
  mResidualCount = static_cast<int>(mResidualMarkers.size());
  mResiduals.assign(mResidualCount, 0.0);

  // Jobs never split an A marker from the C marker that measures the wand against it.
  std::vector<int> unitStarts;
  // A unit is a marker together with a partnered marker right after it. The list A, C, A, C gives
  // starts 0 and 2, and the count 4 is appended as the end of the last unit.
  for (int i = 0; i < mResidualCount; ++i) {
    if (!(mResidualMarkers[i]->hasPartner && i > 0 && mResidualMarkers[i]->partner == mResidualMarkers[i - 1])) {
      unitStarts.push_back(i);
    }
  }
  unitStarts.push_back(mResidualCount);
  const int units = static_cast<int>(unitStarts.size()) - 1;
  // For 320 markers in 160 units this gives 20 jobs. Fewer than 16 markers would round down to
  // none, hence the minimum of one.
  const int jobs = std::max(1, std::min(units, mResidualCount / kMarkersPerJob));
  int64_t work = 0;
  for (const cWandMarker3D* marker : mResidualMarkers) {
    const int64_t pairs = static_cast<int64_t>(marker->pairs.size());
    // n cameras make n (n - 1) / 2 pairs.
    const int64_t cameras = static_cast<int64_t>(std::lround(0.5 + std::sqrt(0.25 + 2.0 * pairs)));
    // Six pairs mean 0.5 + sqrt(12.25) = 4 cameras, so such a marker is estimated at 6 * 60 + 4 *
    // 30 = 480 nanoseconds.
    work += pairs * kPairWork + cameras * kCameraWork;
  }

  std::vector<double> x;
  x.reserve(parameters);
  // Each camera's slice of x holds its free lens parameters, then three position and four
  // quaternion values. writeCameras and sliceStart rely on exactly this order.
  for (int k = mFirstCamera; k < n; ++k) {
    cWandCamera& camera = *mCameras[k];
    for (int i = 0; i < camera.lens.freeCount; ++i) x.push_back(camera.GetParameter(camera.lens.freeList[i]));
    Quatd q;
    q.FromMatrix(camera.pose.orientation);
    for (int i = 0; i < 3; ++i) camera.lmPosition[i] = camera.pose.position[i];
    camera.lmQuaternion[0] = q.x, camera.lmQuaternion[1] = q.y, camera.lmQuaternion[2] = q.z;
    camera.lmQuaternion[3] = q.w;
    for (int i = 0; i < 3; ++i) x.push_back(camera.lmPosition[i]);
    for (int i = 0; i < 4; ++i) x.push_back(camera.lmQuaternion[i]);
  }
  auto writeCameras = [this, n](const double* p) {
    int at = 0;
    for (int k = mFirstCamera; k < n; ++k) {
      cWandCamera& camera = *mCameras[k];
      for (int i = 0; i < camera.lens.freeCount; ++i) camera.SetParameter(camera.lens.freeList[i], p[at++]);
      for (int i = 0; i < 3; ++i) camera.pose.position[i] = camera.lmPosition[i] = p[at++];
      for (int i = 0; i < 4; ++i) camera.lmQuaternion[i] = p[at++];
      const Quatd q(camera.lmQuaternion[0], camera.lmQuaternion[1], camera.lmQuaternion[2], camera.lmQuaternion[3]);
      q.ToMatrix(camera.pose.orientation);
    }
  };

  // The cache starts empty: the first evaluation counts every camera as changed.
  mMarkerCache.assign(mResidualCount, MarkerCache());
  for (int i = 0; i < mResidualCount; ++i) {
    const cWandMarker3D& marker = *mResidualMarkers[i];
    MarkerCache& cache = mMarkerCache[i];
    cache.points.resize(2 * marker.pairs.size());
    cache.ok.assign(marker.pairs.size(), 0);
    for (const cRayPair& pair : marker.pairs) {
      for (const auto& [camera, sample] : {std::pair<int, const cWandSample*>{pair.firstIndex, pair.firstSample},
                                           std::pair<int, const cWandSample*>{pair.secondIndex, pair.secondSample}}) {
        // Keeps each camera once, in order of first appearance, which is also the order in which
        // MarkerResidual adds up its squares.
        if (std::find(cache.cameras.begin(), cache.cameras.end(), camera) != cache.cameras.end()) continue;
        cache.cameras.push_back(camera);
        cache.samples.push_back(sample);
      }
    }
    cache.corrected.assign(2 * cache.cameras.size(), 0.0);
  }
  // Camera k owns the values from sliceStart[k] up to sliceStart[k + 1]. With 11 values per camera
  // the starts are 0, 11 and 22.
  std::vector<int> sliceStart(n + 1, 0);
  for (int k = mFirstCamera, at = 0; k < n; ++k) {
    sliceStart[k] = at;
    at += mCameras[k]->lens.freeCount + kPoseParameters;
    sliceStart[k + 1] = at;
  }
  std::vector<double> lastX;
  std::vector<uint8_t> changed(n, 1);
  // A copy of the starting values, needed because the solver works on x in place and a stop must
  // be able to return to them.
  const std::vector<double> start = x;

  int iteration = 0;
  const int pass = mLMPasses.load() + 1;
  const int info = MinimiseLM(
      mResidualCount, parameters, x.data(), kLMIterations,
      [&](const double* p, double* fvec, int m) {
        // A stop ends the pass at the next evaluation rather than after all of them.
        if (StopRequested()) return false;
        writeCameras(p);
        int64_t share = n;
        // Compares with the previous evaluation, since that is the state the cache describes. A
        // difference step that alters one parameter touches few cameras, which is where the cache
        // saves work. The first evaluation has nothing to compare with and computes everything.
        if (mUseResidualCache && !lastX.empty()) {
          share = 0;
          for (int k = mFirstCamera; k < n; ++k) {
            changed[k] = !std::equal(p + sliceStart[k], p + sliceStart[k + 1], lastX.begin() + sliceStart[k]);
            share += changed[k];
          }
        }
        lastX.assign(p, p + parameters);
        // A changed camera touches about 2 / n of a marker's pairs.
        const int64_t estimate = share >= n ? work : work * std::min<int64_t>(n, 2 * share) / std::max(1, n);
        mPool.Run(jobs, estimate, [&](int job) {
          // Jobs take neighbouring ranges of units without gap or overlap: of 160 units in 20
          // jobs, job 3 covers 24 to 31. The product is formed in 64 bits so that it cannot
          // overflow an int.
          const int first = unitStarts[static_cast<int64_t>(units) * job / jobs];
          const int last = unitStarts[static_cast<int64_t>(units) * (job + 1) / jobs];
          for (int i = first; i < last; ++i) {
            // Each job writes only the residuals of its own index range, so the jobs need no lock
            // for this array.
            mResiduals[i] = mUseResidualCache ? CachedMarkerResidual(i, changed) : MarkerResidual(*mResidualMarkers[i]);
          }
        });
        PublishResults(1);
        for (int i = 0; i < m; ++i) fvec[i] = mResiduals[i];
        return true;
      },
      [&](double norm) {
        char line[160];
        std::snprintf(line, sizeof line, "refinement %d, iteration %d: sum of squared residuals %.9g", pass,
                      iteration++, norm);
        Log(line);
      });
  char line[160];
  if (StopRequested()) {
    // The interrupted pass may leave a half-made step: the cameras go back to where the
    // pass started, and the published figures with them.
    writeCameras(start.data());
    std::snprintf(line, sizeof line, "refinement %d stopped", pass);
    Log(line);
    EvaluateError(0);
    PublishResults(0);
    // mLMPasses is not raised here, so a later pass carries the same number in the log.
    return;
  }
  // The last evaluation may have been a rejected trial or a difference step, so the cameras have
  // to be set from the final x.
  writeCameras(x.data());
  std::snprintf(line, sizeof line, "refinement %d ended (lmdif info %d): %d parameters, %d residuals", pass, info,
                parameters, mResidualCount);
  Log(line);
  // The origin is moved before the errors are evaluated, so the published figures belong to the
  // final coordinates.
  if (!mGroundPlaneSet) MoveOriginToMarkers();
  EvaluateError(0);
  PublishResults(0);
  ++mLMPasses;
}
