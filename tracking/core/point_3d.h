#pragma once

#include "tracking/core/geometry.h"
#include "tracking/core/pointer_array.h"
#include "tracking/core/ray.h"
#include "tracking/core/section_lock.h"

#include <cstdint>

// One reconstructed marker (world position in metres) with the rays that support it.
// The identity word packs two signed 16-bit halves: the marker label low (0 = none), a
// number high (a model point's number in rigid-body matching). Rays are shared by
// pointer and never owned or deleted by a point; at most one ray per camera is the
// invariant the solve stages keep. Used by one thread at a time.
class C3DPoint {
 public:
  C3DPoint() = default;
  // Word = label (number 0), rays [a, b], age = the larger carried count of the two.
  C3DPoint(int label, const Vec3& position, CRay* a, CRay* b);
  C3DPoint(int32_t word, const Vec3& position);
  C3DPoint(int label, float x, float y, float z);
  virtual ~C3DPoint();
  C3DPoint(const C3DPoint&) = delete;
  C3DPoint& operator=(const C3DPoint&) = delete;

  virtual bool IsSame(const C3DPoint& other) const { return GetLabel() == other.GetLabel(); }
  // other's number becomes this point's number.
  virtual void CopyIdTo(C3DPoint& other) const { other.SetNumber(GetNumber()); }

  int32_t Word() const { return mWord; }
  void SetWord(int32_t word) { mWord = word; }
  int GetLabel() const { return static_cast<int16_t>(static_cast<uint32_t>(mWord) & 0xFFFFu); }
  void SetLabel(int label);
  int GetNumber() const { return static_cast<int16_t>(static_cast<uint32_t>(mWord) >> 16); }
  void SetNumber(int number);

  const Vec3& GetPosition() const { return mPosition; }
  void SetPosition(const Vec3& position) { mPosition = position; }
  float GetCoordinate(int axis) const;
  int GetAge() const { return mAge; }
  void SetAge(int age) { mAge = age; }
  // Estimated marker diameter, metres; 0 until computed.
  float GetSize() const { return mSize; }
  void SetSize(float size) { mSize = size; }

  int GetRayCount() const { return mRays.GetCount(); }
  CRay* GetRay(int i) const { return mRays.GetAt(i); }
  const CRaySet& GetRays() const { return mRays; }
  void AddRay(CRay* ray) { mRays.Add(ray); }
  // Appends n rays with one growth of the list.
  void AddRays(CRay* const* rays, int n);
  bool RemoveRayAt(int i);
  void ClearRays() { mRays.RemoveAll(); }
  int FindRayFromCamera(int cameraNumber) const;
  int32_t GetRayKey(int i) const;
  // For each ray of other, removes the last own ray equal to it; true when any went.
  bool RemoveSharedRays(const CRaySet& other);
  // Age = the largest carried count among the rays' image points (at least 0).
  void UpdateAge();

  // Re-intersects the rays pairwise: pairs closer in angle than a (when a > 0), farther
  // apart than d, or parallel are skipped; accepted pairs write their along-ray
  // distances, and with two or more accepted pairs the position becomes the mean of
  // their midpoints.
  void Refit(float d, float a);
  // Folds other's rays into this point. A camera this point already covers keeps the
  // ray of the point with more rays; the losing ray is handed back to
  // working[camera number - 1]. other's rays are cleared; a changed point is refitted.
  void MergeFrom(C3DPoint& other, float d, float a, CRaySetArray& working);
  // As MergeFrom, but a ray of an already covered camera is simply dropped.
  void MergeFromSimple(C3DPoint& other, float d, float a);
  // Each ray's distance value = |position - ray origin|.
  void ComputeRayDistances();
  // Same word, position, age and size; no rays. The caller owns the copy.
  C3DPoint* Clone() const;
  // With at least minimumRays rays: the centre of all pairwise closest points, then the
  // position becomes the mean of the rays' feet of that centre, each weighted by how
  // far inside 0.8 d it lies. No foot inside: the position stays.
  void RefineFromRayPairs(int minimumRays, float d);

