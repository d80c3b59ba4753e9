#pragma once

#include "tracking/core/calibration_record.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/testing/synthetic_rig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The point-cloud engine on the synthetic rig, for tests and benchmarks: calibration
// blocks of the rig's cameras and frame intake of its observations.

namespace PointCloudTesting {

// A calibration block written field by field, little-endian.
class BlockBuilder {
 public:
  explicit BlockBuilder(int version = 2, int count = 0) : mBytes(CalibrationBlock::kSize, 0) {
    PutInt(0, version);
    PutInt(4, count);
  }
  BlockBuilder& Settings(int minimumRays, float residual, float minimumLength, float maximumLength, float angle) {
    PutInt(8, minimumRays);
    PutFloat(12, residual);
    PutFloat(16, minimumLength);
    PutFloat(20, maximumLength);
    PutFloat(24, angle);
    return *this;
  }
  BlockBuilder& Camera(int i, int cameraId, const CameraCalibrationRecord& record) {
    record.Write(mBytes.data() + CalibrationBlock::kCameraRecords + CameraCalibrationRecord::kSize * i);
    PutInt(CalibrationBlock::kIdentityRecords + CalibrationBlock::kIdentitySize * i, cameraId);
    return *this;
  }
  BlockBuilder& Count(int count) {
    PutInt(4, count);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

  void PutInt(size_t at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) mBytes[at + b] = static_cast<uint8_t>(u >> (8 * b));
  }
  void PutFloat(size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutInt(at, static_cast<int32_t>(u));
  }

 private:
  std::vector<uint8_t> mBytes;
};

// A rig whose lens the calibration record carries exactly (radial terms k1, k2 only).
inline SyntheticRig::RigConfig RecordableRig(int cameras, int markers, uint32_t seed = 1) {
  SyntheticRig::RigConfig config;
  config.cameras = cameras;
  config.markers = markers;
  config.seed = seed;
  config.k3 = 0.0;
  config.p1 = 0.0;
  config.p2 = 0.0;
  return config;
}

inline std::vector<uint8_t> RigBlock(const SyntheticRig::cSyntheticRig& rig, int minimumRays = 3,
                                     float residual = 0.02f) {
  BlockBuilder builder(2, rig.CameraCount());
  builder.Settings(minimumRays, residual, 0.2f, 10.0f, 0.17453294f);
  for (int c = 0; c < rig.CameraCount(); ++c) builder.Camera(c, rig.Camera(c).id, rig.Camera(c).Record());
  return builder.Bytes();
}

// Every camera's observations of the frame as one camera frame each, stamped with time
// (seconds; must grow from frame to frame). A camera frame holds at most 254 points (the
// queue's limit): a camera that sees more hands over that many spread evenly over its
// observations (which come in image row order), so every part of the volume keeps
// about the same share of its views. Taking the first 254 rows instead would blind
// every camera to the bottom of its image, and the markers low in the volume, seen by
// too few cameras, would leave their rays to chance crossings.
inline void Feed(CPointCloud& cloud, const SyntheticRig::cSyntheticRig& rig,
                 const SyntheticRig::RigFrame& frame, float time) {
  for (int c = 0; c < rig.CameraCount(); ++c) {
    const auto& observations = frame.observations[c];
    const int total = static_cast<int>(observations.size());
    const int n = std::min(total, CPointCloud::kCapacity - 1);
    const int id = rig.Camera(c).id;
    C2DPointSet* set = cloud.BeginCameraFrame(id, n);
    if (!set) continue;
    for (int i = 0; i < n; ++i) {
      // The observation's index is its identifier, as with every observation handed over.
      const int k = static_cast<int>(static_cast<int64_t>(i) * total / n);
      const auto& o = observations[k];
      set->SetPoint(i, k + 1, o.x, o.y, static_cast<int32_t>(o.area));
    }
    set->SetTime(time);
    set->SetFrameId(frame.number & 0xFF);
    set->SetCameraId(id);
    cloud.EndCameraFrame(id);
  }
}

}  // namespace PointCloudTesting
