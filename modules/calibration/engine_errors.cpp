// Triangulation of the wand's outer markers, reprojection and wand-length errors, the
// report's residual statistics and the publication of the live result.

#include "camera/core/camera.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"

#include <algorithm>
#include <cmath>

namespace {

// Triangulates the wand's outer markers from pairs of cameras that saw them and measures how well
// the cameras agree. EvaluateError builds the points and their ray pairs from the working sets, or
// fills the display list from the full sample lists. UpdateReconstruction then recomputes those
// same points after camera parameters change, so it depends on an earlier working-set run. Both
// end in SummariseErrors, whose figures PublishResult copies into mResult. EvaluateForReport
// writes some of the same result fields from the kept samples, so whichever of the two runs last
// determines them.
bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

const double* Observed(const cWandSample& sample, int marker) { return marker == 1 ? sample.a : sample.c; }

// Each sample collects the points on its own camera's ray, one per partner camera, so the sum
// divided by the count is that camera's mean position for the marker.
void Accumulate(cWandSample& sample, int marker, const Vec3d& point) {
  if (marker == 1) {
    sample.sumA.AddInPlace(point);
    ++sample.countA;
  } else {
    sample.sumC.AddInPlace(point);
    ++sample.countC;
  }
}

// The closest points of the viewing rays of two observations; false when the rays are
// parallel or a camera is unusable, so that no non-finite point enters a mean.
bool ClosestPoints(const cCalibrationCamera& first, const Vec3d& firstRay, const cCalibrationCamera& second,
                   const Vec3d& secondRay, Vec3d& c1, Vec3d& c2) {
  Vec3d::ClosestPointsOfLines(first.Position(), firstRay, second.Position(), secondRay, c1, c2);
  return Finite(c1) && Finite(c2);
}

uint32_t ErrorColour(double e, uint32_t good, uint32_t fair) {
  // Exactly zero is treated as no measurement and gets the neutral grey. Above 0.4 the colour
  // fades from fair back to the same grey, reaching it at 1.0.
  if (e == 0.0) return 0xDCDCDC;
  if (e < 0.2) return good;
  if (e < 0.4) return cCalibrationEngine::BlendColour(e, 0.2, 0.4, good, fair);
  return cCalibrationEngine::BlendColour(e, 0.4, 1.0, fair, 0xDCDCDC);
}

}  // namespace

std::deque<cWandSample>& cCalibrationEngine::List(cCalibrationCamera& camera, bool workingSets) const {
  return workingSets ? camera.workingSet : camera.samples;
}

// Row r means the same frame group in each camera's list, and the result is the number of rows
// that can be indexed in all of them. Lists of 300 and 298 samples give 298.
int cCalibrationEngine::SampleRows(bool workingSets) const {
  if (mCameras.empty()) return 0;
  size_t rows = List(*mCameras[0], workingSets).size();
  // The lists are aligned by frame group; the shortest bounds every walk in step.
  for (const auto& camera : mCameras) rows = std::min(rows, List(*camera, workingSets).size());
  return static_cast<int>(rows);
}

void cCalibrationEngine::ClearPoints() {
  for (auto& camera : mCameras) {
    // The links are raw pointers into mPoints, so they are reset before the points are destroyed.
    // The full lists need no such pass because EvaluateError drops their links after each frame
    // group.
    for (cWandSample& sample : camera->workingSet) sample.pointA = sample.pointC = nullptr;
  }
  mPoints.clear();
}

