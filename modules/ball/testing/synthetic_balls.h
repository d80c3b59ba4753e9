#pragma once

#include <cstdint>
#include <vector>

namespace BallTesting {

// A disc of uniform brightness; centre and radius in pixels, pixel (0, 0) covering
// -0.5..0.5 on both axes.
struct Disc {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;
  uint8_t level = 230;
};

// Grayscale camera image of balls for tests and benchmarks: discs painted in order (a
// later disc covers an earlier one) with their area coverage at the rim, then a Gaussian
// blur and Gaussian noise from a fixed seed. Rows are padded to a multiple of 4 bytes, as
// camera images are.
struct Scene {
  int width = 640;
  int height = 480;
  uint8_t background = 20;
  std::vector<Disc> discs;
  double blurSigma = 0.8;   // 0 for none
  double noiseSigma = 0.0;  // grey levels
  uint32_t seed = 1;
};

struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;
  int Size() const { return static_cast<int>(pixels.size()); }
};

Image Render(const Scene& scene);

// n discs of the given radius spread over a grid inside the rectangle, each centre off
// the pixel grid by a different fraction.
std::vector<Disc> DiscGrid(int n, double radius, int left, int top, int width, int height);

}  // namespace BallTesting
