/*
 * Turns the 2D points of several cameras into labelled 3D points, frame by frame. Each camera has
 * one slot index, shared by the arrays of parameters, ids, queues, ray storage, labelled points
 * and trees. Points enter a slot's queue between BeginCameraFrame and EndCameraFrame; Solve then
 * has the worker pool prepare them and compute rays, intersects these in several passes, and keeps
 * the labelled image points for later. Solve uses up the frame time, so a new one must be set
 * before the next run. Storage of removed cameras can wait in a stock for AddCamera.
 */
#include "tracking/pointcloud/point_cloud.h"

#include "platform/performance_counter.h"
#include "tracking/core/calibration_record.h"
#include "tracking/core/section_lock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Puts the bytes together lowest first, so neither the alignment of p nor the host's byte order
// matters: 01 02 00 00 gives 513. The shifts are done unsigned because a high byte of 80 or more
// would not fit a signed int.
int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Takes the four bytes as a bit pattern, not as a number to convert: 00 00 80 3F gives 1.0.
float ReadFloat(const uint8_t* p) { return std::bit_cast<float>(static_cast<uint32_t>(ReadInt32(p))); }

}  // namespace

const char* GetResultText(int code) {
  switch (code) {
    case kPointCloudFileNotFound: return "File not found";
    case kPointCloudLoadFailed: return "Load failed";
    case kPointCloudFailed: return "Failed";
    case kPointCloudCamerasAlreadyStarted: return "Cameras already started";
    case kPointCloudCamerasNotRunning: return "Cameras not running";
    case kPointCloudProfileAlreadyLoaded: return "Profile already loaded";
    case kPointCloudCamerasRunning: return "Cameras running";
    case kPointCloudInvalidFile: return "Invalid file";
    case kPointCloudInvalidProfileCameraCount: return "Invalid profile camera count";
    case kPointCloudUnableToInitializeCameras: return "Unable to initialize cameras";
    case kPointCloudNoProfileLoaded: return "No profile loaded";
    case kPointCloudLibraryNotInitialized: return "Point Cloud Library not initialized";
    case kPointCloudNoFrameAvailable: return "No frame available";
    case kPointCloudUnableToAccessCameras: return "Unable to access cameras";
    default: return "Unknown";
  }
}

int MakeResult(PointCloudException code) { return static_cast<int>(code); }

CPointCloud::CPointCloud() = default;

CPointCloud::~CPointCloud() { DropCameras(false); }

int CPointCloud::LoadCalibration(const uint8_t* block, size_t size) {
  // The size must match exactly before anything is read at the fixed offsets. This check and the
  // camera count check both come before Reset, so a block refused here leaves the loaded cameras
  // and settings as they were.
  if (!block || size != CalibrationBlock::kSize) throw kPointCloudInvalidFile;
  const int32_t version = ReadInt32(block);
  const int32_t count = ReadInt32(block + 4);
  if (count < 1 || count > CalibrationBlock::kMaxCameras) throw kPointCloudInvalidProfileCameraCount;

  Reset();
  const int32_t minimumRays = ReadInt32(block + 8);
  const float residual = ReadFloat(block + 12);
  const float minimumLength = ReadFloat(block + 16);
  const float maximumLength = ReadFloat(block + 20);
  const float angle = ReadFloat(block + 24);
  // For version 1, a residual of 5 becomes 0.005 and a length of 250 becomes 2.5, while version 2
  // values are stored as they come. Reset does not touch these five settings, so with another
  // version number they keep their earlier values.
  if (version == 1) {
    // Millimetres, centimetres, and an angle stored before its sine was taken.
    mMaximumRayLength = maximumLength / 100.0f;
    mMinimumRayLength = minimumLength / 100.0f;
    mMinimumRays = minimumRays;
    mResidual = residual / 1000.0f;
    mMinimumAngle = std::sin(angle);
  } else if (version == 2) {
    mMaximumRayLength = maximumLength;
    mMinimumRayLength = minimumLength;
    mMinimumRays = minimumRays;
    mResidual = residual;
    mMinimumAngle = angle;
  }
  mFrameSelectionMode = 2;

  for (int i = 0; i < count; ++i) {
    CameraCalibrationRecord record;
    record.Read(block + CalibrationBlock::kCameraRecords + CameraCalibrationRecord::kSize * i,
                CameraCalibrationRecord::kSize);
    // Ids lie in a table of their own, apart from the camera records; the index i ties the two
    // together.
    const int32_t cameraId = ReadInt32(block + CalibrationBlock::kIdentityRecords + CalibrationBlock::kIdentitySize * i);
    auto* camera = new CCameraParam(cameraId, record);
    if (AddCamera(camera, kQueueDepth, true) < 0) delete camera;  // refused: still ours
  }
  // This is the count given in the block, which includes a record refused for a repeated id.
  return count;
}

