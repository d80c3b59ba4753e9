/*
 * Turns mouse messages into movements of an orbit camera, keeps its matrices up to date, and
 * converts between pixels and world rays for picking; the light code turns two light points with
 * the viewing direction. Init must run before the camera is used. A button press saves the pose,
 * and Orbit and Pan then compute each move from that saved pose and the whole drag distance, so
 * rounding does not build up. Zoom and AutoRotate step from the current pose instead. Vectors are
 * rows, so viewProjection is view times projection and must be multiplied again whenever either
 * changes.
 */
#include "app/views/stage/c3d_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Extent is the visible height in world units: extent 2 with aspect 1.5 shows 3 by 2 units. Depth
// is z * 0.005 + 0.5, so view depths from -100 to 100 map to 0..1 and things behind the eye are
// still drawn.
void Orthographic(Mat4& out, float extent, float aspect) {
  out.Set(2.0f / (extent * aspect), 0, 0, 0, 0, 2.0f / extent, 0, 0, 0, 0, 0.005f, 0, 0, 0, 0.5f, 1);
}

Vec3 Scaled(const Vec3& v, float s) { return Vec3(v.x * s, v.y * s, v.z * s); }
Vec3 Plus(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Minus(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

C3DView::C3DView() {
  view.Identity();
  projection.Identity();
  viewProjection.Identity();
  labelView.Identity();
  overlayProjection.Identity();
  // Gives Restore a complete snapshot even before Init has run.
  Save();
}

void C3DView::BuildOverlayProjection() {
  const float aspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
  // Shows y from -1 to 1 and x from -aspect to aspect, so overlay shapes keep their proportions.
  // Depths of about 0.01 to 30 map to 0..1.
  overlayProjection.Set(1.0f / aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.0333444f, 0, 0, 0, -0.000333444f, 1);
}

void C3DView::BuildProjection() {
  const float aspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
  if (perspective)
    MatrixPerspectiveFovLH(projection, fov, aspect, kNear, farPlane);
  else
    Orthographic(projection, eye.Length(), aspect);
}

void C3DView::RebuildMatrices() {
  MatrixLookAtLH(view, eye, target, up);
  BuildProjection();
  Mat4::Multiply(viewProjection, view, projection);
}

void C3DView::Init(int width, int height) {
  eye.Set(-0.5f, 1.0f, -2.0f);
  target.Set(0, 0, 0);
  up.Set(0, 1, 0);
  // At least one pixel each way, since a minimised window may report 0 and the height divides in
  // every aspect ratio.
  viewportWidth = std::max(width, 1);
  viewportHeight = std::max(height, 1);
  MatrixLookAtLH(view, eye, target, up);
  MatrixPerspectiveFovLH(projection, fov, static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight),
                         kNear, farPlane);
  Mat4::Multiply(viewProjection, view, projection);
  MatrixLookAtLH(labelView, Vec3(0, 0, -10), Vec3(0, 0, 0), Vec3(0, 1, 0));
  BuildOverlayProjection();
  dragStartX = dragStartY = 0;
  Save();
}

void C3DView::Resize(int width, int height) {
  viewportWidth = std::max(width, 1);
  viewportHeight = std::max(height, 1);
  BuildProjection();
  Mat4::Multiply(viewProjection, view, projection);
  BuildOverlayProjection();
  // Pan casts its rays from the snapshot, which must therefore hold the projection for the new
  // size. This also makes the current pose the base of a drag that is still running.
  Save();
}

// The snapshot leaves out the viewport size, the perspective flag and the drag start, so Restore
// does not bring those back.
void C3DView::Save() {
  saved.eye = eye;
  saved.target = target;
  saved.up = up;
  saved.fov = fov;
  saved.view = view;
  saved.projection = projection;
  saved.viewProjection = viewProjection;
  saved.labelView = labelView;
  saved.overlayProjection = overlayProjection;
  saved.farPlane = farPlane;
}

void C3DView::Restore() {
  eye = saved.eye;
  target = saved.target;
  up = saved.up;
  fov = saved.fov;
  view = saved.view;
  projection = saved.projection;
  viewProjection = saved.viewProjection;
  labelView = saved.labelView;
  overlayProjection = saved.overlayProjection;
  farPlane = saved.farPlane;
}

// Any message that is not a left or right button one is read as the middle button.
int32_t C3DView::ModeOf(uint32_t message) const {
  switch (message) {
    case kLButtonDown:
    case kLButtonUp:
      return buttonModes[0];
    case kRButtonDown:
    case kRButtonUp:
      return buttonModes[1];
    default:
      return buttonModes[2];
  }
}

bool C3DView::HandleMouse(uint32_t message, uint32_t keyFlags, int x, int y) {
  switch (message) {
    case kLButtonDown:
    case kRButtonDown:
    case kMButtonDown: {
      // A negative button mode means the same action with the drag inverted, so the sign is
      // dropped where just the kind of action matters. Selection returns false, which leaves the
      // click to the caller.
      const int32_t mode = std::abs(ModeOf(message));
      if (mode == kButtonSelect) return false;
      if (mode == kButtonPan || mode == kButtonOrbit) BeginDrag(x, y);
      return true;
    }
    case kLButtonUp:
    case kRButtonUp:
    case kMButtonUp: {
      const int32_t mode = std::abs(ModeOf(message));
      if (mode == kButtonSelect) return false;
      if (mode == kButtonPan || mode == kButtonOrbit) EndDrag();
      return true;
    }
    case kMouseMove: {
      const uint32_t pressed[3] = {keyFlags & kKeyLButton, keyFlags & kKeyRButton, keyFlags & kKeyMButton};
      const bool shift = (keyFlags & kKeyShift) != 0;
      // Pan is tried before orbit, whichever buttons hold them, so pressing both pans. The choice
      // rests on the button flags of this message, not on dragState.
      const int32_t order[4] = {kButtonPan, -kButtonPan, kButtonOrbit, -kButtonOrbit};
      for (int32_t wanted : order) {
        for (int b = 0; b < 3; ++b) {
          if (!pressed[b] || buttonModes[b] != wanted) continue;
          if (std::abs(wanted) == kButtonPan)
            Pan(x, y, panPercent, wanted < 0);
          else
            Orbit(x, y, orbitPercent, wanted < 0, shift);
          return true;
        }
      }
      return false;
    }
    case kMouseWheel: {
      // One notch (120) at a time: a fast wheel's many notches in one message would
      // otherwise carry the eye onto or past the target in one step (a zero view
      // direction and a camera of NaNs); one notch is the design's step exactly.
      int delta = static_cast<int16_t>(keyFlags >> 16);
      const bool shift = (keyFlags & kKeyShift) != 0;
      // A delta of 300 runs as 120, 120 and 60. Each call measures the distance afresh, so a later
      // notch moves the eye by a share of what is left.
      while (delta > 120 || delta < -120) {
        const int notch = delta > 0 ? 120 : -120;
        Zoom(notch, shift, x, y);
        delta -= notch;
      }
      if (delta != 0) Zoom(delta, shift, x, y);
      return true;
    }
    default:
      return false;
  }
}

void C3DView::BeginDrag(int x, int y) {
  dragState = -1;
  dragStartX = x;
  dragStartY = y;
  Save();
}

void C3DView::EndDrag() {
  // The snapshot is not refreshed here; the next BeginDrag does that.
  dragState = 0;
  MatrixLookAtLH(view, eye, target, up);
  Mat4::Multiply(viewProjection, view, projection);
}

// Scales the drag first and mirrors it about the start afterwards. With a start of 100, x 140 at
// 50 percent becomes 120, and 80 when inverted. Integer division drops fractions toward zero.
void C3DView::ScalePoint(int& x, int& y, int percent, bool invert) const {
  if (percent != 100) {
    x = dragStartX + (x - dragStartX) * percent / 100;
    y = dragStartY + (y - dragStartY) * percent / 100;
  }
  if (invert) {
    x = 2 * dragStartX - x;
    y = 2 * dragStartY - y;
  }
}

// With shift the eye stays and the target swings around it; otherwise the eye circles the target.
// Both turn 0.005 radians per pixel, so 200 pixels make one radian.
void C3DView::Orbit(int x, int y, int percent, bool invert, bool shift) {
  ScalePoint(x, y, percent, invert);
  Mat4 rotation;
  MatrixRotationY(rotation, static_cast<float>(x - dragStartX) * 0.005f);
  const float pitch = static_cast<float>(y - dragStartY) * 0.005f;
  if (shift) {
    Vec3 v = Minus(saved.target, saved.eye);
    Vec3TransformInPlace(v, rotation);
    const float length = v.Length();
    // The pitch is subtracted here and added in the other branch because this vector runs from eye
    // to target, the opposite way. The clamp keeps the view off the vertical, where the look-at
    // matrix would have no sideways axis.
    const float elevation = std::clamp(std::asin(v.y / length) - pitch, -kMaxElevation, kMaxElevation);
    const float azimuth = std::atan2(v.x, v.z);
    const float horizontal = length * std::cos(elevation);
    v.Set(horizontal * std::sin(azimuth), length * std::sin(elevation), horizontal * std::cos(azimuth));
    target = Plus(saved.eye, v);
    eye = saved.eye;
    MatrixLookAtLH(view, saved.eye, target, saved.up);
  } else {
    Vec3 v = Minus(saved.eye, saved.target);
    // An eye directly above or below the target has no azimuth to turn, so the camera is left as
    // it is. This also catches an eye on the target, whose zero length would divide below.
    if (v.x == 0.0f && v.z == 0.0f) return;
    Vec3TransformInPlace(v, rotation);
    const float length = v.Length();
    const float elevation = std::clamp(std::asin(v.y / length) + pitch, -kMaxElevation, kMaxElevation);
    const float azimuth = std::atan2(v.x, v.z);
    const float horizontal = length * std::cos(elevation);
    // Rebuilding from elevation and azimuth keeps the length, so orbiting never changes the
    // distance to the target.
    v.Set(horizontal * std::sin(azimuth), length * std::sin(elevation), horizontal * std::cos(azimuth));
    eye = Plus(saved.target, v);
    target = saved.target;
    MatrixLookAtLH(view, eye, saved.target, saved.up);
  }
  Mat4::Multiply(viewProjection, view, projection);
}

void C3DView::Pan(int x, int y, int percent, bool invert) {
  ScalePoint(x, y, percent, invert);
  // Rays of the saved camera, so the grabbed point stays under the cursor.
  C3DView before = *this;
  before.Restore();
  Vec3 origin, centreDirection;
  before.ScreenRay(static_cast<float>(viewportWidth) * 0.5f, static_cast<float>(viewportHeight) * 0.5f, origin,
                   centreDirection);
  // The plane through the saved target, facing the view. Both cursor rays are met with it, so the
  // drag follows the cursor exactly at the target's depth.
  const float plane[4] = {centreDirection.x, centreDirection.y, centreDirection.z, -centreDirection.Dot(saved.target)};
  Vec3 originA, directionA, originB, directionB, a, b;
  before.ScreenRay(static_cast<float>(dragStartX), static_cast<float>(dragStartY), originA, directionA);
  before.ScreenRay(static_cast<float>(x), static_cast<float>(y), originB, directionB);
  IntersectLinePlane(a, plane, originA, Plus(originA, directionA));
  IntersectLinePlane(b, plane, originB, Plus(originB, directionB));
  // The camera moves opposite to the cursor: if the grabbed point is at 1 and the cursor now meets
  // the plane at 3, the shift is -2. Eye and target take the same shift, which keeps direction and
  // distance.
  const Vec3 shift = Minus(a, b);
  eye = Plus(saved.eye, shift);
  target = Plus(saved.target, shift);
  MatrixLookAtLH(view, eye, target, saved.up);
  Mat4::Multiply(viewProjection, view, projection);
}

void C3DView::Zoom(int wheelDelta, bool shift, int x, int y) {
  rotationSpeed = 0.0f;
  dragState = 0;
  // One notch gives u 0.1, a tenth of the distance to the target: from 2 the eye moves in to 1.8.
  // With shift a notch changes the field of view by half a degree instead.
  const float u = static_cast<float>(wheelDelta) * 0.1f / 120.0f;
  const float aspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
  if (shift) {
    if (!perspective) return;
    fov -= u * kPi / 36.0f;
    MatrixPerspectiveFovLH(projection, fov, aspect, kNear, farPlane);
    Mat4::Multiply(viewProjection, view, projection);
    return;
  }
  // The outward limit is measured from the world origin, not from the target.
  if (u < 0.0f && eye.Length() >= kMaxZoomOutDistance) return;
  const float g = Minus(target, eye).Length();
  if (u > 0.0f && !perspective && g <= kMinOrthoDistance) return;
  // Close to the target, the target is pushed ahead by the same step, so the distance stops
  // shrinking and the eye can travel on. Just perspective views get this far; an orthographic one
  // has returned above.
  const bool targetAlong = g < kMinOrthoDistance && u > 0.0f;
  if (zoomToMouse) {
    Vec3 origin, direction, viewDirection;
    ScreenRay(static_cast<float>(x), static_cast<float>(y), origin, direction);
    Vec3Normalize(viewDirection, Minus(target, eye));
    // The eye moves along the cursor's ray, and the target is then put back on the line through
    // the new eye in the old view direction. The view shifts toward the cursor without turning.
    const Vec3 step = Scaled(direction, u * g);
    const Vec3 oldTarget = target;
    eye = Plus(eye, step);
    if (targetAlong)
      target = Plus(target, step);
    else
      ProjectPointOnLine(oldTarget, target, eye, viewDirection);
  } else {
    Vec3 viewDirection;
    Vec3Normalize(viewDirection, Minus(target, eye));
    const Vec3 step = Scaled(viewDirection, g * u);
    eye = Plus(eye, step);
    if (targetAlong) target = Plus(target, step);
  }
  MatrixLookAtLH(view, eye, target, up);
  // The far plane stays at 100 until the eye is 70 units from the origin, then keeps 30 units
  // beyond it: 120 at a distance of 90.
  farPlane = std::max(eye.Length() + 30.0f, 100.0f);
  // Moving the eye does not change sizes in an orthographic view, so the visible height is taken
  // from the distance to the target: 2.45 shows 2 units.
  if (perspective)
    MatrixPerspectiveFovLH(projection, fov, aspect, kNear, farPlane);
  else
    Orthographic(projection, Minus(target, eye).Length() - 0.45f, aspect);
  Mat4::Multiply(viewProjection, view, projection);
}

float C3DView::ScreenRay(float x, float y, Vec3& origin, Vec3& direction) const {
  const float w = static_cast<float>(viewportWidth), h = static_cast<float>(viewportHeight);
  if (perspective) {
    const float* p = projection.m;
    const float p00 = p[0], p11 = p[5], p10 = p[4], p20 = p[8], p21 = p[9];
    // Undoes the projection for a point at view depth 1. Pixel y runs down and view y up, hence
    // the minus. The inverse view matrix then turns the result into world axes.
    float ny = -(2.0f * y / h - 1.0f) / p11;
    const float nx = (2.0f * x / w - 1.0f) / p00 + ny * p10 - p20 / p00;
    ny -= p21 / p11;
    Mat4 inverse;
    MatrixInverseAffine(inverse, view);
    const float* v = inverse.m;
    origin = eye;
    direction.Set(v[0] * nx + v[4] * ny + v[8], v[1] * nx + v[5] * ny + v[9], v[2] * nx + v[6] * ny + v[10]);
  } else {
    Mat4 inverse;
    MatrixInverseAffine(inverse, viewProjection);
    // Orthographic rays are parallel, so each pixel needs its own origin: the pixel is taken back
    // to the world at depths 0 and 1, and the ray joins the two points.
    const Vec3 ndc0(2.0f * x / w - 1.0f, 1.0f - 2.0f * y / h, 0.0f);
    const Vec3 ndc1(ndc0.x, ndc0.y, 1.0f);
    Vec3 far;
    Vec3Transform(origin, ndc0, inverse);
    Vec3Transform(far, ndc1, inverse);
    direction = Minus(far, origin);
  }
  return Vec3Normalize(direction, direction);
}

void C3DView::FrustumPlanes(float x0, float y0, float x1, float y1, float planes[4][4]) const {
  // Sorted corners give the planes the same facing whichever way the box was dragged.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  const float xs[4] = {x0, x1, x1, x0};
  const float ys[4] = {y0, y0, y1, y1};
  Vec3 o[4], f[4];
  for (int i = 0; i < 4; ++i) {
    Vec3 direction;
    ScreenRay(xs[i], ys[i], o[i], direction);
    f[i] = Plus(o[i], direction);
  }
  for (int i = 0; i < 4; ++i) {
    const int next = (i + 1) % 4;
    // In perspective the four origins are all the eye, so two of the three points must be far
    // ones. The box needs width and height, or f[next] and f[i] coincide for two of the planes.
    PlaneFromThreePoints(planes[i], o[i], f[next], f[i]);
  }
}

// The way back from ScreenRay. A point behind the camera returns false but still gets x and y, so
// the caller must test the result; whether the pixel lies inside the viewport is not checked.
bool C3DView::Project(float& x, float& y, const Vec3& point) const {
  const float w = static_cast<float>(viewportWidth), h = static_cast<float>(viewportHeight);
  if (perspective) {
    const float* v = view.m;
    const Vec3 d = Minus(point, eye);
    const float z = d.x * v[2] + d.y * v[6] + d.z * v[10];
    const float vx = d.x * v[0] + d.y * v[4] + d.z * v[8];
    const float vy = d.x * v[1] + d.y * v[5] + d.z * v[9];
    x = (vx / z * projection.m[0] + 1.0f) * w * 0.5f;
    y = (-vy / z * projection.m[5] + 1.0f) * h * 0.5f;
    return z >= 0.0f;
  }
  Vec3 p;
  Vec3Transform(p, point, viewProjection);
  x = w * (p.x + 1.0f) * 0.5f;
  y = h * (1.0f - p.y) * 0.5f;
  return p.z >= 0.0f;
}

void C3DView::AutoRotate(float time) {
  if (rotationSpeed != 0.0f) {
    Mat4 rotation;
    // At speed 1 a full turn takes 40 units of time.
    MatrixRotationY(rotation, (time - lastUpdateTime) * rotationSpeed * 0.05f * kPi);
    Vec3 v = Minus(eye, target);
    Vec3TransformInPlace(v, rotation);
    eye = Plus(target, v);
    MatrixLookAtLH(view, eye, target, up);
    Mat4::Multiply(viewProjection, view, projection);
  }
  // Updated even while not rotating, so a later start does not jump by the idle time.
  lastUpdateTime = time;
}

void C3DLight::FollowView(const Vec3& viewDirection) {
  if (fixed) return;
  // Looking straight up or down has no heading: the lights keep heading 0 rather than
  // turning by an undefined angle.
  float angle = 0.0f;
  const float horizontal = std::sqrt(viewDirection.x * viewDirection.x + viewDirection.z * viewDirection.z);
  if (horizontal > 0.0f) {
    // The clamp guards acos against rounding just outside -1..1. acos covers half a turn and the
    // sign of x picks the side: a view along -x gives minus a quarter turn.
    angle = std::acos(std::clamp(viewDirection.z / horizontal, -1.0f, 1.0f));
    if (viewDirection.x < 0.0f) angle = -angle;
  }
  Mat4 rotation;
  MatrixRotationY(rotation, angle);
  Vec3Transform(rotatedA, baseA, rotation);
  Vec3Transform(rotatedB, baseB, rotation);
  Vec3Normalize(direction, Minus(rotatedA, rotatedB));
}

// A disabled term is sent as zero rather than left out, while ambient is always passed. The
// direction is whatever FollowView last stored.
void C3DLight::ToEffectLight(EffectLight& out) const {
  out.direction[0] = direction.x;
  out.direction[1] = direction.y;
  out.direction[2] = direction.z;
  for (int i = 0; i < 4; ++i) {
    out.diffuse[i] = diffuseEnabled ? diffuse[i] : 0.0f;
    out.ambient[i] = ambient[i];
    out.specular[i] = specularEnabled ? specular[i] : 0.0f;
  }
  out.specularPower = specularEnabled ? specularPower : 0.0f;
}
