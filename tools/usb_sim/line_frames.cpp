/*
 * Turns an 8-bit image of the scene into the payload bytes of a frame and wraps payloads in a
 * header and trailer. The DeviceLine found from the revision decides both the image size and the
 * byte layout. The payload functions either collect runs of lit pixels or copy whole rows, and
 * leave the packet around them to MakeLinePacket. They expect at least width * height bytes,
 * stored row after row without padding.
 */
#include "tools/usb_sim/line_frames.h"

#include "tools/usb_sim/device_packets.h"

#include <algorithm>
#include <cstring>

namespace UsbSim {

// A revision with no case of its own falls back to the base line, which shares the 640 x 480 size
// below.
DeviceLine LineOfRevision(int revision) {
  switch (revision) {
    case 7: case 8: case 12: case 14: case 15: case 16: case 17: case 25: return DeviceLine::k640;
    case 21: case 27: return DeviceLine::k1280;
    case 13: case 24: return DeviceLine::kHub;
    case 4: return DeviceLine::kStreamA;
    case 5: return DeviceLine::kStreamB;
    case 9: case 18: return DeviceLine::kFramed;
    default: return DeviceLine::kBase;
  }
}

int LineWidth(DeviceLine line) {
  if (line == DeviceLine::kStreamA || line == DeviceLine::kStreamB) return 353;
  return line == DeviceLine::k1280 ? 1280 : 640;
}
int LineHeight(DeviceLine line) {
  if (line == DeviceLine::kStreamA || line == DeviceLine::kStreamB) return 288;
  return line == DeviceLine::k1280 ? 1024 : 480;
}

std::vector<uint8_t> MakeLinePacket(uint8_t hardwareId, uint8_t typeByte, uint8_t eventBits, uint32_t frameId,
                                    const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> p = {hardwareId,
                            typeByte,
                            eventBits,
                            0,
                            static_cast<uint8_t>(frameId >> 16),
                            static_cast<uint8_t>(frameId >> 8),
                            static_cast<uint8_t>(frameId),
                            0};
  // Seeding with 0xAA makes the XOR of all eight header bytes come out as 0xAA, so the check must
  // be computed after the other seven are final.
  uint8_t check = 0xAA;
  for (int i = 0; i < 7; ++i) check ^= p[i];
  p[7] = check;
  p.insert(p.end(), payload.begin(), payload.end());
  // Taken before the trailer is appended, so it covers header and payload: 100 payload bytes give
  // 108, sent as 00 00 00 6C.
  const uint32_t stated = static_cast<uint32_t>(p.size());  // the whole packet less 4
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(stated >> shift));
  return p;
}

uint32_t LineImageChecksum(DeviceLine line, const uint8_t* data, size_t length) {
  if (line != DeviceLine::k1280) return ImageChecksum(data, length) & 0xFFFF;
  // Two running sums modulo 256, where b adds up the successive values of a and so depends on byte
  // order. Bytes 1, 2, 3 give a = 6 and b = 1 + 4 + 10 = 15 modulo 256, hence 15 * 256 + 6 = 3846.
  uint32_t a = 0, b = 0;
  for (size_t i = 0; i < length; ++i) {
    a = (a + data[i]) & 0xFF;
    b = (b + a) & 0xFF;
  }
  return b * 256 + a;
}

namespace {

// Calls visit(row, first, last) for every run of pixels for which lit(value) holds.
template <class Lit, class Visit>
void ForEachRun(const std::vector<uint8_t>& image, int width, int height, Lit lit, Visit visit) {
  for (int row = 0; row < height; ++row) {
    const uint8_t* pixels = image.data() + static_cast<size_t>(row) * width;
    int x = 0;
    while (x < width) {
      if (!lit(pixels[x])) {
        ++x;
        continue;
      }
      const int first = x;
      while (x < width && lit(pixels[x])) ++x;
      // The scan stopped one past the run, at an unlit pixel or the row's end, so the inclusive
      // last pixel is x - 1. Runs never continue into the next row.
      visit(row, first, x - 1);
    }
  }
}

}  // namespace

std::vector<uint8_t> LineSegmentPayload(DeviceLine line, const std::vector<uint8_t>& image, int width,
                                        int height, int threshold) {
  std::vector<SegmentRun> runs;
  ForEachRun(image, width, height, [threshold](int v) { return v > threshold; },
             [&](int row, int first, int last) {
               if (line == DeviceLine::k1280) {
                 runs.push_back(SegmentRun{row, first, last});
               } else {
                 // Pixels 10 to 12 become half-pixel positions 21 and 25.
                 runs.push_back(SegmentRun{row, 2 * first + 1, 2 * last + 1});
               }
             });
  return EncodeSegmentRuns(runs);
}

std::vector<uint8_t> LinePrecisionPayload(DeviceLine line, const std::vector<uint8_t>& image, int width,
                                          int height, int threshold) {
  std::vector<uint8_t> b = {static_cast<uint8_t>(threshold), 0, 0, 0};
  // Runs are cut at zero pixels, not at the threshold, which only travels in the payload's first
  // byte. A run therefore holds no 0, and the 0 appended after it marks its end without a length
  // field.
  ForEachRun(image, width, height, [](int v) { return v > 0; }, [&](int row, int first, int last) {
    if (line == DeviceLine::k1280) {
      b.insert(b.end(), {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(row),
                         static_cast<uint8_t>(row >> 8)});
    } else {
      // Byte 2 holds the high bits, two for the column and one for the row: column 300 and row 400
      // give 0x2C, 0x90 and 1 | (1 << 2) = 5.
      b.insert(b.end(), {static_cast<uint8_t>(first), static_cast<uint8_t>(row),
                         static_cast<uint8_t>(((first >> 8) & 3) | (((row >> 8) & 1) << 2))});
    }
    const uint8_t* pixels = image.data() + static_cast<size_t>(row) * width;
    b.insert(b.end(), pixels + first, pixels + last + 1);
    b.push_back(0);
  });
  return b;
}

std::vector<uint8_t> InterlacedPayload(const std::vector<uint8_t>& image, int width, int height, int first) {
  std::vector<uint8_t> b = {static_cast<uint8_t>(first), 0, 0, 0};
  const int rows = height / 8;
  b.resize(4 + static_cast<size_t>(rows) * width, 0);
  for (int k = 0; k < rows; ++k) {
    const int row = first + 8 * k;
    // With first below 8 the last row stays inside the image, for example 7 + 8 * 59 = 479 of 480.
    // A larger first can run past it, and the remaining rows keep the zeros from resize.
    if (row >= height) break;
    std::memcpy(b.data() + 4 + static_cast<size_t>(k) * width, image.data() + static_cast<size_t>(row) * width,
                static_cast<size_t>(width));
  }
  return b;
}

}  // namespace UsbSim
