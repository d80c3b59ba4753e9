#pragma once

#include "camera/core/camera_module.h"

#include <cstdint>

namespace Visorium {

class Object;

// The acceptance test of one camera's 2D objects; the engine keeps one per camera for
// its settings. Not on a frame path: it overrides no hook.
class cModuleObjectFilter : public cCameraModule {
 public:
  // Mode 0 (or below) accepts everything; 1 tests area and aspect ratio; 2 and above
  // test area and roundness.
  struct Settings {
    int32_t mMode = 0;
    int32_t mMinimumArea = 0;
    int32_t mMaximumArea = 0;
    float mMinimumAspectRatio = 0.0f;
    float mMinimumRoundness = 0.0f;
  };

  void SetSettings(const Settings& settings) { mSettings = settings; }
  const Settings& GetSettings() const { return mSettings; }
  bool Accept(Object& object);

 private:
  Settings mSettings;
};

}  // namespace Visorium