void CPointCloud::Reset() {
  RemoveAllCameras();
  mResult.SetTime(0.0f);
  std::fill(std::begin(mCameraIds), std::end(mCameraIds), 0);
  // A negative time makes Solve return false until a new frame time is set.
  mFrameTime = -1.0f;
  mFrameId = -1;
  mFrameCounter = 0;
  // Removing the cameras left this false, and BeginCameraFrame hands out nothing until it is true
  // again.
  mReady = true;
}

// The four objects one camera slot needs, kept as a unit so that a slot is filled either wholly
// from the stock or wholly from new storage.
struct CPointCloud::Stock::Camera {
  Camera(int queueDepth, int capacity)
      : queue(std::make_unique<C2DPointSetQueue>(queueDepth, 0, capacity)),
        rays(std::make_unique<CRaySet>(true)),
        labelled(std::make_unique<C2DPointSet>(true)),
        tree(std::make_unique<CKDTree2>()) {
    rays->Allocate(capacity);
  }
  // A removed camera's storage, reset to the state of storage just made: the label tree
  // and the labelled points forget the last frame, the ring holds no frame, and every
  // point and ray is as made (the rays are recomputed whole before any is read anyway).
  Camera(C2DPointSetQueue* q, CRaySet* r, C2DPointSet* l, CKDTree2* t)
      : queue(q), rays(r), labelled(l), tree(t) {
    queue->Reset();
    queue->SetCameraId(0);
    // The rays are overwritten in place rather than removed, so the set keeps its count.
    // DropCameras compares that count with kCapacity when the storage comes back again.
    for (int i = 0; i < rays->GetCount(); ++i) {
      if (CRay* ray = rays->GetAt(i)) *ray = CRay();
    }
    rays->SetTime(0.0f);
    labelled->RemoveAll();
    labelled->SetCameraId(0);
    labelled->SetTime(0.0f);
    labelled->SetFrameId(-1);
    tree->Clear();
  }
  std::unique_ptr<C2DPointSetQueue> queue;
  std::unique_ptr<CRaySet> rays;
  std::unique_ptr<C2DPointSet> labelled;
  std::unique_ptr<CKDTree2> tree;
};

// This and the other special members are defined here because destroying or moving a vector of
// unique_ptr needs the complete Camera type, which only this source file has.
CPointCloud::Stock::Stock() = default;

CPointCloud::Stock::Stock(int cameras) {
  // A negative count is raised to 0 first, since the cast to size_t would turn it into a huge
  // reservation.
  mCameras.reserve(static_cast<size_t>(std::max(cameras, 0)));
  for (int i = 0; i < cameras; ++i)
    mCameras.push_back(std::make_unique<Camera>(kQueueDepth, kCapacity));
}

CPointCloud::Stock::~Stock() = default;
CPointCloud::Stock::Stock(Stock&&) noexcept = default;
CPointCloud::Stock& CPointCloud::Stock::operator=(Stock&&) noexcept = default;

// Takes cameras until this stock holds limit of them, and destroys the others. With 6 held, 5
// offered and a limit of 8, two move over and three are freed; other ends up empty either way.
void CPointCloud::Stock::Append(Stock&& other, int limit) {
  for (std::unique_ptr<Camera>& camera : other.mCameras) {
    if (CameraCount() >= limit) break;
    mCameras.push_back(std::move(camera));
  }
  other.mCameras.clear();
}

