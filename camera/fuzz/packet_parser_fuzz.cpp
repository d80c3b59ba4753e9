// Fuzz target for the camera's receive path: arbitrary bytes arrive as data-channel
// and reply-channel packets of a started camera. Byte 0 picks the options (delivery of
// invalid and empty frames, grayscale window size) and the camera (bits 4 and 5: the
// base camera or the USB revisions 7, 12 and 21 with their own decoders), the rest is
// the packet. Every frame produced is checked against the frame's limits and given
// back, and the pool must be whole again afterwards.
#include "camera/core/camera.h"
#include "camera/devices/camera_rev12.h"
#include "camera/devices/camera_rev21.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

Visorium::Camera* Started(Visorium::Camera* camera) {
  Visorium::DeviceInformation info;
  info.mName = "fuzz";
  info.mWidth = 640;
  info.mHeight = 480;
  camera->SetDeviceInfo(info);
  camera->ApplyStart();
  return camera;
}

// The revisions keep their own image sizes: the windows are theirs.
Visorium::Camera* RevisionCamera(Visorium::Camera* camera) {
  camera->ApplyStart();
  camera->ResetWindowFields();
  return camera;
}

Visorium::Camera* FuzzCamera(int which) {
  static Visorium::Camera* cameras[4] = {
      Started(new Visorium::Camera()), RevisionCamera(new Visorium::CameraRev7()),
      RevisionCamera(new Visorium::CameraRev12()), RevisionCamera(new Visorium::CameraRev21())};
  return cameras[which & 3];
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
  uint8_t options = data[0];
  Visorium::Camera* camera = FuzzCamera(options >> 4);
  camera->SetSendInvalidFrames(options & 1);
  camera->SetSendEmptyFrames(options & 2);
  // Small grayscale windows so that image packets of the right size turn up.
  const int width = (options & 4) ? 8 : camera->PhysicalWidth();
  const int height = (options & 8) ? 8 : camera->PhysicalHeight();
  if ((options >> 4) & 3) {
    camera->ApplyWindow(0, 0, width - 1, height - 1);
  } else {
    Visorium::DeviceInformation info;
    info.mWidth = (options & 4) ? 4 : 640;
    info.mHeight = (options & 8) ? 2 : 480;
    camera->SetDeviceInfo(info);
  }

  const uint8_t* packet = data + 1;
  int length = static_cast<int>(size - 1);
  camera->RawDataReceived(packet, length);
  Drain(camera);
  camera->PacketReceived(packet, length);
  Drain(camera);
  if (camera->FreeFrameCount() != Visorium::Camera::kFrameCount) std::abort();
  return 0;
}
