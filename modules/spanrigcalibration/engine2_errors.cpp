// Triangulation of the wand markers from every camera pair, reprojection and wand-length
// errors, and the publication of the current solution.

#include "modules/spanrigcalibration/first_tool_shared.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <algorithm>
#include <cmath>

using namespace Spanrig;

namespace {

bool FiniteVec(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Closest points of the rays of two cameras through their corrected measured points.
bool RayPairPoints(const cWandCamera& first, const double* p1, const cWandCamera& second, const double* p2,
                   Vec3d& c1, Vec3d& c2) {
  double u1, v1, u2, v2;
  first.lens.Correct(p1[0], p1[1], u1, v1);
  second.lens.Correct(p2[0], p2[1], u2, v2);
  // Parallel rays have no closest points; the pair says nothing about the marker.
  if (!Vec3d::ClosestPointsOfLines(first.Position(), first.RayPoint(u1, v1), second.Position(),
                                   second.RayPoint(u2, v2), c1, c2)) {
    return false;
  }
  // Nearly parallel rays can still give infinite or NaN points, and one of those would spoil every
  // sum it is added to.
  return FiniteVec(c1) && FiniteVec(c2);
}

}  // namespace

// Working samples hold plain pointers into mMarkers, so the links are cleared before the markers
// they point to go away.
void cCalibrationEngine2::ClearMarkers() {
  for (auto& camera : mCameras) {
    for (cWandSample& s : camera->working) s.markerA = s.markerC = nullptr;
  }
  mMarkers.clear();
}

// Kind 1 selects end A of the wand and any other kind selects end C. The first result lies on the
// first camera's ray, the second on the second camera's.
bool cCalibrationEngine2::PairPoints(const cRayPair& pair, Vec3d& first, Vec3d& second) const {
  const double* p1 = pair.kind == 1 ? pair.firstSample->a : pair.firstSample->c;
  const double* p2 = pair.kind == 1 ? pair.secondSample->a : pair.secondSample->c;
  return RayPairPoints(*pair.first, p1, *pair.second, p2, first, second);
}

// The marker becomes the mean of the closest points from its stored pairs, two points per usable
// pair. When no pair is usable it returns false and leaves the old position, though sum and count
// are already cleared.
bool cCalibrationEngine2::TriangulateMarker(cWandMarker3D& marker) {
  marker.sum.Clear();
  marker.count = 0;
  for (const cRayPair& pair : marker.pairs) {
    Vec3d a, b;
    if (!PairPoints(pair, a, b)) continue;
    marker.sum.AddInPlace(a);
    marker.sum.AddInPlace(b);
    marker.count += 2;
  }
  if (marker.count == 0) return false;
  marker.position = marker.sum;
  marker.position.DivideInPlace(marker.count);
  return true;
}

// Zero for publish walks the working lists and rebuilds mMarkers with their ray pairs, which
// Retriangulate needs later. Any other value walks the full sample lists, leaves mMarkers alone
// and publishes wand entries for display. Both end by refreshing the error summary.
void cCalibrationEngine2::EvaluateError(int publish) {
  const int n = CameraCount();
  if (n == 0) return Fail(kErrorInsufficientEvaluation);
  const bool full = publish != 0;
  if (!full) ClearMarkers();
  // Sample spacing thins the full-list walk alone; the floor of 1 keeps the loop advancing.
  const int step = full ? std::max(1, mSolve.sampleSpacing.Get()) : 1;
  const double pairsTotal = n * (n - 1) / 2.0;
  // At least 2, so that both ends of the newest wand can stay in the list.
  const size_t markerCap = static_cast<size_t>(std::max(2, mSolve.markerListCap));
  std::vector<cDisplayEntry> display;
  double sum = 0.0, squares = 0.0;
  int count = 0;
  auto list = [full](cWandCamera& camera) -> std::deque<cWandSample>& {
    return full ? camera.samples : camera.working;
  };
  const int positions = Positions(!full);
  std::vector<cWandSample*> row(n);
  for (int p = 0; p < positions; p += step) {
    for (int k = 0; k < n; ++k) {
      // One index addresses the same moment in all cameras, so their lists must stay parallel and
      // equally long.
      row[k] = &list(*mCameras[k])[p];
      row[k]->ClearAccumulators();
    }
    cWandMarker3D made[2];
    bool exists[2] = {false, false};
    double gaps[2] = {0.0, 0.0};
    for (int m = 0; m < 2; ++m) {
      const int kind = m == 0 ? 1 : 3;
      cWandMarker3D& marker = made[m];
      marker.kind = kind;
      int gapCount = 0;
      for (int i = 0; i < n; ++i) {
        // Invalid samples stay in the list as placeholders and are skipped here, which preserves
        // the shared indexing.
        if (!row[i]->valid) continue;
        for (int j = i + 1; j < n; ++j) {
          if (!row[j]->valid) continue;
          cRayPair pair{mCameras[i].get(), mCameras[j].get(), p, i, j, row[i], row[j], kind};
          Vec3d a, b;
          if (!PairPoints(pair, a, b)) continue;
          // Pairs are stored just for the working list, where the markers outlive this call.
          if (!full) marker.pairs.push_back(pair);
          Vec3d& accumulatorI = kind == 1 ? row[i]->sumA : row[i]->sumC;
          Vec3d& accumulatorJ = kind == 1 ? row[j]->sumA : row[j]->sumC;
          // Each camera collects the point on its own ray, while the marker below collects both
          // points of the pair.
          accumulatorI.AddInPlace(a);
          accumulatorJ.AddInPlace(b);
          ++(kind == 1 ? row[i]->countA : row[i]->countC);
          ++(kind == 1 ? row[j]->countA : row[j]->countC);
          marker.sum.AddInPlace(a);
          marker.sum.AddInPlace(b);
          marker.count += 2;
          // The gap is the distance between the two rays at their closest approach; its mean over
          // the usable pairs shows how well the cameras agree on this marker.
          gaps[m] += a.Distance(b);
          ++gapCount;
        }
      }
      if (gapCount > 0) gaps[m] /= gapCount;
      exists[m] = marker.count > 0;
      if (exists[m]) {
        marker.position = marker.sum;
        marker.position.DivideInPlace(marker.count);
        marker.pairFraction = static_cast<float>(marker.count / pairsTotal);
        marker.inUse = 1;
      }
    }
    cWandMarker3D* listed[2] = {nullptr, nullptr};
    if (!full) {
      for (int m = 0; m < 2; ++m) {
        if (!exists[m]) continue;
        // The address is taken after the move, because made[] ends with this position while links
        // and partners must refer to the stored marker.
        mMarkers.push_back(std::move(made[m]));
        listed[m] = &mMarkers.back();
      }
      if (listed[0] && listed[1]) {
        // The link is one-way, from end C to end A, so a later walk over mMarkers meets each wand
        // once.
        listed[1]->partner = listed[0];
        listed[1]->hasPartner = 1;
      }
    }
    for (int m = 0; m < 2; ++m) {
      const cWandMarker3D& marker = listed[m] ? *listed[m] : made[m];
      for (int k = 0; k < n; ++k) {
        cWandSample& s = *row[k];
        double* projection = m == 0 ? s.projectionA : s.projectionC;
        cWandMarker3D*& link = m == 0 ? s.markerA : s.markerC;
        if (exists[m] && s.valid) {
          // The averaged marker is projected back into each camera that saw it, for comparison
          // with the measured point.
          mCameras[k]->Project(marker.position, projection[0], projection[1]);
          s.in3D = 1;
          link = listed[m];  // the full-list walk keeps no markers to link to
        } else {
          s.in3D = 0;
          link = nullptr;
        }
      }
    }
    if (exists[0] && exists[1]) {
      // The error is in metres, the unit of wandLength. Ends 0.503 apart on a 0.5 wand give 0.003,
      // which SummarizeErrors turns into 3 mm, with a square of 9 mm^2.
      const double error = std::fabs(made[0].position.Distance(made[1].position) - mSolve.wandLength);
      if (listed[1]) listed[1]->wandError = error;
      sum += error;
      squares += error * error;
      ++count;
      // Once the display is full, further wands still count in the error sums.
      if (full && display.size() < static_cast<size_t>(kMaxDisplayEntries)) {
        cDisplayEntry entry;
        const Vec3d& a = made[0].position;
        const Vec3d& c = made[1].position;
        entry.a[0] = static_cast<float>(a.x), entry.a[1] = static_cast<float>(a.y), entry.a[2] = static_cast<float>(a.z);
        entry.c[0] = static_cast<float>(c.x), entry.c[1] = static_cast<float>(c.y), entry.c[2] = static_cast<float>(c.z);
        entry.wandError = static_cast<float>(error);
        entry.gapA = static_cast<float>(gaps[0]);
        entry.gapC = static_cast<float>(gaps[1]);
        display.push_back(entry);
      }
    }
  }
  // The oldest markers go first; no working sample may keep a link to them.
  while (mMarkers.size() > markerCap) {
    for (const cRayPair& pair : mMarkers.front().pairs) {
      for (cWandSample* s : {pair.firstSample, pair.secondSample}) {
        if (s->markerA == &mMarkers.front()) s->markerA = nullptr;
        if (s->markerC == &mMarkers.front()) s->markerC = nullptr;
      }
    }
    // The two ends of a wand are stored next to each other, A first, so the marker after the
    // removed one is the one that can refer to it.
    if (mMarkers.size() > 1 && (&mMarkers[1])->partner == &mMarkers.front()) {
      mMarkers[1].partner = nullptr;
      mMarkers[1].hasPartner = 0;
    }
    mMarkers.pop_front();
  }
  SummarizeErrors(sum, squares, count);
  if (full) {
    // The walk above runs without the lock, which is held just for the copy, so readers wait
    // briefly. Entries past displayCount may be left from an earlier pass.
    Visorium::cLockGuard guard(mResultLock);
    std::copy(display.begin(), display.end(), mResult.display.begin());
    mResult.displayCount = static_cast<int32_t>(display.size());
  }
}

// Recomputes the markers from the pairs stored by EvaluateError(0), using the cameras' current
// lenses and poses. The set of markers and pairs stays fixed; positions, accumulators, projections
// and errors change.
void cCalibrationEngine2::Retriangulate() {
  for (auto& camera : mCameras) {
    for (cWandSample& s : camera->working) s.ClearAccumulators();
  }
  double sum = 0.0, squares = 0.0;
  int count = 0;
  std::vector<int> projected;
  for (cWandMarker3D& marker : mMarkers) {
    marker.sum.Clear();
    marker.count = 0;
    for (const cRayPair& pair : marker.pairs) {
      Vec3d a, b;
      if (!PairPoints(pair, a, b)) continue;
      (pair.kind == 1 ? pair.firstSample->sumA : pair.firstSample->sumC).AddInPlace(a);
      (pair.kind == 1 ? pair.secondSample->sumA : pair.secondSample->sumC).AddInPlace(b);
      ++(pair.kind == 1 ? pair.firstSample->countA : pair.firstSample->countC);
      ++(pair.kind == 1 ? pair.secondSample->countA : pair.secondSample->countC);
      marker.sum.AddInPlace(a);
      marker.sum.AddInPlace(b);
      marker.count += 2;
    }
    // A marker with no usable pair keeps its previous position, which the code below still
    // projects and compares.
    if (marker.count > 0) {
      marker.position = marker.sum;
      marker.position.DivideInPlace(marker.count);
    }
    // The partner stands earlier in the list, so its position has already been updated in this
    // pass.
    if (marker.hasPartner && marker.partner) {
      marker.wandError = std::fabs(marker.position.Distance(marker.partner->position) - mSolve.wandLength);
      sum += marker.wandError;
      squares += marker.wandError * marker.wandError;
      ++count;
    }
    projected.clear();
    for (const cRayPair& pair : marker.pairs) {
      const std::pair<int, cWandSample*> ends[2] = {{pair.firstIndex, pair.firstSample},
                                                    {pair.secondIndex, pair.secondSample}};
      for (const auto& [index, sample] : ends) {
        // A camera appears in several pairs of one marker but needs one projection. Three cameras
        // form three pairs with six ends, of which three are projected.
        if (std::find(projected.begin(), projected.end(), index) != projected.end()) continue;
        projected.push_back(index);
        double* projection = marker.kind == 1 ? sample->projectionA : sample->projectionC;
        mCameras[index]->Project(marker.position, projection[0], projection[1]);
        (marker.kind == 1 ? sample->markerA : sample->markerC) = &marker;
      }
    }
  }
  SummarizeErrors(sum, squares, count);
}

// Takes wand error sums in metres and stores millimetres. Samples must already hold their new
// projections and accumulators, since the camera errors are computed first from them.
void cCalibrationEngine2::SummarizeErrors(double sum, double squares, int count) {
  const int n = CameraCount();
  double means = 0.0, deviations = 0.0;
  for (auto& camera : mCameras) {
    camera->ComputeErrors();
    means += camera->meanError;
    deviations += camera->deviation * camera->deviation;
  }
  // Cameras weigh equally here, however many samples each one has.
  mMeanError = n > 0 ? means / n : 0.0;
  mCameraDeviation = n >= 2 ? std::sqrt(deviations) / n : 0.0;
  if (count > 0) {
    mWandMean = sum / count * 1000.0;
    // Squared metres become squared millimetres, hence 1.0e6; InitialPosition compares its focal
    // trials by this value.
    mWandMeanSquare = squares / count * 1.0e6;
    double spread = 0.0;
    int k = 0;
    for (const cWandMarker3D& marker : mMarkers) {
      if (!marker.hasPartner) continue;
      spread += (mWandMean - marker.wandError * 1000.0) * (mWandMean - marker.wandError * 1000.0);
      ++k;
    }
    // One wand has no spread, and k - 1 would be zero.
    mWandDeviation = k >= 2 ? std::sqrt(spread) / (k - 1) : 0.0;
  } else {
    mWandMean = 0.0;
    mWandDeviation = 0.0;
  }
}

// Moves the cameras so that the mean of the markers in use becomes the origin. Marker positions
// are not shifted here and stay in the old frame until they are triangulated again.
void cCalibrationEngine2::MoveOriginToMarkers() {
  Vec3d mean;
  int used = 0;
  for (const cWandMarker3D& marker : mMarkers) {
    if (!marker.inUse) continue;
    mean.AddInPlace(marker.position);
    ++used;
  }
  // Too few markers give no useful centre, so the poses remain unchanged.
  if (used < 2) return;
  mean.DivideInPlace(used);
  for (auto& camera : mCameras) {
    camera->pose.position[0] -= mean.x;
    camera->pose.position[1] -= mean.y;
    camera->pose.position[2] -= mean.z;
  }
}

void cCalibrationEngine2::PublishResults(int skipArrays) {
  const int n = CameraCount();
  // Held to the end, so ResultCopy cannot see some cameras updated and others not.
  Visorium::cLockGuard guard(mResultLock);
  mResult.cameraCount = n;
  double worst = 0.0;
  for (int k = 0; k < n; ++k) {
    cWandCamera& camera = *mCameras[k];
    cCameraResult& slot = mResult.cameras[k];
    slot.serial = camera.serial;
    slot.hardwareId = camera.hardwareId;
    slot.meanError = static_cast<float>(camera.meanError);
    slot.deviation = static_cast<float>(camera.deviation);
    // Converts pixels through the image width to the sensor's size: fx 800, image width 640 and
    // sensor width 0.0048 give 6.0.
    slot.focalX = static_cast<float>(camera.lens.fx / camera.lens.imageWidth * camera.lens.sensorWidth * 1000.0);
    slot.focalY = static_cast<float>(camera.lens.fy / camera.lens.imageHeight * camera.lens.sensorHeight * 1000.0);
    slot.lens = camera.lens;
    slot.pose = camera.pose;
    slot.valid = 1;
    slot.camera = camera.camera;
    slot.highlight = camera.highlight;
    const double d = camera.meanError;
    // Exactly zero gets the neutral grey instead of the best colour. An error of 0.3 lies midway
    // between 0.2 and 0.4 and gives 0xAAFFD4.
    if (d == 0.0) slot.colour = 0xDCDCDC;
    else if (d < 0.2) slot.colour = 0xAAFFAA;
    else if (d < 0.4) slot.colour = Spanrig::BlendColour(d, 0.2, 0.4, 0xAAFFAA, 0xAAFFFF);
    else slot.colour = Spanrig::BlendColour(d, 0.4, 1.0, 0xAAFFFF, 0xDCDCDC);
    worst = std::max(worst, d);
    // Skipping leaves the drawn arrays and drawnCount from the previous publication in place.
    if (skipArrays) continue;
    int drawn = 0;
    for (const cWandSample& s : camera.working) {
      if (drawn >= kMaxDrawnSamples) break;
      // Rejected samples take no slot, so the drawn index is not the sample's position in the
      // working list.
      if (!s.valid || !s.in3D) continue;
      camera.lens.Correct(s.a[0], s.a[1], slot.correctedA[drawn][0], slot.correctedA[drawn][1]);
      camera.lens.Correct(s.c[0], s.c[1], slot.correctedC[drawn][0], slot.correctedC[drawn][1]);
      for (int i = 0; i < 2; ++i) {
        slot.projectedA[drawn][i] = s.projectionA[i];
        slot.projectedC[drawn][i] = s.projectionC[i];
      }
      for (int i = 0; i < 3; ++i) {
        slot.worldA[drawn][i] = static_cast<float>(s.worldA[i]);
        slot.worldC[drawn][i] = static_cast<float>(s.worldC[i]);
      }
      slot.sampleFlags[drawn] = 0;
      ++drawn;
    }
    slot.drawnCount = drawn;
  }
  mResult.meanError = mMeanError;
  mResult.deviation = mCameraDeviation;
  mResult.wandMean = mWandMean;
  mResult.wandDeviation = mWandDeviation;
  // Read from the shared live settings rather than the solver's copy, so a change made during a
  // pass shows at once.
  mResult.quality = mSettings->quality.Get();
  mResult.state = mState;
  // The overall colours follow the worst camera, not the mean, so one bad camera is enough to
  // change them.
  if (worst == 0.0) {
    mResult.colours[0] = mResult.colours[3] = 0xDCDCDC;
  } else if (worst < 0.2) {
    mResult.colours[0] = 0xDCFFDC;
    mResult.colours[3] = 0xAAFFAA;
  } else if (worst < 0.4) {
    mResult.colours[0] = Spanrig::BlendColour(worst, 0.2, 0.4, 0xDCFFDC, 0xDCFFFF);
    mResult.colours[3] = Spanrig::BlendColour(worst, 0.2, 0.4, 0xAAFFAA, 0xAAFFFF);
  } else {
    mResult.colours[0] = Spanrig::BlendColour(worst, 0.4, 1.0, 0xDCFFFF, 0xDCDCDC);
    mResult.colours[3] = Spanrig::BlendColour(worst, 0.4, 1.0, 0xAAFFFF, 0xDCDCDC);
  }
}
