/*
 * Keeps a model point's body-frame and world positions and its match to a frame point. The
 * constructors derive one position from the other through the owner's pose; matching and
 * unmatching keep the owner's count in step with the label.
 */
#include "tracking/core/control_point.h"

CControlPoint::CControlPoint(int number, CControlPointOwner* owner, const Vec3& bodyPosition)
    : mOwner(owner), mModel(bodyPosition), mWorking(bodyPosition), mObserved(0.0f, 0.0f, 0.0f) {
  SetNumber(number);
  if (mOwner) {
    mPosition.TransformPoint(mWorking, mOwner->GetMatrix());
  } else {
    mPosition = mWorking;
  }
}

CControlPoint::CControlPoint(int number, CControlPointOwner* owner, const C3DPoint& worldPoint)
    : mOwner(owner), mObserved(0.0f, 0.0f, 0.0f) {
  SetNumber(number);
  mPosition = worldPoint.GetPosition();
  if (mOwner) {
    mModel.TransformPoint(mPosition, mOwner->GetInverseMatrix());
  } else {
    mModel = mPosition;
  }
  mWorking = mModel;
}

void CControlPoint::Assign(const C3DPoint& framePoint) { SetObserved(framePoint.GetLabel(), framePoint.GetPosition()); }

void CControlPoint::SetObserved(int label, const Vec3& position) {
  // Tested before SetLabel overwrites it: matching to label 7 and then 9 counts once. label must
  // be nonzero, as 0 means unmatched.
  if (GetLabel() == 0 && mOwner) mOwner->SetMatchedCount(mOwner->GetMatchedCount() + 1);
  SetLabel(label);
  mObserved = position;
}

void CControlPoint::Unassign() {
  // A repeated call must not lower the count twice.
  if (GetLabel() == 0) return;
  if (mOwner) {
    const int count = mOwner->GetMatchedCount() - 1;
    mOwner->SetMatchedCount(count < 0 ? 0 : count);
  }
  SetLabel(0);
  mObserved.Set(0.0f, 0.0f, 0.0f);
}
