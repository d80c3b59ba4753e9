// Packets per second through a camera's receive path (decode, aggregate, deliver,
// take and give back the frame) for object and segment frames.
#include "camera/core/camera.h"
#include "camera/tests/core/camera_test_support.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Visorium::Testing::Bytes;

// A frame packet with frame id 1 from hardware id 0.
Bytes Frame(int type, const Bytes& payload) { return Visorium::Testing::MakePacket(type, 1, payload); }

// n objects, every fifth one split into two fragments joined by a link.
Bytes ObjectPacket(int objects) {
  int fragments = objects / 5;
  int n = objects + fragments;
  std::vector<Visorium::Testing::ObjectSums> sums;
  for (int i = 0; i < n; ++i) sums.push_back({1000 + 37 * i, 2000 + 11 * i, 20 + i % 7});
  std::vector<std::pair<int, int>> links;
  for (int j = 0; j < fragments; ++j) {
    // Links use one byte per record number: keep them within the first 255 records.
    int a = 1 + (5 * j) % 250, b = objects + 1 + j;
    links.emplace_back(a, b > 255 ? a + 1 : b);
  }
  return Visorium::Testing::ObjectPayload(sums, links);
}

// Round blobs of `rows` rows, `blobs` across, drawn as runs in row order.
Bytes SegmentPacket(int blobs, int rows) {
  Bytes p;
  for (int row = 0; row < rows; ++row) {
    for (int b = 0; b < blobs; ++b) {
      int left = b * 12 + (row % 3 == 1 ? 0 : 1);
      int right = b * 12 + (row % 3 == 1 ? 6 : 5);
      Visorium::Testing::AddRun(p, 100 + row, left, right);
    }
  }
  return p;
}

void RunPackets(benchmark::State& state, const Bytes& packet) {
  auto camera = std::make_unique<Visorium::Camera>();
  camera->ApplyStart();
  for (auto _ : state) {
    camera->RawDataReceived(packet.data(), static_cast<int>(packet.size()));
    Visorium::Frame* frame = camera->GetFrame();
    if (!frame) {
      state.SkipWithError("no frame delivered");
      break;
    }
    benchmark::DoNotOptimize(frame->ObjectCount());
    frame->Release();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}

void BM_ObjectFrame(benchmark::State& state) {
  RunPackets(state, Frame(2, ObjectPacket(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_ObjectFrame)->Arg(100)->Arg(500);

// 80 blobs of 6 rows (480 runs) and 80 blobs of 40 rows (3200 runs).
void BM_SegmentFrame(benchmark::State& state) {
  RunPackets(state, Frame(0, SegmentPacket(80, static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_SegmentFrame)->Arg(6)->Arg(40);

}  // namespace
