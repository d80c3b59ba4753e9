/*
 * Computes the coverage picture of the label icons once and builds the white, alpha-shaped atlas
 * surface from it. Both functions share the one static picture, while each atlas made is a new
 * surface owned by the caller.
 */
#include "render/views/label_icon_atlas.h"

#include "render/surfaces/surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 32;

// Coverage of a rounded rectangle inside a 64 x 32 cell: a 2-pixel rim and a fill.
uint8_t IconCoverage(int x, int y, uint8_t rim, uint8_t fill) {
  // Measures the distance from the pixel's centre to the rectangle shrunk by the radius. In a
  // middle row, x 0 lies 10.5 away and stays empty, x 1 and 2 (9.5, 8.5) are rim, and x 3 (7.5) is
  // fill.
  constexpr float kRadius = 10;
  const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
  const float cx = std::clamp(px, 1 + kRadius, 63 - kRadius);
  const float cy = std::clamp(py, 1 + kRadius, 31 - kRadius);
  const float d = std::hypot(px - cx, py - cy);
  if (d > kRadius) return 0;
  return d > kRadius - 2 ? rim : fill;
}

}  // namespace

const unsigned char* LabelIconCoverage() {
  // Built on the first call; the returned pointer stays valid until the program's statics are
  // destroyed.
  static const std::array<uint8_t, kWidth * kHeight> coverage = [] {
    std::array<uint8_t, kWidth * kHeight> c{};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < 64; ++x) {
        c[static_cast<size_t>(y * kWidth + x)] = IconCoverage(x, y, 220, 70);
        c[static_cast<size_t>(y * kWidth + 64 + x)] = IconCoverage(x, y, 160, 40);
        c[static_cast<size_t>(y * kWidth + 128 + x)] = IconCoverage(x, y, 255, 150);
      }
    }
    return c;
  }();
  return coverage.data();
}

std::unique_ptr<Surface> MakeLabelIconAtlas() {
  auto atlas = std::make_unique<Surface>(kWidth, kHeight, true);
  const uint8_t* coverage = LabelIconCoverage();
  uint8_t* pixels = atlas->Data();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = pixels + (static_cast<size_t>(y) * atlas->RowPixels() + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = coverage[y * kWidth + x];
    }
  }
  atlas->SetChanged();
  return atlas;
}
