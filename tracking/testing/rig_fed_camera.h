/*
 * Stands in for a real camera so that rig observations can enter the camera library without a
 * device. The constructor copies the rig camera's identity and size and marks the camera
 * initialised; Deliver then fills one reused frame and passes it to FrameReceived.
 */
#pragma once

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "tracking/testing/synthetic_rig.h"

#include <algorithm>
#include <vector>

namespace SyntheticRig {

// A rig camera with no device behind it: tests and benchmarks hand it the rig's frames as
// its input would.
class RigFedCamera : public Visorium::Camera {
 public:
  explicit RigFedCamera(const RigCamera& rig) : mRig(rig) {
    mSerial = rig.id;
    mWidth = rig.width;
    mHeight = rig.height;
    Set(0, 0, rig.width - 1, rig.height - 1);
    SetInitialized();
  }
  // Stopped here, while the overrides and members of this class still exist.
  ~RigFedCamera() override { StopCommandThread(); }
  // No device will carry the command out, so it is released at once.
  void QueueCommand(Visorium::cCameraCommand* command) override { command->Release(); }
  bool IsGroupKind2() override { return true; }
  int PhysicalWidth() override { return mWidth; }
  int PhysicalHeight() override { return mHeight; }
  double ImagerWidthMM() override { return mRig.imagerWidthMM; }
  double ImagerHeightMM() override { return mRig.imagerHeightMM; }

  // Objects beyond kMaxObjects are dropped from the end of the list. The next call overwrites the
  // same frame object.
  void Deliver(int frameId, double time, const std::vector<RigObservation>& objects) {
    mFrame.Reset();
    mFrame.SetFrameType(Visorium::Frame::kTypeObject);
    mFrame.SetFrameID(frameId);
    mFrame.SetTimeStamp(time);
    const int count = std::min(static_cast<int>(objects.size()), Visorium::Frame::kMaxObjects);
    mFrame.SetObjectCount(count);
    for (int i = 0; i < count; ++i) {
      const RigObservation& o = objects[static_cast<size_t>(i)];
      mFrame.Object(i)->SetCentroid(o.x, o.y, o.area, 100);
    }
    FrameReceived(&mFrame);
  }

 private:
  RigCamera mRig;
  int mWidth = 0;
  int mHeight = 0;
  Visorium::Frame mFrame;
};

}  // namespace SyntheticRig
