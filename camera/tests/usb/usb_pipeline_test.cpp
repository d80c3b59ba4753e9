// Simulated USB cameras end to end: they arrive, become cameras of the camera manager
// through its factory, come up through the whole start-up conversation, stream frames,
// and are disconnected when pulled out, while a device plugged in again becomes a new
// camera.
#include "camera/tests/usb/usb_test_support.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_factory.h"
#include "camera/manager/camera_manager.h"
#include "camera/usb/input_manager_usb.h"
#include "camera/util/startup_settings.h"

#include <gtest/gtest.h>

namespace Visorium::UsbTesting {
namespace {

class UsbCameraPipeline : public ManagedBusTest {
 protected:
  void SetUp() override {
    ManagedBusTest::SetUp();
    // Every camera the manager makes is kept, so the test deletes them all at the end.
    cCameraFactory::Instance()->RegisterDeviceKind(cCameraFactory::kBaseDeviceKind,
                                                   [this] { return Keep(new Camera()); });
  }

  UsbSim::cSimulatedUsbCamera::Config Streaming(const std::string& location, uint32_t serial) {
    UsbSim::cSimulatedUsbCamera::Config config = SimConfig(location, 3, serial);
    config.rate = 200;
    return config;
  }
  // Takes frames until count have come; returns how many had objects.
  int TakeFrames(Camera* camera, int count) {
    int taken = 0, withObjects = 0;
    WaitFor([&] {
      while (Frame* frame = camera->GetFrame()) {
        ++taken;
        if (frame->ObjectCount() > 0) ++withObjects;
        frame->Release();
      }
      return taken >= count;
    });
    EXPECT_GE(taken, count);
    return withObjects;
  }
};

TEST_F(UsbCameraPipeline, ArrivingDevicesStreamAndRemovedOnesDisconnect) {
  auto first = Plug(Streaming("pipe-1", 0x2001));
  CameraManager* manager = CameraManager::Instance();  // finds the device present now
  auto second = Plug(Streaming("pipe-2", 0x2002));     // and this one on its arrival

  Camera* one = WaitForCamera(0x2001);
  Camera* two = WaitForCamera(0x2002);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->InputType(), kInputTypeUSB);
  EXPECT_EQ(one->DevicePath(), first->Path());
  EXPECT_EQ(one->Name(), "Camera #8193");
  // Brought up through the whole conversation, the embedded image included.
  EXPECT_EQ(first->ImageBytesReceived(), static_cast<size_t>(Camera::kEmbeddedImageSize));

  for (Camera* camera : {one, two}) {
    camera->SetVideoType(kVideoTypeObject);
    camera->Start();
  }
  EXPECT_GT(TakeFrames(one, 10), 0);
  EXPECT_GT(TakeFrames(two, 10), 0);

  // Pulled out: its camera is disconnected, the other streams on.
  Unplug(first->Path());
  ASSERT_TRUE(WaitFor([&] { return one->IsDisconnected(); }));
  EXPECT_FALSE(two->IsDisconnected());
  TakeFrames(two, 10);

  // Plugged in again: a new record, a new input and a new camera.
  auto again = Plug(Streaming("pipe-1", 0x2001));
  Camera* back = WaitForCamera(0x2001);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, one);
  EXPECT_EQ(MadeCount(), 3);
  back->SetVideoType(kVideoTypeObject);
  back->Start();
  EXPECT_GT(TakeFrames(back, 10), 0);
  EXPECT_EQ(manager->CameraCount(), 3);  // the disconnected one leaves at the next snapshot
}

}  // namespace
}  // namespace Visorium::UsbTesting