// Returns the new number of cameras, or -1 for a null camera, an id already present or a full set
// of slots. The camera passes to this object only on success; after -1 the caller still has to
// delete it.
int CPointCloud::AddCamera(CCameraParam* camera, int queueDepth, bool /*queueOwnsSets*/) {
  if (!camera || FindCamera(camera->GetCameraId()) >= 0) return -1;
  if (mCameras.GetCount() >= CalibrationBlock::kMaxCameras) return -1;
  const int id = camera->GetCameraId();
  std::unique_ptr<Stock::Camera> made;
  // Stocked storage has the default queue depth and capacity, so it can only serve a camera that
  // asks for exactly those.
  if (!mStock.mCameras.empty() && queueDepth == kQueueDepth && mCapacitySetting == kCapacity) {
    made = std::move(mStock.mCameras.back());
    mStock.mCameras.pop_back();
  } else {
    made = std::make_unique<Stock::Camera>(queueDepth, mCapacitySetting);
  }
  made->queue->SetCameraId(id);
  made->labelled->SetCameraId(id);
  // The arrays are out of step with each other until the last one below is filled, so no frame may
  // begin in between.
  mReady = false;
  const int slot = mCameras.GetCount();
  // Camera numbers start at 1 while slots start at 0.
  camera->SetCameraNumber(slot + 1);
  mCameras.Add(camera);
  mCameraIds[slot] = id;
  // The queue always owns its point storage; the flag is kept for the callers.
  mFrameQueues.SetAt(slot, made->queue.release());
  // From here on the array holds the object, so the unique_ptr has to let go of it without
  // deleting.
  mRayStorage.SetAt(slot, made->rays.release());
  mLabelledPoints.SetAt(slot, made->labelled.release());
  mTrees.SetAt(slot, made->tree.release());
  mReady = true;
  return mCameras.GetCount();
}

// Leaves the cloud not ready: BeginCameraFrame returns null until AddCamera or Reset is called.
void CPointCloud::RemoveAllCameras() { DropCameras(true); }

// With keepStorage, each slot's storage moves to the stock where it fits. The destructor passes
// false, since the stock ends along with the object.
void CPointCloud::DropCameras(bool keepStorage) {
  mReady = false;
  // The workers go first: they read the arrays below.
  mPool.Stop();
  mFrameRays.RemoveAll();
  // The working sets only point at rays, so they are emptied before the ray storage is touched.
  mWorkingRays.RemoveAll();
  mResult.RemoveAll();
  for (int i = 0; keepStorage && i < mFrameQueues.GetCount(); ++i) {
    C2DPointSetQueue* queue = mFrameQueues.GetAt(i);
    CRaySet* rays = mRayStorage.GetAt(i);
    C2DPointSet* labelled = mLabelledPoints.GetAt(i);
    CKDTree2* tree = mTrees.GetAt(i);
    // Only a complete slot of default depth and capacity is worth stocking, because AddCamera
    // hands it out without checking sizes. A slot that is skipped stays in the arrays and goes
    // with the RemoveAll calls below.
    if (!queue || !rays || !labelled || !tree || queue->GetDepth() != kQueueDepth ||
        rays->GetCount() != kCapacity || mStock.CameraCount() >= CalibrationBlock::kMaxCameras) {
      continue;
    }
    // The slots are set to null first, so that the RemoveAll calls below cannot reach objects that
    // the stock now owns.
    mFrameQueues.ReplaceAt(i, nullptr);
    mRayStorage.ReplaceAt(i, nullptr);
    mLabelledPoints.ReplaceAt(i, nullptr);
    mTrees.ReplaceAt(i, nullptr);
    mStock.mCameras.push_back(std::make_unique<Stock::Camera>(queue, rays, labelled, tree));
  }
  mTrees.RemoveAll();
  mLabelledPoints.RemoveAll();
  mFrameQueues.RemoveAll();
  mRayStorage.RemoveAll();
  mCameras.RemoveAll();
}

// Returns the slot, or -1 for an unknown id. Many callers pass the result straight to GetAt and
// test for null, so the failure value must never be a valid slot. Ids past the camera count are
// leftovers and are not searched.
int CPointCloud::FindCamera(int cameraId) const {
  const int n = std::min(mCameras.GetCount(), CalibrationBlock::kMaxCameras);
  for (int i = 0; i < n; ++i) {
    if (mCameraIds[i] == cameraId) return i;
  }
  return -1;
}

