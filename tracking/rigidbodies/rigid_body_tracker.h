#pragma once

#include "tracking/core/point_3d.h"
#include "tracking/core/pointer_array.h"

class CRigidBody;

// Finds its rigid bodies in the newest of its recent frames: each body's model points
// are matched to the frame's points in up to three passes of growing tolerance (labels,
// then proximity, then the exhaustive pattern search), a pose is fitted and checked,
// and an accepted body's points are taken out of the frame for the bodies after it.
//
// Frame points carry distinct non-zero labels (low half of the word): a model point
// counts as matched by the label it copies. The tracker never deletes a body. AddFrame and Clear take the ring's lock, so frames
// may be pushed from another thread; Track and the body edits run on one thread, and a
// pushed set lives for ten further pushes.
class CRigidBodyTracker {
 public:
  static constexpr int kFrameDepth = 10;
  static constexpr int kPassCount = 3;

  CRigidBodyTracker();
  virtual ~CRigidBodyTracker();
  CRigidBodyTracker(const CRigidBodyTracker&) = delete;
  CRigidBodyTracker& operator=(const CRigidBodyTracker&) = delete;

  // Takes ownership of the set; returns its slot in the ring.
  int AddFrame(C3DPointSet* points);
  // Empties the ring (deleting its sets) and the body list (keeping the bodies).
  void Clear();
  // A skeleton adds its bones, not itself. Sorts the model points; returns the count.
  int AddRigidBody(CRigidBody* body);
  // The first entry that is this body; throws "Rigid body not being tracked" when none.
  void RemoveRigidBody(CRigidBody* body);
  // False when there are no bodies.
  bool Track();

  int BodyCount() const { return mBodies.GetCount(); }
  CRigidBody* Body(int i) const { return mBodies.GetAt(i); }
  const C3DPointSetQueue& Frames() const { return mFrames; }

 private:
  // One sub-pass's acceptance: fit, check, and on success take the body's points out
  // of the working frame.
  bool Accept(CRigidBody& body, C3DPointSet& frame);

  C3DPointSetQueue mFrames{kFrameDepth};
  CPointerArray<CRigidBody> mBodies{false};
  int mPassCount = kPassCount;
};
