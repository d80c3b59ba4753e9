/*
 * Shares loops and single tasks between the calling thread and sleeping workers. A split loop is
 * published in a slot under mMutex, its jobs are claimed lock-free through the slot's next
 * counter, and the slot is released once done has reached the job count. Tasks pass through a
 * short queue that workers, Join and JoinAllTasks all take from. Where both are needed,
 * mWorkersMutex is taken before mMutex; job and task bodies run with neither held by the pool.
 */
#include "tracking/core/work_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

// One flag per thread for all pools, so a job of one pool also runs another pool's loops inline.
thread_local bool cWorkPool::tInsideJob = false;

cWorkPool::~cWorkPool() {
  JoinAllTasks();
  std::lock_guard<std::mutex> guard(mWorkersMutex);
  StopWorkers();
}

cWorkPool& cWorkPool::Shared() {
  static cWorkPool pool;
  return pool;
}

int cWorkPool::DefaultThreadCount() {
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into one
  // thread.
  return std::clamp(static_cast<int>(hardware), 1, kDefaultThreadCap);
}

void cWorkPool::SetThreadCount(int threads) {
  // A running task may be splitting a loop over the workers about to change.
  JoinAllTasks();
  mThreadCount.store(threads <= 0 ? DefaultThreadCount() : std::min(threads, kMaxThreads),
                     std::memory_order_relaxed);
  // The workers start here rather than inside the first split, which is often a frame.
  EnsureWorkers();
}

// The caller is one of the threads, so a thread count of 4 wants 3 workers. The atomic count
// spares the usual call the mutex; the second test, under it, catches a thread that has just
// started them.
void cWorkPool::EnsureWorkers() {
  const int wanted = ThreadCount() - 1;
  if (mWorkerCount.load(std::memory_order_acquire) == wanted) return;
  std::lock_guard<std::mutex> guard(mWorkersMutex);
  if (static_cast<int>(mWorkers.size()) == wanted) return;
  StopWorkers();
  StartWorkers(wanted);
}

void cWorkPool::StartWorkers(int count) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // StopWorkers leaves mExit set, and new workers would return at once if it stayed so.
    mExit = false;
  }
  for (int i = 0; i < count; ++i) mWorkers.emplace_back([this] { WorkerLoop(); });
  mWorkerCount.store(count, std::memory_order_release);
}

// Setting mExit under mMutex keeps a worker from missing the wake-up between its test and its
// sleep. The joins come after the unlock because a waking worker needs that mutex. Workers test
// mExit before the queue, so a task still queued is not picked up by them.
void cWorkPool::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mExit = true;
  }
  mWake.notify_all();
  for (std::thread& worker : mWorkers) worker.join();
  mWorkers.clear();
  mWorkerCount.store(0, std::memory_order_release);
}

void cWorkPool::SetLoadFile(const char* path) {
  std::lock_guard<std::mutex> lock(mLoadMutex);
  mLoadFile = path ? path : "";
  // Zero drops the cached figure, so the next IdleThreads call reads the new file.
  mLoadCheckedAt = 0;
}

