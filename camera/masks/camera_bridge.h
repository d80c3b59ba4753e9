#pragma once

#include <cstdint>

namespace Visorium {

class Camera;

// What a block control asks of its camera: one queued camera command per call. The
// base does nothing, so a block control can live without a camera (tests, tools).
class cCameraBridge {
 public:
  virtual ~cCameraBridge() = default;

  virtual void SetBlockingMaskChunk(int position, int bits) { (void)position, (void)bits; }
  virtual void ClearBlockingMask() {}
  virtual void EnableBlockingMask() {}
  virtual void DisableBlockingMask() {}
  // The data is copied into the command; at most 1452 bytes are carried.
  virtual void SendBlockingUpdateChunk(int index, const uint8_t* data, int length, bool last) {
    (void)index, (void)data, (void)length, (void)last;
  }
};

// The bridge of a real camera: queues the blocking-mask commands on its command queue,
// where the command thread executes them in order. The camera is not owned.
class cVisoriumBridge : public cCameraBridge {
 public:
  explicit cVisoriumBridge(Camera* camera) : mCamera(camera) {}

  void SetBlockingMaskChunk(int position, int bits) override;
  void ClearBlockingMask() override;
  void EnableBlockingMask() override;
  void DisableBlockingMask() override;
  void SendBlockingUpdateChunk(int index, const uint8_t* data, int length, bool last) override;

 private:
  Camera* mCamera;
};

}  // namespace Visorium
