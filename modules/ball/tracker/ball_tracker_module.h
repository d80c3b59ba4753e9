#pragma once

#include "core/modules/application_module.h"
#include "modules/ball/ball_finder.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class GLFont;
class cModuleBallTracker;

// Image positions (full-image pixels) of the circles one camera saw during a run, in
// order of detection; later detections are dropped once it is full.
struct BallDetectionHistory {
  static constexpr int kCapacity = 200;
  std::array<double, kCapacity> x{};
  std::array<double, kCapacity> y{};
  int count = 0;
};

// One row of the process-wide results table.
struct BallTrackerResult {
  double serial = 0.0;
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;
  double rms = 0.0;
};

// Process-wide results of the last frame group, shared with the pane. Circles past the
// table's capacity are not listed. User-interface thread only.
constexpr int kBallTrackerResultCapacity = 100;
extern std::array<BallTrackerResult, kBallTrackerResultCapacity> BallTrackerResults;
extern int BallTrackerResultCount;
extern double AverageProcessingTime;  // milliseconds, over the last 100 processed groups

// What the module asks of its pane; the toolkit's pane implements it. The pane window is
// made on the first CreatePane (the module is built with the engine core, which may come
// before any toolkit); until then the module has no pane and calls nothing.
class cBallTrackerPaneLink {
 public:
  virtual ~cBallTrackerPaneLink() = default;
  virtual void* Window() = 0;             // the pane's window for the main frame
  virtual bool WindowVisible() = 0;       // has a window and it is shown
  virtual void RefreshCameraList() = 0;
  virtual void ShowResults() = 0;
};

// The "Ball Tracker" application module (ID 4): on every synchronised frame group it
// searches each camera's image for a ball with that camera's BallFinder, inside a search
// window around the projection of SearchPoint. Runs of a fixed number of frame groups
// record every camera's detections, from which StationaryBallPosition reports a ball
// that stayed still; raw tracking searches every frame group with no end. In mode 1 it
// first keeps the three cameras whose viewing rays agree best on the ball. Positions are
// capture-volume metres, image positions pixels of the camera's current window.
// Everything runs on the user-interface thread; no locks.
class cModuleBallTracker : public cApplicationModule {
 public:
  static constexpr int kModuleID = 4;
  static constexpr int kTemplateTag = 999;
  static constexpr int kHistoryFrames = 100;
  static constexpr double kEmptyTime = -99999.0;

  // The toolkit side supplies the pane and the overlay font; without them the module has
  // no pane and its overlay draws no text.
  using PaneMaker = cBallTrackerPaneLink* (*)(cModuleBallTracker& module, void* parent);
  using FontSource = const GLFont* (*)();
  static void SetPaneMaker(PaneMaker maker);
  static void SetOverlayFontSource(FontSource source);

  cModuleBallTracker();
  ~cModuleBallTracker() override;

  const char* ModuleName() override { return "Ball Tracker"; }
  int ModuleID() override { return kModuleID; }
  void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) override;
  // The finders' state over the camera's view, in the image's pixel coordinates; needs
  // the view's OpenGL context current.
  void DrawCameraView(Visorium::Camera* camera, Visorium::Frame* frame) override;
  double ProcessingTime() override { return mProcessingTime; }
  bool HasPane() override { return true; }
  void* CreatePane(void* parent) override;

  // 999 gives the template; a new camera's finder starts as a copy of it.
  BallFinder* FinderForCamera(int serial, bool create);
  // A run searches frame groups WarmUpFrames + 1 .. frames + WarmUpFrames - 1 and
  // completes on the next; always true.
  bool StartTracking(int frames);
  void SetSearchPoint(float x, float y, float z);
  void RestartCameraSelection(bool collect);
  // The mean image position of the one cluster of the run's detections (within 2 pixels)
  // that holds more than half the run's frame groups; false for none or several.
  bool StationaryBallPosition(int serial, float& x, float& y);
  // Pinhole image position (no distortion) of a world point in the frame's camera; false
  // without calibration, for a camera at height 0 and for points in its focal plane.
  static bool ProjectPoint(Visorium::Frame* frame, const double point[3], double out[2]);
  // Mode 1: keeps the three listed cameras whose viewing rays agree best (ray_consensus.h).
  void MatchDetections();

  cBallTrackerPaneLink* Pane() const { return mPane.get(); }

  std::map<int, BallDetectionHistory> mHistory;
  std::vector<std::unique_ptr<BallFinder>> mFinders;
  bool mRawTracking = false;
  int mFrameCounter = 0;
  double mProcessingTime = 0.0;  // seconds
  std::array<double, kHistoryFrames> mProcessingTimeHistory;  // milliseconds
  int mProcessingTimeIndex = 0;
  std::map<int, int> mLastImageSizes;  // by camera serial
  bool mRunArmed = false;
  bool mRunComplete = false;
  int mRunEndFrame = 0;
  int mWarmUpFrames = 5;
  bool mAnnotateImages = true;
  bool mReportResults = true;
  int mMode = 0;  // 0 record, 1 select cameras first, 3 circles become frame objects
  double mSearchPoint[3] = {0.0, 0.0, 0.0};
  float mSearchRadius = 0.5f;
  std::unique_ptr<BallFinder> mTemplateFinder;
  bool mCollectingCameras = true;
  std::vector<int> mSelectedCameras;

 private:
  void ComputeSearchWindow(BallFinder& finder, Visorium::Frame* frame, int width, int height);
  void SearchCamera(Visorium::Frame* frame);
  BallFinder* ExistingFinder(int serial);  // 999 the template; null when none
  static const GLFont* OverlayFont();      // null when no font source is set

  std::unique_ptr<cBallTrackerPaneLink> mPane;
};
