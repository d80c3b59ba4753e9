// The engine core's OpenGL drawing in a compatibility context: picking cameras, markers
// and trackables in selection mode at known pixels, the 3D scene with groups, rays,
// capture volume and a trackable's model, the 2D view's tiles over the engine's tracker
// cameras (objects, grayscale, masks) while cameras come, go and change size, and the
// primitives and byte helpers.
#include "camera/frames/frame.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "core/app_core.h"
#include "core/drawing/engine_camera_view_source.h"
#include "core/drawing/gl_engine_drawing.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/module_interface.h"
#include "core/devices/streamable_trackable.h"
#include "core/tests/groups/groups_test_support.h"
#include "render/layout/camera_tile_layout.h"
#include "render/scene/capture_volume_grid.h"
#include "render/tests/render_test_support.h"
#include "render/views/camera_views.h"
#include "tracking/rigidbodies/engine_rigid_body.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace CoreTesting;

constexpr int kW = 480, kH = 360;

// World positions (metres) of what the scene shows.
constexpr float kCameraA[3] = {-1.0f, 0.6f, 3.0f};
constexpr float kCameraB[3] = {1.0f, 0.6f, 3.0f};
constexpr float kCameraC[3] = {0.0f, -0.2f, 5.0f};
constexpr float kCameraD[3] = {0.3f, 1.5f, 4.0f};
const Marker kMarkers[] = {{0.0f, -0.5f, 0.0f, 0.04f, 1, 0}, {0.6f, -0.5f, 0.0f, 0.04f, 2, 0}};
const Marker kBody[] = {{-0.9f, -0.9f, 0.0f, 0.03f, 0, 0}, {-0.5f, -0.9f, 0.0f, 0.03f, 0, 0},
                        {-0.7f, -0.6f, 0.1f, 0.03f, 0, 0}};

class EngineDrawingTest : public RenderTest {
 protected:
  void SetUp() override {
    MakeContext(kW, kH);
    if (!mContext) return;
    mDrawing = std::make_unique<cGLEngineDrawing>();
    engine->SetDrawing(mDrawing.get());
    // A held clock: a solve put off past its deadline on a busy machine would leave the
    // body untracked in the frame drawn.
    engine->Trackables()->SetClock([] { return 0.0; });
    cDisplaySettings& d = engine->DisplaySettings();
    d.gridSize = 10;
    d.sceneBackgroundColor = 0x00302010;
  }
  void TearDown() override {
    engine->SetDrawing(nullptr);
    mDrawing.reset();
  }

  // A calibrated camera at a world position, looking along the world's -z.
  TrackerCamera* AddCamera(int serial, const float position[3], int width = 640, int height = 480) {
    ImagingCamera* device = cameras.Make(serial, false, width, height);
    auto* tracker = new TrackerCamera(device);
    EXPECT_TRUE(engine->AddCamera(tracker));
    cCameraModel model = tracker->CameraModel();
    for (int i = 0; i < 3; ++i) model.position[i] = position[i];
    model.focalX = model.focalY = 400;
    model.focalMM = 4;
    model.principalX = width / 2.0;
    model.principalY = height / 2.0;
    tracker->SetCameraModel(model);
    return tracker;
  }

  // A trackable of the body, solved once where the frame shows it.
  cTrackable* AddBody() {
    auto body = std::make_unique<cStreamableTrackable>(3, kBody, true);
    cTrackableSettings s = body->Settings();
    std::snprintf(s.name, sizeof s.name, "Wand");
    s.color[0] = 0.2f, s.color[1] = 0.6f, s.color[2] = 1.0f;
    s.displayPivot = true;
    s.displayLabel = true;
    body->SetSettings(s);
    EXPECT_TRUE(engine->AddTrackable(std::move(body)));
    return engine->TrackableByIndex(engine->TrackableCount() - 1);
  }
  void ShowFrame(bool withBody) {
    std::vector<Marker> frame(std::begin(kMarkers), std::end(kMarkers));
    if (withBody) frame.insert(frame.end(), std::begin(kBody), std::end(kBody));
    engine->SetFrameMarkers(frame.data(), static_cast<int>(frame.size()));
    for (int i = 0; i < 5; ++i) engine->SolveTrackables();
  }

