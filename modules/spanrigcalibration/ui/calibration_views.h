#pragma once

#include "common/src/types/mat4.h"

#include <cstdint>
#include <vector>

class cCalibrationEngine2;
struct cCalibrationSettings2;

namespace Spanrig {
struct cLensModel;
}  // namespace Spanrig

// The span-rig calibration's drawing: over a 2D camera view (the wand samples the camera
// has seen while wanding; the measured and reprojected wand ends and the lens distortion
// once solving) and in the 3D view (camera bodies and wand samples coloured by their
// errors while solving; the wand markers and each camera's recent samples while
// wanding). Immediate-mode OpenGL in the caller's context, user-interface thread, with
// the module's context lock held. The result lock is only tried: a frame drawn while the
// solver publishes leaves out the published part rather than wait for it.
namespace SpanrigViews {

// About this many 2D samples are drawn over all cameras while wanding.
constexpr int kCoverageSamples = 20000;
// At most this many of a camera's newest samples are drawn in 3D while wanding.
constexpr int kRaySamples = 1000;

// Every how many samples a camera's 2D coverage draws one.
int CoverageStep(int sampleCount, int cameraCount);

// Packed quality colour (red in the lowest byte) of a marker's ray gap `error` (metres)
// on the residual error scale (millimetres).
uint32_t QualityColour(double residualScaleMM, float error);
// The wand segment's colour: red above the wand error scale (mm), else blue to orange.
uint32_t WandLineColour(double wandScaleMM, float wandError);

// The lines of the distortion grid of a lens, each a strip of image points (pixels):
// the rows first (top to bottom), then the columns (left to right). A line breaks where
// the lens model leaves its image (see the source).
struct GridStrip {
  std::vector<float> points;  // x, y pairs
};
std::vector<GridStrip> DistortionGrid(const Spanrig::cLensModel& lens);

// Model-view transform of a camera body at pose (p, R) (R row-major, camera to world),
// applied inside the 3D hook's frame: a body point (x, y, z) lands at p + R (x, y, -z).
// Row-vector convention, so it goes to glMultMatrixf as it is.
Mat4 CameraBodyTransform(const double position[3], const double orientation[9]);

// The 2D view of the camera with this serial number (image pixels, y down).
void DrawCameraCoverage(cCalibrationEngine2& engine, const cCalibrationSettings2& settings, int serial);
// The 3D view, world metres; applies the running solution first when "Apply Result" is
// Continuous and the solver is placing or refining the cameras.
void Draw3D(cCalibrationEngine2& engine, const cCalibrationSettings2& settings);

}  // namespace SpanrigViews