// With allSamples false it rebuilds mPoints and the links from the working sets. With allSamples
// true it walks the full lists at the sample spacing, uses temporary points and delivers the
// display list instead, leaving mPoints alone.
void cCalibrationEngine::EvaluateError(bool allSamples) {
  if (mCameras.empty()) return Fail(kCalibrationErrorNoRecords);
  const bool workingSets = !allSamples;
  if (workingSets) ClearPoints();
  const int n = CameraCount();
  const int rows = SampleRows(workingSets);
  // The lower limit of 1 keeps the row loop advancing when the spacing is zero or negative.
  const int step = allSamples ? std::max(1, mSolve.sampleSpacing) : 1;
  // Four cameras make 4 * 3 / 2 = 6 pairs. As closestCount grows by two per pair, pairShare
  // reaches 12 / 6 = 2 when every pair contributes. A single camera uses 1 to avoid dividing by
  // zero.
  const float pairCount = n > 1 ? static_cast<float>(n * (n - 1) / 2) : 1.0f;
  double wandSum = 0.0, wandSquares = 0.0;
  int wandCount = 0;
  std::vector<cCalibrationResult::Display> display;
  std::vector<Vec3d> rays(n);
  std::vector<cWandSample*> row(n);

  for (int r = 0; r < rows; r += step) {
    for (int i = 0; i < n; ++i) {
      row[i] = &List(*mCameras[i], workingSets)[r];
      row[i]->ClearAccumulators();
    }
    cWandPoint temporary[2];
    cWandPoint* made[2] = {nullptr, nullptr};
    double gaps[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
      const int marker = k == 0 ? 1 : 3;
      for (int i = 0; i < n; ++i) {
        // Cameras that did not see the wand keep an old ray in this slot, which is why the pair
        // loops below must test found again.
        if (row[i]->found) rays[i] = mCameras[i]->ImagePointToRay(Observed(*row[i], marker));
      }
      cWandPoint point;
      point.marker = marker;
      int pairs = 0;
      for (int i = 0; i < n; ++i) {
        if (!row[i]->found) continue;
        for (int j = i + 1; j < n; ++j) {
          if (!row[j]->found) continue;
          Vec3d c1, c2;
          // A pair without usable closest points is left out of the sums, the count and the pair
          // list alike, so the mean stays consistent with its divisor.
          if (!ClosestPoints(*mCameras[i], rays[i], *mCameras[j], rays[j], c1, c2)) continue;
          Accumulate(*row[i], marker, c1);
          Accumulate(*row[j], marker, c2);
          point.sum.AddInPlace(c1);
          point.sum.AddInPlace(c2);
          point.closestCount += 2;
          ++pairs;
          if (workingSets) {
            // The pair remembers raw sample pointers and camera indices for UpdateReconstruction.
            // Until the points are cleared, the working sets must not lose samples and the camera
            // records must not be reordered.
            point.pairs.push_back({mCameras[i].get(), mCameras[j].get(), i, j, row[i], row[j], marker});
          } else {
            gaps[k] += c1.Distance(c2);
          }
        }
      }
      if (pairs > 0) gaps[k] /= pairs;
      // One successful pair already yields two points, so this means that no pair succeeded. Links
      // to an earlier point are removed so that they cannot outlive it.
      if (point.closestCount < 2) {
        for (int i = 0; i < n; ++i) {
          row[i]->projected = 0;
          (marker == 1 ? row[i]->pointA : row[i]->pointC) = nullptr;
        }
        continue;
      }
      point.position = point.sum;
      point.position.DivideInPlace(point.closestCount);
      point.pairShare = static_cast<float>(point.closestCount) / pairCount;
      cWandPoint* stored = &temporary[k];
      if (workingSets) {
        // The point is moved into the list before its address is taken. Links and partners rely on
        // the list leaving its elements in place while it grows at the back and shrinks at the
        // front.
        mPoints.push_back(std::move(point));
        stored = &mPoints.back();
      } else {
        *stored = std::move(point);
      }
      made[k] = stored;
      for (int i = 0; i < n; ++i) {
        cWandSample& sample = *row[i];
        cWandPoint*& link = marker == 1 ? sample.pointA : sample.pointC;
        if (!sample.found) {
          sample.projected = 0;
          link = nullptr;
          continue;
        }
        double* projection = marker == 1 ? sample.projectionA : sample.projectionC;
        sample.projected = mCameras[i]->Project(stored->position, projection) ? 1 : 0;
        link = stored;
      }
    }
    if (made[1]) {
      cWandPoint& c = *made[1];
      if (made[0]) {
        c.partner = made[0];
        c.carriesWandError = 1;
        // With a 0.5 m wand and markers reconstructed 0.503 m apart the error is 0.003 m, which
        // SummariseErrors turns into 3 mm. The absolute value stops long and short readings from
        // cancelling out.
        c.wandError = std::fabs(made[0]->position.Distance(c.position) - mSolve.wandLength);
        wandSum += c.wandError;
        wandSquares += c.wandError * c.wandError;
        ++wandCount;
      }
      // An entry needs both ends of the wand. Past the limit, frame groups still count towards the
      // errors but are not displayed.
      if (allSamples && made[0] && static_cast<int>(display.size()) < kMaxDisplayEntries) {
        cCalibrationResult::Display entry;
        entry.a = {static_cast<float>(made[0]->position.x), static_cast<float>(made[0]->position.y),
                   static_cast<float>(made[0]->position.z)};
        entry.c = {static_cast<float>(c.position.x), static_cast<float>(c.position.y),
                   static_cast<float>(c.position.z)};
        entry.wandError = static_cast<float>(c.wandError);
        entry.gapA = static_cast<float>(gaps[0]);
        entry.gapC = static_cast<float>(gaps[1]);
        display.push_back(entry);
      }
    }
    if (allSamples) {
      // The frame's points are temporary: no sample of the full lists keeps a link.
      for (int i = 0; i < n; ++i) row[i]->pointA = row[i]->pointC = nullptr;
    }
    // Drops the oldest points once the limit is passed. The floor of 2 leaves room for both
    // markers of the current frame group, even with a limit of zero.
    while (workingSets && static_cast<int>(mPoints.size()) > std::max(2, mSolve.maximumTriangulatedPoints)) {
      cWandPoint& oldest = mPoints.front();
      for (cRayPair& pair : oldest.pairs) {
        for (cWandSample* sample : {pair.firstSample, pair.secondSample}) {
          // The comparison matters because a sample may already point to a different point; only
          // links to the one being dropped are cleared.
          if (sample->pointA == &oldest) sample->pointA = nullptr;
          if (sample->pointC == &oldest) sample->pointC = nullptr;
        }
      }
      // A frame group's a-point is pushed directly before its c-point, so the only partner link to
      // the oldest point can be in the next element.
      if (mPoints.size() > 1 && mPoints[1].partner == &oldest) mPoints[1].partner = nullptr;
      mPoints.pop_front();
    }
  }
  SummariseErrors(wandSum, wandSquares, wandCount);
  if (allSamples) {
    // The list is built without the lock and moved in at the end, so readers are not held up
    // during triangulation.
    Visorium::cLockGuard guard(mEngineLock);
    mResult.display = std::move(display);
  }
}