  void SetUpView() {
    engine->SetupView(ViewPerspective, kW, kH, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    engine->StoreViewMatrices();
  }
  // Window pixel of a world point (y down).
  std::pair<int, int> PixelOf(const float p[3]) {
    const float scene[3] = {5 * p[0], 5 * p[1], -5 * p[2]};
    float w[4] = {};
    EXPECT_TRUE(engine->ProjectToWindow(scene, w));
    return {static_cast<int>(std::lround(w[0])), static_cast<int>(std::lround(w[1]))};
  }

  // A click's pick as the 3D view makes it: cameras, then trackables.
  std::vector<int> PickAt(int x, int y) {
    engine->BeginPick(kW, kH, x, y, x, y);
    engine->DrawCamerasForPicking();
    engine->DrawTrackablesForPicking();
    engine->EndPick();
    return Hits();
  }
  std::vector<int> PickMarkers(int x0, int y0, int x1, int y1) {
    engine->BeginPick(kW, kH, x0, y0, x1, y1);
    engine->DrawMarkersForPicking();
    engine->EndPick();
    return Hits();
  }
  // Whether a pixel within d of (x, y) passes.
  template <class Test>
  bool AnyNear(int x, int y, int d, Test test) const {
    for (int dy = -d; dy <= d; ++dy)
      for (int dx = -d; dx <= d; ++dx)
        if (x + dx >= 0 && y + dy >= 0 && x + dx < kW && y + dy < kH && test(Probe(x + dx, y + dy))) return true;
    return false;
  }
  std::vector<int> Hits() {
    std::vector<int> hits;
    for (int i = 0; i < std::min(engine->PickHitCount(), 100); ++i) hits.push_back(engine->PickHit(i));
    return hits;
  }

  std::deque<HeldFrame> frames;  // outlive the engine, which holds references to them
  ImagingCameraSet cameras;
  OfflineEngine engine;
  std::unique_ptr<cGLEngineDrawing> mDrawing;
};

TEST_F(EngineDrawingTest, PicksTheCameraMarkerAndTrackableAtTheirPixelsAndNothingElsewhere) {
  ASSERT_TRUE(mContext);
  AddCamera(11, kCameraA);
  AddCamera(12, kCameraB);
  AddBody();
  ShowFrame(true);
  ASSERT_TRUE(engine->TrackableByIndex(0)->State().tracked);
  SetUpView();

  // The projection by hand for one point: x = 5 / 18 of the half width over tan(22.5)
  // and the aspect, y likewise, with the eye 15 units before the origin.
  const auto [ax, ay] = PixelOf(kCameraA);
  const double t = std::tan(22.5 * M_PI / 180);
  EXPECT_NEAR(ax, kW / 2.0 * (1 - 5.0 / 30.0 / (t * kW / kH)), 1.0);
  EXPECT_NEAR(ay, kH / 2.0 * (1 - 3.0 / 30.0 / t), 1.0);

  const auto [bx, by] = PixelOf(kCameraB);
  const auto [tx, ty] = PixelOf(&kBody[1].x);
  struct Case {
    const char* what;
    int x, y;
    std::vector<int> names;
  } cases[] = {
      {"camera 0", ax, ay, {0}},
      {"camera 1", bx, by, {1}},
      {"the trackable's marker: the name after the cameras", tx, ty, {2}},
      {"nothing", 8, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PickAt(c.x, c.y), c.names);
  }

  const auto [m0x, m0y] = PixelOf(&kMarkers[0].x);
  const auto [m1x, m1y] = PixelOf(&kMarkers[1].x);
  EXPECT_EQ(PickMarkers(m0x - 1, m0y - 1, m0x + 1, m0y + 1), std::vector<int>{0});
  EXPECT_EQ(PickMarkers(m1x + 1, m1y + 1, m1x - 1, m1y - 1), std::vector<int>{1}) << "corners in any order";
  EXPECT_EQ(PickMarkers(m0x - 4, m0y - 40, m1x + 4, m0y - 30), std::vector<int>{}) << "above both";
  EXPECT_EQ(PickMarkers(m0x - 4, m0y - 4, m1x + 4, m1y + 4).size(), 2u);
  engine->SelectPickedMarkers();
  EXPECT_EQ(engine->SelectedMarkerCount(), 2);

  // The pick leaves the view as it was: the scene drawn afterwards lands where projected,
  // the cameras' outlines in the group's colour and the line between the two selected
  // markers through both.
  Clear(0, 0, 0);
  engine->Draw3DScene(ViewPerspective);
  glFinish();
  ReadBack();
  Save("engine_pick_scene");
  float r, g, b;
  cAppCore::UnpackColorFloat(static_cast<int>(engine->SyncGroupByIndex(0)->GetSettings().cameraColor), &r, &g, &b);
  for (const auto& [x, y] : {std::pair{ax, ay}, std::pair{bx, by}}) {
    EXPECT_TRUE(AnyNear(x, y, 8, [&](const cOffscreenContext::Rgba& p) {
      return Near(p, static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255), 40);
    })) << "a camera outline near (" << x << ", " << y << ")";
  }
  EXPECT_TRUE(AnyNear(m0x, m0y, 1, [](const cOffscreenContext::Rgba& p) { return p.r > 150; }));
  EXPECT_TRUE(AnyNear(m1x, m1y, 1, [](const cOffscreenContext::Rgba& p) { return p.r > 150; }));
  EXPECT_PIXEL(m0x, m0y - 12, 0, 0, 0);

  // Grid sizes from a project past any sensible floor draw a bounded grid, each frame.
  for (double size : {1e12, 2147483647.0, -5.0}) {
    engine->DisplaySettings().gridSize = size;
    engine->Draw3DScene(ViewPerspective);
    glFinish();
  }
}

