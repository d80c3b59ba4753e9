/*
 * Draws synthetic camera images whose ball positions are known to fractions of a pixel. Render
 * paints the discs on a float canvas, then blurs, adds noise and converts to bytes last, so
 * rounding happens once. DiscGrid supplies evenly spread discs for such a scene.
 */
#include "modules/ball/testing/synthetic_balls.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace BallTesting {

namespace {

constexpr int kSamples = 8;  // per axis and pixel, for the rim's coverage

// Share of the pixel inside the disc, in steps of 1/64. The samples lie at the middles of an 8 x 8
// split, from -0.4375 to +0.4375 around the pixel's centre.
double Coverage(const Disc& disc, int px, int py) {
  int inside = 0;
  for (int sy = 0; sy < kSamples; ++sy) {
    const double y = py - 0.5 + (sy + 0.5) / kSamples - disc.y;
    for (int sx = 0; sx < kSamples; ++sx) {
      const double x = px - 0.5 + (sx + 0.5) / kSamples - disc.x;
      inside += x * x + y * y <= disc.radius * disc.radius;
    }
  }
  return static_cast<double>(inside) / (kSamples * kSamples);
}

}  // namespace

Image Render(const Scene& scene) {
  cv::Mat canvas(scene.height, scene.width, CV_32FC1, cv::Scalar(scene.background));
  for (const Disc& disc : scene.discs) {
    // One pixel more than the radius takes in the partly covered rim. A disc wholly outside the
    // canvas gives an empty range and paints nothing.
    const int x0 = std::max(0, static_cast<int>(std::floor(disc.x - disc.radius - 1)));
    const int x1 = std::min(scene.width - 1, static_cast<int>(std::ceil(disc.x + disc.radius + 1)));
    const int y0 = std::max(0, static_cast<int>(std::floor(disc.y - disc.radius - 1)));
    const int y1 = std::min(scene.height - 1, static_cast<int>(std::ceil(disc.y + disc.radius + 1)));
    for (int y = y0; y <= y1; ++y) {
      float* row = canvas.ptr<float>(y);
      for (int x = x0; x <= x1; ++x) {
        const double c = Coverage(disc, x, y);
        // Mixes by coverage: level 220 over 20 at a quarter coverage gives 20 · 0.75 + 220 · 0.25
        // = 70.
        row[x] = static_cast<float>(row[x] * (1.0 - c) + disc.level * c);
      }
    }
  }
  if (scene.blurSigma > 0.0) {
    cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), scene.blurSigma, scene.blurSigma,
                     cv::BORDER_REPLICATE);
  }
  if (scene.noiseSigma > 0.0) {
    // Noise comes after the blur, so neighbouring pixels stay independent. The seed fixes the
    // values for a given standard library; the normal distribution may differ between libraries.
    std::mt19937 generator(scene.seed);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(scene.noiseSigma));
    for (int y = 0; y < scene.height; ++y) {
      float* row = canvas.ptr<float>(y);
      for (int x = 0; x < scene.width; ++x) row[x] += noise(generator);
    }
  }
  Image image;
  image.width = scene.width;
  image.height = scene.height;
  // Rounds up to a multiple of 4: width 38 gives 40. The padding bytes stay 0.
  image.stride = (scene.width + 3) & ~3;
  image.pixels.assign(static_cast<size_t>(image.stride) * scene.height, 0);
  cv::Mat view(scene.height, scene.width, CV_8UC1, image.pixels.data(), image.stride);
  // The view has the target's size and type, so the conversion writes straight into image.pixels,
  // rounding and clipping to 0..255.
  canvas.convertTo(view, CV_8U);
  return image;
}

std::vector<Disc> DiscGrid(int n, double radius, int left, int top, int width, int height) {
  std::vector<Disc> discs;
  // Picks columns so that cells come out roughly square: 20 discs on 640 x 480 give ceil(5.16) = 6
  // columns and 4 rows. n and height must be positive, since both end up in a divisor.
  const int columns = static_cast<int>(std::ceil(std::sqrt(n * static_cast<double>(width) / height)));
  const int rows = (n + columns - 1) / columns;
  const double cellWidth = static_cast<double>(width) / columns;
  const double cellHeight = static_cast<double>(height) / rows;
  for (int i = 0; i < n; ++i) {
    // Runs 0, 0.37, 0.74, 0.11 and so on; 37 shares no factor with 100, so a fraction comes back
    // only after 100 discs.
    const double fraction = (i * 37 % 100) / 100.0;
    Disc disc;
    disc.x = left + (i % columns + 0.5) * cellWidth + fraction;
    disc.y = top + (i / columns + 0.5) * cellHeight + (1.0 - fraction) * 0.5;
    disc.radius = radius;
    discs.push_back(disc);
  }
  return discs;
}

}  // namespace BallTesting
