// Drawing cost per frame of the Tracking Layout's texts through GLFont, on the software
// rasteriser of a private virtual X server (the path the tests take; read the figures side
// by side, not as absolutes). One drawing thread, as all drawing runs on the user-interface
// thread. Every iteration is one frame of a studio scene's texts:
//   3D view: per camera its number on the body, its name and its sync role; the grid's
//   axis letters; per rigid body its label (shadow line and text); per selected marker its
//   number; the timecode.
//   Camera tiles: per camera its name and six fixed-font lines of figures.
// Texts are formatted before the loop, so the figures are the drawing's alone.
#include "bench/load_average.h"
#include "render/context/gl.h"
#include "render/context/offscreen_context.h"
#include "render/fonts/builtin_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/scene/scene_view.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBodies = 8;
constexpr int kSelectedMarkers = 24;
constexpr float kCameraHalfHeight = 0.075f;

struct Scene {
  std::unique_ptr<cOffscreenContext> context;
  std::unique_ptr<GLFont> text;
  std::unique_ptr<GLFont> fixed;
};

GLFont Load(const cFontAsset& a) {
  return GLFont::LoadFromMemory(a.descriptor, a.descriptorLength, a.imageWidth, a.imageHeight, a.coverage);
}

struct Texts {
  std::vector<std::string> numbers, names, roles, bodies, markers, tileLines;
};

Texts MakeTexts(int cameras) {
  Texts t;
  char line[96];
  for (int c = 0; c < cameras; ++c) {
    t.numbers.push_back(std::to_string(c + 1));
    std::snprintf(line, sizeof line, "Camera %d (C%d)", c + 1, 120400 + c);
    t.names.push_back(line);
    std::snprintf(line, sizeof line, c == 0 ? "Master (#%d)" : "Slave (#%d)", c + 1);
    t.roles.push_back(line);
    const char* labels[] = {"Frame Rate", "Exposure", "Threshold", "Objects", "Frame Stamp", "Data Rate"};
    for (int i = 0; i < 6; ++i) {
      std::snprintf(line, sizeof line, "%-12s %9.3f", labels[i], 100.0 + c * 1.25 + i);
      t.tileLines.push_back(line);
    }
  }
  for (int b = 0; b < kBodies; ++b) t.bodies.push_back("Rigid Body " + std::to_string(b + 1));
  for (int m = 0; m < kSelectedMarkers; ++m) t.markers.push_back(std::to_string(m + 1));
  return t;
}

// Made on the benchmark thread (the only one) on first use.
Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    s->context = std::make_unique<cOffscreenContext>(kWidth, kHeight);
    s->text = std::make_unique<GLFont>(Load(TextFontAsset()));
    s->fixed = std::make_unique<GLFont>(Load(FixedFontAsset()));
    std::printf("drawing threads: 1 (the context's thread); view %d x %d; load %s\n", kWidth, kHeight,
                LoadAverage().c_str());
    return s;
  }();
  return *scene;
}

