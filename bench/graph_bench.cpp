// Drawing time of one graph frame with 10 curves of 100,000 samples each, the way the
// timeline panel's main graph draws a long take: every sample of every curve in
// immediate mode, whatever the visible range. Software rasteriser on a private virtual X
// server (the tests' path; a GPU driver is far faster, so compare the rows side by side).
// One drawing thread: all drawing runs on the user-interface thread.
// Rows: view (0 values, 1 gap rows) x visible frames (the whole take, or 1,000 frames
// where the lines are not smoothed, or 50 frames where every sample also gets a marker).
// Counters: samples drawn per frame and the machine's load at the start.
#include "bench/load_average.h"
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/graph/gl_renderer.h"
#include "render/context/gl.h"
#include "render/context/offscreen_context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 400;
constexpr int kCurves = 10;
constexpr int kSamples = 100000;

struct Scene {
  std::unique_ptr<cOffscreenContext> context;
  std::unique_ptr<glRenderer> renderer;
  std::vector<glCurve> curves;
};

// Made on the benchmark thread (the only one) on first use.
Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    s->context = std::make_unique<cOffscreenContext>(kWidth, kHeight);
    s->renderer = std::make_unique<glRenderer>();
    s->renderer->InitGL();
    s->renderer->width = kWidth;
    s->renderer->height = kHeight;
    s->curves.resize(kCurves);
    for (int c = 0; c < kCurves; ++c) {
      glCurve& curve = s->curves[c];
      curve.x.resize(kSamples);
      curve.y.resize(kSamples);
      for (int i = 0; i < kSamples; ++i) {
        curve.x[i] = i;
        // A marker's coordinate: slow motion with noise, and a gap every 5,000 frames.
        curve.y[i] = (i % 5000 < 40) ? 0.0 : 500 * std::sin(i * 0.001 + c) + 20 * std::sin(i * 0.37 * (c + 1));
      }
      curve.colour[0] = 0.3f + 0.07f * c, curve.colour[1] = 0.8f, curve.colour[2] = 1.0f - 0.08f * c;
    }
    std::printf("drawing threads: 1 (the context's thread); view %d x %d; load %s\n", kWidth, kHeight,
                LoadAverage().c_str());
    return s;
  }();
  return *scene;
}

void BM_GraphFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  const bool gapView = state.range(0) != 0;
  const int visible = static_cast<int>(state.range(1));
  glGraph graph;
  graph.titleBar = false;
  graph.width = kWidth;
  graph.height = kHeight;
  graph.gapView = gapView;
  for (glCurve& curve : scene.curves) graph.curves.push_back(&curve);
  graph.xMin = 20000;
  graph.xMax = static_cast<float>(20000 + visible);
  graph.yMin = -600;
  graph.yMax = 600;
  graph.needsFit = gapView;  // gap rows fit themselves
  graph.currentFrame = 20000 + visible / 2;
  if (gapView) graph.FitRange();
  graph.xMin = 20000;
  graph.xMax = static_cast<float>(20000 + visible);
  scene.renderer->objects = {&graph};
  scene.renderer->Render();  // warm-up: shader variants compile on first use
  glFinish();
  for (auto _ : state) {
    scene.renderer->Render();
    glFinish();
  }
  scene.renderer->objects.clear();
  const int drawnCurves = gapView ? (kCurves + 2) / 3 : kCurves;
  state.counters["samples"] = static_cast<double>(drawnCurves) * kSamples;
}

}  // namespace

BENCHMARK(BM_GraphFrame)
    ->ArgsProduct({{0, 1}, {kSamples, 1000, 50}})
    ->ArgNames({"gaps", "visible"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
