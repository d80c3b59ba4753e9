#pragma once

#include "camera/core/camera.h"
#include "camera/core/camera_module.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace Visorium::DeviceTesting {

// A module that records what a camera sends (as hex lines, "19 04 10 00 0F") and the
// messages it passes to its modules. Attach with Attach, which turns on the camera's
// communication hooks.
class PacketRecorder : public cCameraModule {
 public:
  void Attach(Camera* camera) {
    camera->EnableCommunicationLogging();
    camera->AttachModule(this);
  }
  void OutgoingCommunication(Camera* camera, const uint8_t* data, int length) override {
    (void)camera;
    std::string line;
    for (int i = 0; i < length; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), i == 0 ? "%02X" : " %02X", data[i]);
      line += hex;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mSent.push_back(line);
  }
  void Message(Camera* camera, const char* text) override {
    (void)camera;
    std::lock_guard<std::mutex> lock(mMutex);
    mMessages.push_back(text);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> sent;
    sent.swap(mSent);
    return sent;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mMessages;
  }

 private:
  std::mutex mMutex;
  std::vector<std::string> mSent;
  std::vector<std::string> mMessages;
};

// The mirrors a test sets directly, as the setters and the configuration reply would.
template <class Base>
struct Exposed : Base {
  using Base::mContinuousIR;
  using Base::mFrameRate;
  using Base::mIntensity;
  using Base::mIRFilter;
  using Base::mSerial;
  using Base::mVariant;
  using Base::mVideoType;
};

}  // namespace Visorium::DeviceTesting
