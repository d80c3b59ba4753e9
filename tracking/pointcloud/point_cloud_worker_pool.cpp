/*
 * Runs the per-camera half of a solve as two passes over slot lists that share one index with the
 * owner's cameras. The prepare pass picks a 2D set from each camera's queue and matches it against
 * that camera's labelled points; the ray pass turns the picked set into rays. The ray pass reads
 * what the prepare pass left in mSelected, so the order is SetFrameParameters, prepare, rays. An
 * empty slot in a list means that the camera sits out the rest of the frame.
 */
#include "tracking/pointcloud/point_cloud_worker_pool.h"

#include "tracking/core/section_lock.h"
#include "tracking/core/work_pool.h"
#include "tracking/pointcloud/point_cloud.h"

#include <cstdlib>

namespace {

constexpr int kCurrentWindow = 100;       // solves a camera's last frame stays usable
constexpr float kMatchRadiusShare = 0.02f;  // of the image height, pixels
// Work of the two jobs in nanoseconds of one thread per 2D point, as measured on the
// rig: the tree build and label match about 200, a ray about 60.
constexpr int64_t kPrepareWorkPerPoint = 200;
constexpr int64_t kRayWorkPerPoint = 60;

}  // namespace

CPointCloudWorkerPool::~CPointCloudWorkerPool() { Stop(); }

bool CPointCloudWorkerPool::Start(int count) {
  Stop();
  mJobCode = kJobNone;
  // A count below 1 is no error: the pool then has zero slots and a run has nothing to do.
  if (count < 1) return true;
  mSelected.SetSize(count);
  mPrepared.SetSize(count);
  mRaySets.SetSize(count);
  return true;
}

void CPointCloudWorkerPool::Stop() {
  mJobCode = kJobExit;
  mSelected.SetSize(0);
  mPrepared.SetSize(0);
  mRaySets.SetSize(0);
}

void CPointCloudWorkerPool::RunPrepareJob() { RunJob(kJobPrepare); }

void CPointCloudWorkerPool::RunRayJob() { RunJob(kJobRays); }

void CPointCloudWorkerPool::RunJob(JobCode code) {
  mJobCode = code;
  const int count = WorkerCount();
  int64_t work = 0;
  for (int i = 0; i < count && mOwner; ++i) {
    if (code == kJobPrepare) {
      const C2DPointSet* labelled = mOwner->mLabelledPoints.GetAt(i);
      const C2DPointSetQueue* queue = mOwner->mFrameQueues.GetAt(i);
      // The owner's thread is the queues' producer: the newest set stands still here.
      const C2DPointSet* newest = queue ? queue->GetCurrent() : nullptr;
      // The frame is only picked inside the job, so the newest set stands in for it here. With 50
      // labelled and 60 new points the estimate is 200 * 110 = 22000 ns.
      work += kPrepareWorkPerPoint * ((labelled ? labelled->GetCount() : 0) + (newest ? newest->GetCount() : 0));
    } else if (const C2DPointSet* selected = mSelected.GetAt(i)) {
      work += kRayWorkPerPoint * selected->GetCount();
    }
  }
  cWorkPool::Shared().Run(count, work, [this, code](int i) {
    if (code == kJobPrepare) {
      PrepareCamera(i);
    } else if (code == kJobRays) {
      BuildRays(i);
    }
  });
}

void CPointCloudWorkerPool::SetFrameParameters(float time, int frameId) {
  mFrameTime = time;
  mFrameId = frameId;
  // Only drops the pointers and deletes nothing: BuildRays allocates these sets, so the owner must
  // have taken them before this call.
  for (int i = 0; i < mRaySets.GetCount(); ++i) mRaySets.SetAt(i, nullptr);
}

int CPointCloudWorkerPool::CountPrepared() const {
  int n = 0;
  for (int i = 0; i < mPrepared.GetCount(); ++i) n += mPrepared.GetAt(i) ? 1 : 0;
  return n;
}

int CPointCloudWorkerPool::CountRaySets() const {
  int n = 0;
  for (int i = 0; i < mRaySets.GetCount(); ++i) n += mRaySets.GetAt(i) ? 1 : 0;
  return n;
}

