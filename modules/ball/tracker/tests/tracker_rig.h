#pragma once

// Simulated grayscale cameras around a ball for the tracker's tests: pinhole cameras with
// calibrations the engine facade reports, each delivering a rendered image of the ball
// where its calibration projects it. No device and no threads.
#include "core/modules/module_interface.h"
#include "modules/ball/testing/synthetic_balls.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "render/testing/fake_camera_views.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace TrackerTesting {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFocal = 600.0;        // pixels
constexpr double kBallRadius = 0.0214;  // metres

struct Vec {
  double x = 0, y = 0, z = 0;
};
inline Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec Scale(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(Vec a) { return std::sqrt(Dot(a, a)); }
inline Vec Unit(Vec a) { return Scale(a, 1.0 / Length(a)); }

class RigCamera : public ViewsTest::SensorCamera {
 public:
  RigCamera(int serial, int revision) : SensorCamera(kWidth, kHeight, revision) { mSerial = serial; }
};

struct Calibration {
  Vec position;
  double orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major; column k is camera axis k
  bool readable = true;
};

// The engine facade of the rig: cameras by serial and their calibrations.
class RigFacade : public cModuleInterface {
 public:
  Visorium::Camera* CameraBySerial(int serial) override {
    for (auto& [camera, calibration] : mCameras)
      if (camera->Serial() == serial) return camera;
    return nullptr;
  }
  bool GetCameraCalibration(Visorium::Camera* camera, Visorium::LensDistortion& lens, double position[3],
                            double orientation[9]) override {
    auto found = mCameras.find(camera);
    if (found == mCameras.end() || !found->second.readable) return false;
    lens.cx = kWidth / 2.0;
    lens.cy = kHeight / 2.0;
    lens.fx = kFocal;
    lens.fy = -kFocal;  // the sign of a mirrored model; only its size is used
    const Calibration& c = found->second;
    position[0] = c.position.x, position[1] = c.position.y, position[2] = c.position.z;
    for (int i = 0; i < 9; ++i) orientation[i] = c.orientation[i];
    return true;
  }
  std::map<Visorium::Camera*, Calibration> mCameras;
};

// A camera at `position` looking at `target`, up roughly along the third axis.
inline Calibration LookingAt(Vec position, Vec target) {
  Calibration c;
  c.position = position;
  const Vec forward = Unit(Sub(target, position));
  const Vec right = Unit(Cross(forward, Vec{0, 0, 1}));
  const Vec down = Cross(forward, right);
  // c = -R^T (p - C): the third camera axis is -forward so that points ahead have c2 > 0.
  const Vec axes[3] = {Scale(right, -1.0), Scale(down, -1.0), Scale(forward, -1.0)};
  for (int k = 0; k < 3; ++k) {
    c.orientation[0 * 3 + k] = axes[k].x;
    c.orientation[1 * 3 + k] = axes[k].y;
    c.orientation[2 * 3 + k] = axes[k].z;
  }
  return c;
}

// Pinhole image position of a world point (no distortion), as the tracker projects it.
inline bool Project(const Calibration& c, Vec point, double& u, double& v, double* depth = nullptr) {
  const Vec d = Sub(point, c.position);
  double cam[3];
  for (int k = 0; k < 3; ++k)
    cam[k] = -(c.orientation[k] * d.x + c.orientation[3 + k] * d.y + c.orientation[6 + k] * d.z);
  if (cam[2] <= 0.0) return false;
  u = kWidth / 2.0 + cam[0] / cam[2] * kFocal;
  v = kHeight / 2.0 + cam[1] / cam[2] * kFocal;
  if (depth) *depth = cam[2];
  return true;
}

// Cameras on a ring around the ball, their facade installed for the test's lifetime.
class Rig {
 public:
  Rig() : mFacade(new RigFacade) { cModuleInterface::Replace(mFacade); }
  ~Rig() {
    cModuleInterface::Replace(nullptr);
    for (auto& f : mFrames) f->SetCamera(nullptr);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Adds a camera; an image offset (pixels) moves the ball it sees away from the truth.
  RigCamera& AddCamera(int serial, Calibration calibration, int revision = 11, double offsetU = 0.0) {
    mCameras.push_back(std::make_unique<RigCamera>(serial, revision));
    mFacade->mCameras[mCameras.back().get()] = calibration;
    mOffsets.push_back(offsetU);
    mFrames.push_back(std::make_unique<Visorium::Frame>());
    mFrames.back()->SetCamera(mCameras.back().get());
    return *mCameras.back();
  }

  // n cameras on a ring of the given radius and height around the ball.
  void AddRing(int n, int firstSerial, Vec ball, double radius, double height) {
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * i / n + 0.3;
      const Vec at{ball.x + radius * std::cos(a), ball.y + radius * std::sin(a), height};
      AddCamera(firstSerial + i, LookingAt(at, ball));
    }
  }

  // One frame group showing the ball: a grayscale image per camera. Extra discs are
  // placed relative to the ball's image.
  std::vector<Visorium::Frame*> Shoot(Vec ball, std::vector<BallTesting::Disc> extra = {}) {
    std::vector<Visorium::Frame*> frames;
    for (size_t i = 0; i < mCameras.size(); ++i) {
      BallTesting::Scene scene;
      double u = 0, v = 0, depth = 1;
      if (Project(mFacade->mCameras[mCameras[i].get()], ball, u, v, &depth))
        scene.discs.push_back({u + mOffsets[i], v, kBallRadius * kFocal / depth, 230});
      for (BallTesting::Disc disc : extra) scene.discs.push_back({u + disc.x, v + disc.y, disc.radius, disc.level});
      const BallTesting::Image image = BallTesting::Render(scene);
      Visorium::Frame& frame = *mFrames[i];
      frame.SetFrameType(Visorium::Frame::kTypeGrayscale);
      frame.SetObjectCount(0);
      frame.AllocateImage(image.Size(), false);
      frame.CopyImage(image.pixels.data());
      frames.push_back(&frame);
    }
    return frames;
  }

  RigFacade& Facade() { return *mFacade; }
  Calibration& CalibrationOf(int index) { return mFacade->mCameras[mCameras[index].get()]; }
  RigCamera& Camera(int index) { return *mCameras[index]; }
  Visorium::Frame& FrameOf(int index) { return *mFrames[index]; }

 private:
  RigFacade* mFacade;  // owned by the facade singleton while installed
  std::vector<std::unique_ptr<RigCamera>> mCameras;
  std::vector<double> mOffsets;
  std::vector<std::unique_ptr<Visorium::Frame>> mFrames;
};

// One frame group through the tracker.
inline void Process(cModuleBallTracker& tracker, std::vector<Visorium::Frame*> frames) {
  tracker.ProcessFrameGroup(0.0, 0, static_cast<int>(frames.size()), frames.data());
}

}  // namespace TrackerTesting
