#pragma once

#include <cstdint>

// Set-up of an OpenGL view for one frame of the 3D scene: clear, projection and
// model-view transform by view type. The engine core keeps a cSceneViewState and draws
// the scene content afterwards in the coordinates set here (scaled by 5 on all axes).

// View types of the application's viewports.
enum eSceneViewType : int {
  ViewPerspective = 0,
  ViewFixed = 1,
  ViewTop = 3,
  ViewLeft = 4,
  ViewRight = 5,
  ViewBottom = 6,
  ViewFront = 7,
  ViewBack = 8,
  ViewUnitSquare = 10,
  ViewPixels = 11,
  ViewCamera = 12,
  ViewVector = 13,
  ViewTrackable = 14,
};

// What the set-up needs of a camera.
class cViewCamera {
 public:
  virtual ~cViewCamera() = default;
  // Multiplies the current matrix by the camera's view transform (its calibrated
  // orientation and position).
  virtual void ApplyViewTransform() const = 0;
  // The pose of the camera's vector processing when its settings are enabled: three
  // angles in degrees and a position in millimetres; false when disabled.
  virtual bool VectorPose(float angles[3], float position[3]) const = 0;
};

// A trackable's last solution: angles in degrees, position in metres.
struct cTrackablePose {
  float yaw, pitch, roll;
  float x, y, z;
};

// What the set-up records for the overlays drawn afterwards.
struct cSceneViewState {
  uint32_t sceneBackgroundColor = 0;  // 0x00BBGGRR
  int viewWidth = 0;
  int viewHeight = 0;
  const cViewCamera* viewCamera = nullptr;  // the camera a camera view shows
  // The matrices the set-up left, column-major: picking in this view must project as the
  // scene was drawn, whatever the overlays set afterwards.
  bool matricesSet = false;
  double projection[16] = {};
  double modelView[16] = {};
};

// Needs a current OpenGL context; leaves the model-view matrix selected. camera and
// trackable may be null.
void SetupView(cSceneViewState& state, int viewType, int width, int height, float angleY, float angleX, float panX,
               float panY, float panZ, float zoom, const cViewCamera* camera, const cTrackablePose* trackable);

// The vertical field of view in degrees of a view type at a zoom.
float ViewFieldOfView(int viewType, float zoom);
