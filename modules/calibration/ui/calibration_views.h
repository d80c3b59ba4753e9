#pragma once

#include "common/src/types/mat4.h"
#include "modules/calibration/ui/wand_views.h"

#include <cstdint>
#include <vector>

class CDXEngine;
class cCalibrationEngine;
class cCalibrationOptions;
struct cCalibrationResult;
struct cIntrinsics;
struct CDXColorVertex;

// The three-marker calibration's drawing: the shared wand views over its engine (the
// pose hypotheses of the cameras' last re-pose as its offset points), and the same
// content in the stage view. User-interface thread, with the options lock held.
namespace CalibrationViews {

using WandViews::CameraBodyTransform;
using WandViews::CoverageStep;
using WandViews::GridLens;
using WandViews::GridStrip;
using WandViews::kCoverageSamples;
using WandViews::kQuadSize;
using WandViews::kRaySamples;
using WandViews::QualityColour;
using WandViews::WandLineColour;

// The distortion grid of a lens (its offsets over the focal lengths, as the three-marker
// lens model takes them).
std::vector<GridStrip> DistortionGrid(const cIntrinsics& lens);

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
