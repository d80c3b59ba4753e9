// Synchronisation settings: the records, their stream, and the manager's set, get,
// capabilities, status and recording push across devices.
#include "camera/tests/manager/manager_test_support.h"

#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/serializer.h"

#include <gtest/gtest.h>

namespace Visorium {
namespace {

using namespace Testing;

// Checks the synchronisation settings first as plain records and then through the camera manager.
// The record tests pin default values, the activity rule and the byte layout of the stream. The
// manager tests add fake cameras to a fresh manager, push settings through it, and read back what
// each fake recorded and how often the listener was told. A device's state, follower flag and
// multi-imager flag decide whether it is asked, given settings or skipped.
TEST(SyncSettingsRecord, DefaultsAndActivity) {
  SyncSettings s;
  EXPECT_EQ(s.mGlassesType, 1);
  EXPECT_EQ(s.mVideoFrameRate, 100);
  EXPECT_EQ(s.mCameraExposure, 55);
  EXPECT_EQ(s.mInputTrigger, 3);
  EXPECT_EQ(s.mRecordTriggerSource, 13);
  EXPECT_FLOAT_EQ(s.mInternalSyncFrequency, 100.0f);
  EXPECT_DOUBLE_EQ(s.mTimingCoefficients[0], 0.000331);
  EXPECT_DOUBLE_EQ(s.mTimingCoefficients[8], 0.00008168);
  struct Case {
    int mode;
    int source;
    bool active;
  };
  // The input source counts only in mode 1: source 7 makes it active and source 0 does not. Mode 0
  // stays inactive even with source 7, and mode 2 is active even with source 0.
  for (const Case& c : {Case{0, 7, false}, Case{1, 7, true}, Case{1, 0, false}, Case{2, 0, true}}) {
    s.mMode = c.mode;
    s.mInputSource = c.source;
    EXPECT_EQ(s.IsActive(), c.active) << c.mode << " " << c.source;
  }
  SyncCapabilities caps;
  EXPECT_EQ(caps.mOutputs, 1);
  EXPECT_FLOAT_EQ(caps.mRate, 100.0f);
  EXPECT_EQ(caps.mGlobalOffset, 1);
  EXPECT_EQ(caps.mOutputPolarity, 1);
  EXPECT_EQ(caps.mInternalFrequency, 1);
  EXPECT_EQ(caps.mInputSources[13], 0);
}

TEST(SyncSettingsRecord, StreamRoundTripsFieldsAndDropsRecordingAndCoefficients) {
  SyncSettings s;
  s.mMode = 2;
  s.mStereoOffset = 1.5f;
  s.mFineTune = -12.25;
  s.mInputSource = 9;
  s.mSyncOffset = 3.75f;
  s.mOutput2Polarity = 1;
  s.mUSBSyncInControl = 1;
  s.mRecording = true;
  Core::cSerializer stream(64);
  s.Write(stream);
  // version, 4 ints, float, int, double, 7 ints, 3 floats, 9 ints.
  std::vector<uint8_t> bytes(200);
  const int size = stream.ReadData(bytes.data(), 200);
  // The sum is 112 bytes, more than the 64 given to the constructor, so that number does not cap
  // the content. Adding, removing or resizing a streamed field changes this total.
  EXPECT_EQ(size, 4 + 16 + 4 + 4 + 8 + 28 + 12 + 36);
  // The version, 1, comes first and the mode, 2, follows, both as four bytes with the lowest
  // first.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            std::vector<uint8_t>({1, 0, 0, 0, 2, 0, 0, 0}));
  Core::cSerializer again(64);
  s.Write(again);
  SyncSettings read;
  read.Read(again);
  EXPECT_EQ(read.mMode, 2);
  EXPECT_FLOAT_EQ(read.mStereoOffset, 1.5f);
  EXPECT_DOUBLE_EQ(read.mFineTune, -12.25);
  EXPECT_EQ(read.mInputSource, 9);
  EXPECT_FLOAT_EQ(read.mSyncOffset, 3.75f);
  EXPECT_EQ(read.mOutput2Polarity, 1);
  EXPECT_EQ(read.mUSBSyncInControl, 1);
  EXPECT_EQ(read.mRecordTriggerSource, 13);
  EXPECT_FALSE(read.mRecording);
  // A new record starts with non-zero coefficients, such as 0.000331 at index 0, so zeros here
  // show that Read clears them rather than leaving the defaults.
  for (double c : read.mTimingCoefficients) EXPECT_EQ(c, 0.0);
}

class SyncSettingsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Singleton<CameraManager>::Destroy();
    mManager = CameraManager::Instance();
    mManager->RegisterListener(&mListener);
  }
  // The manager is destroyed here, before the fixture's members, so the listener and cameras it
  // was given outlive it.
  void TearDown() override { Singleton<CameraManager>::Destroy(); }
  FakeCamera* Add() {
    mCameras.push_back(std::make_unique<FakeCamera>());
    mManager->AddCamera(mCameras.back().get());
    return mCameras.back().get();
  }

