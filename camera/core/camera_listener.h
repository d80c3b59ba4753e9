#pragma once

namespace Visorium {

// Per-camera notifications. A listener serves one camera and knows which, so the calls
// carry no arguments. They arrive on the camera's input thread (or the playback thread)
// while the camera holds its listener lock: a listener must be quick and must not wait
// for another thread that adds or removes listeners of the same camera.
class cCameraListener {
 public:
  virtual ~cCameraListener() = default;

  // A frame was queued for Camera::GetFrame.
  virtual void FrameAvailable() {}
  // A packet was lost because no pool frame was free.
  virtual void FrameQueueOverflow() {}
  // The device signalled an event.
  virtual void CameraEvent() {}
};

}  // namespace Visorium
