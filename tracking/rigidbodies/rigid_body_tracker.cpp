/*
 * Fits a list of rigid bodies to the newest queued frame. Track copies that frame into a working
 * set and runs passes over the bodies not yet placed, trying labels, then proximity, then the
 * pattern search. Accept checks each candidate pose and takes the points of an accepted body out
 * of the working set, so bodies earlier in the list get first claim on contested points. Bodies
 * still unplaced at the end lose their matches and have their confidence updated as a miss.
 */
#include "tracking/rigidbodies/rigid_body_tracker.h"

#include "tracking/rigidbodies/bone.h"
#include "tracking/rigidbodies/rigid_body.h"

#include <vector>

CRigidBodyTracker::CRigidBodyTracker() = default;

CRigidBodyTracker::~CRigidBodyTracker() = default;

int CRigidBodyTracker::AddFrame(C3DPointSet* points) { return mFrames.Push(points); }

void CRigidBodyTracker::Clear() {
  mFrames.Clear();
  mBodies.RemoveAll();
}

// Null leaves the list as it is. There is no duplicate test: a body added twice is listed twice,
// and RemoveRigidBody drops one entry per call.
int CRigidBodyTracker::AddRigidBody(CRigidBody* body) {
  if (!body) return mBodies.GetCount();
  if (body->GetType() == CRigidBody::kSkeleton) {
    CSkeleton* skeleton = static_cast<CSkeleton*>(body);
    for (int i = 0; i < skeleton->BoneCount(); ++i) {
      CBone* bone = skeleton->Bone(i);
      if (!bone) continue;
      bone->SortModelPoints();
      mBodies.Add(bone);
    }
  } else {
    body->SortModelPoints();
    mBodies.Add(body);
  }
  return mBodies.GetCount();
}

void CRigidBodyTracker::RemoveRigidBody(CRigidBody* body) {
  if (!body) return;
  const int i = mBodies.Find(body);
  if (i < 0) throw "Rigid body not being tracked";
  mBodies.RemoveAt(i);
}

// Works from the matches the calling sub-pass left in the body. SetPose comes after all the
// checks, so a rejected fit does not store its pose.
bool CRigidBodyTracker::Accept(CRigidBody& body, C3DPointSet& frame) {
  Vec3 position;
  Quat orientation;
  Mat4 matrix;
  if (!body.ComputePose(position, orientation, matrix)) return false;
  if (!body.CheckAverage(matrix) || !body.CheckDistances(matrix) || !body.CheckRotation(matrix) ||
      !body.CheckTranslation(matrix)) {
    return false;
  }
  body.SetPose(position, orientation, matrix);
  frame.RemoveMatchingLabels(body.ModelPoints());
  return true;
}

bool CRigidBodyTracker::Track() {
  const int count = mBodies.GetCount();
  if (count == 0) return false;

  C3DPointSet frame(false);
  // With no queued frame the working set stays empty and the passes still run. Accept removes
  // points from this local set, not from the queued one.
  if (C3DPointSet* newest = mFrames.GetCurrent()) frame.Copy(newest);

  // Whether any body carries matches from the previous frame: only then can the label
  // and proximity sub-passes find anything.
  bool previous = false;
  for (int b = 0; b < count && !previous; ++b) {
    const CRigidBody* body = mBodies.GetAt(b);
    for (int i = 0; body && i < body->ModelPointCount() && !previous; ++i) previous = body->ModelPoint(i)->IsMatched();
  }

  // One flag per listed body, however many there are.
  std::vector<bool> done(count, false);
  int doneCount = 0;
  // Null, disabled and pointless bodies are passed over without being counted as done, so one such
  // entry among three keeps doneCount at 2 and all the passes run.
  auto eligible = [&](int b) {
    const CRigidBody* body = mBodies.GetAt(b);
    return body && !done[b] && body->IsEnabled() && body->ModelPointCount() > 0;
  };
  auto accept = [&](int b) {
    if (Accept(*mBodies.GetAt(b), frame)) {
      done[b] = true;
      ++doneCount;
    }
  };

  for (int pass = 0; pass < mPassCount && doneCount < count; ++pass) {
    SetRigidBodyPass(pass);
    if (previous) {
      for (int b = 0; b < count; ++b) {
        if (!eligible(b)) continue;
        CRigidBody& body = *mBodies.GetAt(b);
        // A candidate rejected earlier may have left matches behind; each attempt starts by
        // clearing them.
        body.ClearMatches();
        if (body.MatchByLabel(frame) == 0) continue;
        if (body.GetMatchedCount() < body.ModelPointCount()) {
          if (body.GetConfidence() > 0) body.MatchByProximity(frame);
          if (body.GetMatchedCount() < body.ModelPointCount()) body.CompleteMatch(frame);
        }
        accept(b);
      }
      if (doneCount >= count) break;
      for (int b = 0; b < count; ++b) {
        // A body at confidence -2 is still tried here; at -3 it goes straight to the pattern
        // search.
        if (!eligible(b) || mBodies.GetAt(b)->GetConfidence() < -2) continue;
        CRigidBody& body = *mBodies.GetAt(b);
        body.ClearMatches();
        if (body.MatchByProximity(frame) == 0) continue;
        if (body.GetMatchedCount() < body.ModelPointCount()) body.CompleteMatch(frame);
        accept(b);
      }
      if (doneCount >= count) break;
    }
    for (int b = 0; b < count; ++b) {
      if (!eligible(b)) continue;
      CRigidBody& body = *mBodies.GetAt(b);
      body.ClearMatches();
      if (body.FindPattern(frame) == 0) continue;
      accept(b);
    }
  }

  for (int b = 0; b < count; ++b) {
    CRigidBody* body = mBodies.GetAt(b);
    // Disabled bodies with model points also arrive here, since they were never marked done.
    if (!body || done[b] || body->ModelPointCount() == 0) continue;
    body->ClearMatches();
    body->UpdateConfidence(false);
  }
  for (int b = 0; b < count; ++b) {
    CRigidBody* body = mBodies.GetAt(b);
    if (body && body->GetType() == CRigidBody::kSkeleton) {
      CSkeleton* skeleton = static_cast<CSkeleton*>(body);
      skeleton->SolveBones(skeleton);
    }
  }
  return true;
}
