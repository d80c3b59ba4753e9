/*
 * Poses a tree of linked rigid bodies. Each bone has a matrix relative to its parent and a world
 * matrix, tied by world = local * parent; setting a world pose rederives the local one and carries
 * the children along. A bone with at least three model points under a parent with none also poses
 * that parent. UpdateConfidence tallies found bones on the skeleton, and SolveBones uses the tally
 * to choose between resetting the skeleton and posing its bones.
 */
#include "tracking/rigidbodies/bone.h"

#include <cmath>

namespace {

void SetTranslation(Mat4& m, const Vec3& t) {
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
}

Vec3 TranslationOf(const Mat4& m) { return Vec3(m.m[12], m.m[13], m.m[14]); }

}  // namespace

CBone::CBone() {
  mLocal.Identity();
  mRotationConstraint = 0.5f;
  mTranslationConstraint = 0.4f;
}

CBone::~CBone() = default;

// The skeleton pointer goes to the child alone, not to bones already below it, so a tree has to be
// attached from the top down.
void CBone::AddChild(CBone* child) {
  if (!child) return;
  child->SetParent(this);
  child->mSkeleton = mSkeleton;
  mChildren.Add(child);
}

void CBone::SetParent(CBone* parent) {
  mParent = parent;
  // Decided from the point counts at this moment, so both bones need their model points before
  // they are linked.
  mDrivesParent = parent && parent->ModelPointCount() == 0 && ModelPointCount() >= 3;
  if (mParent) {
    Mat4::Multiply(mMatrix, mLocal, mParent->GetMatrix());
    Mat4::InvertRigidTo(mInverse, mMatrix);
  }
}

void CBone::UpdateWorldFromLocal() {
  if (mParent) {
    Mat4::Multiply(mMatrix, mLocal, mParent->GetMatrix());
  } else {
    mMatrix = mLocal;
  }
}

void CBone::UpdateLocalFromWorld() {
  if (mParent) {
    Mat4::Multiply(mLocal, mMatrix, mParent->GetInverseMatrix());
  } else {
    mLocal = mMatrix;
  }
}

void CBone::UpdateChildren() {
  for (int i = 0; i < mChildren.GetCount(); ++i) {
    if (CBone* child = mChildren.GetAt(i)) child->UpdateWorldTransforms();
  }
}

void CBone::SetOffset(const Vec3& offset) {
  mOffset = offset;
  mLocal.FromTranslation(offset);
  UpdateWorldFromLocal();
  Mat4::InvertRigidTo(mInverse, mMatrix);
}

void CBone::UpdateWorldTransforms() {
  if (mParent) {
    UpdateWorldFromLocal();
    mPosition = TranslationOf(mMatrix);
    mOrientation.FromMatrix(mMatrix);
  }
  UpdateChildren();
}

bool CBone::CheckParentDistance(const Vec3& position) const {
  if (!mParent || mFreeLength) return true;
  const float slack = mStepLimit + 0.03f * static_cast<float>(RigidBodyPass());
  // The squares are added, not the lengths: offset 0.3 with slack 0.1 allows sqrt(0.09 + 0.01),
  // about 0.316, rather than 0.4. Being too close is never refused.
  return position.DistanceSquared(mParent->GetPosition()) <= mOffset.LengthSquared() + slack * slack;
}

bool CBone::CheckAxisRotation() const {
  if (!mParent || mAxisLimit <= 0.0f) return true;
  Vec3 a;
  a.Normalized(mAxis);
  const Vec3 r = TransformDirection(a, mLocal);
  // The limit is the chord between the unit axis before and after rotation, not an angle: 1.0
  // permits a 60 degree swing. Spin about the axis itself leaves the chord at zero.
  return r.DistanceSquared(a) <= mAxisLimit * mAxisLimit;
}

