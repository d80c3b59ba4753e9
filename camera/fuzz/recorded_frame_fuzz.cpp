// Fuzz target for playback: arbitrary bytes read as a recorded camera frame (the records
// of a take file) and re-parsed by the camera that recorded it, as the camera groups do
// when a take plays. Byte 0 picks the camera (the base camera, the Ethernet camera, the
// Ethernet synchronisation device) and the record's header mode; the rest is the record.
// A record either is refused with its text or decodes into a frame within the frame's
// limits, delivered through the pool (which must be whole again afterwards) and made
// anew.
#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/devices/camera_rev23.h"
#include "camera/frames/compressed_frame.h"
#include "camera/frames/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kCameras = 3;

Visorium::Camera* FuzzCamera(int which) {
  static Visorium::Camera* cameras[kCameras] = {new Visorium::Camera(), new Visorium::CameraRev11(),
                                                new Visorium::CameraRev23()};
  return cameras[which % kCameras];
}

void Check(Visorium::Frame* frame) {
  if (frame->ObjectCount() < 0 || frame->ObjectCount() > Visorium::Frame::kMaxObjects ||
      frame->SegmentCount() < 0 || frame->SegmentCount() > Visorium::Frame::kMaxSegments) {
    std::abort();
  }
  for (int i = 0; i < frame->ObjectCount(); ++i) {
    volatile float x = frame->Object(i)->X();
    (void)x;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  Visorium::Camera* camera = FuzzCamera(data[0] % kCameras);
  const int mode = (data[0] & 0x10) ? 1 : 2;
  Visorium::CompressedFrame* record = nullptr;
  try {
    record = new Visorium::CompressedFrame(data + 1, static_cast<int>(size - 1), mode);
  } catch (const char*) {
    return 0;
  }
  if (Visorium::Frame* made = camera->ParsePacket(*record, false)) {
    Check(made);
    delete made;
  }
  camera->ParsePacket(*record, true);
  while (Visorium::Frame* frame = camera->GetFrame()) {
    Check(frame);
    frame->Release();
  }
  delete record;
  if (camera->FreeFrameCount() != Visorium::Camera::kFrameCount) std::abort();
  return 0;
}
