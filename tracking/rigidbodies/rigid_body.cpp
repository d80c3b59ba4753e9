/*
 * Keeps the pose of a marker pattern and fits a new one to the points matched in a frame.
 * ComputePose turns the observed positions held by the model points into a candidate position,
 * orientation and matrix without touching the body's own pose. The Check methods compare such a
 * candidate with the match or with the previous pose, and SetPose makes it the body's pose.
 * UpdateConfidence counts found and lost frames and resets the pose after a long loss. The matrix
 * and its inverse have to change together, because points added or adapted are mapped through the
 * inverse.
 */
#include "tracking/rigidbodies/rigid_body.h"

#include <algorithm>
#include <cmath>

namespace {

thread_local int gPass = 0;

// Below this distance (0.02, squared) from the origin a point says little about a turn.
constexpr float kOrientationFloor = 0.0004f;
// Largest squared residual of a matched point under a candidate pose.
constexpr float kResidualLimit = 0.003f;

// p + r ((s - p) x t).(r x t) / |r x t|^2: where the line p + a r meets the line s + b t
// (the point on the first nearest the second); the origin for parallel lines.
Vec3 Meet(const Vec3& p, const Vec3& r, const Vec3& s, const Vec3& t) {
  Vec3 rt;
  rt.Cross(r, t);
  const float denominator = rt.LengthSquared();
  if (denominator == 0.0f) return Vec3(0.0f, 0.0f, 0.0f);
  Vec3 sp, spt;
  sp.Sub(s, p);
  spt.Cross(sp, t);
  Vec3 out;
  // The factor is the distance along r in units of r. For p = (0,0,0), r = (1,0,0), s = (2,3,0)
  // and t = (0,1,0), r x t is (0,0,1) and (s - p) x t is (0,0,2), so the factor is 2 and the lines
  // meet at (2,0,0).
  out.Scale(r, spt.Dot(rt) / denominator);
  out.AddInPlace(p);
  return out;
}

// Newell's normal of a triangle, normalised.
Vec3 NewellNormal(const Vec3 v[3]) {
  Vec3 n(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) {
    const Vec3& a = v[i];
    const Vec3& b = v[(i + 1) % 3];
    // The order of the vertices decides which side the normal points to: (0,0,0), (1,0,0), (0,1,0)
    // gives +z, the reverse order -z. Two triangles to be compared must therefore list
    // corresponding points in the same order.
    n.x += (a.z + b.z) * (a.y - b.y);
    n.y += (a.x + b.x) * (a.z - b.z);
    n.z += (a.y + b.y) * (a.x - b.x);
  }
  n.Normalize();
  return n;
}

}  // namespace

int RigidBodyPass() { return gPass; }
void SetRigidBodyPass(int pass) { gPass = pass; }

