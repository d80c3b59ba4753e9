#pragma once

#include "tools/ethernet_sim/device_blocking_mask.h"
#include "tools/ethernet_sim/synthetic_scene.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace EthernetSim {

class cSimulatedEthernetCamera;

using Datagram = std::vector<uint8_t>;

// --- the device side of the frame datagrams (little-endian) ---

constexpr int kFragmentPayload = 1448;  // bytes after the 24-byte header
constexpr int kGrayscaleRate = 10;      // grayscale frames per second at most (bandwidth)
constexpr int kMJPEGRate = 125;
constexpr int kMJPEGEncodeRate = 5;     // new JPEG pictures per second at most (CPU)

// A joined frame body split into numbered fragments of kind (0x1000, 0x1002, 0x1003,
// 0x1005): fragment word at 18 (index, bit 15 on the last), frame number at 20.
std::vector<Datagram> FragmentFrame(int kind, uint32_t frameNumber, const std::vector<uint8_t>& payload);
// Object records: f32 x, f32 y, f32 roundness, i32 area * 255, 4 reserved.
std::vector<uint8_t> ObjectPayload(const std::vector<ImageMarker>& markers);
// Row words (bit 15) and start/end column pairs of the pixels above the threshold.
std::vector<uint8_t> SegmentPayload(const std::vector<ImageMarker>& markers, int width, int height,
                                    int threshold);
// Threshold byte, then runs: x, row, pixel bytes (1..255), a 0 byte.
std::vector<uint8_t> PrecisionPayload(const std::vector<ImageMarker>& markers, int width, int height,
                                      int threshold);
// An 8-bit image of the markers on black.
void RenderImage(const std::vector<ImageMarker>& markers, int width, int height,
                 std::vector<uint8_t>& image);
// One grayscale fragment per row of 832 bytes (word at 2, 22-byte header).
std::vector<Datagram> GrayscaleFrame(const std::vector<uint8_t>& image, int width, int height);
// A baseline grayscale JPEG of the image as the camera compresses it at MJPEG level
// 0..3: the quantisation table of that level's quality and the standard Huffman tables.
// Other camera revisions pick their tables by the quality too (revision given).
std::vector<uint8_t> EncodeMJPEGImage(const std::vector<uint8_t>& image, int width, int height, int level,
                                      int revision = 11);
// The entropy-coded data of a JPEG (after its start of scan, before its end marker);
// empty when the stream has no scan.
std::vector<uint8_t> EntropyCodedData(const std::vector<uint8_t>& jpeg);
// Quality code byte (0..3) then the entropy-coded data of the image: what the camera
// sends, without any JPEG header.
std::vector<uint8_t> MJPEGPayload(const std::vector<uint8_t>& image, int width, int height, int level);
// The synchronisation device's 64-byte frame.
Datagram SyncFrame(uint32_t frameId, uint32_t timecode, uint32_t subframe, uint32_t periodTens);

// Frame ids that hardware-synchronised cameras share: frame k of rate r is exposed at
// epoch + k / r on the steady clock, so cameras at one rate agree on every id.
struct SyncClock {
  double epoch = 0.0;  // steady-clock seconds
  static double Now();
};

// Everything one simulated device learnt from the host's commands and sent back.
struct StreamerCounters {
  int processorBytes = 0;   // command 22 image bytes received
  int fpgaBytes = 0;        // command 2 image bytes received
  uint32_t processorCheck = 0;
  uint32_t fpgaCheck = 0;
  bool processorComplete = false;
  bool fpgaComplete = false;
  int framesSent = 0;
  int datagramsSent = 0;
  int echoesAnswered = 0;
  float rate = 0;
  int videoWord = 0;
  bool started = false;
};

// The frame side of one simulated Ethernet device: follows the host's commands (rate,
// exposure, threshold, video type, MJPEG level, start and stop, images, echoes) and,
// while started, sends a frame of the configured kind at every tick of the shared
// clock: the scene projected through the device's view. A synchronisation device sends
// its 64-byte frames instead.
//
// Threads: OnCommand runs on the device's thread; the streamer's own thread (in the
// device's network namespace) sends frames and echo replies from a socket on the
// device's assigned address; an encoder thread makes the fresh MJPEG pictures, so that
// encoding never holds back a tick (a device's encoder does not stop its frame clock).
class cFrameStreamer {
 public:
  struct Config {
    const cSyntheticScene* scene = nullptr;  // not owned; outlives the streamer
    SimulatedView view;
    SyncClock clock;
    bool syncDevice = false;
    std::string hostAddress;   // where frames go (with the device's host port)
    int networkNamespace = -1;
  };

  cFrameStreamer(cSimulatedEthernetCamera* device, const Config& config);
  ~cFrameStreamer();
  cFrameStreamer(const cFrameStreamer&) = delete;
  cFrameStreamer& operator=(const cFrameStreamer&) = delete;

  void Start();
  void Stop();
  void OnCommand(const uint8_t* data, int length);
  StreamerCounters Counters();

  // Builds the datagrams of frame id for these markers (public for tests and benches).
  std::vector<Datagram> BuildFrame(uint32_t frameId, double t);
  // The blocking mask the host uploaded (markers under it are not imaged).
  cDeviceBlockingMask& Mask() { return mMask; }

 private:
  void Run();
  void Encode();
  bool EnsureSocket();
  void SendAll(const std::vector<Datagram>& datagrams);

  cSimulatedEthernetCamera* mDevice;
  Config mConfig;
  std::thread mThread;
  std::thread mEncoder;
  std::atomic<bool> mStop{false};
  int mSocket = -1;
  uint32_t mSocketAddress = 0;  // host order: the device address the socket is bound to
  std::mutex mMutex;  // guards everything below
  StreamerCounters mCounters;
  int mThreshold = 200;
  int mMJPEGLevel = 0;
  std::vector<Datagram> mReplies;
  std::vector<uint8_t> mLastJPEG;
  int mLastJPEGLevel = -1;
  double mLastJPEGTime = 0.0;  // when the last picture was made or asked for
  std::vector<ImageMarker> mEncodeMarkers;  // the picture the encoder is asked for
  int mEncodeLevel = -1;                    // -1: none asked
  std::condition_variable mEncodeWanted;
  cDeviceBlockingMask mMask;  // guards itself
};

}  // namespace EthernetSim
