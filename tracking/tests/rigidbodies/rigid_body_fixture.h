#pragma once

#include "common/src/types/mat4.h"
#include "common/src/types/quat.h"
#include "common/src/types/vec3.h"
#include "tracking/core/point_3d.h"
#include "tracking/rigidbodies/rigid_body.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Small scenes for the rigid-body tests: irregular marker patterns (metres, body frame)
// placed in the world by a pose, and frames of labelled points.

namespace RigidBodyTesting {

// n points (3..8) of an irregular pattern 5 to 15 cm across, no two pair distances alike.
inline std::vector<Vec3> Pattern(int n) {
  static const float points[8][3] = {{0.062f, 0.011f, -0.020f}, {-0.041f, 0.048f, 0.013f}, {-0.012f, -0.055f, 0.031f},
                                     {0.019f, 0.027f, 0.071f},  {-0.047f, -0.009f, -0.052f}, {0.030f, -0.036f, -0.061f},
                                     {0.074f, 0.052f, 0.044f},  {-0.069f, 0.081f, -0.027f}};
  std::vector<Vec3> out;
  for (int i = 0; i < n; ++i) out.emplace_back(points[i][0], points[i][1], points[i][2]);
  return out;
}

inline Quat AxisAngle(float x, float y, float z, float degrees) {
  Quat q;
  q.FromAxisAngle(Vec3(x, y, z), degrees * 3.14159265f / 180.0f);
  return q;
}

inline Mat4 PoseMatrix(const Quat& q, const Vec3& t) {
  Mat4 m;
  m.FromQuat(q);
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  return m;
}

inline std::vector<Vec3> Place(const std::vector<Vec3>& model, const Quat& q, const Vec3& t) {
  const Mat4 m = PoseMatrix(q, t);
  std::vector<Vec3> out;
  for (const Vec3& p : model) {
    Vec3 w;
    w.TransformPoint(p, m);
    out.push_back(w);
  }
  return out;
}

// Points labelled firstLabel, firstLabel + 1, ... in order; owning.
inline C3DPointSet* Frame(const std::vector<Vec3>& points, int firstLabel = 1) {
  auto* set = new C3DPointSet();
  for (size_t i = 0; i < points.size(); ++i) {
    set->Add(new C3DPoint(firstLabel + static_cast<int>(i), points[i].x, points[i].y, points[i].z));
  }
  return set;
}

// A body whose model points are the pattern (body frame), numbered 1, 2, 3, ...
inline void AddModel(CRigidBody& body, const std::vector<Vec3>& model) {
  C3DPointSet points;
  for (size_t i = 0; i < model.size(); ++i) {
    points.Add(new C3DPoint(static_cast<int>(i) + 1, model[i].x, model[i].y, model[i].z));
  }
  body.AddPoints(points);
}

// Largest distance between a body's model points under its pose and under the truth.
inline float PoseError(const CRigidBody& body, const Quat& q, const Vec3& t) {
  const Mat4 truth = PoseMatrix(q, t);
  float worst = 0.0f;
  for (int i = 0; i < body.ModelPointCount(); ++i) {
    Vec3 a, b;
    a.TransformPoint(body.ModelPoint(i)->GetWorking(), body.GetMatrix());
    b.TransformPoint(body.ModelPoint(i)->GetWorking(), truth);
    worst = std::max(worst, a.Distance(b));
  }
  return worst;
}

// Matches each model point to the frame point of the same label as its number.
inline void MatchByNumber(CRigidBody& body, const C3DPointSet& frame, int skip = -1) {
  for (int i = 0; i < body.ModelPointCount(); ++i) {
    CControlPoint* p = body.ModelPoint(i);
    if (p->GetNumber() == skip) continue;
    for (int k = 0; k < frame.GetCount(); ++k) {
      if (frame.GetAt(k)->GetLabel() == p->GetNumber()) p->Assign(*frame.GetAt(k));
    }
  }
}

// The text a call throws, empty when it throws nothing.
inline std::string Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}

}  // namespace RigidBodyTesting
