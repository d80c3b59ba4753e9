#pragma once

#include "camera/core/camera_module.h"
#include "camera/modules/point_list.h"
#include "camera/modules/settings_record.h"

#include <cstdint>

namespace Visorium {

// Settings of the projection module. Stored in the project as the 64-byte blob
// "projectionsettings" (little-endian): 0 enabled (byte) | 8 marker diameter |
// 16 imager width | 24 imager height | 32 focal length (doubles, mm) | 40 principal x |
// 48 principal y (doubles, pixels) | 56 image width | 60 image height (i32, pixels).
struct cModuleProjectionSettings {
  static constexpr int kRecordSize = 64;

  cModuleProjectionSettings() { Reset(); }
  void Reset();  // everything 0
  void Write(Core::cSerializer& out) const;
  bool Read(Core::cSerializer& in);  // false (unchanged) when the blob is short

  bool mEnabled;
  double mMarkerDiameter;
  cStoredImager mImager;
};

// Places each single marker of one camera in 3D along its ray, at the distance its
// apparent size implies for the known marker diameter. Called by the engine's
// per-camera wrapper: Reset, then AddPoint for every object of the frame.
class cModuleProjection : public cCameraModule {
 public:
  static constexpr double kDefaultMarkerDiameter = 11.1125;  // mm

  cModuleProjection();

  const cModuleProjectionSettings& Settings() const { return mSettings; }
  void SetSettings(const cModuleProjectionSettings& settings) { mSettings = settings; }

  void Reset() { mPoints.Clear(); }
  void AddPoint(float x, float y, float area);
  int PointCount() const { return mPoints.Count(); }
  void GetPoint(int i, double& x, double& y, double& z) const { mPoints.Get(i, x, y, z); }

 private:
  cModuleProjectionSettings mSettings;
  cPointList mPoints;
};

}  // namespace Visorium
