#pragma once

#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "core/timeline/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace CoreTesting {

// A camera with an imager, a blocking mask of 8-pixel blocks and a frame path the test
// drives: Deliver hands a frame of the given objects to the camera's modules (the
// group's synchroniser) as its input would. Commands are counted and dropped.
class ImagingCamera : public TestCamera {
 public:
  struct Blob {
    float x, y, area;
  };

  ImagingCamera(int serial, bool network, int width = 640, int height = 480) : TestCamera(serial, network) {
    mWidth = width;
    mHeight = height;
    Set(0, 0, width - 1, height - 1);
    mBlockControl = new Visorium::cBlockControlMask(new Visorium::cVisoriumBridge(this), width, height, 8);
  }
  ~ImagingCamera() override { StopCommandThread(); }

  void QueueCommand(Visorium::cCameraCommand* command) override {
    ++commands;
    command->Release();
  }
  int PhysicalWidth() override { return mWidth; }
  int PhysicalHeight() override { return mHeight; }
  double ImagerWidthMM() override { return 6.4; }
  double ImagerHeightMM() override { return 4.8; }
  bool HasOwnExposure() override { return ownExposure; }

  void Deliver(int frameId, double time, const std::vector<Blob>& blobs) {
    if (!mSource) mSource = std::make_unique<Visorium::Frame>();
    mSource->Reset();
    mSource->SetFrameType(Visorium::Frame::kTypeObject);
    mSource->SetInvalid(false);
    mSource->SetFrameID(frameId);
    mSource->SetTimeStamp(time);
    mSource->SetObjectCount(static_cast<int>(blobs.size()));
    for (size_t i = 0; i < blobs.size(); ++i) {
      mSource->Object(static_cast<int>(i))->SetCentroid(blobs[i].x, blobs[i].y, blobs[i].area, 100);
    }
    FrameReceived(mSource.get());
  }
  void RaiseEvent() { NotifyListenersEvent(); }

  std::atomic<int> commands{0};
  bool ownExposure = true;

 private:
  int mWidth;
  int mHeight;
  std::unique_ptr<Visorium::Frame> mSource;
};

// A frame the test keeps alive: the tracker takes one reference per hand-in, and one more
// is held here so the frame never goes to a camera pool it does not come from.
class HeldFrame {
 public:
  HeldFrame(Visorium::Camera* camera, int type) {
    mFrame->SetCamera(camera);
    mFrame->SetFrameType(type);
    mFrame->AddRef();
  }
  Visorium::Frame* operator->() { return mFrame.get(); }
  // One more reference, handed to the tracker.
  Visorium::Frame* Give() {
    mFrame->AddRef();
    return mFrame.get();
  }
  void AddBlob(float x, float y, float area) {
    const int i = mFrame->ObjectCount();
    mFrame->SetObjectCount(i + 1);
    mFrame->Object(i)->SetCentroid(x, y, area, 1);
  }
  // An 8-bit image of the camera's window, every pixel from shade (x, y).
  template <class Shade>
  void Paint(int width, int height, Shade shade) {
    mFrame->AllocateImage(width * height, true);
    uint8_t* image = mFrame->ImageBuffer();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image[y * width + x] = shade(x, y);
    }
  }

 private:
  std::unique_ptr<Visorium::Frame> mFrame = std::make_unique<Visorium::Frame>();
};

// A camera whose frames keep a packet while the camera records, as a device's do; its
// records hold the decoded objects (revision 5), so a take replays through the parser.
class TakeCamera : public ImagingCamera {
 public:
  explicit TakeCamera(int serial) : ImagingCamera(serial, true) { SetRevision(5); }

