#include "tracking/reconstruction/marker_reconstructor.h"

#include "camera/util/timer.h"
#include "tracking/core/solve_path.h"
#include "tracking/core/work_pool.h"
#include "tracking/reconstruction/ray_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

constexpr float kFirstScore = 1e8f;

void SetCameraBit(MarkerCandidate& candidate, const ReconstructorRay& ray, bool on) {
  const int index = ray.camera->GetIndex();
  const uint64_t bit = uint64_t{1} << (index & 63);
  if (on) {
    candidate.cameraMask[index >> 6] |= bit;
  } else {
    candidate.cameraMask[index >> 6] &= ~bit;
  }
}

// A candidate's position from its sum: the mean once more than one point went in.
void PlaceAtMean(Vec3& position, const Vec3& sum, float weight) {
  if (weight > 1.0f) {
    const float inverse = 1.0f / weight;
    position.Set(sum.x * inverse, sum.y * inverse, sum.z * inverse);
  } else {
    position = sum;
  }
}

// A candidate as its first pair starts it, with no rays yet.
void StartCandidate(MarkerCandidate& candidate, const Vec3& sum, const Vec3& position, float weight,
                    float distance, float gap, ReconstructorRay* rayA, ReconstructorRay* rayB) {
  candidate.sum = sum;
  candidate.position = position;
  candidate.weight = weight;
  candidate.size = 0.0f;
  candidate.distance = distance;
  candidate.gap = gap;
  candidate.label = 0;
  candidate.residual = 0.0f;
  candidate.rayA = rayA;
  candidate.rayB = rayB;
  candidate.rayCount = 0;
  std::fill(std::begin(candidate.cameraMask), std::end(candidate.cameraMask), 0u);
}

bool HasCamera(const MarkerCandidate& candidate, const ReconstructorRay& ray) {
  const int index = ray.camera->GetIndex();
  return (candidate.cameraMask[index >> 6] >> (index & 63)) & 1u;
}

bool IsLinked(const MarkerCandidate& candidate, const ReconstructorRay& ray) {
  for (int l = 0; l < ray.linkCount; ++l) {
    if (ray.links[l] == &candidate) return true;
  }
  return false;
}

// The ray's side of an unlink: the last link (and its score) takes the freed slot.
void DropLink(ReconstructorRay& ray, const MarkerCandidate& candidate) {
  for (int l = 0; l < ray.linkCount; ++l) {
    if (ray.links[l] != &candidate) continue;
    --ray.linkCount;
    ray.links[l] = ray.links[ray.linkCount];
    ray.scores[l] = ray.scores[ray.linkCount];
    return;
  }
}

// to = from, but for the ray slots past from's count, which nobody reads: the whole
// record is mostly those slots, and its copy was most of a candidate's removal.
void CopyLiveCandidate(MarkerCandidate& to, const MarkerCandidate& from) {
  static_assert(std::is_standard_layout_v<MarkerCandidate> && std::is_trivially_copyable_v<MarkerCandidate>);
  constexpr size_t kRaysAt = offsetof(MarkerCandidate, rays);
  constexpr size_t kAfterRays = offsetof(MarkerCandidate, rayCount);
  static_assert(kAfterRays == kRaysAt + sizeof(MarkerCandidate::rays));
  auto* target = reinterpret_cast<unsigned char*>(&to);
  const auto* source = reinterpret_cast<const unsigned char*>(&from);
  std::memcpy(target, source, kRaysAt);
  std::copy(from.rays, from.rays + from.rayCount, to.rays);
  std::memcpy(target + kAfterRays, source + kAfterRays, sizeof(MarkerCandidate) - kAfterRays);
}

// Work of the split loops in nanoseconds of one thread, as measured on the rig:
// tables and lines take about 20 ns a ray, the camera's 2D labeller about 300, and the
// pair step about 0.4 ns a ray pair (most pairs are skipped as paired or far apart; the
// whole frame step's solve, with its trackables' markers, takes 0.35-0.5 at 16 and 32
// cameras). A split wakes a helper per kWorkPerHelper of the estimate, so one set too
// low leaves hardware threads idle.
constexpr int64_t kLabelWorkPerRay = 20;
constexpr int64_t kTrajectorizerWorkPerRay = 300;
constexpr int64_t kPairWorkPerThousandRayPairs = 400;
// A candidate's refinement: about 60 ns for each pair of its rays.
constexpr int64_t kRefineWorkPerRayPair = 60;
// Remembering a pair that met and marking its rays, about 20 ns; the per-camera form of
// that step also looks through every candidate's rays for its camera's, about 1 ns a ray
// and camera.
constexpr int64_t kRememberWorkPerRayPair = 20;
constexpr int64_t kMemoryScanWorkPerRay = 1;
// A seed's ray pair test with its share of the job's clustering: about 45 ns.
constexpr int64_t kSeedWorkPerRayPair = 45;
// The nearest-candidate step: a candidate placed by direction for each camera, and a
// ray's look-up with its few measurements (about 150 ns a ray at 16 and 32 cameras).
constexpr int64_t kNearestWorkPerCandidate = 15;
constexpr int64_t kNearestWorkPerRay = 150;
// A free ray's test against a candidate's position, about 5 ns.
constexpr int64_t kAttachTestWork = 5;

}  // namespace

// Uniform grid over candidate positions, hashed into a fixed bucket table, with the
// candidates of a bucket in an intrusive doubly linked list by candidate index. The cell
// edge is twice the clustering reach, so everything within reach of a point lies in the
// 8 cells around it (rarely 12 or 18): fewer table reads than 27 cells of one reach
// edge, and candidates are sparse at that scale. Reset clears only the buckets used.
class cMarkerReconstructor::CandidateGrid {
 public:
  static constexpr int kBuckets = 1 << 15;

  explicit CandidateGrid(int capacity)
      : mHead(kBuckets, -1),
        mNext(capacity, -1),
        mPrev(capacity, -1),
        mBucket(capacity, -1),
        mPosition(static_cast<size_t>(capacity)) {}

  // A reach of (almost) zero or a non-finite one leaves the grid off: callers scan.
  void Reset(float reach) {
    for (const int bucket : mUsed) {
      mHead[bucket] = -1;
      mTouched[bucket] = 0;
    }
    mUsed.clear();
    mActive = reach > 1e-6f && std::isfinite(reach);
    mReach = mActive ? static_cast<double>(reach) : 0.0;
    // Slightly wider cells keep rounding at cell borders from hiding a neighbour.
    mInverseCell = mActive ? 1.0 / (static_cast<double>(reach) * 2.002) : 0.0;
  }
  void Disable() { mActive = false; }
  bool Active() const { return mActive; }

  void Insert(int i, const Vec3& p) {
    if (!mActive) return;
    mPosition[static_cast<size_t>(i)] = p;
    const int bucket = BucketOf(p);
    mBucket[i] = bucket;
    mPrev[i] = -1;
    mNext[i] = mHead[bucket];
    if (mHead[bucket] >= 0) {
      mPrev[mHead[bucket]] = i;
    } else if (!mTouched[bucket]) {
      mTouched[bucket] = 1;
      mUsed.push_back(bucket);
    }
    mHead[bucket] = i;
  }

  void Remove(int i) {
    if (!mActive || mBucket[i] < 0) return;
    if (mPrev[i] >= 0) {
      mNext[mPrev[i]] = mNext[i];
    } else {
      mHead[mBucket[i]] = mNext[i];
    }
    if (mNext[i] >= 0) mPrev[mNext[i]] = mPrev[i];
    mBucket[i] = -1;
    mNext[i] = mPrev[i] = -1;
  }

  void Update(int i, const Vec3& p) {
    if (!mActive) return;
    mPosition[static_cast<size_t>(i)] = p;
    if (BucketOf(p) == mBucket[i]) return;
    Remove(i);
    Insert(i, p);
  }

  // The candidate in slot from now lives in slot to (whose entry was removed).
  void Move(int from, int to) {
    if (!mActive || mBucket[from] < 0) return;
    mPosition[static_cast<size_t>(to)] = mPosition[static_cast<size_t>(from)];
    mBucket[to] = mBucket[from];
    mPrev[to] = mPrev[from];
    mNext[to] = mNext[from];
    if (mPrev[to] >= 0) {
      mNext[mPrev[to]] = to;
    } else {
      mHead[mBucket[to]] = to;
    }
    if (mNext[to] >= 0) mPrev[mNext[to]] = to;
    mBucket[from] = -1;
    mNext[from] = mPrev[from] = -1;
  }

  // The candidate's position as last inserted, updated or moved, from one small array:
  // the reach test of most candidates visited fails, and their own records are large
  // and scattered (about 7 % of the clustering's time at 16 and 32 cameras).
  const Vec3& Position(int i) const { return mPosition[static_cast<size_t>(i)]; }

