// The stage view on real widgets under X (Mesa's software rasteriser), in one session to
// keep the run short: an empty stage composites its cleared FP16 scene and the corner
// label and the mouse reaches camera and selection tool (at the surface's own points, under
// the view's toolbar); a grid and a camera set drawn by
// small render sets of this test (lines, lit faces, textured faces, overlays, text) land
// where the camera's maths puts them; the render sets follow the context: made with the
// one a reparent to another window brings, released before it goes when the window
// closes. First of all: where no OpenGL 3.3 context can be made the view says so and
// nothing else stops.
// Snapshots: render-snapshots/stage/.
#include "app/kit/command_bar_theme.h"
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/testing/gui_test_support.h"
#include "app/views/stage/dx_engine.h"
#include "app/views/stage/dx_viewport.h"
#include "app/views/stage/renderable.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLExtraFunctions>
#include <QtOpenGLWidgets/QOpenGLWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using GuiTesting::WaitFor;

constexpr uint32_t kBackground = 0x00302010;   // 0x00BBGGRR: RGB(16, 32, 48)
constexpr int kW = 480, kH = 360;

// What the test's render sets saw.
struct Journal {
  std::vector<int> renders;   // kinds, in call order, of the last frame
  int resets = 0, made = 0, alive = 0, overlays = 0;
  int lastResetWidth = 0;
};

class JournalSet : public CRenderable {
 public:
  JournalSet(Journal& journal) : mJournal(journal) {
    ++mJournal.made;
    ++mJournal.alive;
  }
  ~JournalSet() override { --mJournal.alive; }
  void OnResetDevice(CDXEngine& engine, int width, int height) override {
    CRenderable::OnResetDevice(engine, width, height);
    ++mJournal.resets;
    mJournal.lastResetWidth = width;
  }

 protected:
  Journal& mJournal;
};

// The floor: grey lines every 0.25 m over 4 x 4 m, the x axis red, the z axis blue, and a
// translucent square at the origin.
class TestGrid : public JournalSet {
 public:
  using JournalSet::JournalSet;
  int GetKind() const override { return kRenderGrid; }
  void Render(CDXView& view) override {
    (void)view;
    mJournal.renders.push_back(GetKind());
    CDXEngine& engine = *CDXEngine::Instance();
    engine.SetTechnique(kTechRenderColorVertNoLight);
    engine.BeginPass();
    std::vector<Vec3> lines;
    for (int i = -8; i <= 8; ++i) {
      const float t = static_cast<float>(i) * 0.25f;
      lines.insert(lines.end(), {Vec3(t, 0, -2), Vec3(t, 0, 2), Vec3(-2, 0, t), Vec3(2, 0, t)});
    }
    const float grey[4] = {0.55f, 0.55f, 0.55f, 1.0f}, red[4] = {1, 0.1f, 0.1f, 1}, blue[4] = {0.2f, 0.3f, 1, 1};
    DrawLines(lines.data(), static_cast<int>(lines.size()), nullptr, grey, false);
    const Vec3 xAxis[2] = {Vec3(0, 0.001f, 0), Vec3(2, 0.001f, 0)}, zAxis[2] = {Vec3(0, 0.001f, 0), Vec3(0, 0.001f, 2)};
    DrawLineStrip(xAxis, 2, nullptr, red, true);
    DrawLineStrip(zAxis, 2, nullptr, blue, true);
    const Vec3 square[4] = {Vec3(-0.25f, 0, -0.25f), Vec3(0.25f, 0, -0.25f), Vec3(0.25f, 0, 0.25f), Vec3(-0.25f, 0, 0.25f)};
    const float white[4] = {1, 1, 1, 0.8f}, fill[4] = {0.3f, 0.8f, 0.3f, 0.35f};
    DrawQuad(square, true, white, true, fill, false);
    engine.EndPass();
  }
};

