// Circle fitting of the finder's candidates: one least-squares fit over all points, or a
// RANSAC search over three-point circles refined by least squares on their consensus.
#include "modules/ball/ball_finder.h"

#include "modules/ball/circle_fitter.h"
#include "modules/ball/ransac_random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Starting value of the best RMS: a refined fit replaces it only by lying below it. When no round
// succeeds the caller gets this value as rms, along with centre (0, 0) and radius 0.
constexpr double kNoFitRms = 999999.0;
// Compared with d, which is twice the signed area of the sample triangle, so the bound is absolute
// and in squared coordinate units, not an angle.
constexpr double kCollinear = 1e-10;

double SquaredNorm(const cv::Point2d& p) { return p.x * p.x + p.y * p.y; }

}  // namespace

// In the plain fit cx, cy and radius carry the start in; the RANSAC search ignores them and
// overwrites them. inlierPoints needs room for count points. Negative status means the plain fit
// failed, and rms is then the fitter's initial 0, so test the status first. RANSAC returns 0 when
// no round gave a fit, and inlierPoints and inlierCount then keep what the caller had in them.
int BallFinder::FitCircle(const cv::Point2d* points, int count, double& cx, double& cy,
                          double& radius, cv::Point2d* inlierPoints, int& inlierCount,
                          double& rms) const {
  LMFitter fitter;
  if (!mUseRANSAC) {
    cv::Point2d centre(cx, cy);
    const int status = fitter.Fit(points, count, centre, radius);
    cx = centre.x;
    cy = centre.y;
    rms = fitter.rms;
    // A negative count would make an invalid copy range. The points are handed back even when the
    // fit failed.
    inlierCount = std::max(count, 0);
    std::copy(points, points + inlierCount, inlierPoints);
    return status;
  }

  // Seeded anew in each call, so the same points give the same circle whatever was fitted before.
  RansacRandom random(kRansacSeed);
  double bestRms = kNoFitRms;
  cv::Point2d bestCentre(0.0, 0.0);
  double bestRadius = 0.0;
  int status = 0;
  std::vector<cv::Point2d> consensus;
  // Three distinct samples need three points.
  const int rounds = count >= 3 ? mRansacIterations : 0;
  for (int round = 0; round < rounds; ++round) {
    // Redrawing ends because a round runs only with three or more points. Different indices may
    // still hold equal coordinates; d is then 0 and the round is skipped.
    const int i0 = random.Below(count);
    int i1 = random.Below(count);
    while (i1 == i0) i1 = random.Below(count);
    int i2 = random.Below(count);
    while (i2 == i0 || i2 == i1) i2 = random.Below(count);
    const cv::Point2d& p0 = points[i0];
    const cv::Point2d& p1 = points[i1];
    const cv::Point2d& p2 = points[i2];
    const double d = (p1.y - p0.y) * (p2.x - p1.x) - (p2.y - p1.y) * (p1.x - p0.x);
    if (!(std::fabs(d) >= kCollinear)) continue;  // collinear (or not finite): no circle
    const double n0 = SquaredNorm(p0);
    const double n1 = SquaredNorm(p1);
    const double n2 = SquaredNorm(p2);
    // Circumcentre of the three samples. For (2, 0), (1, 1), (0, 0): d = -2 and the squared norms
    // are 4, 2, 0, so x = -4 / -4 = 1 and y = 0, which gives radius 1.
    cv::Point2d centre(((p0.y - p2.y) * n1 + (p2.y - p1.y) * n0 + (p1.y - p0.y) * n2) / (2.0 * d),
                       -((p0.x - p2.x) * n1 + (p2.x - p1.x) * n0 + (p1.x - p0.x) * n2) / (2.0 * d));
    double sampleRadius = std::hypot(p0.x - centre.x, p0.y - centre.y);
    // The samples go in untested, as rounding may put them slightly off their own circle. This
    // also guarantees the three points that the refinement demands.
    consensus.assign({p0, p1, p2});
    for (int k = 0; k < count; ++k) {
      if (k == i0 || k == i1 || k == i2) continue;
      const double distance = std::hypot(points[k].x - centre.x, points[k].y - centre.y);
      // Strictly less: with a threshold of 0 or NaN no further point joins the three samples.
      if (std::fabs(distance - sampleRadius) < mRansacInlierThreshold) consensus.push_back(points[k]);
    }
    // Strictly more than the share: of 40 points at 0.5, 21 are needed. The negated form also
    // skips the round when the threshold is NaN.
    if (!(static_cast<double>(consensus.size()) > count * mRansacConsensusThreshold)) continue;
    // A refinement that fails leaves this round without a result.
    const int refined =
        fitter.Fit(consensus.data(), static_cast<int>(consensus.size()), centre, sampleRadius);
    if (refined < 0) continue;
    status = refined;
    // On equal RMS the earlier round stays. Fit has already replaced centre and sampleRadius by
    // the refined circle, so those are the values kept here.
    if (fitter.rms < bestRms) {
      bestRms = fitter.rms;
      bestCentre = centre;
      bestRadius = sampleRadius;
      inlierCount = static_cast<int>(consensus.size());
      std::copy(consensus.begin(), consensus.end(), inlierPoints);
    }
  }
  cx = bestCentre.x;
  cy = bestCentre.y;
  radius = bestRadius;
  rms = bestRms;
  return status;
}

// True when at least three quadrants around the centre hold a point. A difference of exactly 0
// counts as left or above, so an upper half outline fills two quadrants and fails; no points at
// all fail too.
bool BallFinder::CoversQuadrants(const cv::Point2d* points, int count, double cx, double cy) {
  int quadrants[4] = {0, 0, 0, 0};  // right-below, left-below, left-above, right-above
  for (int i = 0; i < count; ++i) {
    const bool right = points[i].x - cx > 0;
    const bool below = points[i].y - cy > 0;
    ++quadrants[below ? (right ? 0 : 1) : (right ? 3 : 2)];
  }
  int empty = 0;
  for (int n : quadrants) empty += n == 0;
  return empty <= 1;
}

// Orders by y alone: points with equal y compare as 0 whatever their x, and so does a NaN y.
int BallFinder::ComparePointsByY(const cv::Point2d& a, const cv::Point2d& b) {
  if (a.y < b.y) return -1;
  if (a.y > b.y) return 1;
  return 0;
}
