#pragma once

#include "camera/math/vec3d.h"

namespace Visorium {

// A smooth path from P1 to P2 whose tangents come from the neighbours P0 and P3.
class CurveSegment {
 public:
  void Set(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3);
  // t in [0, 1]: P1 at 0, P2 at 1.
  Vec3d Evaluate(double t) const;

  Vec3d P0, P1, P2, P3;
};

}  // namespace Visorium
