/*
 * Decides whether a 2D object passes the configured limits, testing area first and then one shape
 * measure chosen by the mode.
 */
#include "camera/modules/module_object_filter.h"

#include "camera/frames/object.h"

#include <algorithm>

namespace Visorium {

bool cModuleObjectFilter::Accept(Object& object) {
  const Settings& s = mSettings;
  if (s.mMode <= 0) return true;
  const float area = object.Area();
  if (area < static_cast<float>(s.mMinimumArea) || area > static_cast<float>(s.mMaximumArea)) {
    return false;
  }
  if (s.mMode == 1) {
    const int width = object.Width();
    const int height = object.Height();
    if (object.FirstSegment() && width != 0 && height != 0) {
      // Shorter over longer side, so 10 x 40 and 40 x 10 both give 0.25. Objects without a segment
      // or with a zero side skip this test.
      const float ratio = static_cast<float>(std::min(width, height)) /
                          static_cast<float>(std::max(width, height));
      if (ratio < s.mMinimumAspectRatio) return false;
    }
    return true;
  }
  return object.Roundness() >= s.mMinimumRoundness;
}

}  // namespace Visorium
