// Fuzz target for the camera's receive path: arbitrary bytes arrive as data-channel
// and reply-channel packets of a started camera. Byte 0 picks the options (delivery of
// invalid and empty frames, grayscale window size) and the camera (bits 4 to 6: the
// base camera, the USB revisions 7, 12 and 21, the streamed blocks of revisions 4 and 5,
// the framed packets of revision 9), the rest is the packet. Every frame produced is
// checked against the frame's limits and given back, and the pool must be whole again
// afterwards (but for the frame a streaming revision is filling).
#include "camera/core/camera.h"
#include "camera/devices/camera_rev12.h"
#include "camera/devices/camera_rev21.h"
#include "camera/devices/camera_rev4.h"
#include "camera/devices/camera_rev9.h"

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

constexpr int kCameras = 7;

Visorium::Camera* FuzzCamera(int which) {
  static Visorium::Camera* cameras[kCameras] = {
      Started(new Visorium::Camera()),          RevisionCamera(new Visorium::CameraRev7()),
      RevisionCamera(new Visorium::CameraRev12()), RevisionCamera(new Visorium::CameraRev21()),
      RevisionCamera(new Visorium::CameraRev4()),  RevisionCamera(new Visorium::CameraRev5()),
      RevisionCamera(new Visorium::CameraRev9())};
  return cameras[which % kCameras];
}

int FramesInProgress(Visorium::Camera* camera) {
  auto* streamed = dynamic_cast<Visorium::CameraStreamed*>(camera);
  return streamed && streamed->HasFrameInProgress() ? 1 : 0;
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
  const int which = (options >> 4) % kCameras;
  Visorium::Camera* camera = FuzzCamera(which);
  camera->SetSendInvalidFrames(options & 1);
  camera->SetSendEmptyFrames(options & 2);
  // Small grayscale windows so that image packets of the right size turn up.
  const int width = (options & 4) ? 8 : camera->PhysicalWidth();
  const int height = (options & 8) ? 8 : camera->PhysicalHeight();
  if (which != 0) {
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
  if (camera->FreeFrameCount() + FramesInProgress(camera) != Visorium::Camera::kFrameCount) std::abort();
  return 0;
}
