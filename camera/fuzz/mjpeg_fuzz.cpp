// Fuzz target for the MJPEG path: arbitrary bytes as a camera's entropy-coded MJPEG
// data, rebuilt into a stream and decoded by both decompressor modules into a frame.
// Byte 0 picks the image size and the quality, the rest is the data. A frame left valid
// must have every row decoded; an invalid one must show zeros below its decoded rows.
#include "camera/core/camera.h"
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/frames/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(Visorium::cModuleMJPEGDecompressor& module, Visorium::Camera* camera, const uint8_t* data,
           int length, int width, int height, int quality) {
  static Visorium::Frame frame;
  frame.Reset();
  frame.SetMJPEGQuality(quality);
  frame.AllocateImage(width * height, false);
  if (!module.ProcessPacket(camera, data, length, &frame, width, height)) std::abort();
  if (!frame.IsInvalid()) {
    if (module.LastRows() != height) std::abort();
    return;
  }
  const uint8_t* image = frame.ImageBuffer();
  for (int i = module.LastRows() * width; i < width * height; ++i) {
    if (image[i] != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static Visorium::Camera* camera = new Visorium::Camera();
  static Visorium::cModuleIJGDecompressor ijg;
  static Visorium::cModuleIPPDecompressor turbo;
  const int sizes[4][2] = {{16, 16}, {64, 48}, {832, 8}, {8, 832}};
  const int* dimensions = sizes[data[0] & 3];
  const int quality = 25 * (((data[0] >> 2) & 3) + 1);
  const int length = static_cast<int>(size - 1);
  Check(ijg, camera, data + 1, length, dimensions[0], dimensions[1], quality);
  Check(turbo, camera, data + 1, length, dimensions[0], dimensions[1], quality);
  return 0;
}
