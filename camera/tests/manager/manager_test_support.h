#pragma once

#include "camera/core/camera.h"
#include "camera/core/camera_command.h"
#include "camera/frames/frame.h"
#include "camera/input/input_base.h"
#include "camera/input/input_manager.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/module_sync.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/startup_settings.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Visorium::Testing {

// A camera whose device kind flags are set by the test, whose commands are dropped
// unexecuted (no device; the command thread the factory starts only beats), and which
// records what the manager asks.
class FakeCamera : public Camera {
 public:
  FakeCamera() { SetInitialized(); }
  ~FakeCamera() override { StopCommandThread(); }

  void QueueCommand(cCameraCommand* command) override { command->Release(); }

  bool IsHub() override { return mHub; }
  bool HasOwnExposure() override { return mOwnExposure; }
  bool IsGroupKind1() override { return !mNetwork; }
  bool IsGroupKind2() override { return mNetwork; }
  bool IsMultiImager() override { return mMultiImager; }
  bool IsFollowerDevice() override { return mFollower; }
  bool IsOrderedDevice() override { return mOrdered; }
  bool IgnoresRatePropagation() override { return mIgnoresRates; }
  void UpdateHardwareID(int id) override { mHardwareNumber = id; }
  bool AcceptsFrameID(int id) override { return mRejectedIDs.count(id) == 0; }
  void GetSyncCapabilities(SyncCapabilities& capabilities) override {
    capabilities.mSyncControl = 1;
    capabilities.mOutputs = mCapabilityOutputs;
  }
  void ApplyHubSyncSettings(SyncSettings& next, const SyncSettings& previous) override {
    mHubApplied.push_back({next.mMode, previous.mMode});
  }
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override {
    mApplied.push_back({next.mMode, previous.mMode});
    if (mRefuseMode >= 0 && next.mMode == mRefuseMode) throw "Stereo mode refused";
  }
  void SetSyncOption(bool on) override { mSyncOptions.push_back(on); }
  void TakeSnapshot(const SyncSettings&) override { ++mSnapshots; }

  void SetSerial(int serial) { mSerial = serial; }
  void SetRevision(int revision) { mRevision = revision; }
  void SetExposureValue(int value) { mExposure = value; }
  void SetFrameRateValue(int rate) { mFrameRate = rate; }
  int ModuleCount() {
    cLockGuard guard(mCameraLock);
    return static_cast<int>(mModules.size());
  }

  // Delivers one finished frame as an input that decodes on its own would.
  void Deliver(int frameId, double timeStamp) {
    if (!mSource) mSource = std::make_unique<Frame>();
    mSource->Reset();
    mSource->SetFrameType(Frame::kTypeObject);
    mSource->SetInvalid(false);
    mSource->SetFrameID(frameId);
    mSource->SetTimeStamp(timeStamp);
    FrameReceived(mSource.get());
  }

  bool mHub = false;
  bool mOwnExposure = true;
  bool mNetwork = false;
  bool mMultiImager = false;
  bool mFollower = false;
  bool mOrdered = false;
  bool mIgnoresRates = true;
  int mCapabilityOutputs = 2;
  int mRefuseMode = -1;
  std::set<int> mRejectedIDs;
  int mHardwareNumber = 0;
  int mSnapshots = 0;
  std::vector<std::pair<int, int>> mHubApplied;   // {next mode, previous mode}
  std::vector<std::pair<int, int>> mApplied;
  std::vector<bool> mSyncOptions;

 private:
  std::unique_ptr<Frame> mSource;
};

// An input without a device: writes are accepted and dropped, no replies come.
class NullInput : public cInputBase {
 public:
  bool NoReplies() override { return true; }
  void Close() override { ++mCloses; }
  std::atomic<int> mCloses{0};
};

