/*
 * Turns calibration errors, lens models and camera poses into colours, point strips and matrices,
 * and draws them with immediate-mode OpenGL for the templates in the header. Errors become packed
 * colours that PackedColour splits into floats; a GridLens becomes strips of image points that
 * DrawLensOverlay strokes; a pose becomes the matrix DrawBody multiplies in. The drawing functions
 * leave some OpenGL state changed, such as the current colour, so the views call them while a
 * SavedState is alive.
 */
#include "modules/calibration/ui/wand_views.h"

#include "camera/markers/stationary_marker_detector.h"
#include "modules/calibration/calibration_engine.h"

#include <cmath>

namespace WandViews {

namespace {

// The bytes from the top are alpha, blue, green, red: 0xB41E64FF is alpha 180, blue 30, green 100,
// red 255.
constexpr uint32_t kBlue180 = 0xB4FF0000;
constexpr uint32_t kOrange180 = 0xB41E64FF;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr float kSpotHalf = 10.0f;  // the stationary spot's square is 20 pixels wide

}  // namespace

// Planes z = 0, y = 0 and x = 0 in that order. Corners lie one unit from the centre, so a size of
// 0.022 gives diamonds 0.044 from tip to tip.
const float kDiamonds[3][4][3] = {{{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}},
                                  {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}},
                                  {{0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}}};

// For 5000 samples and 8 cameras, 40000 / 20000 gives a step of 2. The product is formed in 64
// bits because two ints can overflow 32, and the lower bound of 1 keeps the caller's `k += step`
// loop moving.
int CoverageStep(int sampleCount, int cameraCount) {
  const long long drawn = static_cast<long long>(std::max(sampleCount, 0)) * std::max(cameraCount, 0) / kCoverageSamples;
  return static_cast<int>(std::clamp<long long>(drawn, 1, 1 << 30));
}

// Blends from translucent blue to opaque red. With a 2 mm scale and an error of 0.001 m, t is 0.5,
// giving red 127, blue 127 and alpha 217 after truncation.
uint32_t QualityColour(double residualScaleMM, float error) {
  const float scale = static_cast<float>(residualScaleMM / 1000.0);
  const float t = scale == 0.0f ? 0.0f : error / scale;
  // Written as a negated test so that a NaN ratio ends up blue along with zero and negative ones;
  // converting NaN to an integer below would be undefined.
  if (scale == 0.0f || !(t > 0.0f)) return kBlue180;
  if (t >= 1.0f) return kRed;
  const uint32_t red = static_cast<uint32_t>(255.0f * t);
  const uint32_t blue = static_cast<uint32_t>(255.0f - 255.0f * t);
  const uint32_t alpha = static_cast<uint32_t>(180.0f + 75.0f * t);
  return red | (blue << 16) | (alpha << 24);
}

uint32_t WandLineColour(double wandScaleMM, float wandError) {
  const float limit = static_cast<float>(wandScaleMM / 1000.0);
  // An error exactly at the limit still takes the blend; red starts above it.
  if (wandError > limit) return kRed;
  return cCalibrationEngine::BlendColour(wandError, 0.0, limit, kBlue180, kOrange180);
}

