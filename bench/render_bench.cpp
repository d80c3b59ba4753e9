// Drawing cost per frame of the view overlays and the marker spheres, on the software
// rasteriser of a private virtual X server (the same path the tests take; a GPU driver
// will be far faster, so read the figures side by side, not as absolutes). One drawing
// thread, as all drawing runs on the user-interface thread. Every iteration is one frame:
// clear, draw the count of items a full view draws, finish.
//   Text: 4 lines per camera tile (name, status, rates, marker count) for 1 to 64
//   cameras, drawn with DrawText, with Printf (formatting included) and with a shadow.
//   Spheres: up to 512 markers (the most one frame carries), fine and coarse.
#include "render/context/gl.h"
#include "render/context/offscreen_context.h"
#include "render/fonts/builtin_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/scene/gl_sphere_renderer.h"
#include "render/scene/scene_view.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Scene {
  std::unique_ptr<cOffscreenContext> context;
  std::unique_ptr<GLFont> font;
  cGLSphereRenderer spheres;
};

// Made on the benchmark thread (the only one) on first use.
Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    s->context = std::make_unique<cOffscreenContext>(kWidth, kHeight);
    const cFontAsset& a = TextFontAsset();
    s->font = std::make_unique<GLFont>(
        GLFont::LoadFromMemory(a.descriptor, a.descriptorLength, a.imageWidth, a.imageHeight, a.coverage));
    // One warm-up frame: the rasteriser compiles its shader variants on first use.
    cSceneViewState view;
    SetupView(view, ViewPixels, kWidth, kHeight, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    s->font->DrawText(0, 0, "warm-up", TextYDown | TextShadow, 16);
    SetupView(view, ViewPerspective, kWidth, kHeight, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    glEnable(GL_DEPTH_TEST);
    s->spheres.DrawSphere(0, 0, 0, 1);
    s->spheres.DrawSphereCoarse(0, 0, 0, 1);
    glFinish();
    std::printf("drawing threads: 1 (the context's thread); view %d x %d\n", kWidth, kHeight);
    return s;
  }();
  return *scene;
}

enum TextVariant { kDrawText, kPrintf, kShadow };

void TextFrame(benchmark::State& state, TextVariant variant) {
  Scene& scene = TheScene();
  const int cameras = static_cast<int>(state.range(0));
  cSceneViewState view;
  for (auto _ : state) {
    SetupView(view, ViewPixels, kWidth, kHeight, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    glColor3f(1, 1, 1);
    for (int c = 0; c < cameras; ++c) {
      const float x = static_cast<float>((c % 8) * 160), y = static_cast<float>((c / 8) * 90);
      for (int line = 0; line < 4; ++line) {
        const float ly = y + line * 20;
        switch (variant) {
          case kDrawText:
            scene.font->DrawText(x, ly, "Camera 12 (C120) 100 FPS", TextYDown, 16);
            break;
          case kPrintf:
            scene.font->Printf(x, ly, TextYDown, 16, "Camera %d (C%d) %d FPS", c + 1, 120, 100);
            break;
          case kShadow:
            scene.font->DrawText(x, ly, "Camera 12 (C120) 100 FPS", TextYDown | TextShadow, 16);
            break;
        }
      }
    }
    glFinish();
  }
  state.counters["threads"] = 1;
  state.counters["strings/frame"] = cameras * 4;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void SphereFrame(benchmark::State& state, bool coarse) {
  Scene& scene = TheScene();
  const int markers = static_cast<int>(state.range(0));
  cSceneViewState view;
  for (auto _ : state) {
    SetupView(view, ViewPerspective, kWidth, kHeight, 30, 20, 0, -2, 0, 1, nullptr, nullptr);
    glEnable(GL_DEPTH_TEST);
    glColor3f(1, 0.9f, 0.1f);
    for (int i = 0; i < markers; ++i) {
      const float x = static_cast<float>(i % 16) * 0.6f - 4.5f, z = static_cast<float>(i / 16) * 0.3f - 4.8f;
      if (coarse)
        scene.spheres.DrawSphereCoarse(x, 1.0f, z, 0.07f);
      else
        scene.spheres.DrawSphere(x, 1.0f, z, 0.07f);
    }
    glFinish();
  }
  state.counters["threads"] = 1;
  state.counters["spheres/frame"] = markers;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Variants of one count on neighbouring rows.
const int kRegistered = [] {
  for (int cameras : {1, 8, 64}) {
    const std::string n = std::to_string(cameras);
    benchmark::RegisterBenchmark(("Text/DrawText/cameras:" + n).c_str(), TextFrame, kDrawText)
        ->Arg(cameras)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Text/Printf/cameras:" + n).c_str(), TextFrame, kPrintf)
        ->Arg(cameras)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Text/Shadow/cameras:" + n).c_str(), TextFrame, kShadow)
        ->Arg(cameras)->Unit(benchmark::kMillisecond);
  }
  for (int markers : {32, 128, 512}) {
    const std::string n = std::to_string(markers);
    benchmark::RegisterBenchmark(("Spheres/Fine/markers:" + n).c_str(), SphereFrame, false)
        ->Arg(markers)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Spheres/Coarse/markers:" + n).c_str(), SphereFrame, true)
        ->Arg(markers)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
