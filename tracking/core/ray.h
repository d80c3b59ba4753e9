#pragma once

#include "tracking/core/camera_param.h"
#include "tracking/core/point_2d.h"
#include "tracking/core/pointer_array.h"

#include <cstdint>

class C3DPointSet;

// A half-line in world coordinates (metres) from a camera's position through one of its
// undistorted image points. The key packs the camera number (high 16 bits) and the
// image point's id (low 16 bits); two rays are equal when their keys are. The label of
// a ray is the high half of its image point's word.
class CRay {
 public:
  CRay() = default;
  CRay(const C2DPoint& point, const CCameraParam& camera) { Compute(point, camera); }
  virtual ~CRay() = default;
  CRay(const CRay&) = default;
  CRay& operator=(const CRay&) = default;

  virtual bool IsEqual(const CRay& other) const { return mKey == other.mKey; }

  // Key, image point copy, distance 0, origin at the camera, direction by the camera's
  // model. False when the camera gives no finite direction for the point; the ray then
  // has direction (0, 0, 0).
  bool Compute(const C2DPoint& point, const CCameraParam& camera);

  // t = (point - origin).direction and the foot origin + t direction.
  float ClosestPointTo(const Vec3& point, Vec3& foot) const;
  // The point of this ray nearest to the other ray and its distance t along this ray.
  // Parallel rays (|direction x other.direction|^2 below 1e-6) give t = 0, the point
  // (0, 0, 0) and false.
  bool ClosestPointToRay(const CRay& other, float& t, Vec3& point) const;
  // Radians between the two directions (the cosine clamped to [-1, 1]).
  float AngleTo(const CRay& other) const;
  // Marker diameter in metres seen at a 3D point, from the image point's area; 0 when
  // the area is 0 or less, or no auxiliary ray can be formed.
  float MarkerDiameter(const Vec3& point, const CCameraParam& camera) const;

  int32_t GetKey() const { return mKey; }
  int GetCameraNumber() const { return static_cast<int>(static_cast<uint32_t>(mKey) >> 16); }
  const Vec3& GetOrigin() const { return mOrigin; }
  const Vec3& GetDirection() const { return mDirection; }
  const C2DPoint& GetImagePoint() const { return mImagePoint; }
  C2DPoint& GetImagePoint() { return mImagePoint; }
  int GetLabel() const { return mImagePoint.GetLabel(); }
  void SetLabel(int label) { mImagePoint.SetLabel(label); }
  // A ray given whole, for rays that come from another engine: the image point is
  // cleared and the distance set to 0.
  void Set(int32_t key, const Vec3& origin, const Vec3& direction) {
    mKey = key;
    mOrigin = origin;
    mDirection = direction;
    mImagePoint = C2DPoint();
    mDistance = 0.0f;
  }
  float GetDistance() const { return mDistance; }
  void SetDistance(float distance) { mDistance = distance; }

 private:
  int32_t mKey = 0;
  Vec3 mOrigin;
  Vec3 mDirection;
  C2DPoint mImagePoint;
  float mDistance = 0.0f;
};

// An angle limit a (radians) for testing many ray pairs, answering as AngleTo compared
// with a. The arc cosine is taken only for cosines within kMargin of cos(a) or of
// cos(pi - a): farther away the answer is plain from the cosine alone, since the angle
// then lies at least kMargin from the limit, far beyond the arc cosine's rounding.
class CAngleLimit {
 public:
  static constexpr double kMargin = 1e-3;

  explicit CAngleLimit(float a);
  bool On() const { return mA > 0.0f; }  // a limit of 0 or less tests nothing
  // AngleTo(r2) < a.
  bool Below(const CRay& r1, const CRay& r2) const;
  // a <= AngleTo(r2) <= pi - a, with pi as the float 3.1415927.
  bool Within(const CRay& r1, const CRay& r2) const;

 private:
  float mA;
  double mPlain;  // cosines whose magnitude is at most this lie within the limits
};

// The rays of one camera and one frame. Owning by default; the solver's working sets
// are non-owning views of rays held elsewhere.
class CRaySet : public CPointerArray<CRay> {
 public:
  CRaySet() : CPointerArray<CRay>(true) {}
  explicit CRaySet(bool ownItems) : CPointerArray<CRay>(ownItems) {}
  ~CRaySet() override = default;

  // Time of the 2D frame the rays were built from, seconds.
  float GetTime() const { return mTime; }
  void SetTime(float time) { mTime = time; }

  // Sizes the set to n, a default ray in every added slot; returns the count.
  int Allocate(int n);
  // Recomputes ray index in place; false for an index outside the set, an empty slot,
  // or a point the camera cannot turn into a ray.
  bool SetRay(int index, const C2DPoint& point, const CCameraParam& camera);
  void ResetLabels(float distance);
  // Moves every ray labelled L > 0 to index L, growing the set with empty slots as
  // needed. A second ray with a label already placed stays where it is. Returns the
  // count.
  int OrderByLabel();
  // This set (a view) becomes source's rays ordered by label.
  int CopyOrderedByLabel(const CRaySet& source);
  int CountShared(const CRaySet& other) const;
  // For each ray of each point from index first on, removes the last equal entry.
  void RemoveRaysOfPoints(const C3DPointSet& points, int first);

 private:
  float mTime = 0.0f;
};

// One ray set per camera slot (the point cloud's camera index). Owning by default.
class CRaySetArray : public CPointerArray<CRaySet> {
 public:
  CRaySetArray() : CPointerArray<CRaySet>(true) {}
  explicit CRaySetArray(bool ownItems) : CPointerArray<CRaySet>(ownItems) {}
  ~CRaySetArray() override = default;

  void RemoveUsedRays(const C3DPointSet& points, int first);
};
