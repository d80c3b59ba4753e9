#pragma once

#include <cstdint>

namespace Visorium {

// Inclusive pixel rectangle of a camera's imager window. The camera derives from it and
// every coordinate of its frames is absolute imager pixels inside it.
class Window {
 public:
  void Set(int left, int top, int right, int bottom) {
    mLeft = static_cast<int16_t>(left);
    mTop = static_cast<int16_t>(top);
    mRight = static_cast<int16_t>(right);
    mBottom = static_cast<int16_t>(bottom);
  }
  int Left() const { return mLeft; }
  int Top() const { return mTop; }
  int Right() const { return mRight; }
  int Bottom() const { return mBottom; }
  int Width() const { return mRight - mLeft + 1; }
  int Height() const { return mBottom - mTop + 1; }
  void Clear() { mLeft = mTop = mRight = mBottom = 0; }

 private:
  int16_t mLeft = 0;
  int16_t mTop = 0;
  int16_t mRight = 0;
  int16_t mBottom = 0;
};

}  // namespace Visorium
