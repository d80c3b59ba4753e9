// The stage view's render sets on a real OpenGL 3.3 surface under X, over the engine core
// with simulated Ethernet cameras on a ring around a still body and a loose marker: pixel
// probes find the cameras, the grid and its rulers, the markers, the rays and the
// trackable where the scene's truth puts them, and mouse clicks and drags select markers
// with each modifier, the engine core's selection being the one the view draws.
// Screenshots go to render-snapshots/stage-sets/.
#include "app/kit/command_bar_theme.h"
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/testing/gui_test_support.h"
#include "app/views/stage/dx_engine.h"
#include "app/views/stage/dx_viewport.h"
#include "app/views/stage/sets/render_sets.h"
#include "core/devices/streamable_trackable.h"
#include "core/tests/engine_on_simulated_ring.h"
#include "tracking/core/ray.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <QtCore/QDir>
#include <QtGui/QOpenGLContext>
#include <QtOpenGLWidgets/QOpenGLWidget>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kCameras = 4;
constexpr int kFirstSerial = 561;
constexpr int kW = 640, kH = 480;

// The loose marker of the scene in the engine's world (metres, z negated).
const Vec3 kLoose(0.3f, 0.4f, 0.2f);

bool Greenish(QColor c);
bool Bluish(QColor c);

class StageSetsOnSimulatedRing : public CoreTesting::EngineOnSimulatedRing {
 protected:
  void SetUp() override {
    EngineOnSimulatedRing::SetUp();
  }
  void TearDown() override {
    viewport.reset();
    engine.reset();
    CDXView::SetMouseTool(nullptr);
    EngineOnSimulatedRing::TearDown();
  }

  bool Step(const std::function<bool()>& condition) {
    return GuiTesting::WaitFor([&] {
      mCore->Update(false);
      return condition();
    });
  }

  void Colours() {
    cDisplaySettings& d = mCore->DisplaySettings();
    d.sceneBackgroundColor = PackColor(16, 16, 16);
    d.gridColor = PackColor(40, 90, 255);
    d.gridTransparency = 100;
    d.gridSize = 20;
    d.trackedRayColor = PackColor(255, 0, 255);
    d.trackedRayTransparency = 100;
    d.trackedRays = 1;
    d.untrackedRays = 0;
    d.missingRays = 0;
    d.cameraNames = 1;
    d.showMarkerLabels = 1;
    mCore->ApplicationSettings().trackSelectedMarkers = 0;
    SyncGroup* group = mCore->SyncGroupByIndex(0);
    cCameraGroupSettings s = group->GetSettings();
    s.markerColor = PackColor(255, 0, 0);
    s.cameraColor = PackColor(0, 255, 0);
    s.camerasVisible = 1;
    s.markersVisible = 1;
    s.volumeVisible = 0;
    group->SetSettings(s);
  }

  void AddBody() {
    const std::vector<Marker> body = CoreTesting::BodyInEngine();
    auto trackable = std::make_unique<cStreamableTrackable>(static_cast<int>(body.size()), body.data(), true);
    cTrackableSettings s = trackable->Settings();
    std::snprintf(s.name, sizeof s.name, "Body");
    s.color[0] = 1.0f, s.color[1] = 0.6f, s.color[2] = 0.0f;
    s.displayLabel = true;
    s.displayLocalAxes = true;
    s.displayPivot = true;
    trackable->SetSettings(s);
    ASSERT_TRUE(mCore->AddTrackable(std::move(trackable)));
    // A held clock: a frame step put off past the search's deadline would leave the body
    // untracked in the frame a picture is taken of.
    mCore->Trackables()->SetClock([] { return 0.0; });
  }

