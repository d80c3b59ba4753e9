/*
 * Adapts the span-rig calibration engine to the shared wand views, which do the drawing. Tool is a
 * set of static accessors passed as a template argument, through which the views reach cameras,
 * samples and published results without knowing the engine's types. The two draw functions
 * translate the settings into the views' own structure and hand over the engine, while LensOf
 * converts the lens model for the distortion grid.
 */
#include "modules/spanrigcalibration/ui/calibration_views.h"

#include "modules/calibration/ui/wand_views.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <algorithm>
#include <cmath>

namespace SpanrigViews {

namespace {

// The two state enums are declared separately and matched by number. These checks stop the build
// if one of the listed states is renumbered on one side only.
static_assert(static_cast<int>(WandViews::kStateWandingComplete) ==
              static_cast<int>(Spanrig::kStateWandingComplete));
static_assert(static_cast<int>(WandViews::kStateInitialPosition) ==
              static_cast<int>(Spanrig::kStateInitialPosition));
static_assert(static_cast<int>(WandViews::kStateRefineInitial) ==
              static_cast<int>(Spanrig::kStateRefineInitial));
static_assert(static_cast<int>(WandViews::kStateGlobalFinal) ==
              static_cast<int>(Spanrig::kStateGlobalFinal));
static_assert(static_cast<int>(WandViews::kStateComplete) ==
              static_cast<int>(Spanrig::kStateComplete));
static_assert(static_cast<int>(WandViews::kStateError) == static_cast<int>(Spanrig::kStateError));

// How the shared views read the span-rig engine. Its result slots carry no offset points.
struct Tool {
  using Engine = cCalibrationEngine2;
  using Camera = Spanrig::cWandCamera;
  using Result = Spanrig::cCalibrationResult;
  static int Id(const Camera& camera) { return camera.serial; }
  static const std::deque<Spanrig::cWandSample>& CoverageList(const Camera& camera) {
    // Prefers the working list and falls back to the collected samples while it is empty. The
    // result is a reference into the camera, not a copy.
    return camera.working.empty() ? camera.samples : camera.working;
  }
  static bool Valid(const Spanrig::cWandSample& s) { return s.valid != 0; }
  static float Share(const Spanrig::cWandSample& s) { return s.visibleFraction; }
  static const double* WorldA(const Spanrig::cWandSample& s) { return s.worldA; }
  static const double* WorldC(const Spanrig::cWandSample& s) { return s.worldC; }
  static float PairShare(const Spanrig::cWandMarker3D& m) { return m.pairFraction; }
  static Visorium::cLock& ResultLock(Engine& engine) { return engine.ResultLock(); }
  static const Result& Published(Engine& engine) { return engine.Result(); }
  static const std::deque<Spanrig::cWandMarker3D>& Markers(const Engine& engine) { return engine.Markers(); }
  // Clamped so that a count beyond the stored slots cannot lead the views past the end: a count of
  // 12 with 10 slots gives 10, a negative one gives 0.
  static int SlotCount(const Result& r) { return std::clamp(r.cameraCount, 0, static_cast<int>(r.cameras.size())); }
  // The slot accessors below index without a check of their own, so i must already be known to lie
  // within the slots.
  static bool HasSlot(const Result& r, int i) { return i < static_cast<int>(r.cameras.size()); }
  static const double* Position(const Result& r, int i) { return r.cameras[static_cast<size_t>(i)].pose.position; }
  static const double* Orientation(const Result& r, int i) {
    return r.cameras[static_cast<size_t>(i)].pose.orientation;
  }
  static int DrawnCount(const Result& r, int i) {
    // This is the bound for j in Ends, whose per-sample arrays are indexed unchecked.
    return std::clamp(r.cameras[static_cast<size_t>(i)].drawnCount, 0, Spanrig::kMaxDrawnSamples);
  }
  static WandViews::SolvedEnds Ends(const Result& r, int i, int j) {
    const Spanrig::cCameraResult& slot = r.cameras[static_cast<size_t>(i)];
    return {slot.projectedA[j], slot.projectedC[j], slot.correctedA[j], slot.correctedC[j]};
  }
  static bool HasLens(const Result& r, int i) { return r.cameras[static_cast<size_t>(i)].valid != 0; }
  static GridLens Lens(const Result& r, int i) { return LensOf(r.cameras[static_cast<size_t>(i)].lens); }
  template <class F>
  static void ForEachOffset(const Result&, int, F) {}
  static int DisplayCount(const Result& r) {
    return std::clamp(r.displayCount, 0, static_cast<int>(r.display.size()));
  }
  static WandViews::DisplaySample Display(const Result& r, int k) {
    const Spanrig::cDisplayEntry& d = r.display[static_cast<size_t>(k)];
    return {d.a, d.c, d.wandError, d.gapA, d.gapC};
  }
};

// The switches are numbers in the settings, and only the value 1 counts as on; any other value
// turns the option off. The two scales are passed through unchanged.
WandViews::ViewSettings ViewSettingsOf(const cCalibrationSettings2& settings) {
  WandViews::ViewSettings s;
  s.solverVisualizations = settings.showSolverVisualizations.Get() == 1;
  s.cameras = settings.showCameras == 1;
  s.projectionError = settings.showProjectionError.Get() == 1;
  s.lensDistortion = settings.showLensDistortion == 1;
  s.wandingProjection = settings.showWandingProjection == 1;
  s.blockStationary = settings.blockStationaryMarkers == 1;
  s.continuousApply = settings.applyResult == 1;
  s.residualScaleMM = settings.residualErrorScale;
  s.wandScaleMM = settings.wandErrorScale;
  return s;
}

}  // namespace

GridLens LensOf(const Spanrig::cLensModel& lens) {
  // The span-rig lens model's radial terms act on offsets over the image width (the
  // height over the width divided by the pixel aspect).
  GridLens g;
  g.cx = lens.cx, g.cy = lens.cy;
  g.k1 = lens.k1, g.k2 = lens.k2, g.k3 = lens.k3;
  g.imageWidth = lens.imageWidth, g.imageHeight = lens.imageHeight;
  // A zero focal length would break the division below. The early return leaves normX and normY at
  // their defaults.
  if (lens.fx == 0.0 || lens.fy == 0.0) return g;  // no normalisation: no grid
  g.normX = lens.imageWidth;
  // The pixel aspect comes from the two focal lengths when they are separate, otherwise from the
  // stored aspect. With a width of 1280, fx = 1000 and fy = 1250, the aspect is 0.8 and normY is
  // 1600, while normX stays 1280.
  g.normY = lens.imageWidth / (lens.separateFocal ? lens.fx / lens.fy : lens.aspect);
  return g;
}

std::vector<GridStrip> DistortionGrid(const Spanrig::cLensModel& lens) { return WandViews::DistortionGrid(LensOf(lens)); }

void DrawCameraCoverage(cCalibrationEngine2& engine, const cCalibrationSettings2& settings, int serial) {
  WandViews::DrawCameraCoverage<Tool>(engine, ViewSettingsOf(settings), serial);
}

void Draw3D(cCalibrationEngine2& engine, const cCalibrationSettings2& settings) {
  // The settings are converted anew on each call, so a changed option takes effect at the next
  // draw.
  WandViews::Draw3D<Tool>(engine, ViewSettingsOf(settings));
}

}  // namespace SpanrigViews