  // Calls visit(index) for every candidate in the cells that a cube of half-edge reach
  // around p touches (2 or 3 per axis; some candidates more than once).
  template <class Visit>
  void ForNear(const Vec3& p, Visit&& visit) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    ForBox(p, p, visit);
  }

  // The same for every point of the box low..high (finite) at once, and true; false,
  // visiting nothing, when the box spans more than kMostBoxCells cells.
  static constexpr int64_t kMostBoxCells = 64;
  template <class Visit>
  bool ForBox(const Vec3& low, const Vec3& high, Visit&& visit) const {
    // A hair wider than the reach, so float rounding of the distance test cannot admit
    // a candidate from a cell left out.
    const double margin = mReach * 1.0005;
    const int64_t x0 = Cell(low.x - margin), x1 = Cell(high.x + margin);
    const int64_t y0 = Cell(low.y - margin), y1 = Cell(high.y + margin);
    const int64_t z0 = Cell(low.z - margin), z1 = Cell(high.z + margin);
    const int64_t nx = x1 - x0 + 1, ny = y1 - y0 + 1, nz = z1 - z0 + 1;
    if (nx > kMostBoxCells || ny > kMostBoxCells || nz > kMostBoxCells || nx * ny * nz > kMostBoxCells) return false;
    for (int64_t cx = x0; cx <= x1; ++cx) {
      for (int64_t cy = y0; cy <= y1; ++cy) {
        for (int64_t cz = z0; cz <= z1; ++cz) {
          for (int i = mHead[Hash(cx, cy, cz)]; i >= 0; i = mNext[i]) visit(i);
        }
      }
    }
    return true;
  }

 private:
  // floor(v / cell edge) held to +-1e9. Without SSE4.1 std::floor is a library call,
  // and this runs nine times a search: truncate and step down instead (exact here).
  int64_t Cell(double v) const {
    const double c = v * mInverseCell;
    if (!(c > -1e9)) return static_cast<int64_t>(-1e9);
    if (c > 1e9) return static_cast<int64_t>(1e9);
    const int64_t t = static_cast<int64_t>(c);
    return static_cast<double>(t) > c ? t - 1 : t;
  }
  static int Hash(int64_t x, int64_t y, int64_t z) {
    const uint64_t h = static_cast<uint64_t>(x) * 73856093u ^ static_cast<uint64_t>(y) * 19349663u ^
                       static_cast<uint64_t>(z) * 83492791u;
    return static_cast<int>(h & (kBuckets - 1));
  }
  int BucketOf(const Vec3& p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return 0;
    return Hash(Cell(p.x), Cell(p.y), Cell(p.z));
  }

  std::vector<int> mHead;
  std::vector<char> mTouched = std::vector<char>(kBuckets, 0);  // listed in mUsed
  std::vector<int> mUsed;
  std::vector<int> mNext;
  std::vector<int> mPrev;
  std::vector<int> mBucket;
  std::vector<Vec3> mPosition;
  double mInverseCell = 0.0;
  double mReach = 0.0;
  bool mActive = false;
};

cMarkerReconstructor::cMarkerReconstructor() = default;

void cMarkerReconstructor::AllocateCandidates() {
  if (mGrid) return;
  // Once, at the first solve: an engine builds a reconstructor per camera group, and most
  // never solve (no cameras); the records are only ever read below the counts.
  MakeSolveStorage(mCandidates, mSeeds, mGrid);
}

void cMarkerReconstructor::MakeSolveStorage(std::vector<MarkerCandidate>& candidates,
                                            std::vector<RayPairPoint>& seeds,
                                            std::unique_ptr<CandidateGrid>& grid) {
  candidates.resize(kMaxCandidates);
  seeds.resize(kMaxCandidates);
  grid = std::make_unique<CandidateGrid>(kMaxCandidates);
}

cMarkerReconstructor::~cMarkerReconstructor() { RemoveAllCameras(); }

cMarkerReconstructor::Stock::Stock(int cameras, bool solveStorage) {
  for (int i = 0; i < cameras; ++i) mCameras.push_back(std::make_unique<cReconstructorCamera>(0, nullptr));
  if (solveStorage) MakeSolveStorage(mCandidates, mSeeds, mGrid);
}

cMarkerReconstructor::Stock::~Stock() = default;
cMarkerReconstructor::Stock::Stock(Stock&&) noexcept = default;
cMarkerReconstructor::Stock& cMarkerReconstructor::Stock::operator=(Stock&&) noexcept = default;

void cMarkerReconstructor::AddStock(Stock stock) {
  for (auto& camera : stock.mCameras) {
    if (mCameraCount + static_cast<int>(mSpareCameras.size()) >= kMaxCameras) break;
    mSpareCameras.push_back(std::move(camera));
  }
  if (mGrid || !stock.mGrid) return;
  mCandidates = std::move(stock.mCandidates);
  mSeeds = std::move(stock.mSeeds);
  mGrid = std::move(stock.mGrid);
}

void cMarkerReconstructor::SetCamera(int id, const ReconstructorPose& pose, const ReconstructionCameraBase& lens) {
  cReconstructorCamera* camera = FindCamera(id);
  if (!camera) {
    AddCamera(id, pose, lens);
    return;
  }
  camera->SetLens(lens);
  camera->SetPose(pose);
}

void cMarkerReconstructor::AddCamera(int id, const ReconstructorPose& pose, const ReconstructionCameraBase& lens) {
  if (mCameraCount >= kMaxCameras) return;
  std::unique_ptr<cReconstructorCamera> camera;
  if (mSpareCameras.empty()) {
    camera = std::make_unique<cReconstructorCamera>(id, &mSettings);
  } else {
    camera = std::move(mSpareCameras.back());
    mSpareCameras.pop_back();
    camera->mId = id;
    camera->mSettings = &mSettings;
  }
  camera->SetLens(lens);
  camera->SetPose(pose);
  mCameras[mCameraCount++] = std::move(camera);
  ReindexCameras();
}

void cMarkerReconstructor::RemoveCamera(int id) {
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->GetId() != id) continue;
    mCameras[i] = std::move(mCameras[mCameraCount - 1]);
    --mCameraCount;
    ReindexCameras();
    return;
  }
}

void cMarkerReconstructor::RemoveAllCameras() {
  for (int i = 0; i < mCameraCount; ++i) mCameras[i].reset();
  mCameraCount = 0;
  ReindexCameras();
}

void cMarkerReconstructor::ReindexCameras() {
  const int lists = std::min(mCameraCount, kMaxCameras);
  for (int i = 0; i < mCameraCount; ++i) {
    mCameras[i]->SetIndex(i);
    mCameras[i]->ResetPairMemory(lists);
  }
  mLinks.clear();
  // The output candidates may point at rays of a camera that is gone.
  for (int i = 0; i < mCandidateCount; ++i) {
    mCandidates[i].rayCount = 0;
    std::fill(std::begin(mCandidates[i].cameraMask), std::end(mCandidates[i].cameraMask), 0u);
    mCandidates[i].rayA = mCandidates[i].rayB = nullptr;
  }
}

cReconstructorCamera* cMarkerReconstructor::GetCamera(int index) {
  if (index < 0 || index >= mCameraCount) return nullptr;
  return mCameras[index].get();
}

cReconstructorCamera* cMarkerReconstructor::FindCamera(int id) {
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->GetId() == id) return mCameras[i].get();
  }
  return nullptr;
}

void cMarkerReconstructor::BeginFrame() {
  for (int i = 0; i < mCameraCount; ++i) mCameras[i]->BeginFrame();
}

Marker cMarkerReconstructor::GetMarker(int index) const {
  Marker marker{};
  if (index < 0 || index >= mCandidateCount) return marker;
  const MarkerCandidate& candidate = mCandidates[index];
  marker.x = candidate.position.x;
  marker.y = candidate.position.y;
  marker.z = candidate.position.z;
  marker.size = candidate.size;
  marker.label = candidate.label;
  marker.residual = candidate.residual;
  return marker;
}

const MarkerCandidate* cMarkerReconstructor::GetCandidate(int index) const {
  if (index < 0 || index >= mCandidateCount) return nullptr;
  return &mCandidates[index];
}

int64_t cMarkerReconstructor::EstimatedWork() const {
  int64_t labelWork = 0;
  int64_t rays = 0;
  int64_t pairWork = 0;
  for (int i = 0; i < mCameraCount; ++i) {
    const cReconstructorCamera& camera = *mCameras[i];
    labelWork += camera.mRayCount * (camera.mUnlabelledFrame ? kTrajectorizerWorkPerRay : kLabelWorkPerRay);
    pairWork += rays * camera.mRayCount;
    rays += camera.mRayCount;
  }
  return labelWork + pairWork * kPairWorkPerThousandRayPairs / 1000;
}