  void OpenStage() {
    engine = std::make_unique<CDXEngine>();
    StageSets::InstallStageRenderSets(*engine);
    viewport = std::make_unique<CDXViewPort>(*engine);
    // A drawing surface of kW x kH under the view's toolbar.
    viewport->resize(kW, kH + viewport->ToolBar()->sizeHint().height());
    viewport->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport.get()));
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return engine->HasDevice() || viewport->Failed(); }));
    if (viewport->Failed()) GTEST_SKIP() << viewport->FailureText().toStdString();
  }

  void LookFrom(const Vec3& eye, const Vec3& target) {
    C3DView& c = viewport->Camera();
    c.eye = eye, c.target = target, c.up = Vec3(0, 1, 0);
    c.perspective = true;
    c.viewKind = kViewKindPerspective;
    c.RebuildMatrices();
  }

  // step: run the engine's frame step first. Selecting compares markers by their labels,
  // which a new frame may renumber, so the selection part draws without stepping.
  QImage Frame(bool step = true) {
    if (step) mCore->Update(false);
    engine->Update(0.0);
    return viewport->Surface()->grabFramebuffer();
  }

  void Save(const QImage& image, const std::string& name) {
    const QString folder = QString::fromStdString(GuiTesting::SnapshotFolder()) + "/stage-sets";
    QDir().mkpath(folder);
    image.save(folder + "/" + QString::fromStdString(name) + ".png");
  }

  QPoint PixelOf(const Vec3& p) {
    float x = 0, y = 0;
    EXPECT_TRUE(viewport->Camera().Project(x, y, p));
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
  }

  // Pixels within `radius` of `at` that pass the test.
  static int Count(const QImage& image, QPoint at, int radius, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
      for (int x = at.x() - radius; x <= at.x() + radius; ++x)
        if (image.rect().contains(x, y) && test(image.pixelColor(x, y))) ++n;
    return n;
  }

  std::vector<int> SelectedLabels() {
    std::vector<int> labels;
    for (int i = 0; i < mCore->SelectedMarkerCount(); ++i) labels.push_back(mCore->SelectedMarker(i)->label);
    std::sort(labels.begin(), labels.end());
    return labels;
  }
  int FrameIndexNear(const Vec3& p) {
    for (int i = 0; i < mCore->MarkerCount(); ++i) {
      const Marker* m = mCore->Marker(i);
      if (Vec3(m->x, m->y, m->z).Distance(p) < 0.01f) return i;
    }
    return -1;
  }
  int LabelNear(const Vec3& p) {
    const int i = FrameIndexNear(p);
    return i < 0 ? -1 : mCore->Marker(i)->label;
  }

  QWidget* MouseTarget() { return viewport->Surface(); }
  void Click(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(MouseTarget(), Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(MouseTarget(), Qt::LeftButton, modifiers, at);
  }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(MouseTarget(), Qt::LeftButton, modifiers, from);
    QTest::mouseMove(MouseTarget(), (from + to) / 2);
    QTest::mouseMove(MouseTarget(), to);
    QTest::mouseRelease(MouseTarget(), Qt::LeftButton, modifiers, to);
  }

  std::unique_ptr<CDXEngine> engine;
  std::unique_ptr<CDXViewPort> viewport;
};

bool Greenish(QColor c) { return c.green() > 120 && c.green() > c.red() + 60 && c.green() > c.blue() + 60; }
bool Bluish(QColor c) { return c.blue() > 90 && c.blue() > c.red() + 40; }
bool Reddish(QColor c) { return c.red() > 90 && c.red() > c.green() + 50 && c.red() > c.blue() + 50; }
bool Magentaish(QColor c) { return c.red() > 80 && c.blue() > 80 && c.green() + 40 < std::min(c.red(), c.blue()); }
bool Tag(QColor c) { return c.red() > 70 && c.red() > c.green() + 20 && c.green() > c.blue() + 10; }

