#include "tools/ethernet_sim/ethernet_pipeline.h"

#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/devices/camera_rev23.h"
#include "camera/frames/time_stamp.h"
#include "camera/ethernet/ethernet_settings.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/frame_group.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace EthernetSim {

using namespace Visorium;

std::unique_ptr<cEthernetPipeline> cEthernetPipeline::Create(const Options& options, std::string* why) {
  std::unique_ptr<cEthernetPipeline> pipeline(new cEthernetPipeline());
  pipeline->mOptions = options;
  pipeline->mNetwork = cSimulatedNetwork::Create(why);
  if (!pipeline->mNetwork) return nullptr;

  EthernetSettings settings;
  if (options.fastTimings) {
    settings.assignmentInterval = 0.2;
    settings.resendInterval = 0.15;
    settings.silenceTimeout = 1.0;
    settings.firstDataTimeout = 5.0;
    settings.receiveWait = 0.02;
    settings.adapterPassMilliseconds = 100;
  }
  // Discovery on the private wire only.
  settings.adapterNames = {cSimulatedNetwork::kHostInterface};
  SetEthernetSettings(settings);
  RegisterEthernetCameraRevisions();

  cSimulatedCameraRig::Config rig;
  rig.cameras = options.cameras;
  rig.syncDevice = options.syncDevice;
  rig.networkNamespace = pipeline->mNetwork->DeviceNamespace();
  rig.interfaceName = cSimulatedNetwork::kDeviceInterface;
  rig.baseAddress = cSimulatedNetwork::kDeviceBaseAddress;
  rig.prefixLength = cSimulatedNetwork::kPrefixLength;
  rig.hostAddress = cSimulatedNetwork::kHostAddress;
  rig.statusInterval = 0.2;
  pipeline->mRig = std::make_unique<cSimulatedCameraRig>(rig);
  if (!pipeline->mRig->Start()) {
    if (why) *why = "a simulated device did not start";
    return nullptr;
  }
  pipeline->mSync.AddListener(pipeline.get());
  CameraManager::Instance();  // starts discovery in this (the host) namespace
  return pipeline;
}

cEthernetPipeline::~cEthernetPipeline() { Shutdown(); }

bool cEthernetPipeline::WaitForCameras(double seconds) {
  CameraManager* manager = CameraManager::Instance();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const int first = 101;
  std::vector<Visorium::Camera*> found(static_cast<size_t>(mOptions.cameras), nullptr);
  Visorium::Camera* sync = nullptr;
  for (;;) {
    bool all = true;
    for (int i = 0; i < mOptions.cameras; ++i) {
      if (!found[static_cast<size_t>(i)]) found[static_cast<size_t>(i)] = manager->GetCameraBySerial(first + i);
      all = all && found[static_cast<size_t>(i)];
    }
    if (mOptions.syncDevice && !sync) {
      sync = manager->GetCameraBySerial(static_cast<int>((first + 900) | CameraRev23::kSerialFlags));
    }
    all = all && (!mOptions.syncDevice || sync);
    if (all || std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (Visorium::Camera* camera : found) {
    if (camera) mCameras.push_back(camera);
  }
  mSyncDevice = sync;
  if (static_cast<int>(mCameras.size()) != mOptions.cameras || (mOptions.syncDevice && !sync)) return false;
  if (mOptions.synchronise) {
    for (size_t i = 0; i < mCameras.size(); ++i) mSync.AddCamera(mCameras[i], static_cast<int>(i));
  }
  return true;
}

void cEthernetPipeline::Configure(int videoType, int rate) {
  for (Visorium::Camera* camera : mCameras) {
    camera->SetDeferredDecompression(mOptions.deferredDecompression);
    camera->SetVideoType(videoType);
    camera->SetFrameRate(rate);
    camera->Start();
  }
  if (mSyncDevice) {
    mSyncDevice->SetFrameRate(rate);
    mSyncDevice->Start();
  }
}

void cEthernetPipeline::StopCameras() {
  for (Visorium::Camera* camera : mCameras) camera->Stop(false);
  if (mSyncDevice) mSyncDevice->Stop(false);
}

void cEthernetPipeline::FrameGroupAvailable() {
  // Called with the synchroniser's lock held: only note the time.
  const double now = CameraTimeStamp();  // the clock of the frames' timestamps
  ++mNotifications;
  std::lock_guard<std::mutex> guard(mMutex);
  mNotified.push_back(now);
}

cEthernetPipeline::GroupStats cEthernetPipeline::TakeGroups() {
  GroupStats stats;
  stats.framesPerCamera.assign(mCameras.size(), 0);
  while (FrameGroup* group = mSync.NextFrameGroup()) {
    double notified = 0.0;
    {
      std::lock_guard<std::mutex> guard(mMutex);
      if (!mNotified.empty()) {
        notified = mNotified.front();
        mNotified.pop_front();
      }
    }
    ++stats.groups;
    if (group->FrameCount() == static_cast<int>(mCameras.size())) ++stats.complete;
    if (group->SyncKind() == FrameGroup::kSyncHardware) {
      ++stats.hardware;
      if (group->FrameCount() == static_cast<int>(mCameras.size())) ++stats.hardwareComplete;
    }
    double newest = 0.0;
    for (int i = 0; i < group->FrameCount(); ++i) {
      const int tag = group->CameraTag(i);
      if (tag >= 0 && tag < static_cast<int>(stats.framesPerCamera.size())) ++stats.framesPerCamera[static_cast<size_t>(tag)];
      if (Frame* frame = group->Frame(i)) {
        newest = std::max(newest, frame->TimeStamp());
        frame->Release();
      }
    }
    const double latency = std::max(notified - newest, 0.0);
    stats.latencySum += latency;
    stats.latencyMax = std::max(stats.latencyMax, latency);
    group->Release();
  }
  return stats;
}

void cEthernetPipeline::DiscardGroups() {
  TakeGroups();
  std::lock_guard<std::mutex> guard(mMutex);
  mNotified.clear();
}

int cEthernetPipeline::TakeSyncFrames(int* withTimecode) {
  int count = 0;
  if (withTimecode) *withTimecode = 0;
  if (!mSyncDevice) return 0;
  while (Frame* frame = mSyncDevice->GetFrame()) {
    ++count;
    if (withTimecode && frame->HasTimecode()) ++*withTimecode;
    frame->Release();
  }
  return count;
}

void cEthernetPipeline::Shutdown() {
  if (mShutDown) return;
  mShutDown = true;
  mSync.RemoveAllCameras();
  mSync.ReleaseAllGroups();
  // The cameras stop before their inputs go; the manager then finds them shut down.
  std::vector<Visorium::Camera*> all = mCameras;
  if (mSyncDevice) all.push_back(mSyncDevice);
  for (Visorium::Camera* camera : all) camera->Shutdown();
  if (CameraManager* manager = CameraManager::Existing()) {
    manager->Shutdown();
    Singleton<CameraManager>::Destroy();
  }
  for (Visorium::Camera* camera : all) delete camera;
  mCameras.clear();
  mSyncDevice = nullptr;
  if (mRig) mRig->Stop();
  mRig.reset();
  mNetwork.reset();
}

}  // namespace EthernetSim