// Returns null when the cloud is not ready, the id is unknown or the queue gives no set. The
// caller fills the returned set and then calls EndCameraFrame to close the write.
C2DPointSet* CPointCloud::BeginCameraFrame(int cameraId, int pointCount) {
  if (!mReady) return nullptr;
  C2DPointSetQueue* queue = mFrameQueues.GetAt(FindCamera(cameraId));
  if (!queue) return nullptr;
  C2DPointSet* set = queue->BeginWrite(pointCount);
  if (!set) return nullptr;
  // Ring points are reused frame after frame; a new frame's point has carried nothing
  // until the label carry-over gives it a label.
  for (int i = 0; i < set->GetCount(); ++i) {
    if (C2DPoint* point = set->GetAt(i)) point->SetCarried(0);
  }
  return set;
}

void CPointCloud::EndCameraFrame(int cameraId) {
  C2DPointSetQueue* queue = mFrameQueues.GetAt(FindCamera(cameraId));
  if (!queue || queue->GetWritingIndex() < 0) return;
  // The stamp is the frame time and id held at this moment. Solve sets both to -1, so they have to
  // be set again before the next frame is ended.
  queue->EndWrite(mFrameTime, mFrameId);
  CSectionLockGuard guard(&queue->Lock());
  queue->SetFrameNumber(mFrameCounter);
}

// An id of -1 addresses all cameras; an unknown id changes nothing.
void CPointCloud::SetCameraEnabled(int cameraId, bool enabled) {
  for (int i = 0; i < mCameras.GetCount(); ++i) {
    CCameraParam* camera = mCameras.GetAt(i);
    if (camera && (cameraId == -1 || camera->GetCameraId() == cameraId)) camera->SetEnabled(enabled);
  }
}

bool CPointCloud::GetCameraParam(int cameraId, CCameraParam* out) const {
  const CCameraParam* camera = mCameras.GetAt(FindCamera(cameraId));
  if (!out || !camera) return false;
  *out = *camera;
  return true;
}

// Changes a copy and then swaps it in, so fields outside the mask keep their values. The camera id
// cannot be changed this way, which keeps mCameraIds valid. A pointer to the old parameters must
// not be used after the swap.
bool CPointCloud::UpdateCameraParam(int cameraId, uint32_t fieldMask, const CCameraParam* params) {
  const int slot = FindCamera(cameraId);
  const CCameraParam* current = mCameras.GetAt(slot);
  if (fieldMask == 0 || !params || !current) return false;
  // Worker jobs read the parameters only while Solve waits for them on this thread, so
  // none can hold the old ones while they are swapped and deleted here.
  auto* updated = new CCameraParam(*current);
  if (fieldMask & kUpdateWidth) updated->SetWidth(params->GetWidth());
  if (fieldMask & kUpdateHeight) updated->SetHeight(params->GetHeight());
  if (fieldMask & kUpdatePrincipalOffset) updated->SetPrincipalOffset(params->GetPrincipalOffset());
  if (fieldMask & kUpdatePosition) updated->SetPosition(params->GetPosition());
  if (fieldMask & kUpdateProjection) updated->SetProjection(params->GetProjection());
  if (fieldMask & kUpdateView) updated->SetView(params->GetView());
  if (fieldMask & kUpdateLens) updated->SetLens(params->GetLens());
  mCameras.SetAt(slot, updated);  // deletes the old parameters
  return true;
}

// The full set of the camera's rays from the last Solve, used or not; the next Solve empties this
// array.
CRaySet* CPointCloud::GetRaySet(int cameraId) const { return mFrameRays.GetAt(FindCamera(cameraId)); }

int CPointCloud::GetRayCount(int cameraId) const {
  const CRaySet* set = GetRaySet(cameraId);
  return set ? set->GetCount() : 0;
}

CRay* CPointCloud::GetRay(int cameraId, int index) const {
  const CRaySet* set = GetRaySet(cameraId);
  return set ? set->GetAt(index) : nullptr;
}

// Counts the working set, from which Solve takes out rays as points use them, so it can be smaller
// than GetRayCount.
int CPointCloud::GetUnusedRayCount(int cameraId) const {
  const CRaySet* set = mWorkingRays.GetAt(FindCamera(cameraId));
  return set ? set->GetCount() : 0;
}

