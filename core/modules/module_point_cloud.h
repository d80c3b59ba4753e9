#pragma once

#include "core/modules/application_module.h"
#include "tracking/core/work_pool.h"

#include <memory>

class cMarkerReconstructor;

// "Point Cloud Engine": runs the marker reconstructor on every frame group of every
// camera group, with each camera's calibration as the module interface gives it, and
// draws its rays and markers. Objects of roundness 0.6 or less do not become rays.
//
// Nothing else in the frame step reads this module's markers, so its solve runs as a
// task of the shared work pool beside the rest of the step. It starts only once the
// groups have reconstructed the frame, at the pre-tracking hook: started with the frame
// group, it took the pool's workers and the machine's cores from the group's own
// reconstruction, which the trackables and the step's caller wait for. It is joined,
// or run if it never started, wherever its results are read next (the next frame
// group, the drawing, the marker queries, the reconstructor), so every result is the
// same as a solve in place. Called on the frame-step thread only.
class cModulePointCloud : public cApplicationModule {
 public:
  static constexpr int kID = 10;
  static constexpr float kMinimumRoundness = 0.6f;

  cModulePointCloud();
  ~cModulePointCloud() override;

  const char* ModuleName() override { return "Point Cloud Engine"; }
  int ModuleID() override { return kID; }
  void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) override;
  void PreTrackingUpdate(int markerCount, Marker* markers) override;
  void Draw3D() override;

  int MarkerCount() const;
  Marker GetMarker(int index) const;
  cMarkerReconstructor& Reconstructor();

 private:
  static void Solve(void* self);
  // Runs the solve still waiting for its start, or waits for the one under way.
  void Settle() const;

  std::unique_ptr<cMarkerReconstructor> mReconstructor;
  mutable cWorkPool::cTask mSolve{&cModulePointCloud::Solve, this};
  mutable bool mSolvePending = false;  // fed by a frame group, not started yet
};
