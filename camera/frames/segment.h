#pragma once

#include <cstdint>

namespace Visorium {

class Object;

// One run of lit pixels on one imager row, in absolute imager pixels. The record is
// 32 bytes and recorded takes store it field for field in this order (little-endian);
// the two references mean nothing once stored and readers never follow them.
class Segment {
 public:
  // Row, left and length = right - left + 1; unlinks the run and forgets its owner.
  // The weighted fields keep what they held.
  void Set(int left, int row, int right) {
    mRow = static_cast<int16_t>(row);
    mLeft = static_cast<int16_t>(left);
    mLength = static_cast<int16_t>(right - left + 1);
    mNext = nullptr;
    mOwner = nullptr;
  }

  int Left() const { return mLeft; }
  int Row() const { return mRow; }
  int Length() const { return mLength; }
  int Right() const { return mLeft + mLength - 1; }
  Segment* Next() const { return mNext; }

  int16_t mRow = 0;
  int16_t mLeft = 0;
  int16_t mLength = 0;
  int16_t mPadding = 0;
  int32_t mWeightedX = 0;      // grayscale: sum of intensity * (x - left); precision: as sent
  int32_t mWeight = 0;         // sum of intensities over the run
  Segment* mNext = nullptr;    // next run of the same object, null at the end
  Object* mOwner = nullptr;    // object the run belongs to
};

static_assert(sizeof(Segment) == 32, "segment records are 32 bytes");
static_assert(sizeof(void*) == 8, "the frame records assume 64-bit references");

}  // namespace Visorium
