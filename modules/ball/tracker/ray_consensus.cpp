/*
 * Compares every pair of viewing lines, stores the closest points of pairs that nearly touch on
 * both rays, and then ranks the rays by how far the mean of their points lies from the mean of all
 * points. The geometry runs in double, while stored points and means are float, hence the
 * conversions at the boundary. Results are left in the caller's rays as well as in the returned
 * serials.
 */
#include "modules/ball/tracker/ray_consensus.h"

#include <cmath>

namespace {

constexpr double kEpsilon = 1e-5;
// Lines agree when they pass within 2 cm; the single-precision constant widened.
constexpr double kMatchDistance = static_cast<double>(0.02f);

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Degenerate(const double v[3]) {
  return std::fabs(v[0]) < kEpsilon && std::fabs(v[1]) < kEpsilon && std::fabs(v[2]) < kEpsilon;
}

void Widen(const float in[3], double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = static_cast<double>(in[k]);
}

std::array<float, 3> Narrow(const double in[3]) {
  return {static_cast<float>(in[0]), static_cast<float>(in[1]), static_cast<float>(in[2])};
}

}  // namespace

// Solves for the two parameters at which the connecting segment is perpendicular to both lines.
// For (-1,0,0)-(1,0,0) and (0,-1,2)-(0,1,2), denom is 4 * 4 - 0 = 16, mua = 8 / 16 = 0.5 and mub =
// 2 / 4 = 0.5, giving pa (0,0,0) and pb (0,0,2). On false the outputs are not written.
bool ClosestPointsOfTwoLines(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                             double pa[3], double pb[3], double& mua, double& mub) {
  double p43[3], p21[3], p13[3];
  for (int k = 0; k < 3; ++k) {
    p43[k] = p4[k] - p3[k];
    p21[k] = p2[k] - p1[k];
    p13[k] = p1[k] - p3[k];
  }
  if (Degenerate(p43) || Degenerate(p21)) return false;
  const double d1343 = Dot(p13, p43);
  const double d4321 = Dot(p43, p21);
  const double d1321 = Dot(p13, p21);
  const double d4343 = Dot(p43, p43);
  const double d2121 = Dot(p21, p21);
  const double denom = d2121 * d4343 - d4321 * d4321;
  // denom is the product of the squared lengths and the squared sine of the angle between the
  // lines. With unit directions, lines within about 0.18 degrees count as parallel.
  if (std::fabs(denom) < kEpsilon) return false;
  mua = (d1343 * d4321 - d1321 * d4343) / denom;
  mub = (d1343 + d4321 * mua) / d4343;
  for (int k = 0; k < 3; ++k) {
    pa[k] = p1[k] + mua * p21[k];
    pb[k] = p3[k] + mub * p43[k];
  }
  return true;
}

// Points are appended and not cleared first, so rays should arrive with empty Points.
std::vector<int> SelectByRayConsensus(std::vector<CameraRay>& rays) {
  if (rays.size() < 2) return {};
  for (size_t a = 0; a < rays.size(); ++a) {
    for (size_t b = a + 1; b < rays.size(); ++b) {
      double p1[3], p2[3], p3[3], p4[3], pa[3], pb[3], mua = 0.0, mub = 0.0;
      Widen(rays[a].Origin, p1);
      Widen(rays[a].Through, p2);
      Widen(rays[b].Origin, p3);
      Widen(rays[b].Through, p4);
      if (!ClosestPointsOfTwoLines(p1, p2, p3, p4, pa, pb, mua, mub)) continue;
      const double gap = std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                                   (pa[2] - pb[2]) * (pa[2] - pb[2]));
      if (gap < kMatchDistance) {
        rays[a].Points.push_back(Narrow(pa));
        rays[b].Points.push_back(Narrow(pb));
      }
    }
  }

  std::vector<CameraRay*> matched;
  for (CameraRay& ray : rays)
    if (!ray.Points.empty()) matched.push_back(&ray);
  // One matching pair marks only two rays, and the return below indexes three.
  if (matched.size() < 3) return {};

  // The consensus averages points, not rays, so a ray with three partners weighs three times as
  // much as a ray with one.
  float total[3] = {0, 0, 0};
  int count = 0;
  for (CameraRay* ray : matched) {
    float own[3] = {0, 0, 0};
    for (const std::array<float, 3>& p : ray->Points) {
      for (int k = 0; k < 3; ++k) total[k] += p[k], own[k] += p[k];
      ++count;
    }
    const float inverse = 1.0f / static_cast<float>(ray->Points.size());
    for (int k = 0; k < 3; ++k) ray->Mean[k] = own[k] * inverse;
  }
  const float inverse = 1.0f / static_cast<float>(count);
  const float consensus[3] = {total[0] * inverse, total[1] * inverse, total[2] * inverse};
  for (CameraRay* ray : matched) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) sum += (ray->Mean[k] - consensus[k]) * (ray->Mean[k] - consensus[k]);
    ray->Distance = std::sqrt(sum);
  }

  // Ascending by distance; equal distances keep list order.
  std::vector<CameraRay*> sorted;
  for (CameraRay* ray : matched) {
    // Stepping past equal distances is what keeps ties in list order: distances 3, 1, 1 for A, B,
    // C come out as B, C, A.
    auto at = sorted.begin();
    while (at != sorted.end() && !((*at)->Distance > ray->Distance)) ++at;
    sorted.insert(at, ray);
  }
  return {sorted[0]->Serial, sorted[1]->Serial, sorted[2]->Serial};
}
