// Fuzz target for the camera's receive path: arbitrary bytes arrive as data-channel
// and reply-channel packets of a started camera. Byte 0 picks the options (delivery of
// invalid and empty frames, grayscale window size), the rest is the packet. Every
// frame produced is checked against the frame's limits and given back, and the pool
// must be whole again afterwards.
#include "camera/core/camera.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

Visorium::Camera* FuzzCamera() {
  static Visorium::Camera* camera = [] {
    auto* c = new Visorium::Camera();
    Visorium::DeviceInformation info;
    info.mName = "fuzz";
    info.mWidth = 640;
    info.mHeight = 480;
    c->SetDeviceInfo(info);
    c->ApplyStart();
    return c;
  }();
  return camera;
}

void Drain(Visorium::Camera* camera) {
  while (Visorium::Frame* frame = camera->GetFrame()) {
    if (frame->ObjectCount() < 0 || frame->ObjectCount() > Visorium::Frame::kMaxObjects ||
        frame->SegmentCount() < 0 || frame->SegmentCount() > Visorium::Frame::kMaxSegments ||
        frame->MergeCount() < 0 || frame->MergeCount() > Visorium::Frame::kMaxMerges) {
      std::abort();
    }
    for (int i = 0; i < frame->ObjectCount(); ++i) {
      volatile float x = frame->Object(i)->X();
      (void)x;
    }
    frame->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  Visorium::Camera* camera = FuzzCamera();
  uint8_t options = data[0];
  camera->SetSendInvalidFrames(options & 1);
  camera->SetSendEmptyFrames(options & 2);
  // Small grayscale windows so that image packets of the right size turn up.
  Visorium::DeviceInformation info;
  info.mWidth = (options & 4) ? 4 : 640;
  info.mHeight = (options & 8) ? 2 : 480;
  camera->SetDeviceInfo(info);

  const uint8_t* packet = data + 1;
  int length = static_cast<int>(size - 1);
  camera->RawDataReceived(packet, length);
  Drain(camera);
  camera->PacketReceived(packet, length);
  Drain(camera);
  if (camera->FreeFrameCount() != Visorium::Camera::kFrameCount) std::abort();
  return 0;
}