CRay* CPointCloud::GetUnusedRay(int cameraId, int index) const {
  const CRaySet* set = mWorkingRays.GetAt(FindCamera(cameraId));
  return set ? set->GetAt(index) : nullptr;
}

int CPointCloud::CopyRaySet(int cameraId, CRaySet& out) const {
  // Emptied before ownership is switched off, so rays that out owned are freed and not lost.
  // Afterwards out merely refers to the camera's rays and must not outlive them.
  out.RemoveAll();
  out.SetOwnItems(false);
  const CRaySet* set = GetRaySet(cameraId);
  if (!set) return 0;
  out.Append(*set);
  return out.GetCount();
}

// Treats the working sets as one long list in slot order. With sets of 3 and 5 rays, index 4
// passes the first set, becomes 1 and picks the second ray of the next. Indices from
// GetTotalRayCount upwards give null.
CRay* CPointCloud::GetRayByIndex(int index) const {
  if (index < 0) return nullptr;
  for (int s = 0; s < mWorkingRays.GetCount(); ++s) {
    const CRaySet* set = mWorkingRays.GetAt(s);
    if (!set) continue;
    if (index < set->GetCount()) return set->GetAt(index);
    index -= set->GetCount();
  }
  return nullptr;
}

int CPointCloud::GetTotalRayCount() const {
  int n = 0;
  for (int s = 0; s < mWorkingRays.GetCount(); ++s) {
    if (const CRaySet* set = mWorkingRays.GetAt(s)) n += set->GetCount();
  }
  return n;
}

double CPointCloud::GetSeconds() {
  return static_cast<double>(Platform::PerformanceCounter()) / static_cast<double>(Platform::PerformanceFrequency());
}

// Reaching the budget exactly already counts as exceeded.
bool CPointCloud::IsTimeBudgetExceeded() const { return !(mTimeBudget > GetSeconds() - mBudgetStart); }