// Three "cameras": lit boxes (per-vertex colour), a textured box on the solid texture,
// frustum lines, and in the overlay a label box, a half disc and their names as text.
class TestCameraSet : public JournalSet {
 public:
  using JournalSet::JournalSet;
  static inline const Vec3 kPositions[3] = {{-0.8f, 0.3f, 0.8f}, {0.8f, 0.3f, 0.8f}, {0.7f, 0.25f, -0.5f}};
  int GetKind() const override { return kRenderCameraSet; }
  void OnResetDevice(CDXEngine& engine, int width, int height) override {
    solidColour = 0x000080FF;   // orange: red in the low byte
    JournalSet::OnResetDevice(engine, width, height);
    ReleaseText();
    QOpenGLExtraFunctions* gl = engine.GetDevice();
    gl->glGenTextures(1, &mText);
    gl->glBindTexture(GL_TEXTURE_2D, mText);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 24, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    mTextDrawn = RenderTextToTexture("Camera 1", engine.SmallFont(), 0, Qt::AlignLeft | Qt::AlignVCenter, 0xFFFFFFFFu,
                                     0xC0202020u, mText);
  }
  void OnDestroyDevice() override {
    ReleaseText();
    JournalSet::OnDestroyDevice();
  }
  ~TestCameraSet() override { ReleaseText(); }

  void Render(CDXView& view) override {
    (void)view;
    mJournal.renders.push_back(GetKind());
    CDXEngine& engine = *CDXEngine::Instance();
    engine.SetTechnique(kTechRenderColorVert);
    engine.BeginPass();
    for (int c = 0; c < 2; ++c) {
      Mat4 world;
      world.Translation(kPositions[c].x, kPositions[c].y, kPositions[c].z);
      engine.SetWorldMatrix(world, true);
      const float colour[4] = {c == 0 ? 0.9f : 0.2f, c == 0 ? 0.2f : 0.8f, 0.2f, 1.0f};
      const std::vector<CDXLitColorVertex> box = Box<CDXLitColorVertex>(0.12f, colour);
      engine.DrawPrimitiveUP(GL_TRIANGLES, box.data(), static_cast<int>(box.size()));
    }
    engine.EndPass();
    // The third on the solid texture.
    engine.SetTechnique(kTechRenderMesh);
    engine.SetDiffuse(1, 1, 1, 1, true);
    engine.SetMeshTexture(solidTexture);
    engine.BeginPass();
    Mat4 world;
    world.Translation(kPositions[2].x, kPositions[2].y, kPositions[2].z);
    engine.SetWorldMatrix(world, true);
    const float none[4] = {0, 0, 0, 0};
    const std::vector<CDXMeshVertex> box = Box<CDXMeshVertex>(0.12f, none);
    engine.DrawPrimitiveUP(GL_TRIANGLES, box.data(), static_cast<int>(box.size()));
    engine.EndPass();
    engine.SetMeshTexture(0);
    // Frustum lines towards the origin.
    engine.SetTechnique(kTechRenderColorVertNoLight);
    engine.BeginPass();
    const float yellow[4] = {1, 0.9f, 0.2f, 1};
    std::vector<Vec3> rays;
    for (const Vec3& p : kPositions) rays.insert(rays.end(), {p, Vec3(0, 0, 0)});
    DrawLines(rays.data(), static_cast<int>(rays.size()), nullptr, yellow, false);
    engine.EndPass();
  }

  void RenderOverlay(CDXView& view) override {
    ++mJournal.overlays;
    CDXEngine& engine = *CDXEngine::Instance();
    engine.SetTechnique(kTechRenderColorQuad);
    engine.BeginPass();
    const float outline[4] = {1, 1, 1, 1}, fill[4] = {0.1f, 0.5f, 0.9f, 1};
    DrawRect(20, 300, 80, 340, true, outline, true, fill);
    DrawHalfDisc(true, 120, 320, 20, true, outline, true, fill);
    engine.EndPass();
    float x, y;
    if (mTextDrawn && view.Camera().Project(x, y, kPositions[0])) {
      const CDXQuadVertex quad[4] = {{x, y, 0, 1, 0, 0, 0, 0},
                                     {x + 128, y, 0, 1, 1, 0, 1, 0},
                                     {x, y + 24, 0, 1, 0, 1, 0, 1},
                                     {x + 128, y + 24, 0, 1, 1, 1, 1, 1}};
      engine.SetTechnique(kTechRenderQuad);
      engine.SetQuadTexture(mText);
      engine.BeginPass();
      engine.DrawPrimitiveUP(GL_TRIANGLE_STRIP, quad, 4);
      engine.EndPass();
    }
  }

