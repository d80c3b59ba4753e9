#pragma once

#include "tracking/core/point_3d.h"

// What a model point needs of the rigid body that owns it: the body's pose and its
// inverse, and the count of matched model points. The rigid body implements it.
class CControlPointOwner {
 public:
  virtual ~CControlPointOwner() = default;
  virtual const Mat4& GetMatrix() const = 0;
  virtual const Mat4& GetInverseMatrix() const = 0;
  virtual int GetMatchedCount() const = 0;
  virtual void SetMatchedCount(int count) = 0;
};

// A rigid body's model point. Its word holds the model point's number high and the
// label of the frame point it is matched to low (0 = unmatched). The inherited position
// is the model point's world position; model and working positions are in the body
// frame; observed is the matched frame point's world position. Owned by its body's
// model-point set; the owner is not owned and may be null (no pose, nothing counted).
class CControlPoint : public C3DPoint {
 public:
  // From a body-frame position: world position = position mapped by the owner's pose.
  CControlPoint(int number, CControlPointOwner* owner, const Vec3& bodyPosition);
  // From a world point: body-frame position = its position mapped by the owner's
  // inverse pose.
  CControlPoint(int number, CControlPointOwner* owner, const C3DPoint& worldPoint);
  ~CControlPoint() override = default;

  bool IsSame(const C3DPoint& other) const override { return GetNumber() == other.GetNumber(); }

  // Matches the point to a frame point (label low half and position). An unmatched
  // point raises the owner's matched count; a matched one is re-assigned uncounted.
  void Assign(const C3DPoint& framePoint);
  void SetObserved(int label, const Vec3& position);
  // Unmatches; the owner's count falls by one but not below 0.
  void Unassign();
  bool IsMatched() const { return GetLabel() != 0; }

  CControlPointOwner* GetOwner() const { return mOwner; }
  const Vec3& GetModel() const { return mModel; }
  const Vec3& GetWorking() const { return mWorking; }
  void SetWorking(const Vec3& working) { mWorking = working; }
  const Vec3& GetObserved() const { return mObserved; }

 private:
  CControlPointOwner* mOwner;
  Vec3 mModel;
  Vec3 mWorking;
  Vec3 mObserved;
};
