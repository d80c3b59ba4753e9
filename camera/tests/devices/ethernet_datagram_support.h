#pragma once

#include "camera/devices/camera_rev11.h"
#include "camera/devices/camera_rev23.h"
#include "camera/tests/core/camera_test_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Visorium::Testing {

// Little-endian field writers for hand-made device datagrams.
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutF(Bytes& b, size_t at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(b, at, bits);
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A frame fragment: kind, fragment word at 18, frame number at 20, payload from 24.
inline Bytes Fragment(int kind, int word, uint32_t frameNumber, const Bytes& payload) {
  Bytes b(24, 0);
  Put16(b, 0, kind);
  Put16(b, 18, word);
  Put32(b, 20, frameNumber);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A grayscale fragment: word at 2, 22-byte header, one row.
inline Bytes GrayFragment(int word, const Bytes& row) {
  Bytes b(22, 0);
  Put16(b, 0, CameraRev11::kKindGrayscale);
  Put16(b, 2, word);
  b.insert(b.end(), row.begin(), row.end());
  return b;
}

// Exposes what the tests drive directly: the input binding (without the start-up
// commands AttachInput queues) and the stored video type.
template <class Base>
class Exposed : public Base {
 public:
  Exposed() {
    this->ResetWindowFields();
    this->mFrameIndexQueue.Reset();
  }
  void Bind(cInputBase* input) { this->BindInput(input); }
  void StoreVideoType(int type) { this->mVideoType = type; }
  void StoreRate(int rate) { this->mFrameRate = rate; }
  void StoreExposure(int value) { this->mExposure = value; }
  void StoreIntensity(int value) { this->mIntensity = value; }
  void Feed(const Bytes& datagram) {
    this->RawDataReceived(datagram.data(), static_cast<int>(datagram.size()));
  }
  // Every delivered frame, released after the call.
  template <class F>
  int Drain(F&& each) {
    int count = 0;
    while (Frame* frame = this->GetFrame()) {
      each(frame);
      frame->Release();
      ++count;
    }
    return count;
  }
  int Drain() {
    return Drain([](Frame*) {});
  }
};

using Rev11 = Exposed<CameraRev11>;
using Rev23 = Exposed<CameraRev23>;

}  // namespace Visorium::Testing
