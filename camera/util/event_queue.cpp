#include "camera/util/event_queue.h"

namespace Visorium {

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
  mEvent->Set();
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
  mEvent->Reset();
  return signalled;
}

}  // namespace Visorium
