#pragma once

#include "camera/markers/trajectorizer_2d.h"
#include "tracking/core/camera_param.h"
#include "tracking/reconstruction/direction_index.h"
#include "tracking/reconstruction/ray_geometry.h"
#include "tracking/reconstruction/reconstruction_records.h"

#include <cmath>
#include <cstdint>
#include <vector>

// One camera of the marker reconstructor: its lens and pose, the rays of the current
// frame, the pair candidates it forms with higher-indexed cameras, and the ray pairs it
// remembers from the last solve for each partner camera. Owned by cMarkerReconstructor,
// which calls everything on its own thread except the 2D labelling and the pair step;
// those run as jobs of the shared work pool, one per camera, and each job writes only its own
// camera (partner cameras are read, never written). The seeds' pair tests, also jobs,
// read the camera and write only their own seeds (without the size test).
class cReconstructorCamera {
 public:
  static constexpr int kMaxRays = 512;
  static constexpr int kMaxPairCandidates = 512;
  // Remembered pairs per partner list; the oldest give way to new ones beyond this.
  static constexpr int kMaxRememberedPairs = 2 * kMaxRays;

  cReconstructorCamera(int id, const cMarkerReconstructorSettings* settings);
  ~cReconstructorCamera();
  cReconstructorCamera(const cReconstructorCamera&) = delete;
  cReconstructorCamera& operator=(const cReconstructorCamera&) = delete;

  // Negative focal lengths are stored as their magnitudes.
  void SetLens(const ReconstructionCameraBase& lens);
  void SetPose(const ReconstructorPose& pose);
  const ReconstructionCameraBase& GetLens() const { return mLens; }
  const ReconstructorPose& GetPose() const { return mPose; }

  int GetId() const { return mId; }
  int GetIndex() const { return mIndex; }

  // Adds one ray for a 2D marker (x, y in pixels, area in pixels). Dropped when the
  // camera already holds kMaxRays rays, or when the lens gives no finite direction.
  void AddObservation(int label, float x, float y, float area);

  int GetRayCount() const { return mRayCount; }
  int GetAssignedCount() const { return mAssignedCount; }
  // Null outside 0..count - 1.
  ReconstructorRay* GetRay(int index);
  const ReconstructorRay* GetRay(int index) const;
  bool IsUnlabelledFrame() const { return mUnlabelledFrame; }

  int GetPairCandidateCount() const { return mPairCandidateCount; }
  // Remembered pairs for a partner camera index (empty outside the lists).
  int GetRememberedPairCount(int partnerIndex) const;
  // Chronological: 0 is the oldest entry still held.
  LabelPair GetRememberedPair(int partnerIndex, int i) const;

  // Camera position: the pose's, or the calibration record's with the full model.
  const Vec3& GetPosition() const { return mPosition; }

 private:
  friend class cMarkerReconstructor;

  struct PairList {
    std::vector<LabelPair> entries;
    int next = 0;  // slot the next entry overwrites once the list is full
  };

  void SetIndex(int index) { mIndex = index; }
  void BeginFrame();
  void RefreshModel();

  // 2D labelling of an unlabelled frame: labels from the camera's 2D trajectorizer.
  void LabelRays();
  // Label lookup table; the line data and the unpaired-ray list for the pair step (the
  // lines hold from the labelling job on: nothing moves a far point before refinement).
  void BuildLabelIndex();
  void BuildLines();
  void BuildUnpairedList();
  // First ray with that label, or null.
  ReconstructorRay* FindRayByLabel(int label);

  // Tries the pair candidate of ray a (this camera) and ray b within limit (a squared
  // distance). With a seed, the angle and capacity tests are skipped and the seed is
  // filled; otherwise the camera's next pair candidate is. storeRangeB: whether the
  // size estimate may write b's range (false when b belongs to a camera that another
  // job owns).
  bool TryPairCandidate(ReconstructorRay& a, ReconstructorRay& b, float limit, RayPairPoint* seed,
                        bool storeRangeB);
  // The pair step against one higher-indexed partner.
  void PairWith(cReconstructorCamera& partner, float limit);
  void FoldPairMarks();

  // Marker radius (metres) seen on ray at point q; stores the range when asked. Valid
  // once BuildSizeFactors has run on this frame's rays.
  float EstimateSize(ReconstructorRay& ray, const Vec3& q, bool storeRange) const;
  void BuildSizeFactors();
  void MarkAssigned(ReconstructorRay& ray);

  void ResetPairMemory(int lists);
  void ClearPairMemory();
  // The rays as labelled, before the solve moves and links them; and back again for a
  // second solve of the same frame.
  void KeepRays();
  void RestoreRays();
  void RememberPair(int partnerIndex, int labelHere, int labelThere);

