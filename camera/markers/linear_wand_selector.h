#pragma once

#include "camera/markers/marker_selector.h"

namespace Core {

// Finds the three markers of a straight calibration wand in a frame that holds exactly
// three markers: two ends and a middle marker that splits the wand at the ratio
// (length - offset) / length, the whole wand longer than the minimum image length.
// Selected markers point into the frame last examined and are valid until it changes.
class cLinearWandSelector : public cMarkerSelector {
 public:
  void SetWandLength(float length) { mWandLength = length; }
  void SetWandOffset(float offset) { mWandOffset = offset; }
  void SetMinimumLength(float pixels) { mMinimumLength = pixels; }

  void Select(TrackedFrame& frame) override;
  int Count() override { return mCount; }
  // 0: first end, 1: middle, 2: other end.
  TrackedMarker* Marker(int i) override;

 private:
  bool Accepts(const TrackedMarker& a, const TrackedMarker& b, const TrackedMarker& c) const;

  float mWandLength = 1.0f;
  float mWandOffset = 0.5f;
  float mMinimumLength = 100.0f;  // pixels, end to end
  int32_t mCount = 0;
  TrackedMarker* mSelected[3] = {nullptr, nullptr, nullptr};
};

}  // namespace Core
