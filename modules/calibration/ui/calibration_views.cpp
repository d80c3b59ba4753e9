/*
 * Draws the three-marker calibration in two ways. The shared WandViews templates get the engine's
 * data through the Tool adapter, while the stage view is built here from coloured vertices. The
 * entry points turn the options into ViewSettings first. The stage path then runs the continuous
 * apply, draws the published result under the engine lock and, during wanding with the solver
 * idle, adds the live marker pairs or the recorded rays. Stage helpers leave their world matrix
 * set, so any step that draws world coordinates sets the identity matrix first.
 */
#include "modules/calibration/ui/calibration_views.h"

#include "app/views/stage/dx_engine.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/ui/wand_views.h"

#include <algorithm>
#include <cmath>

namespace CalibrationViews {

namespace {

// The shared views keep their own state numbers, and the integer from engine.State() is handed to
// them unconverted. Renumbering either enum alone stops the build here instead of showing the
// wrong view for a state.
static_assert(static_cast<int>(WandViews::kStateWandingComplete) ==
              static_cast<int>(kCalibrationWandingComplete));
static_assert(static_cast<int>(WandViews::kStateInitialPosition) ==
              static_cast<int>(kCalibrationInitialPosition));
static_assert(static_cast<int>(WandViews::kStateRefineInitial) ==
              static_cast<int>(kCalibrationRefineInitial));
static_assert(static_cast<int>(WandViews::kStateGlobalFinal) ==
              static_cast<int>(kCalibrationGlobalFinal));
static_assert(static_cast<int>(WandViews::kStateComplete) ==
              static_cast<int>(kCalibrationComplete));
static_assert(static_cast<int>(WandViews::kStateError) == static_cast<int>(kCalibrationError));

using WandViews::kDiamonds;
using WandViews::TryGuard;
using WandViews::Unpack;

constexpr float kHypothesisColour[3] = {0.6f, 0.0f, 1.0f};

GridLens LensOf(const cIntrinsics& lens) {
  // The three-marker lens model scales image offsets by the focal lengths.
  GridLens g;
  g.cx = lens.cx, g.cy = lens.cy;
  g.k1 = lens.k1, g.k2 = lens.k2, g.k3 = lens.k3;
  g.imageWidth = lens.imageWidth, g.imageHeight = lens.imageHeight;
  g.normX = lens.fx, g.normY = lens.fy;
  return g;
}

// How the shared views read the three-marker engine.
struct Tool {
  using Engine = cCalibrationEngine;
  using Camera = cCalibrationCamera;
  using Result = cCalibrationResult;
  static int Id(const Camera& camera) { return camera.cameraId; }
  // Prefers the working set and falls back to the full sample list while that set is empty. The
  // result is a reference into the camera, so it must not outlive a change to either list.
  static const std::deque<cWandSample>& CoverageList(const Camera& camera) {
    return camera.workingSet.empty() ? camera.samples : camera.workingSet;
  }
  static bool Valid(const cWandSample& s) { return s.found != 0; }
  static float Share(const cWandSample& s) { return s.coverage; }
  static const double* WorldA(const cWandSample& s) { return s.EstimateA(); }
  static const double* WorldC(const cWandSample& s) { return s.EstimateC(); }
  static float PairShare(const cWandPoint& p) { return p.pairShare; }
  // The same lock DrawPublishedDX takes. Published returns a reference, not a copy, so the lock
  // has to stay held for as long as the result is read.
  static Visorium::cLock& ResultLock(Engine& engine) { return engine.EngineLock(); }
  static const Result& Published(Engine& engine) { return engine.PublishedResult(); }
  static const std::deque<cWandPoint>& Markers(const Engine& engine) { return engine.Points(); }
  static int SlotCount(const Result& r) { return std::clamp(r.cameraCount, 0, kMaxCalibrationCameras); }
  // SlotCount comes from the clamped cameraCount, whereas this tests the real length of the
  // vector. The accessors below index without a check, so a slot has to pass here first.
  static bool HasSlot(const Result& r, int i) { return i < static_cast<int>(r.cameras.size()); }
  static const double* Position(const Result& r, int i) { return r.cameras[static_cast<size_t>(i)].pose.position; }
  static const double* Orientation(const Result& r, int i) {
    return r.cameras[static_cast<size_t>(i)].pose.orientation;
  }
  static int DrawnCount(const Result& r, int i) {
    const auto& d = r.cameras[static_cast<size_t>(i)].drawing;
    // The minimum is taken as size_t before the cast, so a very long list cannot turn into a
    // negative int.
    return static_cast<int>(std::min(d.size(), static_cast<size_t>(kMaxDrawingEntries)));
  }
  static WandViews::SolvedEnds Ends(const Result& r, int i, int j) {
    const cCalibrationResult::Drawing& d = r.cameras[static_cast<size_t>(i)].drawing[static_cast<size_t>(j)];
    return {d.projectionA, d.projectionC, d.correctedA, d.correctedC};
  }
  static bool HasLens(const Result& r, int i) { return r.cameras[static_cast<size_t>(i)].hasSolution != 0; }
  static GridLens Lens(const Result& r, int i) { return LensOf(r.cameras[static_cast<size_t>(i)].intrinsics); }
  template <class F>
  static void ForEachOffset(const Result& r, int i, F f) {
    // Each hypothesis is passed as an offset from the camera's position, not as a world point;
    // DrawPublishedDX adds the same values to the position.
    for (const auto& h : r.cameras[static_cast<size_t>(i)].hypotheses) f(h.data());
  }
  static int DisplayCount(const Result& r) { return static_cast<int>(r.display.size()); }
  static WandViews::DisplaySample Display(const Result& r, int k) {
    const cCalibrationResult::Display& d = r.display[static_cast<size_t>(k)];
    return {d.a.data(), d.c.data(), d.wandError, d.gapA, d.gapC};
  }
};

// The options are integers and only the value 1 switches a view on; any other value counts as off.
// The colour scales residualScaleMM and wandScaleMM are not set here, so they keep what
// ViewSettings gives them.
WandViews::ViewSettings ViewSettingsOf(const cCalibrationOptions& options) {
  WandViews::ViewSettings s;
  s.solverVisualizations = options.solverVisualizations == 1;
  s.cameras = options.showCameras == 1;
  s.projectionError = options.showProjectionError == 1;
  s.lensDistortion = options.showLensDistortion == 1;
  s.wandingProjection = options.wandingProjection == 1;
  s.blockStationary = options.stationaryMarkers == 1;
  s.continuousApply = options.applyResult == 1;
  return s;
}

// --- stage view ---

Mat4 Identity() {
  Mat4 m;
  m.Identity();
  return m;
}

CDXColorVertex ColourVertex(float x, float y, float z, const float c[4]) { return {x, y, z, c[0], c[1], c[2], c[3]}; }

void DrawBodyDX(CDXEngine& stage, const cCalibrationCamera& camera) {
  DrawCameraBodyDX(stage, camera.pose.position, camera.pose.orientation);
}

// The newest samples of a camera record in the stage view, then its body.
void DrawRecordRaysDX(CDXEngine& stage, const cCalibrationCamera& camera, const WandViews::ViewSettings& s) {
  if (s.wandingProjection) {
    // The walk goes from newest to oldest and pushes z, y, x, so that one reversal of the flat
    // list restores both orders. Newest N and older O give Nz Ny Nx Oz Oy Ox, which turns into Ox
    // Oy Oz Nx Ny Nz, the newest-last triples DrawWandingRaysDX expects.
    std::vector<double> a, c;  // newest first, then turned round
    int n = kRaySamples;
    for (auto it = camera.samples.rbegin(); it != camera.samples.rend() && n > 0; ++it, --n) {
      // A sample without the wand keeps its place (as NaN ends), so the fading counts
      // every newest sample as the 3D view does.
      const double none[3] = {NAN, NAN, NAN};
      const double* endA = it->found ? it->EstimateA() : none;
      const double* endC = it->found ? it->EstimateC() : none;
      for (int k = 2; k >= 0; --k) a.push_back(endA[k]), c.push_back(endC[k]);
    }
    std::reverse(a.begin(), a.end());
    std::reverse(c.begin(), c.end());
    DrawWandingRaysDX(stage, a, c, camera.colour);
  }
  if (s.solverVisualizations) DrawBodyDX(stage, camera);
}

void DrawPublishedDX(cCalibrationEngine& engine, const WandViews::ViewSettings& s, int state, CDXEngine& stage) {
  TryGuard lock(engine.EngineLock());
  // When the lock is taken elsewhere the published part is left out of this frame, so drawing does
  // not wait for it.
  if (!lock.Held()) return;
  const cCalibrationResult& r = engine.PublishedResult();
  const int published = std::clamp(r.cameraCount, 0, kMaxCalibrationCameras);
  if (s.cameras) {
    for (int i = 0; i < published; ++i) DrawCameraBodyDX(stage, r.cameras[i].pose.position, r.cameras[i].pose.orientation);
    const float colour[4] = {kHypothesisColour[0], kHypothesisColour[1], kHypothesisColour[2], 0.5f};
    std::vector<CDXColorVertex> quads;
    for (int i = 0; i < published; ++i) {
      const double* p = r.cameras[i].pose.position;
      for (const auto& h : r.cameras[i].hypotheses) {
        // Hypotheses are offsets, so the camera position is added here and the quads end up in
        // world coordinates, collected from all cameras for a single draw.
        AppendMarkerQuad(quads, static_cast<float>(p[0] + h[0]), static_cast<float>(p[1] + h[1]),
                         static_cast<float>(p[2] + h[2]), kQuadSize, colour);
      }
    }
    // The camera bodies drawn above left their own matrix set; without the identity these
    // world-space quads would be moved by the last body's pose.
    stage.SetWorldMatrix(Identity(), true);
    // The diamonds are flat and can be seen from either side, so culling is off while they are
    // drawn and is switched back on straight after.
    stage.SetCullNone(true);
    if (!quads.empty()) stage.DrawPrimitiveUP(GL_TRIANGLES, quads.data(), static_cast<int>(quads.size()));
    stage.SetCullNone(false);
  }
  if (WandViews::ShowsProjectionError(s, state) && !r.display.empty()) {
    std::vector<CDXColorVertex> quads, lines;
    // Each display sample has two end quads of three diamonds with six vertices each, 2 * 3 * 6 =
    // 36, plus one line of two vertices.
    quads.reserve(r.display.size() * 36);
    lines.reserve(r.display.size() * 2);
    for (const cCalibrationResult::Display& d : r.display) {
      float colour[4];
      // Each end is coloured by its own gap, and the line between them by the wand error, so one
      // bad end stands out from a bad wand length.
      Unpack(QualityColour(s.residualScaleMM, d.gapA), colour);
      AppendMarkerQuad(quads, d.a[0], d.a[1], d.a[2], kQuadSize, colour);
      Unpack(QualityColour(s.residualScaleMM, d.gapC), colour);
      AppendMarkerQuad(quads, d.c[0], d.c[1], d.c[2], kQuadSize, colour);
      Unpack(WandLineColour(s.wandScaleMM, d.wandError), colour);
      lines.push_back(ColourVertex(d.a[0], d.a[1], d.a[2], colour));
      lines.push_back(ColourVertex(d.c[0], d.c[1], d.c[2], colour));
    }
    stage.SetWorldMatrix(Identity(), true);
    stage.SetCullNone(true);
    stage.DrawPrimitiveUP(GL_TRIANGLES, quads.data(), static_cast<int>(quads.size()));
    stage.DrawPrimitiveUP(GL_LINES, lines.data(), static_cast<int>(lines.size()));
    stage.SetCullNone(false);
  }
}

}  // namespace

std::vector<GridStrip> DistortionGrid(const cIntrinsics& lens) { return WandViews::DistortionGrid(LensOf(lens)); }

Mat4 CameraBodyWorldDX(const double position[3], const double orientation[9]) {
  const double* R = orientation;
  auto f = [](double v) { return static_cast<float>(v); };
  Mat4 w;
  // Points are row vectors here: the rows are the columns of R, the first and third negated, and
  // the translation is the last row. That gives p + R (-x, y, -z).
  w.Set(f(-R[0]), f(-R[3]), f(-R[6]), 0.0f,  //
        f(R[1]), f(R[4]), f(R[7]), 0.0f,     //
        f(-R[2]), f(-R[5]), f(-R[8]), 0.0f,  //
        f(position[0]), f(position[1]), f(position[2]), 1.0f);
  Mat4 lift, scale, out;
  lift.Translation(0.0f, 0.0f, 0.04f);
  scale.Identity();
  scale.m[0] = scale.m[5] = scale.m[10] = 0.8f;
  // The first factor of Multiply acts first, so the lift is scaled too. The body's tip at z = -0.2
  // goes to -0.16, then to -0.128, and the negated third row puts it 0.128 along R's third column
  // from the position.
  Mat4::Multiply(out, lift, scale);
  // The output is also an input here, so Multiply has to cope with that.
  Mat4::Multiply(out, out, w);
  return out;
}

// Adds 18 vertices per marker, already scaled and placed, so the caller must draw them with the
// identity world matrix.
void AppendMarkerQuad(std::vector<CDXColorVertex>& out, float x, float y, float z, float size, const float colour[4]) {
  for (const auto& d : kDiamonds) {
    // The fan (0, 1, 2, 3) as its two triangles.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) out.push_back(ColourVertex(x + size * d[k][0], y + size * d[k][1], z + size * d[k][2], colour));
  }
}

// Unlike AppendMarkerQuad, this scales and places through the world matrix and makes one draw per
// diamond. The matrix stays set afterwards, so the caller must set its own before drawing anything
// else.
void DrawDXMarkerQuad(CDXEngine& stage, float x, float y, float z, float size, const float colour[4]) {
  Mat4 scale, place, world;
  scale.Identity();
  scale.m[0] = scale.m[5] = scale.m[10] = size;
  place.Translation(x, y, z);
  Mat4::Multiply(world, scale, place);
  stage.SetWorldMatrix(world, true);
  for (const auto& d : kDiamonds) {
    CDXColorVertex fan[4];
    for (int k = 0; k < 4; ++k) fan[k] = ColourVertex(d[k][0], d[k][1], d[k][2], colour);
    stage.DrawPrimitiveUP(GL_TRIANGLE_FAN, fan, 4);
  }
}

void DrawCameraBodyDX(CDXEngine& stage, const double position[3], const double orientation[9]) {
  stage.SetWorldMatrix(CameraBodyWorldDX(position, orientation), true);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Each entry is one edge of the 0.2 by 0.15 base; joined to the tip at z = -0.2 it forms one
  // side of the pyramid.
  const float sides[4][2][2] = {{{0.1f, 0.075f}, {-0.1f, 0.075f}},
                                {{0.1f, -0.075f}, {0.1f, 0.075f}},
                                {{-0.1f, -0.075f}, {0.1f, -0.075f}},
                                {{-0.1f, 0.075f}, {-0.1f, -0.075f}}};
  // Wireframe: the stage's device draws each triangle's edges (culling as set).
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  for (const auto& side : sides) {
    const CDXColorVertex triangle[3] = {ColourVertex(side[0][0], side[0][1], 0.0f, white),
                                        ColourVertex(0.0f, 0.0f, -0.2f, white),
                                        ColourVertex(side[1][0], side[1][1], 0.0f, white)};
    stage.DrawPrimitiveUP(GL_TRIANGLES, triangle, 3);
  }
  // Five points for four corners: the first is repeated because a line strip does not close
  // itself.
  const CDXColorVertex base[5] = {
      ColourVertex(-0.1f, 0.075f, 0.0f, white), ColourVertex(-0.1f, -0.075f, 0.0f, white),
      ColourVertex(0.1f, -0.075f, 0.0f, white), ColourVertex(0.1f, 0.075f, 0.0f, white),
      ColourVertex(-0.1f, 0.075f, 0.0f, white)};
  stage.DrawPrimitiveUP(GL_LINE_STRIP, base, 5);
  // The polygon mode is global OpenGL state; left at GL_LINE, later filled shapes would come out
  // as outlines.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void DrawWandingRaysDX(CDXEngine& stage, const std::vector<double>& endsA, const std::vector<double>& endsC,
                       const float colour[3]) {
  stage.SetWorldMatrix(Identity(), true);
  // Counts whole x, y, z triples and stops at the shorter list, so neither vector is read past its
  // end.
  const size_t count = std::min(endsA.size(), endsC.size()) / 3;
  std::vector<CDXColorVertex> lines;
  lines.reserve(count * 2);
  // Newest last; the newest is opaque, each older one fades by 1 / kRaySamples.
  for (size_t k = 0; k < count; ++k) {
    const double* a = &endsA[3 * k];
    const double* c = &endsC[3 * k];
    // NaN ends mark a sample without the wand. It draws nothing but still uses up an index, which
    // keeps the fading of the others unchanged.
    if (!std::isfinite(a[0]) || !std::isfinite(c[0])) continue;
    // The age is count - 1 - k. With three samples the alphas are (kRaySamples - 2) / kRaySamples,
    // (kRaySamples - 1) / kRaySamples and 1.
    const float alpha = static_cast<float>(kRaySamples - static_cast<int>(count - 1 - k)) / kRaySamples;
    // Samples kRaySamples or more places behind the newest reach zero or less and are dropped, so
    // a longer list is allowed.
    if (!(alpha > 0.0f)) continue;
    const float from[4] = {colour[0], colour[1], colour[2], alpha};
    const float to[4] = {1.0f, 1.0f, 1.0f, alpha};
    lines.push_back(ColourVertex(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]), from));
    lines.push_back(ColourVertex(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), to));
  }
  if (!lines.empty()) stage.DrawPrimitiveUP(GL_LINES, lines.data(), static_cast<int>(lines.size()));
}

