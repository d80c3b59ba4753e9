#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace Platform {

// Stand-in for a Win32 thread handle: starts at once, can be joined, and takes the
// Windows priority values (0 normal, 1 above normal, 2 highest, 15 time critical).
// Priorities are best effort: without the right to raise them the thread keeps its
// default, which changes timing only, never behaviour.
class NativeThread {
 public:
  NativeThread() = default;
  ~NativeThread();  // detaches a thread that was never joined
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  // Starts the body; returns a process-unique id of the thread (never 0).
  uint32_t Start(std::function<void()> body);
  bool Joinable() const { return mThread.joinable(); }
  void Join();
  bool SetPriority(int windowsPriority);
  uint32_t Id() const { return mId; }

 private:
  std::thread mThread;
  uint32_t mId = 0;
  std::shared_ptr<int> mTid;  // Linux thread id, filled by the thread itself
};

void SleepMilliseconds(int milliseconds);
uint32_t CurrentThreadId();

}  // namespace Platform
