// Fuzz target for what an Ethernet camera and a synchronisation device send the host: the
// input is a run of datagrams (two-byte length, then the bytes), each read as discovery
// reads a datagram on port 13013 and handed to a camera and a synchronisation device as
// their input's receive thread hands it over, in the video mode byte 0 picks. Delivered
// frames are taken and released as the camera manager does.
#include "camera/devices/camera_rev11.h"
#include "camera/devices/camera_rev23.h"
#include "camera/ethernet/device_announcement.h"
#include "camera/frames/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <class Base>
class Receiver : public Base {
 public:
  Receiver() {
    this->ResetWindowFields();
    this->mFrameIndexQueue.Reset();
  }
  void Mode(int type) { this->mVideoType = type; }
  void Receive(const uint8_t* data, int length) {
    this->RawDataReceived(data, length);
    while (Visorium::Frame* frame = this->GetFrame()) {
      if (frame->ObjectCount() < 0 || frame->SegmentCount() < 0 || frame->ImageSize() < 0) std::abort();
      frame->Release();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kModes[] = {Visorium::kVideoTypeSegment, Visorium::kVideoTypeGrayscale, Visorium::kVideoTypeObject,
                               Visorium::kVideoTypePrecision, Visorium::kVideoTypeMJPEG};
  Receiver<Visorium::CameraRev11> camera;
  Receiver<Visorium::CameraRev23> sync;
  camera.Mode(kModes[data[0] % 5]);
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    const uint8_t* datagram = data + at + 2;
    at += 2 + length;
    Visorium::DeviceDatagram parsed;
    if (Visorium::ParseDeviceDatagram(datagram, static_cast<int>(length), parsed) &&
        parsed.kind != 1 && parsed.kind != 3 && parsed.kind != 6)
      std::abort();
    camera.Receive(datagram, static_cast<int>(length));
    sync.Receive(datagram, static_cast<int>(length));
  }
  return 0;
}
