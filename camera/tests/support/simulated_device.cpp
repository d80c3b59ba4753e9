/*
 * Runs a fake camera around one queue, guarded with the rest of the state by mMutex. Protocol
 * replies, built frames, a disconnection and host errors are appended to that queue, so they reach
 * the listener in the order they were queued. A receive thread takes one item at a time and calls
 * the listener with the lock released. mChanged is notified when the queue, the packet log or the
 * delivery state moves, which wakes the receive thread as well as tests waiting in Flush or
 * WaitForPacket. Nothing is delivered until Start has run.
 */
#include "camera/tests/support/simulated_device.h"

#include <chrono>

namespace Visorium::Testing {

SimulatedDevice::SimulatedDevice(const DeviceIdentity& identity)
    : mIdentity(identity),
      mPath("Simulated://camera/" + std::to_string(identity.mSerial)),
      mProtocol(identity) {
  // One blob over two rows, and two objects, as the default scene.
  mSegmentRuns = {PixelRun(10, 100, 104), PixelRun(11, 101, 105)};
  mObjects = {ObjectRecord{402, 201, 4, 0}, ObjectRecord{1800, 1350, 9, 0}};
}

SimulatedDevice::~SimulatedDevice() {
  StopReceiving();
  if (mReceiveThread.joinable()) mReceiveThread.detach();  // destroyed by its own listener
}

// Counts every call, even one that finds the loop already running or the device disconnected and
// so starts nothing.
void SimulatedDevice::Start() {
  std::thread previous;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mStartCount;
    if (mDisconnected || (mReceiving && !mStopReceiving)) return;
    if (mReceiveThread.joinable() && mReceiveThread.get_id() != std::this_thread::get_id()) {
      // The old thread is moved out here and joined after the lock is released, because its loop
      // needs mMutex to finish.
      previous = std::move(mReceiveThread);
    }
  }
  if (previous.joinable()) previous.join();
  std::lock_guard<std::mutex> lock(mMutex);
  if (mReceiveThread.joinable()) return;  // Start from the receive thread itself
  // Cleared only after the old loop has been joined. Cleared earlier, that loop could miss the
  // stop request, go on waiting, and the join would not return.
  mStopReceiving = false;
  // Set here and not by the new thread, so a Flush right after Start does not take the device for
  // stopped.
  mReceiving = true;
  mReceiveThread = std::thread([this] { ReceiveLoop(); });
}

void SimulatedDevice::Close() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mCloseCount;
  }
  StopReceiving();
}

// Called on another thread, it returns once the loop has ended; called on the receive thread, it
// only leaves the stop request. A repeated call finds no thread to join and does no harm.
void SimulatedDevice::StopReceiving() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStopReceiving = true;
    // Close may come from the listener itself, on the receive thread: that thread ends
    // after the callback and is joined by the next Start or the destructor.
    if (mReceiveThread.joinable() && mReceiveThread.get_id() != std::this_thread::get_id()) {
      thread = std::move(mReceiveThread);
    }
  }
  mChanged.notify_all();
  if (thread.joinable()) thread.join();
}

// Returns the full length, or 0 for a disconnected device, null data or a length below 1, and
// those writes are not logged. The packet is logged before it is handled, and the lock is held
// throughout, so a reply cannot reach the listener before its command is in the log.
int SimulatedDevice::Write(const uint8_t* data, int length) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mDisconnected || data == nullptr || length <= 0) return 0;
  mReceived.emplace_back(data, data + length);
  HandleCommand(data, length);
  mChanged.notify_all();
  return length;
}

int SimulatedDevice::SendRaw(const uint8_t* data, int length) {
  (void)data;
  std::lock_guard<std::mutex> lock(mMutex);
  return mDisconnected ? 0 : length;
}

void SimulatedDevice::AbortDataPipe() {}

void SimulatedDevice::ResetDataPipe() {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mDataPipeResets;
}

void SimulatedDevice::HandleCommand(const uint8_t* data, int length) {
  // Replies go through PushOutgoing and not Enqueue: Write already holds mMutex, which a thread
  // cannot lock twice.
  mProtocol.Handle(data, length,
                   [this](std::vector<uint8_t> reply) { PushOutgoing(Channel::Reply, std::move(reply)); });
}

void SimulatedDevice::SetAnswersConfig(bool answers) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProtocol.SetAnswersConfig(answers);
}

void SimulatedDevice::SetAnswersStatus(bool answers) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProtocol.SetAnswersStatus(answers);
}

