#pragma once

#include "camera/core/camera_module.h"
#include "camera/lens/vector_solver.h"
#include "camera/markers/camera_marker_tracker.h"
#include "camera/modules/point_list.h"
#include "camera/modules/settings_record.h"

#include <cstdint>

namespace Core {
class cVectorSelector;
}

namespace Visorium {

// Settings of the vector-tracking module: the marker clip's triangle and the camera's
// imager. Stored in the project as the 144-byte blob "vectorsettings" (little-endian):
//   0 enabled (byte) | 8 d12 | 16 d13 | 24 d23 | 32 imager width | 40 imager height |
//   48 focal length (doubles, mm) | 56 principal x | 64 principal y (doubles, pixels) |
//   72 image width | 76 image height (i32, pixels) | 80 52 bytes kept as read |
//   132 marker arrangement | 136 highlight the selected markers (i32) | 140 padding.
struct cModuleVectorSettings {
  static constexpr int kRecordSize = 144;
  static constexpr int kReservedSize = 52;
  static constexpr int kArrangementVectorLike = 0;  // "Vector-Like"
  static constexpr int kArrangementGrivetLike = 1;  // "Grivet Pro-Like"

  cModuleVectorSettings() { Reset(); }
  void Reset();
  void Write(Core::cSerializer& out) const;
  // False (record unchanged) when fewer than kRecordSize bytes remain.
  bool Read(Core::cSerializer& in);

  bool mEnabled;
  double mDistance12;  // "Distance12 (mm)"
  double mDistance13;  // "Distance13 (mm)"
  double mDistance23;  // "Distance23 (mm)"
  cStoredImager mImager;
  uint8_t mReserved[kReservedSize];
  int32_t mArrangement;
  int32_t mHighlightSelected;
};

// Vector tracking in one camera: tracks the 2D markers from frame to frame, selects the
// three markers of the clip and solves their 3D positions (mm, camera coordinates).
// Not on the camera's frame path: the engine's per-camera wrapper calls NextFrame,
// AddMarker for every object, then Process, once per frame on its frame thread.
class cModuleVector : public cCameraModule {
 public:
  cModuleVector();
  ~cModuleVector() override;
  cModuleVector(const cModuleVector&) = delete;
  cModuleVector& operator=(const cModuleVector&) = delete;

  const cModuleVectorSettings& Settings() const { return mSettings; }
  void SetSettings(const cModuleVectorSettings& settings);

  void NextFrame();
  void AddMarker(float x, float y, float area, int width, int height);
  // Three points when the clip was found this frame, none otherwise.
  void Process();

  int PointCount() const { return mPoints.Count(); }
  void GetPoint(int i, double& x, double& y, double& z) const { mPoints.Get(i, x, y, z); }
  // The pixels of the three selected markers of the last solve; zeros for other i.
  void GetImagePoint(int i, float& x, float& y) const;
  // Appends the point at distance (mm) along the ray of pixel (x, y).
  void AddPointAtDistance(float x, float y, double distance);

 private:
  cModuleVectorSettings mSettings;
  Core::cCameraMarkerTracker mTracker;
  Core::cVectorSelector* mSelector;  // owned by mTracker
  cVectorSolver mSolver;
  cPointList mPoints;
  float mImagePoints[6] = {};
};

}  // namespace Visorium
