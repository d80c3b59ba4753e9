#pragma once

#include "camera/math/vec3d.h"

#include <cstdint>
#include <vector>

namespace Visorium {
class Camera;
class LensDistortion;
}

// Records of the span-rig wand calibration. Positions in metres, image points in pixels
// of the full imager. A camera's orientation R (row-major) has the camera's axes as its
// columns, so a camera point c lies at R c + position; the camera looks along its -z.
// The wand's markers: A the far end, B the middle marker, C the near end.
namespace Spanrig {

constexpr int kMaxCameras = 256;
constexpr int kMaxHypotheses = 500;
constexpr int kMaxDisplayEntries = 30000;
constexpr int kMaxDrawnSamples = 500;
constexpr int kMaxFreeParameters = 20;

class cWandCamera;
struct cWandMarker3D;

// Lens model of one camera, kind 0: radial and tangential terms normalised by the image
// width. Intrinsic parameter indices: 0, 1 cx, cy; 2..4 k1..k3; 5 focal; 6 aspect;
// 7, 8 fx, fy; 9, 10 p1, p2; 11 the scale parameter.
struct cLensModel {
  int32_t kind = 0;
  double cx = 0.0, cy = 0.0;
  double k1 = 0.0, k2 = 0.0, k3 = 0.0;
  double scale = 1.0;
  double sensorWidth = 0.0, sensorHeight = 0.0;  // metres
  double imageWidth = 0.0, imageHeight = 0.0;    // pixels
  double aspect = 1.0;
  double p1 = 0.0, p2 = 0.0;
  double fx = 605.0, fy = 0.0;
  uint8_t freeRadial = 1;
  uint8_t freeTangential = 0;
  uint8_t freeFocal = 0;
  uint8_t tieFocal = 0;
  uint8_t freeK3 = 1;
  uint8_t freePrincipalPoint = 0;
  int32_t freeList[kMaxFreeParameters] = {};
  int32_t freeCount = 0;
  uint8_t separateFocal = 1;

  // Measured pixel -> ideal pinhole pixel.
  void Correct(double x, double y, double& outX, double& outY) const;
  void BuildFreeList();
  double GetParameter(int index) const;
  void SetParameter(int index, double value);
  // The system's lens records normalise the distortion terms by the focal length, this
  // model by the image width: the terms are rescaled on the way in and out.
  void ToLensDistortion(Visorium::LensDistortion& out) const;
  // Principal point, |fx|, |fy|, k1, k2 and k3 of a stored lens.
  void FromLensDistortion(const Visorium::LensDistortion& in);
};

// Position and orientation of a camera.
struct cPoseBlock {
  double position[3] = {0.0, 0.0, 0.0};
  double orientation[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  void Reset() { *this = cPoseBlock(); }
};

// One camera's view of the wand in one accepted frame group.
struct cWandSample {
  uint8_t valid = 0;
  double a[2] = {0.0, 0.0};  // measured image points
  double b[2] = {0.0, 0.0};
  double c[2] = {0.0, 0.0};
  uint8_t in3D = 0;
  double projectionA[2] = {0.0, 0.0};
  double projectionC[2] = {0.0, 0.0};
  double errorA = 0.0;  // pixels
  double errorC = 0.0;
  double worldA[3] = {0.0, 0.0, 0.0};  // single-camera wand pose (single precision)
  double worldB[3] = {0.0, 0.0, 0.0};
  double worldC[3] = {0.0, 0.0, 0.0};
  cWandMarker3D* markerA = nullptr;
  cWandMarker3D* markerC = nullptr;
  int32_t visibleCount = 0;
  float visibleFraction = 0.0f;
  int32_t counter = 0;  // frame-group counter
  uint8_t poseValid = 1;
  Vec3d sumA;
  int32_t countA = 0;
  Vec3d sumC;
  int32_t countC = 0;
  double time = 0.0;
  int32_t frameId = 0;

  void ClearAccumulators() {
    sumA.Clear();
    sumC.Clear();
    countA = countC = 0;
  }
};

// One camera pair that saw a marker.
struct cRayPair {
  cWandCamera* first = nullptr;
  cWandCamera* second = nullptr;
  int32_t sampleIndex = 0;
  int32_t firstIndex = 0;
  int32_t secondIndex = 0;
  cWandSample* firstSample = nullptr;
  cWandSample* secondSample = nullptr;
  int32_t kind = 1;  // 1 marker A, 3 marker C
};

// A triangulated wand marker.
struct cWandMarker3D {
  Vec3d position;
  Vec3d sum;
  int32_t count = 0;
  uint8_t inUse = 0;
  uint8_t hasPartner = 0;      // set on C markers
  double wandError = 0.0;      // |AC| - wand length, absolute, metres
  float pairFraction = 0.0f;   // closest points over camera pairs
  std::vector<cRayPair> pairs;
  cWandMarker3D* partner = nullptr;  // a C marker's A marker
  int32_t kind = 1;
};

// One rigid fit of a child camera from three wand points seen by it and its parent.
struct cPoseHypothesis {
  float parentPoints[3][3] = {};
  float parentCentroid[3] = {};
  float childPoints[3][3] = {};
  float childCentroid[3] = {};
  cPoseBlock parentPose;
  cPoseBlock childPose;
  uint8_t rejected = 0;

  // False (and rejected) when either triple spans no plane.
  bool Fit();
};

struct cCameraResult {
  cCameraResult();

  int32_t serial = 0;
  int32_t hardwareId = 0;
  int32_t sampleCount = 0;
  float coverage = 0.0f;
  float meanError = 0.0f;
  float deviation = 0.0f;
  float focalX = 0.0f;  // millimetres
  float focalY = 0.0f;
  Visorium::Camera* camera = nullptr;  // identity only: applied through the serial
  cLensModel lens;
  cPoseBlock pose;
  uint8_t valid = 0;
  double correctedA[kMaxDrawnSamples][2] = {};
  double correctedC[kMaxDrawnSamples][2] = {};
  double projectedA[kMaxDrawnSamples][2] = {};
  double projectedC[kMaxDrawnSamples][2] = {};
  float worldA[kMaxDrawnSamples][3] = {};
  float worldC[kMaxDrawnSamples][3] = {};
  uint8_t sampleFlags[kMaxDrawnSamples] = {};
  int32_t drawnCount = 0;
  uint32_t colour = 0xDCDCDC;
  uint8_t highlight = 0;
};

struct cDisplayEntry {
  float a[3];
  float c[3];
  float wandError;
  float gapA;
  float gapC;
};

// What the pane, the views and "Apply Result" read, under the engine's result lock.
struct cCalibrationResult {
  cCalibrationResult();

  std::vector<cCameraResult> cameras;  // kMaxCameras slots
  int32_t cameraCount = 0;
  double meanError = 0.0;
  double deviation = 0.0;
  double wandMean = 0.0;       // mm
  double wandDeviation = 0.0;  // mm
  uint32_t colours[4] = {0xDCDCDC, 0xDCDCDC, 0xDCDCDC, 0xAAAAAA};
  int32_t quality = 0;
  int32_t state = 0;
  double suggestedResidual = 0.0;  // metres
  double residualDeviation = 0.0;
  double residualMean = 0.0;
  double residualMaximum = 0.0;
  int32_t coverageGrade = -2;
  std::vector<cDisplayEntry> display;  // at most kMaxDisplayEntries
  int32_t displayCount = 0;
};

}  // namespace Spanrig
