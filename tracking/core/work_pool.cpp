#include "tracking/core/work_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

thread_local bool cWorkPool::tInsideJob = false;

cWorkPool::~cWorkPool() { StopWorkers(); }

cWorkPool& cWorkPool::Shared() {
  static cWorkPool pool;
  return pool;
}

int cWorkPool::DefaultThreadCount() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(hardware), 1, kDefaultThreadCap);
}

void cWorkPool::SetThreadCount(int threads) {
  mThreadCount = threads <= 0 ? DefaultThreadCount() : std::min(threads, kMaxThreads);
  // The workers start here rather than inside the first split, which is often a frame.
  if (static_cast<int>(mWorkers.size()) != mThreadCount - 1) {
    StopWorkers();
    StartWorkers(mThreadCount - 1);
  }
}

void cWorkPool::StartWorkers(int count) {
  mExit = false;
  for (int i = 0; i < count; ++i) mWorkers.emplace_back([this] { WorkerLoop(); });
}

void cWorkPool::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mExit = true;
  }
  mWake.notify_all();
  for (std::thread& worker : mWorkers) worker.join();
  mWorkers.clear();
}

void cWorkPool::SetLoadFile(const char* path) {
  mLoadFile = path ? path : "";
  mLoadCheckedAt = 0;
}

int cWorkPool::IdleFromLoadText(const char* text, int hardwareThreads) {
  double averages[3];
  int runnable = 0, total = 0;
  if (!text || std::sscanf(text, "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2], &runnable, &total) != 5 ||
      runnable < 0) {
    return -1;
  }
  return std::max(hardwareThreads - runnable, 0);
}

int cWorkPool::IdleThreads() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (mLoadCheckedAt != 0 && now - mLoadCheckedAt < kLoadCheckInterval) return mIdle;
  mLoadCheckedAt = now;
  mIdle = -1;
  if (FILE* file = std::fopen(mLoadFile.c_str(), "re")) {
    char text[128] = {};
    if (std::fgets(text, sizeof text, file)) {
      mIdle = IdleFromLoadText(text, mHardwareThreads);
    }
    std::fclose(file);
  }
  return mIdle;
}

void cWorkPool::RunSplit(int count, int64_t work, void* context, Call call) {
  // No idle hardware thread: a helper would only queue behind other work.
  const int idle = mLoadCheck ? IdleThreads() : -1;
  if (idle == 0) {
    for (int i = 0; i < count; ++i) call(context, i);
    return;
  }
  if (static_cast<int>(mWorkers.size()) != mThreadCount - 1) {
    StopWorkers();
    StartWorkers(mThreadCount - 1);
  }
  mSplitRuns.fetch_add(1, std::memory_order_relaxed);
  uint32_t generation;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    generation = ++mGeneration;
    mCount = count;
    mContext = context;
    mCall = call;
    mDone.store(0, std::memory_order_relaxed);
    mNext.store(static_cast<uint64_t>(generation) << 32, std::memory_order_release);
  }
  // Wake no more workers than there are jobs besides the caller's first, and only as
  // many as the work keeps busy.
  const int64_t helpers =
      std::max<int64_t>(1, mMinimumSplitWork > 0 ? work / kWorkPerHelper : count);
  const int64_t free = idle < 0 ? static_cast<int64_t>(mWorkers.size()) : idle;
  const int wake = static_cast<int>(
      std::min<int64_t>({static_cast<int64_t>(mWorkers.size()), count - 1, helpers, free}));
  if (wake >= static_cast<int>(mWorkers.size())) {
    mWake.notify_all();
  } else {
    for (int i = 0; i < wake; ++i) mWake.notify_one();
  }

  const int ran = RunJobs(generation, count, context, call);
  if (ran > 0 && mDone.fetch_add(ran, std::memory_order_acq_rel) + ran == count) return;
  // Every job is claimed; wait (blocked, not spinning) for the ones other threads run.
  std::unique_lock<std::mutex> lock(mMutex);
  mFinished.wait(lock, [&] { return mDone.load(std::memory_order_acquire) == count; });
}

int cWorkPool::RunJobs(uint32_t generation, int count, void* context, Call call) {
  int ran = 0;
  const bool wasInside = tInsideJob;
  tInsideJob = true;
  uint64_t next = mNext.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(next >> 32) != generation) break;
    const int index = static_cast<int>(next & 0xFFFFFFFFu);
    if (index >= count) break;
    if (!mNext.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
      continue;
    call(context, index);
    ++ran;
    next = mNext.load(std::memory_order_acquire);
  }
  tInsideJob = wasInside;
  return ran;
}

void cWorkPool::WorkerLoop() {
  uint32_t seen = 0;
  for (;;) {
    uint32_t generation;
    int count;
    void* context;
    Call call;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mWake.wait(lock, [&] { return mExit || mGeneration != seen; });
      if (mExit) return;
      seen = generation = mGeneration;
      count = mCount;
      context = mContext;
      call = mCall;
    }
    // A claim succeeds only while this run is on, so context and call are still valid.
    const int ran = RunJobs(generation, count, context, call);
    if (ran > 0 && mDone.fetch_add(ran, std::memory_order_acq_rel) + ran == count) {
      std::lock_guard<std::mutex> lock(mMutex);
      mFinished.notify_one();
    }
  }
}