  bool mTextDrawn = false;

 private:
  template <class V>
  static std::vector<V> Box(float h, const float colour[4]) {
    // Six faces, two triangles each, wound clockwise seen from outside (the design's
    // culling drops counter-clockwise ones).
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<V> out;
    for (const auto& f : n) {
      // Two tangent axes u, v with u x v = n (left-handed: clockwise seen from outside).
      float u[3] = {f[1], f[2], f[0]}, v[3];
      v[0] = f[1] * u[2] - f[2] * u[1];
      v[1] = f[2] * u[0] - f[0] * u[2];
      v[2] = f[0] * u[1] - f[1] * u[0];
      auto corner = [&](float a, float b) {
        const float p[3] = {h * (f[0] + a * u[0] + b * v[0]), h * (f[1] + a * u[1] + b * v[1]),
                            h * (f[2] + a * u[2] + b * v[2])};
        V vertex{};
        if constexpr (std::is_same_v<V, CDXLitColorVertex>) {
          vertex = {p[0], p[1], p[2], f[0], f[1], f[2], colour[0], colour[1], colour[2], colour[3]};
        } else {
          vertex = {p[0], p[1], p[2], f[0], f[1], f[2], (a + 1) / 2, (b + 1) / 2};
        }
        return vertex;
      };
      const V c00 = corner(-1, -1), c10 = corner(1, -1), c11 = corner(1, 1), c01 = corner(-1, 1);
      out.insert(out.end(), {c00, c01, c11, c00, c11, c10, c00, c10, c11, c00, c11, c01});   // both windings
    }
    return out;
  }

  void ReleaseText() {
    CDXEngine* engine = CDXEngine::Instance();
    if (mText && engine && engine->HasDevice() && QOpenGLContext::currentContext() == engine->DeviceContext())
      engine->GetDevice()->glDeleteTextures(1, &mText);
    mText = 0;
  }
  GLuint mText = 0;
};

// Records what reaches the selection tool.
class RecordingTool : public CDXMouseTool {
 public:
  void MouseMove(CDXView&, uint32_t, int, int) override { ++moves; }
  void MouseDown(CDXView&, uint32_t, int x, int y) override {
    ++downs;
    lastX = x;
    lastY = y;
  }
  int MouseUp(CDXView&, uint32_t flags, int, int) override {
    ++ups;
    lastFlags = flags;
    return 0;
  }
  int moves = 0, downs = 0, ups = 0, lastX = -1, lastY = -1;
  uint32_t lastFlags = 0;
};

void Send(QWidget* surface, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, at, surface->mapToGlobal(at), button, buttons, modifiers);
  QApplication::sendEvent(surface, &event);
}

