#pragma once

#include "camera/manager/module_sync.h"
#include "camera/manager/module_sync_listener.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Visorium {
class Camera;
}

namespace EthernetSim {

// The whole live road of Ethernet cameras on a private wire: a simulated network, a
// rig of simulated cameras, the camera manager finding and bringing them up, and one
// frame synchroniser over all cameras that groups their frames. Used by the end-to-end
// tests, the benchmark and the pipeline monitor.
//
// Threads: construct, configure and tear down on one thread (it moves into the host
// namespace); groups arrive on the cameras' receive threads, and TakeGroups drains
// them on the caller's.
class cEthernetPipeline : public Visorium::cModuleSyncListener {
 public:
  struct Options {
    int cameras = 8;
    bool syncDevice = false;
    bool fastTimings = true;  // shortened discovery and resend timings
    // MJPEG images decoded when first asked for, as the engine runs its cameras; off,
    // every camera decodes each MJPEG frame on arrival on its receive thread.
    bool deferredDecompression = true;
    // Off, the cameras are left out of the synchroniser and queue their frames for
    // Camera::GetFrame (as a view of bare cameras takes them).
    bool synchronise = true;
    // Marker diameter of the simulated scene in millimetres; 0 keeps the scene's own.
    double markerDiameter = 0.0;
  };

  // What TakeGroups saw.
  struct GroupStats {
    int groups = 0;
    int complete = 0;        // every camera's frame in it
    int hardware = 0;        // built by frame id
    int hardwareComplete = 0;
    // Per group, s from the arrival of its newest frame (the one that completed it) to
    // the moment TakeGroups hands it out.
    double latencySum = 0;
    double latencyMax = 0;
    std::vector<int> framesPerCamera;      // by the camera's position
    std::vector<int> incompletePerCamera;  // groups that went out without the camera's frame
    std::vector<int> droppedPerCamera;     // frame ids the camera skipped
    // Frames that arrived whole, grouped or not: a frame whose id another camera missed
    // (or, in grayscale, whose camera ran ahead of the others) joins no group.
    std::vector<int> arrivedPerCamera;
  };

  // Null with the reason when the private network cannot be made.
  static std::unique_ptr<cEthernetPipeline> Create(const Options& options, std::string* why);
  ~cEthernetPipeline() override;

  // Waits until every simulated device is an initialised camera of the manager and
  // attaches the cameras (not the synchronisation device) to the synchroniser.
  bool WaitForCameras(double seconds);
  // Video type and rate on every camera, then starts them (the sync device too).
  void Configure(int videoType, int rate);
  void StopCameras();
  // Waits until a frame group is ready or the time is up; true when one is.
  bool WaitForGroups(double seconds);
  // Drains the ready groups.
  GroupStats TakeGroups();
  // Drains the synchronisation device's frames; counts those carrying a timecode.
  int TakeSyncFrames(int* withTimecode);
  void DiscardGroups();
  // Stops everything in order; the destructor calls it. progress (optional) hears each
  // step: what is being done, how many of how many are done.
  using Progress = std::function<void(const char* step, int done, int total)>;
  void Shutdown(const Progress& progress = nullptr);

  int CameraCount() const { return static_cast<int>(mCameras.size()); }
  Visorium::Camera* Camera(int i) { return mCameras[static_cast<size_t>(i)]; }
  Visorium::Camera* SyncDevice() { return mSyncDevice; }
  cSimulatedCameraRig& Rig() { return *mRig; }
  int Notifications() const { return mNotifications.load(); }

  void FrameGroupAvailable() override;

 private:
  cEthernetPipeline() = default;

  // Counts one camera's frames as they are parsed, before any grouping.
  class cArrivalCounter : public Visorium::cCameraModule {
   public:
    void ProcessFrame(Visorium::Camera*, Visorium::Frame*) override { ++mCount; }
    int Take() { return mCount.exchange(0); }

   private:
    std::atomic<int> mCount{0};
  };

  Options mOptions;
  std::unique_ptr<cSimulatedNetwork> mNetwork;
  std::unique_ptr<cSimulatedCameraRig> mRig;
  Visorium::cModuleSync mSync;
  std::vector<Visorium::Camera*> mCameras;   // one use each, given back at shutdown
  Visorium::Camera* mSyncDevice = nullptr;
  std::vector<Visorium::Camera*> mAll;       // every camera object the manager made
  std::vector<std::unique_ptr<cArrivalCounter>> mArrivals;  // by the camera's position
  std::atomic<int> mNotifications{0};
  std::mutex mMutex;                         // guards mReady
  std::condition_variable mReadyChanged;
  int mReady = 0;                            // notifications not yet taken
  std::vector<int> mLastFrameIds;            // per camera, -1 before its first frame
  bool mShutDown = false;
};

}  // namespace EthernetSim