void Unpack(uint32_t c, float out[4]) {
  out[0] = (c & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = ((c >> 16) & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Lays a regular grid, 12 cells across and centred on the principal point, then moves each point
// through the lens model. An image without positive size, or a zero or non-finite norm, gives an
// empty list.
std::vector<GridStrip> DistortionGrid(const GridLens& lens) {
  std::vector<GridStrip> strips;
  const float w = static_cast<float>(lens.imageWidth), h = static_cast<float>(lens.imageHeight);
  if (!(w > 0.0f) || !(h > 0.0f)) return strips;
  if (!std::isfinite(lens.normX) || !std::isfinite(lens.normY) || lens.normX == 0.0 || lens.normY == 0.0) return strips;
  // Keeps the cells roughly square: 1280 x 1024 gives 9.6, cut to 9 rows. An image over 12 times
  // as wide as high gives 0, which must not reach the division for dy.
  const int rows = static_cast<int>(h * 12.0f / w);
  if (rows <= 0) return strips;
  const float dx = w / 12.0f, dy = h / static_cast<float>(rows);
  const float left = static_cast<float>(lens.cx - lens.imageWidth / 2.0);
  const float top = static_cast<float>(lens.cy - lens.imageHeight / 2.0);
  const float x0 = w / 2.0f - dx * 6.0f + left;
  // Whole cells are counted back from the centre, so a grid line passes through the principal
  // point even when rows is odd; with 9 rows the first line then lies half a cell below the top.
  const float y0 = h / 2.0f - static_cast<float>(rows / 2) * dy + top;
  // The extra pixel keeps the last line when repeated float additions of dx or dy land slightly
  // past the edge.
  const float right = left + w + 1.0f, bottom = top + h + 1.0f;
  // Dividing by the radial factor undoes the lens model's correction.
  auto distort = [&](float x, float y, GridStrip*& strip) {
    const double u = (x - lens.cx) / lens.normX, v = (y - lens.cy) / lens.normY;
    const double s = u * u + v * v;
    const double f = lens.k2 * s * s + (lens.k1 * s + 1.0) + lens.k3 * s * s * s;
    const double px = u / f * lens.normX, py = v / f * lens.normY;
    // The negated comparisons also reject NaN. Clearing the strip makes the next good point on
    // this line start a new one, so no segment bridges the gap.
    if (!(f > 0.0) || !(std::fabs(px) <= lens.imageWidth) || !(std::fabs(py) <= lens.imageHeight)) {
      strip = nullptr;
      return;
    }
    // Growing `strips` may move its elements, but a new one is added only when no strip is open,
    // so the pointer in use refers to the newest element.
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
  rotation.InvertRigid();  // the affine inverse: last column dropped, adjugate over the determinant
  Mat4 place;
  // The negated z here is undone by the final flip: for position (1, 2, 3) the body origin goes to
  // (1, 2, -3) and then back to (1, 2, 3).
  place.Translation(static_cast<float>(position[0]), static_cast<float>(position[1]), static_cast<float>(-position[2]));
  Mat4 flip;
  flip.Identity();
  flip.m[10] = -1.0f;
  Mat4 out;
  Mat4::Multiply(out, rotation, place);
  Mat4::Multiply(out, out, flip);
  return out;
}

// The groups cover enables, blending, depth function and mask, culling, polygon mode and current
// colour. Matrices are not among them, so DrawBody pushes and pops its own.
SavedState::SavedState() {
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
}

SavedState::~SavedState() { glPopAttrib(); }

void PackedColour(uint32_t c) {
  float f[4];
  Unpack(c, f);
  glColor4fv(f);
}

void Vertex2(const double p[2]) { glVertex3d(p[0], p[1], 0.0); }

// Draws a wireframe pyramid with a rectangular base. It returns with depth testing on and the
// colour white, which later drawing in the same view inherits.
void DrawBody(const double position[3], const double orientation[9]) {
  glPushMatrix();
  glEnable(GL_DEPTH_TEST);
  const Mat4 m = CameraBodyTransform(position, orientation);
  glMultMatrixf(m.m);
  glPushMatrix();
  glScalef(0.8f, 0.8f, 0.8f);
  // Vertices are shifted before they are scaled, so the apex at z -0.2 ends at (-0.2 + 0.04) * 0.8
  // = -0.128 in the body's frame.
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
  // Filled mode must be back before the marker quads that DrawPublished draws after the bodies, or
  // they would come out as outlines.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glPopMatrix();
  glPopMatrix();
}

void MarkerQuadVertices(float x, float y, float z, float size) {
  for (const auto& diamond : kDiamonds)
    for (const auto& v : diamond) glVertex3f(x + size * v[0], y + size * v[1], z + size * v[2]);
}

void DrawStationarySpots(const Core::cStationaryMarkerDetector& spots) {
  glColor4f(1.0f, 0.2f, 0.2f, 0.7f);
  for (int i = 0; i < spots.SpotCount(); ++i) {
    const Core::StationarySpot* spot = spots.Spot(i);
    if (!spot || !spot->active) continue;
    DrawRectOutline(spot->x - kSpotHalf, spot->y - kSpotHalf, spot->x + kSpotHalf, spot->y + kSpotHalf);
  }
}

void DrawLensOverlay(const GridLens& lens, const float colour[3]) {
  const double w = lens.imageWidth, h = lens.imageHeight;
  const float e = static_cast<float>(w / 14.0);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  DrawCross(static_cast<float>(w / 2), static_cast<float>(h / 2), e);
  glColor4f(colour[0], colour[1], colour[2], 1.0f);
  DrawCross(static_cast<float>(lens.cx), static_cast<float>(lens.cy), e / 2);
  // The 0.6 alpha needs blending, which DrawCameraCoverage has switched on by this point.
  glColor4f(colour[0], colour[1], colour[2], 0.6f);
  for (const GridStrip& strip : DistortionGrid(lens)) {
    glBegin(GL_LINE_STRIP);
    for (size_t k = 0; k + 1 < strip.points.size(); k += 2) glVertex3f(strip.points[k], strip.points[k + 1], 0.0f);
    glEnd();
  }
}

}  // namespace WandViews
