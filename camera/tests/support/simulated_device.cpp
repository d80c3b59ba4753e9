#include "camera/tests/support/simulated_device.h"

#include <chrono>

namespace Visorium::Testing {

namespace {

constexpr uint8_t kFooterFiller[kFrameFooterSize] = {0x11, 0x22, 0x00, 0x44,
                                                     0x55, 0x66, 0x77, 0x88};

uint8_t Bit(int value, int bit) { return static_cast<uint8_t>((value >> bit) & 1); }

}  // namespace

uint8_t HeaderCheck(uint8_t byte0, uint8_t byte1, uint8_t byte3) {
  return static_cast<uint8_t>(byte0 ^ byte1 ^ byte3 ^ 0xAA);
}

uint8_t FooterCheck(uint8_t footer0, uint8_t footer1, uint8_t footer3) {
  return static_cast<uint8_t>(footer3 ^ footer1 ^ footer0 ^ 0x0F);
}

bool PacketChecksPass(const std::vector<uint8_t>& packet) {
  const size_t n = packet.size();
  if (n < 8) return false;
  if (packet[2] != HeaderCheck(packet[0], packet[1], packet[3])) return false;
  if (packet[1] & kNoFooterCheckBit) return true;
  return packet[n - 6] == FooterCheck(packet[n - 8], packet[n - 7], packet[n - 5]);
}

uint32_t ImageChecksum(const uint8_t* data, size_t length) {
  uint32_t r = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t b = data[i];
    r = (r + b) ^ (b << 4);
  }
  return r;
}

std::vector<uint8_t> MakeFramePacket(uint8_t hardwareId, uint8_t typeByte, uint8_t frameId,
                                     const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet;
  packet.reserve(payload.size() + kFrameOverhead);
  packet.push_back(hardwareId);
  packet.push_back(typeByte);
  packet.push_back(HeaderCheck(hardwareId, typeByte, frameId));
  packet.push_back(frameId);
  packet.insert(packet.end(), payload.begin(), payload.end());
  const size_t footer = packet.size();
  packet.insert(packet.end(), std::begin(kFooterFiller), std::end(kFooterFiller));
  packet[footer + 2] = FooterCheck(packet[footer], packet[footer + 1], packet[footer + 3]);
  return packet;
}

SegmentRun PixelRun(int row, int left, int right) {
  return SegmentRun{row, 2 * left, 2 * right + 1};
}

std::vector<uint8_t> EncodeSegmentRuns(const std::vector<SegmentRun>& runs) {
  std::vector<uint8_t> payload;
  payload.reserve(runs.size() * 4);
  for (const SegmentRun& run : runs) {
    const int row = run.mRow, c = run.mStart, d = run.mEnd;
    const uint8_t b3 = static_cast<uint8_t>(
        Bit(d, 8) | (Bit(c, 8) << 1) | (Bit(row, 8) << 2) | (Bit(d, 9) << 3) |
        (Bit(c, 9) << 4) | (Bit(row, 9) << 5) | (Bit(d, 10) << 6) | (Bit(c, 10) << 7));
    payload.push_back(static_cast<uint8_t>(row & 0xFF));
    payload.push_back(static_cast<uint8_t>(c & 0xFF));
    payload.push_back(static_cast<uint8_t>(d & 0xFF));
    payload.push_back(b3);
  }
  return payload;
}

std::vector<uint8_t> MakeSegmentPacket(uint8_t hardwareId, uint8_t frameId,
                                       const std::vector<SegmentRun>& runs) {
  return MakeFramePacket(hardwareId, kFrameTypeSegments, frameId, EncodeSegmentRuns(runs));
}

std::vector<uint8_t> EncodeObjectPayload(const std::vector<ObjectRecord>& objects,
                                         const std::vector<ObjectLink>& links) {
  std::vector<uint8_t> payload;
  payload.reserve(4 + 8 * objects.size() + 4 * links.size());
  const uint16_t n = static_cast<uint16_t>(objects.size());
  const uint16_t m = static_cast<uint16_t>(links.size());
  payload.push_back(static_cast<uint8_t>(n & 0xFF));  // counts little-endian
  payload.push_back(static_cast<uint8_t>(n >> 8));
  payload.push_back(static_cast<uint8_t>(m & 0xFF));
  payload.push_back(static_cast<uint8_t>(m >> 8));
  for (const ObjectRecord& o : objects) {
    uint8_t r[8];
    r[1] = static_cast<uint8_t>(o.mXSum >> 16);  // x sum = o1 o0 o3
    r[0] = static_cast<uint8_t>(o.mXSum >> 8);
    r[3] = static_cast<uint8_t>(o.mXSum);
    r[2] = static_cast<uint8_t>(o.mYSum >> 16);  // y sum = o2 o5 o4
    r[5] = static_cast<uint8_t>(o.mYSum >> 8);
    r[4] = static_cast<uint8_t>(o.mYSum);
    r[7] = static_cast<uint8_t>(o.mPixelCount >> 8);  // count = o7 o6
    r[6] = static_cast<uint8_t>(o.mPixelCount);
    if (o.mPixelCount == 0 && o.mMergeTarget != 0) r[4] = o.mMergeTarget;
    payload.insert(payload.end(), r, r + 8);
  }
  for (const ObjectLink& link : links) {
    payload.push_back(0);
    payload.push_back(0);
    payload.push_back(link.mFirst);
    payload.push_back(link.mSecond);
  }
  return payload;
}

