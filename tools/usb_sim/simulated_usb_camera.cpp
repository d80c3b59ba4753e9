/*
 * Plays one USB camera: commands written to it go to the protocol object, whose replies are queued
 * per endpoint, and a streaming thread queues frames at the configured rate. Read takes packets
 * from the same queues and sleeps on mChanged until a packet, an injected failure, an abort or
 * removal ends the wait. For a frame, the scene's markers at the current time are projected into
 * the camera's view and then encoded for the camera's line, either directly or through a rendered
 * image. One mutex guards the shared state, so private helpers such as Push expect it to be held
 * and do not lock it themselves.
 */
#include "tools/usb_sim/simulated_usb_camera.h"

#include "platform/usb/usb_bus.h"
#include "tools/ethernet_sim/frame_streamer.h"
#include "tools/ethernet_sim/synthetic_scene.h"
#include "tools/usb_sim/first_line_frames.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace UsbSim {

namespace {

// The scene every simulated USB camera looks at; read-only once made.
const EthernetSim::cSyntheticScene& Scene() {
  // Built once on first use, which C++ makes exclusive between threads, then shared by the
  // streaming threads of all cameras.
  static const EthernetSim::cSyntheticScene scene = EthernetSim::cSyntheticScene::Default();
  return scene;
}

// Object records of the markers in the base record form.
std::vector<ObjectRecord> SceneObjects(const std::vector<EthernetSim::ImageMarker>& markers) {
  std::vector<ObjectRecord> objects;
  for (const EthernetSim::ImageMarker& marker : markers) {
    // Pixel count of the disc, kept small enough for the 24-bit sums.
    const int count = std::clamp(static_cast<int>(M_PI * marker.radius * marker.radius), 1, 4000);
    // The x sum is in half pixels and the y sum in whole ones. A radius of 5 gives 78 pixels, so a
    // marker at (100.5, 50) yields 15678 and 3900. At the cap of 4000 pixels and x = 640 the x sum
    // is 5,120,000, well below 2^24 = 16,777,216.
    objects.push_back(ObjectRecord{static_cast<uint32_t>(2.0 * count * marker.x),
                                   static_cast<uint32_t>(count * marker.y), static_cast<uint16_t>(count), 0});
  }
  return objects;
}

}  // namespace

cSimulatedUsbCamera::Config cSimulatedUsbCamera::ForRevision(int revision, const std::string& location,
                                                             uint32_t serial) {
  struct Row {
    int revision;
    uint16_t vendor;
    uint16_t product;
  };
  // The rows of the device table these revisions answer to.
  constexpr Row kRows[] = {
      {4, Visorium::kUSBVendorA, 0x0105},  {5, Visorium::kUSBVendorA, 0x0156},
      {6, Visorium::kUSBVendorA, 0x0126},  {9, Visorium::kUSBVendorA, 0x0157},
      {18, Visorium::kUSBVendorA, 0x0158}, {7, Visorium::kUSBVendorA, 0x0127},
      {8, Visorium::kUSBVendorA, 0x0106},
      {12, Visorium::kUSBVendorA, 0x0128}, {13, Visorium::kUSBVendorA, 0x0116},
      {14, Visorium::kUSBVendorA, 0x0129}, {24, Visorium::kUSBVendorB, 0x0002},
      {15, Visorium::kUSBVendorA, 0x0128}, {16, Visorium::kUSBVendorA, 0x0131},
      {17, Visorium::kUSBVendorA, 0x0130}, {21, Visorium::kUSBVendorA, 0x012A},
      {25, Visorium::kUSBVendorB, 0x0001}, {27, Visorium::kUSBVendorA, 0x012C},
  };
  Config config;
  config.location = location;
  config.identity.mSerial = serial;
  config.identity.mRevision = static_cast<uint8_t>(revision);
  for (const Row& row : kRows) {
    // A revision without a row keeps the default vendor and product ids of Config.
    if (row.revision != revision) continue;
    config.vendorId = row.vendor;
    config.productId = row.product;
  }
  // The bars have a data pipe per imager.
  if (revision == 16 || revision == 17) config.pipes = 5;
  return config;
}