void DrawCameraCoverage(cCalibrationEngine& engine, const cCalibrationOptions& options, int cameraId) {
  WandViews::DrawCameraCoverage<Tool>(engine, ViewSettingsOf(options), cameraId);
}

void Draw3D(cCalibrationEngine& engine, const cCalibrationOptions& options) {
  WandViews::Draw3D<Tool>(engine, ViewSettingsOf(options));
}

void DrawDXView(cCalibrationEngine& engine, const cCalibrationOptions& options, CDXEngine& stage) {
  const WandViews::ViewSettings s = ViewSettingsOf(options);
  // Runs before the state is read and anything is drawn, so this frame is based on what the apply
  // left behind.
  WandViews::ContinuousApply<Tool>(engine, s);
  const int state = engine.State();
  stage.SetTechnique(kTechRenderColorVertNoLight);
  stage.BeginPass();
  if (WandViews::ShowsPublished(s, state)) DrawPublishedDX(engine, s, state, stage);
  // The live data below is read without the engine lock, and only while the solver is not running.
  if (state <= kCalibrationWandingComplete && !engine.SolverRunning()) {
    const std::deque<cWandPoint>& points = engine.Points();
    if (!points.empty()) {
      std::vector<CDXColorVertex> lines;
      WandViews::ForEachMarkerPair(points, [&](const cWandPoint& a, const cWandPoint& c) {
        // The pair's share becomes its opacity, so weakly supported pairs look fainter.
        const float colour[4] = {0.3f, 0.3f, 1.0f, a.pairShare};
        lines.push_back(ColourVertex(static_cast<float>(a.position.x), static_cast<float>(a.position.y),
                                     static_cast<float>(a.position.z), colour));
        lines.push_back(ColourVertex(static_cast<float>(c.position.x), static_cast<float>(c.position.y),
                                     static_cast<float>(c.position.z), colour));
      });
      stage.SetWorldMatrix(Identity(), true);
      if (!lines.empty()) stage.DrawPrimitiveUP(GL_LINES, lines.data(), static_cast<int>(lines.size()));
    }
    for (int i = 0; i < engine.CameraCount(); ++i) {
      const cCalibrationCamera& camera = *engine.Camera(i);
      // Recorded rays appear only when there are no live points; otherwise the marker pairs stand
      // in for them and just the camera bodies are added.
      if (points.empty()) {
        DrawRecordRaysDX(stage, camera, s);
      } else {
        stage.SetWorldMatrix(Identity(), true);
        if (s.solverVisualizations) DrawBodyDX(stage, camera);
      }
    }
  }
  stage.EndPass();
  // The render sets and other modules after this one expect the identity world.
  stage.SetWorldMatrix(Identity(), true);
}

}  // namespace CalibrationViews