float CBone::GetTwist() const {
  if (!mParent) return 0.0f;
  Vec3 a;
  a.Normalized(mAxis);
  Mat4 rotation = mLocal;
  SetTranslation(rotation, Vec3(0.0f, 0.0f, 0.0f));
  const Vec3 r = TransformDirection(a, rotation);
  Quat local, swingBack;
  local.FromMatrix(rotation);
  swingBack.FromTwoVectors(r, a);
  // The swing taken back out leaves the turn about the axis alone.
  Quat twist;
  twist.Multiply(swingBack, local);
  if (std::fabs(local.y) > 1.0f) return 0.0f;
  Vec3 axis;
  float angle = 0.0f;
  Quat::ToAxisAngle(twist, axis, angle);
  axis.Normalize();
  // The extracted axis may point either way along r. A squared distance above 2 between unit
  // vectors means more than 90 degrees apart, so the angle changes sign to refer to r.
  if (r.DistanceSquared(axis) > 2.0f) angle = -angle;
  return angle;
}

void CBone::SetTwist(float angle) {
  Quat turn;
  // Turns by the difference only: from a twist of 0.2 to a requested 0.5 is a turn of 0.3.
  turn.FromAxisAngle(mAxis, angle - GetTwist());
  Quat turned;
  turned.Multiply(mOrientation, turn);
  mOrientation = turned;
  UpdateMatrices();
  UpdateLocalFromWorld();
  SetTranslation(mLocal, mOffset);
}

void CBone::SetEnabled(bool enabled) {
  CRigidBody::SetEnabled(enabled);
  for (int i = 0; i < mChildren.GetCount(); ++i) {
    if (CBone* child = mChildren.GetAt(i)) child->SetEnabled(enabled);
  }
}

void CBone::SetPosition(const Vec3& position) {
  CRigidBody::SetPosition(position);
  UpdateLocalFromWorld();
  UpdateChildren();
}

void CBone::SetOrientation(const Quat& orientation) {
  CRigidBody::SetOrientation(orientation);
  UpdateLocalFromWorld();
  UpdateChildren();
}

void CBone::PointAt(const Vec3& target) {
  CRigidBody::PointAt(target);
  if (mParent) {
    UpdateLocalFromWorld();
    SetTranslation(mLocal, mOffset);
  }
}

void CBone::Reset() {
  mLocal.FromTranslation(mOffset);
  // World matrix before children, because each child's Reset builds its own from this one.
  UpdateWorldFromLocal();
  Mat4::InvertRigidTo(mInverse, mMatrix);
  mPosition = TranslationOf(mMatrix);
  mOrientation.Identity();
  mConfidence = 0;
  for (int i = 0; i < mChildren.GetCount(); ++i) {
    if (CBone* child = mChildren.GetAt(i)) child->Reset();
  }
}

void CBone::SetPose(const Vec3& position, const Quat& orientation, const Mat4& matrix) {
  if (mDrivesParent && mParent) {
    // The parent has to be placed first: the joint position and the inverse matrix used below are
    // its own. It aims at this bone and takes half of its twist.
    mParent->PointAt(position);
    mParent->SetTwist(GetTwist() / 2.0f);
  }
  Vec3 p = position;
  Mat4 m = matrix;
  if (mParent && !mFreeLength) {
    const Vec3& joint = mParent->GetPosition();
    Vec3 arm;
    arm.Sub(p, joint);
    const float length = arm.Length();
    // At the joint itself the direction is undefined: the position stays.
    if (length > 0.0f) {
      // Keeps the direction but forces the bone length: with an offset of length 0.3 and an arm of
      // 0.6, the scale is 0.5. The matrix copy gets the same position so that the two agree.
      arm.Scale(arm, mOffset.Length() / length);
      p.Add(joint, arm);
      SetTranslation(m, p);
    }
  }
  CRigidBody::SetPose(p, orientation, m);
  UpdateLocalFromWorld();
  UpdateChildren();
}

bool CBone::CheckAverage(const Mat4& candidate) {
  if (mMatchedCount == 0) return true;
  Vec3 model(0.0f, 0.0f, 0.0f), seen(0.0f, 0.0f, 0.0f);
  int n = 0;
  for (int i = 0; i < ModelPointCount(); ++i) {
    const CControlPoint* p = ModelPoint(i);
    if (!p->IsMatched()) continue;
    Vec3 mapped;
    mapped.TransformPoint(p->GetWorking(), candidate);
    model.AddInPlace(mapped);
    seen.AddInPlace(p->GetObserved());
    ++n;
  }
  if (n == 0) return true;
  model.DivideInPlace(static_cast<float>(n));
  seen.DivideInPlace(static_cast<float>(n));
  return model.DistanceSquared(seen) < 0.04f + 0.01f * static_cast<float>(RigidBodyPass());
}