int cWorkPool::IdleFromLoadText(const char* text, int hardwareThreads) {
  double averages[3];
  int runnable = 0, total = 0;
  if (!text || std::sscanf(text, "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2], &runnable, &total) != 5 ||
      runnable < 0) {
    return -1;
  }
  // With 8 hardware threads, 3 runnable give 5 idle and 12 runnable give 0. Zero forbids
  // splitting, while -1 above means unknown and allows it.
  return std::max(hardwareThreads - runnable, 0);
}

int cWorkPool::IdleThreads() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  std::lock_guard<std::mutex> lock(mLoadMutex);
  if (mLoadCheckedAt != 0 && now - mLoadCheckedAt < kLoadCheckInterval) return mIdle;
  mLoadCheckedAt = now;
  // A failed read is cached like a good one: -1 stands until the interval has passed.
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

bool cWorkPool::WouldSplit(int count, int64_t work) {
  int idle = -1;
  return count >= 2 && MaySplit(work, &idle);
}

bool cWorkPool::MaySplit(int64_t work, int* idle) {
  *idle = -1;
  if (work < MinimumSplitWork() || ThreadCount() < 2 || tInsideJob) return false;
  // No idle hardware thread: a helper would only queue behind other work.
  *idle = LoadCheck() ? IdleThreads() : -1;
  return *idle != 0;
}

void cWorkPool::RunSplit(int count, int64_t work, void* context, Call call) {
  int idle = -1;
  if (!MaySplit(work, &idle)) {
    for (int i = 0; i < count; ++i) call(context, i);
    return;
  }
  EnsureWorkers();
  RunSlot* slot = nullptr;
  uint32_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (RunSlot& candidate : mSlots) {
      if (!candidate.active) {
        slot = &candidate;
        break;
      }
    }
    if (slot) {
      // The new generation makes claims by workers still holding the slot's previous run fail, and
      // the new sequence number satisfies the wait in WorkerLoop. For generation 7, next starts at
      // 7 << 32 and has 3 in its low half after three claims.
      generation = ++mGeneration;
      ++mSequence;
      slot->active = true;
      slot->generation = generation;
      slot->count = count;
      slot->context = context;
      slot->call = call;
      slot->done.store(0, std::memory_order_relaxed);
      slot->next.store(static_cast<uint64_t>(generation) << 32, std::memory_order_release);
    }
  }
  if (!slot) {  // every slot busy: enough loops are split already
    for (int i = 0; i < count; ++i) call(context, i);
    return;
  }
  mSplitRuns.fetch_add(1, std::memory_order_relaxed);
  // Wake no more workers than there are jobs besides the caller's first, and only as
  // many as the work keeps busy.
  const int workers = mWorkerCount.load(std::memory_order_acquire);
  const int64_t minimum = MinimumSplitWork();
  // For example, 1,000,000 ns of work allows 5 helpers; with 7 workers, 18 jobs and 3 idle
  // hardware threads, 3 are woken. A minimum of 0 lifts the limit by work.
  const int64_t helpers = std::max<int64_t>(1, minimum > 0 ? work / kWorkPerHelper : count);
  const int64_t free = idle < 0 ? static_cast<int64_t>(workers) : idle;
  const int wake = static_cast<int>(std::min<int64_t>({static_cast<int64_t>(workers), count - 1, helpers, free}));
  if (wake >= workers) {
    mWake.notify_all();
  } else {
    for (int i = 0; i < wake; ++i) mWake.notify_one();
  }

  const int ran = RunJobs(*slot, generation, count, context, call);
  // The wait is skipped only when this thread's own jobs complete the count. With none run here,
  // the predicate settles it, and passes at once if the others have finished.
  if (ran == 0 || slot->done.fetch_add(ran, std::memory_order_acq_rel) + ran != count) {
    // Every job is claimed; wait (blocked, not spinning) for the ones other threads run.
    std::unique_lock<std::mutex> lock(mMutex);
    mFinished.wait(lock, [&] { return slot->done.load(std::memory_order_acquire) == count; });
  }
  std::lock_guard<std::mutex> lock(mMutex);
  // Reuse is possible only now: done has reached count, so no thread still has jobs to add to it
  // or uses context.
  slot->active = false;
}

int cWorkPool::RunJobs(RunSlot& slot, uint32_t generation, int count, void* context, Call call) {
  int ran = 0;
  const bool wasInside = tInsideJob;
  tInsideJob = true;
  uint64_t next = slot.next.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(next >> 32) != generation) break;
    const int index = static_cast<int>(next & 0xFFFFFFFFu);
    if (index >= count) break;
    // A failed exchange reloads next, so the generation and the index are both tested again before
    // another try.
    if (!slot.next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    call(context, index);
    ++ran;
    next = slot.next.load(std::memory_order_acquire);
  }
  tInsideJob = wasInside;
  return ran;
}

void cWorkPool::Start(cTask& task, int64_t work) {
  int idle = -1;
  bool queued = false;
  if (MaySplit(work, &idle)) {
    EnsureWorkers();
    std::lock_guard<std::mutex> lock(mMutex);
    // The limit covers queued and running tasks together, which also keeps mQueued within its
    // bounds. When the task is refused, mPool stays null and the later Join returns at once.
    if (mQueuedCount + mRunningTasks < kMaxTasks && mWorkerCount.load(std::memory_order_relaxed) > 0) {
      task.mPool = this;
      task.mState = cTask::kQueued;
      task.mError = nullptr;
      mQueued[mQueuedCount++] = &task;
      queued = true;
    }
  }
  if (!queued) {
    RunTask(task, false);
    return;
  }
  mWake.notify_one();
}

