#include "modules/spanrigcalibration/ui/calibration_views.h"

#include "camera/markers/stationary_marker_detector.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/first_tool_shared.h"
#include "render/context/gl.h"
#include "render/views/view_primitives.h"
#include "tracking/core/sphere_drawing.h"

#include <algorithm>
#include <cmath>

namespace SpanrigViews {

namespace {

constexpr uint32_t kBlue180 = 0xB4FF0000;
constexpr uint32_t kOrange180 = 0xB41E64FF;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr float kQuadSize = 0.022f;
constexpr float kMarkerRadius = 0.01f;
constexpr float kSpotHalf = 10.0f;  // the stationary spot's square is 20 pixels wide

void PackedColour(uint32_t c) {
  glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, (c >> 24) / 255.0f);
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

// A camera record's 2D samples while wanding, and the stationary spots it blocks.
void DrawSampleCoverage(const Spanrig::cWandCamera& camera, const cCalibrationSettings2& settings, int cameraCount) {
  const std::deque<Spanrig::cWandSample>& list = camera.working.empty() ? camera.samples : camera.working;
  const int count = static_cast<int>(list.size());
  const int step = CoverageStep(count, cameraCount);
  BlendOn();
  glDepthFunc(GL_ALWAYS);
  glBegin(GL_LINES);
  for (int k = 0; k < count; k += step) {
    const Spanrig::cWandSample& s = list[static_cast<size_t>(k)];
    if (!s.valid) continue;
    const float alpha = s.visibleFraction * s.visibleFraction;
    glColor4f(camera.colour[0], camera.colour[1], camera.colour[2], alpha);
    Vertex2(s.a);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    Vertex2(s.c);
  }
  glEnd();
  if (settings.blockStationaryMarkers == 1) {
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

// The measured (camera colour) and reprojected (white) wand ends of a result slot as a
// closed zig-zag, then the lens's centre crosses and distortion grid.
void DrawSolvedCoverage(const Spanrig::cCameraResult& slot, const float colour[3], const cCalibrationSettings2& settings) {
  const int n = std::clamp(slot.drawnCount, 0, Spanrig::kMaxDrawnSamples);
  glBegin(GL_LINES);
  for (int j = 0; j < n; ++j) {
    const int next = j + 1 < n ? j + 1 : 0;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    Vertex2(slot.projectedA[j]);
    Vertex2(slot.projectedC[j]);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    Vertex2(slot.correctedA[j]);
    Vertex2(slot.correctedC[j]);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    Vertex2(slot.projectedA[next]);
    Vertex2(slot.projectedC[j]);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    Vertex2(slot.correctedA[next]);
    Vertex2(slot.correctedC[j]);
  }
  glEnd();
  if (!slot.valid || settings.showLensDistortion != 1) return;
  const Spanrig::cLensModel& lens = slot.lens;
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

// The three diamonds of a marker quad, one in each axis plane, inside glBegin(GL_QUADS).
void MarkerQuadVertices(float x, float y, float z, float size) {
  static const float kDiamonds[12][3] = {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0},  {0, 1, 0},  //
                                         {0, 0, -1}, {-1, 0, 0}, {0, 0, 1},  {1, 0, 0},  //
                                         {0, 0, -1}, {0, 1, 0},  {0, 0, 1},  {0, -1, 0}};
  for (const auto& v : kDiamonds) glVertex3f(x + size * v[0], y + size * v[1], z + size * v[2]);
}

// A camera record's newest samples in 3D while wanding, fading with age, then its body.
void DrawWandingRays(const Spanrig::cWandCamera& camera, const cCalibrationSettings2& settings) {
  if (settings.showWandingProjection == 1) {
    BlendOn();
    glDepthMask(GL_FALSE);
    glBegin(GL_LINES);
    int n = kRaySamples;
    for (auto it = camera.samples.rbegin(); it != camera.samples.rend() && n > 0; ++it, --n) {
      if (!it->valid) continue;
      const float alpha = static_cast<float>(n) / kRaySamples;
      glColor4f(camera.colour[0], camera.colour[1], camera.colour[2], alpha);
      glVertex3dv(it->worldA);
      glColor4f(1.0f, 1.0f, 1.0f, alpha);
      glVertex3dv(it->worldC);
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  if (settings.showSolverVisualizations.Get() == 1) DrawBody(camera.pose.position, camera.pose.orientation);
}

void DrawPublished(cCalibrationEngine2& engine, const cCalibrationSettings2& settings, int state) {
  TryGuard result(engine.ResultLock());
  if (!result.Held()) return;  // the solver is publishing: this frame goes without
  const Spanrig::cCalibrationResult& r = engine.Result();
  const int slots = std::clamp(r.cameraCount, 0, static_cast<int>(r.cameras.size()));
  if (settings.showCameras == 1) {
    for (int i = 0; i < slots; ++i) DrawBody(r.cameras[i].pose.position, r.cameras[i].pose.orientation);
    // The second engine's slots carry no offset points.
  }
  if (settings.showProjectionError.Get() == 1 && state > Spanrig::kStateRefineInitial &&
      state <= Spanrig::kStateComplete) {
    BlendOn();
    const int count = std::clamp(r.displayCount, 0, static_cast<int>(r.display.size()));
    // Up to 30000 samples: one batch of quads and one of lines rather than a matrix each.
    glBegin(GL_QUADS);
    for (int k = 0; k < count; ++k) {
      const Spanrig::cDisplayEntry& d = r.display[static_cast<size_t>(k)];
      PackedColour(QualityColour(settings.residualErrorScale, d.gapA));
      MarkerQuadVertices(d.a[0], d.a[1], d.a[2], kQuadSize);
      PackedColour(QualityColour(settings.residualErrorScale, d.gapC));
      MarkerQuadVertices(d.c[0], d.c[1], d.c[2], kQuadSize);
    }
    glEnd();
    glBegin(GL_LINES);
    for (int k = 0; k < count; ++k) {
      const Spanrig::cDisplayEntry& d = r.display[static_cast<size_t>(k)];
      PackedColour(WandLineColour(settings.wandErrorScale, d.wandError));
      glVertex3fv(d.a);
      glVertex3fv(d.c);
    }
    glEnd();
    glDisable(GL_BLEND);
  }
}

void DrawWandMarkers(const std::deque<Spanrig::cWandMarker3D>& markers) {
  BlendOn();
  for (size_t i = 0; i + 1 < markers.size();) {
    const Spanrig::cWandMarker3D& a = markers[i];
    const Spanrig::cWandMarker3D& c = markers[i + 1];
    if (c.partner != &a) {
      ++i;  // not a pair's head: look on from the next marker
      continue;
    }
    const float f = a.pairFraction;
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
    i += 2;
  }
  glDisable(GL_BLEND);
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
  return Spanrig::BlendColour(wandError, 0.0, limit, kBlue180, kOrange180);
}

std::vector<GridStrip> DistortionGrid(const Spanrig::cLensModel& lens) {
  std::vector<GridStrip> strips;
  const float w = static_cast<float>(lens.imageWidth), h = static_cast<float>(lens.imageHeight);
  const int rows = static_cast<int>(h * 12.0f / w);
  if (!(w > 0.0f) || !(h > 0.0f) || rows <= 0 || !(lens.fx != 0.0) || !(lens.fy != 0.0)) return strips;
  const float dx = w / 12.0f, dy = h / static_cast<float>(rows);
  const float left = static_cast<float>(lens.cx - lens.imageWidth / 2.0);
  const float top = static_cast<float>(lens.cy - lens.imageHeight / 2.0);
  const float x0 = w / 2.0f - dx * 6.0f + left;
  const float y0 = h / 2.0f - static_cast<float>(rows / 2) * dy + top;
  const float right = left + w + 1.0f, bottom = top + h + 1.0f;
  // The radial terms act on offsets over the image width (the height over the width
  // divided by the pixel aspect), as the lens model's own correction uses them; dividing
  // by the radial factor undoes the correction. Where the factor is no longer positive,
  // or sends a point more than an image's width or height from the principal point, the
  // lens model has left its image, and the line breaks there.
  const double nx = lens.imageWidth;
  const double ny = nx / (lens.separateFocal ? lens.fx / lens.fy : lens.aspect);
  if (!std::isfinite(ny) || ny == 0.0) return strips;
  auto distort = [&](float x, float y, GridStrip*& strip) {
    const double u = (x - lens.cx) / nx, v = (y - lens.cy) / ny;
    const double s = u * u + v * v;
    const double f = lens.k2 * s * s + (lens.k1 * s + 1.0) + lens.k3 * s * s * s;
    const double px = u / f * nx, py = v / f * ny;
    if (!(f > 0.0) || !(std::fabs(px) <= lens.imageWidth) || !(std::fabs(py) <= lens.imageHeight)) {
      strip = nullptr;
      return;
    }
    if (!strip) strip = &strips.emplace_back();
    strip->points.push_back(static_cast<float>(px + lens.cx));
    strip->points.push_back(static_cast<float>(py + lens.cy));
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
  rotation.InvertRigid();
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

void DrawCameraCoverage(cCalibrationEngine2& engine, const cCalibrationSettings2& settings, int serial) {
  const int cameras = engine.CameraCount();
  int index = -1;
  for (int i = 0; i < cameras && index < 0; ++i) {
    if (engine.Camera(i)->serial == serial) index = i;
  }
  if (index < 0) return;
  const Spanrig::cWandCamera& camera = *engine.Camera(index);
  const int state = engine.State();
  SavedState saved;
  if (state <= Spanrig::kStateWandingComplete) {
    // Camera records change only on this thread while the solver is not running.
    if (!engine.SolverRunning()) DrawSampleCoverage(camera, settings, cameras);
    return;
  }
  if (settings.showSolverVisualizations.Get() != 1) return;
  TryGuard result(engine.ResultLock());
  if (!result.Held()) return;
  const Spanrig::cCalibrationResult& r = engine.Result();
  if (index >= static_cast<int>(r.cameras.size())) return;
  BlendOn();
  DrawSolvedCoverage(r.cameras[static_cast<size_t>(index)], camera.colour, settings);
  glDisable(GL_BLEND);
}

void Draw3D(cCalibrationEngine2& engine, const cCalibrationSettings2& settings) {
  const int state = engine.State();
  if (settings.applyResult == 1 && state >= Spanrig::kStateInitialPosition && state <= Spanrig::kStateGlobalFinal) {
    // Applied only when the result lock is free now (it is recursive, so the apply's own
    // lock then passes); otherwise the tick applies it within the second.
    TryGuard result(engine.ResultLock());
    if (result.Held()) {
      engine.ApplyTimer().Start();
      engine.ApplySolution(0.0f);
    }
  }
  SavedState saved;
  if (settings.showSolverVisualizations.Get() == 1 && state > Spanrig::kStateInitialPosition &&
      state != Spanrig::kStateError) {
    DrawPublished(engine, settings, state);
  }
  if (state > Spanrig::kStateWandingComplete || engine.SolverRunning()) return;
  const std::deque<Spanrig::cWandMarker3D>& markers = engine.Markers();
  if (!markers.empty()) DrawWandMarkers(markers);
  for (int i = 0; i < engine.CameraCount(); ++i) {
    const Spanrig::cWandCamera& camera = *engine.Camera(i);
    if (markers.empty()) {
      DrawWandingRays(camera, settings);
    } else if (settings.showSolverVisualizations.Get() == 1) {
      DrawBody(camera.pose.position, camera.pose.orientation);
    }
  }
}

}  // namespace SpanrigViews
