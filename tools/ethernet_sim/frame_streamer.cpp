/*
 * Plays the sending side of one simulated Ethernet device: it turns the scene's markers into the
 * datagrams of the chosen video type and sends them on ticks of a shared clock. OnCommand stores
 * what the host asks for under mMutex, and the Run thread takes a copy of it for each pass, waits
 * for the next tick, lets BuildFrame make the datagrams and hands them to SendAll. A second
 * thread, Encode, compresses MJPEG pictures so that the ticks need not wait for them. The payload
 * builders above the streamer hold no state and share LitPixels as their source of pixels, except
 * for the object format, which works from the markers directly.
 */
#include "tools/ethernet_sim/frame_streamer.h"

#include "camera/decompress/jpeg_tables.h"
#include "camera/devices/device_image.h"
#include "camera/ethernet/device_announcement.h"
#include "tools/ethernet_sim/simulated_ethernet_camera.h"

#include <arpa/inet.h>
#include <jpeglib.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

namespace EthernetSim {

using Visorium::ReadU16;
using Visorium::ReadU32;
using Visorium::WriteU16;
using Visorium::WriteU32;

namespace {

// A fragment's header holds the kind at byte 0, the fragment index at 18 and the frame number at
// 20 to 23, so the payload begins at 24.
constexpr int kHeader = 24;
constexpr size_t kBurstDatagrams = 16;

// Brightness of a pixel of one marker: full inside, a soft edge of 1.4 pixels.
int PixelValue(const ImageMarker& m, int column, int row) {
  // The edge is centred on the radius. For radius 2 a pixel at distance 0 gives 2.7 / 1.4, clamped
  // to 1, so 255; at distance 2 it gives 0.5, so 127; from 2.7 outwards it is 0. Radii under 0.6
  // are raised to 0.6 so that a tiny marker does not fade out.
  const float d = std::hypot(static_cast<float>(column) - m.x, static_cast<float>(row) - m.y);
  const float v = (std::max(m.radius, 0.6f) + 0.7f - d) / 1.4f;
  return static_cast<int>(255.0f * std::clamp(v, 0.0f, 1.0f));
}

// Row -> brightest value per lit column, over all markers.
std::map<int, std::map<int, int>> LitPixels(const std::vector<ImageMarker>& markers, int width, int height) {
  // Ordered maps, because the run builders need rows and columns in ascending order. Dark pixels
  // get no entry, so a row without light does not appear at all.
  std::map<int, std::map<int, int>> rows;
  for (const ImageMarker& m : markers) {
    // Light ends 0.7 pixels beyond the radius and the centre is rounded by up to half a pixel, so
    // the box must reach further than the radius: for radius 2 it is 3 pixels each way.
    const int reach = static_cast<int>(std::ceil(std::max(m.radius, 0.6f) + 1.0f));
    const int cx = static_cast<int>(std::lround(m.x));
    const int cy = static_cast<int>(std::lround(m.y));
    for (int r = std::max(cy - reach, 0); r <= std::min(cy + reach, height - 1); ++r) {
      for (int c = std::max(cx - reach, 0); c <= std::min(cx + reach, width - 1); ++c) {
        const int v = PixelValue(m, c, r);
        if (v <= 0) continue;
        int& slot = rows[r][c];
        // Where markers overlap the brighter one wins; a new slot starts at 0.
        slot = std::max(slot, v);
      }
    }
  }
  return rows;
}

void Append16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Least significant byte first, whatever the machine's own order: 0x12345678 goes out as 78 56 34
// 12.
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendF(std::vector<uint8_t>& b, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Append32(b, bits);
}

}  // namespace

// A steady clock does not jump when the wall time is set, so ticks stay evenly spaced. The epoch
// in the configuration has to be taken from this same clock.
double SyncClock::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Splits a payload into numbered datagrams, the last one marked by the top bit of its index. A
// payload one byte longer than kFragmentPayload gives two, with indices 0 and 0x8001. An empty
// payload still gives one datagram, header only with index 0x8000, so a frame without markers is
// sent all the same.
std::vector<Datagram> FragmentFrame(int kind, uint32_t frameNumber, const std::vector<uint8_t>& payload) {
  std::vector<Datagram> out;
  const size_t count = std::max<size_t>(1, (payload.size() + kFragmentPayload - 1) / kFragmentPayload);
  for (size_t i = 0; i < count; ++i) {
    const size_t from = i * kFragmentPayload;
    const size_t n = std::min<size_t>(kFragmentPayload, payload.size() - std::min(from, payload.size()));
    Datagram d(kHeader + n, 0);
    WriteU16(d.data(), static_cast<uint16_t>(kind));
    WriteU16(d.data() + 18, static_cast<uint16_t>(i | (i + 1 == count ? 0x8000 : 0)));
    WriteU32(d.data() + 20, frameNumber);
    if (n) std::memcpy(d.data() + kHeader, payload.data() + from, n);
    out.push_back(std::move(d));
  }
  return out;
}

// Twenty bytes per marker: x, y, the constant 1.0, the disc's area times 255 as an integer, and a
// zero word. A radius of 2 gives pi * 4 * 255, stored as 3204. The radius has the same 0.6 floor
// as PixelValue.
std::vector<uint8_t> ObjectPayload(const std::vector<ImageMarker>& markers) {
  std::vector<uint8_t> b;
  for (const ImageMarker& m : markers) {
    AppendF(b, m.x);
    AppendF(b, m.y);
    AppendF(b, 1.0f);
    const float area = static_cast<float>(M_PI) * std::max(m.radius, 0.6f) * std::max(m.radius, 0.6f);
    Append32(b, static_cast<uint32_t>(static_cast<int32_t>(area * 255.0f)));
    Append32(b, 0);
  }
  return b;
}

// Writes each row as 16-bit words: the row number with the top bit set, then first and last column
// of each run, both inclusive. Columns 5, 6, 7 and 10 above the threshold in row 3 become 0x8003,
// 5, 7, 10, 10. The top bit tells a row from a column, which works because columns are held below
// 832.
std::vector<uint8_t> SegmentPayload(const std::vector<ImageMarker>& markers, int width, int height,
                                    int threshold) {
  std::vector<uint8_t> b;
  for (const auto& [row, columns] : LitPixels(markers, std::min(width, 832), height)) {
    bool rowWritten = false;
    // With last at -2, column 0 does not look like the continuation of a run; a negative start
    // means no run is open, which makes flush harmless.
    int start = -1, last = -2;
    auto flush = [&]() {
      if (start < 0) return;
      // The row word is held back until the first run, so a row whose pixels all lie at or below
      // the threshold leaves nothing behind.
      if (!rowWritten) Append16(b, 0x8000u | static_cast<uint32_t>(row)), rowWritten = true;
      Append16(b, static_cast<uint32_t>(start));
      Append16(b, static_cast<uint32_t>(last));
      start = -1;
    };
    for (const auto& [column, value] : columns) {
      if (value <= threshold) continue;
      if (column != last + 1) flush();
      if (start < 0) start = column;
      last = column;
    }
    flush();
  }
  return b;
}

// After one threshold byte, each run is its column, its row, one brightness byte per pixel and a
// closing zero. Values 200 and 90 at columns 5 and 6 of row 3 become 05 00 03 00 C8 5A 00. The
// threshold is only passed on; pixels below it are still sent.
std::vector<uint8_t> PrecisionPayload(const std::vector<ImageMarker>& markers, int width, int height,
                                      int threshold) {
  std::vector<uint8_t> b = {static_cast<uint8_t>(threshold)};
  for (const auto& [row, columns] : LitPixels(markers, width, height)) {
    int last = -2;
    for (const auto& [column, value] : columns) {
      if (column != last + 1) {
        if (last >= 0) b.push_back(0);
        Append16(b, static_cast<uint32_t>(column));
        Append16(b, static_cast<uint32_t>(row));
      }
      // A zero ends the run, so no pixel may be written as zero.
      b.push_back(static_cast<uint8_t>(std::max(value, 1)));
      last = column;
    }
    if (last >= 0) b.push_back(0);
  }
  return b;
}

void RenderImage(const std::vector<ImageMarker>& markers, int width, int height, std::vector<uint8_t>& image) {
  image.assign(static_cast<size_t>(width) * height, 0);
  for (const auto& [row, columns] : LitPixels(markers, width, height)) {
    for (const auto& [column, value] : columns) image[static_cast<size_t>(row) * width + column] = static_cast<uint8_t>(value);
  }
}

// One datagram per row, its pixels after a 22-byte header; the top bit marks the last row, so row
// 831 of 832 carries 0x833F. No frame number is written, unlike in FragmentFrame.
std::vector<Datagram> GrayscaleFrame(const std::vector<uint8_t>& image, int width, int height) {
  std::vector<Datagram> out;
  for (int row = 0; row < height; ++row) {
    Datagram d(22 + width, 0);
    WriteU16(d.data(), 0x1001);
    WriteU16(d.data() + 2, static_cast<uint16_t>(row | (row + 1 == height ? 0x8000 : 0)));
    std::memcpy(d.data() + 22, image.data() + static_cast<size_t>(row) * width, static_cast<size_t>(width));
    out.push_back(std::move(d));
  }
  return out;
}

// Compresses a grayscale picture to a complete JPEG file in memory. Levels 0 to 3 stand for
// qualities 25, 50, 75 and 100 when the table is looked up; a level outside that range is clamped.
std::vector<uint8_t> EncodeMJPEGImage(const std::vector<uint8_t>& image, int width, int height, int level,
                                      int revision) {
  level = std::clamp(level, 0, 3);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);  // the standard Huffman tables, no restart markers
  // The table the host's decoder picks for this quality on this camera revision.
  const uint8_t* chosen = Visorium::MJPEGQuantTableFor(revision, 25 * (level + 1));
  const uint8_t* table = chosen ? chosen : Visorium::MJPEGTemplateQuantTable;
  unsigned int natural[64];
  for (int n = 0; n < 64; ++n) natural[n] = table[n];
  // Has to follow jpeg_set_defaults, which installs tables of its own. A scale of 100 keeps the
  // values as given.
  jpeg_add_quant_table(&info, 0, natural, 100, TRUE);
  info.dct_method = JDCT_IFAST;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.data() + static_cast<size_t>(info.next_scanline) * width);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // Copied before the free: the buffer was allocated by jpeg_mem_dest, and jpeg_destroy_compress
  // leaves it to the caller.
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