cSimulatedUsbCamera::cSimulatedUsbCamera(const Config& config)
    : mConfig(config), mProtocol(config.identity, LineOfRevision(config.identity.mRevision)) {
  // Started in the constructor body, when every member is built, because StreamLoop uses them at
  // once.
  mStreamer = std::thread([this] { StreamLoop(); });
}

cSimulatedUsbCamera::~cSimulatedUsbCamera() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Set under the mutex so that the streaming thread cannot miss it between testing mStop and
    // going to sleep. The lock must be released again before the join, since the thread needs it
    // to leave its wait.
    mStop = true;
  }
  mChanged.notify_all();
  mStreamer.join();
}

std::string cSimulatedUsbCamera::Path() const {
  return Platform::MakeUsbDevicePath(mConfig.vendorId, mConfig.productId, mConfig.location);
}

std::vector<uint8_t> cSimulatedUsbCamera::Endpoints() const {
  std::vector<uint8_t> endpoints{kCommandEndpoint, kReplyEndpoint};
  // Three pipes give 0x01, 0x81, 0x82 and five add 0x83 and 0x84. Two pipes leave just command and
  // reply.
  for (int i = 2; i < mConfig.pipes; ++i) endpoints.push_back(static_cast<uint8_t>(kFirstInEndpoint + i - 2));
  return endpoints;
}

uint8_t cSimulatedUsbCamera::DataEndpoint() const {
  const std::vector<uint8_t> endpoints = Endpoints();
  if (endpoints.size() < 3) return 0;
  // The data pipe is 0x83 on a five-pipe device and 0x82 on a three-pipe one. The 0 returned above
  // for a device without one keeps StreamLoop idle.
  return endpoints[endpoints.size() == 5 ? 3 : 2];
}

int cSimulatedUsbCamera::Configure() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mPresent) return Platform::kUsbNoDevice;
  // Refused attempts count too; attempts on an absent camera do not.
  ++mConfigureCount;
  if (mRefusals > 0) {
    --mRefusals;
    return Platform::kUsbAlreadyConfigured;
  }
  return Platform::kUsbOk;
}

int cSimulatedUsbCamera::Write(uint8_t endpoint, const uint8_t* data, int length, int& transferred) {
  transferred = 0;
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mPresent) return Platform::kUsbNoDevice;
  if (endpoint != kCommandEndpoint) return Platform::kUsbStall;
  // An injected failure uses up one write to the command pipe. That write is neither recorded nor
  // passed to the protocol.
  if (!mWriteFailures.empty()) {
    const int status = mWriteFailures.front();
    mWriteFailures.pop_front();
    return status;
  }
  if (!data || length <= 0) return Platform::kUsbOk;
  mReceived.emplace_back(data, data + length);
  // Replies go through Push because the mutex is already held here; SendPacket would lock it a
  // second time.
  mProtocol.Handle(data, length, [this](std::vector<uint8_t> reply) { Push(kReplyEndpoint, std::move(reply)); });
  transferred = length;
  // Wakes a reader waiting for the reply, and the idle streaming thread in case the command turned
  // video on.
  mChanged.notify_all();
  return Platform::kUsbOk;
}

int cSimulatedUsbCamera::Read(uint8_t endpoint, uint8_t* buffer, int size, int timeoutMilliseconds,
                              int& transferred) {
  transferred = 0;
  std::unique_lock<std::mutex> lock(mMutex);
  // Remembering the number at entry means an abort ends the reads already waiting, while one made
  // earlier does not affect this read. The references taken below stay valid during the wait
  // because inserting into a std::map does not move its other entries.
  const int generation = mAbortGeneration[endpoint];
  std::deque<int>& failures = mReadFailures[endpoint];
  std::deque<std::vector<uint8_t>>& queue = mQueues[endpoint];
  const bool woken = mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] {
    return !mPresent || mAbortGeneration[endpoint] != generation || !failures.empty() ||
           !queue.empty();
  });
  // Removal comes first, then an abort, and both win over data that is already queued.
  if (!mPresent) return Platform::kUsbNoDevice;
  if (mAbortGeneration[endpoint] != generation) return Platform::kUsbCancelled;
  if (!woken) return Platform::kUsbTimeout;
  // Failures go ahead of packets, and a packet that was waiting stays queued for a later read.
  if (!failures.empty()) {
    const int status = failures.front();
    failures.pop_front();
    return status;
  }
  std::vector<uint8_t> packet = std::move(queue.front());
  queue.pop_front();
  // The packet has already left the queue, so one too large for the buffer is lost: 100 bytes read
  // into 64 report an overflow with nothing transferred.
  if (static_cast<int>(packet.size()) > size) return Platform::kUsbOverflow;
  if (!packet.empty()) std::memcpy(buffer, packet.data(), packet.size());
  transferred = static_cast<int>(packet.size());
  return Platform::kUsbOk;
}

