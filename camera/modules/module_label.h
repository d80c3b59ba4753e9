#pragma once

#include "camera/core/camera_module.h"

#include <memory>

namespace Predictive {
class cTrajectorizer2DDraw;
}

namespace Visorium {

// Numbers a frame's objects: every object's label becomes its index in the frame.
class cModulePoorLabel : public cCameraModule {
 public:
  void ProcessFrame(Camera* camera, Frame* frame) override;
};

// Labels a frame's objects through a 2D trajectory predictor: each object's label
// becomes the visibility mask of the track it joined (bit n: seen in a frame whose id
// ends in n), tracks the camera missed this frame are appended as objects (while the
// frame has room), and every object whose label is 255 is removed. Every object enters
// the predictor with area 20 and a 10 x 10 box, whatever its size. Runs on the thread
// that processes the camera's frames.
class cModuleActiveLabel : public cCameraModule {
 public:
  static constexpr int kIdFloor = 1024;
  static constexpr int kRemovedLabel = 255;

  cModuleActiveLabel();
  ~cModuleActiveLabel() override;

  void ProcessFrame(Camera* camera, Frame* frame) override;
  void TrajectorizerHook();

 private:
  std::unique_ptr<Predictive::cTrajectorizer2DDraw> mTrajectorizer;
};

}  // namespace Visorium
