// The simulated cameras' images of markers all over the capture volume, reconstructed from
// the cameras' true calibration as a camera group sets its reconstructor up: every marker,
// still or on a moving body, near the centre or at the volume's edge, comes back where it
// is, and no other marker comes back.
#include "core/tests/simulated_views.h"
#include "tools/ethernet_sim/synthetic_scene.h"
#include "tracking/reconstruction/marker_reconstructor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using EthernetSim::cSyntheticScene;
using EthernetSim::SimulatedView;

struct Errors {
  int truth = 0;
  int reconstructed = 0;
  double maximum = 0.0;  // millimetres, over every true marker
  double mean = 0.0;
};

Errors Reconstruct(int cameras, const cSyntheticScene& scene, const std::vector<double>& times) {
  cMarkerReconstructor reconstructor;
  cMarkerReconstructorSettings& settings = reconstructor.GetSettings();
  settings.rayLength = 10.0f;
  settings.maximumGap = 0.01f;
  settings.minimumAngle = 5.0f;
  settings.minimumRays = 3;
  CoreTesting::SetTrueRingCameras(reconstructor, cameras);
  std::vector<SimulatedView> views;
  for (int i = 0; i < cameras; ++i) views.push_back(SimulatedView::OnRing(i, cameras));
  Errors errors;
  int compared = 0;
  for (double t : times) {
    std::vector<Vec3d> markers;
    scene.MarkersAt(t, markers);
    reconstructor.BeginFrame();
    for (int i = 0; i < cameras; ++i) {
      std::vector<EthernetSim::ImageMarker> image;
      views[static_cast<size_t>(i)].Project(markers, scene.markerDiameter, image);
      cReconstructorCamera* camera = reconstructor.FindCamera(100 + i);
      for (const auto& m : image) camera->AddObservation(0, m.x, m.y, static_cast<float>(M_PI * m.radius * m.radius));
    }
    reconstructor.Reconstruct();
    errors.truth += static_cast<int>(markers.size());
    errors.reconstructed += reconstructor.GetMarkerCount();
    for (const Vec3d& truth : markers) {
      double best = 1e9;
      for (int k = 0; k < reconstructor.GetMarkerCount(); ++k) {
        const Marker m = reconstructor.GetMarker(k);
        best = std::min(best, std::hypot(m.x * 1000.0 - truth.x, m.y * 1000.0 - truth.y, -m.z * 1000.0 - truth.z));
      }
      errors.maximum = std::max(errors.maximum, best);
      errors.mean += best;
      ++compared;
    }
  }
  errors.mean /= std::max(compared, 1);
  return errors;
}

TEST(VolumeAccuracy, StillAndMovingMarkersAnywhereInTheVolumeComeBackWhereTheyAre) {
  const cSyntheticScene scene = CoreTesting::VolumeScene();
  std::vector<double> times;
  for (int k = 0; k < 20; ++k) times.push_back(0.37 * k);  // the bodies go round their circles
  for (int cameras : {8, 16}) {
    SCOPED_TRACE(cameras);
    const Errors e = Reconstruct(cameras, scene, times);
    std::printf("%2d cameras: %d of %d markers, error mean %.4f mm, max %.4f mm\n", cameras, e.reconstructed,
                e.truth, e.mean, e.maximum);
    // Exact centroids and the true lens: every marker once, where it is, to float
    // rounding (a ray of a neighbouring marker in a candidate cost millimetres).
    EXPECT_EQ(e.reconstructed, e.truth);
    EXPECT_LT(e.mean, 0.001);
    EXPECT_LT(e.maximum, 0.01);
  }
}

// With many cameras two markers of a body often stand nearly in line for some camera, so
// each of its rays fits both; and a marker seen by more cameras than a candidate could
// hold left the rest to pair into a second one. Neither may give a ghost or a double.
TEST(VolumeAccuracy, NoGhostMarkersAt48And64Cameras) {
  // The second and third frames at 64 cameras also try the pairs the first remembered.
  const std::vector<double> times[] = {{0.0}, {0.0, 1.0, 2.0}};
  for (int k = 0; k < 2; ++k) {
    const int cameras = k == 0 ? 48 : 64;
    SCOPED_TRACE(cameras);
    const Errors e = Reconstruct(cameras, CoreTesting::VolumeScene(), times[k]);
    std::printf("%d cameras: %d of %d markers, error mean %.4f mm, max %.4f mm\n", cameras, e.reconstructed, e.truth,
                e.mean, e.maximum);
    EXPECT_EQ(e.reconstructed, e.truth);
    EXPECT_LT(e.maximum, 0.01);
  }
}

}  // namespace
