#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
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
// A task is one piece of work started beside the caller's own (Start) and joined where
// its results are next read (Join). It goes to a worker under the same rule as a split
// (enough work, more than one thread, an idle hardware thread, not from inside a job);
// otherwise it runs inline at Start, as it would without the pool. A worker runs a
// task as an owner of its own: the task's loops split too. A task nobody picked up
// yet when it is joined runs on the joiner's thread, so nothing waits on a worker
// that has not started.
//
// Threads: Run is called by the owner thread (the frame step) and by running tasks, at
// most kMaxRuns split loops at once (more run inline); Start and Join by the owner.
// SetThreadCount, which first joins every task, must not be called while a Run is on.
class cWorkPool {
 public:
  class cTask {
   public:
    using Body = void (*)(void*);
    cTask(Body body, void* context) : mBody(body), mContext(context) {}
    cTask(const cTask&) = delete;
    cTask& operator=(const cTask&) = delete;
    // The owner joins before the task goes (its context goes with it).
    ~cTask() = default;

   private:
    friend class cWorkPool;
    enum State { kIdle, kQueued, kRunning, kDone };
    Body mBody;
    void* mContext;
    cWorkPool* mPool = nullptr;  // set while queued or running
    State mState = kIdle;        // guarded by the pool's mutex while mPool is set
    std::exception_ptr mError;   // thrown by the body on a worker; rethrown by Join
  };

  // Threads a split loop uses by default, the caller included: the machine's hardware
  // threads, at most kDefaultThreadCap.
  static constexpr int kDefaultThreadCap = 8;
  static constexpr int kMaxThreads = 64;
  // Below this much work (nanoseconds of one thread) the wake-ups of a split cost more
  // than they save, and each helper woken must have this much to do. A busy machine
  // splits nothing (the load check), so these weigh a wake-up (tens of microseconds)
  // against idle hardware threads: half a millisecond lets the steps of a 16-camera
  // solve, each about that long, split.
  static constexpr int64_t kDefaultMinimumSplitWork = 500000;
  static constexpr int64_t kWorkPerHelper = 200000;
  // Split loops on at once (the owner's and its tasks'), and tasks queued or running.
  static constexpr int kMaxRuns = 4;
  static constexpr int kMaxTasks = 4;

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
  int ThreadCount() const { return mThreadCount.load(std::memory_order_relaxed); }

  // Work below which loops run inline; 0 splits every loop of two jobs or more.
  void SetMinimumSplitWork(int64_t work) {
    mMinimumSplitWork.store(work < 0 ? kDefaultMinimumSplitWork : work, std::memory_order_relaxed);
  }
  int64_t MinimumSplitWork() const { return mMinimumSplitWork.load(std::memory_order_relaxed); }

  // Calls job(i) for every i in [0, count) and returns when all calls have returned;
  // work is the loop's estimated cost in nanoseconds of one thread.
  template <class Job>
  void Run(int count, int64_t work, Job&& job) {
    if (work < MinimumSplitWork() || count < 2 || ThreadCount() < 2 || tInsideJob) {
      for (int i = 0; i < count; ++i) job(i);
      return;
    }
    RunSplit(count, work, &job, [](void* context, int i) { (*static_cast<Job*>(context))(i); });
  }

  // Whether Run(count, work, ...) would split now (the load may change before it runs);
  // lets a caller keep a one-thread loop's own cheaper form.
  bool WouldSplit(int count, int64_t work);

  // Starts the task (work: its estimated cost in nanoseconds of one thread), on a
  // worker or inline; a task started before must have been joined.
  void Start(cTask& task, int64_t work);
  // Returns once the task has run (at once when it is not started); rethrows what its
  // body threw on a worker.
  void Join(cTask& task);
  // Tasks that went to a worker since the pool started (for tests and the benchmark).
  int64_t TasksOffThread() const { return mTasksOffThread.load(std::memory_order_relaxed); }

  // Whether loops split only while hardware threads are idle (on by default). The
  // file is the kernel's load average, read for its runnable thread count (tests
  // point it elsewhere); an unreadable file leaves splitting unlimited.
  void SetLoadCheck(bool on) { mLoadCheck.store(on, std::memory_order_relaxed); }
  bool LoadCheck() const { return mLoadCheck.load(std::memory_order_relaxed); }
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

  // One split loop on at once. Its generation sits in the high half of next, the next
  // unclaimed job in the low half: a worker that looks at the slot after its run has
  // ended can never claim a job of the next one.
  struct RunSlot {
    bool active = false;  // guarded by mMutex, like the description below
    uint32_t generation = 0;
    int count = 0;
    void* context = nullptr;
    Call call = nullptr;
    std::atomic<uint64_t> next{0};
    std::atomic<int> done{0};
  };

  void RunSplit(int count, int64_t work, void* context, Call call);
  // Starts the workers when their number differs from the thread count.
  void EnsureWorkers();
  void StartWorkers(int count);
  void StopWorkers();
  void WorkerLoop();
  // Runs the task's body on this thread and marks it done.
  void RunTask(cTask& task, bool onWorker);
  // Joins every queued and running task (before the workers change).
  void JoinAllTasks();
  // The first queued task, now counted as running; under mMutex, with one queued.
  cTask* TakeQueuedTask();
  // Claims and runs jobs of the slot's run generation until none is left; the number run.
  static int RunJobs(RunSlot& slot, uint32_t generation, int count, void* context, Call call);
  // Idle hardware threads now (cached for kLoadCheckInterval); -1 when unknown.
  int IdleThreads();
  // Whether work of this size may go to other threads now; idle gets the idle count.
  bool MaySplit(int64_t work, int* idle);

  static thread_local bool tInsideJob;

  std::atomic<int> mThreadCount{DefaultThreadCount()};
  std::atomic<int64_t> mMinimumSplitWork{kDefaultMinimumSplitWork};
  std::atomic<bool> mLoadCheck{true};
  // Read once: every hardware_concurrency() call opens a file of its own.
  const int mHardwareThreads = static_cast<int>(std::thread::hardware_concurrency());

  std::mutex mLoadMutex;  // guards the load figure below
  std::string mLoadFile = "/proc/loadavg";
  int64_t mLoadCheckedAt = 0;  // steady clock, nanoseconds; 0 = never
  int mIdle = -1;

  std::mutex mWorkersMutex;              // guards starting and stopping the workers
  std::vector<std::thread> mWorkers;
  std::atomic<int> mWorkerCount{0};

  std::mutex mMutex;                  // guards the slots' descriptions, the tasks, the wake-ups
  std::condition_variable mWake;      // workers wait here for a run or a task
  std::condition_variable mFinished;  // callers and joiners wait here
  bool mExit = false;
  uint32_t mGeneration = 0;
  uint64_t mSequence = 0;  // grows with every run published
  RunSlot mSlots[kMaxRuns];
  cTask* mQueued[kMaxTasks] = {};  // in start order
  int mQueuedCount = 0;
  int mRunningTasks = 0;
  std::atomic<int64_t> mSplitRuns{0};
  std::atomic<int64_t> mTasksOffThread{0};
};
