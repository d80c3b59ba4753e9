/*
 * Paints a frame's picture or a camera's blocking mask into a grey surface. Each painter checks
 * sizes and the source before its first write, so a refusal leaves the surface as it was, and
 * calls SetChanged only after the pixels are written. Rows are addressed through the surface's
 * RowPixels, which may differ from its width.
 */
#include "render/views/frame_image.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "render/surfaces/surface.h"

#include <algorithm>
#include <cstring>
#include <vector>

using Visorium::Frame;

bool PaintFrameImage(Frame& frame, Visorium::Camera& camera, cMonoSurface& surface) {
  const int camW = surface.Width();
  const int camH = surface.Height();
  if (camW <= 0 || camH <= 0) return false;
  const int type = frame.FrameType();
  if (type == Frame::kTypeObject || type == Frame::kTypeNone) return false;
  uint8_t* pixels = surface.Data();
  const int stride = surface.RowPixels();

  // Runs only light pixels, so the whole picture is cleared first.
  if (type == Frame::kTypeSegment) {
    for (int y = 0; y < camH; ++y) std::memset(pixels + static_cast<size_t>(y) * stride, 0, static_cast<size_t>(camW));
    // The count is clamped so that a bad one cannot index past the segment array.
    const int runs = std::clamp(frame.SegmentCount(), 0, Frame::kMaxSegments);
    for (int i = 0; i < runs; ++i) {
      const Visorium::Segment* run = frame.Segment(i);
      const int y = run->Row();
      const int x0 = std::max(run->Left(), 0);
      // Right is inclusive, hence the + 1 in the length: a run from -3 to 4 is cut to 0..4 and
      // lights five pixels.
      const int x1 = std::min(run->Right(), camW - 1);
      if (y < 0 || y >= camH || x1 < x0) continue;
      std::memset(pixels + static_cast<size_t>(y) * stride + x0, 255, static_cast<size_t>(x1 - x0 + 1));
    }
    surface.SetChanged();
    return true;
  }

  const uint8_t* image = frame.ImageData();
  if (!image) return false;
  const int64_t size = frame.ImageSize();
  int imageW, imageH;
  // The byte count alone tells the layout, and the sensor's size is tried first. The products are
  // 64-bit so they cannot overflow.
  if (size == static_cast<int64_t>(camW) * camH) {
    imageW = camW;
    imageH = camH;
  } else {
    const Visorium::Window& window = camera;
    imageW = window.Width();
    imageH = window.Height();
    if (imageW <= 0 || imageH <= 0 || size != static_cast<int64_t>(imageW) * imageH) return false;
  }
  if (imageW == camW && imageH == camH) {
    for (int y = 0; y < camH; ++y) {
      std::memcpy(pixels + static_cast<size_t>(y) * stride, image + static_cast<size_t>(y) * imageW,
                  static_cast<size_t>(camW));
    }
  } else if (camera.Revision() == 21) {
    // The smaller sizes bound both the read and the write; pixels outside this corner keep what
    // the surface held.
    const int w = std::min(imageW, camW), h = std::min(imageH, camH);
    for (int y = 0; y < h; ++y) {
      std::memcpy(pixels + static_cast<size_t>(y) * stride, image + static_cast<size_t>(y) * imageW,
                  static_cast<size_t>(w));
    }
  } else {
    // A decimated or windowed picture fills the sensor's tile, nearest pixel.
    std::vector<int> columns(static_cast<size_t>(camW));
    // From 320 to 640 columns, x 0 and 1 read column 0 and x 639 reads 319, so the index stays
    // below imageW.
    for (int x = 0; x < camW; ++x) columns[static_cast<size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * imageW / camW);
    for (int y = 0; y < camH; ++y) {
      const uint8_t* row = image + static_cast<size_t>(static_cast<int64_t>(y) * imageH / camH) * imageW;
      uint8_t* out = pixels + static_cast<size_t>(y) * stride;
      for (int x = 0; x < camW; ++x) out[x] = row[columns[static_cast<size_t>(x)]];
    }
  }
  surface.SetChanged();
  return true;
}

bool PaintBlockingMask(Visorium::Camera& camera, cMonoSurface& surface) {
  const int w = camera.BlockingMaskWidth();
  const int h = camera.BlockingMaskHeight();
  if (w <= 0 || h <= 0 || w != surface.Width() || h != surface.Height()) return false;
  // The mask is fetched tightly packed, then spread over the surface's own row length.
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  if (camera.GetBlockingMask(mask.data(), static_cast<int>(mask.size())) == 0) return false;
  uint8_t* pixels = surface.Data();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels[static_cast<size_t>(y) * surface.RowPixels() + x] = mask[static_cast<size_t>(y) * w + x] ? 255 : 0;
    }
  }
  surface.SetChanged();
  return true;
}
