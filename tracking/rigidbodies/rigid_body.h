#pragma once

#include "common/src/types/mat4.h"
#include "common/src/types/quat.h"
#include "common/src/types/vec3.h"
#include "tracking/core/control_point.h"
#include "tracking/core/point_3d.h"
#include "tracking/core/section_lock.h"

#include <string>
#include <vector>

class TiXmlElement;

// A rigid marker pattern: model points fixed in the body's own frame, the body's pose in
// the world, the match of the pattern against one frame's 3D points, the pose fit and
// its plausibility checks, and a confidence count over the frames.
//
// World units are those of the 3D markers (metres). Poses are row-vector Mat4s: a body
// point p lies in the world at p x matrix (rotation of the orientation, then translation
// by the position); the inverse is kept in step. Distances are compared squared.
// A body is used by one thread at a time; the embedded lock is taken by no operation.
class CRigidBody : public CControlPointOwner {
 public:
  static constexpr int kMaxNameLength = 20;
  static constexpr int kMaxModelFilenameLength = 255;

  CRigidBody();
  // Position = the mean of the set's points; one model point per point, in order.
  explicit CRigidBody(const C3DPointSet& points);
  ~CRigidBody() override;
  CRigidBody(const CRigidBody&) = delete;
  CRigidBody& operator=(const CRigidBody&) = delete;

  // Body type codes of GetType.
  enum { kRigidBody = 1, kBone = 2, kSkeleton = 3 };

  // --- Plain operations
  int ID() const { return mID; }
  void SetID(int id) { mID = id; }
  const std::string& GetName() const { return mName; }
  const std::string& ModelFilename() const { return mModelFilename; }
  // Throws "Unable to set filename" past 255 characters, leaving the name empty.
  void SetModelFilename(const std::string& filename);
  bool IsEnabled() const { return mEnabled; }
  float GetFlexibility() const { return mFlexibility; }
  void SetFlexibility(float flexibility);  // clamped to 0..1
  int ColorR() const { return mColor[0]; }
  int ColorG() const { return mColor[1]; }
  int ColorB() const { return mColor[2]; }
  void SetColor(int red, int green, int blue);
  // Each model point's world position = its working position mapped by the matrix.
  void UpdateModelPoints();
  // Model points by decreasing distance of their working position from the origin, so
  // the searches start with the pattern's widest points; returns the count - 1.
  int SortModelPoints();
  // Pulls the matched model points' working positions towards what was observed, at
  // most 1 cm from their model positions.
  void AdaptModelPoints();

  int GetConfidence() const { return mConfidence; }
  void SetConfidence(int confidence) { mConfidence = confidence; }
  int GetLossLimit() const { return mLossLimit; }
  void SetLossLimit(int limit) { mLossLimit = limit; }
  float GetStepLimit() const { return mStepLimit; }
  void SetStepLimit(float limit) { mStepLimit = limit; }
  // Stored as 1 - cos(largest angle per frame); negative = off.
  float GetRotationConstraint() const { return mRotationConstraint; }
  void SetRotationConstraint(float value) { mRotationConstraint = value; }
  // Largest position change per frame; negative = off.
  float GetTranslationConstraint() const { return mTranslationConstraint; }
  void SetTranslationConstraint(float value) { mTranslationConstraint = value; }
  const Vec3& GetAxis() const { return mAxis; }
  void SetAxis(const Vec3& axis) { mAxis = axis; }

  float ModelScale() const { return mModelScale; }
  void SetModelScale(float scale) { mModelScale = scale; }
  const Vec3& ModelRotation() const { return mModelRotation; }
  void SetModelRotation(const Vec3& rotation) { mModelRotation = rotation; }
  const Vec3& ModelTranslation() const { return mModelTranslation; }
  void SetModelTranslation(const Vec3& translation) { mModelTranslation = translation; }

  int ModelPointCount() const { return mModelPoints.GetCount(); }
  CControlPoint* ModelPoint(int i) const { return static_cast<CControlPoint*>(mModelPoints.GetAt(i)); }
  const C3DPointSet& ModelPoints() const { return mModelPoints; }

  // CControlPointOwner
  const Mat4& GetMatrix() const override { return mMatrix; }
  const Mat4& GetInverseMatrix() const override { return mInverse; }
  int GetMatchedCount() const override { return mMatchedCount; }
  void SetMatchedCount(int count) override { mMatchedCount = count; }

  // --- XML element "RigidBody": settings as attributes, one "Marker" child per model
  // point (its working position). WriteXml appends it to parent.
  void WriteXml(TiXmlElement& parent) const;
  // Applies the element to a body fresh from its constructor; returns the model point
  // count. Throws the texts of SetName and SetModelFilename (numeric settings already
  // applied).
  int ReadXml(const TiXmlElement& element);

