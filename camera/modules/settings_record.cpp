/*
 * Serializes the imager block and converts it for the ray calculation.
 */
#include "camera/modules/settings_record.h"

#include <initializer_list>

namespace Visorium {

void cStoredImager::Write(Core::cSerializer& out) const {
  for (double value : {mImagerWidth, mImagerHeight, mFocalLength, mPrincipalX, mPrincipalY}) {
    out.WriteDouble(value);
  }
  out.WriteInt(mImageWidth);
  out.WriteInt(mImageHeight);
}

void cStoredImager::Read(Core::cSerializer& in) {
  // Same order as Write, 5 x 8 + 2 x 4 = 48 bytes; the caller checks that they remain.
  for (double* value : {&mImagerWidth, &mImagerHeight, &mFocalLength, &mPrincipalX, &mPrincipalY}) {
    *value = in.ReadDouble();
  }
  mImageWidth = in.ReadInt();
  mImageHeight = in.ReadInt();
}

ImagerGeometry cStoredImager::Geometry() const {
  // Positional: the values must follow ImagerGeometry's field order, principal point before image
  // size.
  return {mImagerWidth, mImagerHeight, mFocalLength, mPrincipalX,
          mPrincipalY,  static_cast<double>(mImageWidth), static_cast<double>(mImageHeight)};
}

}  // namespace Visorium
