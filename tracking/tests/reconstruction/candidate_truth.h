#pragma once

#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/synthetic_rig.h"

#include <vector>

namespace ReconstructorTesting {

// The true marker behind each ray of a marker-reconstructor candidate (-1: a spurious
// object or a blob of touching images); rays keep their observation index.
inline std::vector<int> TrueMarkers(const SyntheticRig::cSyntheticRig& rig, const SyntheticRig::RigFrame& frame,
                                    const MarkerCandidate& candidate) {
  std::vector<int> markers;
  for (int r = 0; r < candidate.rayCount; ++r) {
    const ReconstructorRay* ray = candidate.rays[r];
    for (int c = 0; c < rig.CameraCount(); ++c) {
      if (rig.Camera(c).id == ray->camera->GetId()) markers.push_back(frame.observations[c][ray->index].marker);
    }
  }
  return markers;
}

}  // namespace ReconstructorTesting
