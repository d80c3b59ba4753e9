#pragma once

#include "common/src/types/vec3.h"
#include "tracking/core/calibration_record.h"

#include <cstdint>

// The plain records of the marker reconstructor: its settings, a camera's lens and pose
// blocks, the per-frame rays and the marker candidates built from them. Lengths are
// metres, image coordinates pixels, angles degrees. Rays and candidates point at each
// other; both live in fixed arrays owned by the reconstructor and its cameras, so the
// pointers stay valid for one solve (candidates that move slot are re-pointed).

class cReconstructorCamera;
struct MarkerCandidate;

struct cMarkerReconstructorSettings {
  float maximumGap = 0.0056f;    // rays closer than 2x pair up; a ray joins within 1x
  float secondDistance = 0.022f;  // kept for the camera group; not read here
  float thirdDistance = 0.008f;   // kept for the camera group; not read here
  float rayLength = 8.0f;
  float minimumRayLength = 0.5f;  // written by the camera group; not read here
  float minimumAngle = 10.0f;     // two rays must meet within (min, 180 - min) degrees
  int32_t minimumRays = 2;        // markers with fewer rays are dropped
  bool sizeTest = false;          // marker-size consistency of pairs (minimumRays > 2 only)
};

// Lens block of one camera. The calibration record is used only with fullModel set.
struct ReconstructionCameraBase {
  float principalX = 0.0f;
  float principalY = 0.0f;
  float focalX = 0.0f;
  float focalY = 0.0f;
  float k1 = 0.0f;
  float k2 = 0.0f;
  float k3 = 0.0f;
  float p1 = 0.0f;
  float p2 = 0.0f;
  float imagerWidth = 0.0f;   // millimetres
  float imagerHeight = 0.0f;  // millimetres
  float imageWidth = 0.0f;    // pixels
  float imageHeight = 0.0f;   // pixels
  bool fullModel = false;
  CameraCalibrationRecord record;

  void Init() { fullModel = false; }
};

// Camera position (metres) and orientation (row-major 3x3). A camera-space direction d
// maps to the world as orientation x d; the camera looks along its -z axis.
struct ReconstructorPose {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float orientation[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

// One 2D observation turned into a segment from the camera to rayLength away.
struct ReconstructorRay {
  static constexpr int kMaxLinks = 32;

  Vec3 origin;
  Vec3 farPoint;       // refinement moves it along the line to its closest point
  float range = 0.0f;  // metres to the last point whose size was estimated on the ray
  bool assigned = false;
  int32_t label = 0;
  int16_t index = 0;  // position within the camera, fixed
  bool paired = false;
  bool ambiguous = false;
  float size = 0.0f;  // observation area, pixels
  cReconstructorCamera* camera = nullptr;
  MarkerCandidate* links[kMaxLinks] = {};
  int16_t linkCount = 0;
  float scores[kMaxLinks] = {};

  // Paired mark set by the camera's own job in the parallel pair step; folded into
  // paired once the step is over, so no job reads a flag another job writes.
  bool pairMark = false;
};

struct MarkerCandidate {
  static constexpr int kMaxRays = 64;

  Vec3 sum;  // accumulation while clustering
  float weight = 0.0f;
  Vec3 position;      // sum / weight when the weight is above 1, else the sum
  float size = 0.0f;  // mean estimated marker radius, metres
  float distance = 0.0f;  // squared distance of the creating pair's midpoint from its camera
  float gap = 0.0f;       // squared distance between the creating pair's rays
  int32_t label = 0;
  float residual = 0.0f;  // mean half-gap of the marker's ray pairs, metres
  ReconstructorRay* rayA = nullptr;
  ReconstructorRay* rayB = nullptr;
  ReconstructorRay* rays[kMaxRays] = {};
  int32_t rayCount = 0;
  // Bit c set when rays holds a ray of the camera with index c. Clustering and attaching
  // never let a candidate take a second ray of one camera, so one bit per camera does.
  uint64_t cameraMask[4] = {};
};

// Where two rays meet: what clustering takes from a ray pair.
struct RayPairPoint {
  Vec3 position;          // midpoint of the rays' closest points
  float distance = 0.0f;  // squared distance of that point from rayA's camera
  float gap = 0.0f;       // squared distance between the closest points
  ReconstructorRay* rayA = nullptr;
  ReconstructorRay* rayB = nullptr;
};

// One ray of one candidate of the last solve; found is filled when the next solve finds
// a ray with the same label in the same camera.
struct CandidateLinkRecord {
  cReconstructorCamera* camera = nullptr;
  int32_t rayLabel = 0;
  int16_t candidateIndex = 0;
  int16_t linkCount = 0;
  ReconstructorRay* found = nullptr;
};

// A remembered ray pair: the label in the lower-indexed camera, then in the higher one.
struct LabelPair {
  int32_t low = 0;
  int32_t high = 0;
};
