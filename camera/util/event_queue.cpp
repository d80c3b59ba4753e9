/*
 * A linked list under mLock carries the items, while a named event wakes consumers. Push appends
 * and signals, or under a SignalHold leaves the event in a thread-local for the outermost hold to
 * set. A consumer calls Wait, then Pop until null.
 */
#include "camera/util/event_queue.h"

namespace Visorium {

namespace {

thread_local int tHolds = 0;
thread_local std::shared_ptr<Platform::NamedEvent> tHeldEvent;

}  // namespace

cEventQueue::SignalHold::SignalHold() { ++tHolds; }

cEventQueue::SignalHold::~SignalHold() {
  // Inner holds only count down; the outermost one signals, and only if something was pushed.
  if (--tHolds > 0 || !tHeldEvent) return;
  std::shared_ptr<Platform::NamedEvent> event = std::move(tHeldEvent);
  event->Set();
}

cEventQueue::cEventQueue() : mEvent(Platform::NamedEvent::Open(kEventName)) {}

cEventQueue::~cEventQueue() {
  while (mFirst) {
    Node* node = mFirst;
    mFirst = node->next;
    delete node;
  }
}

void cEventQueue::Push(void* item) {
  Node* node = new Node{nullptr, item};
  {
    cLockGuard guard(mLock);
    if (mLast) {
      mLast->next = node;
    } else {
      mFirst = node;
    }
    mLast = node;
    ++mCount;
  }
  if (tHolds == 0) {
    mEvent->Set();
    return;
  }
  // One event is remembered per thread, so a different earlier one is signalled now instead of
  // lost.
  if (tHeldEvent && tHeldEvent != mEvent) tHeldEvent->Set();
  tHeldEvent = mEvent;
}

void* cEventQueue::Pop() {
  Node* node = nullptr;
  {
    cLockGuard guard(mLock);
    node = mFirst;
    if (!node) return nullptr;
    mFirst = node->next;
    if (!mFirst) mLast = nullptr;
    --mCount;
  }
  void* item = node->item;
  delete node;
  return item;
}

void* cEventQueue::Peek() {
  cLockGuard guard(mLock);
  return mFirst ? mFirst->item : nullptr;
}

bool cEventQueue::IsEmpty() {
  cLockGuard guard(mLock);
  return mFirst == nullptr;
}

bool cEventQueue::Wait() {
  const bool signalled = mEvent->Wait(mWaitMilliseconds);
  // Reset comes before the caller pops: an item pushed earlier is already queued, and a later push
  // signals again.
  mEvent->Reset();
  return signalled;
}

}  // namespace Visorium
