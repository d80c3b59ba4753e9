#pragma once

#include "camera/markers/point_trajectorizer.h"
#include "common/src/types/marker.h"
#include "tracking/reconstruction/reconstruction_records.h"
#include "tracking/reconstruction/reconstructor_camera.h"

#include <cstdint>
#include <memory>
#include <vector>

// Optional veto over the candidates a ray is linked to: leave has one flag per link of
// the ray (ray.linkCount of them, in link order); set the flags of the candidates the
// ray must leave.
class cCandidateFilter {
 public:
  virtual ~cCandidateFilter() = default;
  virtual void FilterCandidates(const ReconstructorRay& ray, bool* leave) = 0;
};

// The second reconstruction engine: per frame every 2D marker of every camera becomes a
// ray, rays of camera pairs meet in candidate points, candidates are clustered into
// markers, rays that fit several markers are resolved, free rays are attached, every
// marker is refined from its rays and labelled from frame to frame (labels 1001 and
// up). The ray pairs and ray labels of the last solve are tried first in the next.
//
// Per frame: SetCamera for each camera, BeginFrame, AddObservation on each camera,
// Reconstruct, then GetMarkerCount / GetMarker. Positions in metres.
//
// Threads: Reconstruct runs on the caller's thread and splits ten loops over the
// shared work pool when they are large enough (2D labelling per camera, the seeds' ray
// pairs per last-frame marker with their clustering where no other candidate stands near,
// the pair step per lower camera index, the refinements per candidate after clustering,
// after rays moved and at the end, the nearest-candidate search per camera, the free
// rays' tests per camera and the refinements of their attaches per round, the final
// refinement's pair memory per camera); every job writes only its own camera, candidate
// or list entries, and what jobs leave for the shared state is taken afterwards in index
// order, so results do not depend on the thread count. The object must not be used from
// two threads at once.
class cMarkerReconstructor {
  class CandidateGrid;

 public:
  static constexpr int kMaxCameras = 256;
  static constexpr int kMaxCandidates = 10000;

  cMarkerReconstructor();
  ~cMarkerReconstructor();
  cMarkerReconstructor(const cMarkerReconstructor&) = delete;
  cMarkerReconstructor& operator=(const cMarkerReconstructor&) = delete;

  cMarkerReconstructorSettings& GetSettings() { return mSettings; }

  // Replaces lens and pose of the camera with that id (its pair memory stays), or adds it.
  void SetCamera(int id, const ReconstructorPose& pose, const ReconstructionCameraBase& lens);
  // Ignored once kMaxCameras are held. Adding re-indexes, which forgets the last solve's
  // pairings.
  void AddCamera(int id, const ReconstructorPose& pose, const ReconstructionCameraBase& lens);
  // The last camera takes the removed one's place; re-indexes.
  void RemoveCamera(int id);

  // What the reconstructor otherwise allocates and clears on its caller's thread as
  // cameras join it and at its first solve, made beforehand on any thread: cameras that
  // arrive together then cost the frame step that takes them in next to nothing. The
  // results are those of a reconstructor that made its own.
  class Stock {
   public:
    Stock(int cameras, bool solveStorage);  // any thread
    ~Stock();
    Stock(Stock&&) noexcept;
    Stock& operator=(Stock&&) noexcept;

   private:
    friend class cMarkerReconstructor;
    std::vector<std::unique_ptr<cReconstructorCamera>> mCameras;  // id and settings set when taken
    std::vector<MarkerCandidate> mCandidates;
    std::vector<RayPairPoint> mSeeds;
    std::unique_ptr<CandidateGrid> mGrid;
  };
  // The stock's cameras are taken by the cameras added next (at most kMaxCameras held
  // and spare); its solve storage is kept when no solve allocated its own.
  void AddStock(Stock stock);
  bool HasSolveStorage() const { return mGrid != nullptr; }
  void RemoveAllCameras();

  int GetCameraCount() const { return mCameraCount; }
  // Null outside 0..count - 1.
  cReconstructorCamera* GetCamera(int index);
  cReconstructorCamera* FindCamera(int id);

  void BeginFrame();
  // The solve; does nothing without cameras.
  void Reconstruct();
  // The next solve's cost (nanoseconds of one thread) by its observations, as its split
  // loops estimate theirs.
  int64_t EstimatedWork() const;
  // The next solve uses nothing of the solves before it, so its markers are those of the
  // frame alone (a frame shown out of sequence comes out the same whatever came before).
  // It solves the frame up to kMaxPassesWithoutHistory times, each pass seeded by the one
  // before, while that finds more markers. Its labels still follow on from the last solve.
  static constexpr int kMaxPassesWithoutHistory = 6;
  void SolveNextWithoutHistory() { mWithoutHistory = true; }