// Returns only the compressed scan, without headers and end marker. A file with no start of scan,
// or one cut off before it, gives an empty result.
std::vector<uint8_t> EntropyCodedData(const std::vector<uint8_t>& jpeg) {
  // Walk the marker segments after the start of image up to the start of scan.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = (static_cast<size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
    // The stored length counts its own two bytes but not the two marker bytes: a segment at 2 with
    // length 16 puts the next one at 20. After the scan header this is where the compressed data
    // begins.
    at += 2 + length;
    if (marker == 0xDA) {
      const size_t end = jpeg.size() >= 2 ? jpeg.size() - 2 : 0;  // before the end marker
      if (at > end) return {};
      return std::vector<uint8_t>(jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                                  jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return {};
}

// One byte with the level, then the bare scan. The headers are left out, so the level is what
// tells the receiver which quantisation table applies.
std::vector<uint8_t> MJPEGPayload(const std::vector<uint8_t>& image, int width, int height, int level) {
  const std::vector<uint8_t> data = EntropyCodedData(EncodeMJPEGImage(image, width, height, level));
  std::vector<uint8_t> out(1 + data.size());
  out[0] = static_cast<uint8_t>(std::clamp(level, 0, 3));
  std::copy(data.begin(), data.end(), out.begin() + 1);
  return out;
}

Datagram SyncFrame(uint32_t frameId, uint32_t timecode, uint32_t subframe, uint32_t periodTens) {
  Datagram d(64, 0);
  WriteU16(d.data(), 0x3000);
  WriteU16(d.data() + 2, 64);
  WriteU32(d.data() + 4, frameId);
  WriteU32(d.data() + 12, 1);
  WriteU32(d.data() + 16, timecode);
  WriteU32(d.data() + 20, subframe);
  WriteU32(d.data() + 52, 0);
  WriteU32(d.data() + 56, periodTens);
  WriteU32(d.data() + 60, 1);
  return d;
}

// --- the streamer ---

cFrameStreamer::cFrameStreamer(cSimulatedEthernetCamera* device, const Config& config)
    : mDevice(device), mConfig(config) {}

cFrameStreamer::~cFrameStreamer() { Stop(); }

// Does nothing while the threads exist. mStop is cleared before they start, or they would end at
// once after an earlier Stop.
void cFrameStreamer::Start() {
  if (mThread.joinable()) return;
  mStop = false;
  mThread = std::thread([this] { Run(); });
  mEncoder = std::thread([this] { Encode(); });
}

void cFrameStreamer::Stop() {
  mStop = true;
  { std::lock_guard<std::mutex> guard(mMutex); }  // the encoder waits or sees the stop
  mEncodeWanted.notify_all();
  if (mThread.joinable()) mThread.join();
  if (mEncoder.joinable()) mEncoder.join();
  // Closed only after the join, since the frame thread sends on this socket without a lock.
  if (mSocket >= 0) close(mSocket);
  mSocket = -1;
}

StreamerCounters cFrameStreamer::Counters() {
  std::lock_guard<std::mutex> guard(mMutex);
  return mCounters;
}

// Stores a command's effect for the frame thread; nothing is sent from here. The type is at byte 0
// and the first argument at byte 4, taken as 0 when the packet is shorter than 8 bytes.
void cFrameStreamer::OnCommand(const uint8_t* data, int length) {
  if (length < 4) return;
  const int type = ReadU16(data);
  const uint32_t a = length >= 8 ? ReadU32(data + 4) : 0;
  std::lock_guard<std::mutex> guard(mMutex);
  switch (type) {
    case 0: {  // echo: the whole packet back as a reply
      Datagram reply(data, data + length);
      reply[2] = 0xA0;
      // Queued, because the socket belongs to the frame thread; Run sends replies on its next
      // pass, even when streaming is off.
      mReplies.push_back(std::move(reply));
      ++mCounters.echoesAnswered;
      break;
    }
    case 2:
    case 22: {
      int& bytes = type == 2 ? mCounters.fpgaBytes : mCounters.processorBytes;
      uint32_t& check = type == 2 ? mCounters.fpgaCheck : mCounters.processorCheck;
      bool& complete = type == 2 ? mCounters.fpgaComplete : mCounters.processorComplete;
      // An upload begins with 1, carries data with 2 and ends with 3. The check is a running
      // FNV-1a hash, reset at the start, so it depends on the order of the bytes but not on how
      // they were cut into chunks.
      if (a == 1) {
        bytes = 0;
        check = 2166136261u;
        complete = false;
      } else if (a == 2 && length >= 16) {
        const int n = std::min<int>(static_cast<int>(ReadU32(data + 12)), length - 16);
        for (int i = 0; i < n; ++i) check = (check ^ data[16 + i]) * 16777619u;
        bytes += n;
      } else if (a == 3) {
        complete = true;
      }
      break;
    }
    case 6: mCounters.started = a == 1; break;
    case 10: {
      float rate;
      std::memcpy(&rate, &a, 4);
      // The argument's bits are a float. Values that are not finite or lie outside 0 to 1000 leave
      // the old rate in force; 0 is accepted and pauses the stream in Run.
      if (std::isfinite(rate) && rate >= 0 && rate <= 1000) mCounters.rate = rate;
      break;
    }
    case 13: mThreshold = static_cast<int>(a & 0xFF); break;
    case 17: mCounters.videoWord = static_cast<int>(a); break;
    case 31: mMJPEGLevel = static_cast<int>(a & 3); break;
    // The mask takes its own mutex inside mMutex here. BuildFrame calls Filter after letting
    // mMutex go, so the two are not taken in the opposite order there.
    case 16: mMask.OnCommand(data, length); break;
    default: break;
  }
}

// Opens the sending socket once the device has an address, and again when that address changes.
// Run calls it on each pass, so a failure here is simply tried again.
bool cFrameStreamer::EnsureSocket() {
  if (!mDevice->IsAssigned()) return false;
  // A device the host lost and found again was given a new address and gave the old one
  // back: its frames leave from the new one, the only one its new input listens to.
  const uint32_t address = mDevice->AssignedAddress();
  if (mSocket >= 0 && address == mSocketAddress) return true;
  if (mSocket >= 0) close(mSocket);
  mSocket = -1;
  const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (handle < 0) return false;
  const int size = 1 << 22;
  setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  // Binding fixes the source address of the frames; the port stays 0, so the system picks one.
  if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    close(handle);
    return false;
  }
  mSocket = handle;
  mSocketAddress = address;
  return true;
}

// Locks mMutex at the end, so callers must not hold it. The pauses add up: a grayscale frame of
// 832 rows has 51 of them, at least 5.1 ms.
void cFrameStreamer::SendAll(const std::vector<Datagram>& datagrams) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  inet_pton(AF_INET, mConfig.hostAddress.c_str(), &to.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(mDevice->HostPort()));
  // Paced like a gigabit link (about 16 datagrams per 100 us), so that a long frame
  // does not overrun the host's receive buffer at once.
  for (size_t i = 0; i < datagrams.size(); ++i) {
    if (i > 0 && i % kBurstDatagrams == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const Datagram& d = datagrams[i];
    sendto(mSocket, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }
  std::lock_guard<std::mutex> guard(mMutex);
  mCounters.datagramsSent += static_cast<int>(datagrams.size());
}

// Makes the datagrams of one frame for time t, in seconds since the epoch. The settings are copied
// under the lock first, so a command that arrives meanwhile changes the next frame and not half of
// this one.
std::vector<Datagram> cFrameStreamer::BuildFrame(uint32_t frameId, double t) {
  int word, threshold, level;
  float rate;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    word = mCounters.videoWord;
    threshold = mThreshold;
    level = mMJPEGLevel;
    rate = mCounters.rate;
  }
  if (mConfig.syncDevice) {
    const uint32_t period = rate > 0 ? static_cast<uint32_t>(1e8 / rate) : 0;
    // Timecode and subframe split the id by 120: id 250 gives 2 and 10. The period is in units of
    // 10 ns, so a rate of 100 gives 1000000, which is 10 ms.
    return {SyncFrame(frameId, frameId / 120, frameId % 120, period)};
  }
  std::vector<::Vec3d> world;
  mConfig.scene->MarkersAt(t, world);
  std::vector<ImageMarker> markers;
  mConfig.view.Project(world, mConfig.scene->markerDiameter, markers);
  // Filtered before the choice of format, so the mask acts on all of them alike.
  mMask.Filter(markers);
  const int w = mConfig.view.width, h = mConfig.view.height;
  switch (word) {
    case 0x1000: return FragmentFrame(word, frameId, SegmentPayload(markers, w, h, threshold));
    case 0x1005: return FragmentFrame(word, frameId, ObjectPayload(markers));
    case 0x1002: return FragmentFrame(word, frameId, PrecisionPayload(markers, w, h, threshold));
    case 0x1001: {
      std::vector<uint8_t> image;
      RenderImage(markers, w, h, image);
      return GrayscaleFrame(image, w, h);
    }
    case 0x1003: {
      // Encoding is the costly part: a new picture at most kMJPEGEncodeRate times a
      // second, made on the encoder thread while the last one goes out again (the frame
      // id still advances). Only the first picture at a level is made here.
      std::unique_lock<std::mutex> lock(mMutex);
      const double now = SyncClock::Now();
      if (mLastJPEG.empty() || mLastJPEGLevel != level) {
        // The lock is let go during the slow encoding so that commands are not held up, and taken
        // again to store the result.
        lock.unlock();
        std::vector<uint8_t> image;
        RenderImage(markers, w, h, image);
        std::vector<uint8_t> payload = MJPEGPayload(image, w, h, level);
        lock.lock();
        mLastJPEG = payload;
        mLastJPEGLevel = level;
        mLastJPEGTime = now;
        return FragmentFrame(word, frameId, payload);
      }
      // A level of -1 means the encoder is idle. It resets the level only when its picture is
      // finished, so at most one request is under way and mEncodeMarkers is not overwritten before
      // it was read.
      if (now - mLastJPEGTime >= 1.0 / kMJPEGEncodeRate && mEncodeLevel < 0) {
        mEncodeMarkers = markers;
        mEncodeLevel = level;
        mLastJPEGTime = now;
        mEncodeWanted.notify_one();
      }
      // Still under the lock, since the encoder may replace mLastJPEG at any other time.
      return FragmentFrame(word, frameId, mLastJPEG);
    }
    default: return {};
  }
}

// Sleeps until BuildFrame asks for a picture, then renders and encodes it without the lock and
// stores it for later frames to send.
void cFrameStreamer::Encode() {
  // Below the frame thread: a fresh picture may wait on a busy machine, a tick may not.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  const int w = mConfig.view.width, h = mConfig.view.height;
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    mEncodeWanted.wait(lock, [this] { return mStop || mEncodeLevel >= 0; });
    if (mStop) return;
    const std::vector<ImageMarker> markers = std::move(mEncodeMarkers);
    const int level = mEncodeLevel;
    lock.unlock();
    std::vector<uint8_t> image;
    RenderImage(markers, w, h, image);
    std::vector<uint8_t> payload = MJPEGPayload(image, w, h, level);
    lock.lock();
    mEncodeLevel = -1;
    // BuildFrame may have made a picture at a new level while this one was encoded; storing the
    // old one would put it out under the wrong level.
    if (level == mLastJPEGLevel) mLastJPEG = std::move(payload);  // else the level changed meanwhile
  }
}