  int mId = 0;
  int mIndex = 0;
  const cMarkerReconstructorSettings* mSettings = nullptr;

  ReconstructionCameraBase mLens;
  ReconstructorPose mPose;
  Vec3 mPosition;
  CCameraParam mFullModel;  // projective camera of the stored record (full model only)

  std::vector<ReconstructorRay> mRays;  // kMaxRays, allocated once
  int mRayCount = 0;
  std::vector<ReconstructorRay> mKeptRays;
  int mAssignedCount = 0;

  Predictive::cTrajectorizer2D mTrajectorizer;
  int32_t mFrameTag = 0;
  bool mUnlabelledFrame = true;

  std::vector<MarkerCandidate> mPairCandidates;  // kMaxPairCandidates, allocated once
  int mPairCandidateCount = 0;

  std::vector<PairList> mPairMemory;  // one list per partner camera index

  // Solve scratch: label -> first ray with it (open addressing, kLabelSlots entries of
  // label and ray index, ray index -1 when empty), and the rays not paired before the
  // pair step.
  static constexpr int kLabelSlots = 2048;  // a power of two, at least 2 x kMaxRays
  std::vector<std::pair<int32_t, int32_t>> mLabelIndex;
  std::vector<int32_t> mUnpaired;
  // Per ray, its line in Pluecker form: unit direction u and moment origin x u (metres);
  // valid false for a ray without a direction. Lets the pair step drop ray pairs whose
  // lines pass too far apart before the closest-approach test.
  struct LineData {
    double u[3];
    double m[3];
    bool valid;
  };
  std::vector<LineData> mLines;  // kMaxRays, allocated once
  // Size estimate factors: per ray its pixel radius times the pixel pitch, and the focal
  // length times the pitch (kMaxRays, allocated once).
  std::vector<float> mRadiusPitch;
  float mFocalPitch = 0.0f;
  static bool LinesSurelyApart(const LineData& a, const LineData& b, double reach);
  bool mCommonOrigin = false;  // every ray of the frame starts at the camera position

  // Pair step scratch: the partner's rays by their angle about the baseline, and the
  // ones a line of this camera may pass within reach of.
  struct AngleEntry {
    double angle;
    int ray;
  };
  bool BuildBaselineIndex(const cReconstructorCamera& partner, double reach);
  bool AngleAbout(const LineData& line, double& angle, double& part) const;
  // Fills mNearRays (ascending); false when the line must be tested against every ray.
  bool NearBaselineAngle(const LineData& line, bool unpairedOnly);
  double mAcross[2][3] = {};
  double mBaselineReach = 0.0;
  std::vector<AngleEntry> mBaselineAngles;
  std::vector<int> mBaselineAlways;
  std::vector<char> mPartnerUnpaired;
  std::vector<int> mNearRays;

  // Nearest-candidate step: the entries of the reconstructor's move list that hold this
  // camera's rays, their directions, and the candidates by direction from the camera.
  std::vector<int32_t> mMoveSlots;
  std::vector<cDirectionIndex::Direction> mMoveDirections;
  cDirectionIndex mCandidateDirections;
};

// Inline: both run for every ray pair of the pair step and the refinements.

// True when the lines of rays a and b certainly pass farther apart than the square root
// of limit, so the pair test would refuse them. For unit directions the reciprocal
// product of the two Pluecker lines is the distance of the lines times the sine of their
// angle, so it never exceeds the distance. The margin keeps the float rounding of the
// full test from ever accepting a pair this drops.
inline bool cReconstructorCamera::LinesSurelyApart(const LineData& a, const LineData& b, double reach) {
  if (!a.valid || !b.valid) return false;
  const double reciprocal = a.u[0] * b.m[0] + a.u[1] * b.m[1] + a.u[2] * b.m[2] + b.u[0] * a.m[0] +
                            b.u[1] * a.m[1] + b.u[2] * a.m[2];
  return std::fabs(reciprocal) > reach;
}

inline float cReconstructorCamera::EstimateSize(ReconstructorRay& ray, const Vec3& q, bool storeRange) const {
  const float d = ReconstructionGeometry::Distance(ray.origin, q);
  if (storeRange) ray.range = d;
  if (!(mLens.focalX > 0.0f)) return 0.0f;
  // Radius and focal length times the pitch come from BuildSizeFactors, the same
  // products as ever.
  return mRadiusPitch[ray.index] * (d * 1000.0f) / mFocalPitch * 0.001f;
}

