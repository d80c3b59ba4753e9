#pragma once

#include "camera/util/rate_meters.h"
#include "camera/util/timer.h"
#include "render/views/camera_view_source.h"

#include <memory>
#include <vector>

class cMonoSurface;

// The 2D view over bare cameras, before (or without) the engine's camera groups: every
// camera of the list in its order, showing the newest frame it delivered. Frames are
// taken from each camera's queue (GetLatestFrame), so the cameras must not be attached to
// a synchroniser that keeps them.
//
// A frame's picture is painted (and an MJPEG frame decoded) only when the view first asks
// for it, so tiles that show discs cost no picture work.
//
// Threads: everything runs on the drawing thread. Frames arrive on the cameras' receive
// threads into their queues meanwhile; Refresh takes the newest one and holds it (one
// reference) until a newer one replaces it, so a frame never changes or returns to its
// pool while it is drawn. A camera that stops delivering (disconnected, stopped) keeps
// showing its last frame. Give a camera back (SetCameras without it) before releasing it.
class cLiveCameraViewSource : public cCameraViewSource {
 public:
  cLiveCameraViewSource();
  ~cLiveCameraViewSource() override;  // gives back every held frame
  cLiveCameraViewSource(const cLiveCameraViewSource&) = delete;
  cLiveCameraViewSource& operator=(const cLiveCameraViewSource&) = delete;

  // The cameras shown, in order; cameras already listed keep their frame and picture,
  // frames of cameras no longer listed are given back. Null entries are skipped.
  void SetCameras(const std::vector<Visorium::Camera*>& cameras);
  // Takes every camera's newest frame; a camera without a new frame keeps the one it
  // holds. Returns the number of new frames.
  int Refresh();
  // Gives back every held frame (cameras stay listed).
  void ReleaseFrames();

  cCameraViewSettings& MutableSettings() { return mSettings; }

  int CameraCount() override { return static_cast<int>(mEntries.size()); }
  cCameraViewItem* CameraByIndex(int index) override;
  const cCameraViewSettings& Settings() override { return mSettings; }
  double Now() override { return mClock.Elapsed(); }
  int MaxCameraImageWidth() override;
  int MaxCameraImageHeight() override;

 private:
  class Entry : public cCameraViewItem {
   public:
    explicit Entry(Visorium::Camera* camera, int number);
    ~Entry() override;
    bool Take();  // true when a new frame came

    Visorium::Camera* Device() override { return mCamera; }
    Visorium::Frame* CurrentFrame() override { return mFrame; }
    Surface* ImageSurface() override;
    int DisplayNumber() override { return mNumber; }
    void CountVisualFrame() override { mVisual.AddFrames(1); }
    float VisualFrameRate() override { return mVisual.Rate(); }

    Visorium::Camera* mCamera;
    int mNumber;
    Visorium::Frame* mFrame = nullptr;  // one reference held
    std::unique_ptr<cMonoSurface> mImage;
    bool mPainted = false;     // the held frame's picture was tried
    bool mImageValid = false;  // and mImage holds it
    Visorium::cFrameRateMeter mVisual;
  };

  std::vector<std::unique_ptr<Entry>> mEntries;
  cCameraViewSettings mSettings;
  Visorium::cTimer mClock;
};
