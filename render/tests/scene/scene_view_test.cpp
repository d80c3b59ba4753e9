#include "render/scene/capture_volume_grid.h"
#include "render/scene/gl_sphere_renderer.h"
#include "render/scene/scene_view.h"
#include "render/tests/render_test_support.h"

#include <array>
#include <cmath>

namespace {

using SceneViewTest = RenderTest;
using Matrix = std::array<double, 16>;

Matrix Current(GLenum which) {
  Matrix m;
  glGetDoublev(which, m.data());
  return m;
}

bool IsIdentity(const Matrix& m) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(m[i] - (i % 5 == 0 ? 1 : 0)) > 1e-6) return false;
  return true;
}

// Window position (x, y downward) of a point under the current matrices.
std::array<double, 3> Project(double x, double y, double z) {
  const Matrix model = Current(GL_MODELVIEW_MATRIX), projection = Current(GL_PROJECTION_MATRIX);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  double wx, wy, wz;
  gluProject(x, y, z, model.data(), projection.data(), viewport, &wx, &wy, &wz);
  return {wx, viewport[3] - wy, wz};
}

double FieldOfView() {
  const Matrix p = Current(GL_PROJECTION_MATRIX);
  return 2 * std::atan(1 / p[5]) * 180 / M_PI;
}

class FakeCamera : public cViewCamera {
 public:
  void ApplyViewTransform() const override { glTranslatef(0, 0, -7); }
  bool VectorPose(float angles[3], float position[3]) const override {
    for (int i = 0; i < 3; ++i) angles[i] = vectorAngles[i], position[i] = vectorPosition[i];
    return vectorEnabled;
  }
  bool vectorEnabled = false;
  float vectorAngles[3] = {0, 0, 0};
  float vectorPosition[3] = {0, 0, 0};
};

void View(cSceneViewState& state, int type, float zoom, const cViewCamera* camera = nullptr,
           const cTrackablePose* trackable = nullptr) {
  SetupView(state, type, RenderTest::kWidth, RenderTest::kHeight, 0, 0, 0, 0, 0, zoom, camera, trackable);
}

TEST_F(SceneViewTest, FieldOfViewByTypeAndZoom) {
  struct Case {
    int type;
    float zoom;
    double degrees;
  };
  const Case cases[] = {{ViewPerspective, 3, 45}, {ViewCamera, 1, 40}, {ViewCamera, 0.1f, 5},
                        {ViewCamera, 4, 150}, {ViewTrackable, 2, 80}, {ViewTop, 2, 45}};
  cSceneViewState state;
  for (const Case& c : cases) {
    View(state, c.type, c.zoom);
    EXPECT_NEAR(FieldOfView(), c.degrees, 1e-4) << c.type << " at zoom " << c.zoom;
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
  }
  EXPECT_EQ(state.viewWidth, kWidth);
  EXPECT_EQ(state.viewHeight, kHeight);
}