  OfflineSwitches mSwitches;
  CountingManagerListener mListener;
  // Owns the fakes. Holding them by pointer keeps their addresses valid when the vector grows,
  // which the manager and the tests rely on.
  std::vector<std::unique_ptr<FakeCamera>> mCameras;
  CameraManager* mManager = nullptr;
};

TEST_F(SyncSettingsManagerTest, WithoutFollowersCapabilitiesAreDefaultsAndStatusIsEmpty) {
  Add();
  SyncCapabilities caps = mManager->GetSyncCapabilities();
  EXPECT_EQ(caps.mSyncControl, 0);
  EXPECT_EQ(caps.mOutputs, 1);
  EXPECT_EQ(mManager->SyncDeviceStatus(), "");
}

TEST_F(SyncSettingsManagerTest, CapabilitiesAndStatusComeFromTheRightFollower) {
  Add();
  FakeCamera* hub = Add();
  hub->mFollower = true;
  hub->mCapabilityOutputs = 2;
  hub->SetName("Hub One");
  FakeCamera* second = Add();
  second->mFollower = true;
  second->mCapabilityOutputs = 3;
  second->SetName("Hub Two");
  EXPECT_EQ(mManager->GetSyncCapabilities().mOutputs, 2);   // first follower
  EXPECT_EQ(mManager->SyncDeviceStatus(), "Hub One");
  hub->SetState(kStateInitializingSettings);
  EXPECT_EQ(mManager->SyncDeviceStatus(), "Hub Two");   // status wants it Initialized
  EXPECT_EQ(mManager->GetSyncCapabilities().mOutputs, 2);
  // A multi-imager that is no follower: no device qualifies, defaults.
  FakeCamera* bar = Add();
  bar->mMultiImager = true;
  // The two hubs are still followers, yet neither is used: once a multi-imager is present, only
  // one that is also a follower qualifies. Setting its follower flag below makes it the source of
  // both answers, although it was added last.
  EXPECT_EQ(mManager->GetSyncCapabilities().mOutputs, 1);
  EXPECT_EQ(mManager->SyncDeviceStatus(), "");
  bar->mFollower = true;
  bar->mCapabilityOutputs = 4;
  bar->SetName("Bar");
  EXPECT_EQ(mManager->GetSyncCapabilities().mOutputs, 4);
  EXPECT_EQ(mManager->SyncDeviceStatus(), "Bar");
}

TEST_F(SyncSettingsManagerTest, WithAMultiImagerOnlyItGetsTheRequestedSettings) {
  FakeCamera* camera = Add();
  FakeCamera* bar = Add();
  bar->mMultiImager = true;
  FakeCamera* asleep = Add();
  asleep->SetState(kStateUninitialized);
  SyncSettings next;
  next.mMode = 1;
  mManager->SetSyncSettings(next);
  using Calls = std::vector<std::pair<int, int>>;
  // The first number of each pair is the mode. The ordinary camera is still called, but with mode
  // 0 instead of the requested 1.
  EXPECT_EQ(camera->mHubApplied, Calls({{0, 0}}));
  EXPECT_EQ(camera->mApplied, Calls({{0, 0}}));
  EXPECT_EQ(bar->mHubApplied, Calls({{1, 0}}));
  EXPECT_EQ(bar->mApplied, Calls({{1, 0}}));
  EXPECT_TRUE(asleep->mApplied.empty());
  EXPECT_EQ(mListener.mSyncChanged.load(), 1);
  // The manager keeps the requested mode, not the 0 sent to the ordinary camera.
  EXPECT_EQ(mManager->SyncMode(), 1);
}