// Window pixels, y down, over what is drawn (SetupView would clear).
void PixelProjection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, 100, -100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// In the perspective view SetupView left.
void Draw3DTexts(Scene& s, const Texts& t, int cameras) {
  glEnable(GL_DEPTH_TEST);
  glPushMatrix();
  glRotatef(-90, 1, 0, 0);
  glColor4f(0.4f, 0.4f, 0.4f, 0.5f);
  s.text->DrawText(5, -0.5f, "X", TextAlignCenter, 1);
  s.text->DrawText(0, -5.5f, "Z", TextAlignCenter, 1);
  glPopMatrix();
  // Cameras on a ring around the volume, facing its centre, in the scene's units (5 a metre).
  glScalef(5, 5, 5);
  for (int c = 0; c < cameras; ++c) {
    glPushMatrix();
    glRotatef(360.0f * c / cameras, 0, 1, 0);
    glTranslatef(0, 0.6f, -1.6f);
    glColor4f(1, 1, 1, 1);
    s.text->DrawText(0, -kCameraHalfHeight, t.numbers[c].c_str(), TextAlignCenter, 2 * kCameraHalfHeight);
    glScalef(0.7f, 0.7f, 0.7f);
    glTranslatef(0, 1.2f * kCameraHalfHeight, 0.04f);
    s.text->DrawText(0, 0, t.names[c].c_str(), TextAlignCenter, 0.075f);
    glTranslatef(0, -2.4f * kCameraHalfHeight, 0);
    s.text->DrawText(0, -0.075f, t.roles[c].c_str(), TextAlignCenter, 0.075f);
    glPopMatrix();
  }

  // The overlay in window pixels.
  PixelProjection();
  glColor3f(0.8f, 0.8f, 0.8f);
  for (int m = 0; m < kSelectedMarkers; ++m) {
    s.text->DrawText(100.0f + (m % 8) * 120 + 10, 400.0f + (m / 8) * 40 - 8, t.markers[m].c_str(), TextYDown, 16);
  }
  for (int b = 0; b < kBodies; ++b) {
    const float x = 100.0f + b * 140, y = 300;
    glColor3f(0, 0, 0);
    s.text->DrawText(x + 6, y - 7, t.bodies[b].c_str(), TextYDown, 16);
    glColor3f(1, 1, 1);
    s.text->DrawText(x + 6, y - 8, t.bodies[b].c_str(), TextYDown, 16);
  }
  s.fixed->DrawText(kWidth - 10.0f, 10, "01:02:03:04.1", TextAlignRight | TextYDown, 34);
}

void DrawTileTexts(Scene& s, const Texts& t, int cameras) {
  PixelProjection();
  const int columns = cameras <= 4 ? 2 : cameras <= 16 ? 4 : 8;
  const float tileW = static_cast<float>(kWidth) / columns;
  const float tileH = tileW * 0.6f;
  for (int c = 0; c < cameras; ++c) {
    const float x = (c % columns) * tileW, y = (c / columns) * tileH;
    glColor3f(1, 1, 1);
    s.text->DrawText(x + tileW - 4, y + 4, t.names[c].c_str(), TextAlignRight | TextYDown | TextShadow, 12);
    glColor3f(0.8f, 0.9f, 1);
    for (int i = 0; i < 6; ++i)
      s.fixed->DrawText(x + 4, y + 20 + i * 11, t.tileLines[c * 6 + i].c_str(), TextYDown, 10);
  }
}

enum Part { k3DView, kTiles, kBoth };

void TextFrame(benchmark::State& state, Part part) {
  Scene& scene = TheScene();
  const int cameras = static_cast<int>(state.range(0));
  const Texts texts = MakeTexts(cameras);
  int strings = 0;
  for (auto _ : state) {
    cSceneViewState view;
    view.sceneBackgroundColor = 0x281E1E;
    SetupView(view, ViewPerspective, kWidth, kHeight, 30, 20, 0, -2, 0, 1, nullptr, nullptr);
    if (part != kTiles) Draw3DTexts(scene, texts, cameras);
    if (part != k3DView) DrawTileTexts(scene, texts, cameras);
    glFinish();
  }
  if (part != kTiles) strings += cameras * 3 + 2 + kSelectedMarkers + 2 * kBodies + 1;
  if (part != k3DView) strings += cameras * 7;
  state.counters["threads"] = 1;
  state.counters["strings/frame"] = strings;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const int kRegistered = [] {
  for (int cameras : {8, 32}) {
    const std::string n = std::to_string(cameras);
    benchmark::RegisterBenchmark(("TrackingText/View3D/cameras:" + n).c_str(), TextFrame, k3DView)
        ->Arg(cameras)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TrackingText/Tiles/cameras:" + n).c_str(), TextFrame, kTiles)
        ->Arg(cameras)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TrackingText/Layout/cameras:" + n).c_str(), TextFrame, kBoth)
        ->Arg(cameras)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
