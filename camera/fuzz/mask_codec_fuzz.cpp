// Fuzz target for the blocking-mask run decoders a device applies uploads with: byte 0
// picks the form (16-bit little-endian run triples or 32-bit big-endian run words), the
// rest is one uploaded chunk. The runs decoded must lie on the grid once clipped, and
// encoding them again with the matching block control and decoding that must give the
// same blocks.
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "camera/masks/mask_runs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct ChunkBridge : Visorium::cCameraBridge {
  std::vector<uint8_t> bytes;
  void SendBlockingUpdateChunk(int, const uint8_t* data, int length, bool) override {
    if (length > 1434) std::abort();  // no chunk outgrows a command
    if (length > 0) bytes.insert(bytes.end(), data, data + length);
  }
};

// One byte per block, row by row: the layout SetMask takes.
using Blocks = std::vector<uint8_t>;

Blocks Decode(bool burst, const uint8_t* data, int length, int width, int height) {
  Blocks blocks(static_cast<size_t>(width) * height, 0);
  auto visit = [&](int row, int first, int last) {
    if (first > last) std::abort();
    if (row >= height || first >= width) return;
    const int end = last < width ? last : width - 1;
    for (int x = first; x <= end; ++x) blocks[static_cast<size_t>(row) * width + x] = 1;
  };
  if (burst) {
    Visorium::DecodeMaskRuns32(data, length, visit);
  } else {
    Visorium::DecodeMaskRuns16(data, length, visit);
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool burst = data[0] & 1;
  // Small grids: the run forms do not depend on the grid size, and runs beyond it clip.
  const int width = burst ? 80 : 64, height = burst ? 48 : 40;
  const Blocks blocks = Decode(burst, data + 1, static_cast<int>(size - 1), width, height);

  auto* bridge = new ChunkBridge();
  std::unique_ptr<Visorium::cBlockControlBase> control;
  if (burst) {
    control = std::make_unique<Visorium::cBlockControlUSBBurst>(bridge, width, height, 1);
  } else {
    control = std::make_unique<Visorium::cBlockControlRLE>(bridge, width, height, 1);
  }
  if (control->SetMask(blocks.data(), static_cast<int>(blocks.size())) != height) std::abort();
  control->SendMask();
  if (Decode(burst, bridge->bytes.data(), static_cast<int>(bridge->bytes.size()), width, height) != blocks) {
    std::abort();
  }
  return 0;
}