  int GetMarkerCount() const { return mCandidateCount; }
  // x, y, z, size, label and the residual in the last word; zeros outside the range.
  Marker GetMarker(int index) const;
  // The candidate behind a marker (its rays included); null outside the range.
  const MarkerCandidate* GetCandidate(int index) const;

  void SetCandidateFilter(cCandidateFilter* filter) { mFilter = filter; }  // not owned
  void ClearCandidateFilter() { mFilter = nullptr; }

  float GetAverageSolveTime() const { return mAverageSolveTime; }  // seconds
  float GetAverageResidual() const { return mAverageResidual; }    // metres
  // Entries of the link list that the next solve seeds from.
  int GetLinkRecordCount() const { return static_cast<int>(mLinks.size()); }

 private:
  struct RayMove {
    ReconstructorRay* ray;
    int from;  // candidate holding the ray
    int to;    // candidate its line passes nearest
    float distance;  // squared, to that candidate
    bool wins;       // the nearest ray of its camera to that candidate
  };

  void ReindexCameras();
  void AllocateCandidates();  // the candidate, seed and grid storage, at the first solve
  static void MakeSolveStorage(std::vector<MarkerCandidate>& candidates, std::vector<RayPairPoint>& seeds,
                               std::unique_ptr<CandidateGrid>& grid);

  // Solve steps. Solve runs steps 2 to 13 on the labelled rays; the mean residual.
  float Solve(int64_t pairWork, float pairLimit);
  void LabelJob(int i);
  void PairJob(int i, float pairLimit);
  void SeedFromLastFrame(float limit);  // limit: squared pair reach
  // The ray pairs of last-frame marker g that meet, into its part of the seed list;
  // when cluster is set, also their clustering as if no other candidate existed.
  void SeedJob(int g, float limit, bool cluster);
  // Group g's candidates as its job clustered them, when clustering in order would have
  // made the same (no other candidate near, its rays linked nowhere); false otherwise.
  bool TakeGroupCandidates(int g);
  void ClusterPairCandidate(const RayPairPoint& pair);
  // The seeds of one last-frame marker, clustered in order as ClusterPairCandidate would.
  void ClusterSeeds(const RayPairPoint* seeds, int count);
  // Whether the pair may join candidate i (within reach, no second ray of a camera).
  bool Joins(const RayPairPoint& pair, int i) const;
  // Joins candidate best, or starts a candidate when best is -1. moveInGrid false leaves
  // a joined candidate in its old cell until the caller updates it.
  void JoinOrStart(const RayPairPoint& pair, int best, bool moveInGrid = true);
  void ResolveAmbiguities();
  void ResolveRay(ReconstructorRay& ray);
  void RemoveCandidatesBelow(int minimumRays);
  // markAssigned false leaves the rays' assigned marks to MarkRaysAssigned (for
  // refinements split over threads, which must not share the cameras' counts). met, when
  // given, gets a flag per ray pair (in loop order) that met and so entered the sums.
  float RefineCandidate(MarkerCandidate& candidate, bool recordPairs, bool markAssigned = true,
                        uint8_t* met = nullptr);
  void MarkRaysAssigned(MarkerCandidate& candidate);
  // The final refinement of every candidate, split when no ray serves two of them; the
  // sum of their residuals.
  double RefineAll();
  // The pairs that met (flags from RefineCandidate) into the cameras' pair memory, in the
  // order that refining with recordPairs remembers them; count: the candidate's first
  // rays that were refined (all of them by default).
  void RememberPairs(const MarkerCandidate& candidate, const uint8_t* met, int count = -1);
  // After the split final refinement, with one ray per camera in every candidate: the
  // assigned marks and pair memory of camera c's rays (writes only camera c).
  void CameraMemoryJob(int c);
  bool EachRayInOneCandidate() const;
  void MoveRaysToNearestCandidates();
  // The nearest candidate of every ray of camera i in the move list (writes only that
  // camera's entries), by the candidates' directions from it, or by measuring them all.
  void NearestCandidatesJob(int i, float limit);
  void NearestCandidateOf(RayMove& move, float limit) const;
  // True when no candidate holds two rays of one camera.
  bool OneRayPerCameraEach();
  void AttachFreeRays();
  // The same, each attach's refinement put off until a later ray's test needs the
  // candidate, and those pending refined side by side. Needs every ray in one candidate
  // at most and the free rays in none.
  void AttachFreeRaysInRounds(float limit);
  // Whether the candidate takes the free ray (within limit of its line, no other ray of
  // its camera, room for the link); foot: the foot of the perpendicular.
  bool TakesFreeRay(const MarkerCandidate& candidate, const ReconstructorRay& ray, float limit, Vec3& foot) const;
  // Whether it might, as the candidate's rays stand, whatever its position.
  static bool MightTakeFreeRay(const MarkerCandidate& candidate, const ReconstructorRay& ray);
  void RefinePendingAttaches();
  void LabelCandidates();
  void RebuildLinkList();

