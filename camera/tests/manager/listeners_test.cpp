/*
 * Calls the listener base classes directly and checks that their default bodies return without
 * effect, with CreateCamera answering null.
 */
#include "camera/manager/camera_manager_listener.h"
#include "camera/manager/module_sync_listener.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Listeners, DefaultBodiesDoNothing) {
  // Creating the bases themselves also proves that neither is abstract.
  std::unique_ptr<Visorium::CameraManagerListener> listener =
      std::make_unique<Visorium::CameraManagerListener>();
  listener->CameraListChanged();
  listener->CameraRemoved();
  listener->SyncSettingsChanged();
  EXPECT_EQ(listener->CreateCamera(3), nullptr);
  std::unique_ptr<Visorium::cModuleSyncListener> sync =
      std::make_unique<Visorium::cModuleSyncListener>();
  sync->FrameGroupAvailable();
}

}  // namespace
