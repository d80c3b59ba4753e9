#pragma once

#include "camera/markers/marker_selector.h"

namespace Core {

// Picks the four fastest-moving markers and finds among them a straight wand (two ends
// and a middle marker that projects between them) plus one further marker. The wand
// ends are ordered left to right in the image.
class cLinearWandPlusOneSelector : public cMarkerSelector {
 public:
  static constexpr int kRoleEndA = 0;
  static constexpr int kRoleMiddle = 1;
  static constexpr int kRoleEndB = 2;
  static constexpr int kRoleExtra = 3;

  void Select(TrackedFrame& frame) override;
  int Count() override { return mCount; }
  // By role (kRole...); null when nothing is selected or the role is out of range.
  TrackedMarker* Marker(int role) override;
  float AverageArea() override { return mReported; }

 private:
  int32_t mCount = 0;
  TrackedMarker mCopies[4];
  int32_t mIds[4] = {-1, -1, -1, -1};
  float mReported = 0.0f;
  int32_t mEndA = 0;
  int32_t mEndB = 1;
  int32_t mMiddle = 2;
  int32_t mExtra = 3;
};

}  // namespace Core
