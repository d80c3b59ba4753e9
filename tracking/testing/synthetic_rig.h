#pragma once

#include "tracking/core/calibration_record.h"
#include "tracking/reconstruction/reconstruction_records.h"

#include <array>
#include <cstdint>
#include <vector>

class cMarkerReconstructor;

// A synthetic multi-camera rig for tests and benchmarks of the reconstruction: N
// calibrated cameras on a ring around a capture volume, looking at its centre, and M
// markers (static, moving, and on rigid patterns) projected into them with pixel noise,
// occlusions, dropped and spurious 2D objects. World units are metres, y is up; pixels
// have (0, 0) at the top-left. Every frame is a pure function of the configuration and
// the frame number (seeded generators), so tests and benchmarks can replay any frame.
//
// The cameras follow the marker reconstructor's lens model exactly: a camera-space
// direction d maps to the world as orientation x d, the camera looks along -z, and
// pixel (x, y) gives the direction (-(x' - px) / fx, -(y' - py) / fy, -1), where x', y'
// is the pixel passed through the radial-tangential polynomial.

namespace SyntheticRig {

using Vec3d = std::array<double, 3>;

struct RigConfig {
  int cameras = 8;
  int markers = 50;
  double noisePixels = 0.1;  // standard deviation of the centroid noise
  uint32_t seed = 1;
  double dropRate = 0.0;              // chance that one observation is lost
  double occlusionRate = 0.0;         // chance that a marker is hidden from a camera for a stretch
  int spuriousPerCamera = 0;          // extra 2D objects that belong to no marker
  double ringRadius = 4.5;            // metres from the volume's vertical axis
  double markerRadius = 0.007;        // metres
  int imageWidth = 1280;
  int imageHeight = 1024;
  double focal = 900.0;               // pixels
  double k1 = 0.02, k2 = -0.005, k3 = 0.0, p1 = 1e-4, p2 = -1e-4;
  double motionScale = 1.0;           // 0 freezes every marker
};

struct RigCamera {
  int id = 0;            // serial number
  Vec3d position{};      // metres
  double orientation[9]{};  // row-major; proper rotation
  double fx = 0.0, fy = 0.0, px = 0.0, py = 0.0;
  double k1 = 0.0, k2 = 0.0, k3 = 0.0, p1 = 0.0, p2 = 0.0;
  int width = 0, height = 0;
  double imagerWidthMM = 0.0, imagerHeightMM = 0.0;

  ReconstructorPose Pose() const;
  ReconstructionCameraBase Lens() const;
  // The same camera as a calibration record (model selector 0); exact only while k3, p1
  // and p2 are 0, which the record cannot carry.
  CameraCalibrationRecord Record() const;

  // Pixel of a world point; false behind the camera or outside the image.
  bool Project(const Vec3d& world, double& x, double& y, double& depth) const;
  // The lens polynomial on a pixel, as normalised image coordinates (x'-px)/fx, (y'-py)/fy.
  void Normalise(double x, double y, double& a, double& b) const;
};

// A camera of the rig's lens (from config) at position, aimed at target.
RigCamera MakeRigCamera(int id, const Vec3d& position, const Vec3d& target, const RigConfig& lens);

struct RigObservation {
  float x = 0.0f;
  float y = 0.0f;
  float area = 0.0f;
  int marker = -1;  // -1: a spurious object
};

struct RigFrame {
  int number = 0;
  std::vector<Vec3d> truth;                               // per marker
  std::vector<std::vector<RigObservation>> observations;  // per camera, in image row order
  std::vector<int> views;                                 // per marker: cameras that saw it
};

// One reconstructed marker against the truth.
struct FrameScore {
  int required = 0;       // markers whose observations allow a reconstruction
  int found = 0;          // required markers with a reconstructed marker in reach
  int ghosts = 0;         // reconstructed markers with no true marker in reach
  int reconstructed = 0;
  double errorSum = 0.0;  // metres, over the found markers
  std::vector<int> match;  // per true marker: reconstructed index or -1
};

class cSyntheticRig {
 public:
  explicit cSyntheticRig(const RigConfig& config);

  const RigConfig& Config() const { return mConfig; }
  int CameraCount() const { return static_cast<int>(mCameras.size()); }
  const RigCamera& Camera(int i) const { return mCameras[i]; }
  int MarkerCount() const { return static_cast<int>(mMarkerBody.size()); }

  // Markers at a frame, without observations.
  std::vector<Vec3d> Positions(int frame) const;
  RigFrame Frame(int frame) const;

  // Every camera to the reconstructor (SetCamera with the lens block); fullModel also
  // stores the calibration record and selects it.
  void Configure(cMarkerReconstructor& reconstructor, bool fullModel = false) const;
  // BeginFrame and every observation of the frame, unlabelled.
  void Feed(cMarkerReconstructor& reconstructor, const RigFrame& frame) const;

  // True when two of the marker's views meet at more than minimumAngle degrees and less
  // than 180 - minimumAngle, and it has at least minimumRays views.
  bool IsReconstructable(const RigFrame& frame, int marker, int minimumRays, double minimumAngle) const;
  // Matches the reconstructor's markers to the truth within reach (metres).
  FrameScore Score(const RigFrame& frame, const cMarkerReconstructor& reconstructor, int minimumRays,
                   double minimumAngle, double reach = 0.01) const;

 private:
  struct Body {
    Vec3d home{};
    bool moving = false;
    std::vector<Vec3d> offsets;  // marker offsets in the body frame (one zero offset for singles)
    Vec3d amplitude{};
    Vec3d frequency{};
    Vec3d phase{};
    Vec3d axis{};
    double spin = 0.0;  // rotation amplitude, radians
    double spinFrequency = 0.0;
  };

  RigConfig mConfig;
  std::vector<RigCamera> mCameras;
  std::vector<Body> mBodies;
  std::vector<std::pair<int, int>> mMarkerBody;  // per marker: body and offset index
};

// Least-squares multi-view triangulation: linear (DLT) start, then Gauss-Newton on the
// reprojection error in pixels (normalised coordinates times the focal length).
// views: (camera, pixel x, pixel y). False with fewer than two views or a singular system.
struct TriangulationView {
  const RigCamera* camera = nullptr;
  double x = 0.0;
  double y = 0.0;
};
bool Triangulate(const std::vector<TriangulationView>& views, Vec3d& out);

// Error sums (metres) of the reconstructor and of the least-squares triangulation of the
// same 2D points, over the markers both place.
struct Accuracy {
  double reconstructor = 0.0;
  double leastSquares = 0.0;
  int markers = 0;
};
void AddAccuracy(const cSyntheticRig& rig, const RigFrame& frame, const FrameScore& score,
                 const cMarkerReconstructor& reconstructor, Accuracy& sums);

}  // namespace SyntheticRig