namespace RigidBodyGeometry {

// Works on squares to spare the roots: with D2 = 4 and t = 0.1 it accepts d2 from 3.24 to 4.84,
// that is, distances from 1.8 to 2.2 against a model distance of 2.
bool Agrees(float d2, float D2, float t) { return d2 >= D2 * (1.0f - t) * (1.0f - t) && d2 <= D2 * (1.0f + t) * (1.0f + t); }

Quat Slerp(const Quat& a, Quat b, float t) {
  float k = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // A quaternion and its negative are the same rotation. A negative dot product means b lies on
  // the far side, so b is negated to blend along the shorter way.
  if (k < 0.0f) {
    k = -k;
    b.Set(-b.x, -b.y, -b.z, -b.w);
  }
  float wa = 1.0f - t, wb = t;
  // Near k = 1 the sine of theta goes to zero and rounding can push k past 1, which would put a
  // negative number under the root. The plain weights 1 - t and t serve there, and the
  // normalisation below restores unit length.
  if (k <= 0.9999f) {
    const float theta = std::atan2(std::sqrt(1.0f - k * k), k);
    const float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  Quat out;
  out.Set(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
  out.Normalize();
  return out;
}

Vec3 OriginFromTriangles(const Vec3 a[3], const Vec3& o, const Vec3 b[3]) {
  const Vec3 nA = NewellNormal(a);
  Vec3 centre;
  centre.Add(a[0], a[1]);
  centre.AddInPlace(a[2]);
  // The plane is written as n.x + d = 0. The vector centre holds the sum of the three corners, not
  // their mean, hence the division by 3.
  const float dA = -nA.Dot(centre) / 3.0f;
  const Vec3 nB = NewellNormal(b);

  // Foot of the origin on the model plane.
  const float t = (-dA - nA.Dot(o)) / nA.Dot(nA);
  Vec3 f;
  f.Scale(nA, t);
  f.AddInPlace(o);

  // Where the foot lies along each model edge, as a fraction of the edge.
  float w[3];
  for (int i = 0; i < 3; ++i) {
    const Vec3& start = a[i];
    const Vec3& end = a[(i + 1) % 3];
    Vec3 edge, fs;
    edge.Sub(end, start);
    fs.Sub(f, start);
    const float length = edge.Length();
    Vec3 unit;
    unit.Scale(edge, 1.0f / length);
    // The fraction is below 0 or above 1 when the foot lies beyond an end of the edge, which is
    // allowed. A foot 0.5 along an edge of length 2 gives 0.25; on an observed edge of length 2.04
    // it lands 0.51 along.
    w[i] = fs.Dot(unit) / length;
  }

  // The same fractions on the observed edges, and the in-plane perpendiculars there.
  Vec3 u = nB;
  u.Normalize();
  Vec3 e[3], c[3], q[3];
  for (int i = 0; i < 3; ++i) {
    e[i].Sub(b[(i + 1) % 3], b[i]);
    c[i].Cross(u, e[i]);
    q[i].Scale(e[i], w[i]);
    q[i].AddInPlace(b[i]);
  }
  // For an observed triangle that matches the model exactly, the three perpendiculars cross in one
  // point. Measurement noise separates the three pairwise crossings, so their mean is taken below.
  const Vec3 g0 = Meet(q[0], c[0], q[1], c[1]);
  const Vec3 g1 = Meet(q[1], c[1], q[2], c[2]);
  const Vec3 g2 = Meet(q[2], c[2], q[0], c[0]);

  Vec3 of;
  of.Sub(o, f);
  float h = of.Length();
  Vec3 unitA = nA;
  unitA.Normalize();
  // Gives the height a sign: positive when o is on the side the model normal points to. The lift
  // along the observed normal then goes to the corresponding side.
  if (of.Dot(unitA) <= 0.0f) h = -h;

  Vec3 out;
  out.Add(g0, g1);
  out.AddInPlace(g2);
  out.DivideInPlace(3.0f);
  Vec3 lift;
  lift.Scale(u, h);
  out.AddInPlace(lift);
  return out;
}

}  // namespace RigidBodyGeometry

using RigidBodyGeometry::Agrees;

CRigidBody::CRigidBody() {
  mMatrix.Identity();
  mInverse.Identity();
}

CRigidBody::CRigidBody(const C3DPointSet& points) : CRigidBody() {
  const int n = points.GetCount();
  if (n > 0) {
    Vec3 sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; ++i) {
      if (points.GetAt(i)) sum.AddInPlace(points.GetAt(i)->GetPosition());
    }
    mPosition.Scale(sum, 1.0f / static_cast<float>(n));
  }
  for (int i = 0; i < n; ++i) {
    if (points.GetAt(i)) AddPoint(*points.GetAt(i));
  }
}

CRigidBody::~CRigidBody() = default;

void CRigidBody::SetName(const std::string& name) {
  if (name.size() > static_cast<size_t>(kMaxNameLength)) {
    mName.clear();
    throw "Unable to set name";
  }
  mName = name;
}

void CRigidBody::SetModelFilename(const std::string& filename) {
  if (filename.size() > static_cast<size_t>(kMaxModelFilenameLength)) {
    mModelFilename.clear();
    throw "Unable to set filename";
  }
  mModelFilename = filename;
}

void CRigidBody::SetFlexibility(float flexibility) { mFlexibility = std::clamp(flexibility, 0.0f, 1.0f); }

void CRigidBody::SetColor(int red, int green, int blue) {
  mColor[0] = red;
  mColor[1] = green;
  mColor[2] = blue;
}

void CRigidBody::UpdateModelPoints() {
  for (int i = 0; i < ModelPointCount(); ++i) {
    CControlPoint* p = ModelPoint(i);
    Vec3 world;
    world.TransformPoint(p->GetWorking(), mMatrix);
    p->SetPosition(world);
  }
}

int CRigidBody::SortModelPoints() {
  const int m = ModelPointCount();
  for (int i = 0; i + 1 < m; ++i) {
    for (int j = i + 1; j < m; ++j) {
      if (ModelPoint(i)->GetWorking().LengthSquared() < ModelPoint(j)->GetWorking().LengthSquared()) {
        mModelPoints.SwapItems(i, j);
        // The loop's ++j makes the next comparison i + 1. Each swap puts a strictly farther point
        // at i, so the restarts come to an end: squared lengths 1, 4, 9 become 4, 1, 9, then 9, 1,
        // 4, and the next i yields 9, 4, 1.
        j = i;  // the scan of j starts again after i
      }
    }
  }
  return m - 1;
}

void CRigidBody::AdaptModelPoints() {
  if (ModelPointCount() == 0 || mMatchedCount == 0) return;
  int adapted = 0;
  // The scan stops once as many matched points have been handled as the count says, so the count
  // has to agree with the points' matched state.
  for (int i = 0; i < ModelPointCount() && adapted < mMatchedCount; ++i) {
    CControlPoint* p = ModelPoint(i);
    if (!p->IsMatched()) continue;
    ++adapted;
    Vec3 working;
    working.TransformPoint(p->GetObserved(), mInverse);
    Vec3 drift;
    drift.Sub(working, p->GetModel());
    // The limit is 0.01 squared. A drift of 3 cm is scaled by 0.01 / 0.03 to 1 cm in the same
    // direction. Measuring from the model position rather than the last working position keeps
    // small corrections from adding up over many frames.
    if (drift.LengthSquared() > 0.0001f) {
      drift.Scale(drift, 0.01f / drift.Length());
      working.Add(p->GetModel(), drift);
    }
    p->SetWorking(working);
    Vec3 world;
    world.TransformPoint(working, mMatrix);
    p->SetPosition(world);
  }
}

void CRigidBody::AddPoint(const C3DPoint& worldPoint) { mModelPoints.Add(new CControlPoint(0, this, worldPoint)); }

int CRigidBody::AddPoints(const C3DPointSet& points) {
  for (int i = 0; i < points.GetCount(); ++i) {
    const C3DPoint* p = points.GetAt(i);
    // Null entries are skipped; the value returned below is the body's total, including points it
    // had before.
    if (p) mModelPoints.Add(new CControlPoint(p->GetLabel(), this, *p));
  }
  return ModelPointCount();
}

void CRigidBody::RemovePoint(int index) {
  CControlPoint* p = ModelPoint(index);
  if (!p) return;
  // Keep the matched count true to the points that remain.
  p->Unassign();
  mModelPoints.RemoveAt(index);
}

void CRigidBody::PoseMatrix(Mat4& out, const Vec3& position, const Quat& orientation) {
  out.FromQuat(orientation);
  // With row vectors the translation sits in elements 12 to 14, which is also where
  // CheckTranslation reads a candidate's position.
  out.m[12] = position.x;
  out.m[13] = position.y;
  out.m[14] = position.z;
}

void CRigidBody::UpdateMatrices() {
  PoseMatrix(mMatrix, mPosition, mOrientation);
  Mat4::InvertRigidTo(mInverse, mMatrix);
}

// The model points' world positions are not moved here; a caller that needs them follows with
// UpdateModelPoints.
void CRigidBody::SetPosition(const Vec3& position) {
  mPosition = position;
  UpdateMatrices();
}

void CRigidBody::SetOrientation(const Quat& orientation) {
  mOrientation = orientation;
  UpdateMatrices();
}

void CRigidBody::PointAt(const Vec3& target) {
  Mat4 rotation;
  rotation.FromQuat(mOrientation);
  // The axis is stored in the body's frame, so it is first turned into the world by the present
  // orientation. The rotation r is then just the turn still missing to face the target.
  const Vec3 a = TransformDirection(mAxis, rotation);
  Vec3 direction;
  direction.Sub(target, mPosition);
  Quat r;
  r.FromTwoVectors(a, direction);
  r.Normalize();
  Quat turned;
  turned.Multiply(mOrientation, r);  // the new rotation applied after the old one
  turned.Normalize();
  mOrientation = turned;
  UpdateMatrices();
}

void CRigidBody::Reset() {
  mPosition.Set(0.0f, 0.0f, 0.0f);
  mOrientation.Identity();
  mMatrix.Identity();
  mInverse.Identity();  // kept in step, so points added later land where they were given
  // With confidence 0, CheckRotation and CheckTranslation let a candidate through, so the body can
  // be found again far from the origin it was put back to.
  mConfidence = 0;
}

// The matrix is taken as given and must describe the same pose as position and orientation, as the
// one from ComputePose does. It has to be stored before the inverse and the model points are
// derived from it.
void CRigidBody::SetPose(const Vec3& position, const Quat& orientation, const Mat4& matrix) {
  mPosition = position;
  mOrientation = orientation;
  mMatrix = matrix;
  Mat4::InvertRigidTo(mInverse, mMatrix);
  UpdateModelPoints();
  UpdateConfidence(true);
}

bool CRigidBody::CheckAverage(const Mat4&) { return true; }

// More than a test: a matched point too far from its place under the candidate is unassigned, and
// stays so even if the candidate is refused.
bool CRigidBody::CheckDistances(const Mat4& candidate) {
  const int m = ModelPointCount();
  if (mMatchedCount == 0 || m == 0) return true;
  const float p = static_cast<float>(RigidBodyPass());
  // The bounds apply to squared distances: in pass 0 they allow 10 percent either way (1.1 and 0.9
  // squared), and by pass 2 they have widened to 1.31 and 0.71.
  const float high = 1.21f + 0.05f * p;
  const float low = 0.81f - 0.05f * p;
  int inconsistent = 0;
  for (int i = 0; i + 1 < m; ++i) {
    CControlPoint* a = ModelPoint(i);
    if (!a->IsMatched()) continue;
    Vec3 s;
    s.TransformPoint(a->GetWorking(), candidate);
    if (s.DistanceSquared(a->GetObserved()) > kResidualLimit) {
      a->Unassign();
      if (mMatchedCount < 3) return false;
      continue;
    }
    for (int j = i + 1; j < m; ++j) {
      CControlPoint* b = ModelPoint(j);
      if (!b->IsMatched()) continue;
      Vec3 t;
      t.TransformPoint(b->GetWorking(), candidate);
      const float model = s.DistanceSquared(t);
      const float seen = a->GetObserved().DistanceSquared(b->GetObserved());
      // With three matches or fewer, one bad pair refuses the candidate. With more, the point a is
      // counted once, however many partners it disagrees with, and the scan moves on.
      if (seen > model * high || seen < model * low) {
        if (mMatchedCount <= 3) return false;
        ++inconsistent;
        break;
      }
    }
  }
  // Five matches with two inconsistent ones leave three and pass; four with two leave two and
  // fail.
  return mMatchedCount - inconsistent >= 3;
}

bool CRigidBody::CheckRotation(const Mat4& candidate) {
  if (mRotationConstraint < 0.0f || mConfidence < 1) return true;
  const Vec3 probe(1.0f, 1.0f, 1.0f);
  Vec3 now, next;
  now.TransformPoint(probe, mMatrix);
  next.TransformPoint(probe, candidate);
  return now.DistanceSquared(next) <= mRotationConstraint * mRotationConstraint;
}

bool CRigidBody::CheckTranslation(const Mat4& candidate) {
  // Confidence is below 1 after a reset or a missed frame. The stored position is then no measure
  // of one frame's movement, so the limit is not applied.
  if (mTranslationConstraint < 0.0f || mConfidence < 1) return true;
  const Vec3 next(candidate.m[12], candidate.m[13], candidate.m[14]);
  return next.DistanceSquared(mPosition) <= mTranslationConstraint * mTranslationConstraint;
}

bool CRigidBody::ResolveTwoPointSwap(const Vec3& position) {
  if (mMatchedCount != 2 || ModelPointCount() < 2) return false;
  CControlPoint* p0 = ModelPoint(0);
  CControlPoint* p1 = ModelPoint(1);
  const float r0 = p0->GetWorking().LengthSquared();
  const float r1 = p1->GetWorking().LengthSquared();
  const float d0 = p0->GetObserved().DistanceSquared(position);
  const float d1 = p1->GetObserved().DistanceSquared(position);
  // Swaps only if both points fit the other's observation better. With squared model radii 0.04
  // and 0.01 and observed 0.01 and 0.04, both differences drop from 0.03 to 0, so they are
  // exchanged. Points with equal radii can never satisfy both conditions.
  if (!(std::fabs(r0 - d0) > std::fabs(r0 - d1) && std::fabs(r1 - d1) > std::fabs(r1 - d0))) return false;
  // Label and position are saved first, because the next SetObserved overwrites them.
  const int label0 = p0->GetLabel();
  const Vec3 observed0 = p0->GetObserved();
  p0->SetObserved(p1->GetLabel(), p1->GetObserved());
  p1->SetObserved(label0, observed0);
  return true;
}

void CRigidBody::UpdateConfidence(bool found) {
  if (found) {
    // The count starts afresh when the outcome changes: a find after five misses goes from -5 to
    // 1, a miss after thirty finds from 30 to -1. With the default limit of 20, the twentieth miss
    // in a row resets the pose.
    mConfidence = std::max(mConfidence + 1, 1);
  } else {
    mConfidence = std::min(mConfidence - 1, -1);
  }
  if (mConfidence <= -mLossLimit) Reset();
}

void CRigidBody::ClearMatches() {
  mMatchedCount = 0;
  for (int i = 0; i < ModelPointCount(); ++i) ModelPoint(i)->Unassign();
}

int CRigidBody::MatchHook(const C3DPointSet&) { return 0; }

bool CRigidBody::ComputePose(Vec3& position, Quat& orientation, Mat4& matrix) {
  if (!ComputePosition(position)) return false;
  // A swap changes which observation belongs to which point, so the position must be fitted again.
  // The base ComputePosition fails with only two matches, so this step matters for overrides that
  // can place a body from two.
  if (ResolveTwoPointSwap(position) && !ComputePosition(position)) return false;
  if (!ComputeOrientation(position, orientation)) return false;
  PoseMatrix(matrix, position, orientation);
  return true;
}

bool CRigidBody::ComputePosition(Vec3& position) {
  const int m = ModelPointCount();
  // A quick way out, as no triple can be formed; patterns of fewer than three points fall through
  // to the triples test below.
  if (mMatchedCount <= 2 && m >= 3) return false;
  const Vec3 origin(0.0f, 0.0f, 0.0f);
  Vec3 sum(0.0f, 0.0f, 0.0f);
  int triples = 0;
  for (int j = 0; j < m; ++j) {
    const CControlPoint* pj = ModelPoint(j);
    if (!pj->IsMatched()) continue;
    for (int k = j + 1; k < m; ++k) {
      const CControlPoint* pk = ModelPoint(k);
      if (!pk->IsMatched()) continue;
      for (int l = k + 1; l < m; ++l) {
        const CControlPoint* pl = ModelPoint(l);
        if (!pl->IsMatched()) continue;
        const Vec3 model[3] = {pj->GetWorking(), pk->GetWorking(), pl->GetWorking()};
        const Vec3 seen[3] = {pj->GetObserved(), pk->GetObserved(), pl->GetObserved()};
        // Every triple of matched points votes for the body origin, and the votes are averaged
        // with equal weight: four matches give 4 triples, five give 10.
        sum.AddInPlace(RigidBodyGeometry::OriginFromTriangles(model, origin, seen));
        ++triples;
      }
    }
  }
  if (triples == 0) return false;
  position.Scale(sum, 1.0f / static_cast<float>(triples));
  return true;
}

bool CRigidBody::ComputeOrientation(const Vec3& position, Quat& orientation) {
  const int m = ModelPointCount();
  // Points near the origin are left out only for patterns of three or more; smaller ones have no
  // points to spare.
  const bool floor = m >= 3;
  auto tooClose = [&](const CControlPoint* p) {
    return floor && (p->GetWorking().LengthSquared() < kOrientationFloor ||
                     p->GetObserved().DistanceSquared(position) < kOrientationFloor);
  };
  const Vec3 origin(0.0f, 0.0f, 0.0f);
  Quat average;
  int count = 0;
  for (int j = 0; j + 1 < m; ++j) {
    const CControlPoint* pj = ModelPoint(j);
    if (!pj->IsMatched() || tooClose(pj)) continue;
    for (int k = j + 1; k < m; ++k) {
      const CControlPoint* pk = ModelPoint(k);
      // Two model points carrying the same label stand for one observed point and would span no
      // triangle with the position.
      if (!pk->IsMatched() || pk->GetLabel() == pj->GetLabel() || tooClose(pk)) continue;
      const Vec3 model[3] = {origin, pj->GetWorking(), pk->GetWorking()};
      const Vec3 seen[3] = {position, pj->GetObserved(), pk->GetObserved()};
      Quat q;
      q.FromTwoTriangles(model, seen);
      ++count;
      // A running mean: the second rotation is blended in by 1/2, the third by 1/3, so earlier
      // ones keep their share. The first is taken whole because average holds no measurement yet.
      average = count == 1 ? q : RigidBodyGeometry::Slerp(average, q, 1.0f / static_cast<float>(count));
    }
  }
  if (count == 0) return false;
  orientation = average;
  return true;
}