// Recomputes rays, points, wand errors and projections for the pairs stored by EvaluateError,
// without searching for pairs again. The sample accumulators are cleared first because they add up
// across points.
void cCalibrationEngine::UpdateReconstruction() {
  for (auto& camera : mCameras) {
    for (cWandSample& sample : camera->workingSet) sample.ClearAccumulators();
  }
  const int n = CameraCount();
  std::vector<int> stamp(n, -1);
  std::vector<Vec3d> rays(n);
  std::vector<cWandSample*> sampleOf(n, nullptr);
  double wandSum = 0.0, wandSquares = 0.0;
  int wandCount = 0;
  int pointIndex = 0;
  for (cWandPoint& point : mPoints) {
    ++pointIndex;
    point.sum.Clear();
    point.closestCount = 0;
    for (cRayPair& pair : point.pairs) {
      for (int side = 0; side < 2; ++side) {
        const int index = side == 0 ? pair.firstIndex : pair.secondIndex;
        // The stamp marks a camera as done for the current point, so its ray is computed once and
        // not per pair. With four cameras, six pairs have twelve sides but need four rays. Point
        // numbers start at 1, so the initial -1 never matches.
        if (stamp[index] == pointIndex) continue;
        stamp[index] = pointIndex;
        cWandSample* sample = side == 0 ? pair.firstSample : pair.secondSample;
        sampleOf[index] = sample;
        rays[index] = mCameras[index]->ImagePointToRay(Observed(*sample, pair.marker));
      }
      Vec3d c1, c2;
      if (!ClosestPoints(*pair.first, rays[pair.firstIndex], *pair.second, rays[pair.secondIndex], c1, c2)) {
        // The pair stays in the list, so it can contribute again in a later pass once its rays
        // give finite points.
        continue;
      }
      Accumulate(*pair.firstSample, pair.marker, c1);
      Accumulate(*pair.secondSample, pair.marker, c2);
      point.sum.AddInPlace(c1);
      point.sum.AddInPlace(c2);
      point.closestCount += 2;
    }
    // If no pair gave a point, the position from the previous pass is kept rather than dividing by
    // zero.
    if (point.closestCount > 0) {
      point.position = point.sum;
      point.position.DivideInPlace(point.closestCount);
    }
    // The partner was handled earlier in this loop, because a-points precede their c-points in the
    // list, so its position is already the new one.
    if (point.marker == 3 && point.partner) {
      // Kept on the point: the wand spread is summed from it.
      point.wandError = std::fabs(point.partner->position.Distance(point.position) - mSolve.wandLength);
      wandSum += point.wandError;
      wandSquares += point.wandError * point.wandError;
      ++wandCount;
    }
    for (int i = 0; i < n; ++i) {
      // An unstamped camera did not contribute to this point, and its sampleOf entry may be null
      // or belong to another point.
      if (stamp[i] != pointIndex) continue;
      cWandSample& sample = *sampleOf[i];
      double* projection = point.marker == 1 ? sample.projectionA : sample.projectionC;
      sample.projected = mCameras[i]->Project(point.position, projection) ? 1 : 0;
      (point.marker == 1 ? sample.pointA : sample.pointC) = &point;
    }
  }
  SummariseErrors(wandSum, wandSquares, wandCount);
}