std::vector<uint8_t> MakeObjectPacket(uint8_t hardwareId, uint8_t frameId,
                                      const std::vector<ObjectRecord>& objects,
                                      const std::vector<ObjectLink>& links) {
  return MakeFramePacket(hardwareId, kFrameTypeObjects, frameId,
                         EncodeObjectPayload(objects, links));
}

std::vector<uint8_t> MakeGrayscalePacket(uint8_t hardwareId, uint8_t frameId,
                                         const std::vector<uint8_t>& pixels) {
  return MakeFramePacket(hardwareId, kFrameTypeGrayscale, frameId, pixels);
}

std::vector<uint8_t> MakeReplyPacket(uint8_t hardwareId, uint8_t replyClass,
                                     const std::vector<uint8_t>& bodyAfterClass) {
  std::vector<uint8_t> packet{hardwareId, replyClass};
  packet.insert(packet.end(), bodyAfterClass.begin(), bodyAfterClass.end());
  return packet;
}

std::vector<uint8_t> MakeConfigReply(const DeviceIdentity& identity) {
  // Body bytes 1..19 (body byte 0 is the class).
  std::vector<uint8_t> body(19, 0);
  body[0] = identity.mModel;
  body[1] = identity.mVariant;
  body[2] = static_cast<uint8_t>(identity.mSerial >> 16);
  body[3] = static_cast<uint8_t>(identity.mSerial >> 8);
  body[4] = static_cast<uint8_t>(identity.mSerial);
  body[5] = identity.mRevision;
  body[6] = identity.mConfigByte7;
  body[18] = identity.mConfigByte19;
  return MakeReplyPacket(identity.mHardwareID, kReplyClassConfig, body);
}

std::vector<uint8_t> MakeStatusReply(uint8_t hardwareId, uint16_t imageCheck, uint8_t fpgaState) {
  std::vector<uint8_t> body(10, 0);  // body bytes 1..10
  body[2] = static_cast<uint8_t>(imageCheck >> 8);
  body[3] = static_cast<uint8_t>(imageCheck);
  body[4] = fpgaState;
  return MakeReplyPacket(hardwareId, kReplyClassStatus, body);
}

std::vector<uint8_t> MakeRegisterReply(uint8_t hardwareId, uint16_t value) {
  std::vector<uint8_t> body(6, 0);  // body bytes 1..6
  body[2] = static_cast<uint8_t>(value >> 8);
  body[3] = static_cast<uint8_t>(value);
  return MakeReplyPacket(hardwareId, kReplyClassStatus, body);
}

// ---------------------------------------------------------------------------------------

SimulatedDevice::SimulatedDevice(const DeviceIdentity& identity)
    : mIdentity(identity), mPath("Simulated://camera/" + std::to_string(identity.mSerial)) {
  mReadableRegisters[7] = identity.mHardwareID;
  // One blob over two rows, and two objects, as the default scene.
  mSegmentRuns = {PixelRun(10, 100, 104), PixelRun(11, 101, 105)};
  mObjects = {ObjectRecord{402, 201, 4, 0}, ObjectRecord{1800, 1350, 9, 0}};
}

SimulatedDevice::~SimulatedDevice() {
  StopReceiving();
  if (mReceiveThread.joinable()) mReceiveThread.detach();  // destroyed by its own listener
}

