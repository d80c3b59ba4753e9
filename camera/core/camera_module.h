#pragma once

#include <cstdint>

namespace Visorium {

class Bitmap;
class Camera;
class Frame;

// A module attached to one camera's frame path. The camera calls the hooks in
// attachment order under its camera lock (re-entrant on one thread), so one camera
// never calls a module's hooks concurrently. Modules are owned by whoever attached
// them; the camera only holds references. Every hook does nothing in the base and
// those with a result return false.
//
// Threads: data, frame and message hooks run on the camera's input thread; outgoing
// data on the command thread or a user thread; overlays on the drawing thread.
class cCameraModule {
 public:
  virtual ~cCameraModule() = default;

  // Draw on the camera view after the frame itself.
  virtual void DrawOverlay(Camera* camera, Frame* frame, Bitmap& bitmap) {
    (void)camera, (void)frame, (void)bitmap;
  }
  // A finished, accepted frame. True: the module keeps it, takes its own reference
  // (Frame::AddRef) and takes over its delivery.
  virtual bool PostFrame(Camera* camera, Frame* frame) {
    (void)camera, (void)frame;
    return false;
  }
  // Every decoded frame, before the acceptance test; may change it in place.
  virtual void ProcessFrame(Camera* camera, Frame* frame) { (void)camera, (void)frame; }
  // Compressed data offered; true when the module has decoded it into the frame.
  virtual bool ProcessPacket(Camera* camera, const uint8_t* data, int length, Frame* frame,
                             int width, int height) {
    (void)camera, (void)data, (void)length, (void)frame, (void)width, (void)height;
    return false;
  }
  // A text for the module.
  virtual void Message(Camera* camera, const char* text) { (void)camera, (void)text; }
  virtual void Attached(Camera* camera) { (void)camera; }
  virtual void Detached(Camera* camera) { (void)camera; }
  // Raw bytes from the input's data channel (only while communication logging is on).
  virtual void IncomingData(Camera* camera, const uint8_t* data, int length) {
    (void)camera, (void)data, (void)length;
  }
  // Bytes from the input's reply channel (only while communication logging is on).
  virtual void IncomingCommunication(Camera* camera, const uint8_t* data, int length) {
    (void)camera, (void)data, (void)length;
  }
  // Every packet the camera sends (only while communication logging is on).
  virtual void OutgoingCommunication(Camera* camera, const uint8_t* data, int length) {
    (void)camera, (void)data, (void)length;
  }
};

}  // namespace Visorium
