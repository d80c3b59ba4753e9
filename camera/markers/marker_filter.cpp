#include "camera/markers/marker_filter.h"

#include <cmath>

namespace Core {

MarkerFilterResult FilterMarker(float area, int16_t& width, int16_t& height, int32_t minimumArea,
                                int32_t maximumArea) {
  // Written as "not at least" so that a NaN area is refused with the minimum.
  if (!(area >= static_cast<float>(minimumArea))) return {false, static_cast<float>(minimumArea)};
  if (area > static_cast<float>(maximumArea)) return {false, static_cast<float>(maximumArea)};
  if (width == 1 && height == 1) {
    const auto side = static_cast<int16_t>(2 * static_cast<int>(std::sqrt(area / 3.1415)));
    width = side;
    height = side;
  }
  const float boxArea = static_cast<float>(width) * static_cast<float>(height);
  // An empty box has no shape to judge (0 / 0 would slip past the ratio test).
  if (width == 0 || height == 0) return {false, boxArea};
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  if (aspect > 4.0f || aspect < 0.25f) return {false, boxArea};
  const float fill = static_cast<float>(area / (boxArea * 3.14159265 * 0.25));
  return {!(fill > 4.0f || fill < 0.25f), fill};
}

}  // namespace Core
