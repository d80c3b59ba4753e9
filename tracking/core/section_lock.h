#pragma once

#include "platform/critical_section.h"

// The tracking core's lock: one critical section, re-entrant for the thread that holds
// it, embedded by value in its owner (the point-set queues, the rigid bodies).
class CSectionLock {
 public:
  CSectionLock() = default;
  ~CSectionLock() = default;
  CSectionLock(const CSectionLock&) = delete;
  CSectionLock& operator=(const CSectionLock&) = delete;

  void Enter() { mSection.Enter(); }
  void Leave() { mSection.Leave(); }
  Platform::CriticalSection* Section() { return &mSection; }

 private:
  Platform::CriticalSection mSection;
};

// Enters on construction and leaves on destruction, so every exit path (exceptions
// included) releases the lock. Also takes a bare critical section that an owner keeps
// without the wrapper. A null lock makes the guard do nothing.
class CSectionLockGuard {
 public:
  explicit CSectionLockGuard(CSectionLock* lock)
      : mSection(lock ? lock->Section() : nullptr) {
    if (mSection) mSection->Enter();
  }
  explicit CSectionLockGuard(Platform::CriticalSection* section) : mSection(section) {
    if (mSection) mSection->Enter();
  }
  ~CSectionLockGuard() {
    if (mSection) mSection->Leave();
  }
  CSectionLockGuard(const CSectionLockGuard&) = delete;
  CSectionLockGuard& operator=(const CSectionLockGuard&) = delete;

 private:
  Platform::CriticalSection* mSection;
};