// Takes sums in metres and square metres and keeps the wand figures in millimetres, hence the
// factors 1000 and 1000000. A count of zero resets the wand figures so that no earlier values
// linger.
void cCalibrationEngine::SummariseErrors(double wandSum, double wandSquareSum, int count) {
  const int n = CameraCount();
  double means = 0.0, squares = 0.0, variances = 0.0;
  for (auto& camera : mCameras) {
    // Must come first in the loop: it refreshes the camera's error figures that the next lines add
    // up.
    camera->ReprojectionStats();
    means += camera->meanError;
    squares += camera->meanSquareError * camera->meanSquareError;
    variances += camera->errorSd * camera->errorSd;
  }
  mMeanError = n > 0 ? means / n : 0.0;
  mMeanSquareSquared = n > 0 ? squares / n : 0.0;
  // The root of the summed variances over n is the uncertainty of the average over the cameras.
  // Four cameras with an SD of 0.2 each give sqrt(0.16) / 4 = 0.1.
  mCameraSpread = n >= 2 ? std::sqrt(variances) / n : 0.0;
  if (count > 0) {
    mWandMean = wandSum / count * 1000.0;
    mWandMeanSquare = wandSquareSum / count * 1000000.0;
    double deviations = 0.0;
    int carriers = 0;
    for (const cWandPoint& point : mPoints) {
      if (!point.carriesWandError) continue;
      const double d = mWandMean - point.wandError * 1000.0;
      deviations += d * d;
      ++carriers;
    }
    mWandSpread = carriers > 1 ? std::sqrt(deviations) / (carriers - 1) : 0.0;
  } else {
    mWandMean = 0.0;
    mWandMeanSquare = 0.0;
    mWandSpread = 0.0;
  }
}

