#include "camera/core/camera.h"
#include "camera/manager/camera_factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace Visorium {
namespace {

// The "Alive" beat hides the "Camera Is Dead" flag (flag 0) while it lives.
bool ShowsAlive(Camera& camera) {
  return camera.Status().FlagCount() > 0 && camera.Status().FlagText(0)[0] == '\0';
}

// A camera made by the factory beats from its creation, with nothing ever queued.
TEST(CameraHeartbeat, FactoryCamerasBeatWithoutQueuedCommands) {
  for (bool byRevision : {false, true}) {
    SCOPED_TRACE(byRevision);
    std::unique_ptr<Camera> camera(byRevision
                                       ? cCameraFactory::Instance()->CreateForRevision(11)
                                       : cCameraFactory::Instance()->CreateForDeviceKind(0, false));
    ASSERT_NE(camera, nullptr);
    ASSERT_STREQ(Camera().Status().FlagText(0), "Camera Is Dead");  // never started
    EXPECT_TRUE(camera->IsCommandThreadRunning());
    EXPECT_EQ(camera->CommandQueueLength(), 0);
    bool alive = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!alive && std::chrono::steady_clock::now() < end) {
      alive = ShowsAlive(*camera);
      if (!alive) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(alive);
    camera->Shutdown();
    EXPECT_FALSE(camera->IsCommandThreadRunning());
    camera->StartCommandThread();  // stopped for good
    EXPECT_FALSE(camera->IsCommandThreadRunning());
  }
}

}  // namespace
}  // namespace Visorium
