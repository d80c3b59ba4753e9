#pragma once

#include "camera/util/lock.h"
#include "platform/named_event.h"

#include <cstdint>
#include <memory>

namespace Visorium {

// Thread-safe first-in first-out list of item references; the queue owns its nodes,
// not the items. All event queues of the process share the one event "QueueEvent": a
// push on any queue signals it and a wait on any queue resets it, so a consumer waits
// with a timeout and then pops until empty.
class cEventQueue {
 public:
  static constexpr int kWaitMilliseconds = 100;
  static constexpr const char* kEventName = "QueueEvent";

  cEventQueue();
  ~cEventQueue();  // frees the nodes still queued, never the items
  cEventQueue(const cEventQueue&) = delete;
  cEventQueue& operator=(const cEventQueue&) = delete;

  void Push(void* item);  // appends, then signals the shared event
  void* Pop();            // the first item, or null when empty
  void* Peek();           // the first item without removing it, or null
  bool IsEmpty();
  // Waits at most the wait length for the shared event, then resets it whatever the
  // outcome; true when it was signalled.
  bool Wait();
  // Signals the shared event without an item, so a consumer told to stop does not sit
  // out its wait.
  void Wake() { mEvent->Set(); }

  // While one is alive, pushes on its thread leave the event alone and it signals it once
  // when it ends: a burst of pushes wakes the consumers once instead of once a push.
  class SignalHold {
   public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
  };

  // Tests shorten the wait.
  void SetWaitMilliseconds(int milliseconds) { mWaitMilliseconds = milliseconds; }

 private:
  struct Node {
    Node* next;
    void* item;
  };

  Node* mFirst = nullptr;
  Node* mLast = nullptr;
  std::shared_ptr<Platform::NamedEvent> mEvent;
  cLock mLock;
  int32_t mCount = 0;
  int mWaitMilliseconds = kWaitMilliseconds;
};

}  // namespace Visorium