void cMarkerReconstructor::Reconstruct() {
  if (mCameraCount == 0) return;
  AllocateCandidates();
  Visorium::cTimer timer;
  const int cameraCount = mCameraCount;
  const float reach = 2.0f * mSettings.maximumGap;
  const float pairLimit = reach * reach;
  cWorkPool& pool = cWorkPool::Shared();

  // Step 1: 2D labels for cameras whose observations came without, and the lookup
  // tables and ray lines of every camera. Each job touches only its own camera.
  int64_t labelWork = 0;
  int64_t rays = 0;
  int64_t pairWork = 0;
  for (int i = 0; i < cameraCount; ++i) {
    const cReconstructorCamera& camera = *mCameras[i];
    labelWork += camera.mRayCount * (camera.mUnlabelledFrame ? kTrajectorizerWorkPerRay : kLabelWorkPerRay);
    pairWork += rays * camera.mRayCount;
    rays += camera.mRayCount;
  }
  pool.Run(cameraCount, labelWork, [this](int i) { LabelJob(i); });

  float residual = 0.0f;
  if (mWithoutHistory) {
    // A cold solve of a crowded frame misses markers that a solve seeded by the frame
    // before finds; the frame is solved again, seeded by its own last solve, for as long
    // as that finds more. No pass asks the labeller, whose motion comes from the frames
    // before.
    mWithoutHistory = false;
    mUsePredictions = false;
    mLinks.clear();
    for (int i = 0; i < cameraCount; ++i) {
      mCameras[i]->ClearPairMemory();
      mCameras[i]->KeepRays();
    }
    residual = Solve(pairWork, pairLimit);
    for (int pass = 1, found = -1; pass < kMaxPassesWithoutHistory && mCandidateCount > found; ++pass) {
      found = mCandidateCount;
      for (int i = 0; i < cameraCount; ++i) mCameras[i]->RestoreRays();
      residual = Solve(pairWork, pairLimit);
    }
    mUsePredictions = true;
  } else {
    residual = Solve(pairWork, pairLimit);
  }

  // Step 14.
  mAverageResidual = 0.9f * mAverageResidual + 0.1f * residual;
  mAverageSolveTime = 0.9f * mAverageSolveTime + 0.1f * static_cast<float>(timer.Elapsed());
}

float cMarkerReconstructor::Solve(int64_t pairWork, float pairLimit) {
  const int cameraCount = mCameraCount;
  const float reach = 2.0f * mSettings.maximumGap;
  cWorkPool& pool = cWorkPool::Shared();

  // Step 2: seeds from the last solve's markers.
  mCandidateCount = 0;
  mGrid->Reset(reach);
  SeedFromLastFrame(pairLimit);

  // Step 3: camera pairs; job i writes camera i only. The first cameras have the most
  // partners, and jobs are claimed in index order, so the long ones start first.
  for (int i = 0; i < cameraCount; ++i) mCameras[i]->BuildUnpairedList();
  pool.Run(cameraCount, pairWork * kPairWorkPerThousandRayPairs / 1000,
           [this, pairLimit](int i) { PairJob(i, pairLimit); });
  for (int i = 0; i < cameraCount; ++i) mCameras[i]->FoldPairMarks();

  // Step 4: the remembered pairs have served.
  for (int i = 0; i < cameraCount; ++i) mCameras[i]->ClearPairMemory();

  // Step 5: cluster the pair candidates.
  for (int i = 0; i < cameraCount; ++i) {
    cReconstructorCamera& camera = *mCameras[i];
    for (int p = 0; p < camera.mPairCandidateCount; ++p) {
      const MarkerCandidate& pair = camera.mPairCandidates[p];
      ClusterPairCandidate({pair.position, pair.distance, pair.gap, pair.rayA, pair.rayB});
    }
  }
  mGrid->Disable();

  // Steps 6 and 7: one marker per ray; drop candidates left with a single ray.
  ResolveAmbiguities();
  RemoveCandidatesBelow(2);

  // Step 8. Every ray now serves one candidate at most, so the refinements touch
  // disjoint rays and may run side by side; only the cameras' assigned counts are
  // shared, and they are taken afterwards (the flags and counts come out the same).
  int64_t refineWork = 0;
  for (int i = 0; i < mCandidateCount; ++i) {
    const int64_t n = mCandidates[i].rayCount;
    refineWork += kRefineWorkPerRayPair * n * (n - 1) / 2;
  }
  pool.Run(mCandidateCount, refineWork, [this](int i) { RefineCandidate(mCandidates[i], false, false); });
  for (int i = 0; i < mCandidateCount; ++i) MarkRaysAssigned(mCandidates[i]);

  // Two markers nearly in line for one camera (common with many cameras) make both
  // of its rays fit both markers; clustering takes whichever ray came first, and the
  // camera's other ray then builds ghosts with rays of the same kind. Now that the
  // candidates stand where their rays meet, each ray goes to the candidate its line
  // passes nearest.
  MoveRaysToNearestCandidates();

  // Steps 9 and 10.
  AttachFreeRays();
  RemoveCandidatesBelow(mSettings.minimumRays);

  // Step 11.
  const double residualSum = RefineAll();
  const float residual = mCandidateCount > 0 ? static_cast<float>(residualSum / mCandidateCount) : 0.0f;

  // Steps 12 and 13.
  LabelCandidates();
  RebuildLinkList();
  return residual;
}

// Jobs of the two split loops: each touches camera i only (partners are read).
void cMarkerReconstructor::LabelJob(int i) {
  cReconstructorCamera& camera = *mCameras[i];
  if (camera.mUnlabelledFrame) camera.LabelRays();
  camera.BuildLabelIndex();
  camera.BuildLines();
  camera.BuildSizeFactors();
}

void cMarkerReconstructor::PairJob(int i, float pairLimit) {
  cReconstructorCamera& camera = *mCameras[i];
  for (int j = i + 1; j < mCameraCount; ++j) camera.PairWith(*mCameras[j], pairLimit);
}

void cMarkerReconstructor::SeedFromLastFrame(float limit) {
  const int recordCount = static_cast<int>(mLinks.size());
  for (CandidateLinkRecord& record : mLinks) {
    record.found = record.camera ? record.camera->FindRayByLabel(record.rayLabel) : nullptr;
  }

  // The records of one last-frame candidate are consecutive; its link count says how
  // many. Each gets room for all pairs of its rays found again.
  mSeedGroups.clear();
  int seeds = 0;
  int most = 0;
  for (int first = 0; first < recordCount;) {
    const int count = std::max<int>(1, mLinks[first].linkCount);
    const int end = std::min(recordCount, first + count);
    int found = 0;
    for (int r = first; r < end; ++r) found += mLinks[r].found ? 1 : 0;
    const int pairs = std::min(found * (found - 1) / 2, kMaxCandidates);
    mSeedGroups.push_back({first, end, seeds, pairs, 0, -1, 0});
    seeds += pairs;
    most = std::max(most, pairs);
    first = end;
  }

  // The tests read only the rays' lines, so the groups' tests may run side by side
  // before any clustering; with the size test they write the rays' ranges, which groups
  // may share. On one thread each group is tested just before it is clustered, in one
  // group's room, which stays in cache. Split, each job also clusters its seeds as if
  // its group were alone, and a group that is (nothing near, no ray linked yet) takes
  // those candidates as they stand instead of clustering its seeds again.
  const int groups = static_cast<int>(mSeedGroups.size());
  cWorkPool& pool = cWorkPool::Shared();
  const int64_t work = kSeedWorkPerRayPair * seeds;
  const bool split = !SolvePath::PlainForms() && !(mSettings.sizeTest && mSettings.minimumRays > 2) &&
                     pool.WouldSplit(groups, work);
  const size_t room = static_cast<size_t>(split ? seeds : most);
  if (mSeeds.size() < room) mSeeds.resize(room);
  if (split) {
    const size_t localRoom = static_cast<size_t>(groups) * kMostLocalCandidates;
    if (mLocalCandidates.size() < localRoom) mLocalCandidates.resize(localRoom);
    const size_t linkRoom = static_cast<size_t>(groups) * kMostGroupRays;
    if (mLocalLinks.size() < linkRoom) mLocalLinks.resize(linkRoom);
    pool.Run(groups, work, [this, limit](int g) { SeedJob(g, limit, true); });
  }

  for (int g = 0; g < groups; ++g) {
    SeedGroup& group = mSeedGroups[static_cast<size_t>(g)];
    if (!split) {
      group.seedFirst = 0;
      SeedJob(g, limit, false);
    }
    const RayPairPoint* groupSeeds = mSeeds.data() + group.seedFirst;
    if (split && group.end - group.first <= kMostGroupRays) {
      for (uint64_t seeded = group.seeded; seeded != 0; seeded &= seeded - 1) {
        mLinks[static_cast<size_t>(group.first + std::countr_zero(seeded))].found->paired = true;
      }
    } else {
      for (int s = 0; s < group.seedCount; ++s) {
        groupSeeds[s].rayA->paired = true;
        groupSeeds[s].rayB->paired = true;
      }
    }
    const int before = mCandidateCount;
    if (!split || !TakeGroupCandidates(g)) ClusterSeeds(groupSeeds, group.seedCount);
    for (int i = before; i < mCandidateCount;) {
      MarkerCandidate& candidate = mCandidates[i];
      if (candidate.rayCount >= 2) {
        ++i;
        continue;
      }
      for (int r = 0; r < candidate.rayCount; ++r) candidate.rays[r]->paired = false;
      RemoveCandidate(i);
    }
  }
}

