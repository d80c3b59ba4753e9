#pragma once

#include "camera/util/lock.h"
#include "common/src/types/mat4.h"
#include "render/context/gl.h"
#include "render/views/view_primitives.h"
#include "tracking/core/sphere_drawing.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace Core {
class cStationaryMarkerDetector;
}  // namespace Core

// The drawing both wand calibration tools share: over a 2D camera view (the wand samples
// the camera has seen while wanding; the measured and reprojected wand ends and the lens
// distortion once solving) and in the OpenGL 3D view (camera bodies, the offset points of
// the tools that publish them and the wand samples coloured by their errors while
// solving; the wand markers and each camera's recent samples while wanding). User-
// interface thread, with the module's lock held. Drawing reads only what the solver
// published, and only tries the result lock: a frame drawn while the solver publishes
// leaves out the published part rather than wait for it.
//
// Each tool reads its own engine through a `Tool` adapter of static functions (see
// Draw3D below for what it offers); both engines number their states alike.
namespace WandViews {

// About this many 2D samples are drawn over all cameras while wanding.
constexpr int kCoverageSamples = 20000;
// At most this many of a camera's newest samples are drawn in 3D while wanding.
constexpr int kRaySamples = 1000;
// Size of the marker quads of the offset points and the wand samples (metres).
constexpr float kQuadSize = 0.022f;

// The engine states the drawing tells apart.
enum : int {
  kStateWandingComplete = 2, kStateInitialPosition, kStateRefineInitial, kStateGlobalFinal = 7, kStateComplete, kStateError
};

// The display options of a tool's settings record, read once per draw.
struct ViewSettings {
  bool solverVisualizations = false;
  bool cameras = false;
  bool projectionError = false;
  bool lensDistortion = false;
  bool wandingProjection = false;
  bool blockStationary = false;
  bool continuousApply = false;
  double residualScaleMM = 0.0;
  double wandScaleMM = 0.0;
};

// Every how many samples a camera's 2D coverage draws one.
int CoverageStep(int sampleCount, int cameraCount);

// Packed colours, red in the lowest byte: the quality colour of a marker's ray gap
// `error` (metres) on the residual error scale (mm), and the wand segment's colour
// (red above the wand error scale in mm, else blue to orange).
uint32_t QualityColour(double residualScaleMM, float error);
uint32_t WandLineColour(double wandScaleMM, float wandError);
// Each byte of a packed colour over 255.
void Unpack(uint32_t c, float out[4]);

// A lens for its distortion grid: principal point, radial terms, image size (pixels)
// and the lengths (pixels) the tool's lens model divides image offsets by before the
// radial terms act on them.
struct GridLens {
  double cx = 0.0, cy = 0.0;
  double k1 = 0.0, k2 = 0.0, k3 = 0.0;
  double imageWidth = 0.0, imageHeight = 0.0;
  double normX = 0.0, normY = 0.0;
};

// The distortion grid of a lens, each line a strip of image points: the rows first (top
// to bottom), then the columns. A line breaks where the radial factor is no longer
// positive or sends a point more than an image's width or height from the principal
// point: there the lens model has left its image.
struct GridStrip {
  std::vector<float> points;  // x, y pairs
};
std::vector<GridStrip> DistortionGrid(const GridLens& lens);

// Model-view transform of a camera body at pose (p, R) (R row-major, camera to world)
// inside the 3D hook's frame: a body point (x, y, z) lands at p + R (x, y, -z).
// Row-vector convention, so it goes to glMultMatrixf as it is.
Mat4 CameraBodyTransform(const double position[3], const double orientation[9]);

// The drawing changes blending, depth, culling and polygon modes as it goes; the scene
// around it gets its own state back.
class SavedState {
 public:
  SavedState();
  ~SavedState();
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

// The three diamonds of a marker quad, one in each axis plane.
extern const float kDiamonds[3][4][3];

// OpenGL primitives of the views.
void PackedColour(uint32_t c);
void Vertex2(const double p[2]);
void DrawBody(const double position[3], const double orientation[9]);
// Inside glBegin(GL_QUADS): the vertices placed in the world, so that thousands of quads
// go in one batch rather than a matrix each.
void MarkerQuadVertices(float x, float y, float z, float size);
// The active stationary spots a camera blocks, as 20-pixel squares.
void DrawStationarySpots(const Core::cStationaryMarkerDetector& spots);
// The image centre and principal-point crosses and the distortion grid of a solved lens.
void DrawLensOverlay(const GridLens& lens, const float colour[3]);

inline bool ShowsPublished(const ViewSettings& s, int state) {
  return s.solverVisualizations && state > kStateInitialPosition && state != kStateError;
}
inline bool ShowsProjectionError(const ViewSettings& s, int state) {
  return s.projectionError && state > kStateRefineInitial && state <= kStateComplete;
}

// The measured and reprojected wand ends of one drawn sample of a result slot.
struct SolvedEnds {
  const double* projectedA;
  const double* projectedC;
  const double* correctedA;
  const double* correctedC;
};

// A published wand sample: its ends, wand-length error and ray gaps (metres).
struct DisplaySample {
  const float* a;
  const float* c;
  float wandError, gapA, gapC;
};

// The triangulated wand markers in pairs: an A marker followed by the C marker whose
// partner it is. Calls `pair`(a, c) for each.
template <class Marker, class Pair>
void ForEachMarkerPair(const std::deque<Marker>& markers, Pair pair) {
  for (size_t i = 0; i + 1 < markers.size();) {
    const Marker& a = markers[i];
    const Marker& c = markers[i + 1];
    if (c.partner != &a) {
      ++i;  // not a pair's head: look on from the next marker
      continue;
    }
    pair(a, c);
    i += 2;
  }
}

// Continuous apply on every draw while solving; only when the result lock is free now
// (it is recursive, so the apply's own lock then passes); otherwise the tick applies it
// within the second.
template <class Tool>
void ContinuousApply(typename Tool::Engine& engine, const ViewSettings& s) {
  const int state = engine.State();
  if (!s.continuousApply || state < kStateInitialPosition || state > kStateGlobalFinal) return;
  TryGuard lock(Tool::ResultLock(engine));
  if (!lock.Held()) return;
  engine.ApplyTimer().Start();
  engine.ApplySolution(0.0f);
}

// A camera record's 2D samples while wanding, and the stationary spots it blocks.
template <class Tool>
void DrawSampleCoverage(const typename Tool::Camera& camera, const ViewSettings& s, int cameraCount) {
  const auto& list = Tool::CoverageList(camera);
  const int count = static_cast<int>(list.size());
  const int step = CoverageStep(count, cameraCount);
  BlendOn();
  glDepthFunc(GL_ALWAYS);
  glBegin(GL_LINES);
  for (int k = 0; k < count; k += step) {
    const auto& sample = list[static_cast<size_t>(k)];
    if (!Tool::Valid(sample)) continue;
    const float share = Tool::Share(sample);
    glColor4f(camera.colour[0], camera.colour[1], camera.colour[2], share * share);
    Vertex2(sample.a);
    glColor4f(1.0f, 1.0f, 1.0f, share * share);
    Vertex2(sample.c);
  }
  glEnd();
  if (s.blockStationary) DrawStationarySpots(camera.Stationary());
  glDisable(GL_BLEND);
  glDepthFunc(GL_LESS);
}

// The measured (camera colour) and reprojected (white) wand ends of result slot `index`
// as a closed zig-zag, then the lens overlay.
template <class Tool>
void DrawSolvedCoverage(const typename Tool::Result& r, int index, const float colour[3], const ViewSettings& s) {
  const int n = Tool::DrawnCount(r, index);
  // White from the reprojected A of `from` to this sample's reprojected C, the camera
  // colour between the measured ends likewise.
  auto segments = [&](const SolvedEnds& from, const SolvedEnds& d) {
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    Vertex2(from.projectedA);
    Vertex2(d.projectedC);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    Vertex2(from.correctedA);
    Vertex2(d.correctedC);
  };
  glBegin(GL_LINES);
  for (int j = 0; j < n; ++j) {
    const SolvedEnds d = Tool::Ends(r, index, j);
    segments(d, d);
    segments(Tool::Ends(r, index, j + 1 < n ? j + 1 : 0), d);
  }
  glEnd();
  if (Tool::HasLens(r, index) && s.lensDistortion) DrawLensOverlay(Tool::Lens(r, index), colour);
}

// A camera record's newest samples in 3D while wanding, fading with age, then its body.
template <class Tool>
void DrawWandingRays(const typename Tool::Camera& camera, const ViewSettings& s) {
  if (s.wandingProjection) {
    BlendOn();
    glDepthMask(GL_FALSE);
    glBegin(GL_LINES);
    int n = kRaySamples;
    for (auto it = camera.samples.rbegin(); it != camera.samples.rend() && n > 0; ++it, --n) {
      if (!Tool::Valid(*it)) continue;
      const float alpha = static_cast<float>(n) / kRaySamples;
      glColor4f(camera.colour[0], camera.colour[1], camera.colour[2], alpha);
      glVertex3dv(Tool::WorldA(*it));
      glColor4f(1.0f, 1.0f, 1.0f, alpha);
      glVertex3dv(Tool::WorldC(*it));
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  if (s.solverVisualizations) DrawBody(camera.pose.position, camera.pose.orientation);
}

// The published result: camera bodies, the offset points around them, the wand samples.
template <class Tool>
void DrawPublished(typename Tool::Engine& engine, const ViewSettings& s, int state) {
  TryGuard lock(Tool::ResultLock(engine));
  if (!lock.Held()) return;  // the solver is publishing: this frame goes without
  const typename Tool::Result& r = Tool::Published(engine);
  const int published = Tool::SlotCount(r);
  if (s.cameras) {
    for (int i = 0; i < published; ++i) DrawBody(Tool::Position(r, i), Tool::Orientation(r, i));
    glDepthMask(GL_FALSE);
    BlendOn();
    glColor4f(0.6f, 0.0f, 1.0f, 0.1f);
    glBegin(GL_QUADS);
    for (int i = 0; i < published; ++i) {
      const double* p = Tool::Position(r, i);
      Tool::ForEachOffset(r, i, [&](const float h[3]) {
        MarkerQuadVertices(static_cast<float>(p[0] + h[0]), static_cast<float>(p[1] + h[1]),
                           static_cast<float>(p[2] + h[2]), kQuadSize);
      });
    }
    glEnd();
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  if (ShowsProjectionError(s, state)) {
    const int count = Tool::DisplayCount(r);
    auto eachSample = [&](auto draw) {
      for (int k = 0; k < count; ++k) draw(Tool::Display(r, k));
    };
    BlendOn();
    glBegin(GL_QUADS);
    eachSample([&](const DisplaySample& d) {
      PackedColour(QualityColour(s.residualScaleMM, d.gapA));
      MarkerQuadVertices(d.a[0], d.a[1], d.a[2], kQuadSize);
      PackedColour(QualityColour(s.residualScaleMM, d.gapC));
      MarkerQuadVertices(d.c[0], d.c[1], d.c[2], kQuadSize);
    });
    glEnd();
    glBegin(GL_LINES);
    eachSample([&](const DisplaySample& d) {
      PackedColour(WandLineColour(s.wandScaleMM, d.wandError));
      glVertex3fv(d.a);
      glVertex3fv(d.c);
    });
    glEnd();
    glDisable(GL_BLEND);
  }
}

template <class Tool, class Marker>
void DrawWandMarkers(const std::deque<Marker>& markers) {
  constexpr float kMarkerRadius = 0.01f;
  BlendOn();
  ForEachMarkerPair(markers, [](const Marker& a, const Marker& c) {
    const float f = Tool::PairShare(a);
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

// The 2D view of the camera whose identifier is `cameraId` (image pixels, y down).
template <class Tool>
void DrawCameraCoverage(typename Tool::Engine& engine, const ViewSettings& s, int cameraId) {
  const int cameras = engine.CameraCount();
  int index = -1;
  for (int i = 0; i < cameras && index < 0; ++i) {
    if (Tool::Id(*engine.Camera(i)) == cameraId) index = i;
  }
  if (index < 0) return;
  const typename Tool::Camera& camera = *engine.Camera(index);
  const int state = engine.State();
  SavedState saved;
  if (state <= kStateWandingComplete) {
    // Camera records change only on this thread while the solver is not running.
    if (!engine.SolverRunning()) DrawSampleCoverage<Tool>(camera, s, cameras);
    return;
  }
  if (!s.solverVisualizations) return;
  TryGuard lock(Tool::ResultLock(engine));
  if (!lock.Held()) return;
  const typename Tool::Result& r = Tool::Published(engine);
  if (!Tool::HasSlot(r, index)) return;
  BlendOn();
  DrawSolvedCoverage<Tool>(r, index, camera.colour, s);
  glDisable(GL_BLEND);
}

// The 3D view, world metres; applies the running solution first when "Apply Result" is
// Continuous and the solver is placing or refining the cameras.
//
// `Tool` offers: the types Engine, Camera, Result; Id(camera); CoverageList(camera) (the
// working list, or the full list while that is empty); Valid, Share, WorldA, WorldC of
// a sample; ResultLock(engine), Published(engine) (under that lock), Markers(engine);
// of the published result SlotCount, HasSlot, Position, Orientation, DrawnCount, Ends,
// HasLens, Lens, ForEachOffset, DisplayCount and Display; PairShare of a marker (which
// carries its position and partner).
template <class Tool>
void Draw3D(typename Tool::Engine& engine, const ViewSettings& s) {
  ContinuousApply<Tool>(engine, s);
  const int state = engine.State();
  SavedState saved;
  if (ShowsPublished(s, state)) DrawPublished<Tool>(engine, s, state);
  if (state > kStateWandingComplete || engine.SolverRunning()) return;
  const auto& markers = Tool::Markers(engine);
  if (!markers.empty()) DrawWandMarkers<Tool>(markers);
  for (int i = 0; i < engine.CameraCount(); ++i) {
    const typename Tool::Camera& camera = *engine.Camera(i);
    if (markers.empty()) {
      DrawWandingRays<Tool>(camera, s);
    } else if (s.solverVisualizations) {
      DrawBody(camera.pose.position, camera.pose.orientation);
    }
  }
}

}  // namespace WandViews