// Reads the full lists without changing samples, links or mPoints, so it leaves the solver's state
// intact. It visits each row regardless of the sample spacing and takes the lock only to store its
// results.
void cCalibrationEngine::EvaluateForReport() {
  const int n = CameraCount();
  const int rows = SampleRows(false);
  // Pass 1 collects every pair's two closest points per frame group and marker, with
  // their mean; pass 2 needs the overall mean residual first.
  struct Residuals {
    double sum = 0.0;
    int count = 0;
  };
  Residuals markers[2];
  double maximum = 0.0;
  std::vector<double> distances;
  std::vector<Vec3d> rays(n);
  std::vector<Vec3d> closest;
  // The report grades the calibration by every kept sample, not by the few frame groups
  // the solver fitted: a solve that explains its working set alone must not read better
  // than it is.
  struct CameraErrors {
    double sum = 0.0;
    double squares = 0.0;
    int count = 0;
  };
  std::vector<CameraErrors> cameraErrors(n);
  std::vector<double> wandErrors;
  for (int r = 0; r < rows; ++r) {
    Vec3d means[2];
    bool made[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
      const int marker = k == 0 ? 1 : 3;
      closest.clear();
      for (int i = 0; i < n; ++i) {
        const cWandSample& sample = mCameras[i]->samples[r];
        if (sample.found) rays[i] = mCameras[i]->ImagePointToRay(Observed(sample, marker));
      }
      for (int i = 0; i < n; ++i) {
        if (!mCameras[i]->samples[r].found) continue;
        for (int j = i + 1; j < n; ++j) {
          if (!mCameras[j]->samples[r].found) continue;
          Vec3d c1, c2;
          if (!ClosestPoints(*mCameras[i], rays[i], *mCameras[j], rays[j], c1, c2)) continue;
          closest.push_back(c1);
          closest.push_back(c2);
        }
      }
      if (closest.empty()) continue;
      Vec3d mean;
      for (const Vec3d& p : closest) mean.AddInPlace(p);
      mean.DivideInPlace(static_cast<double>(closest.size()));
      for (const Vec3d& p : closest) {
        // The residual is the distance from the point's mean, not between the rays. Two rays
        // passing 2 mm apart contribute two residuals of 1 mm.
        const double d = p.Distance(mean);
        maximum = std::max(maximum, d);
        markers[k].sum += d;
        ++markers[k].count;
        distances.push_back(d);
      }
      means[k] = mean;
      made[k] = true;
      for (int i = 0; i < n; ++i) {
        const cWandSample& sample = mCameras[i]->samples[r];
        if (!sample.found) continue;
        double corrected[2], projection[2];
        if (!mCameras[i]->Project(mean, projection)) continue;
        // The observation goes through Correct before it is compared with the projection, the same
        // two quantities that PublishResult stores side by side for drawing.
        mCameras[i]->Correct(Observed(sample, marker), corrected);
        const double e = std::hypot(corrected[0] - projection[0], corrected[1] - projection[1]);
        cameraErrors[i].sum += e;
        cameraErrors[i].squares += e * e;
        ++cameraErrors[i].count;
      }
    }
    if (made[0] && made[1]) wandErrors.push_back(std::fabs(means[0].Distance(means[1]) - mSolve.wandLength));
  }
  double meanResidual = 0.0;
  // Averaging the two marker means gives both markers equal weight even if their counts differ. If
  // either marker has no data the mean stays zero.
  if (markers[0].count > 0 && markers[1].count > 0) {
    meanResidual = (markers[1].sum / markers[1].count + markers[0].sum / markers[0].count) * 0.5;
  }
  double deviations = 0.0;
  for (double d : distances) deviations += (meanResidual - d) * (meanResidual - d);
  const double sd = distances.size() >= 2 ? std::sqrt(deviations / (distances.size() - 1)) : 0.0;
  Visorium::cLockGuard guard(mEngineLock);
  mResult.residualMean = meanResidual;
  mResult.residualMax = maximum;
  mResult.residualSd = sd;
  // In metres, with a cap of 0.01. An SD of 0.00002 and a mean of 0.001 give 0.002 + 0.001 + 0.005
  // = 0.008, while an SD of 0.0001 would give 0.016 and is cut to 0.01.
  mResult.suggestedResidual = std::min(100.0 * sd + meanResidual + 0.005, 0.01);
  // The camera and wand figures as SummariseErrors makes them, over every kept sample.
  double means = 0.0, variances = 0.0;
  for (int i = 0; i < n && i < static_cast<int>(mResult.cameras.size()); ++i) {
    const CameraErrors& e = cameraErrors[i];
    const double mean = e.count > 0 ? e.sum / e.count : 0.0;
    // Computes the sample variance from running sums. Errors 0.1 and 0.3 give (0.10 - 0.4 * 0.2) /
    // 1 = 0.02. Rounding can push a tiny variance below zero, and the clamp keeps the square root
    // from returning NaN.
    const double variance = e.count > 1 ? std::max(0.0, (e.squares - e.sum * mean) / (e.count - 1)) : 0.0;
    mResult.cameras[i].meanError = static_cast<float>(mean);
    mResult.cameras[i].errorSd = static_cast<float>(std::sqrt(variance));
    means += mean;
    variances += variance;
  }
  mResult.meanError = n > 0 ? means / n : 0.0;
  mResult.cameraSpread = n >= 2 ? std::sqrt(variances) / n : 0.0;
  // Without a frame group that has both markers, the wand figures already in the result stay as
  // they are.
  if (!wandErrors.empty()) {
    double sum = 0.0;
    for (double e : wandErrors) sum += e;
    const double wandMean = sum / wandErrors.size() * 1000.0;
    double spread = 0.0;
    for (double e : wandErrors) spread += (wandMean - e * 1000.0) * (wandMean - e * 1000.0);
    mResult.wandMean = wandMean;
    mResult.wandSpread = wandErrors.size() > 1 ? std::sqrt(spread) / (wandErrors.size() - 1) : 0.0;
  }
}

