#pragma once

#include "camera/markers/marker_selector.h"

namespace Core {

// Selects the three markers of the three-marker clip (or, in mode 2, of a straight wand)
// and keeps their identities from frame to frame, so the same physical markers stay
// selected while they remain tracked and moving. The copies are taken from the frame at
// selection time; identities travel with the copies when they are reordered.
class cVectorSelector : public cMarkerSelector {
 public:
  static constexpr int kModeVectorLike = 0;   // "Vector-Like": top marker, then left, right
  static constexpr int kModeGrivetLike = 1;   // "Grivet Pro-Like": top marker, then by y
  static constexpr int kModeStraightWand = 2; // near end, middle, far end

  void SetMode(int mode) override { mMode = mode; }
  void Select(TrackedFrame& frame) override;
  int Count() override { return mCount; }
  TrackedMarker* Marker(int i) override;
  float AverageArea() override { return mAverageArea; }

  int Mode() const { return mMode; }
  int32_t Identity(int slot) const { return slot >= 0 && slot < 3 ? mIds[slot] : -1; }

 private:
  void Exchange(int a, int b);
  void OrderByMode();

  int32_t mCount = 0;
  TrackedMarker mCopies[3];
  int32_t mIds[3] = {-1, -1, -1};
  float mAverageArea = 0.0f;
  int32_t mMode = kModeVectorLike;
};

}  // namespace Core
