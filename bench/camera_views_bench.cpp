// Drawing cost per frame of the multi-camera 2D view for 8, 16 and 32 camera tiles of
// 832 x 832 cameras in a 1280 x 720 view at the zoom that fits them, on the software
// rasteriser of a private virtual X server (a GPU driver is far faster: read the rows
// side by side, not as absolutes). The time column is milliseconds per frame. One drawing thread, as all drawing runs on the user
// interface's. Variants of one tile count on neighbouring rows:
//   Discs:        object frames of 50 objects each, drawn as discs.
//   Images:       grayscale frames whose pictures all change every frame (one upload each).
//   ImagesStill:  the same pictures unchanged (no upload), as when the cameras are slower
//                 than the view.
//   Verbose:      discs with every information text on.
//   ImagesOverlays: changing pictures with every overlay the engine's cameras bring: a
//                 blocking mask, 50 back-projected 3D markers (5 selected), the reticle
//                 and every information text.
#include "render/context/gl.h"
#include "render/context/offscreen_context.h"
#include "render/layout/camera_tile_layout.h"
#include "render/testing/fake_camera_views.h"
#include "render/views/camera_views.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

cOffscreenContext& Context() {
  static cOffscreenContext* context = [] {
    auto* c = new cOffscreenContext(kWidth, kHeight);
    std::printf("drawing threads: 1 (the context's thread); view %d x %d\n", kWidth, kHeight);
    return c;
  }();
  return *context;
}

enum Variant { kDiscs, kImages, kImagesStill, kVerbose, kImagesOverlays };

void ViewFrame(benchmark::State& state, Variant variant) {
  Context();
  const int cameras = static_cast<int>(state.range(0));
  ViewsTest::FakeSource source;
  for (int c = 0; c < cameras; ++c) {
    ViewsTest::FakeItem& item = source.Add(832, 832);
    item.number = c + 1;
    const bool image = variant == kImages || variant == kImagesStill || variant == kImagesOverlays;
    item.MakeFrame(image ? Visorium::Frame::kTypeGrayscale : Visorium::Frame::kTypeObject);
    for (int i = 0; i < 50; ++i) item.AddObject(40.0f + (i % 10) * 75, 60.0f + (i / 10) * 150, 30.0f + i);
    item.FillImage(static_cast<uint8_t>(20 + c));
    if (variant == kImagesOverlays) {
      item.mask = std::make_unique<cMonoSurface>(104, 104, false);
      item.mask->AllocateBuffer();
      for (int b = 0; b < 104; ++b) item.mask->Data()[static_cast<size_t>(b) * item.mask->RowPixels() + b] = 0xFF;
      item.hasIntrinsics = true;
      item.intrinsics = {600, 600, 416, 416};
    }
  }
  if (variant == kImagesOverlays) {
    for (int i = 0; i < 50; ++i) {
      const Marker m{(i % 10 - 4.5f) * 0.15f, (i / 10 - 2.0f) * 0.15f, 2.0f, 0.02f, i + 1, 0};
      source.markers.push_back(m);
      if (i % 10 == 0) source.selected.push_back(m);
    }
    source.settings.cameraReticle = true;
  }
  source.settings.verboseCameraInfo = variant == kVerbose || variant == kImagesOverlays;
  CameraTileLayout layout;
  cCameraViews views;
  // The fit zoom, searched with the label bands of the zoom it settles at.
  float zoom = 1;
  for (int round = 0; round < 4; ++round) {
    views.DrawCameraViews(source, layout, kWidth, kHeight, 0, 0, zoom, -1, -1, false, nullptr, {});
    zoom = static_cast<float>(layout.FitScale());
  }
  for (auto _ : state) {
    if (variant == kImages || variant == kImagesOverlays) {
      for (auto& item : source.items) item->image.SetChanged();
    }
    views.DrawCameraViews(source, layout, kWidth, kHeight, 0, 0, zoom, kWidth / 2, kHeight / 2, false, nullptr, {});
    glFinish();
  }
  state.counters["threads"] = 1;
  state.counters["zoom"] = zoom;
  state.counters["tiles"] = cameras;
}

const int kRegistered = [] {
  for (int cameras : {8, 16, 32}) {
    const std::string n = std::to_string(cameras);
    const std::pair<const char*, Variant> variants[] = {
        {"Discs", kDiscs},     {"Images", kImages},
        {"ImagesStill", kImagesStill}, {"Verbose", kVerbose},
        {"ImagesOverlays", kImagesOverlays}};
    for (const auto& [name, variant] : variants) {
      benchmark::RegisterBenchmark(("CameraViews/" + std::string(name) + "/tiles:" + n).c_str(), ViewFrame, variant)
          ->Arg(cameras)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  return 0;
}();

}  // namespace