// An input manager over NullInputs of given device kinds. Device hands out only free
// inputs; with a delay it widens the window in which two scans could see one input free.
class FakeInputManager : public InputManager {
 public:
  void AddDevice(int kind) {
    std::lock_guard<std::mutex> guard(mMutex);
    mInputs.push_back(std::make_unique<NullInput>());
    mKinds.push_back(kind);
  }
  void Refresh() override { ++mRefreshes; }
  int DeviceCount() override {
    std::lock_guard<std::mutex> guard(mMutex);
    return static_cast<int>(mInputs.size());
  }
  void DeviceInfo(int index, int& kind) override {
    std::lock_guard<std::mutex> guard(mMutex);
    if (index >= 0 && index < static_cast<int>(mKinds.size())) kind = mKinds[index];
  }
  cInputBase* Device(int index) override {
    cInputBase* input = nullptr;
    {
      std::lock_guard<std::mutex> guard(mMutex);
      if (index < 0 || index >= static_cast<int>(mInputs.size())) return nullptr;
      input = mInputs[index].get();
    }
    if (!input->IsFree()) return nullptr;
    if (mDelay.count() > 0) std::this_thread::sleep_for(mDelay);
    return input;
  }
  const char* Name() override { return "Fake Device"; }
  NullInput* Input(int index) {
    std::lock_guard<std::mutex> guard(mMutex);
    return mInputs[index].get();
  }

  std::atomic<int> mRefreshes{0};
  std::chrono::microseconds mDelay{0};

 private:
  std::mutex mMutex;
  std::vector<std::unique_ptr<NullInput>> mInputs;
  std::vector<int> mKinds;
};

class CountingManagerListener : public CameraManagerListener {
 public:
  void CameraListChanged() override { ++mListChanged; }
  void CameraRemoved() override { ++mRemoved; }
  void SyncSettingsChanged() override { ++mSyncChanged; }
  Camera* CreateCamera(int deviceKind) override {
    mAskedKinds.push_back(deviceKind);
    return mCreate ? mCreate() : nullptr;
  }
  std::atomic<int> mListChanged{0};
  std::atomic<int> mRemoved{0};
  std::atomic<int> mSyncChanged{0};
  std::vector<int> mAskedKinds;
  std::function<Camera*()> mCreate;
};

// Start-up switches with both transports off, so a manager touches no network and no
// USB; restored to their defaults afterwards.
class OfflineSwitches {
 public:
  OfflineSwitches() {
    cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
  }
  ~OfflineSwitches() {
    cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
    cVisoriumStartupSettings::Instance()->SetUSBEnabled(true);
  }
};

class CountingSyncListener : public cModuleSyncListener {
 public:
  void FrameGroupAvailable() override { ++mGroups; }
  std::atomic<int> mGroups{0};
};

// Takes every ready group, keeps what the tests compare and releases it.
struct GroupSummary {
  int mCount = 0;
  int mKind = 0;
  std::vector<int> mIDs;     // 8-bit ids of the frames
  std::vector<int> mTags;
  double mTimeStamp = 0.0;
  double mFirstFrameTime = 0.0;
  double mSpread = 0.0;
};

inline std::vector<GroupSummary> DrainGroups(cModuleSync& sync) {
  std::vector<GroupSummary> out;
  while (FrameGroup* group = sync.NextFrameGroup()) {
    GroupSummary summary;
    summary.mCount = group->FrameCount();
    summary.mKind = group->SyncKind();
    summary.mTimeStamp = group->TimeStamp();
    summary.mFirstFrameTime = group->FirstFrameTime();
    summary.mSpread = group->Spread();
    for (int i = 0; i < group->FrameCount(); ++i) {
      Frame* frame = group->Frame(i);
      summary.mIDs.push_back(frame->FrameID() & 0xFF);
      summary.mTags.push_back(group->CameraTag(i));
      frame->Release();
    }
    group->Release();
    out.push_back(summary);
  }
  return out;
}

}  // namespace Visorium::Testing
