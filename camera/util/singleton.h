#pragma once

#include "camera/util/lock.h"

#include <atomic>

namespace Visorium {

// Lazily created process-wide instance. The getter tests the instance, takes the
// getter's lock, tests again and constructs once (double-checked creation). The lock
// is created by a static initialiser of every unit that includes this header (and by
// the getter when it finds none), so it exists before any thread asks.
//
// Destroy deletes the instance under the lock; Replace lets tests install their own
// instance (ownership passes to the singleton).
template <class T>
class Singleton {
 public:
  static T* Instance() {
    T* instance = sInstance.load(std::memory_order_acquire);
    if (instance) return instance;
    cLock* lock = GetLock();
    lock->Enter();
    instance = sInstance.load(std::memory_order_relaxed);
    if (!instance) {
      try {
        instance = new T();
      } catch (...) {
        lock->Leave();
        throw;
      }
      sInstance.store(instance, std::memory_order_release);
    }
    lock->Leave();
    return instance;
  }

  // The instance when it exists, else null; never creates.
  static T* Existing() { return sInstance.load(std::memory_order_acquire); }

  static void Destroy() {
    cLock* lock = GetLock();
    lock->Enter();
    T* instance = sInstance.exchange(nullptr, std::memory_order_acq_rel);
    lock->Leave();
    delete instance;
  }

  static void Replace(T* instance) {
    cLock* lock = GetLock();
    lock->Enter();
    T* old = sInstance.exchange(instance, std::memory_order_acq_rel);
    lock->Leave();
    if (old != instance) delete old;
  }

 protected:
  Singleton() = default;
  ~Singleton() = default;

 private:
  static cLock* GetLock() {
    // A function-local static is created once even under concurrent first calls.
    static cLock* lock = new cLock();
    return lock;
  }

  struct LockInitialiser {
    LockInitialiser() { GetLock(); }
  };

  static inline std::atomic<T*> sInstance{nullptr};
  static inline LockInitialiser sLockInitialiser{};
};

}  // namespace Visorium