int cSimulatedUsbCamera::AbortPipe(uint8_t endpoint) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Cancels every read now waiting on the endpoint, since each compares this number with the one
    // it started with. Queued packets are kept.
    ++mAbortGeneration[endpoint];
  }
  mChanged.notify_all();
  return Platform::kUsbOk;
}

int cSimulatedUsbCamera::ResetPipe(uint8_t endpoint) {
  std::lock_guard<std::mutex> lock(mMutex);
  // A reset is only counted; queued packets and pending failures stay as they are.
  ++mPipeResets[endpoint];
  return mPresent ? Platform::kUsbOk : Platform::kUsbNoDevice;
}

void cSimulatedUsbCamera::SetPresent(bool present) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mPresent = present;
    // Also turns video off in the protocol. The queues are not cleared, so packets left in them
    // can be read if the camera is plugged in again.
    if (!present) mProtocol.SetVideoOn(false);
  }
  mChanged.notify_all();
}

void cSimulatedUsbCamera::SendPacket(uint8_t endpoint, const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    Push(endpoint, bytes);
  }
  mChanged.notify_all();
}

void cSimulatedUsbCamera::FailNextReads(uint8_t endpoint, int status, int count) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Added behind failures still pending, so calls with different statuses play out in order. A
    // read that is already waiting takes the first one at once.
    for (int i = 0; i < count; ++i) mReadFailures[endpoint].push_back(status);
  }
  mChanged.notify_all();
}

void cSimulatedUsbCamera::FailNextWrites(int status, int count) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (int i = 0; i < count; ++i) mWriteFailures.push_back(status);
}

void cSimulatedUsbCamera::RefuseConfiguration(int count) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Replaces any refusals left over, unlike the read and write failures, which add up.
  mRefusals = count;
}

bool cSimulatedUsbCamera::IsVideoOn() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.VideoOn();
}

bool cSimulatedUsbCamera::ImagerStreaming(int position) const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.ImagerStreaming(position);
}

int cSimulatedUsbCamera::FramesSent() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mFramesSent;
}

int cSimulatedUsbCamera::ConfigureCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mConfigureCount;
}

int cSimulatedUsbCamera::PipeResets(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(mMutex);
  // Looked up with find because operator[] would insert an entry, which a const method cannot do.
  auto it = mPipeResets.find(endpoint);
  return it == mPipeResets.end() ? 0 : it->second;
}

std::vector<std::vector<uint8_t>> cSimulatedUsbCamera::ReceivedPackets() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReceived;
}

std::vector<uint8_t> cSimulatedUsbCamera::Storage() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.Storage();
}

void cSimulatedUsbCamera::SetStorage(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProtocol.SetStorage(bytes);
}

size_t cSimulatedUsbCamera::ImageBytesReceived() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProtocol.ImageBytesReceived();
}

void cSimulatedUsbCamera::Push(uint8_t endpoint, std::vector<uint8_t> bytes) {
  std::deque<std::vector<uint8_t>>& queue = mQueues[endpoint];
  queue.push_back(std::move(bytes));
  // The limit holds for every endpoint's queue, replies included: a 65th packet pushes out the
  // oldest. The caller holds the mutex and wakes the readers.
  if (queue.size() > kMaxQueuedPackets) queue.pop_front();
}

