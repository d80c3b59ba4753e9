/*
 * Runs a body on a std::thread under an id drawn from one process-wide counter. Start fixes that
 * id before the thread exists and shares a heap cell with it; the thread stores its Linux id
 * there, and SetPriority reads the cell to renice that thread.
 */
#include "platform/native_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace Platform {

namespace {
std::atomic<uint32_t> gNextThreadId{1};
thread_local uint32_t tThreadId = 0;
}  // namespace

uint32_t CurrentThreadId() {
  // A thread not begun by Start draws its id on its first call here; 0 means none yet.
  if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(1);
  return tThreadId;
}

NativeThread::~NativeThread() {
  if (mThread.joinable()) mThread.detach();
}

uint32_t NativeThread::Start(std::function<void()> body) {
  if (mThread.joinable()) mThread.detach();
  mId = gNextThreadId.fetch_add(1);
  // Shared ownership keeps the cell alive for a detached thread that outlives this object.
  mTid = std::make_shared<int>(0);
  const uint32_t id = mId;
  std::shared_ptr<int> tid = mTid;
  std::atomic_thread_fence(std::memory_order_release);
  mThread = std::thread([body = std::move(body), id, tid]() {
    tThreadId = id;
    __atomic_store_n(tid.get(), static_cast<int>(syscall(SYS_gettid)), __ATOMIC_RELEASE);
    body();
  });
  return mId;
}

void NativeThread::Join() {
  if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

bool NativeThread::SetPriority(int windowsPriority) {
  if (!mTid) return false;
  int tid = 0;
  // The thread writes its id first thing; wait briefly for it.
  for (int i = 0; i < 1000 && (tid = __atomic_load_n(mTid.get(), __ATOMIC_ACQUIRE)) == 0; ++i)
    std::this_thread::yield();
  if (tid == 0) return false;
  int nice = 0;
  if (windowsPriority >= 15) nice = -15;
  else if (windowsPriority >= 2) nice = -10;
  else if (windowsPriority >= 1) nice = -5;
  else if (windowsPriority < 0) nice = 5;
  // Linux applies the nice value to the single thread whose id is given.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

void SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace Platform
