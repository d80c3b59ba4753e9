#pragma once

#include <cstdint>

namespace Core {

// Size and shape test applied to every marker offered to a 2D tracker. Areas are pixels,
// width and height the bounding box in pixels. A 1 x 1 box (sensors that report no box)
// is replaced by the box of a disc of the given area. `value` is what AddMarker hands
// back: the violated area limit, the box area for a box that is too elongated or empty,
// or the fill ratio (area over the inscribed ellipse) once the shape was looked at.
struct MarkerFilterResult {
  bool accepted = false;
  float value = 0.0f;
};

MarkerFilterResult FilterMarker(float area, int16_t& width, int16_t& height, int32_t minimumArea,
                                int32_t maximumArea);

}  // namespace Core