  float DistanceSquared(const C3DPoint& other) const { return mPosition.DistanceSquared(other.mPosition); }
  float Distance(const C3DPoint& other) const { return mPosition.Distance(other.mPosition); }

 protected:
  int32_t mWord = 0;
  Vec3 mPosition;
  CRaySet mRays{false};
  int32_t mAge = 0;
  float mSize = 0.0f;
};

// A set of 3D points: one frame's markers or a working subset. Axis 1..3 is x, y, z.
// Owning by default; the sorts and partitions work on views.
class C3DPointSet : public CPointerArray<C3DPoint> {
 public:
  C3DPointSet() : CPointerArray<C3DPoint>(true) {}
  explicit C3DPointSet(bool ownItems) : CPointerArray<C3DPoint>(ownItems) {}
  ~C3DPointSet() override = default;

  // Frame time and spread (latest minus earliest camera time), seconds.
  float GetTime() const { return mTime; }
  void SetTime(float time) { mTime = time; }
  float GetSpread() const { return mSpread; }
  void SetSpread(float spread) { mSpread = spread; }

  float GetCoordinate(int index, int axis) const;
  // 0 for an index outside the set.
  float DistanceTo(int index, const Vec3& point) const;
  void QuickSortByAxis(int axis);
  // Index of the first largest gap between consecutive coordinates of a sorted set;
  // 0 and gap 0 for at most one point.
  int LargestGap(int axis, float& gap) const;
  // In a set sorted along the axis: the last index whose coordinate is <= value, -1
  // when none. Sets above 10 points are scanned from the hint index.
  int SplitIndex(int axis, float value, int hint) const;
  // Splits this set, keeping order, into the points that are also (as objects) in
  // filter and the others; appended to inside and rest, which become views.
  void PartitionByIdentity(const C3DPointSet& filter, C3DPointSet& inside, C3DPointSet& rest) const;
  // Nearest within a squared bound of 1000000; the first of equal candidates wins.
  C3DPoint* FindNearest(const Vec3& point) const;
  // out becomes a view of this set by increasing distance to point, cut to n.
  int CollectNearest(C3DPointSet& out, const Vec3& point, int n) const;
  // Keeps in out (a view) the n points farthest from the line through p and q, farthest
  // first. p equal to q measures the distance to p.
  int CollectFarthestFromLine(C3DPointSet& out, int n, const Vec3& p, const Vec3& q) const;

  // Queries and edits. "Remove" deletes the point when the set owns it; "collect" and
  // "add" append references, so their targets are views (an emptied out set becomes
  // one). Squared distances are in square metres.
  void Centroid(Vec3& out) const;
  C3DPoint* FarthestFromCentroid() const;
  // Largest squared pair distance, -1 below 2 points; i and j written when both given.
  float LargestPairDistance(int* i = nullptr, int* j = nullptr) const;
  C3DPoint* FindNearestToPosition(const Vec3& position) const;
  // Among points at a squared distance in [D (1 - t)^2, D (1 + t)^2]: the one whose
  // distance is nearest to sqrt(D).
  C3DPoint* FindAtDistance(const Vec3& position, float squaredDistance, float tolerance) const;
  int CollectWithinRadius(C3DPointSet& out, const Vec3& position, float radius) const;
  // Adds both points of every qualifying pair; returns the number of pairs.
  int CollectPairsAtDistance(C3DPointSet& out, float squaredDistance, float tolerance) const;
  // First point with (label != 0 and its label == label) or (id != 0 and its number == id).
  C3DPoint* FindByLabelOrId(int label, int id) const;
  void RemoveByLabelOrId(int label, int id);
  void RemoveMatchingLabels(const C3DPointSet& other);
  // Only axes with max > min are tested; none such: nothing happens.
  void CropToVolume(float xMax, float xMin, float yMax, float yMin, float zMax, float zMin);
  int SplitByPlane(C3DPointSet& positive, C3DPointSet& other, const Plane& plane,
                   const Mat4* transform = nullptr) const;
  // axis here is 0 = x, 1 = y, 2 = z. target (a view: points beyond n are dropped from
  // it) keeps the n smallest (largest) coordinates in ascending (descending) order.
  int CollectSmallestAlongAxis(C3DPointSet& target, int axis, int n, const Mat4* transform = nullptr) const;
  int CollectLargestAlongAxis(C3DPointSet& target, int axis, int n, const Mat4* transform = nullptr) const;
  int MergeSortedByAxis(int axis, const C3DPointSet& other);
  // byId false: by label; true: by number. Non-zero keys ascending, zero keys last.
  int SortByLabel(bool byId);
  int SortByRayCount();
  void QuickSortByDistance(const Vec3& position, int first, int last = -1);
  float GapAt(int axis, int i) const;
  int LargestGapIndex(int axis) const;
  // Points inside the ranges of every axis with min < max, bounds included; xs, ys, zs
  // are this set sorted along x, y and z.
  int RangeQuery(C3DPointSet& out, const C3DPointSet& xs, const C3DPointSet& ys, const C3DPointSet& zs,
                 float xMin, float xMax, float yMin, float yMax, float zMin, float zMax) const;

