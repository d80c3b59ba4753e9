#pragma once

#include "tracking/rigidbodies/rigid_body.h"

class CSkeleton;

// A rigid body in a hierarchy: a parent, child bones and an offset from the parent (its
// length is the bone length). The parent constrains the pose: the bone keeps its length,
// a bone without enough markers hangs at its offset, and a bone of three or more
// markers below a parent without markers positions and turns that parent ("drives" it).
// Poses flow down through the local matrices (pose relative to the parent; the world
// pose for a root). Children are not owned.
class CBone : public CRigidBody {
 public:
  CBone();
  ~CBone() override;

  // Links child below this bone and gives it this bone's skeleton.
  void AddChild(CBone* child);
  void SetParent(CBone* parent);
  void SetOffset(const Vec3& offset);
  // Matrix, position and orientation from the local matrix and the parent's, down the
  // subtree.
  void UpdateWorldTransforms();
  bool CheckParentDistance(const Vec3& position) const;
  bool CheckAxisRotation() const;
  // Angle (radians) of the bone's turn about its own axis within its local rotation.
  float GetTwist() const;
  void SetTwist(float angle);
  // After the tracker's passes: too few bones found resets the whole skeleton,
  // otherwise every bone with markers takes its fitted pose.
  void SolveBones(CSkeleton* skeleton);

  CBone* Parent() const { return mParent; }
  CSkeleton* Skeleton() const { return mSkeleton; }
  int ChildCount() const { return mChildren.GetCount(); }
  CBone* Child(int i) const { return mChildren.GetAt(i); }
  const Vec3& Offset() const { return mOffset; }
  const Mat4& LocalMatrix() const { return mLocal; }
  bool DrivesParent() const { return mDrivesParent; }
  float AxisLimit() const { return mAxisLimit; }
  void SetAxisLimit(float limit) { mAxisLimit = limit; }
  bool HasFreeLength() const { return mFreeLength; }
  void SetFreeLength(bool free) { mFreeLength = free; }

  int GetType() const override { return kBone; }
  void SetEnabled(bool enabled) override;
  void SetPosition(const Vec3& position) override;
  void SetOrientation(const Quat& orientation) override;
  void PointAt(const Vec3& target) override;
  void Reset() override;
  void SetPose(const Vec3& position, const Quat& orientation, const Mat4& matrix) override;
  bool CheckAverage(const Mat4& candidate) override;
  void UpdateConfidence(bool found) override;
  int FindPattern(const C3DPointSet& frame) override;
  bool ComputePosition(Vec3& position) override;
  bool ComputeOrientation(const Vec3& position, Quat& orientation) override;

 protected:
  // Local matrix = matrix relative to the parent (the matrix itself for a root).
  void UpdateLocalFromWorld();
  // Matrix = local matrix under the parent's matrix (the local matrix for a root).
  void UpdateWorldFromLocal();
  void UpdateChildren();

  CSkeleton* mSkeleton = nullptr;
  CBone* mParent = nullptr;
  CPointerArray<CBone> mChildren{false};
  Vec3 mOffset;
  Mat4 mLocal;
  float mAxisLimit = -1.0f;
  bool mDrivesParent = false;
  bool mFreeLength = false;
};

// The root bone of a hierarchy and the list of bones the tracker follows (not owned; a
// caller fills it, the root included when it has markers of its own).
class CSkeleton : public CBone {
 public:
  static constexpr int kMinimumFound = 3;

  CSkeleton();
  ~CSkeleton() override;

  int GetType() const override { return kSkeleton; }

  void AddBone(CBone* bone) { mBones.Add(bone); }
  int BoneCount() const { return mBones.GetCount(); }
  CBone* Bone(int i) const { return mBones.GetAt(i); }
  int FoundCount() const { return mFoundCount; }
  void SetFoundCount(int count) { mFoundCount = count; }
  int MinimumFound() const { return mMinimumFound; }

 private:
  CPointerArray<CBone> mBones{false};
  int mMinimumFound = kMinimumFound;
  int mFoundCount = 0;
};
