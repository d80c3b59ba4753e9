#pragma once

#include <array>
#include <vector>

// Camera selection by viewing-ray consensus: each camera's latest ball detection as a
// line in the capture volume (metres); pairs of lines that pass within 2 cm of each
// other agree, and of at least three agreeing cameras the three whose matched points lie
// nearest the common mean are kept. Single precision where the stored points are.

struct CameraRay {
  float Origin[3] = {0, 0, 0};   // the camera position
  float Through[3] = {0, 0, 0};  // a second point of the viewing line
  std::vector<std::array<float, 3>> Points;  // closest points found on this line
  float Mean[3] = {0, 0, 0};
  double Distance = 0.0;         // from Mean to the consensus point
  int Serial = 0;
};

// Closest points Pa on the unbounded line P1-P2 and Pb on the line P3-P4, with their line
// parameters. False for a degenerate line (two points closer than 1e-5 on every axis)
// and for parallel lines.
bool ClosestPointsOfTwoLines(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                             double pa[3], double pb[3], double& mua, double& mub);

// The pair matching and selection over rays in list order. Returns the serials of the
// three best-agreeing rays, nearest the consensus first (ties keep list order), or an
// empty list when fewer than three rays found a partner.
std::vector<int> SelectByRayConsensus(std::vector<CameraRay>& rays);