void cMarkerReconstructor::SeedJob(int g, float limit, bool cluster) {
  SeedGroup& group = mSeedGroups[static_cast<size_t>(g)];
  RayPairPoint* seeds = mSeeds.data() + group.seedFirst;
  const int slots = group.end - group.first;
  // The clustering here reads and writes only this group's own records. With each ray of
  // another camera, a candidate holds a ray of a ray's camera only when it holds that
  // very ray, so a seed joins the first of the group's candidates within reach.
  bool local = cluster && !SolvePath::PlainForms() && slots <= kMostGroupRays;
  const size_t room = static_cast<size_t>(g);
  LocalCandidate* candidates = local ? mLocalCandidates.data() + room * kMostLocalCandidates : nullptr;
  LocalLinks* links = local ? mLocalLinks.data() + room * kMostGroupRays : nullptr;
  uint64_t cameras[kMaxCameras / 64] = {};
  for (int slot = 0; slot < slots && local; ++slot) {
    const ReconstructorRay* ray = mLinks[static_cast<size_t>(group.first + slot)].found;
    if (!ray) continue;
    const int index = ray->camera->GetIndex();
    local = index >= 0 && index < kMaxCameras && !((cameras[index >> 6] >> (index & 63)) & 1u);
    if (local) cameras[index >> 6] |= uint64_t{1} << (index & 63);
    links[slot].count = 0;
  }
  const float reach = 2.0f * mSettings.maximumGap;
  auto link = [&](int k, int slot) {
    LocalCandidate& candidate = candidates[k];
    const uint64_t bit = uint64_t{1} << slot;
    if (candidate.held & bit) return;
    candidate.held |= bit;
    candidate.rays[candidate.rayCount++] = static_cast<uint8_t>(slot);
    LocalLinks& ray = links[slot];
    ray.candidates[ray.count++] = static_cast<uint8_t>(k);
  };
  int localCount = 0;
  int count = 0;
  group.seeded = 0;
  for (int a = group.first; a < group.end && count < group.seedLimit; ++a) {
    ReconstructorRay* rayA = mLinks[static_cast<size_t>(a)].found;
    if (!rayA) continue;
    for (int b = a + 1; b < group.end && count < group.seedLimit; ++b) {
      ReconstructorRay* rayB = mLinks[static_cast<size_t>(b)].found;
      if (!rayB || !rayA->camera->TryPairCandidate(*rayA, *rayB, limit, &seeds[count], true)) continue;
      const RayPairPoint& pair = seeds[count++];
      if (cluster && slots <= kMostGroupRays) {
        group.seeded |= uint64_t{1} << (a - group.first) | uint64_t{1} << (b - group.first);
      }
      if (!local) continue;
      const Vec3& p = pair.position;
      local = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
      if (!local) continue;
      // As Joins and JoinOrStart would have it.
      int best = -1;
      for (int k = 0; k < localCount && best < 0; ++k) {
        if (ReconstructionGeometry::SquaredDistance(candidates[k].position, p) < reach * reach) best = k;
      }
      if (best >= 0) {
        LocalCandidate& candidate = candidates[best];
        ReconstructionGeometry::AddTo(candidate.sum, p);
        candidate.weight += 1.0f;
        PlaceAtMean(candidate.position, candidate.sum, candidate.weight);
        candidate.low.Set(std::min(candidate.low.x, p.x), std::min(candidate.low.y, p.y),
                          std::min(candidate.low.z, p.z));
        candidate.high.Set(std::max(candidate.high.x, p.x), std::max(candidate.high.y, p.y),
                           std::max(candidate.high.z, p.z));
      } else if (localCount < kMostLocalCandidates) {
        best = localCount++;
        LocalCandidate& candidate = candidates[best];
        candidate.sum = p;
        candidate.position = p;
        candidate.low = candidate.high = p;
        candidate.weight = 1.0f;
        candidate.distance = pair.distance;
        candidate.gap = pair.gap;
        candidate.rayA = rayA;
        candidate.rayB = rayB;
        candidate.held = 0;
        candidate.rayCount = 0;
      } else {
        local = false;
        continue;
      }
      link(best, a - group.first);
      link(best, b - group.first);
    }
  }
  group.seedCount = count;
  group.localCount = local && count > 1 ? localCount : -1;
}

bool cMarkerReconstructor::TakeGroupCandidates(int g) {
  const SeedGroup& group = mSeedGroups[static_cast<size_t>(g)];
  if (group.localCount < 0 || SolvePath::PlainForms() || !mGrid->Active() ||
      mCandidateCount + group.localCount > kMaxCandidates) {
    return false;
  }
  for (int r = group.first; r < group.end; ++r) {
    const ReconstructorRay* ray = mLinks[static_cast<size_t>(r)].found;
    if (ray && ray->linkCount > 0) return false;
  }
  // Clustering in order would try the candidates in the cells about the seeds first;
  // those farther from every seed than the reach (by far more than rounding) join no
  // seed. Each seed lies in the box of the local candidate it went to: one box each
  // keeps a stray seed far from the rest from spanning too many cells.
  const LocalCandidate* candidates = mLocalCandidates.data() + static_cast<size_t>(g) * kMostLocalCandidates;
  const double reach = 2.0 * static_cast<double>(mSettings.maximumGap);
  const double beyond = reach * reach * 1.001;
  bool near = false;
  auto outside = [](float low, float v, float high) {
    return std::max({static_cast<double>(low) - v, 0.0, static_cast<double>(v) - high});
  };
  for (int k = 0; k < group.localCount && !near; ++k) {
    const Vec3& low = candidates[k].low;
    const Vec3& high = candidates[k].high;
    auto visit = [&](int i) {
      const Vec3& p = mGrid->Position(i);
      const double dx = outside(low.x, p.x, high.x);
      const double dy = outside(low.y, p.y, high.y);
      const double dz = outside(low.z, p.z, high.z);
      if (!(dx * dx + dy * dy + dz * dz > beyond)) near = true;
    };
    if (!mGrid->ForBox(low, high, visit)) return false;
  }
  if (near) return false;

  const int before = mCandidateCount;
  for (int k = 0; k < group.localCount; ++k) {
    const LocalCandidate& local = candidates[k];
    const int index = mCandidateCount++;
    MarkerCandidate& candidate = mCandidates[index];
    StartCandidate(candidate, local.sum, local.position, local.weight, local.distance, local.gap, local.rayA,
                   local.rayB);
    candidate.rayCount = local.rayCount;
    for (int r = 0; r < local.rayCount; ++r) {
      ReconstructorRay* ray = mLinks[static_cast<size_t>(group.first + local.rays[r])].found;
      candidate.rays[r] = ray;
      SetCameraBit(candidate, *ray, true);
    }
    mGrid->Insert(index, candidate.position);
  }
  const LocalLinks* links = mLocalLinks.data() + static_cast<size_t>(g) * kMostGroupRays;
  for (int slot = 0; slot < group.end - group.first; ++slot) {
    ReconstructorRay* ray = mLinks[static_cast<size_t>(group.first + slot)].found;
    if (!ray) continue;
    for (int l = 0; l < links[slot].count; ++l) {
      ray->scores[l] = 0.0f;
      ray->links[l] = &mCandidates[before + links[slot].candidates[l]];
    }
    ray->linkCount = links[slot].count;
  }
  return true;
}

void cMarkerReconstructor::UpdatePosition(MarkerCandidate& candidate) {
  PlaceAtMean(candidate.position, candidate.sum, candidate.weight);
}

bool cMarkerReconstructor::Link(MarkerCandidate& candidate, ReconstructorRay& ray) {
  // Links are kept both ways, so the ray's short list tells whether the pair is linked.
  if (IsLinked(candidate, ray)) return true;
  if (candidate.rayCount >= MarkerCandidate::kMaxRays || ray.linkCount >= ReconstructorRay::kMaxLinks) {
    return false;
  }
  SetCameraBit(candidate, ray, true);
  candidate.rays[candidate.rayCount++] = &ray;
  ray.scores[ray.linkCount] = 0.0f;
  ray.links[ray.linkCount++] = &candidate;
  return true;
}

void cMarkerReconstructor::Unlink(MarkerCandidate& candidate, ReconstructorRay& ray) {
  for (int r = 0; r < candidate.rayCount; ++r) {
    if (candidate.rays[r] != &ray) continue;
    candidate.rays[r] = candidate.rays[--candidate.rayCount];
    SetCameraBit(candidate, ray, false);
    break;
  }
  DropLink(ray, candidate);
}

// Inline: clustering tries it on every candidate in the cells about each pair, and most
// fail the distance test at once.
inline bool cMarkerReconstructor::Joins(const RayPairPoint& pair, int i) const {
  const float reach = 2.0f * mSettings.maximumGap;
  const MarkerCandidate& candidate = mCandidates[i];
  if (!(ReconstructionGeometry::SquaredDistance(candidate.position, pair.position) < reach * reach)) return false;
  // No other ray of A's camera or of B's: with one ray per camera at most, a ray of that
  // camera in the candidate must be A (or B) itself.
  if (HasCamera(candidate, *pair.rayA) && !IsLinked(candidate, *pair.rayA)) return false;
  if (HasCamera(candidate, *pair.rayB) && !IsLinked(candidate, *pair.rayB)) return false;
  return true;
}

void cMarkerReconstructor::ClusterPairCandidate(const RayPairPoint& pair) {
  if (!pair.rayA || !pair.rayB) return;
  int best = -1;
  if (mGrid->Active()) {
    const float reach = 2.0f * mSettings.maximumGap;
    // The first in index order among those within reach, as a scan would find it. The
    // grid holds every candidate where it stands whenever a pair is clustered, so
    // its reach test is the one Joins makes first.
    const CandidateGrid& grid = *mGrid;
    const float limit = reach * reach;
    grid.ForNear(pair.position, [&](int i) {
      if ((best < 0 || i < best) &&
          ReconstructionGeometry::SquaredDistance(grid.Position(i), pair.position) < limit && Joins(pair, i)) {
        best = i;
      }
    });
  } else {
    for (int i = 0; i < mCandidateCount && best < 0; ++i) {
      if (Joins(pair, i)) best = i;
    }
  }
  JoinOrStart(pair, best);
}

