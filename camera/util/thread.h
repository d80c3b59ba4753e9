#pragma once

#include "platform/native_thread.h"

#include <atomic>
#include <cstdint>

namespace Visorium {

class cThread;
using ThreadRoutine = uint32_t (*)(cThread* thread);

// The thread object every engine thread is started with. The routine receives this
// object, reads its data from it, polls StopRequested and must clear the running flag
// (SetRunning(false)) as its last action. The flags are atomics so the thread that
// stops and the thread that runs see each other's writes.
class cThread {
 public:
  cThread() = default;
  ~cThread();
  cThread(const cThread&) = delete;
  cThread& operator=(const cThread&) = delete;

  // Clears stop-requested, sets running, then starts the thread; returns its id.
  uint32_t Start(ThreadRoutine routine, void* data);
  // Sets stop-requested and waits until the routine clears the running flag. No
  // time-out: a routine must poll the flag.
  void Stop();
  // Waits until the routine clears the running flag, without asking it to stop; the
  // waiter wakes as the flag clears rather than on a polling tick.
  void Wait();
  // Sets stop-requested without waiting: the routine's own way to end itself.
  void RequestStop() { mStopRequested.store(true, std::memory_order_release); }
  bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
  bool StopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
  void SetRunning(bool running);
  void* Data() const { return mData; }
  uint32_t Id() const { return mThreadId; }

  // Windows priority values: 0 normal, 1 above normal, 2 highest, 15 time critical.
  bool SetPriorityNormal() { return mHandle.SetPriority(0); }
  bool SetPriorityAboveNormal() { return mHandle.SetPriority(1); }
  bool SetPriorityHighest() { return mHandle.SetPriority(2); }
  bool SetPriorityTimeCritical() { return mHandle.SetPriority(15); }

 private:
  ThreadRoutine mRoutine = nullptr;
  Platform::NativeThread mHandle;
  void* mData = nullptr;
  std::atomic<bool> mStopRequested{false};
  std::atomic<bool> mRunning{false};
  uint32_t mThreadId = 0;
};

}  // namespace Visorium
