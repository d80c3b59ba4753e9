#include "camera/devices/precision_runs.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace Visorium {

bool ClearPaintedRuns(Frame* frame, int width, int height) {
  const int64_t size = static_cast<int64_t>(width) * height;
  if (frame->FrameType() != kVideoTypePrecision || frame->IsInvalid() || !frame->ImageBuffer() ||
      frame->ImageSize() != size) {
    return false;
  }
  uint8_t* image = frame->ImageBuffer();
  for (int i = 0; i < frame->PaintedSegmentCount(); ++i) {
    const Segment* run = frame->PaintedSegment(i);
    if (run->Row() < 0 || run->Row() >= height || run->Left() < 0 || run->Left() >= width) continue;
    const int n = std::min(run->Length(), width - run->Left());
    if (n > 0) std::memset(image + static_cast<int64_t>(run->Row()) * width + run->Left(), 0, static_cast<size_t>(n));
  }
  return true;
}

void RefinePrecisionObjects(Camera* camera, Frame* frame, int width, int height, int threshold,
                            int maxObjects) {
  const uint8_t* image = frame->ImageBuffer();
  if (!image || frame->ImageSize() != static_cast<int64_t>(width) * height) return;
  int weighted = 0;
  for (int i = 0; i < frame->ObjectCount() && weighted < maxObjects; ++i) {
    Object* object = frame->Object(i);
    if (!(object->Area() < 1024.0f)) continue;
    ++weighted;
    const int c0 = std::max(object->Left() - 2, 2);
    const int c1 = std::min(object->Right() + 3, width - 3);
    const int r0 = std::max(object->Top() - 2, 2);
    const int r1 = std::min(object->Bottom() + 3, height - 3);
    int64_t xSum = 0, ySum = 0, weightSum = 0;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const int v = image[static_cast<int64_t>(r) * width + c];
        bool counts = v == 0 || v > threshold;
        for (int dr = -2; dr <= 2 && !counts; ++dr) {
          for (int dc = -2; dc <= 2; ++dc) {
            if (image[static_cast<int64_t>(r + dr) * width + (c + dc)] >= threshold) {
              counts = true;
              break;
            }
          }
        }
        if (!counts) continue;
        const int w = v == 0 ? 0 : camera->MapPixelValue(v);
        xSum += static_cast<int64_t>(w) * c;
        ySum += static_cast<int64_t>(w) * r;
        weightSum += w;
      }
    }
    if (weightSum > 0 && xSum <= INT_MAX && ySum <= INT_MAX && weightSum <= INT_MAX) {
      object->SetWeightedSums(static_cast<int>(xSum), static_cast<int>(ySum), static_cast<int>(weightSum));
    }
  }
}

}  // namespace Visorium