// The frame thread's loop. Joining the network namespace affects this thread alone and must come
// before the first socket, which stays in the namespace it was created in; if joining fails, the
// thread ends without sending.
void cFrameStreamer::Run() {
  if (mConfig.networkNamespace >= 0 && setns(mConfig.networkNamespace, CLONE_NEWNET) != 0) return;
  int64_t lastSent = -1;
  float lastRate = 0.0f;
  while (!mStop) {
    const bool ready = EnsureSocket();
    std::vector<Datagram> replies;
    bool started;
    float rate;
    int word;
    {
      std::lock_guard<std::mutex> guard(mMutex);
      replies.swap(mReplies);
      started = mCounters.started;
      rate = mCounters.rate;
      word = mCounters.videoWord;
    }
    if (ready && !replies.empty()) SendAll(replies);
    if (!ready || !started || rate <= 0.0f) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (word == 0x1001) rate = std::min<float>(rate, kGrayscaleRate);
    if (word == 0x1003) rate = std::min<float>(rate, kMJPEGRate);
    if (rate != lastRate) lastSent = -1;  // ids count in ticks of the new rate
    lastRate = rate;
    const double now = SyncClock::Now();
    // The number of the next tick after now, counted from the epoch. At rate 100 and 1.234 s,
    // 123.4 becomes 124, due at 1.240. Devices with the same epoch and rate thus give the same id
    // to the same instant without talking to each other.
    int64_t k = static_cast<int64_t>(std::floor((now - mConfig.clock.epoch) * rate)) + 1;
    // Keeps a tick from being sent twice when the clock still reads just before the one sent last.
    k = std::max(k, lastSent + 1);
    const double due = mConfig.clock.epoch + static_cast<double>(k) / rate;
    if (due - now > 0.004) {
      // Stay responsive to commands and echoes between far-apart frames.
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(due - now - 0.002, 0.004)));
      continue;
    }
    if (due > now) std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
    // The scene is drawn for the tick's due time, not for the moment the thread woke, so a late
    // wake-up does not shift the markers between cameras.
    SendAll(BuildFrame(static_cast<uint32_t>(k), due - mConfig.clock.epoch));
    lastSent = k;
    std::lock_guard<std::mutex> guard(mMutex);
    ++mCounters.framesSent;
  }
}

}  // namespace EthernetSim
