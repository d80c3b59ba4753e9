#pragma once

#include "camera/modules/point_list.h"
#include "camera/util/serializer.h"

#include <cstdint>

namespace Visorium {

// Padding of the modules' stored settings records: written as zeros, skipped on read.
inline void WritePadding(Core::cSerializer& out, int count) {
  const uint8_t zeros[8] = {};
  out.WriteData(zeros, count);
}

inline void SkipPadding(Core::cSerializer& in, int count) {
  uint8_t skipped[8];
  in.ReadData(skipped, count);
}

// The imager block of the vector and projection records, stored in this order: imager
// width, imager height, focal length (doubles, mm), principal point x, y (doubles,
// pixels), image width, height (i32, pixels). The engine fills it from the camera.
struct cStoredImager {
  static constexpr int kSize = 48;

  void Write(Core::cSerializer& out) const;
  void Read(Core::cSerializer& in);
  ImagerGeometry Geometry() const;

  double mImagerWidth = 0.0;
  double mImagerHeight = 0.0;
  double mFocalLength = 0.0;
  double mPrincipalX = 0.0;
  double mPrincipalY = 0.0;
  int32_t mImageWidth = 0;
  int32_t mImageHeight = 0;
};

}  // namespace Visorium
