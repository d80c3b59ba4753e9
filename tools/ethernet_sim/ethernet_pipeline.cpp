/*
 * Builds a private simulated network with a rig of cameras on it, lets the camera manager discover
 * them, and measures the frame groups that come out of the synchroniser. Create makes network,
 * settings, rig and manager in that order; WaitForCameras then collects the camera objects, and
 * Configure starts them. Groups are announced through FrameGroupAvailable, which raises a counter
 * that WaitForGroups sleeps on, and TakeGroups drains and times them on the caller's thread. A
 * camera's position in mCameras is also its tag in the synchroniser and its index in the
 * statistics. Shutdown undoes it all in an order that keeps each object alive while something
 * still uses it.
 */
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

// Each step leans on the one before: the rig is laid out on the network, and the manager comes
// last, when the settings are in place and the devices run. Returning null destroys the half-built
// pipeline, whose destructor runs Shutdown, so Shutdown has to cope with a missing network or rig.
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

  cSimulatedCameraRig::Config rig = cSimulatedCameraRig::OnWire(*pipeline->mNetwork, options.cameras);
  if (options.markerDiameter > 0.0) rig.scene.markerDiameter = options.markerDiameter;
  rig.syncDevice = options.syncDevice;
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

// Polls the manager every 10 ms until each serial has turned up or the time is over. Cameras
// already found are kept between passes, so they need not all appear at once. On a timeout
// mCameras holds those that were found, but no counter or synchroniser is attached to them.
bool cEthernetPipeline::WaitForCameras(double seconds) {
  CameraManager* manager = CameraManager::Instance();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const int first = 101;
  std::vector<Visorium::Camera*> found(static_cast<size_t>(mOptions.cameras), nullptr);
  Visorium::Camera* sync = nullptr;
  for (;;) {
    bool all = true;
    for (int i = 0; i < mOptions.cameras; ++i) {
      // Serials run from 101 in rig order: with 8 cameras, 101 to 108. Position i in the result
      // therefore belongs to the same device on every run.
      if (!found[static_cast<size_t>(i)]) found[static_cast<size_t>(i)] = manager->GetCameraBySerial(first + i);
      all = all && found[static_cast<size_t>(i)];
    }
    if (mOptions.syncDevice && !sync) {
      // The synchronisation device is looked up as 101 + 900 = 1001 with the revision's serial
      // flags set on top.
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
  for (Visorium::Camera* camera : mCameras) {
    mArrivals.push_back(std::make_unique<cArrivalCounter>());
    camera->AttachModule(mArrivals.back().get());
  }
  if (mOptions.synchronise) {
    // The index given here comes back as CameraTag in TakeGroups, so it must stay the camera's
    // position in mCameras.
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
  // Called with the synchroniser's lock held: only wake the taker.
  ++mNotifications;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    ++mReady;
  }
  mReadyChanged.notify_one();
}

bool cEthernetPipeline::WaitForGroups(double seconds) {
  std::unique_lock<std::mutex> lock(mMutex);
  // The predicate is tested before sleeping, so a group announced before the call is not missed.
  // mReady is left as it is; TakeGroups is what clears it, and until then further calls return
  // true at once.
  return mReadyChanged.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return mReady > 0; });
}

