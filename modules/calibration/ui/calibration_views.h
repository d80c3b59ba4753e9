#pragma once

#include "common/src/types/mat4.h"

#include <cstdint>
#include <vector>

class CDXEngine;
class cCalibrationEngine;
class cCalibrationOptions;
struct cCalibrationResult;
struct cIntrinsics;
struct CDXColorVertex;

// The three-marker calibration's drawing: over a 2D camera view (the wand samples the
// camera has seen while wanding; the measured and reprojected wand ends and the lens
// distortion once solving), in the OpenGL 3D view and in the stage view (camera bodies,
// the pose hypotheses of the cameras' last re-pose and the wand samples coloured by their
// errors while solving; each camera's recent samples while wanding). User-interface
// thread, with the options lock held. Drawing reads only what the solver published, and
// only tries the engine lock: a frame drawn while the solver publishes leaves out the
// published part rather than wait for it.
namespace CalibrationViews {

// About this many 2D samples are drawn over all cameras while wanding.
constexpr int kCoverageSamples = 20000;
// At most this many of a camera's newest samples are drawn in 3D while wanding.
constexpr int kRaySamples = 1000;
// Size of the marker quads of the hypotheses and the wand samples (metres).
constexpr float kQuadSize = 0.022f;

// Every how many samples a camera's 2D coverage draws one.
int CoverageStep(int sampleCount, int cameraCount);

// Packed colours, red in the lowest byte: the quality colour of a marker's ray gap
// `error` (metres) on the residual error scale (mm), and the wand segment's colour
// (red above the wand error scale in mm, else blue to orange).
uint32_t QualityColour(double residualScaleMM, float error);
uint32_t WandLineColour(double wandScaleMM, float wandError);

// The distortion grid of a lens (cx, cy, fx, fy, k1..k3 and the image size in pixels),
// each line a strip of image points: the rows first (top to bottom), then the columns.
// A line breaks where the radial factor is no longer positive (there the lens model has
// left its image and the point would flip through the principal point).
struct GridStrip {
  std::vector<float> points;  // x, y pairs
};
std::vector<GridStrip> DistortionGrid(const cIntrinsics& lens);

// Model-view transform of a camera body at pose (p, R) (R row-major, camera to world)
// inside the 3D hook's frame: a body point (x, y, z) lands at p + R (x, y, -z).
Mat4 CameraBodyTransform(const double position[3], const double orientation[9]);
// The stage view's world matrix of a camera body: a body point (x, y, z) lands at
// p + R (-x, y, -z) after the body's own scale (0.8) and lift (0.04).
Mat4 CameraBodyWorldDX(const double position[3], const double orientation[9]);

// The OpenGL hooks: the 2D view of the camera with this `CameraID` (image pixels, y
// down) and the 3D view (world metres). Draw3D applies the running solution first when
// "Apply Result" is Continuous and the solver is placing or refining the cameras.
void DrawCameraCoverage(cCalibrationEngine& engine, const cCalibrationOptions& options, int cameraId);
void Draw3D(cCalibrationEngine& engine, const cCalibrationOptions& options);
// The same content in the stage view, with the same continuous apply.
void DrawDXView(cCalibrationEngine& engine, const cCalibrationOptions& options, CDXEngine& stage);

// Stage-view primitives (technique 23, seven-float coloured vertices), also for the other
// wand tool: a marker quad (three diamonds) at (x, y, z); a camera body at a pose; the
// newest samples of a camera as fading lines from its colour at the A ends to white at
// the C ends (ends as x, y, z triples, newest last).
void DrawDXMarkerQuad(CDXEngine& stage, float x, float y, float z, float size, const float colour[4]);
void DrawCameraBodyDX(CDXEngine& stage, const double position[3], const double orientation[9]);
void DrawWandingRaysDX(CDXEngine& stage, const std::vector<double>& endsA, const std::vector<double>& endsC,
                       const float colour[3]);
// The vertices of a marker quad already placed in the world (two triangles per diamond),
// appended to `out`: many quads go in one draw.
void AppendMarkerQuad(std::vector<CDXColorVertex>& out, float x, float y, float z, float size, const float colour[4]);

}  // namespace CalibrationViews
