// Camera modules and listeners: order of the walks, keeping frames, logging hooks.
#include "camera/tests/core/camera_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace Visorium {
namespace {

using namespace Testing;

// Gives each test a started camera with one listener, without hardware or an input. The started
// state matters because frame data arriving before it is dropped.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = std::make_unique<Camera>();
    camera->ApplyStart();
    camera->AddListener(&listener);
  }
  // The listener member is declared after the camera and so would be destroyed first.
  // Unregistering it and then destroying the camera here keeps the camera from holding a dangling
  // pointer.
  void TearDown() override {
    camera->RemoveListener(&listener);
    camera.reset();
  }
  // Sends one object through the receive path on the calling thread. The resulting frame is left
  // wherever the camera put it, so tests can look at the queue or at a module.
  void FeedObjectPacket() {
    Bytes packet = MakePacket(2, 1, ObjectPayload({{200, 50, 10}}, {}));
    camera->RawDataReceived(packet.data(), static_cast<int>(packet.size()));
  }

  std::unique_ptr<Camera> camera;
  CountingListener listener;
};

TEST_F(ModuleTest, WithoutModulesTheFrameIsQueuedAndListenersTold) {
  FeedObjectPacket();
  EXPECT_EQ(listener.mAvailable, 1);
  Frame* frame = camera->GetFrame();
  ASSERT_NE(frame, nullptr);
  frame->Release();
}

// The second module is asked even though the first has already kept the frame. Once a module keeps
// it, the frame is neither queued nor announced to listeners.
TEST_F(ModuleTest, KeepingModulesTakeTheFrameAndEveryOneIsAsked) {
  RecordingModule first("a", true);
  RecordingModule second("b", true);
  camera->AttachModule(&first);
  camera->AttachModule(&second);
  FeedObjectPacket();
  EXPECT_EQ(first.Count("a:post"), 1);
  EXPECT_EQ(second.Count("b:post"), 1);
  EXPECT_EQ(listener.mAvailable, 0);
  EXPECT_EQ(camera->GetFrame(), nullptr);
  ASSERT_EQ(first.mKept.size(), 1u);
  // Each keeper holds its own reference, so the count is 2. The first release leaves 9 free
  // frames, and the second brings the pool back to 10.
  EXPECT_EQ(first.mKept[0]->RefCount(), 2);
  first.ReleaseKept();
  EXPECT_EQ(camera->FreeFrameCount(), 9);
  second.ReleaseKept();
  EXPECT_EQ(camera->FreeFrameCount(), 10);
  camera->DetachModule(&first);
  camera->DetachModule(&second);
}

TEST_F(ModuleTest, LiveFrameMeetsTheHooksInOrder) {
  RecordingModule module("m");
  // Without logging the "m:in" hook is not called, and the expected list would be one entry
  // shorter.
  camera->EnableCommunicationLogging();
  camera->AttachModule(&module);
  FeedObjectPacket();
  EXPECT_EQ(module.Calls(),
            (std::vector<std::string>{"m:attached", "m:in", "m:process", "m:post"}));
  camera->DetachModule(&module);
}

TEST_F(ModuleTest, ProcessPacketStopsAtTheFirstDecoder) {
  RecordingModule first("a", false, false);
  RecordingModule second("b", false, true);
  RecordingModule third("c", false, true);
  camera->AttachModule(&first);
  camera->AttachModule(&second);
  camera->AttachModule(&third);
  // The first module declines, the second decodes, and the third must not be asked. The null
  // packet is enough because the modules just record the call.
  EXPECT_TRUE(camera->ModulesProcessPacket(nullptr, 0, nullptr, 0, 0));
  EXPECT_EQ(first.Count("a:packet"), 1);
  EXPECT_EQ(second.Count("b:packet"), 1);
  EXPECT_EQ(third.Count("c:packet"), 0);
  for (RecordingModule* m : {&first, &second, &third}) camera->DetachModule(m);
  EXPECT_FALSE(camera->ModulesProcessPacket(nullptr, 0, nullptr, 0, 0));
}

TEST_F(ModuleTest, DetachRemovesOneOccurrence) {
  RecordingModule module("m");
  RecordingModule stranger("s");
  camera->AttachModule(&module);
  camera->AttachModule(&module);
  // Two registrations minus one leaves one, so the next message arrives exactly once. Detaching a
  // module that was never attached must not call its detached hook.
  camera->DetachModule(&module);
  camera->DetachModule(&stranger);
  EXPECT_EQ(module.Count("m:detached"), 1);
  EXPECT_EQ(stranger.Count("s:detached"), 0);
  camera->InputMessage("hello");
  EXPECT_EQ(module.Count("m:message:hello"), 1);
  camera->DetachModule(&module);
  camera->InputMessage("again");
  EXPECT_EQ(module.Count("m:message:again"), 0);
}

TEST_F(ModuleTest, DataHooksOnlyWithCommunicationLogging) {
  RecordingModule module("m");
  camera->AttachModule(&module);
  const uint8_t packet[] = {0x14, 0x00};
  Bytes reply = MakeReply(0x00, {});
  // The pass without logging must come first, because the counts add up across passes: it has to
  // leave 0 for the second pass to end at exactly 1.
  for (bool logging : {false, true}) {
    SCOPED_TRACE(logging);
    if (logging) camera->EnableCommunicationLogging();
    camera->RawDataReceived(packet, 2);
    camera->PacketReceived(reply.data(), static_cast<int>(reply.size()));
    camera->SendData(packet, 2);
    int expected = logging ? 1 : 0;
    EXPECT_EQ(module.Count("m:in"), expected);
    EXPECT_EQ(module.Count("m:reply"), expected);
    EXPECT_EQ(module.Count("m:out"), expected);
  }
  camera->DetachModule(&module);
}

TEST_F(ModuleTest, ListenersAddedTwiceAreToldTwiceAndRemovedOnce) {
  CountingListener twice;
  camera->AddListener(&twice);
  camera->AddListener(&twice);
  camera->NotifyListenersEvent();
  EXPECT_EQ(twice.mEvents, 2);
  // Removes one of the two entries, so the next event adds 1 to the 2 already counted. Of the two
  // removals that follow, the second finds nothing and must be harmless.
  camera->RemoveListener(&twice);
  camera->NotifyListenersEvent();
  EXPECT_EQ(twice.mEvents, 3);
  camera->RemoveListener(&twice);
  camera->RemoveListener(&twice);
  camera->NotifyListenersEvent();
  EXPECT_EQ(twice.mEvents, 3);
}

// Listeners come and go on another thread while frames flow.
TEST_F(ModuleTest, ListenersChangeWhileFramesFlow) {
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      auto transient = std::make_unique<CountingListener>();
      camera->AddListener(transient.get());
      // The transient listener is freed right after this call. RemoveListener therefore has to
      // guarantee that no notification to it is still running or yet to come.
      camera->RemoveListener(transient.get());
    }
  });
  for (int i = 0; i < 300; ++i) {
    FeedObjectPacket();
    // Releasing the frame at once keeps the pool from running dry, which would turn later packets
    // into overflows and make the final count fall below 300.
    if (Frame* frame = camera->GetFrame()) frame->Release();
  }
  // The thread must be stopped and joined before the fixture destroys the camera it uses.
  done = true;
  churn.join();
  EXPECT_EQ(listener.mAvailable, 300);
}

}  // namespace
}  // namespace Visorium