void cMarkerReconstructor::ClusterSeeds(const RayPairPoint* seeds, int count) {
  // The seeds of one marker lie close together: the candidates near all of them are
  // looked up once, and each seed tries those (and the ones the seeds start) in index
  // order. Only a candidate a seed joins moves, and it is on the list, so the list holds
  // every candidate a seed could join.
  bool together = !SolvePath::PlainForms() && mGrid->Active() && count > 1;
  Vec3 low, high;
  for (int s = 0; s < count && together; ++s) {
    const Vec3& p = seeds[s].position;
    together = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (s == 0) {
      low = high = p;
      continue;
    }
    low.Set(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
    high.Set(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
  }
  mNear.clear();
  if (together) together = mGrid->ForBox(low, high, [this](int i) { mNear.push_back(i); });
  if (!together) {
    for (int s = 0; s < count; ++s) ClusterPairCandidate(seeds[s]);
    return;
  }
  std::sort(mNear.begin(), mNear.end());
  mNear.erase(std::unique(mNear.begin(), mNear.end()), mNear.end());
  for (int s = 0; s < count; ++s) {
    const RayPairPoint& pair = seeds[s];
    if (!pair.rayA || !pair.rayB) continue;
    int best = -1;
    for (const int i : mNear) {
      if (Joins(pair, i)) {
        best = i;
        break;
      }
    }
    const int candidates = mCandidateCount;
    JoinOrStart(pair, best, false);
    if (mCandidateCount > candidates) mNear.push_back(candidates);  // the highest index yet
  }
  // Nothing above reads the grid; which cell a candidate sits in, not the order within
  // the cell, is what searches see.
  for (const int i : mNear) mGrid->Update(i, mCandidates[i].position);
}

void cMarkerReconstructor::JoinOrStart(const RayPairPoint& pair, int best, bool moveInGrid) {
  ReconstructorRay* rayA = pair.rayA;
  ReconstructorRay* rayB = pair.rayB;
  if (best >= 0) {
    MarkerCandidate& candidate = mCandidates[best];
    ReconstructionGeometry::AddTo(candidate.sum, pair.position);
    candidate.weight += 1.0f;
    UpdatePosition(candidate);
    if (moveInGrid) mGrid->Update(best, candidate.position);
    Link(candidate, *rayA);
    Link(candidate, *rayB);
    return;
  }
  if (mCandidateCount >= kMaxCandidates) return;
  const int index = mCandidateCount++;
  MarkerCandidate& candidate = mCandidates[index];
  StartCandidate(candidate, pair.position, pair.position, 1.0f, pair.distance, pair.gap, rayA, rayB);
  mGrid->Insert(index, candidate.position);
  Link(candidate, *rayA);
  Link(candidate, *rayB);
}

void cMarkerReconstructor::RemoveCandidate(int index) {
  MarkerCandidate& candidate = mCandidates[index];
  for (int r = 0; r < candidate.rayCount; ++r) DropLink(*candidate.rays[r], candidate);
  candidate.rayCount = 0;
  std::fill(std::begin(candidate.cameraMask), std::end(candidate.cameraMask), 0u);
  mGrid->Remove(index);

  const int last = mCandidateCount - 1;
  if (index != last) {
    MarkerCandidate& moved = mCandidates[last];
    CopyLiveCandidate(candidate, moved);
    for (int r = 0; r < candidate.rayCount; ++r) {
      ReconstructorRay& ray = *candidate.rays[r];
      for (int l = 0; l < ray.linkCount; ++l) {
        if (ray.links[l] == &moved) ray.links[l] = &candidate;
      }
    }
    mGrid->Move(last, index);
  }
  --mCandidateCount;
}

void cMarkerReconstructor::RemoveCandidatesBelow(int minimumRays) {
  for (int i = 0; i < mCandidateCount;) {
    if (mCandidates[i].rayCount < minimumRays) {
      RemoveCandidate(i);
    } else {
      ++i;
    }
  }
}

void cMarkerReconstructor::ResolveAmbiguities() {
  for (int c = 0; c < mCandidateCount; ++c) {
    MarkerCandidate& candidate = mCandidates[c];
    for (int k = 0; k < candidate.rayCount;) {
      ReconstructorRay* ray = candidate.rays[k];
      if (ray->linkCount > 1) {
        ray->ambiguous = true;
        ResolveRay(*ray);
        // Losing the ray moved this candidate's last ray into slot k: examine it next.
        if (k < candidate.rayCount && candidate.rays[k] != ray) continue;
      }
      ++k;
    }
  }
}

void cMarkerReconstructor::ResolveRay(ReconstructorRay& ray) {
  MarkerCandidate* drop[ReconstructorRay::kMaxLinks];
  int dropCount = 0;

  if (mFilter && ray.linkCount > 0) {
    bool leave[ReconstructorRay::kMaxLinks] = {};
    mFilter->FilterCandidates(ray, leave);
    for (int l = 0; l < ray.linkCount; ++l) {
      if (leave[l]) drop[dropCount++] = ray.links[l];
    }
    for (int d = 0; d < dropCount; ++d) Unlink(*drop[d], ray);
  }
  if (ray.linkCount <= 1) return;

  // Link counts in link order: the largest wins outright when no other reaches it.
  int largest = -1;
  int largestLink = -1;
  bool differs = false;
  for (int l = 0; l < ray.linkCount; ++l) {
    const int count = ray.links[l]->rayCount;
    if (count > largest) {
      largest = count;
      largestLink = l;
    }
    if (count != largest) differs = true;
  }
  int atLargest = 0;
  for (int l = 0; l < ray.linkCount; ++l) {
    if (ray.links[l]->rayCount == largest) ++atLargest;
  }

  MarkerCandidate* winner = nullptr;
  if (atLargest == 1) {
    winner = ray.links[largestLink];
  } else if (mUsePredictions) {
    // The one candidate the labeller expects wins next.
    int predicted = 0;
    MarkerCandidate* expected = nullptr;
    for (int l = 0; l < ray.linkCount; ++l) {
      const Vec3& p = ray.links[l]->position;
      if (mLabeller.IsPredicted(p.x, p.y, p.z)) {
        ++predicted;
        expected = ray.links[l];
      }
    }
    if (predicted == 1) winner = expected;
  }

  if (!winner) {
    if (differs) {
      dropCount = 0;
      for (int l = 0; l < ray.linkCount; ++l) {
        if (ray.links[l]->rayCount < largest) drop[dropCount++] = ray.links[l];
      }
      for (int d = 0; d < dropCount; ++d) Unlink(*drop[d], ray);
    }
    // The candidate whose other rays pass closest to this one.
    float best = kFirstScore;
    for (int l = 0; l < ray.linkCount; ++l) {
      const MarkerCandidate& candidate = *ray.links[l];
      float score = 0.0f;
      for (int r = 0; r < candidate.rayCount; ++r) {
        if (candidate.rays[r] != &ray) score += ReconstructionGeometry::SquaredLineGap(ray, *candidate.rays[r]);
      }
      ray.scores[l] = score;
      if (score < best) {
        best = score;
        winner = ray.links[l];
      }
    }
    if (!winner && ray.linkCount > 0) winner = ray.links[0];
  }
  if (!winner) return;

  dropCount = 0;
  for (int l = 0; l < ray.linkCount; ++l) {
    if (ray.links[l] != winner) drop[dropCount++] = ray.links[l];
  }
  for (int d = 0; d < dropCount; ++d) Unlink(*drop[d], ray);
}

void cMarkerReconstructor::MarkRaysAssigned(MarkerCandidate& candidate) {
  if (candidate.rayCount < 2) return;
  for (int r = 0; r < candidate.rayCount; ++r) candidate.rays[r]->camera->MarkAssigned(*candidate.rays[r]);
}

float cMarkerReconstructor::RefineCandidate(MarkerCandidate& candidate, bool recordPairs, bool markAssigned,
                                            uint8_t* met) {
  if (candidate.rayCount < 2) {
    candidate.position.Set(0.0f, 0.0f, 0.0f);
    return 0.0f;
  }
  if (markAssigned) MarkRaysAssigned(candidate);
  // Pairs are remembered after the sums: nothing here reads the pair memory.
  uint8_t recorded[MarkerCandidate::kMaxRays * (MarkerCandidate::kMaxRays - 1) / 2];
  if (recordPairs && !met) met = recorded;
  uint8_t* const firstFlag = met;

  double sumX = 0.0, sumY = 0.0, sumZ = 0.0, sumGap = 0.0, sumSize = 0.0;
  int pairs = 0;
  for (int i = 0; i < candidate.rayCount; ++i) {
    ReconstructorRay& rayI = *candidate.rays[i];
    for (int j = i + 1; j < candidate.rayCount; ++j) {
      ReconstructorRay& rayJ = *candidate.rays[j];
      Vec3 pi, pj;
      const bool meets = ReconstructionGeometry::ClosestPoints(rayI, rayJ, pi, pj);
      if (met) *met++ = meets ? 1 : 0;
      if (!meets) continue;
      rayI.farPoint = pi;
      rayJ.farPoint = pj;
      sumX += static_cast<double>(pi.x) + pj.x;
      sumY += static_cast<double>(pi.y) + pj.y;
      sumZ += static_cast<double>(pi.z) + pj.z;
      sumGap += ReconstructionGeometry::Distance(pi, pj);
      const Vec3 middle = ReconstructionGeometry::Midpoint(pi, pj);
      sumSize += rayI.camera->EstimateSize(rayI, middle, true);
      sumSize += rayJ.camera->EstimateSize(rayJ, middle, true);
      ++pairs;
    }
  }
  if (recordPairs) RememberPairs(candidate, firstFlag);
  candidate.label = 0;
  if (pairs == 0) {
    candidate.position.Set(0.0f, 0.0f, 0.0f);
    candidate.size = 0.0f;
    candidate.residual = 0.0f;
    return 0.0f;
  }
  const double twice = 2.0 * pairs;
  candidate.position.Set(static_cast<float>(sumX / twice), static_cast<float>(sumY / twice),
                         static_cast<float>(sumZ / twice));
  candidate.size = static_cast<float>(sumSize / twice);
  candidate.residual = static_cast<float>(sumGap / twice);
  return candidate.residual;
}

double cMarkerReconstructor::RefineAll() {
  const size_t count = static_cast<size_t>(mCandidateCount);
  mPairFlagStart.resize(count + 1);
  int pairs = 0;
  for (size_t i = 0; i < count; ++i) {
    mPairFlagStart[i] = pairs;
    const int n = mCandidates[i].rayCount;
    pairs += n * (n - 1) / 2;
  }
  mPairFlagStart[count] = pairs;
  const int64_t work = kRefineWorkPerRayPair * pairs;
  cWorkPool& pool = cWorkPool::Shared();
  double residualSum = 0.0;
  if (SolvePath::PlainForms() || !pool.WouldSplit(mCandidateCount, work) || !EachRayInOneCandidate()) {
    for (int i = 0; i < mCandidateCount; ++i) residualSum += RefineCandidate(mCandidates[i], true);
    return residualSum;
  }
  // The refinements touch disjoint rays; the assigned marks, the pair memory and the sum
  // follow in candidate order, as one refinement after the other leaves them.
  if (mPairFlags.size() < static_cast<size_t>(pairs)) mPairFlags.resize(static_cast<size_t>(pairs));
  if (mRefineResiduals.size() < count) mRefineResiduals.resize(count);
  pool.Run(mCandidateCount, work, [this](int i) {
    mRefineResiduals[static_cast<size_t>(i)] =
        RefineCandidate(mCandidates[i], false, false, mPairFlags.data() + mPairFlagStart[static_cast<size_t>(i)]);
  });
  // The marks and the pair memory per camera: each job writes its own camera's.
  int64_t rays = 0;
  for (size_t i = 0; i < count; ++i) rays += mCandidates[i].rayCount;
  const int64_t memoryWork = kRememberWorkPerRayPair * pairs + kMemoryScanWorkPerRay * rays * mCameraCount;
  if (pool.WouldSplit(mCameraCount, memoryWork) && OneRayPerCameraEach()) {
    pool.Run(mCameraCount, memoryWork, [this](int c) { CameraMemoryJob(c); });
  } else {
    for (size_t i = 0; i < count; ++i) {
      MarkerCandidate& candidate = mCandidates[i];
      MarkRaysAssigned(candidate);
      RememberPairs(candidate, mPairFlags.data() + mPairFlagStart[i]);
    }
  }
  for (size_t i = 0; i < count; ++i) residualSum += mRefineResiduals[i];
  return residualSum;
}

void cMarkerReconstructor::CameraMemoryJob(int c) {
  cReconstructorCamera& camera = *mCameras[c];
  for (int k = 0; k < mCandidateCount; ++k) {
    const MarkerCandidate& candidate = mCandidates[k];
    const int n = candidate.rayCount;
    if (n < 2) continue;
    int here = 0;
    while (here < n && candidate.rays[here]->camera != &camera) ++here;
    if (here == n) continue;
    ReconstructorRay& ray = *candidate.rays[here];
    camera.MarkAssigned(ray);
    // With one ray per camera each candidate adds at most one entry to each of this
    // camera's lists, so taking the candidates in order keeps every list's order. The
    // lower camera index keeps the pair, as in RememberPairs.
    const uint8_t* met = mPairFlags.data() + mPairFlagStart[static_cast<size_t>(k)];
    for (int other = 0; other < n; ++other) {
      const ReconstructorRay& partner = *candidate.rays[other];
      const int index = partner.camera->GetIndex();
      if (index <= c) continue;
      const int i = std::min(here, other), j = std::max(here, other);
      if (met[i * (2 * n - i - 1) / 2 + (j - i - 1)]) camera.RememberPair(index, ray.label, partner.label);
    }
  }
}

void cMarkerReconstructor::RememberPairs(const MarkerCandidate& candidate, const uint8_t* met, int count) {
  if (count < 0) count = candidate.rayCount;
  if (count < 2) return;
  cReconstructorCamera* cameras[MarkerCandidate::kMaxRays];
  int indices[MarkerCandidate::kMaxRays];
  int32_t labels[MarkerCandidate::kMaxRays];
  for (int r = 0; r < count; ++r) {
    cameras[r] = candidate.rays[r]->camera;
    indices[r] = cameras[r]->GetIndex();
    labels[r] = candidate.rays[r]->label;
  }
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (!*met++) continue;
      if (indices[i] <= indices[j]) {
        cameras[i]->RememberPair(indices[j], labels[i], labels[j]);
      } else {
        cameras[j]->RememberPair(indices[i], labels[j], labels[i]);
      }
    }
  }
}

