#pragma once

#include "camera/input/usb_vendor_ids.h"
#include "tools/ethernet_sim/synthetic_scene.h"
#include "tools/usb_sim/device_protocol.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace UsbSim {

// The device side of one simulated USB camera: the pipes of its interface and the base
// wire protocol spoken over them. It answers the configuration, status and register
// requests on its reply pipe, keeps the FPGA image it is sent and reports its check
// value, and while video is on streams object frames of a synthetic scene on its data
// pipe at its frame rate. Faults can be injected on each pipe.
//
// Threads: the bus calls Write and Read from the transport's command and reader
// threads; tests and programs call the controls from theirs; a streaming thread of its
// own makes the frames. Everything is guarded by one mutex.
class cSimulatedUsbCamera {
 public:
  // Endpoint addresses of the pipes, in the interface's order. Three pipes: command,
  // reply, data. Five pipes: command, reply, imager 1, data, imager 2.
  static constexpr uint8_t kCommandEndpoint = 0x01;
  static constexpr uint8_t kReplyEndpoint = 0x81;
  static constexpr uint8_t kFirstInEndpoint = 0x82;
  // Frames waiting on the data pipe beyond this are lost, oldest first, as a device
  // FIFO overflows when nobody reads.
  static constexpr size_t kMaxQueuedPackets = 64;

  struct Config {
    uint16_t vendorId = Visorium::kUSBVendorA;
    uint16_t productId = 0x0100;   // no row of the device table: a base camera
    std::string location = "sim-1";
    int pipes = 3;                 // 2, 3 or 5
    DeviceIdentity identity;
    int rate = 100;                // frames per second while video is on; 0 streams none
    int viewIndex = 0;             // where it stands on the ring of views
    int viewCount = 1;
  };

  // A device of a camera revision of the USB lines (7, 8, 12, 14, 15, 21, 25, 27, and
  // the bars 16 and 17): its vendor and product ids from the device table, its
  // identity's revision, 3 pipes (5 for the bars, which stream each imager on its own
  // pipe: imager a on the data pipe, imagers b and c on imager pipes 1 and 2).
  // Revision 15 has no product id of its own: it is the revision 12 device, which
  // becomes one when the alternate firmware file is present.
  static Config ForRevision(int revision, const std::string& location, uint32_t serial);

  explicit cSimulatedUsbCamera(const Config& config);
  ~cSimulatedUsbCamera();  // stops streaming
  cSimulatedUsbCamera(const cSimulatedUsbCamera&) = delete;
  cSimulatedUsbCamera& operator=(const cSimulatedUsbCamera&) = delete;

  std::string Path() const;
  const Config& GetConfig() const { return mConfig; }
  uint16_t VendorId() const { return mConfig.vendorId; }
  std::vector<uint8_t> Endpoints() const;
  uint8_t DataEndpoint() const;

  // --- the bus side (platform status codes) ---
  int Configure();
  int Write(uint8_t endpoint, const uint8_t* data, int length, int& transferred);
  int Read(uint8_t endpoint, uint8_t* buffer, int size, int timeoutMilliseconds, int& transferred);
  int AbortPipe(uint8_t endpoint);
  int ResetPipe(uint8_t endpoint);
  // Pulled out: every read and write fails with "device gone" from now on.
  void SetPresent(bool present);

  // --- controls ---
  // Queues bytes on an IN pipe as one transfer.
  void SendPacket(uint8_t endpoint, const std::vector<uint8_t>& bytes);
  // The next count reads of the endpoint / writes fail with status.
  void FailNextReads(uint8_t endpoint, int status, int count);
  void FailNextWrites(int status, int count);
  // The next count configurations are refused as already configured.
  void RefuseConfiguration(int count);
  bool IsVideoOn() const;
  // A bar's imager (position 0, 1 or 2) streams.
  bool ImagerStreaming(int position) const;
  int FramesSent() const;
  int ConfigureCount() const;
  int PipeResets(uint8_t endpoint) const;
  std::vector<std::vector<uint8_t>> ReceivedPackets() const;
  size_t ImageBytesReceived() const;
  // The bar's non-volatile storage (cDeviceProtocol::Storage).
  std::vector<uint8_t> Storage() const;
  void SetStorage(const std::vector<uint8_t>& bytes);

 private:
  void Push(uint8_t endpoint, std::vector<uint8_t> bytes);  // under mMutex
  void StreamLoop();
  // Under mMutex: whether any pipe streams, and one frame per streaming pipe.
  bool Streaming() const;
  void PushFrames(double t);
  std::vector<uint8_t> ImagerEndpoint(int position) const;  // empty without imager pipes
  std::vector<uint8_t> NextFrame(double t, int type);       // under mMutex
  // A frame of that kind, for the lines with an 8-byte header.
  std::vector<uint8_t> NextLineFrame(const std::vector<EthernetSim::ImageMarker>& markers, int type);

  const Config mConfig;
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  bool mPresent = true;
  bool mStop = false;
  std::map<uint8_t, std::deque<std::vector<uint8_t>>> mQueues;
  std::map<uint8_t, int> mAbortGeneration;
  std::map<uint8_t, std::deque<int>> mReadFailures;
  std::map<uint8_t, int> mPipeResets;
  std::deque<int> mWriteFailures;
  int mRefusals = 0;
  int mConfigureCount = 0;
  std::vector<std::vector<uint8_t>> mReceived;

  cDeviceProtocol mProtocol;
  uint8_t mNextFrameID = 0;
  uint32_t mNextLineFrameID = 0;
  std::vector<uint8_t> mImage;  // the scene's last rendering (streaming thread)
  int mFramesSent = 0;
  std::thread mStreamer;
};

}  // namespace UsbSim
