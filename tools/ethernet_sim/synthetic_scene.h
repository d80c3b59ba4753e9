#pragma once

#include "camera/lens/lens_distortion.h"
#include "camera/math/vec3d.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace EthernetSim {

// A synthetic capture volume: static markers and markers on rigid bodies that move on
// circles while they turn. Units are millimetres and seconds; y is up. Read-only once
// built, so every simulated camera may project it from its own thread.
class cSyntheticScene {
 public:
  struct RigidBody {
    std::vector<::Vec3d> markers;  // in the body's frame
    ::Vec3d centre;                // of the circle it travels
    double pathRadius = 500.0;
    double pathSpeed = 0.5;                // rad/s along the circle
    double spin = 1.0;                     // rad/s about its own vertical axis
    double phase = 0.0;
  };

  double markerDiameter = 16.0;
  std::vector<::Vec3d> staticMarkers;
  std::vector<RigidBody> bodies;
  // When set, the markers come from here instead (a scene that changes as a script runs,
  // scene_script.h); it must be safe to call from every camera's thread.
  std::function<void(double t, std::vector<::Vec3d>& out)> script;

  // A few static markers on the floor and `bodyCount` bodies of four markers each.
  static cSyntheticScene Default(int staticCount = 6, int bodyCount = 3);
  // The default scene's three bodies with patterns distinct enough that each trackable
  // recognises its own body only.
  static cSyntheticScene DistinctBodies();

  // World positions of every marker at time t.
  void MarkersAt(double t, std::vector<::Vec3d>& out) const;
};

// One 2D blob as a camera images it: centroid in imager pixels and radius in pixels.
struct ImageMarker {
  float x = 0;
  float y = 0;
  float radius = 0;
};

// The pixel a camera with `lens` observes where a pinhole images (idealX, idealY): the
// exact inverse of the engine's correction of observed pixels (which applies the lens
// polynomial to them), so the calibration's own coefficients are the true lens. False
// when no such pixel is found (far outside any real lens's field).
bool ObservedPixel(const Visorium::LensDistortion& lens, double idealX, double idealY, double& x, double& y);

// Where a simulated camera stands and how it images: a pinhole seen through the Ethernet
// camera's default lens (whose correction the calibration carries), looking from `eye` at `target`.
struct SimulatedView {
  ::Vec3d eye;
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // world -> camera, rows
  Visorium::LensDistortion lens;
  int width = 832;
  int height = 832;

  static SimulatedView LookingAt(const ::Vec3d& eye, const ::Vec3d& target,
                                 int width = 832, int height = 832);
  // Camera i of count on a ring around the volume, each looking at its centre.
  static SimulatedView OnRing(int index, int count, int width = 832, int height = 832);

  // Markers in front of the camera and inside the image (with their radius), in the
  // order given; behind-the-camera markers are left out.
  void Project(const std::vector<::Vec3d>& markers, double diameter,
               std::vector<ImageMarker>& out) const;
};

}  // namespace EthernetSim
