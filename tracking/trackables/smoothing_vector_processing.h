#pragma once

#include "camera/modules/module_vector_processing.h"
#include "tracking/trackables/smoothing.h"

#include <cstdint>

namespace Visorium {

// Smoothing of a camera's 6-DOF vector pose (x, y, z, yaw, pitch, roll): one Kalman
// bank per value. These are the hooks the camera's vector-processing module calls: its
// settings operation (the 296-byte vector settings record, whose float64 values at bytes
// 8, 16, 24 and 32 are the smoothing of x, y, z and the three angles), its reset after
// the lens refresh, and its smoothing hook after each pose computation. Used on the
// camera's frame path, one thread at a time.
class cModuleSmoothingVectorProcessing : public cModuleVectorProcessing {
 public:
  static constexpr int kSettingsSize = 296;

  cModuleSmoothingVectorProcessing();

  // The base's settings, then each bank's strength 2 (v / 40)^2 from its smoothing values.
  void SetSettings(const cModuleVectorProcessingSettings& settings) override;
  // The same from the stored record's smoothing values.
  void SetSettings(const uint8_t* record);
  // Pose values outside -10000..10000 become 0; each bank restarts at its value.
  void Reset();
  // A channel whose strength is 0 passes unsmoothed.
  void SmoothPose(float sx, float sy, float sz, float srot, double* x, double* y, double* z, double* yaw,
                  double* pitch, double* roll) override;

  CSmoothingBank& Bank(int i) { return mBanks[i]; }
  double Strength(int i) const { return mStrengths[i]; }  // sx, sy, sz, srot

  double mPose[6] = {};  // x, y, z, yaw, pitch, roll

 private:
  void SetStrengths(const double strengths[4]);

  CSmoothingBank mBanks[6];
  double mStrengths[4] = {0.5, 0.5, 1.0, 0.5};
};

}  // namespace Visorium
