// Packets per second through a camera's receive path (decode, aggregate, deliver,
// take and give back the frame) for object and segment frames.
#include "camera/core/camera.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(int type, const Bytes& payload) {
  Bytes p = {0, static_cast<uint8_t>(type), 0, 1};
  p[2] = static_cast<uint8_t>(p[0] ^ p[1] ^ p[3] ^ 0xAA);
  p.insert(p.end(), payload.begin(), payload.end());
  const Bytes footer = {0x11, 0x22, 0x00, 0x44, 0x55, 0x66, 0x77, 0x88};
  p.insert(p.end(), footer.begin(), footer.end());
  size_t n = p.size();
  p[n - 6] = static_cast<uint8_t>(p[n - 5] ^ p[n - 7] ^ p[n - 8] ^ 0x0F);
  return p;
}

// n objects, every fifth one split into two fragments joined by a link.
Bytes ObjectPacket(int objects) {
  int fragments = objects / 5;
  int n = objects + fragments;
  int m = fragments;
  Bytes p = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(m),
             static_cast<uint8_t>(m >> 8)};
  for (int i = 0; i < n; ++i) {
    int x = 1000 + 37 * i, y = 2000 + 11 * i, count = 20 + i % 7;
    p.insert(p.end(), {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
                       static_cast<uint8_t>(y >> 16), static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                       static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(count),
                       static_cast<uint8_t>(count >> 8)});
  }
  for (int j = 0; j < m; ++j) {
    // Links use one byte per record number: keep them within the first 255 records.
    int a = 1 + (5 * j) % 250, b = objects + 1 + j;
    p.insert(p.end(), {0, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(b > 255 ? a + 1 : b)});
  }
  return p;
}

// Round blobs of `rows` rows, `blobs` across, drawn as runs in row order.
Bytes SegmentPacket(int blobs, int rows) {
  Bytes p;
  for (int row = 0; row < rows; ++row) {
    for (int b = 0; b < blobs; ++b) {
      int left = b * 12 + (row % 3 == 1 ? 0 : 1);
      int right = b * 12 + (row % 3 == 1 ? 6 : 5);
      int c = 2 * left, d = 2 * right, r = 100 + row;
      uint8_t b3 = static_cast<uint8_t>(((r >> 8) & 1) << 2 | ((r >> 9) & 1) << 5 | ((c >> 8) & 1) << 1 |
                                        ((c >> 9) & 1) << 4 | ((c >> 10) & 1) << 7 | ((d >> 8) & 1) |
                                        ((d >> 9) & 1) << 3 | ((d >> 10) & 1) << 6);
      p.insert(p.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(c), static_cast<uint8_t>(d), b3});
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
