/*
 * Turns mouse drags in pixels into orbit angles, a pan target and a selection rectangle. Begin
 * stores the pointer and the current value, and every Move works from that start instead of adding
 * to the last result, so rounding does not build up and returning to the first pixel restores the
 * value. Move does nothing until Begin has run, and End only stops the drag or closes the band.
 */
#include "app/views/view_actions.h"

#include "core/settings/settings_records.h"

#include <cmath>

cViewMouseOptions cViewMouseOptions::From(const cApplicationSettings& s) {
  cViewMouseOptions o;
  o.sceneLeft = s.sceneLeftButton;
  o.sceneRight = s.sceneRightButton;
  o.sceneMiddle = s.sceneMiddleButton;
  o.cameraLeft = s.cameraViewLeftButton;
  o.cameraMiddle = s.cameraViewMiddleButton;
  o.panSensitivity = s.panSensitivity;
  o.rotateSensitivity = s.rotateSensitivity;
  o.invertPan = s.invertPan != 0;
  o.invertRotate = s.invertRotate != 0;
  o.zoomToMouse = s.zoomToMouse != 0;
  return o;
}

void RotateAction::Begin(int x, int y) {
  active = true;
  startX = x;
  startY = y;
  startYaw = yaw;
  startPitch = pitch;
}

void RotateAction::End(int, int) { active = false; }

void RotateAction::Move(int x, int y, const cViewMouseOptions& options) {
  if (!active) return;
  const double s = options.rotateSensitivity / 100.0;
  const double g = options.invertRotate ? -1.0 : 1.0;
  pitch = static_cast<float>(startPitch + g * (y - startY) * 0.5 * s * s);
  yaw = static_cast<float>(startYaw + g * (x - startX) * 0.5 * s * s);
}

void PanAction::Begin(int x, int y) {
  active = true;
  startX = x;
  startY = y;
  for (int i = 0; i < 3; ++i) startTarget[i] = target[i];
}

void PanAction::End(int, int) { active = false; }

void PanAction::Move(int x, int y, float pitch, float yaw, const cViewMouseOptions& options) {
  if (!active) return;
  const double s = options.panSensitivity / 100.0;
  double m = (x - startX) * 0.05 * s * s;
  double o = (y - startY) * 0.05 * s * s;
  // The formulas below subtract m from x, so flipping both signs makes x follow a drag to the
  // right, while a drag down lowers y: 20 pixels give o = -1.
  if (!options.invertPan) m = -m, o = -o;
  const double d = yaw / -57.3, p = pitch / -57.3;
  target[0] = static_cast<float>(startTarget[0] - m * std::cos(d) + o * std::sin(d) * std::sin(p));
  target[1] = static_cast<float>(startTarget[1] + o * std::cos(p));
  target[2] = static_cast<float>(startTarget[2] + m * std::sin(d) + o * std::sin(p) * std::cos(d));
}

void SelectionAction::Begin(int x, int y) {
  active = true;
  x0 = x1 = x;
  y0 = y1 = y;
}

void SelectionAction::End(int x, int y) {
  active = false;
  x1 = x;
  y1 = y;
  done = true;
}