TEST_F(SceneViewTest, FlatViewsMapPixelsAndTheUnitSquare) {
  cSceneViewState state;
  View(state, ViewPixels, 1);
  auto p = Project(0, 0, 0);
  EXPECT_NEAR(p[0], 0, 1e-6);
  EXPECT_NEAR(p[1], 0, 1e-6) << "origin at the top left";
  p = Project(kWidth, kHeight, 0);
  EXPECT_NEAR(p[0], kWidth, 1e-4);
  EXPECT_NEAR(p[1], kHeight, 1e-4);

  // A view twice as wide as high spans x -2..2 and y -1..1, y downward.
  SetupView(state, ViewUnitSquare, 400, 200, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
  p = Project(-2, -1, 0);
  EXPECT_NEAR(p[0], 0, 1e-6);
  EXPECT_NEAR(p[1], 0, 1e-4);
  p = Project(2, 1, 0);
  EXPECT_NEAR(p[0], 400, 1e-6);
  EXPECT_NEAR(p[1], 200, 1e-6);
  // Zoom 2 scales the square about the centre.
  SetupView(state, ViewUnitSquare, 200, 400, 0, 0, 0, 0, 0, 2, nullptr, nullptr);
  p = Project(0.5, 1, 0);
  EXPECT_NEAR(p[0], 200, 1e-6);
  EXPECT_NEAR(p[1], 400, 1e-6);
}

TEST_F(SceneViewTest, CameraBoundTypesWithoutTheirSubjectStayAtIdentity) {
  cSceneViewState state;
  FakeCamera camera;
  View(state, ViewCamera, 1, &camera);
  EXPECT_EQ(state.viewCamera, &camera);
  EXPECT_EQ(Current(GL_MODELVIEW_MATRIX)[14], -7) << "the camera's view transform";
  View(state, ViewCamera, 1);
  EXPECT_EQ(state.viewCamera, nullptr) << "no camera clears the recorded one";
  EXPECT_TRUE(IsIdentity(Current(GL_MODELVIEW_MATRIX)));

  View(state, ViewVector, 1, &camera);  // vector module disabled
  EXPECT_TRUE(IsIdentity(Current(GL_MODELVIEW_MATRIX)));
  View(state, ViewTrackable, 1);
  EXPECT_TRUE(IsIdentity(Current(GL_MODELVIEW_MATRIX)));
  for (int type : {2, 9, 15}) {
    View(state, type, 3);
    EXPECT_TRUE(IsIdentity(Current(GL_MODELVIEW_MATRIX))) << type;
    EXPECT_NEAR(FieldOfView(), 45, 1e-4) << type;
  }
}

TEST_F(SceneViewTest, PosesMoveTheirSubjectToTheEye) {
  cSceneViewState state;
  // The vector view puts the camera's pose (millimetres) one metre above the eye.
  FakeCamera camera;
  camera.vectorEnabled = true;
  camera.vectorAngles[0] = 90;  // about y
  camera.vectorPosition[0] = 2000;
  camera.vectorPosition[1] = 500;
  camera.vectorPosition[2] = -3000;
  View(state, ViewVector, 1, &camera);
  Matrix m = Current(GL_MODELVIEW_MATRIX);
  // The pose's own position minus one metre in y lands at the eye.
  const double px = 2, py = 0.5 + 1, pz = -3;
  EXPECT_NEAR(m[0] * px + m[4] * py + m[8] * pz + m[12], 0, 1e-5);
  EXPECT_NEAR(m[1] * px + m[5] * py + m[9] * pz + m[13], 0, 1e-5);
  EXPECT_NEAR(m[2] * px + m[6] * py + m[10] * pz + m[14], 0, 1e-5);

  // The trackable view: position scaled by 5 (z mirrored) lands at the eye.
  const cTrackablePose pose{30, 10, -20, 0.4f, 0.2f, -0.6f};
  View(state, ViewTrackable, 1, nullptr, &pose);
  m = Current(GL_MODELVIEW_MATRIX);
  const double tx = 5 * 0.4, ty = 5 * 0.2, tz = -5 * -0.6;
  EXPECT_NEAR(m[0] * tx + m[4] * ty + m[8] * tz + m[12], 0, 1e-5);
  EXPECT_NEAR(m[1] * tx + m[5] * ty + m[9] * tz + m[13], 0, 1e-5);
  EXPECT_NEAR(m[2] * tx + m[6] * ty + m[10] * tz + m[14], 0, 1e-5);
}

TEST_F(SceneViewTest, AxisViewsLookAlongTheirAxis) {
  cSceneViewState state;
  struct Case {
    int type;
    double x, y, z;  // a point that must land right of the centre
  };
  const Case cases[] = {{ViewFront, 1, 0, 0}, {ViewBack, -1, 0, 0}, {ViewTop, 1, 0, 0},
                        {ViewLeft, 0, 0, 1}, {ViewRight, 0, 0, -1}, {ViewBottom, 1, 0, 0}};
  for (const Case& c : cases) {
    View(state, c.type, 1);
    const auto centre = Project(0, 0, 0);
    const auto right = Project(c.x, c.y, c.z);
    EXPECT_NEAR(centre[0], kWidth / 2.0, 1e-3) << c.type;
    EXPECT_GT(right[0], centre[0] + 1) << c.type;
    EXPECT_NEAR(right[1], centre[1], 1e-3) << c.type;
  }
  // Top looks down: +z comes toward the bottom of the view; bottom looks up: the reverse.
  View(state, ViewTop, 1);
  EXPECT_GT(Project(0, 0, 1)[1], Project(0, 0, 0)[1]);
  View(state, ViewBottom, 1);
  EXPECT_LT(Project(0, 0, 1)[1], Project(0, 0, 0)[1]);
}

TEST_F(SceneViewTest, ClearsInTheBackgroundColour) {
  cSceneViewState state;
  state.sceneBackgroundColor = 0x00FF8040;  // red in the low byte
  View(state, ViewPerspective, 1);
  ReadBack();
  EXPECT_PIXEL(5, 5, 0x40, 0x80, 0xFF);
  EXPECT_PIXEL(kWidth - 5, kHeight - 5, 0x40, 0x80, 0xFF);
}

// Faces of the surface cells, as a camera group draws them: one quad per masked face,
// the top faces in the given colour and the others darker so that the shell reads.
void DrawGridFaces(CaptureVolumeGrid& grid, float scale, float r, float g, float b) {
  const float hx = grid.CellSizeX() / 2, hy = grid.CellSizeY() / 2, hz = grid.CellSizeZ() / 2;
  float x, y, z;
  uint8_t mask;
  grid.RewindSurfaceCells();
  glBegin(GL_QUADS);
  while (grid.NextSurfaceCell(x, y, z, mask)) {
    auto v = [&](float dx, float dy, float dz) { glVertex3f((x + dx) * scale, (y + dy) * scale, (z + dz) * scale); };
    glColor3f(r, g, b);
    if (mask & CaptureVolumeGrid::FacePlusY) v(-hx, hy, -hz), v(hx, hy, -hz), v(hx, hy, hz), v(-hx, hy, hz);
    glColor3f(r * 0.6f, g * 0.6f, b * 0.6f);
    if (mask & CaptureVolumeGrid::FaceMinusY) v(-hx, -hy, -hz), v(-hx, -hy, hz), v(hx, -hy, hz), v(hx, -hy, -hz);
    glColor3f(r * 0.8f, g * 0.8f, b * 0.8f);
    if (mask & CaptureVolumeGrid::FacePlusZ) v(-hx, -hy, hz), v(-hx, hy, hz), v(hx, hy, hz), v(hx, -hy, hz);
    glColor3f(r * 0.7f, g * 0.7f, b * 0.7f);
    if (mask & CaptureVolumeGrid::FaceMinusZ) v(-hx, -hy, -hz), v(hx, -hy, -hz), v(hx, hy, -hz), v(-hx, hy, -hz);
    if (mask & CaptureVolumeGrid::FacePlusX) v(hx, -hy, -hz), v(hx, hy, -hz), v(hx, hy, hz), v(hx, -hy, hz);
    if (mask & CaptureVolumeGrid::FaceMinusX) v(-hx, -hy, -hz), v(-hx, -hy, hz), v(-hx, hy, hz), v(-hx, hy, -hz);
  }
  glEnd();
}

TEST_F(SceneViewTest, PerspectiveSceneWithGridAndSpheres) {
  // A 2 x 1 x 2 m volume covered where x < 0.5 m by the "cameras" of the fill loop.
  CaptureVolumeGrid grid(1, 0, 1, -1, 1, -1, 8);
  grid.Clear();
  for (int camera = 0; camera < 3; ++camera) {
    grid.ResetCellIterator();
    float x, y, z;
    while (grid.NextCellCenter(x, y, z))
      if (x < 0.5f || camera == 0) grid.CountCurrentCell();
  }
  grid.Threshold(2);
  ASSERT_GT(grid.SurfaceCount(), 0);

  cGLSphereRenderer spheres;
  SetSphereRenderer(&spheres);
  cSceneViewState state;
  state.sceneBackgroundColor = 0x00201010;
  SetupView(state, ViewPerspective, kWidth, kHeight, 0, 30, 0, -2.5f, 0, 1, nullptr, nullptr);
  glEnable(GL_DEPTH_TEST);
  DrawGridFaces(grid, 5, 0.2f, 0.6f, 1.0f);  // the scene is drawn at 5 units per metre
  glColor3f(1, 0.9f, 0.1f);
  DrawSphere(5 * 0.75f, 5 * 0.9f, 0, 0.5f);
  DrawSphereCoarse(5 * -0.5f, 5 * 1.4f, 0, 0.3f);
  SetSphereRenderer(nullptr);
  ReadBack();
  Save("scene_perspective_grid");

  // The covered part (x < 0.5 m) shows the grid's blue; the sphere at x = 0.75 m stands
  // right of it in yellow; the far right is background.
  const auto gridCentre = Project(5 * -0.25, 5 * 1.0, 0);  // the top face of the covered block
  EXPECT_PIXEL(static_cast<int>(gridCentre[0]), static_cast<int>(gridCentre[1]), 51, 153, 255);
  const auto sphere = Project(5 * 0.75, 5 * 0.9, 0);
  EXPECT_PIXEL(static_cast<int>(sphere[0]), static_cast<int>(sphere[1]), 255, 230, 26);
  const auto beside = Project(5 * 0.75 + 1.0, 5 * 0.9, 0);
  EXPECT_PIXEL(static_cast<int>(beside[0]), static_cast<int>(beside[1]), 0x10, 0x10, 0x20);
}

}  // namespace
