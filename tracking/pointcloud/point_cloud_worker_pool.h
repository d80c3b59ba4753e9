#pragma once

#include "tracking/core/point_2d.h"
#include "tracking/core/ray.h"
#include "tracking/core/type_array.h"

#include <cstdint>

class CPointCloud;

// The camera jobs of one point cloud's solve: one job slot per camera, started once
// per camera set and reused every frame. A run hands every slot's job to the shared
// work pool (which runs them on its workers and the calling thread, without spinning,
// and splits only runs large enough to pay for it) and returns when every job is done,
// so the two jobs of a solve (pick each camera's frame and carry its labels over; turn
// the frame into rays) never overlap and the caller's data is untouched while it
// waits. Job i reads the owner's settings and slot i and writes only its own entries of
// the lists below and slot i's ray storage.
//
// Start, Stop and the runs are called from the owner's thread only.
class CPointCloudWorkerPool {
 public:
  enum JobCode : int32_t { kJobNone = 0, kJobPrepare = 1, kJobRays = 2, kJobExit = 3 };

  CPointCloudWorkerPool() = default;
  ~CPointCloudWorkerPool();
  CPointCloudWorkerPool(const CPointCloudWorkerPool&) = delete;
  CPointCloudWorkerPool& operator=(const CPointCloudWorkerPool&) = delete;

  // Forgets any previous slots, then opens count job slots.
  bool Start(int count);
  // Closes every slot; afterwards a run does nothing.
  void Stop();
  void RunPrepareJob();
  void RunRayJob();

  void SetOwner(CPointCloud* owner) { mOwner = owner; }
  // Also forgets the previous run's ray sets (their new owner is the point cloud).
  void SetFrameParameters(float time, int frameId);

  int WorkerCount() const { return mPrepared.GetCount(); }
  int CountPrepared() const;
  // Ray set built by worker i in the last ray run, or null; the point cloud takes it.
  CRaySet* GetRaySet(int i) const { return mRaySets.GetAt(i); }
  int CountRaySets() const;
  C2DPointSet* GetSelectedSet(int i) const { return mSelected.GetAt(i); }
  bool IsPrepared(int i) const { return mPrepared.GetAt(i); }

  // The camera jobs for slot i, run by worker i (callable directly while no run is on).
  bool SelectFrame(int i);
  bool PrepareCamera(int i);
  bool BuildRays(int i);

 private:
  void RunJob(JobCode code);

  CPointCloud* mOwner = nullptr;
  float mFrameTime = -1.0f;
  int32_t mFrameId = -1;
  JobCode mJobCode = kJobNone;
  CTypeArray<C2DPointSet*> mSelected;  // not owned: lives in the camera's frame queue
  CTypeArray<bool> mPrepared;
  CTypeArray<CRaySet*> mRaySets;       // handed over to the point cloud
};