  // Link helpers; both directions change together.
  bool Link(MarkerCandidate& candidate, ReconstructorRay& ray);
  void Unlink(MarkerCandidate& candidate, ReconstructorRay& ray);
  void RemoveCandidate(int index);
  void UpdatePosition(MarkerCandidate& candidate);

  float mAverageSolveTime = 0.0f;
  float mAverageResidual = 0.0f;
  Predictive::cPointTrajectorizer mLabeller;

  std::unique_ptr<cReconstructorCamera> mCameras[kMaxCameras];
  int mCameraCount = 0;
  std::vector<std::unique_ptr<cReconstructorCamera>> mSpareCameras;  // from a stock

  std::vector<MarkerCandidate> mCandidates;  // kMaxCandidates, allocated at the first solve
  int mCandidateCount = 0;

  cMarkerReconstructorSettings mSettings;
  cCandidateFilter* mFilter = nullptr;
  bool mWithoutHistory = false;
  bool mUsePredictions = true;  // this solve's: the labeller's expectations settle ties

  std::vector<CandidateLinkRecord> mLinks;

  // Seeds of every last-frame marker; grows to the most a frame has needed.
  std::vector<RayPairPoint> mSeeds;
  struct SeedGroup {
    int first;      // its records in mLinks
    int end;
    int seedFirst;  // its part of mSeeds
    int seedLimit;  // the pairs it may fill
    int seedCount;  // those that met
    int localCount;  // candidates its job clustered; -1 when they cannot stand
    uint64_t seeded;  // split: the record slots of rays in its seeds
  };
  std::vector<SeedGroup> mSeedGroups;
  // A candidate that a seed job clustered from its group's seeds alone; rays are the
  // group's record slots (record index - first).
  static constexpr int kMostLocalCandidates = 8;
  static constexpr int kMostGroupRays = MarkerCandidate::kMaxRays;
  struct LocalCandidate {
    Vec3 sum;
    float weight;
    Vec3 position;
    Vec3 low, high;  // the box of its seeds
    float distance;
    float gap;
    ReconstructorRay* rayA;
    ReconstructorRay* rayB;
    uint64_t held;  // slots linked
    int rayCount;
    uint8_t rays[kMostGroupRays];
  };
  struct LocalLinks {
    uint8_t count;
    uint8_t candidates[kMostLocalCandidates];
  };
  std::vector<LocalCandidate> mLocalCandidates;  // kMostLocalCandidates per group
  std::vector<LocalLinks> mLocalLinks;           // kMostGroupRays per group
  // Final refinement scratch: each candidate's first ray-pair flag, the flags, the
  // residuals.
  std::vector<int> mPairFlagStart;
  std::vector<uint8_t> mPairFlags;
  std::vector<float> mRefineResiduals;

  // Spatial index of candidate positions while clustering (finds the first candidate in
  // index order within reach without scanning them all).
  std::unique_ptr<CandidateGrid> mGrid;
  std::vector<int> mNear;  // seeding scratch: candidates near a marker's seeds

  std::vector<RayMove> mMoves;  // scratch of MoveRaysToNearestCandidates
  std::vector<int> mMoveStart;  // the same: each candidate's first entry
  std::vector<RayMove> mGroupMoves;
  std::vector<char> mTaken;
  std::vector<int> mCameraStamp;
  std::vector<bool> mChanged;   // the same, per candidate
  std::vector<int> mChangedList;  // the same: the changed candidates in order

  // Attaching in rounds: the free rays with the first candidate that took each when they
  // were tested (-1: none), where the candidates stand since (kUntouched, kRefined,
  // kPending), the candidates touched, and each attach with its refinement's pair flags.
  struct FreeRay {
    ReconstructorRay* ray;
    int first;
    Vec3 foot;
  };
  struct Attach {
    int candidate;
    int rayCount;   // its rays when refined
    int flagStart;  // in mAttachFlags
  };
  enum AttachState : char { kUntouched, kRefined, kPending };
  std::vector<FreeRay> mFreeRays;
  std::vector<int> mFreeRayStart;  // each camera's first entry
  std::vector<AttachState> mAttachState;
  std::vector<int> mTouched;
  std::vector<Attach> mAttaches;
  std::vector<int> mPendingAttaches;  // entries of mAttaches not refined yet
  std::vector<uint8_t> mAttachFlags;
};