// Empties the synchroniser and sums up what came out since the last call. Arrival counters are
// read and zeroed first, while the last frame ids stay in mLastFrameIds so that a gap between two
// calls is still counted.
cEthernetPipeline::GroupStats cEthernetPipeline::TakeGroups() {
  GroupStats stats;
  const size_t cameras = mCameras.size();
  stats.framesPerCamera.assign(cameras, 0);
  stats.incompletePerCamera.assign(cameras, 0);
  stats.droppedPerCamera.assign(cameras, 0);
  stats.arrivedPerCamera.assign(cameras, 0);
  for (size_t i = 0; i < cameras && i < mArrivals.size(); ++i) stats.arrivedPerCamera[i] = mArrivals[i]->Take();
  if (mLastFrameIds.size() != cameras) mLastFrameIds.assign(cameras, -1);
  {
    std::lock_guard<std::mutex> guard(mMutex);
    // Cleared before the draining, not after: a group announced during the loop raises it again
    // and the next wait wakes. That wait may then find the group already taken, so a call with
    // zero groups is normal.
    mReady = 0;
  }
  std::vector<bool> present(cameras);
  while (FrameGroup* group = mSync.NextFrameGroup()) {
    // Each group is timed on its own: out now, against its own newest frame.
    const double out = CameraTimeStamp();
    ++stats.groups;
    if (group->FrameCount() == static_cast<int>(cameras)) ++stats.complete;
    if (group->SyncKind() == FrameGroup::kSyncHardware) {
      ++stats.hardware;
      if (group->FrameCount() == static_cast<int>(cameras)) ++stats.hardwareComplete;
    }
    std::fill(present.begin(), present.end(), false);
    double newest = 0.0;
    for (int i = 0; i < group->FrameCount(); ++i) {
      const int tag = group->CameraTag(i);
      Frame* frame = group->Frame(i);
      if (tag >= 0 && tag < static_cast<int>(cameras)) {
        const size_t camera = static_cast<size_t>(tag);
        ++stats.framesPerCamera[camera];
        present[camera] = true;
        // The tag is counted even when the group has no frame object for it; ids and time stamps
        // need the object itself.
        if (frame) {
          const int id = frame->FrameID();
          const int last = mLastFrameIds[camera];
          // Ids wrap with the camera's counter: only a short forward step counts as a gap.
          if (last >= 0 && id > last + 1 && id - last < 1000) stats.droppedPerCamera[camera] += id - last - 1;
          mLastFrameIds[camera] = id;
        }
      }
      if (frame) {
        // The newest time stamp in the group is the start of its latency, so time spent waiting
        // for slower cameras is not charged to the synchroniser.
        newest = std::max(newest, frame->TimeStamp());
        frame->Release();
      }
    }
    for (size_t camera = 0; camera < cameras; ++camera) {
      if (!present[camera]) ++stats.incompletePerCamera[camera];
    }
    // A group without any time stamp counts as zero latency, and so does one whose newest stamp
    // lies after the moment it was taken.
    const double latency = newest > 0.0 ? std::max(out - newest, 0.0) : 0.0;
    stats.latencySum += latency;
    stats.latencyMax = std::max(stats.latencyMax, latency);
    group->Release();
  }
  return stats;
}

// Also zeroes the arrival counters and moves the last frame ids forward, so the next TakeGroups
// measures only from here on.
void cEthernetPipeline::DiscardGroups() { TakeGroups(); }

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

// Runs once: mShutDown makes the destructor's call do nothing after an explicit one. The
// synchroniser is emptied first, the cameras are shut down next, then the manager goes, and the
// camera objects are deleted only when no manager is left to list them.
void cEthernetPipeline::Shutdown(const Progress& progress) {
  if (mShutDown) return;
  mShutDown = true;
  const auto report = [&progress](const char* step, int done, int total) {
    if (progress) progress(step, done, total);
  };
  mSync.RemoveAllCameras();
  mSync.ReleaseAllGroups();
  // The cameras stop before their inputs go; the manager then finds them shut down.
  std::vector<Visorium::Camera*> all = mCameras;
  if (mSyncDevice) all.push_back(mSyncDevice);
  const int total = static_cast<int>(all.size());
  // Bounded by mArrivals, which is empty when WaitForCameras gave up before attaching counters,
  // although mCameras may already hold some.
  for (size_t i = 0; i < mArrivals.size(); ++i) mCameras[i]->DetachModule(mArrivals[i].get());
  for (int i = 0; i < total; ++i) {
    report("shutting cameras down", i, total);
    all[static_cast<size_t>(i)]->Shutdown();
  }
  report("shutting cameras down", total, total);
  if (CameraManager* manager = CameraManager::Existing()) {
    report("stopping the camera manager", 0, 1);
    manager->Shutdown();
    // A camera lost and found again is a new object the manager made, not one of ours:
    // every camera it still lists is freed with ours.
    for (Visorium::Camera* camera : manager->TakeCameras()) {
      // The search keeps a camera that is in both lists from being added, and so deleted, twice.
      if (std::find(all.begin(), all.end(), camera) == all.end()) all.push_back(camera);
    }
    Singleton<CameraManager>::Destroy();
    report("stopping the camera manager", 1, 1);
  }
  for (Visorium::Camera* camera : all) delete camera;
  mCameras.clear();
  mSyncDevice = nullptr;
  report("stopping the simulated devices", 0, 1);
  // The reverse of Create: devices stop before the network they were laid out on goes. The test
  // covers a pipeline whose Create failed before the rig existed.
  if (mRig) mRig->Stop();
  mRig.reset();
  mNetwork.reset();
  report("stopping the simulated devices", 1, 1);
}

}  // namespace EthernetSim