class StageView : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<CDXEngine>();
    engine->SetFallbackBackground(kBackground);
  }
  void TearDown() override {
    windows.clear();   // the views go before the engine, as in the application
    engine.reset();
    CDXViewPort::SetRequiredVersion(3, 3);
  }

  QWidget* NewWindow(const char* title) {
    windows.push_back(std::make_unique<QWidget>());
    QWidget* window = windows.back().get();
    window->setWindowTitle(QString::fromLatin1(title));
    window->resize(kW, kH);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    return window;
  }

  // The window holds the view's toolbar above a surface of kW x kH.
  static void FitWindow(QWidget* window, CDXViewPort* viewport) {
    window->resize(kW, kH + viewport->ToolBar()->sizeHint().height());
  }

  CDXViewPort* ShowStage() {
    QWidget* window = NewWindow("Viewport 3");
    auto* viewport = new CDXViewPort(*engine, window);
    window->layout()->addWidget(viewport);
    FitWindow(window, viewport);
    window->show();
    return viewport;
  }

  // Ticks the engine as the main window does until the view drew `frames` more frames.
  bool Frames(CDXViewPort* viewport, uint64_t frames) {
    const uint64_t target = viewport->FramesRendered() + frames;
    return WaitFor([&] {
      engine->Update(0.0);
      engine->Render();
      return viewport->FramesRendered() >= target;
    });
  }

  // Moves the viewport into a new top-level window (its context is destroyed and made
  // again) and ticks until the next device drew a frame.
  bool MoveToNewWindow(CDXViewPort* viewport, const char* title) {
    const int generation = engine->DeviceGeneration();
    QWidget* old = viewport->window();
    QWidget* next = NewWindow(title);
    viewport->setParent(next);
    next->layout()->addWidget(viewport);
    FitWindow(next, viewport);
    next->show();
    viewport->show();
    old->hide();
    const uint64_t frames = viewport->FramesRendered();
    return WaitFor([&] {
      engine->Update(0.0);
      engine->Render();
      return engine->DeviceGeneration() > generation && viewport->FramesRendered() > frames && engine->HasDevice();
    });
  }

  static QImage Image(CDXViewPort* viewport) { return viewport->Surface()->grabFramebuffer(); }

  static bool Near(QColor c, int r, int g, int b, int tolerance = 2) {
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
  }

  static int GreenLabelPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 100; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.green() > 150 && c.red() < 100 && c.blue() < 120) ++count;
      }
    return count;
  }

  std::unique_ptr<CDXEngine> engine;
  std::vector<std::unique_ptr<QWidget>> windows;
};