void SimulatedDevice::SetHeldImage(uint16_t check, bool programmed) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProtocol.SetHeldImage(check, programmed);
}

void SimulatedDevice::SetReadableRegister(int reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProtocol.SetReadableRegister(reg, value);
}

void SimulatedDevice::SetGrayscaleSize(int width, int height) {
  std::lock_guard<std::mutex> lock(mMutex);
  mGrayscaleWidth = width;
  mGrayscaleHeight = height;
}

void SimulatedDevice::SetSegmentRuns(const std::vector<SegmentRun>& runs) {
  std::lock_guard<std::mutex> lock(mMutex);
  mSegmentRuns = runs;
}

void SimulatedDevice::SetObjects(const std::vector<ObjectRecord>& objects,
                                 const std::vector<ObjectLink>& links) {
  std::lock_guard<std::mutex> lock(mMutex);
  mObjects = objects;
  mLinks = links;
}

std::vector<uint8_t> SimulatedDevice::BuildFrame(FrameKind kind, uint8_t frameId) const {
  const uint8_t hw = mIdentity.mHardwareID;
  switch (kind) {
    case FrameKind::Segments:
      return MakeSegmentPacket(hw, frameId, mSegmentRuns);
    case FrameKind::Objects:
      return MakeObjectPacket(hw, frameId, mObjects, mLinks);
    case FrameKind::Grayscale: {
      // A negative size counts as 0; converted straight to size_t it would ask for an enormous
      // buffer.
      const int w = mGrayscaleWidth > 0 ? mGrayscaleWidth : 0;
      const int h = mGrayscaleHeight > 0 ? mGrayscaleHeight : 0;
      std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
      // A ramp starting at the frame id and wrapping at 256: with id 250 and the default 8 by 4
      // pixels it runs 250 to 255, then 0 to 25.
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + frameId);
      return MakeGrayscalePacket(hw, frameId, pixels);
    }
  }
  return {};
}

// The batch is queued under one lock, so nothing gets between its frames. With the next id at 254
// and a count of 3, the frames carry 254, 255 and 0, and 254 is returned. A frame that is dropped
// still uses its id, which leaves a gap for the camera to notice.
int SimulatedDevice::SendFrames(FrameKind kind, int count) {
  std::lock_guard<std::mutex> lock(mMutex);
  const int first = mNextFrameID;
  for (int i = 0; i < count; ++i) {
    PushOutgoing(Channel::Data, BuildFrame(kind, mNextFrameID));
    mNextFrameID = static_cast<uint8_t>(mNextFrameID + 1);
  }
  mChanged.notify_all();
  return first;
}

void SimulatedDevice::Enqueue(Channel channel, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mMutex);
  PushOutgoing(channel, std::move(bytes));
  mChanged.notify_all();
}

// Faults are settled when a packet is queued, not when it is delivered, so packets already waiting
// are unaffected. Drops are used up before corruptions: with one of each pending, the first data
// packet is lost and the second spoiled. A lost packet still enters the queue, and the receive
// loop counts it in its turn.
void SimulatedDevice::PushOutgoing(Channel channel, std::vector<uint8_t> bytes) {
  Outgoing item{channel, std::move(bytes), false};
  if (channel == Channel::Data) {
    if (mDropCount > 0) {
      --mDropCount;
      item.mDrop = true;
    } else if (mCorruptCount > 0 && !item.mBytes.empty()) {
      // Used up even when the packet is too short for the chosen corruption and goes out
      // unchanged.
      --mCorruptCount;
      std::vector<uint8_t>& b = item.mBytes;
      switch (mCorruption) {
        case Corruption::HeaderCheck:
          if (b.size() > 2) b[2] = static_cast<uint8_t>(~b[2]);
          break;
        case Corruption::FooterCheck:
          if (b.size() >= 6) b[b.size() - 6] = static_cast<uint8_t>(~b[b.size() - 6]);
          break;
        case Corruption::Truncate:
          if (b.size() > 6) b.resize(6);
          break;
      }
    }
  }
  mQueue.push_back(std::move(item));
}

void SimulatedDevice::SendDataPacket(const std::vector<uint8_t>& packet) {
  Enqueue(Channel::Data, packet);
}

void SimulatedDevice::SendReplyPacket(const std::vector<uint8_t>& packet) {
  Enqueue(Channel::Reply, packet);
}

void SimulatedDevice::DropNextPackets(int count) {
  std::lock_guard<std::mutex> lock(mMutex);
  mDropCount += count;
}

