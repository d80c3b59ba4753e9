#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Platform {

// Stand-in for a Win32 manual-reset event. Events opened under one name are one
// object process-wide, as named kernel events are: a Set on any holder wakes every
// waiter of the name.
class NamedEvent {
 public:
  // Opens (or creates, non-signalled) the process-wide event of this name; an empty
  // name gives a private event.
  static std::shared_ptr<NamedEvent> Open(const std::string& name);

  void Set();
  void Reset();
  // True when signalled within the timeout, or when a Set came while it waited even if
  // another holder reset the event before this waiter ran again; never resets by itself.
  bool Wait(int timeoutMilliseconds);

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mSignalled = false;
  // Counts the Sets that signalled the event, so a woken waiter knows it was released.
  uint64_t mSetCount = 0;
};

}  // namespace Platform