bool CPointCloudWorkerPool::SelectFrame(int i) {
  // Cleared first, so that each early return below leaves null and BuildRays cannot pick up the
  // previous frame's set.
  mSelected.SetAtIfInRange(i, nullptr);
  if (!mOwner) return false;
  const CCameraParam* camera = mOwner->mCameras.GetAt(i);
  C2DPointSetQueue* queue = mOwner->mFrameQueues.GetAt(i);
  if (!camera || !camera->IsEnabled() || !queue) return false;

  // Held across the lookup and the fetch, so the index found still names the same set when it is
  // read.
  CSectionLockGuard guard(&queue->Lock());
  const int c = mOwner->mFrameCounter;
  const int s = queue->GetFrameNumber();
  // The second test covers a counter that has wrapped while the camera's last frame dates from
  // before the wrap: c = 5 and s = 16777200 differ by -16777195, and adding 16777215 gives 20,
  // which is within the window.
  const bool current = std::abs(c - s) <= kCurrentWindow ||
                       std::abs(c - s + CPointCloud::kFrameCounterMax) <= kCurrentWindow;
  if (!current) return false;
  int index = -1;
  switch (mOwner->mFrameSelectionMode) {
    case 0:
      index = queue->FindByTime(mFrameTime, mOwner->mTimeTolerance);
      break;
    case 1:
      index = queue->FindByFrame(mFrameId);
      break;
    case 2:
      index = queue->GetCurrentIndex();
      break;
    // An unknown mode leaves the index at -1, so the camera has no frame.
    default:
      break;
  }
  C2DPointSet* set = index >= 0 ? queue->GetAtLocked(index) : nullptr;
  if (!set) return false;
  mSelected.SetAtIfInRange(i, set);
  return true;
}

bool CPointCloudWorkerPool::PrepareCamera(int i) {
  mPrepared.SetAtIfInRange(i, false);
  if (!mOwner) return false;
  SelectFrame(i);
  C2DPointSet* selected = mSelected.GetAt(i);
  const C2DPointSet* labelled = mOwner->mLabelledPoints.GetAt(i);
  CKDTree2* tree = mOwner->mTrees.GetAt(i);
  const CCameraParam* camera = mOwner->mCameras.GetAt(i);
  if (!selected || !labelled || !tree || !camera) return false;
  tree->Build(labelled);
  // The radius scales with the image: a height of 1080 pixels gives 21.6 pixels.
  tree->MatchPoints(selected, kMatchRadiusShare * static_cast<float>(camera->GetHeight()));
  mPrepared.SetAtIfInRange(i, true);
  return true;
}

bool CPointCloudWorkerPool::BuildRays(int i) {
  if (!mOwner || i < 0 || i >= mRaySets.GetCount()) return false;
  const C2DPointSet* selected = mSelected.GetAt(i);
  const CCameraParam* camera = mOwner->mCameras.GetAt(i);
  CRaySet* storage = mOwner->mRayStorage.GetAt(i);
  if (!selected || !camera || !storage) return false;
  const float margin = static_cast<float>(mOwner->mBorderMargin);
  const float left = margin;
  const float top = margin;
  // Both edges are inclusive: a width of 640 with a margin of 5 keeps x from 5 to 635.
  const float right = static_cast<float>(camera->GetWidth()) - margin;
  const float bottom = static_cast<float>(camera->GetHeight()) - margin;
  int n = 0;
  for (int k = 0; k < selected->GetCount(); ++k) {
    const C2DPoint* point = selected->GetAt(k);
    if (!point) continue;
    // Written so that a NaN coordinate counts as outside.
    if (!(point->X() >= left && point->X() <= right && point->Y() >= top && point->Y() <= bottom)) continue;
    if (n >= storage->GetCount()) break;
    // A point the camera cannot turn into a ray is skipped; its slot is reused.
    if (!storage->SetRay(n, *point, *camera)) continue;
    ++n;
  }
  // A set is handed out even when no point gave a ray, so CountRaySets counts the cameras that had
  // a frame, not those that saw markers.
  auto* rays = new CRaySet(false);
  if (n > 0) rays->Copy(storage, 0, n);
  rays->SetTime(selected->GetTime());
  mRaySets.SetAtIfInRange(i, rays);
  return true;
}
