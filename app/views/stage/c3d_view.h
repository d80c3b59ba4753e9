#pragma once

#include "app/views/stage/stage_math.h"

#include <cstdint>

// The camera of a stage view: eye, target and up, the projection, the orbit, pan and zoom
// of the mouse, the picking rays and the projection of points to pixels. Pixels are the
// view's client coordinates, x right and y down, in device pixels of the viewport size.
// Left-handed (see stage_math.h). User-interface thread only.

// View kinds, read by the render sets for labels and rulers.
enum C3DViewKind : int32_t {
  kViewKindPerspective = 0,
  kViewKindFront = 1,
  kViewKindBack = 2,
  kViewKindLeft = 3,
  kViewKindRight = 4,
  kViewKindTop = 5,
  kViewKindBottom = 6,
};

// Mouse messages and key flags as the view's handler takes them (the numbers the rest of
// the application's mouse code uses).
enum C3DMouseMessage : uint32_t {
  kMouseMove = 512,
  kLButtonDown = 513,
  kLButtonUp = 514,
  kRButtonDown = 516,
  kRButtonUp = 517,
  kMButtonDown = 519,
  kMButtonUp = 520,
  kMouseWheel = 522,
};
enum C3DKeyFlag : uint32_t {
  kKeyLButton = 0x0001,
  kKeyRButton = 0x0002,
  kKeyShift = 0x0004,
  kKeyControl = 0x0008,
  kKeyMButton = 0x0010,
};

// Button modes: 1 select, 2 pan, -2 pan inverted, 3 orbit, -3 orbit inverted.
enum C3DButtonMode : int32_t { kButtonSelect = 1, kButtonPan = 2, kButtonOrbit = 3 };

class C3DView {
 public:
  static constexpr float kNear = 0.01f;
  static constexpr float kMaxElevation = 1.4707963f;   // the orbit stops short of +-90 degrees
  static constexpr float kMaxZoomOutDistance = 190.0f;
  static constexpr float kMinOrthoDistance = 0.5f;

  C3DView();
  virtual ~C3DView() = default;

  void Init(int width, int height);
  void Resize(int width, int height);
  // message and keyFlags as above; the wheel delta (multiples of 120) in the high 16 bits
  // of keyFlags. True when the view used the message (else the selection tool gets it).
  bool HandleMouse(uint32_t message, uint32_t keyFlags, int x, int y);
  // Ray through pixel (x, y); direction unit; returns its length before normalising.
  float ScreenRay(float x, float y, Vec3& origin, Vec3& direction) const;
  // Side planes of the selection frustum of a screen rectangle (any corner order).
  void FrustumPlanes(float x0, float y0, float x1, float y1, float planes[4][4]) const;
  // Pixel of a point; true when it lies in front of the eye.
  bool Project(float& x, float& y, const Vec3& point) const;
  void AutoRotate(float time);
  void Save();
  void Restore();

  void BeginDrag(int x, int y);
  void EndDrag();
  void Orbit(int x, int y, int percent, bool invert, bool shift);
  void Pan(int x, int y, int percent, bool invert);
  void Zoom(int wheelDelta, bool shift, int x, int y);

  // Rebuilds view, projection and view x projection from the fields (after a caller
  // changed eye, target, up, perspective or the field of view).
  void RebuildMatrices();
  void BuildProjection();   // perspective or orthographic from the fields and size
  void BuildOverlayProjection();

  // Fields, in the design's order.
  Vec3 eye{-0.5f, 1.0f, -2.0f}, target{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
  float fov = 0.6981317f;
  Mat4 view, projection, viewProjection, labelView, overlayProjection;
  float farPlane = 100.0f;
  struct Saved {
    Vec3 eye, target, up;
    float fov = 0;
    Mat4 view, projection, viewProjection, labelView, overlayProjection;
    float farPlane = 0;
  } saved;
  bool perspective = true;
  int32_t viewKind = kViewKindPerspective;
  int32_t dragStartX = 0, dragStartY = 0;
  int32_t dragState = 0;
  float lastUpdateTime = 0.0f;
  float rotationSpeed = 0.0f;
  int32_t viewportWidth = 1, viewportHeight = 1;
  int32_t buttonModes[3] = {kButtonSelect, kButtonOrbit, kButtonPan};   // left, right, middle
  int32_t panPercent = 100, orbitPercent = 100;
  bool zoomToMouse = true;

 private:
  void ScalePoint(int& x, int& y, int percent, bool invert) const;
  int32_t ModeOf(uint32_t message) const;
};

// A light that follows the view: its direction is base point A minus base point B, both
// turned about y with the view's heading.
class C3DLight {
 public:
  // The effect's Light record, 64 bytes: direction, diffuse, ambient, specular, power.
  struct EffectLight {
    float direction[3];
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float specularPower;
  };
  static_assert(sizeof(EffectLight) == 64);

  virtual ~C3DLight() = default;
  void FollowView(const Vec3& viewDirection);
  void ToEffectLight(EffectLight& out) const;

  Vec3 direction{0.0f, 0.0f, 1.0f};
  float diffuse[4] = {1, 1, 1, 1}, ambient[4] = {0, 0, 0, 1}, specular[4] = {0, 0, 0, 1};
  float specularPower = 0.0f;
  bool diffuseEnabled = true;
  bool fixed = false;
  bool specularEnabled = false;
  Vec3 baseA, rotatedA, baseB, rotatedB;
};
