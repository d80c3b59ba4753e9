#pragma once

#include "modules/calibration/ui/wand_views.h"

#include <cstdint>
#include <vector>

class cCalibrationEngine2;
struct cCalibrationSettings2;

namespace Spanrig {
struct cLensModel;
}  // namespace Spanrig

// The span-rig calibration's drawing: the shared wand views over its engine, in the
// caller's OpenGL context, user-interface thread, with the module's context lock held.
namespace SpanrigViews {

using WandViews::CameraBodyTransform;
using WandViews::CoverageStep;
using WandViews::GridLens;
using WandViews::GridStrip;
using WandViews::QualityColour;
using WandViews::WandLineColour;

// The distortion grid of a lens, on the span-rig lens model's normalisation.
GridLens LensOf(const Spanrig::cLensModel& lens);
std::vector<GridStrip> DistortionGrid(const Spanrig::cLensModel& lens);

// The 2D view of the camera with this serial number (image pixels, y down).
void DrawCameraCoverage(cCalibrationEngine2& engine, const cCalibrationSettings2& settings, int serial);
// The 3D view, world metres; applies the running solution first when "Apply Result" is
// Continuous and the solver is placing or refining the cameras.
void Draw3D(cCalibrationEngine2& engine, const cCalibrationSettings2& settings);

}  // namespace SpanrigViews