TEST_F(StageSetsOnSimulatedRing, SetsDrawWhereTheSceneIsAndTheMouseSelectsWithEachModifier) {
  if (IsSkipped()) return;
  // The surface and its device first, before any camera streams: making a context can
  // hold this thread for seconds on a loaded machine. With no engine core the sets draw
  // nothing and never fail.
  OpenStage();
  if (IsSkipped()) return;
  {
    const QImage empty = viewport->Surface()->grabFramebuffer();
    // Below the engine's corner label.
    EXPECT_EQ(Count(empty, QPoint(kW / 2, kH / 2 + 20), kH / 2 - 25, [](QColor c) { return Bluish(c) || Greenish(c); }),
              0);
  }
  // The distance between two moving markers changes nearly every frame: its text keeps one
  // texture and redraws it only when the shown text changes.
  {
    viewport->Surface()->makeCurrent();
    StageSets::cLiveOverlayText text;
    struct Shown { const char* text; uint32_t argb; int refreshes; };
    const Shown frames[] = {{"412.3 mm", 0xFFFFFFFFu, 1}, {"412.3 mm", 0xFFFFFFFFu, 1}, {"412.4 mm", 0xFFFFFFFFu, 2},
                            {"1.0500 m", 0xFFFFFFFFu, 3}, {"1.0500 m", 0xFFFFFFFFu, 3}, {"1.0500 m", 0xFF000000u, 4}};
    uint32_t texture = 0;
    for (const Shown& f : frames) {
      SCOPED_TRACE(f.text);
      text.Draw(*engine, f.text, engine->SmallFont(), f.argb, 10, 10, 200, 40, Qt::AlignLeft | Qt::AlignVCenter);
      ASSERT_NE(text.Texture(), 0u);
      if (!texture) texture = text.Texture();
      EXPECT_EQ(text.Texture(), texture) << "a new texture for a new text";
      EXPECT_EQ(text.Refreshes(), f.refreshes);
    }
    text.Release();
    EXPECT_EQ(text.Texture(), 0u);
    viewport->Surface()->doneCurrent();
  }
  StartCalibratedEngine(CoreTesting::StillBodyScene(), kCameras, kFirstSerial);
  if (HasFatalFailure()) return;
  Colours();
  AddBody();
  SyncGroup* group = mCore->SyncGroupByIndex(0);
  // The first of the frame's tracked rays that ends at the loose marker or a body marker
  // (-1 for none).
  std::vector<Vec3> truth = {kLoose};
  for (const Marker& m : CoreTesting::BodyInEngine()) truth.emplace_back(m.x, m.y, m.z);
  const auto rayToTheScene = [&] {
    for (int i = 0; i < group->RayCount(); ++i) {
      const CRay& ray = group->Ray(i);
      if (!StageSets::RayIsTracked(ray)) continue;
      const Vec3& o = ray.GetOrigin();
      const Vec3& u = ray.GetDirection();
      const float l = ray.GetDistance();
      const Vec3 end(o.x + u.x * l, o.y + u.y * l, o.z + u.z * l);
      if (std::any_of(truth.begin(), truth.end(), [&](const Vec3& t) { return t.Distance(end) < 0.05f; })) return i;
    }
    return -1;
  };
  // The picture is of a frame step that solved the body and traced a ray to the scene: a
  // loaded machine's synchroniser can hand over a group whose frames it reconstructs
  // nothing from.
  ASSERT_TRUE(Step([&] {
    return mCore->MarkerCount() == 5 && mCore->Trackables()->GetTrackable(0)->State().tracked && rayToTheScene() >= 0;
  })) << mCore->MarkerCount() << " markers, " << group->RayCount() << " rays";

  // --- the whole ring from above: cameras, grid, rulers, rays, the trackable's tag ---
  LookFrom(Vec3(0, 8, -8), Vec3(0, 0.8f, 0));
  const QImage overview = Frame(false);
  Save(overview, "overview");
  for (int i = 0; i < group->CameraCount(); ++i) {
    const float* p = group->Camera(i)->CameraModel().position;
    EXPECT_GT(Count(overview, PixelOf(Vec3(p[0], p[1], p[2])), 8, Greenish), 3) << "camera " << i;
  }
  EXPECT_GT(Count(overview, PixelOf(Vec3(0, 0, -3.0f)), 2, Bluish), 0) << "the grid's centre line";
  EXPECT_EQ(Count(overview, PixelOf(Vec3(0, 0, -5.0f)), 2, Bluish), 0) << "past the grid's edge at 4 m";
  // The frame's tracked rays run from a camera to a marker of the scene: probe half way
  // along the first that ends at the loose marker or a body marker.
  {
    const int traced = rayToTheScene();
    ASSERT_GE(traced, 0) << "no tracked ray ends at a marker of the scene";
    const CRay& ray = group->Ray(traced);
    const Vec3& o = ray.GetOrigin();
    const Vec3& u = ray.GetDirection();
    const float l = ray.GetDistance();
    const Vec3 mid(o.x + u.x * l / 2, o.y + u.y * l / 2, o.z + u.z * l / 2);
    EXPECT_GT(Count(overview, PixelOf(mid), 3, Magentaish), 0) << "tracked ray " << traced;
  }
  // The trackable's name tag stands above its pivot.
  {
    const cTrackable* t = mCore->Trackables()->GetTrackable(0);
    const Vec3 pivot(t->X(), t->Y(), t->Z());
    const float raise = StageSets::TrackableLabelRaise(viewport->Camera().eye.Distance(pivot));
    const QPoint at = PixelOf(pivot) - QPoint(0, static_cast<int>(raise));
    EXPECT_GT(Count(overview, at, 4, Tag), 10) << "the tag of the trackable";
  }

  // Rulers: the "=1.0" label beside +1 m on x is there with labels, gone without.
  LookFrom(Vec3(1.2f, 1.2f, -0.6f), Vec3(1.2f, 0, 0.05f));
  const QImage withRulers = Frame();
  Save(withRulers, "ruler");
  mCore->DisplaySettings().gridSize = 9;
  const QImage withoutRulers = Frame();
  mCore->DisplaySettings().gridSize = 20;
  const QPoint a = PixelOf(Vec3(1.06f, 0, 0.1f)), b = PixelOf(Vec3(1.3f, 0, 0.0f));
  int changed = 0;
  for (int y = std::min(a.y(), b.y()); y <= std::max(a.y(), b.y()); ++y)
    for (int x = std::min(a.x(), b.x()); x <= std::max(a.x(), b.x()); ++x)
      changed += withRulers.pixelColor(x, y) != withoutRulers.pixelColor(x, y);
  EXPECT_GT(changed, 30) << "the ruler's number glyphs";

  // --- close to the body: markers, then selection by mouse ---
  LookFrom(Vec3(0.3f, 1.6f, -1.4f), Vec3(0.0f, 0.7f, 0.0f));
  // As above, the picture is of a step whose frame holds every marker of the scene.
  ASSERT_TRUE(Step([&] { return mCore->MarkerCount() == 5 && FrameIndexNear(kLoose) >= 0; }))
      << mCore->MarkerCount() << " markers";
  QImage close = Frame(false);
  Save(close, "markers");
  const QPoint loose = PixelOf(kLoose);
  EXPECT_GT(Count(close, loose, 2, Reddish), 4) << "the loose marker";
  const std::vector<Marker> body = CoreTesting::BodyInEngine();
  std::vector<QPoint> bodyPixels;
  for (const Marker& m : body) bodyPixels.push_back(PixelOf(Vec3(m.x, m.y, m.z)));
  for (size_t i = 0; i < bodyPixels.size(); ++i) {
    EXPECT_GT(Count(close, bodyPixels[i], 2, [](QColor c) { return c.red() > 90 && c.blue() + 50 < c.red(); }), 4)
        << "body marker " << i;
  }

  const int looseLabel = LabelNear(kLoose);
  const int firstBodyLabel = LabelNear(Vec3(body[0].x, body[0].y, body[0].z));
  ASSERT_GE(looseLabel, 0);
  ASSERT_GE(firstBodyLabel, 0);
  std::vector<int> bodyLabels;
  for (const Marker& m : body) bodyLabels.push_back(LabelNear(Vec3(m.x, m.y, m.z)));
  std::sort(bodyLabels.begin(), bodyLabels.end());

  // Click: the marker under the pointer replaces the selection.
  Click(loose);
  EXPECT_EQ(SelectedLabels(), std::vector<int>{looseLabel});
  // A drag of no more than 5 pixels is a click at the release point.
  Drag(bodyPixels[0] - QPoint(4, 4), bodyPixels[0]);
  EXPECT_EQ(SelectedLabels(), std::vector<int>{firstBodyLabel});
  // Shift adds without clearing; the two selected draw their white connecting line.
  Click(loose, Qt::ShiftModifier);
  std::vector<int> two = {looseLabel, firstBodyLabel};
  std::sort(two.begin(), two.end());
  EXPECT_EQ(SelectedLabels(), two);
  close = Frame(false);
  Save(close, "two-selected");
  {
    const QPoint mid = (loose + bodyPixels[0]) / 2;
    EXPECT_GT(Count(close, mid, 2, [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }), 0)
        << "the line between the two selected markers";
  }
  // Ctrl on a selected marker removes it.
  Click(loose, Qt::ControlModifier);
  EXPECT_EQ(SelectedLabels(), std::vector<int>{firstBodyLabel});
  // A plain box round the body replaces the selection with its four markers.
  int x0 = kW, y0 = kH, x1 = 0, y1 = 0;
  for (const QPoint& p : bodyPixels) x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y()), x1 = std::max(x1, p.x()), y1 = std::max(y1, p.y());
  const QPoint boxFrom(x0 - 15, y0 - 15), boxTo(x1 + 15, y1 + 15);
  ASSERT_FALSE(QRect(boxFrom, boxTo).contains(loose)) << "the scene keeps the loose marker out of the body's box";
  Drag(boxFrom, boxTo);
  EXPECT_EQ(SelectedLabels(), bodyLabels);
  // Ctrl-box over body and loose marker toggles all five: only the loose one stays.
  const QPoint allFrom(std::min(boxFrom.x(), loose.x() - 15), std::min(boxFrom.y(), loose.y() - 15));
  const QPoint allTo(std::max(boxTo.x(), loose.x() + 15), std::max(boxTo.y(), loose.y() + 15));
  Drag(allFrom, allTo, Qt::ControlModifier);
  EXPECT_EQ(SelectedLabels(), std::vector<int>{looseLabel});
  // Shift-box adds the body again.
  Drag(boxFrom, boxTo, Qt::ShiftModifier);
  EXPECT_EQ(SelectedLabels().size(), 5u);
  // The rubber band shows while the button is held, and not before the pointer moves.
  QTest::mousePress(MouseTarget(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(CRSelectTool::Instance().HasRubberBand());
  QTest::mouseMove(MouseTarget(), QPoint(120, 100));
  EXPECT_TRUE(CRSelectTool::Instance().HasRubberBand());
  const QImage band = Frame(false);
  Save(band, "rubber-band");
  EXPECT_GT(Count(band, QPoint(70, 60), 3, [](QColor c) { return c.blue() > c.red() + 20; }), 20) << "the band's fill";
  QTest::mouseRelease(MouseTarget(), Qt::LeftButton, {}, QPoint(120, 100));
  // A plain click on empty space empties the selection.
  EXPECT_EQ(mCore->SelectedMarkerCount(), 0) << "the empty box cleared it";
  Click(loose, Qt::ShiftModifier);
  Click(QPoint(5, kH - 5));
  EXPECT_EQ(mCore->SelectedMarkerCount(), 0);
}

// The window's tick updates the engine with no context current (the stage's context is
// made current only to paint): the cameras' number faces and names must show all the
// same, and follow a number that comes later (a camera is numbered after its first
// frames). Simulated Ethernet cameras have no sync label once numbered.
TEST_F(StageSetsOnSimulatedRing, CameraLabelsShowWhenTheTickHasNoContext) {
  if (IsSkipped()) return;
  OpenStage();
  if (IsSkipped()) return;
  StartCalibratedEngine(CoreTesting::StillBodyScene(), kCameras, kFirstSerial);
  if (HasFatalFailure()) return;
  Colours();
  // The window's tick: the engine's update with no context current.
  auto update = [&] {
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
    engine->Update(0.0);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
  };
  SyncGroup* group = mCore->SyncGroupByIndex(0);
  ASSERT_TRUE(Step([&] {
    update();   // labels made before the numbers come, then made again
    for (int i = 0; i < group->CameraCount(); ++i) {
      if (group->Camera(i)->DisplayNumber() < 0) return false;
    }
    return group->CameraCount() == kCameras;
  }));
  cDisplaySettings& d = mCore->DisplaySettings();
  d.sceneDisplayMode = 1;
  d.trackedRays = 0;
  auto tick = [&] {
    mCore->Update(false);
    update();
    viewport->Surface()->update();
    return viewport->Surface()->grabFramebuffer();
  };
  // Light grey to white pixels in the band of rows from `top` to `bottom` (relative to `centre`) and
  // within 150 pixels of it across.
  auto white = [](const QImage& image, QPoint centre, int top, int bottom) {
    int n = 0;
    for (int y = centre.y() + top; y <= centre.y() + bottom; ++y)
      for (int x = centre.x() - 150; x <= centre.x() + 150; ++x) {
        if (!image.rect().contains(x, y)) continue;
        const QColor c = image.pixelColor(x, y);
        const int low = std::min({c.red(), c.green(), c.blue()}), high = std::max({c.red(), c.green(), c.blue()});
        n += low > 150 && high - low < 40;
      }
    return n;
  };
  for (int i = 0; i < group->CameraCount(); ++i) {
    SCOPED_TRACE(i);
    // In front of the camera's face, looking back at it.
    const cCameraModel& model = group->Camera(i)->CameraModel();
    const Vec3 at(model.position[0], model.position[1], model.position[2]);
    const float* R = model.orientation;
    const Vec3 forward(-R[2], -R[5], -R[8]);
    LookFrom(Vec3(at.x + forward.x * 0.5f, at.y + forward.y * 0.5f, at.z + forward.z * 0.5f), at);
    d.cameraNames = 0;
    tick();
    const QImage bare = tick();
    d.cameraNames = 1;
    tick();
    const QImage labelled = tick();
    if (i == 0) {
      Save(bare, "camera_numbered");
      Save(labelled, "camera_named");
    }
    const QPoint centre = PixelOf(at);
    EXPECT_GT(white(bare, centre, -60, 60), 50) << "the number on the camera's face";
    EXPECT_EQ(white(bare, centre, -150, -70), 0);
    EXPECT_GT(white(labelled, centre, -150, -70), 50) << "the camera's name above its face";
  }
}

}  // namespace
