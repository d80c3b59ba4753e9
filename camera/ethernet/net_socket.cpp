#include "camera/ethernet/net_socket.h"

#include "platform/native_thread.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace Visorium {

cNetSocket::~cNetSocket() {
  // The thread looks at the stop request between short waits, so this ends whether it
  // waits for a client, for data or for the owner; it closes its sockets itself.
  if (mThread.IsRunning()) {
    mThread.Stop();
  }
}

void cNetSocket::Listen(int port, uint32_t hostOrderAddress) {
  mPort = port;
  mAddress = hostOrderAddress;
  // Listening before this returns: a client started right after (the console's terminal)
  // must never find the port closed because the receive thread has not run yet.
  mListener.Create(SOCK_STREAM, IPPROTO_TCP);
  // A console listens on the same port again after each client; without this the
  // port stays blocked while the last connection lingers in TIME_WAIT.
  mListener.SetOption(SOL_SOCKET, SO_REUSEADDR, 1);
  // A socket whose bind failed would listen on a random port: treat it as a failed
  // accept instead.
  if (mListener.Bind(MakeAddress(mAddress, static_cast<uint16_t>(mPort))) != 0 || mListener.Listen() != 0)
    mListener.Close();
  mThread.Start(&cNetSocket::ReceiveThread, this);
}

void cNetSocket::Send(const void* data, int length) {
  cLockGuard guard(mSocketLock);
  // Before a client is accepted there is nobody to send to: not a failure (a camera's
  // message printed while the console waits must not end it).
  if (!mConnection || !mConnection->IsOpen()) return;
  // A client that stops reading must not stall the threads that print to it.
  if (mConnection->Send(data, length) < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    QueueEvent(kEventFailed);
  }
}

bool cNetSocket::PeekEvent(int32_t& type, int64_t& data) {
  cLockGuard guard(mEventLock);
  if (mEvents.empty()) return false;
  type = mEvents.front().type;
  data = mEvents.front().data;
  return true;
}

void cNetSocket::PopEvent() {
  cLockGuard guard(mEventLock);
  if (mEvents.empty()) return;
  mQueuedBytes -= mEvents.front().bytes.size();
  mEvents.pop_front();
}

int cNetSocket::ReceivedData(const uint8_t*& data) const {
  cLockGuard guard(mEventLock);
  data = nullptr;
  if (mEvents.empty() || mEvents.front().type != kEventData) return 0;
  data = mEvents.front().bytes.data();
  return static_cast<int>(mEvents.front().bytes.size());
}

bool cNetSocket::HasFailed() const {
  cLockGuard guard(mEventLock);
  for (const Event& event : mEvents) {
    if (event.type == kEventFailed) return true;
  }
  return false;
}

int cNetSocket::QueuedDataEvents() const {
  cLockGuard guard(mEventLock);
  int count = 0;
  for (const Event& event : mEvents) count += event.type == kEventData ? 1 : 0;
  return count;
}

size_t cNetSocket::QueuedBytes() const {
  cLockGuard guard(mEventLock);
  return mQueuedBytes;
}

void cNetSocket::QueueEvent(int32_t type, std::vector<uint8_t> bytes) {
  cLockGuard guard(mEventLock);
  mQueuedBytes += bytes.size();
  mEvents.push_back({type, static_cast<int64_t>(bytes.size()), std::move(bytes)});
}

uint32_t cNetSocket::ReceiveThread(cThread* thread) {
  static_cast<cNetSocket*>(thread->Data())->Run();
  thread->SetRunning(false);
  return 0;
}

void cNetSocket::Run() {
  QueueEvent(kEventListening);
  bool accepted = false;
  {
    cSocket& listener = mListener;
    {
      cLockGuard guard(mSocketLock);
      mConnection = new cSocket();
    }
    // Accept only once the listener is readable, so a stop request ends the wait.
    while (!mThread.StopRequested()) {
      if (!listener.IsOpen()) break;
      if (!listener.WaitReadable(kPollSeconds)) continue;
      sockaddr_in peer{};
      cLockGuard guard(mSocketLock);
      accepted = listener.Accept(*mConnection, peer);
      if (accepted) {
        const int flags = fcntl(mConnection->Handle(), F_GETFL, 0);
        fcntl(mConnection->Handle(), F_SETFL, flags | O_NONBLOCK);
      }
      break;
    }
    if (!accepted && !mThread.StopRequested()) QueueEvent(kEventFailed);  // "listener disconnect"
    listener.Close();  // one client per start
  }

  if (accepted) {
    QueueEvent(kEventConnected);
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    while (!mThread.StopRequested()) {
      // An owner busy with a long command takes nothing for a while: what it has not
      // taken stays queued, and only a full queue makes this wait.
      if (QueuedBytes() >= kMaxQueuedBytes) {
        Platform::SleepMilliseconds(1);
        continue;
      }
      if (!mConnection->WaitReadable(kPollSeconds)) continue;
      int received = mConnection->Receive(buffer.data(), kReceiveBufferSize);
      if (received <= 0) {
        // 0: the client closed; below 0: the connection broke. Either way nothing more
        // will arrive, so tell the owner once instead of receiving again forever.
        QueueEvent(kEventFailed);
        break;
      }
      QueueEvent(kEventData, std::vector<uint8_t>(buffer.begin(), buffer.begin() + received));
    }
  }

  cLockGuard guard(mSocketLock);
  if (mConnection) mConnection->Close();
  delete mConnection;
  mConnection = nullptr;
}

}  // namespace Visorium