bool cMarkerReconstructor::EachRayInOneCandidate() const {
  for (int c = 0; c < mCandidateCount; ++c) {
    const MarkerCandidate& candidate = mCandidates[c];
    for (int r = 0; r < candidate.rayCount; ++r) {
      const ReconstructorRay& ray = *candidate.rays[r];
      if (ray.linkCount != 1) return false;
    }
  }
  return true;
}

void cMarkerReconstructor::MoveRaysToNearestCandidates() {
  if (mCandidateCount < 2) return;
  const float limit = mSettings.maximumGap * mSettings.maximumGap;
  // A ray leaves its candidate only for one its line passes nearer, within the gap,
  // and of more than two rays: any two rays meet somewhere, so a pair's point says too
  // little to take a ray from a marker.
  mMoves.clear();
  mMoveStart.clear();
  for (int i = 0; i < mCameraCount; ++i) mCameras[i]->mMoveSlots.clear();
  for (int c = 0; c < mCandidateCount; ++c) {
    const MarkerCandidate& candidate = mCandidates[c];
    mMoveStart.push_back(static_cast<int>(mMoves.size()));
    for (int r = 0; r < candidate.rayCount; ++r) {
      ReconstructorRay* ray = candidate.rays[r];
      ray->camera->mMoveSlots.push_back(static_cast<int32_t>(mMoves.size()));
      mMoves.push_back({ray, c, c, 0.0f, false});
    }
  }
  if (SolvePath::PlainForms()) {
    for (RayMove& move : mMoves) NearestCandidateOf(move, limit);
  } else {
    const int64_t work = kNearestWorkPerCandidate * mCandidateCount * mCameraCount +
                         kNearestWorkPerRay * static_cast<int64_t>(mMoves.size());
    cWorkPool::Shared().Run(mCameraCount, work, [this, limit](int i) { NearestCandidatesJob(i, limit); });
  }
  bool moving = false;
  for (const RayMove& move : mMoves) moving = moving || move.to != move.from;
  if (!moving) return;

  // Only the (candidate, camera) groups that a ray moves into can change while every
  // candidate holds one ray per camera: elsewhere that ray stays and wins. Those groups
  // alone, sorted, come in the same order as among all entries.
  if (!SolvePath::PlainForms() && OneRayPerCameraEach()) {
    mGroupMoves.clear();
    mTaken.assign(mMoves.size(), 0);
    for (const RayMove& move : mMoves) {
      if (move.to != move.from) mGroupMoves.push_back(move);
    }
    const size_t movers = mGroupMoves.size();
    for (size_t k = 0; k < movers; ++k) {
      const int to = mGroupMoves[k].to;
      const cReconstructorCamera* camera = mGroupMoves[k].ray->camera;
      const int first = mMoveStart[static_cast<size_t>(to)];
      for (int m = first; m < first + mCandidates[to].rayCount; ++m) {
        const RayMove& stay = mMoves[static_cast<size_t>(m)];
        if (stay.to != stay.from || stay.ray->camera != camera || mTaken[static_cast<size_t>(m)]) continue;
        mTaken[static_cast<size_t>(m)] = 1;
        mGroupMoves.push_back(stay);
      }
    }
    mMoves.swap(mGroupMoves);
  }

  // One ray per camera and candidate: the nearest (ties: the one already there, then
  // the lower ray index).
  std::sort(mMoves.begin(), mMoves.end(), [](const RayMove& a, const RayMove& b) {
    if (a.to != b.to) return a.to < b.to;
    const int cameraA = a.ray->camera->GetIndex(), cameraB = b.ray->camera->GetIndex();
    if (cameraA != cameraB) return cameraA < cameraB;
    if (a.distance != b.distance) return a.distance < b.distance;
    if ((a.from == a.to) != (b.from == b.to)) return a.from == a.to;
    return a.ray->index < b.ray->index;
  });
  for (size_t m = 0; m < mMoves.size(); ++m) {
    mMoves[m].wins = m == 0 || mMoves[m].to != mMoves[m - 1].to ||
                     mMoves[m].ray->camera != mMoves[m - 1].ray->camera;
  }

  std::vector<bool>& changed = mChanged;
  changed.assign(static_cast<size_t>(mCandidateCount), false);
  for (const RayMove& move : mMoves) {
    if (move.wins && move.from == move.to) continue;
    Unlink(mCandidates[move.from], *move.ray);
    changed[static_cast<size_t>(move.from)] = true;
    if (move.ray->assigned) {
      move.ray->assigned = false;
      --move.ray->camera->mAssignedCount;
    }
  }
  for (const RayMove& move : mMoves) {
    if (!move.wins || move.from == move.to) continue;
    // A full candidate leaves the ray free for the attaching step.
    if (!Link(mCandidates[move.to], *move.ray)) continue;
    move.ray->camera->MarkAssigned(*move.ray);
    changed[static_cast<size_t>(move.to)] = true;
  }
  // The changed candidates hold disjoint rays once each ray sits in one candidate, so
  // their refinements may run side by side; the assigned marks follow in order.
  mChangedList.clear();
  int64_t refineWork = 0;
  for (int c = 0; c < mCandidateCount; ++c) {
    if (!changed[static_cast<size_t>(c)]) continue;
    mChangedList.push_back(c);
    const int64_t n = mCandidates[c].rayCount;
    refineWork += kRefineWorkPerRayPair * n * (n - 1) / 2;
  }
  const int changedCount = static_cast<int>(mChangedList.size());
  cWorkPool& pool = cWorkPool::Shared();
  if (!SolvePath::PlainForms() && pool.WouldSplit(changedCount, refineWork) && EachRayInOneCandidate()) {
    pool.Run(changedCount, refineWork, [this](int k) {
      RefineCandidate(mCandidates[mChangedList[static_cast<size_t>(k)]], false, false);
    });
    for (const int c : mChangedList) MarkRaysAssigned(mCandidates[c]);
  } else {
    for (const int c : mChangedList) RefineCandidate(mCandidates[c], false);
  }

  // A camera whose wrong ray sat in a marker's candidate while clustering started a
  // second candidate for its right ray; both now stand on the marker. The smaller one
  // gives the larger its rays of cameras the larger lacks.
  for (int i = 0; i < mCandidateCount; ++i) {
    for (int j = i + 1; j < mCandidateCount; ++j) {
      if (mCandidates[i].rayCount < 2 || mCandidates[j].rayCount < 2) continue;
      if (!(mCandidates[i].position.DistanceSquared(mCandidates[j].position) < limit)) continue;
      const bool iLarger = mCandidates[i].rayCount >= mCandidates[j].rayCount;
      MarkerCandidate& large = mCandidates[iLarger ? i : j];
      MarkerCandidate& small = mCandidates[iLarger ? j : i];
      for (int r = 0; r < small.rayCount;) {
        ReconstructorRay& ray = *small.rays[r];
        if (HasCamera(large, ray)) {
          ++r;
          continue;
        }
        Unlink(small, ray);  // the last ray takes slot r
        if (!Link(large, ray) && ray.assigned) {
          ray.assigned = false;
          --ray.camera->mAssignedCount;
        }
      }
      RefineCandidate(large, false);
      RefineCandidate(small, false);
    }
  }

  // Rays left alone are free again for the attaching step.
  for (int c = 0; c < mCandidateCount; ++c) {
    const MarkerCandidate& candidate = mCandidates[c];
    if (candidate.rayCount >= 2) continue;
    for (int r = 0; r < candidate.rayCount; ++r) {
      ReconstructorRay& ray = *candidate.rays[r];
      if (!ray.assigned) continue;
      ray.assigned = false;
      --ray.camera->mAssignedCount;
    }
  }
  RemoveCandidatesBelow(2);
}