void CBone::UpdateConfidence(bool found) {
  if (found) {
    // Counts the current streak, dropping the opposite one at once: a find at -5 gives 1, a miss
    // at 5 gives -1.
    mConfidence = mConfidence + 1 > 1 ? mConfidence + 1 : 1;
  } else {
    mConfidence = mConfidence - 1 < -1 ? mConfidence - 1 : -1;
  }
  const bool driving = mDrivesParent && mParent;
  if (mConfidence <= -mLossLimit) {
    if (driving) {
      // Resetting the parent recurses into its children, this bone included, so the confidence
      // copied to the parent below is then 0.
      mParent->Reset();
    } else {
      Reset();
    }
  }
  if (driving) mParent->mConfidence = mConfidence;
  // A driving bone counts for two because its parent has no points to be found by.
  if (found && mSkeleton) mSkeleton->SetFoundCount(mSkeleton->FoundCount() + (driving ? 2 : 1));
}

int CBone::FindPattern(const C3DPointSet& frame) {
  if (ModelPointCount() < 2) return mMatchedCount;
  if (mParent) {
    // With the parent found, this bone's position is already known from the joint, so two points
    // are enough to match.
    if (!mDrivesParent && mParent->GetConfidence() > 0) return MatchTwoFromPosition(frame, mPosition);
    CBone* grandparent = mParent->Parent();
    if (mDrivesParent && grandparent && grandparent->GetConfidence() > 0) {
      // Search radius around the grandparent's end of the chain: lengths 0.1, 0.3 and 0.25 give
      // 1.3 * 0.65 = 0.845.
      const float reach =
          1.3f * (ModelPoint(0)->GetWorking().Length() + mOffset.Length() + mParent->Offset().Length());
      C3DPointSet near(false);
      frame.CollectWithinRadius(near, mParent->GetPosition(), reach);
      return CRigidBody::FindPattern(near);
    }
  }
  return CRigidBody::FindPattern(frame);
}

bool CBone::ComputePosition(Vec3& position) {
  if (!mParent) return CRigidBody::ComputePosition(position);
  if (!mDrivesParent) {
    position.TransformPoint(mOffset, mParent->GetMatrix());
  } else if (!CRigidBody::ComputePosition(position) || !CheckParentDistance(position)) {
    return false;
  }
  // A bone with negative confidence may reappear anywhere; otherwise a move beyond mStepLimit is
  // refused.
  return mConfidence < 0 || position.DistanceSquared(mPosition) <= mStepLimit * mStepLimit;
}

bool CBone::ComputeOrientation(const Vec3& position, Quat& orientation) {
  if (!CRigidBody::ComputeOrientation(position, orientation)) return false;
  if (!mParent || mFreeLength) return true;
  return CheckAxisRotation();
}

void CBone::SolveBones(CSkeleton* skeleton) {
  if (!skeleton) return;
  // A tally equal to the minimum still resets: with a minimum of 3, it takes 4 to go on. Skeletons
  // with no more bones than the minimum are exempt.
  if (skeleton->BoneCount() > skeleton->MinimumFound() && skeleton->FoundCount() <= skeleton->MinimumFound()) {
    skeleton->Reset();
    return;
  }
  // Parents need lower indices than their children, whose positions are computed from the parent's
  // current matrix.
  for (int i = 0; i < skeleton->BoneCount(); ++i) {
    CBone* bone = skeleton->Bone(i);
    if (!bone || bone->ModelPointCount() == 0) continue;
    Vec3 position;
    Quat orientation;
    Mat4 matrix;
    if (bone->ComputePose(position, orientation, matrix)) bone->SetPose(position, orientation, matrix);
  }
  skeleton->SetFoundCount(0);
}

// Pointing at itself lets AddChild hand the skeleton down to the bones attached under it.
CSkeleton::CSkeleton() { mSkeleton = this; }

CSkeleton::~CSkeleton() = default;
