#pragma once

#include "platform/critical_section.h"

#include <atomic>

namespace Visorium {

// The library's one synchronisation primitive: a recursive critical section. The
// locked flag is informational only; nothing relies on it for exclusion.
class cLock {
 public:
  cLock() = default;
  ~cLock() = default;
  cLock(const cLock&) = delete;
  cLock& operator=(const cLock&) = delete;

  void Enter() {
    mLocked.store(true, std::memory_order_relaxed);
    mSection.Enter();
  }
  void Leave() {
    mLocked.store(false, std::memory_order_relaxed);
    mSection.Leave();
  }
  bool TryEnter() {
    bool acquired = mSection.TryEnter();
    mLocked.store(acquired, std::memory_order_relaxed);
    return acquired;
  }
  bool IsLocked() const { return mLocked.load(std::memory_order_relaxed); }

 private:
  Platform::CriticalSection mSection;
  std::atomic<bool> mLocked{false};
};

// Scope guard over a cLock.
class cLockGuard {
 public:
  explicit cLockGuard(cLock& lock) : mLock(lock) { mLock.Enter(); }
  ~cLockGuard() { mLock.Leave(); }
  cLockGuard(const cLockGuard&) = delete;
  cLockGuard& operator=(const cLockGuard&) = delete;

 private:
  cLock& mLock;
};

}  // namespace Visorium