bool cMarkerReconstructor::OneRayPerCameraEach() {
  mCameraStamp.assign(static_cast<size_t>(mCameraCount), -1);
  for (int c = 0; c < mCandidateCount; ++c) {
    const MarkerCandidate& candidate = mCandidates[c];
    for (int r = 0; r < candidate.rayCount; ++r) {
      const int index = candidate.rays[r]->camera->GetIndex();
      if (index < 0 || index >= mCameraCount || mCameraStamp[static_cast<size_t>(index)] == c) return false;
      mCameraStamp[static_cast<size_t>(index)] = c;
    }
  }
  return true;
}

void cMarkerReconstructor::NearestCandidateOf(RayMove& move, float limit) const {
  const ReconstructorRay& ray = *move.ray;
  Vec3 foot;
  float best = ReconstructionGeometry::SquaredDistanceToLine(ray, mCandidates[move.from].position, foot);
  int to = move.from;
  for (int o = 0; o < mCandidateCount; ++o) {
    if (o == move.from || mCandidates[o].rayCount < 3) continue;
    const float d = ReconstructionGeometry::SquaredDistanceToLine(ray, mCandidates[o].position, foot);
    if (d < best && d < limit) {
      best = d;
      to = o;
    }
  }
  move.to = to;
  move.distance = best;
}

void cMarkerReconstructor::NearestCandidatesJob(int i, float limit) {
  cReconstructorCamera& camera = *mCameras[i];
  if (camera.mMoveSlots.empty()) return;
  // The lines as the distance test sees them; their origins' spread about the camera
  // widens the reach.
  std::vector<cDirectionIndex::Direction>& directions = camera.mMoveDirections;
  directions.clear();
  const Vec3& position = camera.GetPosition();
  double spread = 0.0;
  for (const int32_t m : camera.mMoveSlots) {
    const ReconstructorRay& ray = *mMoves[static_cast<size_t>(m)].ray;
    directions.push_back({static_cast<double>(ray.farPoint.x) - ray.origin.x,
                          static_cast<double>(ray.farPoint.y) - ray.origin.y,
                          static_cast<double>(ray.farPoint.z) - ray.origin.z});
    const double ox = static_cast<double>(ray.origin.x) - position.x;
    const double oy = static_cast<double>(ray.origin.y) - position.y;
    const double oz = static_cast<double>(ray.origin.z) - position.z;
    spread = std::max(spread, std::sqrt(ox * ox + oy * oy + oz * oz));
  }
  // Far above the float rounding of the squared distance and its test.
  const double reach = std::sqrt(static_cast<double>(limit)) * 1.0001 + 1e-7 + spread;
  cDirectionIndex& index = camera.mCandidateDirections;
  const bool indexed = std::isfinite(spread) && index.Begin(position, reach, directions);
  if (indexed) {
    for (int o = 0; o < mCandidateCount; ++o) {
      if (mCandidates[o].rayCount >= 3) index.AddPoint(o, mCandidates[o].position);
    }
    index.Finish();
  }
  for (size_t k = 0; k < camera.mMoveSlots.size(); ++k) {
    RayMove& move = mMoves[static_cast<size_t>(camera.mMoveSlots[k])];
    const ReconstructorRay& ray = *move.ray;
    Vec3 foot;
    float best = ReconstructionGeometry::SquaredDistanceToLine(ray, mCandidates[move.from].position, foot);
    int to = move.from;
    // The same tests in the same (index) order as measuring every candidate; those left
    // out lie beyond the gap.
    const cDirectionIndex::Direction& d = directions[k];
    const bool found = indexed && index.ForNear(d.x, d.y, d.z, [&](int o) {
      if (o == move.from) return;
      const float distance = ReconstructionGeometry::SquaredDistanceToLine(ray, mCandidates[o].position, foot);
      if (distance < best && distance < limit) {
        best = distance;
        to = o;
      }
    });
    if (!found) {
      NearestCandidateOf(move, limit);
      continue;
    }
    move.to = to;
    move.distance = best;
  }
}

void cMarkerReconstructor::AttachFreeRays() {
  const float limit = mSettings.maximumGap * mSettings.maximumGap;
  if (!SolvePath::PlainForms() && mCandidateCount > 0) {
    // Each attach refines its candidate, which is most of the step's cost; in rounds those
    // refinements run side by side. Worth it only when the pool would split them.
    int64_t freeRays = 0;
    bool unlinked = true;
    for (int c = 0; c < mCameraCount && unlinked; ++c) {
      const cReconstructorCamera& camera = *mCameras[c];
      if (camera.mAssignedCount >= camera.mRayCount) continue;
      for (int r = 0; r < camera.mRayCount; ++r) {
        const ReconstructorRay& ray = camera.mRays[r];
        if (ray.assigned) continue;
        ++freeRays;
        unlinked = unlinked && ray.linkCount == 0;
      }
    }
    int64_t rays = 0;
    for (int i = 0; i < mCandidateCount; ++i) rays += mCandidates[i].rayCount;
    const int64_t n = rays / mCandidateCount + 1;
    const int64_t work = freeRays * kRefineWorkPerRayPair * n * (n - 1) / 2;
    if (unlinked && freeRays > 1 && cWorkPool::Shared().WouldSplit(static_cast<int>(freeRays), work) &&
        EachRayInOneCandidate()) {
      AttachFreeRaysInRounds(limit);
      return;
    }
  }
  for (int c = 0; c < mCameraCount; ++c) {
    cReconstructorCamera& camera = *mCameras[c];
    if (camera.mAssignedCount >= camera.mRayCount) continue;
    for (int r = 0; r < camera.mRayCount; ++r) {
      ReconstructorRay& ray = camera.mRays[r];
      if (ray.assigned) continue;
      for (int i = 0; i < mCandidateCount; ++i) {
        MarkerCandidate& candidate = mCandidates[i];
        Vec3 foot;
        if (!(ReconstructionGeometry::SquaredDistanceToLine(ray, candidate.position, foot) < limit)) continue;
        bool sameCamera = false;
        for (int k = 0; k < candidate.rayCount && !sameCamera; ++k) {
          sameCamera = candidate.rays[k]->camera == &camera && candidate.rays[k] != &ray;
        }
        if (sameCamera) continue;
        if (!Link(candidate, ray)) continue;
        camera.MarkAssigned(ray);
        foot.Set(foot.x * 0.5f, foot.y * 0.5f, foot.z * 0.5f);
        ReconstructionGeometry::AddTo(candidate.sum, foot);
        candidate.weight += 0.5f;
        RefineCandidate(candidate, true);
        break;
      }
    }
  }
}

