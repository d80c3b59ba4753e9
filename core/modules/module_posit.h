#pragma once

#include "camera/core/camera_module.h"

#include <memory>

namespace Core {
class cCameraMarkerTracker;
}

namespace Visorium {

// Settings of the single-camera pose module (filled by its tracker camera from the
// camera and its calibrated model).
struct cModulePOSITSettings {
  bool enabled = false;
  double imagerWidthMM = 0.0;
  double imagerHeightMM = 0.0;
  double focalLengthMM = 4.61;
  double principalX = 0.0;   // pixels
  double principalY = 0.0;
  int32_t imageWidth = 0;    // pixels
  int32_t imageHeight = 0;
  int32_t further = 1;       // not read here
};

// Finds a four-marker pattern among one camera's 2D markers (a straight wand plus one
// marker) and solves the pattern's pose from that camera alone with POSIT. Per camera
// frame the owner calls NextFrame, AddMarker for each 2D object, then Update. Results
// are the four pattern points in the camera's frame, in the model's millimetres, in the
// POSIT frame whose x and y point opposite to the image's (the image points enter as
// -(x - principal x), -(y - principal y)). Owned by a tracker camera; one thread.
class cModulePOSIT : public cCameraModule {
 public:
  static constexpr int kMaxResults = 512;
  static constexpr int kMaxIterations = 600;
  static constexpr double kEpsilon = 1e-5;

  cModulePOSIT();
  ~cModulePOSIT() override;
  cModulePOSIT(const cModulePOSIT&) = delete;
  cModulePOSIT& operator=(const cModulePOSIT&) = delete;

  const cModulePOSITSettings& Settings() const { return mSettings; }
  void SetSettings(const cModulePOSITSettings& settings);

  void NextFrame();
  float AddMarker(float x, float y, float area, int width, int height);
  void Update();

  int ResultCount() const { return mResultCount; }
  // 0, 0, 0 outside the results.
  void ResultPoint(int index, float& x, float& y, float& z) const;
  // Image point 0, 1 or 2 of the last accepted selection; any other value the fourth.
  void ImagePoint(int which, float& x, float& y) const;

  // The centred pattern model, millimetres.
  static const float (&Model())[4][3];
  // POSIT over the four model points: image points relative to the principal point
  // (pixels), focal length in pixels. Rotation row-major and translation such that a
  // model point m lies at rotation x m + translation. False when the points are
  // degenerate.
  static bool Posit(const float image[4][2], double focalPixels, double rotation[9], double translation[3]);

 private:
  cModulePOSITSettings mSettings;
  std::unique_ptr<Core::cCameraMarkerTracker> mTracker;
  float mResults[3][kMaxResults] = {};
  int mResultCount = 0;
  float mImagePoints[4][2] = {};
};

}  // namespace Visorium
