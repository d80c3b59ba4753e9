// Frames per second of the 3D view (perspective, the viewport's whole render: set-up,
// grid, cameras, markers, rays, status overlay) at 8, 16 and 32 cameras with 200 markers,
// each marker seen by every camera (a ray per camera and marker), in a 1280 x 720 view on
// the software rasteriser of a private virtual X server (a GPU driver is far faster: read
// the rows side by side, not as absolutes). One drawing thread: all drawing runs on the
// user-interface thread. Each iteration is one tick's Redraw followed by glFinish.
#include "app/kit/command_bar_theme.h"
#include "app/views/cube_view.h"
#include "app/views/viewport_view.h"
#include "bench/gui_bench_support.h"
#include "camera/core/camera.h"
#include "camera/core/camera_command.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "render/context/gl.h"
#include "render/context/x_display.h"
#include "tracking/core/ray.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kMarkers = 200;

using GuiBench::BenchCamera;

QApplication& App() { return GuiBench::App("bench_cube_view", kWidth, kHeight); }

void ViewFrames(benchmark::State& state) {
  App();
  const int cameras = static_cast<int>(state.range(0));
  cAppCore* core = cAppCore::Instance();
  std::vector<std::unique_ptr<BenchCamera>> devices;
  for (int i = 0; i < cameras; ++i) {
    devices.push_back(std::make_unique<BenchCamera>(5000 + i));
    TrackerCamera* camera = core->AddVirtualCamera(devices.back().get());
    cCameraModel model = camera->CameraModel();
    const double a = 2 * M_PI * i / cameras;
    model.position[0] = static_cast<float>(4 * std::cos(a));
    model.position[1] = 2.5f;
    model.position[2] = static_cast<float>(4 * std::sin(a));
    camera->SetCameraModel(model);
  }
  std::vector<Marker> markers(kMarkers);
  for (int m = 0; m < kMarkers; ++m)
    markers[m] = {-1.0f + 0.1f * (m % 20), 0.2f + 0.2f * (m / 20 % 5), -1.0f + 1.0f * (m / 100), 0.015f, m + 1, 0};
  std::vector<CRay> rays;
  for (int i = 0; i < cameras; ++i) {
    const float* o = core->CameraByIndex(i)->CameraModel().position;
    for (const Marker& m : markers) {
      const float d[3] = {m.x - o[0], m.y - o[1], m.z - o[2]};
      const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      CRay ray;
      ray.Set(static_cast<int32_t>(rays.size() + 1), Vec3(o[0], o[1], o[2]), Vec3(d[0] / l, d[1] / l, d[2] / l));
      ray.SetDistance(l);
      rays.push_back(ray);
    }
  }
  core->DisplaySettings().untrackedRays = 1;
  core->SetFrameMarkers(markers.data(), kMarkers);
  SyncGroup* group = core->SyncGroupByIndex(0);
  group->SetMarkers(markers.data(), kMarkers);
  group->SetRays(rays.data(), static_cast<int>(rays.size()));

  {
    CViewportView viewport(*core);
    viewport.resize(kWidth, kHeight + viewport.ToolBar()->sizeHint().height());
    viewport.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    CCubeView* view = viewport.View();
    auto frame = [&] {
      viewport.Redraw();
      view->makeCurrent();
      glFinish();
      view->doneCurrent();
      QApplication::processEvents();
    };
    frame();  // warm-up: the rasteriser compiles its shader variants on first use
    for (auto _ : state) frame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["rays"] = static_cast<double>(rays.size());
  }
  while (core->CameraCount() > 0) core->RemoveCameraAt(core->CameraCount() - 1);
  cAppCore::Destroy();
}

BENCHMARK(ViewFrames)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
