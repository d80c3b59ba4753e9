#include "modules/calibration/ui/calibration_views.h"

#include "app/views/stage/dx_engine.h"
#include "camera/markers/stationary_marker_detector.h"
#include "modules/calibration/calibration_engine.h"
#include "render/context/gl.h"
#include "render/views/view_primitives.h"
#include "tracking/core/sphere_drawing.h"

#include <algorithm>
#include <cmath>

namespace CalibrationViews {

namespace {

constexpr uint32_t kBlue180 = 0xB4FF0000;
constexpr uint32_t kOrange180 = 0xB41E64FF;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr float kMarkerRadius = 0.01f;
constexpr float kSpotHalf = 10.0f;  // the stationary spot's square is 20 pixels wide
constexpr float kHypothesisColour[3] = {0.6f, 0.0f, 1.0f};

void Unpack(uint32_t c, float out[4]) {
  out[0] = (c & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = ((c >> 16) & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

void PackedColour(uint32_t c) {
  float f[4];
  Unpack(c, f);
  glColor4fv(f);
}

// The drawing changes blending, depth, culling and polygon modes as it goes; the scene
// around it gets its own state back.
class SavedState {
 public:
  SavedState() {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
  }
  ~SavedState() { glPopAttrib(); }
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;
};

// Releases a lock only when it was taken without waiting.
class TryGuard {
 public:
  explicit TryGuard(Visorium::cLock& lock) : mLock(lock), mHeld(lock.TryEnter()) {}
  ~TryGuard() {
    if (mHeld) mLock.Leave();
  }
  TryGuard(const TryGuard&) = delete;
  TryGuard& operator=(const TryGuard&) = delete;
  bool Held() const { return mHeld; }

 private:
  Visorium::cLock& mLock;
  bool mHeld;
};

void Vertex2(const double p[2]) { glVertex3d(p[0], p[1], 0.0); }

bool Solving(int state) { return state >= kCalibrationInitialPosition && state <= kCalibrationGlobalFinal; }

// The published part is drawn from state 4 on, and never for an error.
bool ShowsPublished(const cCalibrationOptions& options, int state) {
  return options.solverVisualizations == 1 && state > kCalibrationInitialPosition && state != kCalibrationError;
}
bool ShowsProjectionError(const cCalibrationOptions& options, int state) {
  return options.showProjectionError == 1 && state > kCalibrationRefineInitial && state <= kCalibrationComplete;
}

// Continuous apply on every draw while solving; only when the engine lock is free now
// (it is recursive, so the apply's own lock then passes); otherwise the tick applies it
// within the second.
void ContinuousApply(cCalibrationEngine& engine, const cCalibrationOptions& options) {
  if (options.applyResult != 1 || !Solving(engine.State())) return;
  TryGuard lock(engine.EngineLock());
  if (!lock.Held()) return;
  engine.ApplyTimer().Start();
  engine.ApplySolution(0.0f);
}

const std::deque<cWandSample>& CoverageList(const cCalibrationCamera& camera) {
  return camera.workingSet.empty() ? camera.samples : camera.workingSet;
}

// A camera record's 2D samples while wanding, and the stationary spots it blocks.
void DrawSampleCoverage(const cCalibrationCamera& camera, const cCalibrationOptions& options, int cameraCount) {
  const std::deque<cWandSample>& list = CoverageList(camera);
  const int count = static_cast<int>(list.size());
  const int step = CoverageStep(count, cameraCount);
  BlendOn();
  glDepthFunc(GL_ALWAYS);
  glBegin(GL_LINES);
  for (int k = 0; k < count; k += step) {
    const cWandSample& s = list[static_cast<size_t>(k)];
    if (!s.found) continue;
    const float alpha = s.coverage * s.coverage;
    glColor4f(camera.colour[0], camera.colour[1], camera.colour[2], alpha);
    Vertex2(s.a);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    Vertex2(s.c);
  }
  glEnd();
  if (options.stationaryMarkers == 1) {
    const Core::cStationaryMarkerDetector& spots = camera.Stationary();
    glColor4f(1.0f, 0.2f, 0.2f, 0.7f);
    for (int i = 0; i < spots.SpotCount(); ++i) {
      const Core::StationarySpot* spot = spots.Spot(i);
      if (!spot || !spot->active) continue;
      DrawRectOutline(spot->x - kSpotHalf, spot->y - kSpotHalf, spot->x + kSpotHalf, spot->y + kSpotHalf);
    }
  }
  glDisable(GL_BLEND);
  glDepthFunc(GL_LESS);
}

// The measured (camera colour) and reprojected (white) wand ends of a result entry as a
// closed zig-zag, then the lens's centre crosses and distortion grid.
void DrawSolvedCoverage(const cCalibrationResult::CameraEntry& entry, const float colour[3],
                        const cCalibrationOptions& options) {
  const auto& d = entry.drawing;
  const size_t n = std::min(d.size(), static_cast<size_t>(kMaxDrawingEntries));
  glBegin(GL_LINES);
  for (size_t j = 0; j < n; ++j) {
    const size_t next = j + 1 < n ? j + 1 : 0;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    Vertex2(d[j].projectionA);
    Vertex2(d[j].projectionC);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    Vertex2(d[j].correctedA);
    Vertex2(d[j].correctedC);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    Vertex2(d[next].projectionA);
    Vertex2(d[j].projectionC);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    Vertex2(d[next].correctedA);
    Vertex2(d[j].correctedC);
  }
  glEnd();
  if (!entry.hasSolution || options.showLensDistortion != 1) return;
  const cIntrinsics& lens = entry.intrinsics;
  const double w = lens.imageWidth, h = lens.imageHeight;
  const float e = static_cast<float>(w / 14.0);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  DrawCross(static_cast<float>(w / 2), static_cast<float>(h / 2), e);
  glColor4f(colour[0], colour[1], colour[2], 1.0f);
  DrawCross(static_cast<float>(lens.cx), static_cast<float>(lens.cy), e / 2);
  glColor4f(colour[0], colour[1], colour[2], 0.6f);
  for (const GridStrip& strip : DistortionGrid(lens)) {
    glBegin(GL_LINE_STRIP);
    for (size_t k = 0; k + 1 < strip.points.size(); k += 2) glVertex3f(strip.points[k], strip.points[k + 1], 0.0f);
    glEnd();
  }
}

void DrawBody(const double position[3], const double orientation[9]) {
  glPushMatrix();
  glEnable(GL_DEPTH_TEST);
  const Mat4 m = CameraBodyTransform(position, orientation);
  glMultMatrixf(m.m);
  glPushMatrix();
  glScalef(0.8f, 0.8f, 0.8f);
  glTranslatef(0.0f, 0.0f, 0.04f);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glPolygonMode(GL_FRONT, GL_LINE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  const float apex[3] = {0.0f, 0.0f, -0.2f};
  const float sides[4][2][2] = {{{0.1f, 0.075f}, {-0.1f, 0.075f}},
                                {{0.1f, -0.075f}, {0.1f, 0.075f}},
                                {{-0.1f, -0.075f}, {0.1f, -0.075f}},
                                {{-0.1f, 0.075f}, {-0.1f, -0.075f}}};
  glBegin(GL_TRIANGLES);
  for (const auto& side : sides) {
    glVertex3f(side[0][0], side[0][1], 0.0f);
    glVertex3fv(apex);
    glVertex3f(side[1][0], side[1][1], 0.0f);
  }
  glEnd();
  glBegin(GL_QUADS);
  glVertex3f(-0.1f, 0.075f, 0.0f);
  glVertex3f(-0.1f, -0.075f, 0.0f);
  glVertex3f(0.1f, -0.075f, 0.0f);
  glVertex3f(0.1f, 0.075f, 0.0f);
  glEnd();
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glPopMatrix();
  glPopMatrix();
}

// The three diamonds of a marker quad, one in each axis plane.
constexpr float kDiamonds[3][4][3] = {{{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}},
                                      {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}},
                                      {{0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}}};

// Inside glBegin(GL_QUADS): the vertices placed in the world, so that thousands of quads
// go in one batch rather than a matrix each.
void MarkerQuadVertices(float x, float y, float z, float size) {
  for (const auto& diamond : kDiamonds)
    for (const auto& v : diamond) glVertex3f(x + size * v[0], y + size * v[1], z + size * v[2]);
}

// A camera record's newest samples in 3D while wanding, fading with age, then its body.
void DrawWandingRays(const cCalibrationCamera& camera, const cCalibrationOptions& options) {
  if (options.wandingProjection == 1) {
    BlendOn();
    glDepthMask(GL_FALSE);
    glBegin(GL_LINES);
    int n = kRaySamples;
    for (auto it = camera.samples.rbegin(); it != camera.samples.rend() && n > 0; ++it, --n) {
      if (!it->found) continue;
      const float alpha = static_cast<float>(n) / kRaySamples;
      glColor4f(camera.colour[0], camera.colour[1], camera.colour[2], alpha);
      glVertex3dv(it->EstimateA());
      glColor4f(1.0f, 1.0f, 1.0f, alpha);
      glVertex3dv(it->EstimateC());
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  if (options.solverVisualizations == 1) DrawBody(camera.pose.position, camera.pose.orientation);
}

// The published result: camera bodies, the hypotheses around them, the wand samples.
void DrawPublished(cCalibrationEngine& engine, const cCalibrationOptions& options, int state) {
  TryGuard lock(engine.EngineLock());
  if (!lock.Held()) return;  // the solver is publishing: this frame goes without
  const cCalibrationResult& r = engine.PublishedResult();
  const int published = std::clamp(r.cameraCount, 0, kMaxCalibrationCameras);
  if (options.showCameras == 1) {
    for (int i = 0; i < published; ++i) DrawBody(r.cameras[i].pose.position, r.cameras[i].pose.orientation);
    glDepthMask(GL_FALSE);
    BlendOn();
    glColor4f(kHypothesisColour[0], kHypothesisColour[1], kHypothesisColour[2], 0.1f);
    glBegin(GL_QUADS);
    for (int i = 0; i < published; ++i) {
      const double* p = r.cameras[i].pose.position;
      for (const auto& h : r.cameras[i].hypotheses) {
        MarkerQuadVertices(static_cast<float>(p[0] + h[0]), static_cast<float>(p[1] + h[1]),
                           static_cast<float>(p[2] + h[2]), kQuadSize);
      }
    }
    glEnd();
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  if (ShowsProjectionError(options, state)) {
    BlendOn();
    glBegin(GL_QUADS);
    for (const cCalibrationResult::Display& d : r.display) {
      PackedColour(QualityColour(options.residualDisplayLimit, d.gapA));
      MarkerQuadVertices(d.a[0], d.a[1], d.a[2], kQuadSize);
      PackedColour(QualityColour(options.residualDisplayLimit, d.gapC));
      MarkerQuadVertices(d.c[0], d.c[1], d.c[2], kQuadSize);
    }
    glEnd();
    glBegin(GL_LINES);
    for (const cCalibrationResult::Display& d : r.display) {
      PackedColour(WandLineColour(options.wandErrorDisplayLimit, d.wandError));
      glVertex3fv(d.a.data());
      glVertex3fv(d.c.data());
    }
    glEnd();
    glDisable(GL_BLEND);
  }
}

// The triangulated wand markers in pairs: an A point followed by the C point whose
// partner it is. Calls `pair`(a, c) for each.
template <class Pair>
void ForEachMarkerPair(const std::deque<cWandPoint>& points, Pair pair) {
  for (size_t i = 0; i + 1 < points.size();) {
    const cWandPoint& a = points[i];
    const cWandPoint& c = points[i + 1];
    if (c.partner != &a) {
      ++i;  // not a pair's head: look on from the next point
      continue;
    }
    pair(a, c);
    i += 2;
  }
}

void DrawWandMarkers(const std::deque<cWandPoint>& points) {
  BlendOn();
  ForEachMarkerPair(points, [](const cWandPoint& a, const cWandPoint& c) {
    const float f = a.pairShare;
    glColor4f(1.0f, 1.0f, 1.0f, f);
    DrawSphere(static_cast<float>(c.position.x), static_cast<float>(c.position.y), static_cast<float>(c.position.z),
               kMarkerRadius);
    DrawSphere(static_cast<float>(a.position.x), static_cast<float>(a.position.y), static_cast<float>(a.position.z),
               kMarkerRadius);
    glColor4f(0.3f, 0.3f, 1.0f, f);
    glBegin(GL_LINES);
    glVertex3d(a.position.x, a.position.y, a.position.z);
    glVertex3d(c.position.x, c.position.y, c.position.z);
    glEnd();
  });
  glDisable(GL_BLEND);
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
void DrawRecordRaysDX(CDXEngine& stage, const cCalibrationCamera& camera, const cCalibrationOptions& options) {
  if (options.wandingProjection == 1) {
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
  if (options.solverVisualizations == 1) DrawBodyDX(stage, camera);
}

void DrawPublishedDX(cCalibrationEngine& engine, const cCalibrationOptions& options, int state, CDXEngine& stage) {
  TryGuard lock(engine.EngineLock());
  if (!lock.Held()) return;
  const cCalibrationResult& r = engine.PublishedResult();
  const int published = std::clamp(r.cameraCount, 0, kMaxCalibrationCameras);
  if (options.showCameras == 1) {
    for (int i = 0; i < published; ++i) DrawCameraBodyDX(stage, r.cameras[i].pose.position, r.cameras[i].pose.orientation);
    const float colour[4] = {kHypothesisColour[0], kHypothesisColour[1], kHypothesisColour[2], 0.5f};
    std::vector<CDXColorVertex> quads;
    for (int i = 0; i < published; ++i) {
      const double* p = r.cameras[i].pose.position;
      for (const auto& h : r.cameras[i].hypotheses) {
        AppendMarkerQuad(quads, static_cast<float>(p[0] + h[0]), static_cast<float>(p[1] + h[1]),
                         static_cast<float>(p[2] + h[2]), kQuadSize, colour);
      }
    }
    stage.SetWorldMatrix(Identity(), true);
    stage.SetCullNone(true);
    if (!quads.empty()) stage.DrawPrimitiveUP(GL_TRIANGLES, quads.data(), static_cast<int>(quads.size()));
    stage.SetCullNone(false);
  }
  if (ShowsProjectionError(options, state) && !r.display.empty()) {
    std::vector<CDXColorVertex> quads, lines;
    quads.reserve(r.display.size() * 36);
    lines.reserve(r.display.size() * 2);
    for (const cCalibrationResult::Display& d : r.display) {
      float colour[4];
      Unpack(QualityColour(options.residualDisplayLimit, d.gapA), colour);
      AppendMarkerQuad(quads, d.a[0], d.a[1], d.a[2], kQuadSize, colour);
      Unpack(QualityColour(options.residualDisplayLimit, d.gapC), colour);
      AppendMarkerQuad(quads, d.c[0], d.c[1], d.c[2], kQuadSize, colour);
      Unpack(WandLineColour(options.wandErrorDisplayLimit, d.wandError), colour);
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

int CoverageStep(int sampleCount, int cameraCount) {
  const long long drawn = static_cast<long long>(std::max(sampleCount, 0)) * std::max(cameraCount, 0) / kCoverageSamples;
  return static_cast<int>(std::clamp<long long>(drawn, 1, 1 << 30));
}

uint32_t QualityColour(double residualScaleMM, float error) {
  const float scale = static_cast<float>(residualScaleMM / 1000.0);
  const float t = scale == 0.0f ? 0.0f : error / scale;
  if (scale == 0.0f || !(t > 0.0f)) return kBlue180;
  if (t >= 1.0f) return kRed;
  const uint32_t red = static_cast<uint32_t>(255.0f * t);
  const uint32_t blue = static_cast<uint32_t>(255.0f - 255.0f * t);
  const uint32_t alpha = static_cast<uint32_t>(180.0f + 75.0f * t);
  return red | (blue << 16) | (alpha << 24);
}

uint32_t WandLineColour(double wandScaleMM, float wandError) {
  const float limit = static_cast<float>(wandScaleMM / 1000.0);
  if (wandError > limit) return kRed;
  return cCalibrationEngine::BlendColour(wandError, 0.0, limit, kBlue180, kOrange180);
}

std::vector<GridStrip> DistortionGrid(const cIntrinsics& lens) {
  std::vector<GridStrip> strips;
  const float w = static_cast<float>(lens.imageWidth), h = static_cast<float>(lens.imageHeight);
  if (!(w > 0.0f) || !(h > 0.0f) || !(lens.fx != 0.0) || !(lens.fy != 0.0)) return strips;
  const int rows = static_cast<int>(h * 12.0f / w);
  if (rows <= 0) return strips;
  const float dx = w / 12.0f, dy = h / static_cast<float>(rows);
  const float left = static_cast<float>(lens.cx - lens.imageWidth / 2.0);
  const float top = static_cast<float>(lens.cy - lens.imageHeight / 2.0);
  const float x0 = w / 2.0f - dx * 6.0f + left;
  const float y0 = h / 2.0f - static_cast<float>(rows / 2) * dy + top;
  const float right = left + w + 1.0f, bottom = top + h + 1.0f;
  auto distort = [&](float x, float y, GridStrip*& strip) {
    const double u = (x - lens.cx) / lens.fx, v = (y - lens.cy) / lens.fy;
    const double s = u * u + v * v;
    const double f = lens.k2 * s * s + (lens.k1 * s + 1.0) + lens.k3 * s * s * s;
    if (!(f > 0.0)) {
      strip = nullptr;
      return;
    }
    if (!strip) strip = &strips.emplace_back();
    strip->points.push_back(static_cast<float>(u / f * lens.fx + lens.cx));
    strip->points.push_back(static_cast<float>(v / f * lens.fy + lens.cy));
  };
  for (float y = y0; y <= bottom; y += dy) {
    GridStrip* strip = nullptr;
    for (float x = x0; x <= right; x += dx) distort(x, y, strip);
  }
  for (float x = x0; x <= right; x += dx) {
    GridStrip* strip = nullptr;
    for (float y = y0; y <= bottom; y += dy) distort(x, y, strip);
  }
  return strips;
}

Mat4 CameraBodyTransform(const double position[3], const double orientation[9]) {
  // The orientation with its third row and column negated (the view's z flip on both
  // sides), inverted as an affine matrix; then the position, then the flip itself.
  const double* R = orientation;
  Mat4 rotation;
  rotation.Set(static_cast<float>(R[0]), static_cast<float>(R[1]), static_cast<float>(-R[2]), 0.0f,
               static_cast<float>(R[3]), static_cast<float>(R[4]), static_cast<float>(-R[5]), 0.0f,
               static_cast<float>(-R[6]), static_cast<float>(-R[7]), static_cast<float>(R[8]), 0.0f,
               0.0f, 0.0f, 0.0f, 1.0f);
  rotation.InvertRigid();  // the affine inverse: last column dropped, adjugate over the determinant
  Mat4 place;
  place.Translation(static_cast<float>(position[0]), static_cast<float>(position[1]), static_cast<float>(-position[2]));
  Mat4 flip;
  flip.Identity();
  flip.m[10] = -1.0f;
  Mat4 out;
  Mat4::Multiply(out, rotation, place);
  Mat4::Multiply(out, out, flip);
  return out;
}

Mat4 CameraBodyWorldDX(const double position[3], const double orientation[9]) {
  const double* R = orientation;
  auto f = [](double v) { return static_cast<float>(v); };
  Mat4 w;
  w.Set(f(-R[0]), f(-R[3]), f(-R[6]), 0.0f,  //
        f(R[1]), f(R[4]), f(R[7]), 0.0f,     //
        f(-R[2]), f(-R[5]), f(-R[8]), 0.0f,  //
        f(position[0]), f(position[1]), f(position[2]), 1.0f);
  Mat4 lift, scale, out;
  lift.Translation(0.0f, 0.0f, 0.04f);
  scale.Identity();
  scale.m[0] = scale.m[5] = scale.m[10] = 0.8f;
  Mat4::Multiply(out, lift, scale);
  Mat4::Multiply(out, out, w);
  return out;
}

void AppendMarkerQuad(std::vector<CDXColorVertex>& out, float x, float y, float z, float size, const float colour[4]) {
  for (const auto& d : kDiamonds) {
    // The fan (0, 1, 2, 3) as its two triangles.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) out.push_back(ColourVertex(x + size * d[k][0], y + size * d[k][1], z + size * d[k][2], colour));
  }
}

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
  const CDXColorVertex base[5] = {
      ColourVertex(-0.1f, 0.075f, 0.0f, white), ColourVertex(-0.1f, -0.075f, 0.0f, white),
      ColourVertex(0.1f, -0.075f, 0.0f, white), ColourVertex(0.1f, 0.075f, 0.0f, white),
      ColourVertex(-0.1f, 0.075f, 0.0f, white)};
  stage.DrawPrimitiveUP(GL_LINE_STRIP, base, 5);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void DrawWandingRaysDX(CDXEngine& stage, const std::vector<double>& endsA, const std::vector<double>& endsC,
                       const float colour[3]) {
  stage.SetWorldMatrix(Identity(), true);
  const size_t count = std::min(endsA.size(), endsC.size()) / 3;
  std::vector<CDXColorVertex> lines;
  lines.reserve(count * 2);
  // Newest last; the newest is opaque, each older one fades by 1 / kRaySamples.
  for (size_t k = 0; k < count; ++k) {
    const double* a = &endsA[3 * k];
    const double* c = &endsC[3 * k];
    if (!std::isfinite(a[0]) || !std::isfinite(c[0])) continue;
    const float alpha = static_cast<float>(kRaySamples - static_cast<int>(count - 1 - k)) / kRaySamples;
    if (!(alpha > 0.0f)) continue;
    const float from[4] = {colour[0], colour[1], colour[2], alpha};
    const float to[4] = {1.0f, 1.0f, 1.0f, alpha};
    lines.push_back(ColourVertex(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]), from));
    lines.push_back(ColourVertex(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), to));
  }
  if (!lines.empty()) stage.DrawPrimitiveUP(GL_LINES, lines.data(), static_cast<int>(lines.size()));
}

void DrawCameraCoverage(cCalibrationEngine& engine, const cCalibrationOptions& options, int cameraId) {
  const int cameras = engine.CameraCount();
  int index = -1;
  for (int i = 0; i < cameras && index < 0; ++i) {
    if (engine.Camera(i)->cameraId == cameraId) index = i;
  }
  if (index < 0) return;
  const cCalibrationCamera& camera = *engine.Camera(index);
  const int state = engine.State();
  SavedState saved;
  if (state <= kCalibrationWandingComplete) {
    // Camera records change only on this thread while the solver is not running.
    if (!engine.SolverRunning()) DrawSampleCoverage(camera, options, cameras);
    return;
  }
  if (options.solverVisualizations != 1) return;
  TryGuard lock(engine.EngineLock());
  if (!lock.Held()) return;
  const cCalibrationResult& r = engine.PublishedResult();
  BlendOn();
  DrawSolvedCoverage(r.cameras[static_cast<size_t>(index)], camera.colour, options);
  glDisable(GL_BLEND);
}

void Draw3D(cCalibrationEngine& engine, const cCalibrationOptions& options) {
  ContinuousApply(engine, options);
  const int state = engine.State();
  SavedState saved;
  if (ShowsPublished(options, state)) DrawPublished(engine, options, state);
  if (state > kCalibrationWandingComplete || engine.SolverRunning()) return;
  const std::deque<cWandPoint>& points = engine.Points();
  if (!points.empty()) DrawWandMarkers(points);
  for (int i = 0; i < engine.CameraCount(); ++i) {
    const cCalibrationCamera& camera = *engine.Camera(i);
    if (points.empty()) {
      DrawWandingRays(camera, options);
    } else if (options.solverVisualizations == 1) {
      DrawBody(camera.pose.position, camera.pose.orientation);
    }
  }
}

void DrawDXView(cCalibrationEngine& engine, const cCalibrationOptions& options, CDXEngine& stage) {
  ContinuousApply(engine, options);
  const int state = engine.State();
  stage.SetTechnique(kTechRenderColorVertNoLight);
  stage.BeginPass();
  if (ShowsPublished(options, state)) DrawPublishedDX(engine, options, state, stage);
  if (state <= kCalibrationWandingComplete && !engine.SolverRunning()) {
    const std::deque<cWandPoint>& points = engine.Points();
    if (!points.empty()) {
      std::vector<CDXColorVertex> lines;
      ForEachMarkerPair(points, [&](const cWandPoint& a, const cWandPoint& c) {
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
      if (points.empty()) {
        DrawRecordRaysDX(stage, camera, options);
      } else {
        stage.SetWorldMatrix(Identity(), true);
        if (options.solverVisualizations == 1) DrawBodyDX(stage, camera);
      }
    }
  }
  stage.EndPass();
  // The render sets and other modules after this one expect the identity world.
  stage.SetWorldMatrix(Identity(), true);
}

}  // namespace CalibrationViews