// Counts add up over calls, but there is one kind of corruption, so a later call also changes it
// for packets still pending from an earlier one.
void SimulatedDevice::CorruptNextPackets(int count, Corruption how) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCorruptCount += count;
  mCorruption = how;
}

// Takes effect when the receive loop reaches the item; until then Write still accepts packets.
void SimulatedDevice::Disconnect() { Enqueue(Channel::Disconnect, {}); }

void SimulatedDevice::RaiseHostControllerError() { Enqueue(Channel::HostError, {}); }

void SimulatedDevice::ReceiveLoop() {
  std::unique_lock<std::mutex> lock(mMutex);
  while (true) {
    mChanged.wait(lock, [this] { return mStopReceiving || !mQueue.empty(); });
    // Tested before the queue, so items still waiting at a stop stay queued for the next Start.
    if (mStopReceiving) {
      mReceiving = false;
      mChanged.notify_all();
      return;
    }
    Outgoing item = std::move(mQueue.front());
    mQueue.pop_front();
    // After a disconnection the queue is still emptied, so Flush can complete.
    if (mDisconnected) {
      ++mDropped;
      mChanged.notify_all();
      continue;
    }
    if (item.mDrop) {
      ++mDropped;
      mChanged.notify_all();
      continue;
    }
    // Set before the listener is told, so a Write made from InputDisconnected already returns 0.
    if (item.mChannel == Channel::Disconnect) mDisconnected = true;
    // Covers the time when the item has left the queue but its listener call has not returned;
    // without it Flush would finish too early.
    mBusy = true;
    cInputListener* listener = Listener();
    lock.unlock();
    // Listener calls run without the device lock: the camera may write back at once.
    if (listener) {
      const int n = static_cast<int>(item.mBytes.size());
      switch (item.mChannel) {
        case Channel::Data:
          listener->RawDataReceived(item.mBytes.data(), n);
          break;
        case Channel::Reply:
          listener->PacketReceived(item.mBytes.data(), n);
          break;
        case Channel::Disconnect:
          listener->InputDisconnected();
          break;
        case Channel::HostError:
          listener->HostControllerError();
          break;
      }
    }
    lock.lock();
    mBusy = false;
    // With no listener attached the item is discarded and counted neither as delivered nor as
    // dropped.
    if (listener) ++mDelivered;
    mChanged.notify_all();
  }
}

// A stopped loop ends the wait at once, and the result is then true only if the queue is empty.
// Called from a listener callback it can only time out, since mBusy stays set until that callback
// returns.
bool SimulatedDevice::Flush(int timeoutMilliseconds) {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                           [this] { return (mQueue.empty() && !mBusy) || !mReceiving; }) &&
         mQueue.empty();
}

std::vector<std::vector<uint8_t>> SimulatedDevice::ReceivedPackets() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReceived;
}

std::vector<RegisterWrite> SimulatedDevice::RegisterWrites() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.RegisterWrites();
}

bool SimulatedDevice::WaitForPacket(const std::function<bool(const std::vector<uint8_t>&)>& match,
                                    int timeoutMilliseconds) const {
  std::unique_lock<std::mutex> lock(mMutex);
  // The whole log is searched at each wake-up, so a packet received before the call matches too.
  // The predicate runs with mMutex held and must not call this device's locking methods.
  return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] {
    for (const auto& packet : mReceived) {
      if (match(packet)) return true;
    }
    return false;
  });
}

bool SimulatedDevice::IsVideoOn() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.VideoOn();
}

bool SimulatedDevice::IsDisconnected() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDisconnected;
}

bool SimulatedDevice::IsReceiving() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReceiving;
}

uint16_t SimulatedDevice::HeldImageCheck() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.HeldImageCheck();
}

bool SimulatedDevice::ImageProgrammed() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.Programmed();
}

size_t SimulatedDevice::ImageBytesReceived() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.ImageBytesReceived();
}

int SimulatedDevice::StartCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mStartCount;
}

int SimulatedDevice::CloseCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCloseCount;
}

int SimulatedDevice::DataPipeResets() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDataPipeResets;
}

// Includes disconnections and host errors passed to a listener, not just packets.
int SimulatedDevice::PacketsDelivered() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDelivered;
}

int SimulatedDevice::PacketsDropped() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDropped;
}

uint8_t SimulatedDevice::NextFrameID() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mNextFrameID;
}

}  // namespace Visorium::Testing
