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
  while (IsRunning()) Platform::SleepMilliseconds(10);
  mHandle.Join();
}

}  // namespace Visorium