std::vector<uint8_t> cSimulatedUsbCamera::ImagerEndpoint(int position) const {
  const std::vector<uint8_t> endpoints = Endpoints();
  if (endpoints.size() < 5) return {};
  // Position 0 uses the data pipe 0x83, position 1 uses 0x82 and position 2 uses 0x84. The
  // position must be 0 to 2; an empty result means there are no imager pipes.
  const uint8_t byPosition[3] = {endpoints[3], endpoints[2], endpoints[4]};
  return {byPosition[position]};
}

bool cSimulatedUsbCamera::Streaming() const {
  // A bar streams as soon as one of its imagers does; other cameras follow the single video
  // switch.
  if (!mProtocol.IsBar()) return mProtocol.VideoOn();
  for (int position = 0; position < 3; ++position) {
    if (mProtocol.ImagerStreaming(position)) return true;
  }
  return false;
}

void cSimulatedUsbCamera::PushFrames(double t) {
  if (!mProtocol.IsBar()) {
    Push(DataEndpoint(), NextFrame(t, mProtocol.VideoType()));
    ++mFramesSent;
    return;
  }
  // The two-imager bar has no middle imager.
  // One exposure: every imager's frame carries the same id.
  const bool three = mConfig.identity.mRevision == 16;
  const uint32_t id = mNextLineFrameID;
  for (int position = 0; position < 3; ++position) {
    if (position == 1 && !three) continue;
    if (!mProtocol.ImagerStreaming(position)) continue;
    for (uint8_t endpoint : ImagerEndpoint(position)) {
      // NextLineFrame takes the next number and advances the counter, so it is set back before
      // each imager. With id 7, every streaming imager sends 7 and the next exposure uses 8.
      mNextLineFrameID = id;
      Push(endpoint, NextFrame(t, mProtocol.ImagerVideoType(position)));
      ++mFramesSent;
    }
  }
  mNextLineFrameID = id + 1;
}

std::vector<uint8_t> cSimulatedUsbCamera::NextFrame(double t, int type) {
  // These keep their capacity from one frame to the next, and being per thread they are not shared
  // between cameras.
  static thread_local std::vector<Vec3d> markers;
  static thread_local std::vector<EthernetSim::ImageMarker> image;
  const DeviceLine line = mProtocol.Line();
  const EthernetSim::SimulatedView view =
      line == DeviceLine::kBase
          ? EthernetSim::SimulatedView::OnRing(mConfig.viewIndex, std::max(mConfig.viewCount, 1))
          : EthernetSim::SimulatedView::OnRing(mConfig.viewIndex, std::max(mConfig.viewCount, 1),
                                               LineWidth(line), LineHeight(line));
  Scene().MarkersAt(t, markers);
  view.Project(markers, Scene().markerDiameter, image);
  if (line == DeviceLine::kStreamA || line == DeviceLine::kStreamB || line == DeviceLine::kFramed) {
    const int width = LineWidth(line), height = LineHeight(line);
    EthernetSim::RenderImage(image, width, height, mImage);
    const std::vector<ImageRun> runs = ImageRuns(mImage, width, height, mProtocol.Threshold());
    if (line != DeviceLine::kFramed) return StreamedFrame(runs, line == DeviceLine::kStreamB);
    // This counter is one byte wide and goes from 255 back to 0, separately from the 24-bit id of
    // the other lines.
    return FramedPacket(mNextFrameID++, 0, FramedSegmentPayload(runs));
  }
  if (line != DeviceLine::kBase) return NextLineFrame(image, type);
  return MakeObjectPacket(mConfig.identity.mHardwareID, mNextFrameID++, SceneObjects(image), {});
}

