#pragma once

#include "tracking/core/calibration_record.h"
#include "tracking/core/camera_param.h"
#include "tracking/core/ray.h"

#include <array>
#include <memory>
#include <vector>

namespace PointCloudTesting {

// Pinhole cameras (no distortion) aimed at a target, and rays through chosen world
// points, for tests of single stages.
struct PinholeCamera {
  Vec3 position, right, up, forward;
  CCameraParam param;
  static constexpr float kF = 800.0f, kCx = 320.0f, kCy = 240.0f;

  PinholeCamera(int number, const Vec3& where, const Vec3& target) : position(where) {
    forward.Sub(target, where);
    forward.Normalize();
    right.Cross(Vec3(0, 1, 0), forward);
    right.Normalize();
    up.Cross(forward, right);
    const Vec3 c0(-right.x, -right.y, -right.z);
    const Vec3 c2(-forward.x, -forward.y, -forward.z);
    const std::array<float, 9> R{c0.x, up.x, c2.x, c0.y, up.y, c2.y, c0.z, up.z, c2.z};
    param = CCameraParam(1000 + number,
                         CameraCalibrationRecord::FromCameraModel(640, 480, kF, kF, kCx, kCy, 0, 0, 0, R,
                                                                  {where.x, where.y, where.z}));
    param.SetCameraNumber(number);
  }

  Vec2 Pixel(const Vec3& world) const {
    Vec3 c;
    c.Sub(world, position);
    const float z = c.Dot(forward);
    return Vec2(kF * c.Dot(right) / z + kCx, -kF * c.Dot(up) / z + kCy);
  }

  // A ray through the world point; id is the 2D point's id, label the carried 3D label.
  CRay* RayTo(const Vec3& world, int id, int label = 0, int area = 0, int carried = 0) const {
    const Vec2 pixel = Pixel(world);
    C2DPoint point(id, pixel.x, pixel.y, carried);
    point.SetLabel(label);
    point.SetArea(area);
    return new CRay(point, param);
  }
};

// Owns the cameras and every ray made through it; working sets are views per slot.
class RayRig {
 public:
  explicit RayRig(const std::vector<Vec3>& positions, const Vec3& target = Vec3(0, 0, 0)) {
    for (size_t i = 0; i < positions.size(); ++i) {
      mCameras.push_back(std::make_unique<PinholeCamera>(static_cast<int>(i + 1), positions[i], target));
      mWorking.Add(new CRaySet(false));
    }
  }
  const PinholeCamera& Camera(int slot) const { return *mCameras[slot]; }
  // A ray of camera slot through world, appended to the slot's working set.
  CRay* Add(int slot, const Vec3& world, int label = 0, int area = 0, int carried = 0) {
    CRay* ray = mCameras[slot]->RayTo(world, ++mNextId, label, area, carried);
    mRays.Add(ray);
    mWorking.GetAt(slot)->Add(ray);
    return ray;
  }
  CRaySetArray& Working() { return mWorking; }
  int WorkingCount(int slot) const { return mWorking.GetAt(slot)->GetCount(); }
  void Params(CPointerArray<CCameraParam>& out) const {
    out.SetOwnItems(false);
    for (const auto& c : mCameras) out.Add(&c->param);
  }

 private:
  std::vector<std::unique_ptr<PinholeCamera>> mCameras;
  CRaySet mRays{true};
  CRaySetArray mWorking{true};
  int mNextId = 0;
};

}  // namespace PointCloudTesting
