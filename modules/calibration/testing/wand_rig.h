#pragma once

#include "camera/core/camera.h"
#include "camera/frames/frame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A wand-waving rig for tests and benchmarks of calibration tools: N simulated cameras
// with known poses and lenses on a ring around a capture volume, and a three-marker wand
// of known length waved through the volume. Each frame group is a pure function of the
// configuration and its number (seeded generators), so any frame group can be replayed.
//
// World units are metres, y is up; pixels have (0, 0) at the top-left. Camera model of
// the calibration engine: orientation R and position T map camera coordinates c to world
// as R c + T, the camera looks along -z, a world point projects to the ideal pixel
// (fx xc / zc + cx, fy yc / zc + cy), and an observed pixel p is corrected to the ideal
// one by the radial factor s = 1 + k1 r^2 + k2 r^4 + k3 r^6 of its normalised offset.
namespace CalibrationTesting {

using Vec3 = std::array<double, 3>;

struct WandRigConfig {
  int cameras = 8;
  double noisePixels = 0.1;   // standard deviation per axis of every centroid
  uint32_t seed = 1;
  double ringRadius = 4.0;    // metres from the volume's vertical axis
  double lowHeight = 2.2;     // cameras alternate between the two heights
  double highHeight = 3.0;
  double volumeHalfWidth = 1.05;  // the wand's centre sweeps +-this in x and z
  int imageWidth = 1280;
  int imageHeight = 1024;
  double focal = 752.0;       // pixels; the engine's automatic lens starts at 740
  double k1 = 0.02;
  double k2 = -0.005;
  double imagerWidthMM = 6.144;
  double imagerHeightMM = 4.9152;
  int revision = 12;
  double wandLength = 0.5;    // metres
  double centreOffset = 0.175;  // middle marker to the near end
  double markerRadius = 0.012;  // metres
  double frameRate = 100.0;   // frame groups per second
  int stationaryBlobs = 1;    // per camera: reflections that never move
  int strayBlobs = 1;         // per camera and frame: misshapen blobs at random places
};

// A camera device of the rig: identity, imager and factory lens as the engine reads them;
// commands are dropped (no device behind it).
class cRigDevice : public Visorium::Camera {
 public:
  cRigDevice(int hardwareId, int revision, int width, int height, double imagerWidthMM,
             double imagerHeightMM);

  void QueueCommand(Visorium::cCameraCommand* command) override;
  int HardwareID() override { return mRigHardwareId; }
  bool IsMultiImager() override { return mMultiImager; }
  double ImagerWidthMM() override { return mImagerWidthMM; }
  double ImagerHeightMM() override { return mImagerHeightMM; }
  // Principal point at the image centre, focal length 740, no distortion.
  void GetDefaultLens(Visorium::LensDistortion& lens) override;

  void SetRigHardwareId(int id) { mRigHardwareId = id; }
  void SetMultiImager(bool on) { mMultiImager = on; }
  void SetRigVideoType(int type) { mVideoType = type; }
  void SetRigRevision(int revision) { mRevision = revision; }

 private:
  int mRigHardwareId;
  bool mMultiImager = false;
  double mImagerWidthMM;
  double mImagerHeightMM;
};

struct RigCamera {
  Vec3 position{};
  double orientation[9]{};  // row-major, camera to world
  double fx = 0.0, fy = 0.0, cx = 0.0, cy = 0.0, k1 = 0.0, k2 = 0.0;
  int width = 0, height = 0;

  // Observed pixel of a world point; false behind the camera or outside the image.
  bool Observe(const Vec3& world, double& x, double& y, double& depth) const;
};

struct WandPose {
  Vec3 a{}, b{}, c{};  // far end, middle, near end
};

class cWandRig {
 public:
  explicit cWandRig(const WandRigConfig& config);
  ~cWandRig();

  const WandRigConfig& Config() const { return mConfig; }
  int CameraCount() const { return static_cast<int>(mTruth.size()); }
  const RigCamera& Truth(int i) const { return mTruth[i]; }
  cRigDevice* Device(int i) { return mDevices[i].get(); }

  WandPose Wand(int number) const;
  double Time(int number) const { return number / mConfig.frameRate; }
  // Fills the rig's frames with frame group `number` (frame id = number) and returns
  // them, one per camera in camera order; valid until the next call.
  Visorium::Frame** FrameGroup(int number);
  // Frame groups first .. first + count - 1 through the engine's intake.
  template <class Engine>
  void Feed(Engine& engine, int first, int count, int group = 0) {
    for (int k = first; k < first + count; ++k) engine.AddFrameGroup(Time(k), group, CameraCount(), FrameGroup(k));
  }

 private:
  WandRigConfig mConfig;
  std::vector<RigCamera> mTruth;
  std::vector<std::unique_ptr<cRigDevice>> mDevices;
  std::vector<std::unique_ptr<Visorium::Frame>> mFrames;
  std::vector<Visorium::Frame*> mFramePointers;
  std::vector<std::vector<std::array<double, 2>>> mStationary;  // per camera
};

// Solved camera poses against the truth after the best similarity transform.
struct PoseComparison {
  double scale = 0.0;
  double maxPositionError = 0.0;  // metres
  double meanPositionError = 0.0;
  double maxAngleError = 0.0;     // degrees
  double meanAngleError = 0.0;
};
// positions[i] and orientations[i] (row-major) of camera i, in the rig's camera order.
PoseComparison ComparePoses(const cWandRig& rig, const std::vector<Vec3>& positions,
                            const std::vector<std::array<double, 9>>& orientations);

}  // namespace CalibrationTesting