bool cMarkerReconstructor::MightTakeFreeRay(const MarkerCandidate& candidate, const ReconstructorRay& ray) {
  // A free ray is linked nowhere, so Link fails only on a full candidate.
  if (candidate.rayCount >= MarkerCandidate::kMaxRays || ray.linkCount >= ReconstructorRay::kMaxLinks) return false;
  for (int k = 0; k < candidate.rayCount; ++k) {
    if (candidate.rays[k]->camera == ray.camera && candidate.rays[k] != &ray) return false;
  }
  return true;
}

bool cMarkerReconstructor::TakesFreeRay(const MarkerCandidate& candidate, const ReconstructorRay& ray, float limit,
                                        Vec3& foot) const {
  return ReconstructionGeometry::SquaredDistanceToLine(ray, candidate.position, foot) < limit &&
         MightTakeFreeRay(candidate, ray);
}

void cMarkerReconstructor::AttachFreeRaysInRounds(float limit) {
  // Every free ray is tested against the candidates as they stand, side by side. Then
  // the rays are taken in order: a ray's first taker stands unless a candidate that an
  // earlier attach changed takes it first, so only those changed candidates are tested
  // again. An attach's refinement waits until a ray's test needs that candidate (or the
  // end); then all that wait are refined at once. Attaches change only their own
  // candidate and ray, and a free ray is in no candidate, so the order of events that
  // a ray's test sees is that of attaching one ray after the other.
  mFreeRays.clear();
  mFreeRayStart.assign(static_cast<size_t>(mCameraCount) + 1, 0);
  for (int c = 0; c < mCameraCount; ++c) {
    mFreeRayStart[static_cast<size_t>(c)] = static_cast<int>(mFreeRays.size());
    cReconstructorCamera& camera = *mCameras[c];
    if (camera.mAssignedCount >= camera.mRayCount) continue;
    for (int r = 0; r < camera.mRayCount; ++r) {
      if (!camera.mRays[r].assigned) mFreeRays.push_back({&camera.mRays[r], -1, Vec3()});
    }
  }
  mFreeRayStart[static_cast<size_t>(mCameraCount)] = static_cast<int>(mFreeRays.size());
  cWorkPool& pool = cWorkPool::Shared();
  const int64_t testWork = kAttachTestWork * static_cast<int64_t>(mFreeRays.size()) * mCandidateCount;
  pool.Run(mCameraCount, testWork, [this, limit](int c) {
    for (int k = mFreeRayStart[static_cast<size_t>(c)]; k < mFreeRayStart[static_cast<size_t>(c) + 1]; ++k) {
      FreeRay& free = mFreeRays[static_cast<size_t>(k)];
      for (int i = 0; i < mCandidateCount; ++i) {
        if (TakesFreeRay(mCandidates[i], *free.ray, limit, free.foot)) {
          free.first = i;
          break;
        }
      }
    }
  });

  mAttachState.assign(static_cast<size_t>(mCandidateCount), kUntouched);
  mTouched.clear();
  mAttaches.clear();
  mPendingAttaches.clear();
  int flags = 0;
  for (size_t k = 0; k < mFreeRays.size();) {
    const FreeRay& free = mFreeRays[k];
    ReconstructorRay& ray = *free.ray;
    int take = -1;
    Vec3 foot;
    bool waits = false;  // on a pending refinement
    if (free.first >= 0 && mAttachState[static_cast<size_t>(free.first)] != kUntouched) {
      // Its first taker changed: the whole scan again.
      for (int i = 0; i < mCandidateCount && take < 0 && !waits; ++i) {
        if (mAttachState[static_cast<size_t>(i)] == kPending) {
          waits = MightTakeFreeRay(mCandidates[i], ray);
        } else if (TakesFreeRay(mCandidates[i], ray, limit, foot)) {
          take = i;
        }
      }
    } else {
      take = free.first;
      foot = free.foot;
      // A changed candidate ahead of it in index order may take it now.
      for (const int i : mTouched) {
        if ((take < 0 || i < take) && mAttachState[static_cast<size_t>(i)] == kRefined) {
          Vec3 there;
          if (TakesFreeRay(mCandidates[i], ray, limit, there)) {
            take = i;
            foot = there;
          }
        }
      }
      for (const int a : mPendingAttaches) {
        const int i = mAttaches[static_cast<size_t>(a)].candidate;
        if ((take < 0 || i < take) && MightTakeFreeRay(mCandidates[i], ray)) waits = true;
      }
    }
    if (waits) {
      RefinePendingAttaches();
      continue;  // the same ray again
    }
    ++k;
    if (take < 0) continue;
    MarkerCandidate& candidate = mCandidates[take];
    if (!Link(candidate, ray)) continue;  // not reached: the test checked the room
    ray.camera->MarkAssigned(ray);
    MarkRaysAssigned(candidate);
    foot.Set(foot.x * 0.5f, foot.y * 0.5f, foot.z * 0.5f);
    ReconstructionGeometry::AddTo(candidate.sum, foot);
    candidate.weight += 0.5f;
    AttachState& state = mAttachState[static_cast<size_t>(take)];
    if (state == kUntouched) mTouched.push_back(take);
    state = kPending;
    const int n = candidate.rayCount;
    mPendingAttaches.push_back(static_cast<int>(mAttaches.size()));
    mAttaches.push_back({take, n, flags});
    flags += n * (n - 1) / 2;
    if (mAttachFlags.size() < static_cast<size_t>(flags)) mAttachFlags.resize(static_cast<size_t>(flags));
  }
  RefinePendingAttaches();
  // The pair memory as each refinement right after its attach would have left it.
  for (const Attach& attach : mAttaches) {
    RememberPairs(mCandidates[attach.candidate], mAttachFlags.data() + attach.flagStart, attach.rayCount);
  }
}

void cMarkerReconstructor::RefinePendingAttaches() {
  // Pending candidates are distinct (a second attach waits for the first's refinement)
  // and hold disjoint rays.
  int64_t work = 0;
  for (const int a : mPendingAttaches) {
    const int64_t n = mAttaches[static_cast<size_t>(a)].rayCount;
    work += kRefineWorkPerRayPair * n * (n - 1) / 2;
  }
  cWorkPool::Shared().Run(static_cast<int>(mPendingAttaches.size()), work, [this](int p) {
    const Attach& attach = mAttaches[static_cast<size_t>(mPendingAttaches[static_cast<size_t>(p)])];
    RefineCandidate(mCandidates[attach.candidate], false, false, mAttachFlags.data() + attach.flagStart);
  });
  for (const int a : mPendingAttaches) {
    mAttachState[static_cast<size_t>(mAttaches[static_cast<size_t>(a)].candidate)] = kRefined;
  }
  mPendingAttaches.clear();
}

void cMarkerReconstructor::LabelCandidates() {
  mLabeller.NextFrame();
  for (int i = 0; i < mCandidateCount; ++i) {
    const MarkerCandidate& candidate = mCandidates[i];
    mLabeller.AddPoint(candidate.position.x, candidate.position.y, candidate.position.z,
                       static_cast<int32_t>(candidate.size), i);
  }
  mLabeller.Update();
  const int count = mLabeller.PointCount();
  for (int p = 0; p < count; ++p) {
    const Predictive::TrajectoryPoint3D* point = mLabeller.Point(p);
    if (point && point->valueB >= 0 && point->valueB < mCandidateCount) mCandidates[point->valueB].label = point->id;
  }
}

void cMarkerReconstructor::RebuildLinkList() {
  mLinks.clear();
  for (int i = 0; i < mCandidateCount; ++i) {
    const MarkerCandidate& candidate = mCandidates[i];
    for (int r = 0; r < candidate.rayCount; ++r) {
      CandidateLinkRecord record;
      record.camera = candidate.rays[r]->camera;
      record.rayLabel = candidate.rays[r]->label;
      record.candidateIndex = static_cast<int16_t>(i);
      record.linkCount = static_cast<int16_t>(candidate.rayCount);
      mLinks.push_back(record);
    }
  }
}