TEST_F(StageView, OneSessionUnavailableEmptyMouseReparentGridCamerasAndClose) {
  // 0. Without OpenGL 3.3 the view says so and the application runs on.
  CDXViewPort::SetRequiredVersion(9, 9);   // no display offers this
  CDXViewPort* unavailable = ShowStage();
  EXPECT_TRUE(unavailable->Failed());
  EXPECT_EQ(unavailable->Surface(), nullptr);
  EXPECT_TRUE(unavailable->FailureText().contains(QStringLiteral("needs OpenGL 9.9")));
  const QLabel* message = unavailable->findChild<QLabel*>();
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), unavailable->FailureText());
  EXPECT_FALSE(engine->HasDevice());
  // Ticks go on harmlessly.
  engine->Update(0.0);
  engine->Render();
  QApplication::processEvents();
  EXPECT_FALSE(GuiTesting::SaveSnapshot(unavailable, "stage/unavailable").empty());
  windows.clear();
  CDXViewPort::SetRequiredVersion(3, 3);

  // 1. The empty stage: the cleared scene composited, the label, the mouse.
  CDXViewPort* viewport = ShowStage();
  ASSERT_FALSE(viewport->Failed()) << viewport->FailureText().toStdString();
  ASSERT_TRUE(Frames(viewport, 1));
  EXPECT_TRUE(engine->HasDevice());
  EXPECT_EQ(viewport->Width(), kW);
  const QImage empty = Image(viewport);
  EXPECT_TRUE(Near(empty.pixelColor(kW / 2, kH / 2), 16, 32, 48));
  EXPECT_TRUE(Near(empty.pixelColor(kW - 2, kH - 2), 16, 32, 48));
  EXPECT_GT(GreenLabelPixels(empty), 20);   // "DirectX View"
  engine->showLabel = false;
  ASSERT_TRUE(Frames(viewport, 1));
  EXPECT_EQ(GreenLabelPixels(Image(viewport)), 0);
  engine->showLabel = true;
  ASSERT_TRUE(Frames(viewport, 1));
  std::printf("stage: multisampling %s (%d samples)\n", viewport->Multisampled() ? "on" : "off",
              engine->MultisampleType());
  // A count above what the scene format takes is lowered, not the multisampling dropped.
  if (viewport->Multisampled()) {
    const int taken = engine->MultisampleType();
    engine->SetMultisampleType(CDXEngine::kMaxSamples * 4);
    viewport->Surface()->makeCurrent();
    EXPECT_TRUE(viewport->Resize(kW, kH));
    viewport->Surface()->doneCurrent();
    EXPECT_TRUE(viewport->Multisampled()) << "multisampling switched off";
    EXPECT_TRUE(engine->MultisampleAvailable());
    EXPECT_GE(engine->MultisampleType(), taken);
    EXPECT_LT(engine->MultisampleType(), CDXEngine::kMaxSamples * 4);
    ASSERT_TRUE(Frames(viewport, 1));
    EXPECT_TRUE(Near(Image(viewport).pixelColor(kW / 2, kH / 2), 16, 32, 48));
  }
  EXPECT_FALSE(GuiTesting::SaveSnapshot(viewport, "stage/empty").empty());

  // The mouse, sent to the surface as X would: the right button orbits (the camera's
  // default), the left button goes to the selection tool with the modifier flags.
  RecordingTool tool;
  CDXView::SetMouseTool(&tool);
  QWidget* surface = viewport->Surface();
  const Vec3 eye = viewport->Camera().eye;
  Send(surface, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPointF(200, 150));
  Send(surface, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPointF(260, 150));
  Send(surface, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPointF(260, 150));
  EXPECT_GT(viewport->Camera().eye.Distance(eye), 0.1f);
  EXPECT_EQ(tool.downs, 0);
  Send(surface, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPointF(30, 40));
  Send(surface, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPointF(50, 60));
  Send(surface, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPointF(50, 60), Qt::ControlModifier);
  EXPECT_EQ(tool.downs, 1);
  EXPECT_EQ(tool.moves, 1);
  EXPECT_EQ(tool.ups, 1);
  EXPECT_EQ(tool.lastX, 30);
  EXPECT_EQ(tool.lastY, 40);
  EXPECT_EQ(tool.lastFlags & kKeyControl, static_cast<uint32_t>(kKeyControl));
  // Orbiting an axis view snaps back to the axis on release.
  viewport->SetViewMode(5);
  const Vec3 axisEye = viewport->Camera().eye;
  Send(surface, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPointF(200, 150));
  Send(surface, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPointF(300, 150));
  EXPECT_GT(viewport->Camera().eye.Distance(axisEye), 0.1f);
  Send(surface, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPointF(300, 150));
  EXPECT_EQ(viewport->Camera().eye.Distance(axisEye), 0.0f);
  CDXView::SetMouseTool(nullptr);
  viewport->SetViewMode(0);

  // 2. Render sets come with the next device: a reparent to a new top-level window
  //    destroys the context, the next one makes the device and the sets.
  Journal journal;
  TestCameraSet* cameras = nullptr;
  engine->SetRenderSetFactory([&](CDXEngine& e) {
    e.AddRenderable(new TestGrid(journal), true);
    cameras = new TestCameraSet(journal);
    e.AddRenderable(cameras, true);
    return true;
  });
  ASSERT_TRUE(MoveToNewWindow(viewport, "Viewport 3, second window"));
  EXPECT_EQ(journal.made, 2);
  EXPECT_GE(journal.resets, 2);
  EXPECT_EQ(journal.lastResetWidth, kW);
  ASSERT_TRUE(cameras->mTextDrawn);
  EXPECT_NE(cameras->solidTexture, 0u);
  {
    // Solid textures: 16 x 16 by default (white), none for colour 0; text into a texture
    // leaves the framebuffer binding alone.
    viewport->Surface()->makeCurrent();
    QOpenGLExtraFunctions* gl = engine->GetDevice();
    CRenderable* grid = engine->FindRenderable(kRenderGrid, 0);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->solidTexture, 0u);
    GLint size = 0;
    gl->glBindTexture(GL_TEXTURE_2D, grid->solidTexture);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
    EXPECT_EQ(size, 16);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    CRenderable plain;
    plain.solidColour = 0;
    plain.OnResetDevice(*engine, kW, kH);
    EXPECT_EQ(plain.solidTexture, 0u);
    GLint before = -1, after = -2;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    EXPECT_TRUE(RenderTextToTexture("x", engine->SmallFont(), 0, 0, 0xFFFFFFFFu, 0, grid->solidTexture));
    EXPECT_FALSE(RenderTextToTexture("x", engine->SmallFont(), 0, 0, 0xFFFFFFFFu, 0, 0));
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(before, after);
    viewport->Surface()->doneCurrent();
  }

  // Everything lands where the camera's maths puts it.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    journal.renders.clear();
    ASSERT_TRUE(Frames(viewport, 1));
    EXPECT_EQ(journal.renders, (std::vector<int>{kRenderGrid, kRenderCameraSet}));
    const QImage image = Image(viewport);
    const C3DView& camera = viewport->Camera();
    float x, y;
    ASSERT_TRUE(camera.Project(x, y, TestCameraSet::kPositions[1]));   // the green box
    const QColor green = image.pixelColor(static_cast<int>(x), static_cast<int>(y));
    EXPECT_GT(green.green(), green.red() + 40) << green.name().toStdString();
    ASSERT_TRUE(camera.Project(x, y, TestCameraSet::kPositions[2]));   // the orange, textured box
    const QColor orange = image.pixelColor(static_cast<int>(x), static_cast<int>(y));
    EXPECT_GT(orange.red(), 200) << orange.name().toStdString();
    EXPECT_LT(orange.blue(), 60) << orange.name().toStdString();
    // A grid line crossing (-1, 0, 0.5) differs from the background around its pixel.
    ASSERT_TRUE(camera.Project(x, y, Vec3(-1.0f, 0, 0.5f)));
    ASSERT_TRUE(x >= 1 && y >= 1 && x < kW - 1 && y < kH - 1) << x << ", " << y;
    bool line = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        line |= !Near(image.pixelColor(static_cast<int>(x) + dx, static_cast<int>(y) + dy), 16, 32, 48, 12);
    EXPECT_TRUE(line);
    // The overlay rectangle's fill, exactly.
    EXPECT_TRUE(Near(image.pixelColor(50, 320), 26, 128, 230)) << image.pixelColor(50, 320).name().toStdString();
    EXPECT_GT(GreenLabelPixels(image), 20);
  };
  check("drawn with the second context");
  EXPECT_FALSE(GuiTesting::SaveSnapshot(viewport, "stage/grid_and_cameras").empty());

  // The top view, orthographic, by the main window's command.
  EXPECT_TRUE(viewport->OnCommand(32778));
  EXPECT_EQ(viewport->windowTitle(), QStringLiteral("Top View"));
  EXPECT_EQ(viewport->Camera().viewKind, kViewKindTop);
  EXPECT_FALSE(viewport->Camera().perspective);
  ASSERT_TRUE(Frames(viewport, 1));
  EXPECT_FALSE(GuiTesting::SaveSnapshot(viewport, "stage/grid_and_cameras_top").empty());
  viewport->SetViewMode(0);
  EXPECT_EQ(viewport->windowTitle(), QStringLiteral("Perspective View"));

  // 3. The view's window closes while the engine lives on: the sets are released and
  //    deleted before the context goes, and the engine keeps no device.
  QWidget* window = viewport->window();
  windows.erase(std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == window; }));
  EXPECT_EQ(journal.alive, 0);
  EXPECT_FALSE(engine->HasDevice());
  EXPECT_EQ(engine->RenderableCount(), 0);
  EXPECT_EQ(engine->ViewCount(), 0);
}

}  // namespace
