// Frames per second of the stage view with its render sets (grid and rulers, cameras with
// labels and frusta, 500 markers, their rays) at 8, 16 and 32 cameras (beside the empty stage), in a 1280 x 720
// view on the software rasteriser of a private virtual X server (a GPU driver is far
// faster: read the rows side by side, not as absolutes). The cameras are spread over
// camera groups, two to a group, because a group keeps at most 512 rays; every ray a group
// keeps runs from one of its cameras to a marker. One drawing thread: all drawing runs on
// the user-interface thread. Each iteration is one tick (the sets' Update) and one frame of
// the view, finished with glFinish.
#include "app/views/stage/dx_engine.h"
#include "app/views/stage/dx_viewport.h"
#include "app/views/stage/sets/render_sets.h"
#include "bench/gui_bench_support.h"
#include "camera/core/camera.h"
#include "camera/core/camera_command.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "render/context/x_display.h"
#include "tracking/core/ray.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtOpenGLWidgets/QOpenGLWidget>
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

using GuiBench::BenchCamera;

QApplication& App() { return GuiBench::App("bench_stage_sets", kWidth, kHeight); }

void StageFrames(benchmark::State& state) {
  App();
  const int cameras = static_cast<int>(state.range(0));
  const int markerCount = static_cast<int>(state.range(1));
  cAppCore* core = cAppCore::Instance();
  const int groups = std::min(cAppCore::kMaxGroups, std::max(1, cameras / 2));
  while (core->SyncGroupCount() < groups && core->CreateSyncGroup()) {
  }
  std::vector<std::unique_ptr<BenchCamera>> devices;
  for (int i = 0; i < cameras; ++i) {
    devices.push_back(std::make_unique<BenchCamera>(6000 + i));
    TrackerCamera* camera = core->AddVirtualCamera(devices.back().get());
    core->MoveCameraToSyncGroup(camera, i % core->SyncGroupCount());
    cCameraModel model = camera->CameraModel();
    const double a = 2 * M_PI * i / cameras;
    model.position[0] = static_cast<float>(4 * std::cos(a));
    model.position[1] = 2.5f;
    model.position[2] = static_cast<float>(4 * std::sin(a));
    model.focalX = model.focalY = 600;
    camera->SetCameraModel(model);
  }
  std::vector<Marker> markers(static_cast<size_t>(markerCount));
  for (int m = 0; m < markerCount; ++m)
    markers[m] = {-1.0f + 0.1f * (m % 20), 0.2f + 0.2f * (m / 20 % 5), -1.0f + 0.5f * (m / 100), 0.015f, m + 1, 0};
  core->SetFrameMarkers(markers.data(), markerCount);
  core->SyncGroupByIndex(0)->SetMarkers(markers.data(), markerCount);
  int rayCount = 0;
  for (int g = 0; g < core->SyncGroupCount(); ++g) {
    SyncGroup* group = core->SyncGroupByIndex(g);
    std::vector<CRay> rays;
    for (int c = 0; c < group->CameraCount() && rays.size() < SyncGroup::kMaxRays; ++c) {
      const float* o = group->Camera(c)->CameraModel().position;
      for (int m = 0; m < markerCount && rays.size() < SyncGroup::kMaxRays; ++m) {
        const float d[3] = {markers[m].x - o[0], markers[m].y - o[1], markers[m].z - o[2]};
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        CRay ray;
        ray.Set(static_cast<int32_t>(((c + 1) << 16) | (m + 1)), Vec3(o[0], o[1], o[2]),
                Vec3(d[0] / l, d[1] / l, d[2] / l));
        ray.SetDistance(l);
        rays.push_back(ray);
      }
    }
    group->SetRays(rays.data(), static_cast<int>(rays.size()));
    rayCount += group->RayCount();
  }
  core->DisplaySettings().cameraNames = 1;

  {
    CDXEngine engine;
    StageSets::InstallStageRenderSets(engine);
    CDXViewPort viewport(engine);
    viewport.resize(kWidth, kHeight);
    viewport.show();
    for (int i = 0; i < 20 && !engine.HasDevice() && !viewport.Failed(); ++i) QApplication::processEvents();
    if (viewport.Failed() || !engine.HasDevice()) {
      state.SkipWithError("no OpenGL 3.3 core context");
      return;
    }
    C3DView& camera = viewport.Camera();
    camera.eye = Vec3(0, 6, -7);
    camera.target = Vec3(0, 0.5f, 0);
    camera.RebuildMatrices();
    QOpenGLWidget* surface = viewport.Surface();
    auto frame = [&] {
      engine.Update(0.0);
      surface->repaint();
      surface->makeCurrent();
      surface->context()->functions()->glFinish();
      surface->doneCurrent();
      QApplication::processEvents();
    };
    frame();  // warm-up: label textures and the rasteriser's shader variants
    for (auto _ : state) frame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["rays"] = static_cast<double>(rayCount);
    state.counters["markers"] = markerCount;
  }
  while (core->CameraCount() > 0) core->RemoveCameraAt(core->CameraCount() - 1);
  cAppCore::Destroy();
}

// The empty stage (grid only) first: the engine's own cost of a frame on this rasteriser.
BENCHMARK(StageFrames)->Args({0, 0})->Args({0, 500})->Args({32, 0})->Args({8, 500})->Args({16, 500})->Args({32, 500})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