void cWorkPool::RunTask(cTask& task, bool onWorker) {
  if (!onWorker) {
    // Inline: what the caller would have done without the pool, exceptions included.
    task.mState = cTask::kRunning;
    task.mBody(task.mContext);
    task.mState = cTask::kDone;
    return;
  }
  std::exception_ptr error;
  try {
    task.mBody(task.mContext);
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Error and state change together under the mutex. Once it is released the owner may destroy
    // the task, so nothing below touches it.
    task.mError = error;
    task.mState = cTask::kDone;
    --mRunningTasks;
  }
  mFinished.notify_all();
}

void cWorkPool::Join(cTask& task) {
  if (!task.mPool) return;  // ran inline, or never started
  bool claimed = false;
  {
    std::unique_lock<std::mutex> lock(mMutex);
    if (task.mState == cTask::kQueued) {
      // Nobody picked it up: it runs here rather than waiting for a worker.
      std::remove(mQueued, mQueued + mQueuedCount, &task);
      // The remove closes the gap in start order: joining B in A, B, C leaves A, C. The task was
      // not counted in mRunningTasks, which matches the inline RunTask below.
      mQueued[--mQueuedCount] = nullptr;
      claimed = true;
    } else {
      mFinished.wait(lock, [&] { return task.mState == cTask::kDone; });
    }
    task.mPool = nullptr;
  }
  if (claimed) {
    RunTask(task, false);
    return;
  }
  if (task.mError) {
    std::exception_ptr error = task.mError;
    task.mError = nullptr;
    std::rethrow_exception(error);
  }
}

// Empties the queue on this thread, then waits for tasks running elsewhere. It must not be called
// from a task on a worker, which would wait for itself in mRunningTasks.
void cWorkPool::JoinAllTasks() {
  for (;;) {
    cTask* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      if (mQueuedCount == 0) {
        mFinished.wait(lock, [&] { return mRunningTasks == 0; });
        return;
      }
      task = TakeQueuedTask();
    }
    // Run as a worker would: the task's owner still joins it and gets its error then.
    RunTask(*task, true);
  }
}

cWorkPool::cTask* cWorkPool::TakeQueuedTask() {
  cTask* task = mQueued[0];
  std::copy(mQueued + 1, mQueued + mQueuedCount, mQueued);
  mQueued[--mQueuedCount] = nullptr;
  // State and count change in the same locked step as the removal, so the limit in Start and the
  // wait in JoinAllTasks do not lose sight of the task.
  task->mState = cTask::kRunning;
  ++mRunningTasks;
  return task;
}

void cWorkPool::WorkerLoop() {
  uint64_t seen = 0;
  for (;;) {
    cTask* task = nullptr;
    struct View {
      RunSlot* slot;
      uint32_t generation;
      int count;
      void* context;
      Call call;
    };
    View views[kMaxRuns];
    int viewCount = 0;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mWake.wait(lock, [&] { return mExit || mSequence != seen || mQueuedCount > 0; });
      if (mExit) return;
      if (mQueuedCount > 0) {
        task = TakeQueuedTask();
      } else {
        // Updated only when the slots are looked at: a worker that took a task instead still finds
        // a run published meanwhile on its next pass.
        seen = mSequence;
        for (RunSlot& slot : mSlots) {
          // Copied under the mutex because the slot may describe another run by the time the jobs
          // are claimed.
          if (slot.active) views[viewCount++] = {&slot, slot.generation, slot.count, slot.context, slot.call};
        }
      }
    }
    if (task) {
      mTasksOffThread.fetch_add(1, std::memory_order_relaxed);
      RunTask(*task, true);
      continue;
    }
    for (int v = 0; v < viewCount; ++v) {
      const View& view = views[v];
      // A claim succeeds only while this run is on, so context and call are still valid.
      const int ran = RunJobs(*view.slot, view.generation, view.count, view.context, view.call);
      if (ran > 0 && view.slot->done.fetch_add(ran, std::memory_order_acq_rel) + ran == view.count) {
        // Notifying under the mutex keeps the caller from missing it between testing done and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mMutex);
        mFinished.notify_all();
      }
    }
  }
}
