// MJPEG decoding on the frame path: one 832 x 832 camera image of the synthetic scene,
// sent as MJPEG at each quality level, decoded by the camera's libjpeg module and by the
// engine's TurboJPEG module side by side (one thread each). Items are frames, so the
// rate is frames per second per decoding thread.
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/devices/camera_rev11.h"
#include "camera/frames/frame.h"
#include "tools/ethernet_sim/frame_streamer.h"
#include "tools/ethernet_sim/synthetic_scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 832;

// The scene as camera 0 of a ring of eight sees it.
std::vector<uint8_t> SceneImage() {
  const auto scene = EthernetSim::cSyntheticScene::Default();
  std::vector<::Vec3d> world;
  scene.MarkersAt(1.0, world);
  std::vector<EthernetSim::ImageMarker> markers;
  EthernetSim::SimulatedView::OnRing(0, 8).Project(world, scene.markerDiameter, markers);
  std::vector<uint8_t> image;
  EthernetSim::RenderImage(markers, kSize, kSize, image);
  return image;
}

class Rev11 : public Visorium::CameraRev11 {
 public:
  Rev11() { mRevision = 11; }
};

template <class Module>
void BM_DecodeMJPEG(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const std::vector<uint8_t> data =
      EthernetSim::EntropyCodedData(EthernetSim::EncodeMJPEGImage(SceneImage(), kSize, kSize, level));
  Rev11 camera;
  Module module;
  Visorium::Frame frame;
  frame.Reset();
  frame.SetMJPEGQuality(25 * (level + 1));
  frame.AllocateImage(kSize * kSize, false);
  for (auto _ : state) {
    frame.SetInvalid(false);
    module.ProcessPacket(&camera, data.data(), static_cast<int>(data.size()), &frame, kSize, kSize);
    benchmark::DoNotOptimize(frame.ImageBuffer());
  }
  if (frame.IsInvalid()) state.SkipWithError("frame not decoded");
  state.SetItemsProcessed(state.iterations());
  state.counters["threads"] = 1;
  state.counters["bytes"] = static_cast<double>(data.size());
}

// Both decoders on neighbouring rows at every level.
const int kRegistered = [] {
  for (int level = 0; level < 4; ++level) {
    const std::string suffix = "/level:" + std::to_string(level);
    benchmark::RegisterBenchmark(("DecodeMJPEG/libjpeg" + suffix).c_str(),
                                 BM_DecodeMJPEG<Visorium::cModuleIJGDecompressor>)
        ->Arg(level)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodeMJPEG/turbojpeg" + suffix).c_str(),
                                 BM_DecodeMJPEG<Visorium::cModuleIPPDecompressor>)
        ->Arg(level)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
