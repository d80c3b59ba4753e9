/*
 * Turns packets into pixels, segments and weighted object centroids. PaintPrecisionRuns writes the
 * pixel bytes into the frame's image and records two lists there, the bright segments and the
 * painted runs. ClearPaintedRuns uses the second list to wipe just those pixels, so it has to run
 * before the next painting replaces the list. RefinePrecisionObjects reads the painted image and
 * expects the frame's objects to exist already.
 */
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
  // The size must match exactly, since the runs are turned into offsets with this width; a false
  // return leaves the image untouched.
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

void PaintPrecisionRuns(Camera* camera, Frame* frame, const uint8_t* data, int start, int end, int width,
                        int height, int threshold, int headerSize, bool stopAtRunLimit) {
  constexpr int kMaxRuns = Frame::kMaxSegments;
  uint8_t* image = frame->ImageBuffer();
  int segments = 0;
  int runs = 0;
  int at = start;
  while (at + headerSize <= end && at + 4 <= end) {
    int x, y;
    if (headerSize == 3) {
      // Header bytes 44, 16, 5 give x = 44 + 256 = 300 and y = 16 + 256 = 272; x can reach 1023
      // and y 511.
      const int h = data[at + 2];
      x = data[at] + 256 * (h & 3);
      y = data[at + 1] + 256 * ((h >> 2) & 1);
    } else {
      x = data[at] | (data[at + 1] << 8);
      y = data[at + 2] | (data[at + 3] << 8);
    }
    at += headerSize;
    if (y >= height || x >= width) break;  // the rest of the packet is unusable
    // At width 640 a run at x = 600 may store 37 pixels, columns 600 to 636; a run starting in the
    // last three columns stores none.
    const int storable = std::max(width - x - 3, 0);
    uint8_t* row = image + static_cast<int64_t>(y) * width + x;
    int stored = 0;
    int openedAt = -1;
    while (at < end) {
      const int v = data[at++];
      if (v == 0) break;
      // Surplus bytes are still read up to the 0, otherwise the next header would be taken from
      // the middle of this run.
      if (stored >= storable) continue;  // consumed, not stored
      row[stored] = static_cast<uint8_t>(v);
      // With threshold 100 and x = 10, bytes 50, 120, 130, 90, 0 give the segment 11 to 12 and the
      // painted run 10 to 13.
      if (v > threshold) {
        if (openedAt < 0) openedAt = stored;
      } else if (openedAt >= 0) {
        frame->Segment(segments++)->Set(x + openedAt, y, x + stored - 1);
        openedAt = -1;
      }
      ++stored;
      if (segments == Frame::kMaxSegments) break;
    }
    // A run that ends while still bright has no dimmer byte to close its segment, so it is closed
    // here.
    if (openedAt >= 0 && segments < Frame::kMaxSegments) {
      frame->Segment(segments++)->Set(x + openedAt, y, x + stored - 1);
    }
    if (stored > 0 && runs < kMaxRuns) frame->PaintedSegment(runs++)->Set(x, y, x + stored - 1);
    if (segments == Frame::kMaxSegments) {
      camera->PostStatus(kStatusSegmentOverflow, 1.0, "Segment Overflow");
      break;
    }
    if (runs == kMaxRuns && stopAtRunLimit) break;
  }
  frame->SetSegmentCount(segments);
  frame->SetPaintedSegmentCount(runs);
  frame->CopyImage(nullptr);  // painted: no longer all zero
}

void RefinePrecisionObjects(Camera* camera, Frame* frame, int width, int height, int threshold,
                            int maxObjects, float maxArea) {
  const uint8_t* image = frame->ImageBuffer();
  if (!image || frame->ImageSize() != static_cast<int64_t>(width) * height) return;
  int weighted = 0;
  for (int i = 0; i < frame->ObjectCount() && weighted < maxObjects; ++i) {
    Object* object = frame->Object(i);
    if (!(object->Area() < maxArea)) continue;
    ++weighted;
    // The two-pixel margin keeps the 5 x 5 search below inside the image.
    const int c0 = std::max(object->Left() - 2, 2);
    const int c1 = std::min(object->Right() + 3, width - 3);
    const int r0 = std::max(object->Top() - 2, 2);
    const int r1 = std::min(object->Bottom() + 3, height - 3);
    int64_t xSum = 0, ySum = 0, weightSum = 0;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const int v = image[static_cast<int64_t>(r) * width + c];
        // Zero pixels pass at once: their weight is 0, so searching around them would change
        // nothing.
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