// Copies the solver's state into the result under one lock, so readers see poses, errors and
// colours from the same step. The camera index fits because AddCamera stops at the size of the
// result array.
void cCalibrationEngine::PublishResult() {
  Visorium::cLockGuard guard(mEngineLock);
  const int n = CameraCount();
  mResult.cameraCount = n;
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    cCalibrationCamera& camera = *mCameras[i];
    cCalibrationResult::CameraEntry& entry = mResult.cameras[i];
    const cIntrinsics& in = camera.intrinsics;
    entry.cameraId = camera.cameraId;
    entry.hardwareId = camera.hardwareId;
    entry.meanError = static_cast<float>(camera.meanError);
    entry.errorSd = static_cast<float>(camera.errorSd);
    // Converts pixels to millimetres through the imager size: 960 pixels at an image width of 1280
    // on a 0.0048 m imager give 0.75 * 4.8 = 3.6 mm. An unset image size gives zero rather than a
    // division by zero.
    entry.focalMmX = in.imageWidth > 0.0 ? static_cast<float>(in.fx / in.imageWidth * in.imagerWidth * 1000.0) : 0.0f;
    entry.focalMmY =
        in.imageHeight > 0.0 ? static_cast<float>(in.fy / in.imageHeight * in.imagerHeight * 1000.0) : 0.0f;
    entry.intrinsics = in;
    entry.pose = camera.pose;
    entry.hasSolution = 1;
    entry.camera = camera.camera;
    entry.serial = camera.serial;
    entry.colour = ErrorColour(camera.meanError, 0xAAFFAA, 0xAAFFFF);
    worst = std::max(worst, camera.meanError);
    entry.drawing.clear();
    for (const cWandSample& sample : camera.workingSet) {
      // The limit counts stored drawings, so samples skipped below do not use it up.
      if (static_cast<int>(entry.drawing.size()) >= kMaxDrawingEntries) break;
      if (!sample.found || !sample.projected) continue;
      cCalibrationResult::Drawing drawing{};
      camera.Correct(sample.a, drawing.correctedA);
      camera.Correct(sample.c, drawing.correctedC);
      for (int k = 0; k < 2; ++k) {
        drawing.projectionA[k] = sample.projectionA[k];
        drawing.projectionC[k] = sample.projectionC[k];
      }
      for (int k = 0; k < 3; ++k) {
        drawing.estimateC[k] = static_cast<float>(sample.EstimateC()[k]);
        drawing.estimateA[k] = static_cast<float>(sample.EstimateA()[k]);
      }
      entry.drawing.push_back(drawing);
    }
  }
  mResult.meanError = mMeanError;
  mResult.cameraSpread = mCameraSpread;
  mResult.wandMean = mWandMean;
  mResult.wandSpread = mWandSpread;
  // The worst camera sets the overall status colours, so one poor camera shows even when the
  // average is good.
  mResult.statusColours[0] = ErrorColour(worst, 0xDCFFDC, 0xDCFFFF);
  mResult.statusColours[1] = ErrorColour(worst, 0xAAFFAA, 0xAAFFFF);
  mResult.quality = mOptions->quality;
  mResult.state = mState;
}
