#pragma once

#include "core/modules/application_module.h"

#include <memory>

class cMarkerReconstructor;

// "Point Cloud Engine": runs the marker reconstructor on every frame group of every
// camera group, with each camera's calibration as the module interface gives it, and
// draws its rays and markers. Objects of roundness 0.6 or less do not become rays.
class cModulePointCloud : public cApplicationModule {
 public:
  static constexpr int kID = 10;
  static constexpr float kMinimumRoundness = 0.6f;

  cModulePointCloud();
  ~cModulePointCloud() override;

  const char* ModuleName() override { return "Point Cloud Engine"; }
  int ModuleID() override { return kID; }
  void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) override;
  void Draw3D() override;

  int MarkerCount() const;
  Marker GetMarker(int index) const;
  cMarkerReconstructor& Reconstructor() { return *mReconstructor; }

 private:
  std::unique_ptr<cMarkerReconstructor> mReconstructor;
};
