// Camera object: defaults, bring-up bindings, users, disconnection, windows.
#include "camera/tests/core/camera_test_support.h"

#include "camera/core/camera_manager_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeindex>

namespace Visorium {
namespace {

using namespace Testing;

// Keeps the types of the commands it is handed instead of running them.
class QueueRecordingCamera : public Camera {
 public:
  // The recorder takes over the reference it is handed: it notes the type and releases the
  // command. Nothing runs, so any state a test sees afterwards was set by the camera call itself
  // and not by a command.
  void QueueCommand(cCameraCommand* command) override {
    command->SetCamera(this);
    // The type is read through the dereferenced pointer, which yields the concrete command class,
    // and before Release, after which the object may be gone.
    mQueued.push_back(std::type_index(typeid(*command)));
    command->Release();
  }
  std::vector<std::type_index> mQueued;
};

// Registers itself as the global hooks while it lives. The destructor sets null instead of
// restoring an earlier object, so two must not overlap. Tests declare it before the camera, so
// that it is destroyed after the camera and can still take calls during the camera's teardown.
class CountingHooks : public cCameraManagerHooks {
 public:
  CountingHooks() { SetCameraManagerHooks(this); }
  ~CountingHooks() override { SetCameraManagerHooks(nullptr); }
  void ReleaseIfUnused(Camera*) override { ++mReleased; }
  void PropagateExposure(Camera*, int value) override { mExposures.push_back(value); }
  void PropagateFrameRate(Camera*, int rate, bool) override { mRates.push_back(rate); }
  std::atomic<int> mReleased{0};
  std::vector<int> mExposures;
  std::vector<int> mRates;
};

TEST(CameraObject, NewCameraDefaults) {
  auto camera = std::make_unique<Camera>();
  EXPECT_EQ(camera->State(), 0);
  EXPECT_EQ(camera->VideoType(), 101);
  EXPECT_EQ(camera->FrameRate(), 100);
  EXPECT_EQ(camera->MJPEGQuality(), 100);
  EXPECT_EQ(camera->ImagerGain(), 1);
  EXPECT_TRUE(camera->IRFilter());
  EXPECT_TRUE(camera->BlockingMaskEnabled());
  EXPECT_EQ(camera->OverlayColor(), 0xFF8C8Cu);
  EXPECT_EQ(camera->UseCount(), 0);
  EXPECT_EQ(camera->Input(), nullptr);
  EXPECT_EQ(camera->DevicePath(), "");
  EXPECT_EQ(camera->InputType(), 0);
  EXPECT_EQ(camera->FreeFrameCount(), 10);
  EXPECT_FALSE(camera->IsCommandThreadRunning());
  int a, b, c, d, e, f;
  camera->GetObjectModeSettings(a, b, c, d, e, f);
  // Comparing the six out-parameters as one vector pins their order as well as their values.
  EXPECT_EQ(std::vector<int>({a, b, c, d, e, f}), std::vector<int>({1, 56, 64, 255, 8, 2}));
  EXPECT_EQ(camera->Status().FlagCount(), 2);
  EXPECT_STREQ(camera->Status().FlagText(0), "Camera Is Dead");
  // Both cameras are alive here, so their IDs have to differ at the same moment.
  Camera other;
  EXPECT_NE(other.CameraID(), camera->CameraID());
}

// A first attachment must queue Open ahead of the requests, since those need an open input. The
// recorder shows the queue exactly as AttachInput filled it.
TEST(CameraObject, AttachInputQueuesOpenFirstThenThreeRequests) {
  auto camera = std::make_unique<QueueRecordingCamera>();
  FakeInput input;
  camera->AttachInput(&input);
  EXPECT_EQ(input.Listener(), camera.get());
  ASSERT_EQ(camera->mQueued.size(), 4u);
  EXPECT_EQ(camera->mQueued[0], std::type_index(typeid(cCommand_Open)));
  EXPECT_EQ(camera->mQueued[1], std::type_index(typeid(cCommand_TurnVideoOff)));
  EXPECT_EQ(camera->mQueued[2], std::type_index(typeid(cCommand_ReadConfigData)));
  EXPECT_EQ(camera->mQueued[3], std::type_index(typeid(cCommand_ReadCameraStatus)));

  camera->mQueued.clear();
  // Reattaching queues the same requests without Open: three entries instead of four, starting
  // with TurnVideoOff.
  camera->ReattachInput(&input);
  ASSERT_EQ(camera->mQueued.size(), 3u);
  EXPECT_EQ(camera->mQueued[0], std::type_index(typeid(cCommand_TurnVideoOff)));
}

TEST(CameraObject, DeviceInfoSetsIdentityAndInitialises) {
  struct Case {
    int hardwareId;
    bool hasHardwareId;
  };
  // Hardware ID 0 counts as having none, while 12 counts as present. The rest of the setup must
  // come out the same in both cases.
  for (Case c : {Case{0, false}, Case{12, true}}) {
    SCOPED_TRACE(c.hardwareId);
    auto camera = std::make_unique<Camera>();
    DeviceInformation info;
    // A name of 200 characters is longer than the camera keeps, and the check below expects it cut
    // to 128.
    info.mName = std::string(200, 'n');
    info.mWidth = 640;
    info.mHeight = 480;
    info.mSerial = 4242;
    info.mRevision = 21;
    info.mHardwareID = c.hardwareId;
    camera->SetDeviceInfo(info);
    EXPECT_EQ(camera->State(), 6);
    EXPECT_EQ(camera->HasHardwareID(), c.hasHardwareId);
    EXPECT_EQ(camera->Name().size(), 128u);
    EXPECT_EQ(camera->Serial(), 4242);
    EXPECT_EQ(camera->Revision(), 21);
    EXPECT_EQ(camera->Exposure(), 55);
    EXPECT_EQ(camera->Threshold(), 160);
    EXPECT_EQ(camera->Intensity(), 15);
    // Window edges are inclusive, so a 640 by 480 imager ends at column 639 and row 479.
    EXPECT_EQ(camera->Window::Right(), 639);
    EXPECT_EQ(camera->Window::Bottom(), 479);
  }
}

TEST(CameraObject, ReleaseLowersUseCountThenResetsTheCamera) {
  CountingHooks hooks;
  auto camera = std::make_unique<QueueRecordingCamera>();
  FakeInput input;
  camera->AttachInput(&input);
  camera->SetDeviceInfo(DeviceInformation{});
  // Drops the bring-up commands, so that what is recorded from here on comes from the two
  // releases.
  camera->mQueued.clear();
  camera->AddUser();
  camera->AddUser();
  // The count goes from 2 to 1. A camera that still has a user must be left running, so nothing
  // may be queued.
  camera->Release();
  EXPECT_EQ(camera->UseCount(), 1);
  EXPECT_TRUE(camera->mQueued.empty());
  // The last user leaves: the camera enters state 3 and queues Stop before InitializeCamera. It
  // stays connected, so the input is not closed and the manager hook is not called.
  camera->Release();
  EXPECT_EQ(camera->State(), 3);
  ASSERT_EQ(camera->mQueued.size(), 2u);
  EXPECT_EQ(camera->mQueued[0], std::type_index(typeid(cCommand_Stop)));
  EXPECT_EQ(camera->mQueued[1], std::type_index(typeid(cCommand_InitializeCamera)));
  EXPECT_EQ(hooks.mReleased, 0);
  EXPECT_EQ(input.mCloses, 0);
}

TEST(CameraObject, ReleaseOfAnInputWithoutRepliesDisconnects) {
  CountingHooks hooks;
  auto camera = std::make_unique<QueueRecordingCamera>();
  // This input takes the other path on the last release. Instead of queuing Stop and
  // InitializeCamera, the camera closes the input, goes to state 7 and calls the manager hook
  // once.
  FakeInput input(true);
  camera->AttachInput(&input);
  camera->mQueued.clear();
  camera->AddUser();
  camera->Release();
  EXPECT_EQ(input.mCloses, 1);
  EXPECT_EQ(camera->State(), 7);
  EXPECT_EQ(hooks.mReleased, 1);
  EXPECT_TRUE(camera->mQueued.empty());
}

TEST(CameraObject, ReleaseOfADisconnectedCameraHandsItToTheManager) {
  CountingHooks hooks;
  auto camera = std::make_unique<QueueRecordingCamera>();
  FakeInput input;
  camera->AttachInput(&input);
  // With no users, the disconnection itself already reports the camera to the manager. The later
  // AddUser and Release pair must report it again, which brings the count to 2.
  camera->InputDisconnected();
  EXPECT_EQ(hooks.mReleased, 1);
  camera->AddUser();
  camera->Release();
  EXPECT_EQ(hooks.mReleased, 2);
}

TEST(CameraObject, SecondDisconnectionChangesNothing) {
  CountingHooks hooks;
  auto camera = std::make_unique<Camera>();
  camera->InputDisconnected();
  // The repeat must not reach the manager again, or the hook count would be 2 and the same camera
  // would be offered for release twice.
  camera->InputDisconnected();
  EXPECT_EQ(camera->State(), 7);
  EXPECT_EQ(hooks.mReleased, 1);
}

TEST(CameraObject, UpdateWindowFollowsGrayscaleDecimation) {
  struct Case {
    int videoType;
    int decimation;
    int right, bottom;
  };
  // With video type 1, decimation 2 halves the size: 640 / 2 - 1 = 319 and 480 / 2 - 1 = 239.
  // Decimation 4 gives 159 and 119. Video type 0 ignores the decimation, and so does type 1 with
  // the value 3, leaving the full window.
  const Case cases[] = {{1, 2, 319, 239}, {1, 4, 159, 119}, {0, 2, 639, 479}, {1, 3, 639, 479}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.videoType << "/" << c.decimation);
    auto camera = std::make_unique<QueueRecordingCamera>();
    DeviceInformation info;
    info.mWidth = 640;
    info.mHeight = 480;
    camera->SetDeviceInfo(info);
    // Sets the full window first, since the decimated edges are derived from it.
    camera->ApplyWindow(0, 0, 639, 479);
    camera->SetVideoType(c.videoType);  // stores the mirror
    camera->ApplyGrayscaleDecimation(c.decimation);
    EXPECT_EQ(camera->Window::Left(), 0);
    EXPECT_EQ(camera->Window::Top(), 0);
    EXPECT_EQ(camera->Window::Right(), c.right);
    EXPECT_EQ(camera->Window::Bottom(), c.bottom);
  }
}

TEST(CameraObject, HostControllerErrorPostsAndRequestsReinitialisation) {
  auto camera = std::make_unique<Camera>();
  camera->HostControllerError();
  EXPECT_TRUE(HasStatus(*camera, "Host Controller Error"));
  EXPECT_TRUE(camera->ReinitializeRequested());
}

TEST(CameraObject, ConfigurationReplyNamesTheCamera) {
  auto camera = std::make_unique<Camera>();
  struct Case {
    Bytes body;
    int byte19;
  };
  // Byte 1 is the model, byte 2 the variant, bytes 3 to 5 the serial with the high byte first, and
  // byte 6 the revision. Eight bytes are enough; byte 19 then reads as 0.
  Bytes body = {0x40, 3, 1, 0x01, 0x02, 0x03, 21, 7};
  camera->ParseConfigData(body.data(), static_cast<int>(body.size()));
  EXPECT_EQ(camera->Model(), 3);
  EXPECT_EQ(camera->Variant(), 1);
  EXPECT_EQ(camera->Serial(), 0x010203);
  EXPECT_EQ(camera->Revision(), 21);
  EXPECT_EQ(camera->ConfigByte7(), 7);
  EXPECT_EQ(camera->ConfigByte19(), 0);
  // The name is built from the serial in decimal: 0x010203 = 65536 + 512 + 3 = 66051.
  EXPECT_EQ(camera->Name(), "Camera #66051");
  body.resize(20, 0);
  body[19] = 0x55;
  camera->ParseConfigData(body.data(), static_cast<int>(body.size()));
  EXPECT_EQ(camera->ConfigByte19(), 0x55);

  Camera shortReply;
  // One byte below the accepted length. The serial bytes are all present, yet the reply is refused
  // as a whole and the serial stays 0.
  shortReply.ParseConfigData(body.data(), 7);
  EXPECT_EQ(shortReply.Serial(), 0);
  EXPECT_TRUE(HasStatus(shortReply, "Invalid Packet Received"));
}

}  // namespace
}  // namespace Visorium