void SimulatedDevice::Start() {
  std::thread previous;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mStartCount;
    if (mDisconnected || (mReceiving && !mStopReceiving)) return;
    if (mReceiveThread.joinable() && mReceiveThread.get_id() != std::this_thread::get_id()) {
      previous = std::move(mReceiveThread);
    }
  }
  if (previous.joinable()) previous.join();
  std::lock_guard<std::mutex> lock(mMutex);
  if (mReceiveThread.joinable()) return;  // Start from the receive thread itself
  mStopReceiving = false;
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
  const uint8_t hw = mIdentity.mHardwareID;
  switch (data[0]) {
    case 0x14:  // video on (0) / off (1)
      if (length >= 2) mVideoOn = (data[1] == 0x00);
      break;
    case 0x17:  // configuration request
      if (length >= 2 && data[1] == 0x01 && mAnswersConfig) {
        PushOutgoing(Channel::Reply, MakeConfigReply(mIdentity));
      }
      break;
    case 0x19:  // register write: register, bank, value big-endian
      if (length >= 5) {
        mRegisterWrites.push_back({data[1], data[2], (data[3] << 8) | data[4]});
      }
      break;
    case 0x1B:  // FPGA image follows
      mImageOpen = true;
      mImage.clear();
      mProgrammed = false;
      break;
    case 0x1C:  // image chunk: n, n bytes
      if (mImageOpen && length >= 2) {
        const int n = data[1];
        if (n >= 1 && n + 2 <= length) mImage.insert(mImage.end(), data + 2, data + 2 + n);
      }
      break;
    case 0x1D:  // status request
      if (mAnswersStatus) {
        PushOutgoing(Channel::Reply, MakeStatusReply(hw, mHeldImageCheck, mProgrammed ? 2 : 0));
      }
      break;
    case 0x1F:  // register read
      if (length >= 2) {
        auto it = mReadableRegisters.find(data[1]);
        PushOutgoing(Channel::Reply,
                     MakeRegisterReply(hw, it == mReadableRegisters.end() ? 0 : it->second));
      }
      break;
    case 0x20:  // image complete
      if (mImageOpen) {
        mImageOpen = false;
        mHeldImageCheck = static_cast<uint16_t>(ImageChecksum(mImage.data(), mImage.size()));
        mProgrammed = true;
      }
      break;
    default:  // start bytes, threshold, numeric display, bus writes: logged only
      break;
  }
}

void SimulatedDevice::SetAnswersConfig(bool answers) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswersConfig = answers;
}

void SimulatedDevice::SetAnswersStatus(bool answers) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswersStatus = answers;
}

void SimulatedDevice::SetHeldImage(uint16_t check, bool programmed) {
  std::lock_guard<std::mutex> lock(mMutex);
  mHeldImageCheck = check;
  mProgrammed = programmed;
}

void SimulatedDevice::SetReadableRegister(int reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mMutex);
  mReadableRegisters[reg] = value;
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
      const int w = mGrayscaleWidth > 0 ? mGrayscaleWidth : 0;
      const int h = mGrayscaleHeight > 0 ? mGrayscaleHeight : 0;
      std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + frameId);
      return MakeGrayscalePacket(hw, frameId, pixels);
    }
  }
  return {};
}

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

void SimulatedDevice::PushOutgoing(Channel channel, std::vector<uint8_t> bytes) {
  Outgoing item{channel, std::move(bytes), false};
  if (channel == Channel::Data) {
    if (mDropCount > 0) {
      --mDropCount;
      item.mDrop = true;
    } else if (mCorruptCount > 0 && !item.mBytes.empty()) {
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

void SimulatedDevice::CorruptNextPackets(int count, Corruption how) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCorruptCount += count;
  mCorruption = how;
}

void SimulatedDevice::Disconnect() { Enqueue(Channel::Disconnect, {}); }

void SimulatedDevice::RaiseHostControllerError() { Enqueue(Channel::HostError, {}); }

void SimulatedDevice::ReceiveLoop() {
  std::unique_lock<std::mutex> lock(mMutex);
  while (true) {
    mChanged.wait(lock, [this] { return mStopReceiving || !mQueue.empty(); });
    if (mStopReceiving) {
      mReceiving = false;
      mChanged.notify_all();
      return;
    }
    Outgoing item = std::move(mQueue.front());
    mQueue.pop_front();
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
    if (item.mChannel == Channel::Disconnect) mDisconnected = true;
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
    if (listener) ++mDelivered;
    mChanged.notify_all();
  }
}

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
  return mRegisterWrites;
}

bool SimulatedDevice::WaitForPacket(const std::function<bool(const std::vector<uint8_t>&)>& match,
                                    int timeoutMilliseconds) const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] {
    for (const auto& packet : mReceived) {
      if (match(packet)) return true;
    }
    return false;
  });
}

bool SimulatedDevice::IsVideoOn() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mVideoOn;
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
  return mHeldImageCheck;
}

bool SimulatedDevice::ImageProgrammed() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProgrammed;
}

size_t SimulatedDevice::ImageBytesReceived() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mImage.size();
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