  // Reconstruction stages over the per-camera working rays (slot = camera number - 1).
  // d: residual, metres; a: minimum angle, radians (0: no test); lMin, lMax: distance
  // window along a ray, metres (<= 0: no limit). New points are appended after first
  // and owned by the set; points before first are never reordered or removed.
  int ReconstructFromLabels(CRaySetArray& working, float d, float a, float lMin, float lMax);
  int IntersectCameraPairs(CRaySetArray& working, float d, float a, float lMin, float lMax);
  int IntersectRaySets(CRaySet& a, CRaySet& b, float d, float angle, float lMin, float lMax);
  int IntersectCameraPairsByLabel(CRaySetArray& working, float d, float a, float lMin, float lMax, int stride);
  int IntersectRaySetsByLabel(CRaySet& a, CRaySet& b, float d, float angle, float lMin, float lMax);
  void AttachRays(CRaySetArray& working, float d, float a, bool removeAttached);
  void MergeClosePoints(float radius, float d, float a, int first, CRaySetArray& working);
  void MergeClosePointsSimple(float radius, float d, float a, int first);
  int ResolveSharedRays(const C3DPointSet& previous, float d, float a, int first);
  void CheckRayConsistency(int minimumRays, float d);
  // cameras: indexed by camera number - 1.
  void ComputeSizes(unsigned maximumRays, unsigned minimumArea, const CPointerArray<CCameraParam>& cameras);
  // Labels points from first on with their index + 1 and stamps their rays.
  int AssignLabels(int first);
  // Points from first on with too few rays are deleted; their rays go back to working.
  int RemoveWeakPoints(int minimumRays, int first, CRaySetArray& working);
  // As RemoveWeakPoints, leaving the rays where they are.
  void PruneWeakPoints(int minimumRays, int first);

 private:
  float mTime = 0.0f;
  float mSpread = 0.0f;
};

// The rigid-body tracker's ring of recent frames (owning). Push, Clear and the time
// look-ups take the lock, so a producer may push while another thread looks sets up;
// GetCurrent takes none.
class C3DPointSetQueue : public CPointerQueue<C3DPointSet> {
 public:
  explicit C3DPointSetQueue(int depth) : CPointerQueue<C3DPointSet>(depth) {}
  ~C3DPointSetQueue() override;

  int Push(C3DPointSet* set);
  void Clear();
  // The rule of C2DPointSetQueue::FindByTime over the sets pushed so far.
  int FindByTime(float time, float tolerance);
  C3DPointSet* GetByTime(float time, float tolerance);

  CSectionLock& Lock() { return mLock; }

 private:
  CSectionLock mLock;
};
