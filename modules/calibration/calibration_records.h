#pragma once

#include "camera/math/vec3d.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Visorium {
class Camera;
}

class cCalibrationCamera;
struct cWandPoint;

// Records of the three-marker calibration. Geometry in metres and pixels; a camera's
// orientation R and position T map camera coordinates c to world as R c + T, and the
// camera looks along its own -z axis. The wand's markers: a the far end, b the middle
// marker, c the near end (|bc| is the centre offset).

constexpr int kMaxCalibrationCameras = 256;
constexpr int kMaxPoseHypotheses = 500;
constexpr int kMaxDisplayEntries = 30000;
constexpr int kMaxDrawingEntries = 500;

// Lens and imager of one camera: items the solver varies and restores together.
struct cIntrinsics {
  double cx = 0.0;  // principal point, pixels
  double cy = 0.0;
  double fx = 0.0;  // focal lengths, pixels (absolute values)
  double fy = 0.0;
  double k1 = 0.0;  // radial distortion of r^2, r^4, r^6
  double k2 = 0.0;
  double k3 = 0.0;
  double imagerWidth = 0.0;   // metres
  double imagerHeight = 0.0;
  double imageWidth = 0.0;    // pixels
  double imageHeight = 0.0;
};

struct cCameraPose {
  double position[3] = {0.0, 0.0, 0.0};
  double orientation[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};  // row-major
  void SetIdentity() { *this = cCameraPose(); }
};

// One camera's observation of the wand in one frame group.
struct cWandSample {
  uint8_t found = 0;
  double a[2] = {0.0, 0.0};  // image points, pixels
  double b[2] = {0.0, 0.0};
  double c[2] = {0.0, 0.0};
  uint8_t projected = 0;
  double projectionA[2] = {0.0, 0.0};
  double projectionC[2] = {0.0, 0.0};
  double errorA = 0.0;  // reprojection errors, pixels
  double errorC = 0.0;
  // This camera's own 3D estimates of c, b and a in that order (world, 32-bit precision).
  double estimate[3][3] = {};
  cWandPoint* pointA = nullptr;
  cWandPoint* pointC = nullptr;
  int32_t foundCount = 0;  // cameras that saw the wand in this frame group
  float coverage = 0.0f;   // foundCount / camera count
  int32_t frameNumber = 0;
  uint8_t poseUsable = 1;
  Vec3d sumA;  // triangulation accumulators
  int32_t countA = 0;
  Vec3d sumC;
  int32_t countC = 0;
  double time = 0.0;
  int32_t frameId = 0;

  const double* EstimateA() const { return estimate[2]; }
  const double* EstimateC() const { return estimate[0]; }
  void ClearAccumulators() {
    sumA.Clear();
    sumC.Clear();
    countA = countC = 0;
  }
};

// One camera pair that contributed to a triangulated point.
struct cRayPair {
  cCalibrationCamera* first = nullptr;
  cCalibrationCamera* second = nullptr;
  int32_t firstIndex = 0;
  int32_t secondIndex = 0;
  cWandSample* firstSample = nullptr;
  cWandSample* secondSample = nullptr;
  int32_t marker = 1;  // 1 a, 3 c
};

// One triangulated marker of one frame group.
struct cWandPoint {
  Vec3d position;  // mean of the closest points
  Vec3d sum;
  int32_t closestCount = 0;  // two per contributing camera pair
  uint8_t valid = 1;
  uint8_t carriesWandError = 0;  // c-points
  double wandError = 0.0;        // |distance(a, c) - wand length|, metres
  float pairShare = 0.0f;        // closestCount / (n (n - 1) / 2)
  int32_t marker = 1;            // 1 a, 3 c
  cWandPoint* partner = nullptr;  // a c-point's a-point in the engine's point list
  std::vector<cRayPair> pairs;   // only for points of the engine's point list
};

// A rigid alignment of three points seen from two frames (initial positions).
struct cPoseHypothesis {
  float pointsA[3][3] = {};
  float centroidA[3] = {};
  float pointsB[3][3] = {};
  float centroidB[3] = {};
  cCameraPose cameraA;  // pose of frame A's camera
  cCameraPose result;
  uint8_t rejected = 0;

  void Solve();
};

// What the views, the pane and "Apply Result" read; the solver writes it under the
// engine lock.
struct cCalibrationResult {
  struct Drawing {
    double correctedA[2];
    double correctedC[2];
    double projectionA[2];
    double projectionC[2];
    float estimateC[3];
    float estimateA[3];
  };
  struct CameraEntry {
    int32_t cameraId = 0;
    int32_t hardwareId = 0;
    int32_t foundSamples = 0;
    float spread = 0.0f;      // wanding spread score 0..1
    float meanError = 0.0f;   // pixels
    float errorSd = 0.0f;
    float focalMmX = 0.0f;
    float focalMmY = 0.0f;
    Visorium::Camera* camera = nullptr;  // identity only: applied through the serial
    int serial = 0;
    cIntrinsics intrinsics;
    cCameraPose pose;
    uint8_t hasSolution = 0;
    std::vector<std::array<float, 3>> hypotheses;  // relative to the camera, <= 500
    std::vector<Drawing> drawing;                  // <= 500
    uint32_t colour = 0xDCDCDC;                    // 0x00BBGGRR
  };
  struct Display {
    std::array<float, 3> a;
    std::array<float, 3> c;
    float wandError;
    float gapA;
    float gapC;
  };

  std::array<CameraEntry, kMaxCalibrationCameras> cameras;
  int32_t cameraCount = 0;
  double meanError = 0.0;       // pixels
  double cameraSpread = 0.0;
  double wandMean = 0.0;        // mm
  double wandSpread = 0.0;      // mm
  uint32_t statusColours[2] = {0xDCDCDC, 0xDCDCDC};
  uint32_t wandingColours[2] = {0xDCDCDC, 0xAAAAAA};
  int32_t quality = 0;
  int32_t state = 0;
  double suggestedResidual = 0.0;  // metres
  double residualSd = 0.0;
  double residualMean = 0.0;
  double residualMax = 0.0;
  int32_t wandingGrade = -2;
  std::vector<Display> display;  // <= 30000
};
