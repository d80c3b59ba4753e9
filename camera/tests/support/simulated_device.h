#pragma once

#include "camera/input/input_base.h"
#include "tools/usb_sim/device_protocol.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Visorium::Testing {

// The packet builders and the command conversation of the device side live with the
// USB simulator.
using namespace UsbSim;

// Frame kinds the device can stream.
enum class FrameKind { Segments, Objects, Grayscale };

// How a packet is spoiled on its way out.
enum class Corruption {
  HeaderCheck,  // byte 2 inverted
  FooterCheck,  // byte length - 6 inverted
  Truncate,     // cut to 6 bytes
};

// A simulated camera device behind an input. It answers what the camera writes
// (configuration, status, register reads), keeps the FPGA image that is uploaded and
// reports its check value, logs every packet it receives, and sends frames on demand.
//
// Threads: Write runs on the camera's command thread; replies, frames and the
// disconnection reach the listener on the device's own receive thread, started by
// Start and stopped by Close or destruction, as a real input's reader would.
class SimulatedDevice : public cInputBase {
 public:
  explicit SimulatedDevice(const DeviceIdentity& identity = DeviceIdentity());
  ~SimulatedDevice() override;

  // cInputBase
  void Start() override;
  void Close() override;
  int Write(const uint8_t* data, int length) override;
  int SendRaw(const uint8_t* data, int length) override;
  bool NoReplies() override { return mNoReplies; }
  void AbortDataPipe() override;
  void ResetDataPipe() override;
  void SetDeferDataReads(bool defer) override { mDeferDataReads = defer; }
  int InputType() override { return mInputType; }
  std::string Path() override { return mPath; }

  // Set-up (before the camera attaches).
  void SetNoReplies(bool noReplies) { mNoReplies = noReplies; }
  void SetInputType(int type) { mInputType = type; }
  void SetPath(const std::string& path) { mPath = path; }
  // Whether the device answers these requests at all (an unanswered blocking command
  // times the camera out).
  void SetAnswersConfig(bool answers);
  void SetAnswersStatus(bool answers);
  // The FPGA image the device holds at power-up: its check value and whether it runs.
  void SetHeldImage(uint16_t check, bool programmed);
  // Value returned for register reads of this register (register 7 is the hardware id).
  void SetReadableRegister(int reg, uint16_t value);
  // Grayscale frames the device streams; width * height must match the camera window.
  void SetGrayscaleSize(int width, int height);
  void SetSegmentRuns(const std::vector<SegmentRun>& runs);
  void SetObjects(const std::vector<ObjectRecord>& objects, const std::vector<ObjectLink>& links);

  // Streaming and faults, callable from the test thread at any time.
  // Queues count frames of this kind with consecutive 8-bit frame ids; returns the
  // first id used.
  int SendFrames(FrameKind kind, int count);
  // Queues one packet for the data channel (RawDataReceived) / reply channel.
  void SendDataPacket(const std::vector<uint8_t>& packet);
  void SendReplyPacket(const std::vector<uint8_t>& packet);
  // The next count data packets queued after the call are lost / spoiled.
  void DropNextPackets(int count);
  void CorruptNextPackets(int count, Corruption how);
  // The device goes away: the listener hears InputDisconnected on the receive thread
  // after everything queued before; nothing is delivered or accepted afterwards.
  void Disconnect();
  void RaiseHostControllerError();
  // Waits until everything queued so far has been delivered (or dropped); false on
  // time-out.
  bool Flush(int timeoutMilliseconds = 2000);

  // What the device saw.
  std::vector<std::vector<uint8_t>> ReceivedPackets() const;
  std::vector<RegisterWrite> RegisterWrites() const;
  // Waits until a received packet satisfies the predicate; false on time-out.
  bool WaitForPacket(const std::function<bool(const std::vector<uint8_t>&)>& match,
                     int timeoutMilliseconds = 2000) const;
  bool IsVideoOn() const;
  bool IsDisconnected() const;
  bool IsReceiving() const;
  uint16_t HeldImageCheck() const;
  bool ImageProgrammed() const;
  size_t ImageBytesReceived() const;
  int StartCount() const;
  int CloseCount() const;
  int DataPipeResets() const;
  int PacketsDelivered() const;
  int PacketsDropped() const;
  uint8_t NextFrameID() const;

 private:
  enum class Channel { Data, Reply, Disconnect, HostError };
  struct Outgoing {
    Channel mChannel;
    std::vector<uint8_t> mBytes;
    bool mDrop;  // lost on the way
  };

  void Enqueue(Channel channel, std::vector<uint8_t> bytes);
  // Applies pending drops and corruptions to data packets; under mMutex.
  void PushOutgoing(Channel channel, std::vector<uint8_t> bytes);
  void HandleCommand(const uint8_t* data, int length);  // under mMutex
  std::vector<uint8_t> BuildFrame(FrameKind kind, uint8_t frameId) const;  // under mMutex
  void ReceiveLoop();
  void StopReceiving();

  DeviceIdentity mIdentity;
  bool mNoReplies = false;
  bool mDeferDataReads = false;
  int mInputType = kInputTypeUSB;
  std::string mPath;

  mutable std::mutex mMutex;                 // guards everything below
  mutable std::condition_variable mChanged;  // queue, log or delivery state changed
  std::deque<Outgoing> mQueue;
  bool mBusy = false;  // the receive thread is inside a listener call
  bool mStopReceiving = false;
  bool mReceiving = false;
  bool mDisconnected = false;
  std::thread mReceiveThread;

  cDeviceProtocol mProtocol;
  std::vector<std::vector<uint8_t>> mReceived;

  int mGrayscaleWidth = 8;
  int mGrayscaleHeight = 4;
  std::vector<SegmentRun> mSegmentRuns;
  std::vector<ObjectRecord> mObjects;
  std::vector<ObjectLink> mLinks;
  uint8_t mNextFrameID = 0;

  int mDropCount = 0;
  int mCorruptCount = 0;
  Corruption mCorruption = Corruption::HeaderCheck;
  int mStartCount = 0;
  int mCloseCount = 0;
  int mDataPipeResets = 0;
  int mDelivered = 0;
  int mDropped = 0;
};

}  // namespace Visorium::Testing
