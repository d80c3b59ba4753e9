#pragma once

#include <mutex>

namespace Platform {

// Stand-in for a Win32 critical section: recursive for the owning thread, with a
// non-blocking try. Not copyable; lives as long as its owner.
class CriticalSection {
 public:
  void Enter() { mMutex.lock(); }
  bool TryEnter() { return mMutex.try_lock(); }
  void Leave() { mMutex.unlock(); }

 private:
  std::recursive_mutex mMutex;
};

}  // namespace Platform
