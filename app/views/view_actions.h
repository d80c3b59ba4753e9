#pragma once

#include <cstdint>

struct cApplicationSettings;

// The mouse actions of the 3D views and what they read of the application options. Plain
// maths, no window: the view feeds them client coordinates (pixels, y down) and reads the
// orbit angles (degrees) and target (scene units) back.

// The options the mouse handling reads, with the settings record's defaults.
struct cViewMouseOptions {
  // 3D: 0 "Select", 1 "Pan Viewport", 2 "Rotate Viewport".
  int sceneLeft = 0, sceneRight = 2, sceneMiddle = 1;
  // 2D: 1 "Pan Viewport", 3 "Draw Mask".
  int cameraLeft = 3, cameraMiddle = 1;
  double panSensitivity = 100.0;     // percent
  double rotateSensitivity = 100.0;  // percent
  bool invertPan = false, invertRotate = false, zoomToMouse = true;

  static cViewMouseOptions From(const cApplicationSettings& settings);
};

class UIAction {
 public:
  virtual ~UIAction() = default;
  virtual void Begin(int x, int y) = 0;
  virtual void End(int x, int y) = 0;
};

// Orbit by dragging: the angles move by half a degree per pixel times the squared
// sensitivity.
class RotateAction : public UIAction {
 public:
  void Begin(int x, int y) override;
  void End(int x, int y) override;
  virtual void Move(int x, int y, const cViewMouseOptions& options);

  float pitch = 25.0f;
  float yaw = 20.0f;
  float startYaw = 0.0f, startPitch = 0.0f;
  int32_t startX = 0, startY = 0;
  bool active = false;
};

// Moves the orbit target in the view's plane: 0.05 scene units per pixel times the
// squared sensitivity, turned by the orbit angles.
class PanAction : public UIAction {
 public:
  void Begin(int x, int y) override;
  void End(int x, int y) override;
  void Move(int x, int y, float pitch, float yaw, const cViewMouseOptions& options);

  float target[3] = {0, 0, 0};
  float startTarget[3] = {0, 0, 0};
  int32_t startX = 0, startY = 0;
  bool active = false;
};

// The rubber band: done marks a finished band waiting to be picked.
class SelectionAction : public UIAction {
 public:
  void Begin(int x, int y) override;
  void End(int x, int y) override;

  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool active = false;
  bool done = false;
};