  void Send(int frameId, double time, const std::vector<Blob>& blobs) {
    mFrame.Reset();
    mFrame.SetFrameType(Visorium::Frame::kTypeObject);
    mFrame.SetFrameID(frameId);
    mFrame.SetTimeStamp(time);
    mFrame.SetObjectCount(static_cast<int>(blobs.size()));
    for (size_t i = 0; i < blobs.size(); ++i) {
      mFrame.Object(static_cast<int>(i))->SetCentroid(blobs[i].x, blobs[i].y, blobs[i].area, 100);
    }
    const uint8_t packet[4] = {1, 2, 3, 4};
    mFrame.SetCompressedData(IsRecording() && keepPackets ? packet : nullptr, IsRecording() && keepPackets ? 4 : 0);
    FrameReceived(&mFrame);
  }

  bool keepPackets = true;

 private:
  Visorium::Frame mFrame;
};

// Readies the engine core to record a take of its first group through the frame step:
// the step clock stands still, the timeline reads clock, and the group records into the
// timeline's first track, which is returned.
inline cTimelineTrack* PrepareTake(cAppCore* core, std::function<double()> clock) {
  core->SetStepClock([] { return 0.0; });
  core->Timeline()->SetClock(std::move(clock));
  cTimelineTrack* track = core->Timeline()->Track(0);
  if (!track) {
    track = new cTimelineTrack();
    core->Timeline()->AddTrack(track);
  }
  core->SyncGroupByIndex(0)->SetTimelineTrack(track);
  return track;
}

// Take frames: frame id of the camera's, stamped 100 s + 10 ms per id, one marker each.
constexpr double kTakeStart = 100.0, kTakeFrameTime = 0.01;
inline void StartTake(cAppCore* core) {
  core->Timeline()->StartRecording();
  core->Update(true);   // the cameras learn that they record
}
// True when the frame step processed the frame.
inline bool RecordTakeFrame(cAppCore* core, TakeCamera& camera, int id) {
  camera.Send(id, kTakeStart + id * kTakeFrameTime, {{100.0f + static_cast<float>(id), 200, 10}});
  return core->Update(true);
}

// Plays the take once forward from its start, the timeline's clock (read through clock)
// set to a time past the recording.
inline void PlayTakeFromStart(cAppCore* core, double& clock) {
  core->ApplicationSettings().loopPlayback = 0;
  core->Timeline()->SetPosition(0.0);
  clock = 200.0;
  core->Timeline()->PlayForward();
}

// Cameras owned by the test, freed after the engine that used them.
class ImagingCameraSet {
 public:
  ~ImagingCameraSet() {
    for (ImagingCamera* camera : mCameras) delete camera;
  }
  ImagingCamera* Make(int serial, bool network = true, int width = 640, int height = 480) {
    mCameras.push_back(new ImagingCamera(serial, network, width, height));
    mCameras.back()->AddUser();
    return mCameras.back();
  }

 private:
  std::vector<ImagingCamera*> mCameras;
};

constexpr float kIdentityOrientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A calibrated camera at (x, y, z) looking along its -z (orientation row-major, the
// camera's axes as columns): 600-pixel focal lengths on the 640 x 480, 6.4 mm imager.
inline cCameraModel ModelAt(float x, float y = 0.0f, float z = 3.0f,
                            const float (&orientation)[9] = kIdentityOrientation) {
  cCameraModel model;
  model.focalX = model.focalY = 600;
  model.principalX = 320;
  model.principalY = 240;
  model.focalMM = 6.0;
  model.position[0] = x;
  model.position[1] = y;
  model.position[2] = z;
  std::copy(std::begin(orientation), std::end(orientation), model.orientation);
  return model;
}

// Two tracker cameras in the engine core's first group, wrapping test cameras.
class TwoCameraGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    group = engine->SyncGroupByIndex(0);
    for (int i = 0; i < 2; ++i) {
      camera[i] = cameras.Make(71 + i);
      tracker[i] = new TrackerCamera(camera[i]);
      ASSERT_TRUE(engine->AddCamera(tracker[i]));
    }
  }

  ImagingCameraSet cameras;
  OfflineEngine engine;
  SyncGroup* group = nullptr;
  ImagingCamera* camera[2] = {};
  TrackerCamera* tracker[2] = {};
};

}  // namespace CoreTesting