TEST_F(SyncSettingsManagerTest, RefusedRequestIsNotKeptAndReachesTheCaller) {
  FakeCamera* first = Add();
  FakeCamera* refusing = Add();
  refusing->mRefuseMode = 2;
  FakeCamera* last = Add();
  SyncSettings stereo;
  stereo.mMode = 2;
  // The refusal is thrown as a plain C string, so the handler must catch const char*; a handler
  // for std::exception would miss it.
  try {
    mManager->SetSyncSettings(stereo);
    ADD_FAILURE() << "no refusal";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Stereo mode refused");
  }
  EXPECT_EQ(first->mApplied.size(), 1u);   // devices before the refusal keep theirs
  EXPECT_TRUE(last->mApplied.empty());
  EXPECT_EQ(mListener.mSyncChanged.load(), 0);
  EXPECT_EQ(mManager->SyncMode(), 0);
  EXPECT_FALSE(mManager->IsSyncExternal());
  // The lock was released: another thread can use the manager.
  std::thread other([&] { EXPECT_EQ(mManager->CameraCount(), 3); });
  // If the refusal left the lock held, the other thread would block and this join would hang.
  other.join();
}

TEST_F(SyncSettingsManagerTest, IsSyncExternalFollowsModeAndOutputPulse) {
  struct Case {
    int mode;
    int pulse;
    bool external;
  };
  // A non-zero mode counts as external unless the pulse type is 1: mode 1 with pulse 0 is
  // external, mode 1 with pulse 1 is not.
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{1, 1, false}, Case{2, 3, true}}) {
    SyncSettings s;
    s.mMode = c.mode;
    s.mOutput1PulseType = c.pulse;
    mManager->SetSyncSettings(s);
    EXPECT_EQ(mManager->IsSyncExternal(), c.external) << c.mode << " " << c.pulse;
  }
}

TEST_F(SyncSettingsManagerTest, RecordingPushReappliesOnlyOnARecordingOutputChange) {
  FakeCamera* camera = Add();
  SyncSettings s;
  s.mMode = 1;
  s.mOutput1PulseType = 2;
  mManager->SetSyncSettings(s);
  EXPECT_EQ(camera->mApplied.size(), 1u);
  mManager->ApplyToInitializedCameras(true);
  EXPECT_EQ(camera->mApplied.size(), 2u);
  SyncSettings held;
  mManager->GetSyncSettings(held);
  EXPECT_TRUE(held.mRecording);
  // The recording flag is already true, so the settings are not applied again and the count stays
  // at 2. The option is still passed on, hence two entries in mSyncOptions.
  mManager->ApplyToInitializedCameras(true);
  EXPECT_EQ(camera->mApplied.size(), 2u);
  EXPECT_EQ(camera->mSyncOptions, std::vector<bool>({true, true}));
  EXPECT_EQ(mListener.mSyncChanged.load(), 1);   // the push does not notify
  // Pulse type 1 is no recording output: only the option is passed on.
  s.mOutput1PulseType = 1;
  mManager->SetSyncSettings(s);
  mManager->ApplyToInitializedCameras(true);
  // The third application comes from SetSyncSettings itself; the push after it adds none.
  EXPECT_EQ(camera->mApplied.size(), 3u);
}

TEST_F(SyncSettingsManagerTest, SnapshotReachesInitializedDevices) {
  FakeCamera* ready = Add();
  FakeCamera* asleep = Add();
  asleep->SetState(kStateUninitialized);
  mManager->TakeSnapshot();
  EXPECT_EQ(ready->mSnapshots, 1);
  EXPECT_EQ(asleep->mSnapshots, 0);
}

}  // namespace
}  // namespace Visorium