// Returns true only when all passes ran in time. After a false return, the result may hold points
// from the passes already done, but the labelled points kept for the next frame are unchanged.
bool CPointCloud::Solve() {
  const int cameras = mFrameQueues.GetCount();
  if (mPool.WorkerCount() != cameras) mPool.Start(cameras);
  if (mTimeBudgetOn) StartTimeBudget();
  auto outOfTime = [this] { return mTimeBudgetOn && IsTimeBudgetExceeded(); };

  const float t = mFrameTime;
  const int frameId = mFrameId;
  // Used up at once, so a second call without a new frame time cannot solve the same frame again.
  mFrameTime = -1.0f;
  mFrameId = -1;
  mFrameRays.RemoveAll();
  mWorkingRays.RemoveAll();
  if (t < 0.0f) {
    mResult.RemoveAll();
    return false;
  }
  mFrameCounter = mFrameCounter >= kFrameCounterMax ? 0 : mFrameCounter + 1;

  // The last frame's points, for settling shared rays; deleted on return.
  C3DPointSet previous(true);
  previous.TakeFrom(mResult);
  mResult.SetOwnItems(true);
  mResult.SetTime(t);

  mPool.SetOwner(this);
  mPool.SetFrameParameters(t, frameId);
  mPool.RunPrepareJob();
  const int prepared = mPool.CountPrepared();
  if (outOfTime()) return false;

  mPool.RunRayJob();
  // Sized by camera, so that a worker without rays leaves its slot null and the others keep the
  // index FindCamera returns.
  mFrameRays.SetSize(cameras);
  mWorkingRays.SetSize(cameras);
  float earliest = t;
  float latest = t;
  int withRays = 0;
  for (int j = 0; j < mPool.WorkerCount(); ++j) {
    CRaySet* rays = mPool.GetRaySet(j);
    if (!rays) continue;
    mFrameRays.SetAt(j, rays);
    // A second, non-owning set over the same rays: the passes below can shrink it while the frame
    // set stays whole.
    auto* working = new CRaySet(false);
    working->Append(*rays);
    working->SetTime(rays->GetTime());
    mWorkingRays.SetAt(j, working);
    earliest = std::min(earliest, rays->GetTime());
    latest = std::max(latest, rays->GetTime());
    // A camera whose frame gave no ray adds nothing to intersect.
    if (rays->GetCount() > 0) ++withRays;
  }
  if (outOfTime()) return false;
  if (withRays < mMinimumRays) return false;
  // The range starts at the frame time itself. With t at 1.000 and cameras at 0.998 and 1.003, the
  // spread is 0.005.
  mResult.SetSpread(latest - earliest);

  const float d = mResidual;
  const float a = mMinimumAngle;
  const float lMin = mMinimumRayLength;
  const float lMax = mMaximumRayLength;
  const int m = mMinimumRays;

  if (prepared >= 2) {
    // Marks where this pass's points begin, so the later steps that take it can tell them from
    // points already there.
    const int first = mResult.GetCount();
    if (mResult.ReconstructFromLabels(mWorkingRays, 1.2f * d, a, lMin, lMax) > first) {
      mResult.MergeClosePoints(2.0f * d, d, a, first, mWorkingRays);
      mResult.AttachRays(mWorkingRays, 1.2f * d, a, true);
      // Removing weak points changes what the rays can belong to, so they are attached again, now
      // at the plain tolerance d instead of 1.2 times d.
      if (mResult.RemoveWeakPoints(m, first, mWorkingRays) >= 1) mResult.AttachRays(mWorkingRays, d, a, true);
      mResult.AssignLabels(first);
    }
    if (outOfTime()) return false;
  }

  struct PairStage {
    float tolerance;
    int minimumRays;
  };
  // The second pass allows a wider miss, the third accepts one ray fewer but never less than two.
  // A minimum of 3 gives 3, 3 and 2; a minimum of 2 stays at 2 throughout.
  const PairStage stages[] = {{d, m}, {1.5f * d, m}, {d, std::max(m - 1, 2)}};
  for (const PairStage& stage : stages) {
    const int first = mResult.GetCount();
    if (mResult.IntersectCameraPairs(mWorkingRays, stage.tolerance, a, lMin, lMax) > first) {
      mResult.MergeClosePointsSimple(2.0f * d, d, a, first);
      mResult.ResolveSharedRays(previous, d, a, first);
      mResult.PruneWeakPoints(stage.minimumRays, first);
      mResult.AssignLabels(first);
      // Goes by the points that survived pruning, so it has to come after it; rays of a pruned
      // point then remain for the next pass.
      mWorkingRays.RemoveUsedRays(mResult, first);
    }
    if (outOfTime()) return false;
  }

  if (mConsistencyCheck) {
    mResult.CheckRayConsistency(mConsistencyMinimumRays, d);
    if (outOfTime()) return false;
  }

  for (int s = 0; s < mWorkingRays.GetCount(); ++s) {
    // The working sets share their ray objects with the frame sets, so this must run before
    // CarryLabelsOver reads the labels.
    if (CRaySet* set = mWorkingRays.GetAt(s)) set->ResetLabels(lMax);
  }
  CarryLabelsOver();
  return true;
}

void CPointCloud::CarryLabelsOver() {
  for (int s = 0; s < mFrameRays.GetCount(); ++s) {
    const CRaySet* rays = mFrameRays.GetAt(s);
    C2DPointSet* labelled = mLabelledPoints.GetAt(s);
    // A camera without rays this time keeps its earlier labelled points and their time.
    if (!rays || rays->GetCount() == 0 || !labelled) continue;
    labelled->SetTime(rays->GetTime());
    int n = 0;
    for (int k = 0; k < rays->GetCount(); ++k) {
      const CRay* ray = rays->GetAt(k);
      // Unlabelled rays are skipped and n counts only the kept ones: labels 7, 0 and 9 fill places
      // 0 and 1.
      if (!ray || ray->GetLabel() == 0) continue;
      const C2DPoint& image = ray->GetImagePoint();
      // Points from earlier frames are overwritten in place; a new one is made only when there are
      // more labelled rays than points.
      if (C2DPoint* point = labelled->GetAt(n)) {
        point->SetWord(image.Word());
        point->SetPosition(image.X(), image.Y());
        point->SetCarried(image.Carried());
      } else {
        labelled->SetAt(n, new C2DPoint(image.Word(), image.X(), image.Y(), image.Carried()));
      }
      ++n;
    }
    // Cuts off what an earlier frame with more labelled rays left behind, which would otherwise
    // pass for points of this frame.
    labelled->SetSize(n);
  }
}
