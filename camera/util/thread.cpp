#include "camera/util/thread.h"

namespace Visorium {

cThread::~cThread() {
  // A routine that has cleared its running flag may still be returning: join it so
  // no thread outlives the object it was given.
  if (!IsRunning()) mHandle.Join();
}

uint32_t cThread::Start(ThreadRoutine routine, void* data) {
  mHandle.Join();  // a previous run has finished or never existed
  mRoutine = routine;
  mData = data;
  mStopRequested.store(false, std::memory_order_release);
  // Set before the thread exists, so a very short routine cannot clear it first.
  mRunning.store(true, std::memory_order_release);
  mThreadId = mHandle.Start([this] { mRoutine(this); });
  return mThreadId;
}

void cThread::Stop() {
  mStopRequested.store(true, std::memory_order_release);
  Wait();
}

void cThread::Wait() {
  while (IsRunning()) mRunning.wait(true, std::memory_order_acquire);
  mHandle.Join();
}

void cThread::SetRunning(bool running) {
  mRunning.store(running, std::memory_order_release);
  // The object outlives this call: whoever waits joins the thread before letting it go.
  if (!running) mRunning.notify_all();
}

}  // namespace Visorium
