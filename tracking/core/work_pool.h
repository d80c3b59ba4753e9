#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The one way the reconstruction splits a loop over threads. The engine shares its
// machine with camera input threads, streaming and the application, so a split must
// never make a frame slower than one thread: nothing here spins. Idle workers sleep on
// a condition variable; the calling thread claims jobs like any worker, so when the
// workers are not scheduled in time the caller simply runs the remaining jobs itself,
// and it waits only for jobs that another thread has already started. Jobs are claimed
// in index order, one at a time.
//
// Callers estimate a loop's work in nanoseconds of one thread (per-item costs measured
// with the reconstruction benchmark). A loop is split only above the minimum split
// work, and wakes one helper per kWorkPerHelper of it at most, so a small loop waits on
// few threads; below the minimum, with a thread count of 1, fewer than two jobs or a
// call from inside a job, the loop runs inline, in order.
//
// A helper that started a job and is then preempted holds up the caller, which is how
// a split loses to one thread on a busy machine. So, with the load check on (the
// default), a loop is split only while hardware threads stand idle, by the kernel's
// count of runnable threads (read at most every kLoadCheckInterval), and wakes no more
// helpers than there are idle hardware threads; on a saturated machine it runs inline.
//
// Threads: Run is called by one owner thread at a time per pool (the frame step);
// SetThreadCount must not be called while a Run is on.
class cWorkPool {
 public:
  // Threads a split loop uses by default, the caller included: the machine's hardware
  // threads, at most kDefaultThreadCap.
  static constexpr int kDefaultThreadCap = 8;
  static constexpr int kMaxThreads = 64;
  // Below this much work (nanoseconds of one thread) the wake-ups of a split cost more
  // than they save on a busy machine, and each helper woken must have this much to do.
  static constexpr int64_t kDefaultMinimumSplitWork = 1000000;
  static constexpr int64_t kWorkPerHelper = 400000;

  cWorkPool() = default;
  ~cWorkPool();
  cWorkPool(const cWorkPool&) = delete;
  cWorkPool& operator=(const cWorkPool&) = delete;

  // The pool both reconstruction engines use.
  static cWorkPool& Shared();

  static int DefaultThreadCount();
  // Threads a split loop uses, the caller included (1 = no split); 0 or less restores
  // the default, values above kMaxThreads are capped. The workers start at once (or at
  // the first split of a pool that was never set).
  void SetThreadCount(int threads);
  int ThreadCount() const { return mThreadCount; }

  // Work below which loops run inline; 0 splits every loop of two jobs or more.
  void SetMinimumSplitWork(int64_t work) {
    mMinimumSplitWork = work < 0 ? kDefaultMinimumSplitWork : work;
  }
  int64_t MinimumSplitWork() const { return mMinimumSplitWork; }

  // Calls job(i) for every i in [0, count) and returns when all calls have returned;
  // work is the loop's estimated cost in nanoseconds of one thread.
  template <class Job>
  void Run(int count, int64_t work, Job&& job) {
    if (work < mMinimumSplitWork || count < 2 || mThreadCount < 2 || tInsideJob) {
      for (int i = 0; i < count; ++i) job(i);
      return;
    }
    RunSplit(count, work, &job, [](void* context, int i) { (*static_cast<Job*>(context))(i); });
  }

  // Whether loops split only while hardware threads are idle (on by default). The
  // file is the kernel's load average, read for its runnable thread count (tests
  // point it elsewhere); an unreadable file leaves splitting unlimited.
  void SetLoadCheck(bool on) { mLoadCheck = on; }
  bool LoadCheck() const { return mLoadCheck; }
  void SetLoadFile(const char* path);
  static constexpr int64_t kLoadCheckInterval = 10000000;  // nanoseconds
  // Idle hardware threads by a load-average text ("0.50 0.40 0.30 3/250 1234"): the
  // hardware threads less the runnable ones (the caller's own among them); -1 when the
  // text has no runnable count.
  static int IdleFromLoadText(const char* text, int hardwareThreads);

  // Loops that were split since the pool started (for tests and the benchmark).
  int64_t SplitRuns() const { return mSplitRuns.load(std::memory_order_relaxed); }

 private:
  using Call = void (*)(void*, int);

  void RunSplit(int count, int64_t work, void* context, Call call);
  void StartWorkers(int count);
  void StopWorkers();
  void WorkerLoop();
  // Claims and runs jobs of run generation until none is left; returns the number run.
  int RunJobs(uint32_t generation, int count, void* context, Call call);
  // Idle hardware threads now (cached for kLoadCheckInterval); -1 when unknown.
  int IdleThreads();

  static thread_local bool tInsideJob;

  int mThreadCount = DefaultThreadCount();
  int64_t mMinimumSplitWork = kDefaultMinimumSplitWork;
  std::vector<std::thread> mWorkers;
  bool mLoadCheck = true;
  std::string mLoadFile = "/proc/loadavg";
  int64_t mLoadCheckedAt = 0;  // steady clock, nanoseconds; 0 = never
  int mIdle = -1;
  // Read once: every hardware_concurrency() call opens a file of its own.
  const int mHardwareThreads = static_cast<int>(std::thread::hardware_concurrency());

  std::mutex mMutex;                  // guards the run description and the wake-ups
  std::condition_variable mWake;      // workers wait here for a run
  std::condition_variable mFinished;  // the caller waits here for started jobs
  bool mExit = false;
  uint32_t mGeneration = 0;
  int mCount = 0;
  void* mContext = nullptr;
  Call mCall = nullptr;
  // Run generation in the high half, next unclaimed job in the low half: a worker that
  // wakes after its run has ended can never claim a job of the next one.
  std::atomic<uint64_t> mNext{0};
  std::atomic<int> mDone{0};
  std::atomic<int64_t> mSplitRuns{0};
};
