/*
 * Smooths a camera's six pose values, each through its own bank, and turns the module's smoothing
 * settings into filter strengths. Both settings paths end in SetStrengths, which maps four values
 * onto six banks; the constructor gives usable strengths before that. SmoothPose then overwrites
 * the caller's values in place, while Reset restarts the banks from mPose.
 */
#include "tracking/trackables/smoothing_vector_processing.h"

#include "tracking/trackables/image_fields.h"

namespace Visorium {

cModuleSmoothingVectorProcessing::cModuleSmoothingVectorProcessing() {
  for (CSmoothingBank& bank : mBanks) {
    bank.mSelected = CSmoothingBank::kKalman;
    bank.SetParameters(0.2, 3.0f, 0.5f);
  }
}

void cModuleSmoothingVectorProcessing::SetSettings(const cModuleVectorProcessingSettings& settings) {
  cModuleVectorProcessing::SetSettings(settings);
  const double strengths[4] = {settings.mSmoothX, settings.mSmoothY, settings.mSmoothZ,
                               settings.mSmoothRotation};
  SetStrengths(strengths);
}

void cModuleSmoothingVectorProcessing::SetSettings(const uint8_t* record) {
  // Starts from the current settings, so fields other than the four read here keep their values
  // when the other overload applies them.
  cModuleVectorProcessingSettings settings = Settings();
  settings.mSmoothX = TrackableImage::F64(record + 8);
  settings.mSmoothY = TrackableImage::F64(record + 16);
  settings.mSmoothZ = TrackableImage::F64(record + 24);
  settings.mSmoothRotation = TrackableImage::F64(record + 32);
  SetSettings(settings);
}

void cModuleSmoothingVectorProcessing::SetStrengths(const double strengths[4]) {
  for (int i = 0; i < 4; ++i) mStrengths[i] = strengths[i];
  for (int b = 0; b < 6; ++b) {
    // Banks 3 to 5 share the rotation value at index 3. A setting of 20 gives v = 0.5 and a
    // strength of 0.5.
    const double v = mStrengths[b < 3 ? b : 3] / 40.0;
    mBanks[b].mSelected = CSmoothingBank::kKalman;
    mBanks[b].SetParameters(2.0 * v * v, 3.0f, 0.5f);
  }
}

void cModuleSmoothingVectorProcessing::Reset() {
  for (int i = 0; i < 6; ++i) {
    // Written as a negated range test so that NaN, which fails both comparisons, also becomes 0.
    if (!(mPose[i] >= -10000.0 && mPose[i] <= 10000.0)) mPose[i] = 0.0;
    mBanks[i].Reset(mPose[i], 0.0);
  }
}

void cModuleSmoothingVectorProcessing::SmoothPose(float sx, float sy, float sz, float srot, double* x, double* y,
                                                  double* z, double* yaw, double* pitch, double* roll) {
  double* values[6] = {x, y, z, yaw, pitch, roll};
  const float strengths[6] = {sx, sy, sz, srot, srot, srot};
  for (int i = 0; i < 6; ++i) {
    if (strengths[i] == 0.0f) continue;
    mBanks[i].Smooth(*values[i], 0.0);
    *values[i] = mBanks[i].mOutputA;
  }
}

}  // namespace Visorium