std::vector<uint8_t> cSimulatedUsbCamera::NextLineFrame(const std::vector<EthernetSim::ImageMarker>& markers,
                                                        int type) {
  const DeviceLine line = mProtocol.Line();
  const bool wide = line == DeviceLine::k1280;
  // The window's right and bottom edges are inclusive, so a right edge of 1279 gives a width of
  // 1280.
  const int width = wide ? mProtocol.WindowRight() + 1 : LineWidth(line);
  const int height = wide ? mProtocol.WindowBottom() + 1 : LineHeight(line);
  const uint8_t hw = mConfig.identity.mHardwareID;
  // Masked to the 24 bits the header can carry, so 0xFFFFFF is followed by 0.
  const uint32_t id = mNextLineFrameID++ & 0xFFFFFF;
  // Object records come straight from the marker positions, so rendering is skipped for them.
  if (type != kFrameTypeObjects) EthernetSim::RenderImage(markers, width, height, mImage);
  switch (type) {
    case kFrameTypeGrayscale:
      if (wide) mImage.resize(static_cast<size_t>(LineWidth(line)) * LineHeight(line), 0);  // always whole
      return MakeLinePacket(hw, kFrameTypeGrayscale, 0, id, mImage);
    case kFrameTypeObjects:
      if (wide) return MakeLinePacket(hw, kFrameTypeObjects, 0, id, EthernetSim::ObjectPayload(markers));
      break;  // the base record form, below
    case 3:
      // The starting row follows the frame id, so eight frames in a row cover the whole height
      // when it is a multiple of 8. Id 10 sends rows 2, 10, 18 and so on.
      if (wide) return MakeLinePacket(hw, 3, 0, id, InterlacedPayload(mImage, width, height, id % 8));
      break;
    case kFrameTypePrecision:
      return MakeLinePacket(hw, kFrameTypePrecision, 0, id,
                            LinePrecisionPayload(line, mImage, width, height, mProtocol.Threshold()));
    case 6:
    case 7: {
      // The 640 line's flag picks quality 100 or 50, the 1280 line's band 25 to 100.
      const int level = wide ? std::clamp(mProtocol.MJPEGSetting(), 0, 3) : (mProtocol.MJPEGSetting() ? 3 : 1);
      // The 1280 line carries its level in the top two bits, so level 2 gives 0x87. The 640 line
      // sets bit 7 for its higher quality: 0x86 for a nonzero setting, otherwise 0x06. The byte
      // depends on the line, whether 6 or 7 was asked for.
      const uint8_t typeByte = static_cast<uint8_t>(wide ? 7 | (level << 6) : 6 | (level == 3 ? 0x80 : 0));
      const std::vector<uint8_t> jpeg = EthernetSim::EntropyCodedData(
          EthernetSim::EncodeMJPEGImage(mImage, width, height, level, mConfig.identity.mRevision));
      return MakeLinePacket(hw, typeByte, 0, id, jpeg);
    }
    default:
      // Any type without a case of its own is sent as segments.
      return MakeLinePacket(hw, kFrameTypeSegments, 0, id,
                            LineSegmentPayload(line, mImage, width, height, mProtocol.Threshold()));
  }
  // Reached through the breaks above, when a line other than the 1280 one is asked for objects or
  // type 3.
  return MakeLinePacket(hw, kFrameTypeObjects, 0, id, EncodeObjectPayload(SceneObjects(markers), {}));
}

void cSimulatedUsbCamera::StreamLoop() {
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mStop) {
    if (mConfig.rate <= 0 || !Streaming() || !mPresent || DataEndpoint() == 0) {
      // The timeout has the conditions tested again at least every 20 ms, even without a
      // notification.
      mChanged.wait_for(lock, std::chrono::milliseconds(20));
      // Restarting the schedule here avoids a burst of frames to make up for the idle time.
      next = std::chrono::steady_clock::now();
      continue;
    }
    // Counted from the previous deadline rather than from now, so small delays do not add up. A
    // rate of 100 gives steps of 10000 microseconds; after a slow frame the next deadline may have
    // passed already and the loop goes on without sleeping.
    next += std::chrono::microseconds(1000000 / mConfig.rate);
    // Waiting on mStop alone means that notifications for readers and commands do not cut the
    // frame interval short.
    if (mChanged.wait_until(lock, next, [this] { return mStop; })) break;
    // The mutex was free during the wait, so video may have been turned off or the camera pulled
    // out meanwhile.
    if (!Streaming() || !mPresent) continue;
    // Scene time runs from the start of this thread, so the markers move on while video is off.
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PushFrames(t);
    mChanged.notify_all();
  }
}

}  // namespace UsbSim
