#pragma once

#include "camera/input/input_base.h"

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

// Packet builders for the device side of the base USB wire protocol. Every builder
// returns the exact bytes a device puts on the wire. Multi-byte packet values are
// big-endian except the object and link counts of object payloads (little-endian).

constexpr int kFrameHeaderSize = 4;
constexpr int kFrameFooterSize = 8;
constexpr int kFrameOverhead = kFrameHeaderSize + kFrameFooterSize;  // 12

constexpr uint8_t kFrameTypeSegments = 0;
constexpr uint8_t kFrameTypeGrayscale = 1;
constexpr uint8_t kFrameTypeObjects = 2;
constexpr uint8_t kFrameTypePrecision = 4;
constexpr uint8_t kNoFooterCheckBit = 0x80;  // in byte 1: the footer is not checked

constexpr uint8_t kReplyClassFrameData = 0x10;
constexpr uint8_t kReplyClassStatus = 0x20;  // status and register replies
constexpr uint8_t kReplyClassConfig = 0x40;

// Byte 2 of every frame packet.
uint8_t HeaderCheck(uint8_t byte0, uint8_t byte1, uint8_t byte3);
// Byte length - 6 of a frame packet, from bytes length - 8, length - 7 and length - 5.
uint8_t FooterCheck(uint8_t footer0, uint8_t footer1, uint8_t footer3);
// True when a frame packet passes the header and footer rules (bit 7 of byte 1 waives
// the footer). Packets shorter than 8 bytes fail.
bool PacketChecksPass(const std::vector<uint8_t>& packet);
// The device's image check value: r = (r + b) XOR (b << 4) over the bytes; the wire
// carries its low 16 bits.
uint32_t ImageChecksum(const uint8_t* data, size_t length);

// Header (hardware id, type byte, check, frame id) + payload + 8-byte footer. The footer
// bytes other than the check are fixed filler (0x11, 0x22, check, 0x44, 0x55 .. 0x88).
std::vector<uint8_t> MakeFramePacket(uint8_t hardwareId, uint8_t typeByte, uint8_t frameId,
                                     const std::vector<uint8_t>& payload);

// One run of lit pixels; start and end in half pixels (the wire's unit), row < 1024,
// start and end < 2048.
struct SegmentRun {
  int mRow = 0;
  int mStart = 0;
  int mEnd = 0;
};
// A run covering whole pixels left..right inclusive.
SegmentRun PixelRun(int row, int left, int right);
std::vector<uint8_t> EncodeSegmentRuns(const std::vector<SegmentRun>& runs);
std::vector<uint8_t> MakeSegmentPacket(uint8_t hardwareId, uint8_t frameId,
                                       const std::vector<SegmentRun>& runs);

// One object record of an object payload. Sums are 24 bits, the pixel count 16 bits.
// A record with pixel count 0 and a non-zero merge target is a fragment merged into
// record number mMergeTarget (1-based); the target then replaces byte o4.
struct ObjectRecord {
  uint32_t mXSum = 0;
  uint32_t mYSum = 0;
  uint16_t mPixelCount = 0;
  uint8_t mMergeTarget = 0;
};
// Two 1-based record numbers that belong to one object.
struct ObjectLink {
  uint8_t mFirst = 0;
  uint8_t mSecond = 0;
};
std::vector<uint8_t> EncodeObjectPayload(const std::vector<ObjectRecord>& objects,
                                         const std::vector<ObjectLink>& links);
std::vector<uint8_t> MakeObjectPacket(uint8_t hardwareId, uint8_t frameId,
                                      const std::vector<ObjectRecord>& objects,
                                      const std::vector<ObjectLink>& links);

// pixels holds width * height bytes, row by row.
std::vector<uint8_t> MakeGrayscalePacket(uint8_t hardwareId, uint8_t frameId,
                                         const std::vector<uint8_t>& pixels);

// Reply channel: byte 0 hardware id, byte 1 the reply class, then the rest of the body.
std::vector<uint8_t> MakeReplyPacket(uint8_t hardwareId, uint8_t replyClass,
                                     const std::vector<uint8_t>& bodyAfterClass);

// What the device reports about itself.
struct DeviceIdentity {
  uint8_t mHardwareID = 1;
  uint8_t mModel = 3;
  uint8_t mVariant = 0;
  uint32_t mSerial = 0x012345;  // 24 bits on the wire
  uint8_t mRevision = 6;
  uint8_t mConfigByte7 = 0x07;
  uint8_t mConfigByte19 = 0x6A;
};
// Configuration reply: body bytes 1 model, 2 variant, 3..5 serial, 6 revision, 7 and
// 19 the further configuration bytes; the body is 20 bytes (packet 21).
std::vector<uint8_t> MakeConfigReply(const DeviceIdentity& identity);
// Status reply: body bytes 3..4 the held image's check value, 5 the FPGA state
// (above 1 = programmed); the body is 11 bytes (packet 12).
std::vector<uint8_t> MakeStatusReply(uint8_t hardwareId, uint16_t imageCheck, uint8_t fpgaState);
// Register reply: body bytes 3..4 the 16-bit value (packet 8 bytes).
std::vector<uint8_t> MakeRegisterReply(uint8_t hardwareId, uint16_t value);

// Frame kinds the device can stream.
enum class FrameKind { Segments, Objects, Grayscale };

// How a packet is spoiled on its way out.
enum class Corruption {
  HeaderCheck,  // byte 2 inverted
  FooterCheck,  // byte length - 6 inverted
  Truncate,     // cut to 6 bytes
};

// A register write as the device saw it (0x19, register, bank, value high, low).
struct RegisterWrite {
  int mRegister = 0;
  int mBank = 0;
  int mValue = 0;
  bool operator==(const RegisterWrite& other) const = default;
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

  bool mAnswersConfig = true;
  bool mAnswersStatus = true;
  bool mVideoOn = false;
  uint16_t mHeldImageCheck = 0;
  bool mProgrammed = false;
  bool mImageOpen = false;
  std::vector<uint8_t> mImage;
  std::map<int, uint16_t> mReadableRegisters;
  std::vector<std::vector<uint8_t>> mReceived;
  std::vector<RegisterWrite> mRegisterWrites;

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
