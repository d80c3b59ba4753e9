#include "platform/named_event.h"

#include <chrono>
#include <map>

namespace Platform {

std::shared_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
  if (name.empty()) return std::make_shared<NamedEvent>();
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<NamedEvent>> registry;
  std::lock_guard<std::mutex> guard(registryMutex);
  std::shared_ptr<NamedEvent> event = registry[name].lock();
  if (!event) {
    event = std::make_shared<NamedEvent>();
    registry[name] = event;
  }
  return event;
}

void NamedEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(mMutex);
    // Already set: whoever waited was woken by the set that set it, and later waiters see
    // it; waking them all again per set only makes them fight over the lock.
    if (mSignalled) return;
    mSignalled = true;
    ++mSetCount;
  }
  mCondition.notify_all();
}

void NamedEvent::Reset() {
  std::lock_guard<std::mutex> guard(mMutex);
  mSignalled = false;
}

bool NamedEvent::Wait(int timeoutMilliseconds) {
  std::unique_lock<std::mutex> lock(mMutex);
  // Every waiter present at a Set is released, as a kernel event releases them: one that
  // wakes after another waiter's Reset still counts the Set instead of sleeping on.
  const uint64_t setsBefore = mSetCount;
  return mCondition.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                             [&] { return mSignalled || mSetCount != setsBefore; });
}

}  // namespace Platform
