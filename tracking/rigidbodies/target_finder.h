#pragma once

#include "tracking/core/control_point.h"
#include "tracking/kdtree/kd_tree3.h"

// A node of the rigid bodies' KD tree over one frame's points. Its children are nodes
// of their own, owned by the tree that built them.
class CTargetNode : public CNode3 {
 public:
  // xs, ys, zs: views of one point set sorted by x, y and z (one point or more).
  CTargetNode(C3DPointSet& xs, C3DPointSet& ys, C3DPointSet& zs);
  ~CTargetNode() override;

  // The matching visit: an unmatched model point is assigned to this node's point.
  virtual void Visit(CControlPoint& point);
};

// The KD tree over a frame's points that the rigid bodies' proximity matches run
// through: CKDTree3::Match with model points as the query stamps each frame point it
// reaches with the number of the nearest model point. Refers to the frame's points,
// which must outlive it.
class CKDTreeTargetFinder : public CKDTree3 {
 public:
  explicit CKDTreeTargetFinder(const C3DPointSet* points);
  ~CKDTreeTargetFinder() override;
};