// Every view type at several zooms: a click on what the view drew, away from the centre,
// picks that camera, trackable or marker, also after the selection rectangle's overlay
// replaced the matrices (as the 3D view draws it before picking).
TEST_F(EngineDrawingTest, PicksWhatEachViewTypeDrewAtEveryZoom) {
  ASSERT_TRUE(mContext);
  AddCamera(11, kCameraA);
  AddCamera(12, kCameraB);
  TrackerCamera* viewer = AddCamera(13, kCameraC);
  AddCamera(14, kCameraD);
  TrackerCamera* const ahead[] = {AddCamera(15, kCameraA), AddCamera(16, kCameraA)};
  cTrackable* body = AddBody();
  // A marker near the origin, where the unit-square view and the tightest zooms look.
  std::vector<Marker> frame(std::begin(kMarkers), std::end(kMarkers));
  frame.insert(frame.end(), std::begin(kBody), std::end(kBody));
  frame.push_back({0.08f, 0.06f, -0.08f, 0.02f, 3, 0});
  engine->SetFrameMarkers(frame.data(), static_cast<int>(frame.size()));
  for (int i = 0; i < 5; ++i) engine->SolveTrackables();
  ASSERT_TRUE(body->State().tracked);
  const int cameras = engine->CameraCount();

  // Two cameras off the axis the trackable looks along, 10 scene units ahead, one for the
  // narrow and one for the wide zooms: eye points through the inverse of the view's rigid
  // model-view.
  engine->SetupView(ViewTrackable, kW, kH, 0, 0, 0, 0, 0, 1, nullptr, body);
  double m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  const double offsets[][2] = {{0.8, 0.6}, {4.0, 3.0}};
  for (int k = 0; k < 2; ++k) {
    const double eye[3] = {offsets[k][0] - m[12], offsets[k][1] - m[13], -10 - m[14]};
    double scene[3];
    for (int r = 0; r < 3; ++r) scene[r] = m[r * 4] * eye[0] + m[r * 4 + 1] * eye[1] + m[r * 4 + 2] * eye[2];
    cCameraModel model = ahead[k]->CameraModel();
    for (int r = 0; r < 3; ++r) model.position[r] = static_cast<float>((r == 2 ? -scene[r] : scene[r]) / 5);
    ahead[k]->SetCameraModel(model);
  }

  struct Target {
    std::string what;
    std::array<float, 3> at;  // world position
    int name;                 // pick name; markers: the frame index
    bool marker;
  };
  std::vector<Target> targets;
  for (int i = 0; i < cameras; ++i) {
    const cCameraModel& model = engine->CameraByIndex(i)->CameraModel();
    targets.push_back({"camera " + std::to_string(i), {model.position[0], model.position[1], model.position[2]}, i,
                       false});
  }
  targets.push_back({"the trackable", {kBody[1].x, kBody[1].y, kBody[1].z}, cameras, false});
  for (int i = 0; i < engine->MarkerCount(); ++i) {
    const Marker& m = *engine->Marker(i);
    targets.push_back({"marker " + std::to_string(i), {m.x, m.y, m.z}, i, true});
  }

  const int views[] = {ViewPerspective, ViewFixed,      ViewTop,    ViewLeft,   ViewRight,    ViewBottom,
                       ViewFront,       ViewBack,       ViewUnitSquare, ViewCamera, ViewVector, ViewTrackable};
  for (const int view : views) {
    for (const float zoom : {0.25f, 1.0f, 2.5f}) {
      SCOPED_TRACE("view type " + std::to_string(view) + " at zoom " + std::to_string(zoom));
      engine->SetupView(view, kW, kH, 30, 20, 0.2f, 0.1f, 0, zoom, viewer, body);
      engine->StoreViewMatrices();
      engine->Draw3DScene(view);
      engine->DrawSelectionRectangle(kW, kH, 10, 10, 60, 40);

      // Where each target landed, kept when inside the view and clear of the others.
      std::vector<std::pair<int, int>> at(targets.size(), {-1000, -1000});
      for (size_t i = 0; i < targets.size(); ++i) {
        const auto& p = targets[i].at;
        const float scene[3] = {5 * p[0], 5 * p[1], -5 * p[2]};
        float w[4] = {};
        ASSERT_TRUE(engine->ProjectToWindow(scene, w));
        // In front of the eye and between the clip planes (the depth here is normalised).
        if (w[3] > 0 && std::fabs(w[2]) < 1)
          at[i] = {static_cast<int>(std::lround(w[0])), static_cast<int>(std::lround(w[1]))};
      }
      int offCentre = 0;
      for (size_t i = 0; i < targets.size(); ++i) {
        const auto [x, y] = at[i];
        if (x < 12 || y < 12 || x >= kW - 12 || y >= kH - 12) continue;
        bool clear = true;
        for (size_t j = 0; j < targets.size(); ++j)
          if (j != i && targets[j].marker == targets[i].marker && std::abs(at[j].first - x) < 16 &&
              std::abs(at[j].second - y) < 16)
            clear = false;
        if (!clear) continue;
        SCOPED_TRACE(targets[i].what + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        if (std::hypot(x - kW / 2.0, y - kH / 2.0) > 40) ++offCentre;
        if (targets[i].marker) {
          engine->BeginPick(kW, kH, x - 1, y - 1, x + 1, y + 1);
          engine->DrawMarkersForPicking();
          engine->EndPick();
          engine->SelectPickedMarkers();
          EXPECT_EQ(engine->SelectedMarkerCount(), 1);
          if (engine->SelectedMarkerCount() == 1) {
            EXPECT_EQ(engine->SelectedMarker(0)->x, targets[i].at[0]);
            EXPECT_EQ(engine->SelectedMarker(0)->y, targets[i].at[1]);
          }
        } else {
          const std::vector<int> hits = PickAt(x, y);
          EXPECT_NE(std::find(hits.begin(), hits.end(), targets[i].name), hits.end());
        }
      }
      EXPECT_GT(offCentre, 0) << "nothing away from the centre to click";
    }
  }
}

TEST_F(EngineDrawingTest, OnlyTheFirst256MarkersArePickableAndAnOverflowKeepsWhatFitted) {
  ASSERT_TRUE(mContext);
  // Markers 0..255 stand apart from 256..299: picking the latter finds nothing.
  std::vector<Marker> many(300, Marker{0, 0.6f, 0, 0.05f, 0, 0});
  for (size_t i = 256; i < many.size(); ++i) many[i].y = -0.6f;
  engine->SetFrameMarkers(many.data(), static_cast<int>(many.size()));
  SetUpView();
  const auto [lx, ly] = PixelOf(&many[299].x);
  EXPECT_EQ(PickMarkers(lx - 2, ly - 2, lx + 2, ly + 2), std::vector<int>{});

  // 256 markers under one click need 1024 words of hit records; the 256-word buffer
  // overflows and the 64 whole records it holds are the hits.
  const auto [x, y] = PixelOf(&many[0].x);
  const std::vector<int> hits = PickMarkers(x, y, x, y);
  ASSERT_EQ(engine->PickHitCount(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(hits[static_cast<size_t>(i)], i);
  engine->SelectPickedMarkers();
  EXPECT_EQ(engine->SelectedMarkerCount(), 64);
}

TEST_F(EngineDrawingTest, SceneShowsGroupCamerasRaysVolumeAndTheTrackablesModel) {
  ASSERT_TRUE(mContext);
  TrackerCamera* a = AddCamera(21, kCameraA);
  TrackerCamera* b = AddCamera(22, kCameraB);
  a->SetShowFrustum(true);
  SyncGroup* group = engine->SyncGroupByIndex(0);
  ASSERT_EQ(a->Group(), group);
  cCameraGroupSettings gs = group->GetSettings();
  gs.boundsMinX = -0.8, gs.boundsMaxX = 0.8, gs.boundsMinY = -0.5, gs.boundsMaxY = 0.5;
  gs.boundsMinZ = -0.8, gs.boundsMaxZ = 0.8;
  gs.boundsVisible = 1;
  gs.volumeVisible = 1;
  gs.volumeResolution = 6;
  gs.volumeCameraOverlap = 2;
  gs.volumeOpacity = 60;
  gs.maximumRayLength = 4;
  gs.minimumRayLength = 0.5;
  gs.cameraColor = 0x0000C0FF;  // orange
  group->SetSettings(gs);
  engine->ApplicationSettings().trackSelectedMarkers = 0;
  engine->DisplaySettings().untrackedRays = 1;
  group->SetMarkers(kMarkers, 2);
  // Each camera's ray to each marker, matched; one unmatched ray from camera 0.
  std::vector<CRay> rays;
  for (const TrackerCamera* c : {a, b}) {
    const float* o = c->CameraModel().position;
    for (const Marker& m : kMarkers) {
      const Vec3 d(m.x - o[0], m.y - o[1], m.z - o[2]);
      const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      CRay ray;
      ray.Set(static_cast<int32_t>(rays.size() + 1), Vec3(o[0], o[1], o[2]), Vec3(d.x / l, d.y / l, d.z / l));
      ray.SetDistance(l);
      rays.push_back(ray);
    }
  }
  CRay loose;
  loose.Set(1 << 16, Vec3(kCameraA[0], kCameraA[1], kCameraA[2]), Vec3(0, -0.6f, -0.8f));
  rays.push_back(loose);
  group->SetRays(rays.data(), static_cast<int>(rays.size()));

  cTrackable* body = AddBody();
  cTrackableSettings s = body->Settings();
  std::snprintf(s.modelFile, sizeof s.modelFile, "%s/cube.3ds", LUMETRA_MODEL_FIXTURES);
  s.modelScale = 40;
  body->SetSettings(s);
  ShowFrame(true);

  SetUpView();
  GLint depthBefore = 0, depthAfter = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
  engine->Draw3DScene(ViewPerspective);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
  EXPECT_EQ(depthAfter, depthBefore) << "a drawn model leaves the matrix stack as it found it";
  engine->DrawStatusOverlay(0, kW, 0);
  glFinish();
  ReadBack();
  Save("engine_scene_groups_rays_volume_model");

  ASSERT_TRUE(group->HasCaptureVolume()) << "showing the volume builds it";
  const CaptureVolumeGrid* grid = group->CaptureVolume();
  EXPECT_EQ(grid->CellsPerAxis(), 6);
  EXPECT_GT(grid->SurfaceCount(), 0);
  EXPECT_GT(group->CaptureVolumeCellsShown(), grid->SurfaceCount()) << "a shell around covered cells";

  // Changing the resolution rebuilds the grid at the next draw.
  gs.volumeResolution = 4;
  group->SetSettings(gs);
  group->SetMarkers(kMarkers, 2);
  SetUpView();
  engine->Draw3DScene(ViewPerspective);
  ASSERT_TRUE(group->HasCaptureVolume());
  EXPECT_EQ(group->CaptureVolume()->CellsPerAxis(), 4);

  // The volume's shell tints the middle warm over the blue background; the model shows
  // in its material's blue where the trackable stands; the background elsewhere.
  const auto middle = Probe(kW / 2, kH / 2 - 30);
  EXPECT_TRUE(middle.r > 120 && middle.r > middle.b) << Describe(middle);
  const float at[3] = {body->State().x, body->State().y, body->State().z};
  const auto [mx, my] = PixelOf(at);
  EXPECT_TRUE(AnyNear(mx, my, 4, [](const cOffscreenContext::Rgba& p) { return p.b > 150 && p.r < 100; }))
      << "the model";
  EXPECT_PIXEL(kW - 3, kH / 2 + 40, 0x10, 0x20, 0x30);
}

// Rigid bodies: one with a model stands at the pose of the trackable of its index, one
// without is drawn as its marker pattern, one not confident is not drawn at all.
TEST_F(EngineDrawingTest, RigidBodiesShowTheirModelAtTheTrackablesPoseOrTheirPattern) {
  ASSERT_TRUE(mContext);
  const Marker other[] = {{0.8f, -0.9f, 0.0f, 0.03f, 0, 0}, {1.2f, -0.9f, 0.0f, 0.03f, 0, 0},
                          {1.0f, -0.6f, 0.1f, 0.03f, 0, 0}};
  cTrackable* trackable = AddBody();
  cTrackableSettings ts = trackable->Settings();
  ts.displayTracked = false;  // only the rigid body's model shows where it stands
  ts.displayLabel = false;
  trackable->SetSettings(ts);
  std::vector<Marker> frame(std::begin(kBody), std::end(kBody));
  frame.insert(frame.end(), std::begin(other), std::end(other));
  for (size_t i = 0; i < frame.size(); ++i) frame[i].label = static_cast<int>(i) + 1;  // selection tells by label
  engine->SetFrameMarkers(frame.data(), static_cast<int>(frame.size()));
  for (int i = 0; i < 5; ++i) engine->SolveTrackables();
  ASSERT_TRUE(trackable->State().tracked);
  for (int i = 0; i < 3; ++i) engine->SelectMarker(i);
  engine->CreateRigidBody();
  for (int i = 3; i < 6; ++i) engine->SelectMarker(i);
  engine->CreateRigidBody();
  ASSERT_EQ(engine->RigidBodyCount(), 2);
  engine->SetRigidBodyColor(0, 0, 255, 0);
  engine->SetRigidBodyColor(1, 255, 0, 255);
  engine->SetRigidBodyModel(0, std::string(LUMETRA_MODEL_FIXTURES) + "/cube.3ds");
  ASSERT_TRUE(engine->RigidBodyHasModel(0));
  engine->SetRigidBodyModelScale(0, 40);

  const float bodyAt[3] = {trackable->X(), trackable->Y(), trackable->Z()};
  const Vec3& c = engine->RigidBody(1)->GetPosition();
  const float patternAt[3] = {c.x, c.y, c.z};
  auto draw = [&](const char* snapshot) {
    SetUpView();
    GLint before = 0, after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    engine->Draw3DScene(ViewPerspective);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, before) << "the bodies leave the matrix stack as they found it";
    glFinish();
    ReadBack();
    Save(snapshot);
  };
  auto green = [](const cOffscreenContext::Rgba& p) { return p.g > 200 && p.r < 80 && p.b < 80; };
  auto magenta = [](const cOffscreenContext::Rgba& p) { return p.r > 200 && p.b > 200 && p.g < 80; };
  // The lit model in its material's blue: pure blue, unlike the background's grey-blue.
  auto modelBlue = [](const cOffscreenContext::Rgba& p) { return p.b > 40 && p.r < 8 && p.g < 8; };

  draw("engine_rigid_bodies_model_and_pattern");
  const auto [mx, my] = PixelOf(bodyAt);
  const auto [px, py] = PixelOf(patternAt);
  EXPECT_TRUE(AnyNear(mx, my, 4, modelBlue)) << "the model at the trackable's pose";
  EXPECT_FALSE(AnyNear(mx, my, 4, green)) << "a body with a model is not drawn as its pattern";
  EXPECT_TRUE(AnyNear(px, py, 2, magenta)) << "the pattern's centre sphere in the body's colour";

  engine->ClearRigidBodyModel(0);
  engine->RigidBody(1)->SetConfidence(0);
  draw("engine_rigid_bodies_pattern_only");
  EXPECT_TRUE(AnyNear(mx, my, 2, green)) << "without its model the body shows its pattern";
  EXPECT_FALSE(AnyNear(mx, my, 4, modelBlue));
  EXPECT_FALSE(AnyNear(px, py, 4, magenta)) << "a body not confident is not drawn";
}

// "No Incoming Data" over the 3D view: only with an external sync mode, once data has
// been missing for more than two seconds while live; the warning also resets the rates.
TEST_F(EngineDrawingTest, LostSynchronisationIsWarnedOfOnlyWithExternalSyncAfterTwoSecondsWithoutData) {
  ASSERT_TRUE(mContext);
  double now = 1000.0;
  engine->SetStepClock([&] { return now; });
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  Visorium::SyncSettings saved;
  manager->GetSyncSettings(saved);
  struct Case {
    const char* name;
    int syncMode;
    double silentSeconds;
    bool warned;
  };
  const Case cases[] = {
      {"external sync, data just missing", 1, 1.9, false},
      {"external sync, no data for long", 1, 2.1, true},
      {"no sync input, no data for long", 0, 5.0, false},
  };
  auto redAtTop = [&] {
    for (int y = 5; y < 45; ++y)
      for (int x = kW / 2 - 150; x < kW / 2 + 150; ++x) {
        const auto p = Probe(x, y);
        if (p.r > 200 && p.g < 60 && p.b < 60) return true;
      }
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Visorium::SyncSettings sync = saved;
    sync.mMode = c.syncMode;
    manager->SetSyncSettings(sync);
    engine->SetStepClock([&] { return now; });  // restarts the silence
    now += c.silentSeconds;
    SetUpView();
    engine->DrawStatusOverlay(0, kW, 0);
    glFinish();
    ReadBack();
    if (c.warned) Save("engine_overlay_no_incoming_data");
    EXPECT_EQ(redAtTop(), c.warned);
  }
  // Going live again holds the warning back for half a second.
  Visorium::SyncSettings sync = saved;
  sync.mMode = 1;
  manager->SetSyncSettings(sync);
  now += 5.0;
  engine->GoLive();
  now += 0.4;
  SetUpView();
  engine->DrawStatusOverlay(0, kW, 0);
  glFinish();
  ReadBack();
  EXPECT_FALSE(redAtTop()) << "just gone live";
  manager->SetSyncSettings(saved);
}

// The vector view looks along the camera's vector pose while its vector module is on.
TEST_F(EngineDrawingTest, VectorViewTakesTheCamerasVectorPoseOnlyWhileItsModuleIsEnabled) {
  ASSERT_TRUE(mContext);
  TrackerCamera* camera = AddCamera(31, kCameraA);
  auto modelView = [&] {
    engine->SetupView(ViewVector, kW, kH, 10, 20, 1, 2, 3, 1, camera, nullptr);
    std::array<float, 16> m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
  };
  const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float angles[3] = {}, position[3] = {};
  EXPECT_FALSE(camera->VectorPose(angles, position));
  EXPECT_EQ(modelView(), identity) << "disabled: the view stays at identity";

  Visorium::cModuleVectorSettings vs = camera->GetVectorModule().Settings();
  vs.mEnabled = true;
  camera->GetVectorModule().SetSettings(vs);
  // A clip seen turned and off-centre gives a pose with every angle and axis in play.
  camera->GetSmoothingModule().Process(vs.mArrangement, Vec3d(-40, 10, 520), Vec3d(45, -5, 560), Vec3d(5, 70, 500));
  ASSERT_TRUE(camera->VectorPose(angles, position));
  EXPECT_TRUE(angles[0] != 0 || angles[1] != 0 || angles[2] != 0) << "the fixture turns the clip";

  // Expected: Rz(-roll) Rx(-pitch) Ry(-yaw) T(-x/1000, -y/1000 - 1, -z/1000), column-major.
  auto multiply = [](const std::array<double, 16>& a, const std::array<double, 16>& b) {
    std::array<double, 16> r{};
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) r[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
    return r;
  };
  auto rotation = [](double degrees, int axis) {
    const double t = degrees * M_PI / 180, c = std::cos(t), s = std::sin(t);
    std::array<double, 16> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[i * 4 + i] = c, m[j * 4 + j] = c, m[i * 4 + j] = s, m[j * 4 + i] = -s;
    return m;
  };
  std::array<double, 16> move = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  move[12] = -position[0] / 1000.0, move[13] = -position[1] / 1000.0 - 1, move[14] = -position[2] / 1000.0;
  const auto expected =
      multiply(multiply(multiply(rotation(-angles[2], 2), rotation(-angles[1], 0)), rotation(-angles[0], 1)), move);
  const auto drawn = modelView();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(drawn[i], expected[i], 1e-4) << i;

  vs.mEnabled = false;
  camera->GetVectorModule().SetSettings(vs);
  EXPECT_EQ(modelView(), identity) << "switched off again";
}

// The 2D view over the engine's tracker cameras: an object frame, a grayscale picture
// and a blocking mask, drawn while cameras arrive, leave and change their window.
TEST_F(EngineDrawingTest, TilesShowObjectsPicturesAndMasksWhileCamerasComeGoAndResize) {
  ASSERT_TRUE(mContext);
  cEngineCameraViewSource source(*engine.core);
  CameraTileLayout layout;
  cCameraViews views;
  std::vector<const GLFont*> fonts;
  views.SetTextObserver([&](const cDrawnText& t) { fonts.push_back(t.font); });
  engine->DisplaySettings().cameraViewBackgroundColor = 0x00503020;
  auto draw = [&](bool look) {
    views.DrawCameraViews(source, layout, kW, kH, 0, 0, 0.3f, -1, -1, false, nullptr, {});
    glFinish();
    if (look) ReadBack();
  };
  draw(false);  // no cameras

  TrackerCamera* objects = AddCamera(31, kCameraA);
  frames.emplace_back(objects->Camera(), Visorium::Frame::kTypeObject);
  for (int i = 0; i < 5; ++i) frames.back().AddBlob(100.0f + 100 * i, 240, 700);
  objects->ProcessFrame(frames.back().Give());
  draw(false);  // one camera arrived

  TrackerCamera* picture = AddCamera(32, kCameraB);
  frames.emplace_back(picture->Camera(), Visorium::Frame::kTypeGrayscale);
  frames.back().Paint(640, 480, [](int x, int) { return static_cast<uint8_t>(x < 320 ? 40 : 230); });
  picture->ProcessFrame(frames.back().Give());
  ASSERT_TRUE(picture->RasterizeFrame());

  const float c[3] = {0, 1, 3};
  TrackerCamera* masked = AddCamera(33, c);
  for (int row = 20; row < 40; ++row)
    for (int col = 10; col < 30; ++col) masked->EditMaskAt((col * 8 + 4) / 640.0f, (row * 8 + 4) / 480.0f, true);
  frames.emplace_back(masked->Camera(), Visorium::Frame::kTypeObject);
  masked->ProcessFrame(frames.back().Give());
  ASSERT_TRUE(masked->IsMaskEnabled());

  draw(true);
  Save("engine_tiles_objects_grayscale_mask");
  ASSERT_EQ(source.CameraCount(), 3);
  ASSERT_FALSE(fonts.empty());
  for (const GLFont* font : fonts)
    EXPECT_TRUE(font == mDrawing->TextFont() || font == mDrawing->FixedFont())
        << "the tiles write with the fonts the engine's drawing of the same context has";
  {
    SCOPED_TRACE("objects");
    const auto r = layout.ScreenRect(0);
    EXPECT_TRUE(AnyNear(static_cast<int>(r.left + 0.3f * 100.5f), static_cast<int>(r.top + 0.3f * 240.5f), 3,
                        [](const cOffscreenContext::Rgba& p) { return Near(p, 220, 220, 220, 20); }))
        << "a disc";
  }
  {
    SCOPED_TRACE("grayscale");
    const auto r = layout.ScreenRect(1);
    const auto dark = Probe(static_cast<int>(r.left + 0.3f * 100), static_cast<int>(r.top + 0.3f * 100));
    const auto light = Probe(static_cast<int>(r.left + 0.3f * 500), static_cast<int>(r.top + 0.3f * 100));
    EXPECT_LT(dark.r, 80) << Describe(dark);
    EXPECT_GT(light.r, 180) << Describe(light);
  }
  {
    SCOPED_TRACE("mask");
    const auto r = layout.ScreenRect(2);
    const auto inside = Probe(static_cast<int>(r.left + 0.3f * 160), static_cast<int>(r.top + 0.3f * 240));
    const auto outside = Probe(static_cast<int>(r.left + 0.3f * 500), static_cast<int>(r.top + 0.3f * 100));
    EXPECT_FALSE(Near(inside, outside.r, outside.g, outside.b, 10))
        << Describe(inside) << " against " << Describe(outside) << ": the blocked region is shown";
  }

  // The middle camera leaves; the picture camera's window shrinks and grows again; a new
  // camera comes. ASan watches every draw for a freed or resized buffer.
  engine->RemoveCameraAt(0);
  draw(false);
  EXPECT_EQ(source.CameraCount(), 2);
  auto* device = static_cast<ImagingCamera*>(picture->Camera());
  for (const auto& window : {std::array<int, 4>{0, 0, 319, 239}, std::array<int, 4>{0, 0, 639, 479}}) {
    device->Set(window[0], window[1], window[2], window[3]);
    frames.emplace_back(picture->Camera(), Visorium::Frame::kTypeGrayscale);
    frames.back().Paint(window[2] + 1, window[3] + 1, [](int, int y) { return static_cast<uint8_t>(y); });
    picture->ProcessFrame(frames.back().Give());
    ASSERT_TRUE(picture->RasterizeFrame());
    draw(false);
  }
  const float d[3] = {0.5f, 1, 3};
  AddCamera(34, d, 1280, 1024);
  draw(true);
  EXPECT_EQ(source.CameraCount(), 3);
  EXPECT_EQ(source.MaxCameraImageWidth(), 1280);
  Save("engine_tiles_after_changes");

  // The same cameras in 3D with their live pictures on their faces, one looked through
  // with its picture projected into the scene.
  engine->DisplaySettings().sceneDisplayMode = 2;
  engine->DisplaySettings().solidCamera = 0;  // the solid body's inside would cover the face
  picture->SetProjectImage(true);
  engine->SetupView(ViewCamera, kW, kH, 0, 0, 0, 0, 0, 1, picture, nullptr);
  EXPECT_EQ(engine->ViewedCamera(), picture);
  engine->Draw3DScene(ViewCamera);
  SetUpView();
  engine->Draw3DScene(ViewPerspective);
  glFinish();
  ReadBack();
  Save("engine_scene_live_faces");
  const auto [px, py] = PixelOf(picture->CameraModel().position);
  EXPECT_TRUE(AnyNear(px, py, 6, [](const cOffscreenContext::Rgba& p) { return p.r > 60 && p.r == p.b; }))
      << "the grey picture on the camera's face";
}

TEST_F(EngineDrawingTest, PrimitivesDrawWhereAskedAndHelpersRoundTrip) {
  ASSERT_TRUE(mContext);
  PixelView();
  Clear(0, 0, 0);
  glColor3f(1, 1, 1);
  glPushMatrix();
  glScalef(20, 20, 1);  // the disc at (5, 0) of radius 1 lands at (100, 0) with radius 20
  engine->FillCircle(5, 6, 1);
  glPopMatrix();
  glColor3f(0, 1, 0);
  engine->FillRect(200, 40, 260, 80);
  glColor3f(1, 0, 0);
  engine->DrawFrameBorder(300, 40, 360, 80, 6);
  engine->DrawSelectionRectangle(kW, kH, 40, 200, 140, 300);
  glFinish();
  ReadBack();
  Save("engine_primitives");
  EXPECT_PIXEL(100, 120, 255, 255, 255);
  EXPECT_PIXEL(100, 96, 0, 0, 0) << "outside the disc";
  EXPECT_PIXEL(117, 120, 255, 255, 255);
  EXPECT_PIXEL(123, 120, 0, 0, 0);
  EXPECT_PIXEL(230, 60, 0, 255, 0);
  EXPECT_PIXEL(297, 60, 255, 0, 0) << "the border left of the frame";
  EXPECT_PIXEL(330, 60, 0, 0, 0) << "the frame's inside stays clear";
  EXPECT_PIXEL(90, 250, 13, 25, 32) << "the selection's fill, a quarter of (0.2, 0.4, 0.5) added";

  const float p[3] = {1.5f, -2.5f, 3.5f};
  const float expected[] = {1.5f, -1.5f, -2.5f, 2.5f, 3.5f, -3.5f, -9999.99f, -9999.99f};
  for (int axis = 0; axis < 8; ++axis) EXPECT_FLOAT_EQ(cAppCore::AxisComponent(p, axis), expected[axis]) << axis;

  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  cAppCore::WriteIntLE(-123456789, file);
  cAppCore::WriteFloatLE(-2.75f, file);
  std::rewind(file);
  unsigned char bytes[4];
  ASSERT_EQ(std::fread(bytes, 1, 4, file), 4u);
  EXPECT_EQ(bytes[0], 0xEB) << "lowest byte first";
  std::rewind(file);
  EXPECT_EQ(cAppCore::ReadIntLE(file), -123456789);
  EXPECT_EQ(cAppCore::ReadFloatLE(file), -2.75f);
  std::fclose(file);
}

// Modules draw with the engine core's own circle and label font through the facade.
TEST_F(EngineDrawingTest, TheFacadeDrawsTheEngineCoresCircleAndHandsOutItsLabelFont) {
  ASSERT_TRUE(mContext);
  cModuleInterface* host = cModuleInterface::Instance();
  ASSERT_NE(engine->TextFont(), nullptr);
  EXPECT_EQ(host->OverlayFont(), engine->TextFont());
  auto circle = [&](auto draw) {
    PixelView();
    Clear(0, 0, 0);
    glColor3f(1, 1, 1);
    draw(200.0f, 150.0f, 60.0f);
    glFinish();
    ReadBack();
    return mPixels;
  };
  const auto throughFacade = circle([&](float x, float y, float r) { host->DrawCircle(x, y, r); });
  Save("engine_facade_circle");
  EXPECT_TRUE(AnyNear(200, 210, 1, [](const cOffscreenContext::Rgba& p) { return p.r > 200; })) << "on the outline";
  EXPECT_PIXEL(200, 150, 0, 0, 0) << "an outline, not a disc";
  const auto throughCore = circle([&](float x, float y, float r) { engine->DrawCircle(x, y, r); });
  EXPECT_TRUE(throughFacade == throughCore) << "one circle routine, pixel for pixel";

  engine->SetDrawing(nullptr);
  EXPECT_EQ(host->OverlayFont(), nullptr) << "no drawing, no font";
}

// The panel's outline in the order it is emitted, read back in feedback mode: a
// one-unit-per-pixel view with the panel moved by (200, 200) so that nothing is clipped.
TEST_F(EngineDrawingTest, RoundedPanelEmitsItsCornerArcsInOrder) {
  ASSERT_TRUE(mContext);
  glViewport(0, 0, kW, kH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kW, 0, kH, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(200, 200, 0);
  std::vector<float> buffer(4096);
  glFeedbackBuffer(static_cast<int>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  const float lower[4] = {0, 0, 1, 1}, upper[4] = {1, 1, 1, 1};
  // A line strip keeps the vertices in order (a polygon may come back as triangles).
  glBegin(GL_LINE_STRIP);
  cAppCore::EmitRoundedPanel(100, 0, 50, 10, 0, 2, lower, upper);
  glEnd();
  const int words = glRenderMode(GL_RENDER);
  std::vector<std::pair<float, float>> v;
  for (int i = 0; i + 6 < words; i += 7) {  // token, then the segment's two vertices
    ASSERT_TRUE(buffer[i] == GL_LINE_TOKEN || buffer[i] == GL_LINE_RESET_TOKEN) << i;
    if (v.empty()) v.emplace_back(buffer[i + 1] - 200, buffer[i + 2] - 200);
    v.emplace_back(buffer[i + 4] - 200, buffer[i + 5] - 200);
  }
  // (-2, 2); the lower-left arc (-2, -40) .. about (10, -52); the lower-right arc about
  // (90, -52) .. (102, -40); then (102, 2), (-2, 2), (-2, 2).
  ASSERT_EQ(v.size(), 1u + 19 + 19 + 3);
  const std::pair<float, float> expected[] = {{-2, 2}, {-2, -40}, {10, -52}, {90, -52}, {102, -40},
                                              {102, 2}, {-2, 2}, {-2, 2}};
  const size_t at[] = {0, 1, 19, 20, 38, 39, 40, 41};
  for (size_t k = 0; k < std::size(at); ++k) {
    SCOPED_TRACE(at[k]);
    EXPECT_NEAR(v[at[k]].first, expected[k].first, 0.05f);
    EXPECT_NEAR(v[at[k]].second, expected[k].second, 0.05f);
  }
}

}  // namespace

namespace {

std::vector<uint8_t> Written(const std::function<void(FILE*)>& write) {
  FILE* file = std::tmpfile();
  write(file);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

TEST(EngineFileHelpers, C3DRecordsCarryTheirOffsetsAndDataLengths) {
  // A group with a 10-character description: offset word 13.
  auto group = Written([](FILE* f) { cAppCore::WriteC3DGroup(3, "POINT", "0123456789", f); });
  ASSERT_EQ(group.size(), 2u + 5 + 2 + 1 + 10);
  EXPECT_EQ(group[0], 5);
  EXPECT_EQ(static_cast<int8_t>(group[1]), -3);
  EXPECT_EQ(group[7] | group[8] << 8, 13);

  // Byte count 0, type 4, dimensions (3, 2): 24 data bytes, offset 2 + d + 24 + 5.
  const int dimensions[] = {3, 2};
  std::vector<float> data(6, 1.5f);
  auto parameter = Written([&](FILE* f) {
    cAppCore::WriteC3DParameter(3, "SCALE", "abc", 4, 2, dimensions, 0, data.data(), f);
  });
  ASSERT_EQ(parameter.size(), 2u + 5 + 2 + 1 + 1 + 2 + 24 + 1 + 3);
  EXPECT_EQ(parameter[1], 3);
  EXPECT_EQ(parameter[7] | parameter[8] << 8, 2 + 3 + 24 + 5);
  EXPECT_EQ(parameter[9], 4);
  EXPECT_EQ(parameter[10], 2);
  EXPECT_EQ(parameter[11], 3);
  EXPECT_EQ(parameter[12], 2);

  auto header = Written([](FILE* f) { cAppCore::WriteC3DHeader(12, 0, 1, 500, -0.1f, 11, 0, 120.0f, f); });
  ASSERT_EQ(header.size(), 512u);
  auto word = [&](int i) { return header[static_cast<size_t>(i - 1) * 2] | header[static_cast<size_t>(i - 1) * 2 + 1] << 8; };
  EXPECT_EQ(word(1), 0x5002);
  EXPECT_EQ(word(2), 12);
  EXPECT_EQ(word(5), 500);
  EXPECT_EQ(word(6), 10);
  EXPECT_EQ(word(9), 11);
  float rate;
  std::memcpy(&rate, &header[20], 4);
  EXPECT_EQ(rate, 120.0f);
  EXPECT_EQ(word(13), 0);
}

TEST(EngineTiles, TileOperationsFollowTheLayoutAndRefuseEmptyViews) {
  ImagingCameraSet cameras;
  OfflineEngine engine;
  CameraTileLayout layout;
  EXPECT_EQ(engine->FitCameraTileScale(layout, 800, 600), 1.0f) << "no camera";
  for (int i = 0; i < 4; ++i) engine->AddCamera(new TrackerCamera(cameras.Make(40 + i)));
  EXPECT_EQ(engine->FitCameraTileScale(layout, 9, 100), 1.0f) << "a view narrower than 10 pixels";
  const float scale = engine->FitCameraTileScale(layout, 800, 600);
  EXPECT_GT(scale, 0.2f);
  EXPECT_LT(scale, 1.0f);
  float rect[4];
  engine->CameraTileRect(layout, 800, 600, 3, scale, rect);
  EXPECT_FLOAT_EQ(rect[2] - rect[0], 640) << "a tile is the largest image wide";
  EXPECT_GT(rect[0], 0) << "the last tile lies right of the grid's centre";
  engine->CameraTileRect(layout, 8, 600, 3, scale, rect);
  EXPECT_EQ(rect[2], 0);

  // The middle of tile 3 on screen, found both ways.
  const CameraTileLayout::Rect s = layout.ScreenRect(3);
  engine->CameraTileRect(layout, 800, 600, 3, scale, rect);
  const int x = static_cast<int>((s.left + s.right) / 2), y = static_cast<int>((s.top + s.bottom) / 2);
  float u = 0, v = 0, label = 0;
  engine->CameraTileAt(layout, 800, 600, 0, 0, scale, x, y, 3, &u, &v, &label);
  EXPECT_NEAR(u, 0.5f, 0.02f);
  EXPECT_NEAR(v, 0.5f, 0.02f);
  int tile = -1;
  float fx = 0, fy = 0;
  EXPECT_TRUE(engine->CameraTileHitTest(layout, 800, 600, 0, 0, scale, x, y, tile, fx, fy));
  EXPECT_EQ(tile, 3);
  EXPECT_NEAR(fx, 0.5f, 0.02f);
  EXPECT_FALSE(engine->CameraTileHitTest(layout, 800, 600, 0, 0, scale, 1, 1, tile, fx, fy));
}

}  // namespace
