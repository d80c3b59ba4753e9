#pragma once

#include "camera/ethernet/socket.h"
#include "camera/util/lock.h"
#include "camera/util/thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace Visorium {

// One TCP client connection accepted on a listening port, with a receive thread of its
// own and a queue of events that the owner polls (the device debug console). Serves
// one client per Listen. Threads: the owner calls Send, the event operations and the
// destructor; the receive thread accepts, receives and raises events.
class cNetSocket {
 public:
  enum EventType : int32_t {
    kEventConnected = 1,  // a client connection was accepted
    kEventFailed = 2,     // accepting or a send failed, or the client closed
    kEventData = 4,       // ReceivedData holds the bytes of this event
    kEventListening = 5,  // the receive thread starts listening
  };
  static constexpr int kReceiveBufferSize = 32768;
  // Received bytes the owner has not taken yet, at most; beyond that the receive thread
  // stops reading (the client's sends then wait in the kernel) instead of dropping any.
  static constexpr size_t kMaxQueuedBytes = 1 << 20;

  cNetSocket() = default;
  // Stops the receive thread, also while it still waits for its first client.
  virtual ~cNetSocket();
  cNetSocket(const cNetSocket&) = delete;
  cNetSocket& operator=(const cNetSocket&) = delete;

  // Listens on this port of the local address (host order; 0 is any local address) and
  // starts the receive thread, which accepts one client.
  void Listen(int port, uint32_t hostOrderAddress = 0);
  // Never blocks: what the client's full receive window cannot take is dropped.
  void Send(const void* data, int length);
  bool PeekEvent(int32_t& type, int64_t& data);  // false when the queue is empty
  // Removes the oldest event (one must be queued); a data event frees its bytes.
  void PopEvent();
  // The bytes of the oldest event when it is a data event (valid until PopEvent); their
  // length, 0 otherwise.
  int ReceivedData(const uint8_t*& data) const;
  // A failure event is queued anywhere, not only as the oldest event: the client is gone
  // even while its last data still waits to be taken.
  bool HasFailed() const;
  int QueuedDataEvents() const;

  // How long a single wait of the receive thread lasts before it looks at the stop
  // request again, in seconds.
  static constexpr double kPollSeconds = 0.1;

 private:
  struct Event {
    int32_t type;
    int64_t data;
    std::vector<uint8_t> bytes;  // a data event's own copy: later receives never touch it
  };

  static uint32_t ReceiveThread(cThread* thread);
  void Run();
  void QueueEvent(int32_t type, std::vector<uint8_t> bytes = {});
  size_t QueuedBytes() const;

  cSocket mListener;               // opened by Listen, closed by the thread once it accepted
  cSocket* mConnection = nullptr;  // owned; exists only while the thread runs
  cLock mSocketLock;               // guards mConnection
  int mPort = 0;
  uint32_t mAddress = 0;  // host order
  std::deque<Event> mEvents;
  size_t mQueuedBytes = 0;
  mutable cLock mEventLock;  // guards mEvents and mQueuedBytes
  cThread mThread;
};

}  // namespace Visorium