  // --- Virtual operations
  virtual int GetType() const { return kRigidBody; }
  // Throws "Unable to set name" past 20 characters, leaving the name empty.
  virtual void SetName(const std::string& name);
  virtual void SetEnabled(bool enabled) { mEnabled = enabled; }
  // A model point numbered 0 at the world point mapped by the inverse matrix.
  virtual void AddPoint(const C3DPoint& worldPoint);
  // As AddPoint for each point, numbered by the low half of its label; returns the count.
  virtual int AddPoints(const C3DPointSet& points);
  virtual void RemovePoint(int index);  // an index outside the set does nothing
  virtual const Vec3& GetPosition() const { return mPosition; }
  virtual void SetPosition(const Vec3& position);
  virtual const Quat& GetOrientation() const { return mOrientation; }
  virtual void SetOrientation(const Quat& orientation);
  // Turns the body so that its axis points from its position towards target.
  virtual void PointAt(const Vec3& target);
  // Pose to the origin and identity, confidence 0; inverse and model points stay.
  virtual void Reset();
  virtual void SetPose(const Vec3& position, const Quat& orientation, const Mat4& matrix);
  virtual bool CheckAverage(const Mat4& candidate);
  virtual bool CheckDistances(const Mat4& candidate);
  virtual bool CheckRotation(const Mat4& candidate);
  virtual bool CheckTranslation(const Mat4& candidate);
  virtual bool ResolveTwoPointSwap(const Vec3& position);
  virtual void UpdateConfidence(bool found);
  virtual void ClearMatches();

  // Matching against one frame's points; each returns the matched count unless noted.
  virtual int MatchByLabel(const C3DPointSet& frame);
  // Stamps frame points with the numbers of the model points nearest them (through a
  // KD tree); assigns nothing itself.
  virtual int MatchByProximity(const C3DPointSet& frame);
  virtual int FindFirstTriangle(const C3DPointSet& frame);
  virtual int CompleteMatch(const C3DPointSet& frame);
  virtual int MatchHook(const C3DPointSet& frame);
  virtual int MatchSubset(const C3DPointSet& frame, int a, int b, int c, int d);
  virtual int FindPattern(const C3DPointSet& frame);
  // Fills empty lists with every frame pair's distance (not squared) and its pair code
  // (j << 16 | i), by decreasing distance; assigns nothing.
  virtual int BuildPairList(const C3DPointSet& frame, std::vector<float>& distances, std::vector<int>& pairs);
  virtual int MatchTwoFromPosition(const C3DPointSet& frame, const Vec3& position);
  virtual int MatchRemaining(const C3DPointSet& frame);  // number of new matches

  virtual bool ComputePose(Vec3& position, Quat& orientation, Mat4& matrix);
  virtual bool ComputePosition(Vec3& position);
  virtual bool ComputeOrientation(const Vec3& position, Quat& orientation);

 protected:
  // Matrix = rotation of the orientation then translation by the position; inverse.
  void UpdateMatrices();
  // Rotation then translation for the given pose.
  static void PoseMatrix(Mat4& out, const Vec3& position, const Quat& orientation);

  int mID = 0;
  std::string mName;
  std::string mModelFilename;
  CSectionLock mLock;
  Vec3 mPosition;
  Quat mOrientation;
  Mat4 mMatrix;
  Mat4 mInverse;
  C3DPointSet mModelPoints{true};
  Vec3 mAxis;
  int mMatchedCount = 0;
  int mConfidence = 0;
  bool mEnabled = true;
  float mFlexibility = 0.1f;
  float mStepLimit = 0.1f;
  float mRotationConstraint = -1.0f;
  float mTranslationConstraint = -1.0f;
  int mLossLimit = 20;
  float mModelScale = 1.0f;
  Vec3 mModelRotation;
  Vec3 mModelTranslation;
  int mColor[3] = {0, 255, 0};
};

// The tracker's current pass (0, 1, 2): the matching tolerances widen with it. Kept per
// thread, so trackers on different threads do not widen each other's tolerances.
int RigidBodyPass();
void SetRigidBodyPass(int pass);

// Geometry of the pose fit, shared with the bones.
namespace RigidBodyGeometry {

// Spherical blend from a to b by t along the shorter arc; linear when they nearly agree.
Quat Slerp(const Quat& a, Quat b, float t);
// The body origin (model point o) under the observed triangle b, from the model
// triangle a: the foot of o on a's plane carried over by edge fractions, lifted by o's
// height along b's normal.
Vec3 OriginFromTriangles(const Vec3 a[3], const Vec3& origin, const Vec3 b[3]);
// Squared distance d2 agrees with model distance D2 within t: D2 (1-t)^2 <= d2 <= D2 (1+t)^2.
bool Agrees(float d2, float D2, float t);

}  // namespace RigidBodyGeometry
